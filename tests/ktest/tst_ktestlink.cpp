// The MCU link of the test station against the simulated factory test client: which test
// messages are acknowledged, refused or left unanswered, what reaches the state machine,
// and how the station keeps the link.

#include "McuTestSupport.h"
#include "SimKtestClient.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

using McuTest::waitUntil;

// Narrows each int to one byte, so values must lie in 0 to 255; { 0xFF, 0xFF } gives two bytes.
// Multi-byte numbers have to be split by the caller, low byte first.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The station's link with the client at its far end.
struct StationLink
{
    McuDriver driver;
    SimMcu sim;
    // Works on sim, so it has to be declared after it. Members are destroyed in reverse order,
    // which removes the client before the MCU it was given.
    SimKtestClient client{ &sim };

    StationLink()
    {
        // Queued in both directions: bytes are delivered from the event loop, not inside the call
        // that sends them, so one end's answer can't run nested in the other end's send. It also
        // means that nothing crosses the link until a test waits.
        QObject::connect(driver.upppMcu(), &UpppCore::streamOutput, &sim, &UpppCore::inputFromStream,
                         Qt::QueuedConnection);
        QObject::connect(&sim, &UpppCore::streamOutput, driver.upppMcu(), &UpppCore::inputFromStream,
                         Qt::QueuedConnection);
        // Mode and interval are set before open(), so the link starts with them.
        driver.setTestStation();
        // Short enough for quick tests, long enough for a loaded machine.
        driver.setHmiStatusInterval(50);
        // Whatever open() puts out waits in the event queue. A test can therefore still connect
        // its observers or change sim right after building the link, before the client's end has
        // handled a byte.
        driver.open();
    }

    // Sends one message and waits for its answer (Ack, a NACK reason or NoAnswer).
    int exchange(int msgType, const QByteArray& payload)
    {
        // Must exist before the message is sent, or an early report would be missed.
        QSignalSpy answered(&client, &SimKtestClient::answered);
        client.sendMessage(msgType, payload);
        // The client reported nothing within the time waitUntil allows. Tests that expect a silent
        // station compare with NoAnswer, which arrives through the answered signal, so a plain
        // time-out here fails them.
        if (!waitUntil([&] { return answered.count() > 0; }))
            return -2;
        // The second argument of the signal holds the answer; just the first report after the send
        // is looked at.
        return answered.at(0).at(1).toInt();
    }
};

} // namespace

// Each test builds its own StationLink, so no link state passes from one test or data row to the
// next. Most wait for isMcuAlive() first, since the answers differ while the link is down.
class TestKtestLink : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void stepOneIsAnsweredByTheLink();
    void deviceInfoCarriesWholeTexts_data();
    void deviceInfoCarriesWholeTexts();
    void nothingIsAnsweredWhileTheLinkIsDown();
    void linkUpAsksForNothing();
    void hmiStatusCarriesThreeOnceAcknowledged();
    void clientLossIsNoticedSoon();
};

// One row per message: type, raw payload, expected answer, then the signal that must follow. The
// rows fix which refusal goes with which fault: 3 for types a client must not send, 4 for a wrong
// payload length, 5 for unsupported types and 99 for steps that are not served.
void TestKtestLink::answers_data()
{
    QTest::addColumn<int>("msgType");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("answer");
    // The signal that must follow ("" for none) and the value it carries.
    QTest::addColumn<QString>("signal");
    // Left invalid in rows without a signal, where answers() doesn't read it.
    QTest::addColumn<QVariant>("value");

    // Plain ints, because the answer column is declared as int and a row's data must have exactly
    // its column's type.
    const int ack = SimKtestClient::Ack;
    const int none = SimKtestClient::NoAnswer;
    // Step 1 is absent because it raises no signal here; stepOneIsAnsweredByTheLink() covers it.
    for (int step : { 2, 3, 4, 6, 7, 8, 9, 10, 13, 14, 15 })
        QTest::addRow("step %d", step) << 153 << bytes({ step }) << ack << "ktestStepReceived" << QVariant(step);
    for (int step : { 0, 5, 11, 12 })
        QTest::addRow("step %d not served", step) << 153 << bytes({ step }) << 99 << "" << QVariant();
    // Beyond step 15 there is no refusal either: the client gets no answer, unlike the 99 for step
    // 0.
    for (int step : { 16, 255 })
        QTest::addRow("step %d unanswered", step) << 153 << bytes({ step }) << none << "" << QVariant();
    // The first byte is a served step, so the 4 can only come from the length.
    QTest::newRow("step of 2 bytes") << 153 << bytes({ 2, 0 }) << 4 << "" << QVariant();
    QTest::newRow("step of 0 bytes") << 153 << QByteArray() << 4 << "" << QVariant();

    // The payload is a fixed field of 200 bytes, whatever the text's length. The rows below cut
    // one byte off it or add one to miss that size on either side.
    QByteArray dialog = SimKtestClient::userDialogPayload(QString::fromUtf8("Lüfter läuft?"));
    QTest::newRow("dialog") << 152 << dialog << ack << "ktestUserDialogReceived"
                            << QVariant(QString::fromUtf8("Lüfter läuft?"));
    // A text that fills the field leaves no room for a terminating zero; it must end at the
    // field's border and arrive with all 200 characters.
    QTest::newRow("dialog without zero byte")
        << 152 << QByteArray(200, 'x') << ack << "ktestUserDialogReceived" << QVariant(QString(200, 'x'));
    QTest::newRow("dialog of 199 bytes") << 152 << dialog.left(199) << 4 << "" << QVariant();
    QTest::newRow("dialog of 201 bytes") << 152 << dialog + '\0' << 4 << "" << QVariant();

    // The value travels low byte first: 0x20 + 0x03 * 256 = 32 + 768 = 800.
    QTest::newRow("move agsa 800") << 148 << bytes({ 0x20, 0x03 }) << ack << "ktestMoveAgsaReceived" << QVariant(800);
    QTest::newRow("move agsa of 1 byte") << 148 << bytes({ 0x20 }) << 4 << "" << QVariant();
    QTest::newRow("move agsa of 3 bytes") << 148 << bytes({ 0x20, 0x03, 0 }) << 4 << "" << QVariant();
    // The largest value two bytes can hold; it must come through unsigned and not as -1.
    QTest::newRow("move manual 65535") << 147 << bytes({ 0xFF, 0xFF }) << ack << "ktestMoveManualReceived"
                                       << QVariant(65535);
    QTest::newRow("move manual of 0 bytes") << 147 << QByteArray() << 4 << "" << QVariant();

    // What only the station sends, and what nobody sends.
    for (int type : { 149, 150, 151, 19, 154 })
        QTest::addRow("type %d", type) << type << bytes({ 1 }) << 3 << "" << QVariant();
    for (int type : { 4, 6, 11, 12, 13, 14, 15, 16, 17 })
        QTest::addRow("type %d unsupported", type) << type << bytes({ 1 }) << 5 << "" << QVariant();
}

void TestKtestLink::answers()
{
    QFETCH(int, msgType);
    QFETCH(QByteArray, payload);
    QFETCH(int, answer);
    QFETCH(QString, signal);
    QFETCH(QVariant, value);

    StationLink link;
    ZYR_TRY_VERIFY(link.driver.isMcuAlive(), 10000);
    QSignalSpy steps(&link.driver, &McuDriver::ktestStepReceived);
    QSignalSpy dialogs(&link.driver, &McuDriver::ktestUserDialogReceived);
    QSignalSpy agsaMoves(&link.driver, &McuDriver::ktestMoveAgsaReceived);
    QSignalSpy manualMoves(&link.driver, &McuDriver::ktestMoveManualReceived);
    // Keyed by the names used in the signal column, so a row can be checked against all four
    // signals: the named one has to come once and the other three not at all.
    const QMap<QString, QSignalSpy*> spies = { { "ktestStepReceived", &steps },
                                               { "ktestUserDialogReceived", &dialogs },
                                               { "ktestMoveAgsaReceived", &agsaMoves },
                                               { "ktestMoveManualReceived", &manualMoves } };

    QCOMPARE(link.exchange(msgType, payload), answer);
    for (auto it = spies.begin(); it != spies.end(); ++it) {
        QSignalSpy* spy = it.value();
        // Also the way of the rows with an empty signal: no key matches "", so all four spies must
        // be empty.
        if (it.key() != signal) {
            QVERIFY2(spy->isEmpty(), qPrintable(it.key()));
            continue;
        }
        // Emitted right after the ACK left, so it is there when the answer arrives.
        QCOMPARE(spy->count(), 1);
        const QVariant got = spy->at(0).at(0);
        // Each argument is read as the type its signal carries and then widened to int, since the
        // table holds plain numbers.
        if (signal == QLatin1String("ktestStepReceived"))
            QCOMPARE(int(got.value<UpppMcu::tTestStep>()), value.toInt());
        else if (signal == QLatin1String("ktestUserDialogReceived"))
            QCOMPARE(got.toString(), value.toString());
        else
            QCOMPARE(int(got.value<ushort>()), value.toInt());
    }
}

// StationLink has no state machine, so the passing result can only come from the link layer
// itself. The step must not be passed on as a signal as well, or a listener could answer it a
// second time.
void TestKtestLink::stepOneIsAnsweredByTheLink()
{
    StationLink link;
    ZYR_TRY_VERIFY(link.driver.isMcuAlive(), 10000);
    QSignalSpy steps(&link.driver, &McuDriver::ktestStepReceived);
    QSignalSpy results(&link.client, &SimKtestClient::resultReceived);

    QCOMPARE(link.exchange(153, bytes({ 1 })), int(SimKtestClient::Ack));
    ZYR_TRY_VERIFY(results.count() > 0, 10000);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toBool(), true);
    QVERIFY(steps.isEmpty());
}

// The message has four fields of 30, 10, 5 and 5 bytes, 50 in all, with zeros filling up short
// texts. A longer text is not cut but pushes the later fields back: a serial of 12 characters
// makes 52 bytes, a hardware revision of 33 makes 53.
void TestKtestLink::deviceInfoCarriesWholeTexts_data()
{
    QTest::addColumn<QString>("hwRevision");
    QTest::addColumn<QString>("serialNo");
    QTest::addColumn<QString>("hmiVersionNo");
    // The message as the client receives it.
    QTest::addColumn<QByteArray>("payload");

    // Pads to the field size: "HW-3" becomes 4 characters and 26 zeros. The text must not be
    // longer than size, which is why the overlong texts below are added without it.
    const auto field = [](const QByteArray& text, int size) { return text + QByteArray(size - text.size(), '\0'); };
    const QByteArray hw = field("HW-3", 30);
    const QByteArray ktest = "01.03";
    QTest::newRow("short serial") << "HW-3"
                                  << "0080E14"
                                  << "1.2" << hw + field("0080E14", 10) + ktest + field("1.2", 5);
    // Exactly 10 characters: no zero separates the serial from the version that follows.
    QTest::newRow("serial fills its field") << "HW-3"
                                            << "0080E14217"
                                            << "1.2" << hw + "0080E14217" + ktest + field("1.2", 5);
    // The whole serial; the fields after it move.
    QTest::newRow("long serial") << "HW-3"
                                 << "0080E1421705"
                                 << "1.2" << hw + "0080E1421705" + ktest + field("1.2", 5);
    QTest::newRow("long hardware revision")
        << QString(33, QLatin1Char('h')) << "0080E14"
        << "1.2" << QByteArray(33, 'h') + field("0080E14", 10) + ktest + field("1.2", 5);
}

void TestKtestLink::deviceInfoCarriesWholeTexts()
{
    QFETCH(QString, hwRevision);
    QFETCH(QString, serialNo);
    QFETCH(QString, hmiVersionNo);
    QFETCH(QByteArray, payload);
    StationLink link;
    ZYR_TRY_VERIFY(link.driver.isMcuAlive(), 10000);
    // Keeps the raw payload beside the client's decoded texts, so that an error in the station's
    // layout can't be hidden by a matching one in the client's decoding.
    QList<QByteArray> received;
    QObject::connect(&link.sim, &SimMcu::frameReceived, &link.sim, [&received](int type, int, const QByteArray& p) {
        if (type == SimMcu::KtestDeviceInfo)
            received.append(p);
    });
    QSignalSpy infos(&link.client, &SimKtestClient::deviceInfoReceived);
    QSignalSpy finished(link.driver.upppMcu(), &UpppLevel3::messageInProgressFinished);

    link.driver.sendKtestDeviceInfo(hwRevision, serialNo, QStringLiteral("01.03"), hmiVersionNo);
    ZYR_TRY_VERIFY(infos.count() > 0, 10000);
    // Comparing whole lists also proves that the message was sent once and not repeated.
    QCOMPARE(received, QList<QByteArray>{ payload });
    // The client has to find the texts again even where an overlong one has moved the fields
    // behind it.
    QCOMPARE(infos.at(0), (QVariantList{ hwRevision, serialNo, QStringLiteral("01.03"), hmiVersionNo }));
    // The client takes it: the station's message ends acknowledged.
    ZYR_TRY_VERIFY(std::any_of(finished.cbegin(), finished.cend(),
                               [](const QVariantList& args) {
                                   // Other messages finish on this link too, so the list is
                                   // searched for one with this type (argument 0) and a successful
                                   // end (argument 2).
                                   return args.at(0).toInt() == SimMcu::KtestDeviceInfo && args.at(2).toBool();
                               }),
                   10000);
}

// With the link up the three messages would get an ACK, 99 and 4. While it is down they must all
// meet silence, refusals included.
void TestKtestLink::nothingIsAnsweredWhileTheLinkIsDown()
{
    StationLink link;
    // Takes effect in time because the client's end has not yet handled anything; the event loop
    // first runs in exchange().
    link.sim.setReportHmiAlive(false);
    QSignalSpy steps(&link.driver, &McuDriver::ktestStepReceived);
    QSignalSpy dialogs(&link.driver, &McuDriver::ktestUserDialogReceived);

    QCOMPARE(link.exchange(153, bytes({ 2 })), int(SimKtestClient::NoAnswer));
    QCOMPARE(link.exchange(153, bytes({ 0 })), int(SimKtestClient::NoAnswer));
    QCOMPARE(link.exchange(152, QByteArray(3, 'x')), int(SimKtestClient::NoAnswer));
    // Checked at the end to show that the link stayed down throughout, as otherwise the silence
    // would prove nothing.
    QVERIFY(!link.driver.isMcuAlive());
    QVERIFY(steps.isEmpty());
    QVERIFY(dialogs.isEmpty());
}

void TestKtestLink::linkUpAsksForNothing()
{
    StationLink link;
    QList<int> received;
    int statusRounds = 0;
    QObject::connect(&link.sim, &SimMcu::frameReceived, &link.sim, [&](int type, int, const QByteArray& payload) {
        // Status messages are type 0; the comparison adds 1 for each and serves as the test's
        // clock.
        statusRounds += type == 0;
        // The status request belongs to the alive handshake; nothing else may come.
        if (type > 2 && !(type == 3 && payload == bytes({ 0 })))
            received.append(type);
    });
    ZYR_TRY_VERIFY(link.driver.isMcuAlive(), 10000);
    // A few status rounds after link-up: the requests and the motor configuration would
    // have come by then.
    const int enough = statusRounds + 4;
    // Counts on from the moment of link-up: with 3 rounds seen by then it waits for the 7th,
    // roughly 200 ms at the 50 ms interval.
    ZYR_TRY_VERIFY(statusRounds >= enough, 10000);
    QCOMPARE(received, QList<int>());
}

void TestKtestLink::hmiStatusCarriesThreeOnceAcknowledged()
{
    StationLink link;
    QList<QByteArray> statuses;
    QObject::connect(&link.sim, &SimMcu::frameReceived, &link.sim, [&statuses](int type, int, const QByteArray& p) {
        if (type == 0)
            statuses.append(p);
    });
    ZYR_TRY_VERIFY(statuses.size() >= 3, 10000);
    QCOMPARE(statuses.first(), bytes({ 0 }));
    // Together with the check before it this makes sure that the list holds both values, so
    // firstThree is at least 1 and not the -1 of a failed search.
    QCOMPARE(statuses.last(), bytes({ 3 }));
    // Nothing but 0 before the first 3, and nothing but 3 after it.
    const int firstThree = statuses.indexOf(bytes({ 3 }));
    // For 0, 0, 3, 3 firstThree is 2: indexes 0 and 1 must hold 0, the rest 3. A fall back to 0
    // would be caught.
    for (int i = 0; i < statuses.size(); ++i)
        QCOMPARE(statuses.at(i), bytes({ i < firstThree ? 0 : 3 }));
}

void TestKtestLink::clientLossIsNoticedSoon()
{
    StationLink link;
    // The status request sent at link up has a time-out of its own, far shorter than the
    // station's alive time: the MCU must have answered it before it falls silent. Its
    // acknowledgement comes first, then the status that answers it.
    bool requestAcknowledged = false;
    bool requestAnswered = false;
    // Latches: once one request has succeeded, a later failure doesn't clear it.
    QObject::connect(&link.driver, &McuDriver::msgRequestFinished, &link.driver,
                     [&requestAcknowledged](bool ok) { requestAcknowledged = requestAcknowledged || ok; });
    // A status that arrives before the acknowledgement doesn't count, since it can't be the answer
    // to the request.
    QObject::connect(link.driver.upppMcu(), &UpppMcu::mcuStatusReceived, &link.driver,
                     [&] { requestAnswered = requestAnswered || requestAcknowledged; });
    ZYR_TRY_VERIFY(link.driver.isMcuAlive() && requestAnswered, 10000);
    QElapsedTimer sinceAck;
    McuTest::restartOnAck(link.driver, sinceAck);
    // Created with the link already up, so its first entry is the loss and not the link-up.
    QSignalSpy alive(&link.driver, &McuDriver::mcuAliveChanged);

    link.sim.setSilent(true);
    ZYR_TRY_VERIFY(!alive.isEmpty(), 3 * McuDriver::TestStationAliveTimeoutMs);
    QCOMPARE(alive.at(0).at(0).toBool(), false);
    // The station's own time-out, well below the grinder's.
    // Qt's coarse timers may fire up to 5 % early.
    QVERIFY2(sinceAck.elapsed() >= McuDriver::TestStationAliveTimeoutMs * 94 / 100,
             qPrintable(QString::number(sinceAck.elapsed())));
    // Without the shorter time-out of the test station the loss would be noticed too, but only
    // after the default time; this bound tells the two apart.
    QVERIFY(sinceAck.elapsed() < McuDriver::DefaultAliveTimeoutMs);
}

// Runs on a QCoreApplication: the link needs an event loop but no display.
QTEST_GUILESS_MAIN(TestKtestLink)
#include "tst_ktestlink.moc"
