#include "../webapi/WebApiFixture.h"

#include "StartStopButtonDriver.h"

#include <QSet>
#include <QTimer>

// Web requests of the board through outages of the link: every request the HMI
// acknowledges is answered exactly once, and one it never acknowledged is never answered.
// The web API is the real one; the board is the simulated one on a pseudo-terminal.

namespace {

// Short enough that withheld Pongs take the link down within a test.
constexpr int OutageAliveTimeoutMs = 500;

QByteArray pingRequest()
{
    return QByteArrayLiteral("{\"msgType\":\"Ping\"}");
}

// What became of the board's requests, read from the frames the board received.
class Ledger
{
public:
    explicit Ledger(WebApiLink& link)
        : m_link(link)
    {
    }

    void add(quint32 counter) { requests.append(counter); }

    QSet<quint32> acknowledged() const
    {
        QSet<quint32> acked;
        for (const EspBoardSim::Frame& frame : m_link.esp()->receivedFrames(DriverId::HttpServer, PayloadType::Ack))
            acked.insert(frame.msgCounter);
        return acked;
    }

    // Every request acknowledged is answered once, every other one not at all. Call once
    // the board holds no frame any more and a later request of its own was answered.
    QString faults() const
    {
        const QSet<quint32> acked = acknowledged();
        QStringList faults;
        for (quint32 counter : requests) {
            const int answers = m_link.jsonAnswers(counter).size();
            const int expected = acked.contains(counter) ? 1 : 0;
            if (answers != expected)
                faults.append(QStringLiteral("request %1 %2, answered %3 times")
                                  .arg(counter)
                                  .arg(expected ? QStringLiteral("acknowledged") : QStringLiteral("never acknowledged"))
                                  .arg(answers));
        }
        return faults.join(QStringLiteral("; "));
    }

    int acknowledgedCount() const
    {
        const QSet<quint32> acked = acknowledged();
        int count = 0;
        for (quint32 counter : requests)
            count += acked.contains(counter) ? 1 : 0;
        return count;
    }

    QVector<quint32> requests;

private:
    WebApiLink& m_link;
};

// Nothing of the board is in flight any more, and a request it sends now is answered:
// whatever the HMI answers to the earlier ones has been sent by then.
bool settle(WebApiLink& link)
{
    if (!waitFor([&] { return link.esp()->pendingFrames() == 0; }, 60000))
        return false;
    return !link.request(pingRequest()).isEmpty();
}

// The web API behind a link that withheld Pongs take down.
class OutageLink : public WebApiLink
{
public:
    OutageLink() { stack.setAliveTimeout(OutageAliveTimeoutMs); }

    bool openAndTakeDown()
    {
        if (!openSettled())
            return false;
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        esp()->setPongsEnabled(false);
        return waitFor([&] { return !stack.isAlive(); });
    }

    // From here on a busy machine must not take it down again.
    bool bringBack()
    {
        stack.setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
        esp()->setPongsEnabled(true);
        return waitFor([&] { return stack.isAlive(); });
    }

    Ledger ledger{ *this };
};

} // namespace

class TstEspAnswersAcrossOutages : public QObject
{
    Q_OBJECT

private slots:
    void requestsWhileTheLinkIsDown_data()
    {
        QTest::addColumn<bool>("repeatedOnLiveLink");
        // Each repeated once, 3 s later: the link is back by then.
        QTest::newRow("repeated once the link is back") << true;
        // All three sendings while the link is down: the board gives them up.
        QTest::newRow("given up while the link is down") << false;
    }

    void requestsWhileTheLinkIsDown()
    {
        QFETCH(bool, repeatedOnLiveLink);
        OutageLink link;
        QVERIFY(link.openAndTakeDown());
        Ledger& ledger = link.ledger;
        EspBoardSim* board = link.esp();

        if (repeatedOnLiveLink)
            board->setRepeatLag(3000 - EspBoardSim::LoadProofRepeatDelayMs);
        // One that changes something: it must not run unanswered.
        ledger.add(board->sendJsonRequest(QByteArrayLiteral("{\"msgType\":\"FlushSqlBufferFile\"}")));
        for (int i = 1; i < 20; ++i)
            ledger.add(board->sendJsonRequest(pingRequest()));
        if (repeatedOnLiveLink)
            QVERIFY(link.bringBack());
        else
            ZYR_TRY_VERIFY(board->pendingFrames() == 0, 30000);
        board->setRepeatLag(0);
        if (!repeatedOnLiveLink)
            QVERIFY(link.bringBack());

        QVERIFY(settle(link));
        QCOMPARE(ledger.faults(), QString());
        QCOMPARE(ledger.acknowledgedCount(), repeatedOnLiveLink ? ledger.requests.size() : 0);
    }

    // 100 requests a second, the link coming back in the middle of them.
    void burstAcrossTheLinkUp()
    {
        OutageLink link;
        QVERIFY(link.openAndTakeDown());
        Ledger& ledger = link.ledger;
        EspBoardSim* board = link.esp();

        QTimer requests;
        requests.setTimerType(Qt::PreciseTimer);
        connect(&requests, &QTimer::timeout, board, [&] { ledger.add(board->sendJsonRequest(pingRequest())); });
        requests.start(10);
        ZYR_TRY_VERIFY(ledger.requests.size() >= 100, 30000);
        QVERIFY(link.bringBack());
        const int atLinkUp = ledger.requests.size();
        ZYR_TRY_VERIFY(ledger.requests.size() >= atLinkUp + 100, 30000);
        requests.stop();

        QVERIFY(settle(link));
        QCOMPARE(ledger.faults(), QString());
        // Those sent once the link was back were all taken.
        QVERIFY(ledger.acknowledgedCount() >= ledger.requests.size() - atLinkUp);
    }

    // A board that counts per driver: a status report carries the counter of a web request
    // just before it. The request's repeat, 3 s late as our Ack was lost, is still a repeat.
    void perDriverCountersWithLateRepeats()
    {
        WebApiLink link;
        StartStopButtonDriver button(DriverId::StartStopButton);
        button.create(&link.stack);
        QVERIFY(link.openSettled());
        Ledger ledger(link);
        EspBoardSim* board = link.esp();
        board->setCountsPerDriver(true);
        board->setMessageCounter(100);
        QSet<quint32> firstAckLost;
        board->setAckLost([&](quint32 counter) { return firstAckLost.remove(counter); });
        board->setRepeatLag(3000 - EspBoardSim::LoadProofRepeatDelayMs);

        for (int i = 0; i < 20; ++i) {
            const quint32 counter = board->sendJsonRequest(pingRequest());
            ledger.add(counter);
            firstAckLost.insert(counter);
            auto* status = new Payload::DiscreteStatus;
            status->valid().setValue(true);
            status->discreteHigh().setValue(true);
            QCOMPARE(board->sendFrame(DriverId::StartStopButton, status), counter);
        }
        ZYR_TRY_VERIFY(firstAckLost.isEmpty(), 30000);
        board->setRepeatLag(0);

        QVERIFY(settle(link));
        QCOMPARE(ledger.faults(), QString());
        QCOMPARE(ledger.acknowledgedCount(), ledger.requests.size());
    }
};

QTEST_GUILESS_MAIN(TstEspAnswersAcrossOutages)
#include "tst_espanswersacrossoutages.moc"
