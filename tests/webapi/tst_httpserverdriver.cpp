#include "WebApiFixture.h"

#include "../database/DbTestUtil.h"
#include "EventWait.h"
#include "InstallationClaim.h"
#include "LoopLateness.h"
#include "UploadClaim.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStorageInfo>

#include <sqlite3.h>

using Payload::FileDownloadStatus;

Q_DECLARE_METATYPE(HttpServerDriver::FileUploadState)

// The tunnel endpoint through the simulated board: dispatch, uploads and downloads.
class TstHttpServerDriver : public QObject
{
    Q_OBJECT

private:
    // How long both sides of a burst wait for an Ack before they repeat.
    static constexpr int BurstRepeatDelayMs = 10000;

    std::unique_ptr<WebApiLink> m_link;

    QString storage(const QString& name = QString()) const
    {
        return m_link->root.file(QStringLiteral("/storage/") + name);
    }

    int uploadStart(const QByteArray& name, quint32 size)
    {
        auto* start = new Payload::FileUploadStart;
        start->fileName().setValue(name);
        start->fileSize().setValue(size);
        return m_link->send(start);
    }

    int uploadData(quint32 offset, const QByteArray& bytes)
    {
        auto* data = new Payload::FileUploadData;
        data->chunkOffset().setValue(offset);
        data->chunkData().setValue(bytes);
        return m_link->send(data);
    }

    int uploadStop(quint8 reason)
    {
        auto* stop = new Payload::FileUploadStop;
        stop->stopReason().setValue(Payload::FileUploadStop::StopReason(reason));
        return m_link->send(stop);
    }

    static QByteArray pattern(int size, int offset = 0)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char((offset + i) * 7 % 251);
        return bytes;
    }

    struct StartResponse
    {
        QString fileName;
        quint32 fileSize = 0;
        FileDownloadStatus status = FileDownloadStatus::Error;
    };

    QList<StartResponse> startResponses(quint32 counter)
    {
        QList<StartResponse> list;
        for (const EspBoardSim::Frame& frame : m_link->sent(DriverId::HttpServer)) {
            const auto* r = frame.as<Payload::FileDownloadStartResponse>();
            if (r && r->refMsgCounter().value() == counter)
                list.append({ QString::fromUtf8(r->fileName().value()), r->fileSize().value(), r->status().value() });
        }
        return list;
    }

    // Sends a start request and waits until its final response (anything but Preparing).
    QList<StartResponse> download(const QByteArray& name, quint32* counterOut = nullptr)
    {
        auto* request = new Payload::FileDownloadStartRequest;
        request->fileName().setValue(name);
        const quint32 counter = m_link->esp()->sendFrame(DriverId::HttpServer, request);
        if (counterOut)
            *counterOut = counter;
        QList<StartResponse> list;
        waitFor(
            [&] {
                list = startResponses(counter);
                return !list.isEmpty() && list.last().status != FileDownloadStatus::Preparing;
            },
            15000);
        return list;
    }

    struct DataResponse
    {
        FileDownloadStatus status = FileDownloadStatus::Error;
        QByteArray data;
        bool answered = false;
    };

    DataResponse chunk(const QByteArray& name, quint32 offset, quint32 size)
    {
        auto* request = new Payload::FileDownloadDataRequest;
        request->fileName().setValue(name);
        request->chunkOffset().setValue(offset);
        request->chunkSize().setValue(size);
        const quint32 counter = m_link->esp()->sendFrame(DriverId::HttpServer, request);
        DataResponse response;
        waitFor([&] {
            for (const EspBoardSim::Frame& frame : m_link->sent(DriverId::HttpServer)) {
                const auto* r = frame.as<Payload::FileDownloadDataResponse>();
                if (r && r->refMsgCounter().value() == counter) {
                    response = { r->status().value(), r->chunkData().value(), true };
                    return true;
                }
            }
            return false;
        });
        return response;
    }

    // The whole file through data requests.
    QByteArray fetch(const QByteArray& name, quint32 size)
    {
        QByteArray bytes;
        while (quint32(bytes.size()) < size) {
            const quint32 n = qMin<quint32>(16384, size - quint32(bytes.size()));
            const DataResponse r = chunk(name, quint32(bytes.size()), n);
            if (r.status != FileDownloadStatus::Ok && r.status != FileDownloadStatus::EndOfFile)
                return QByteArray("<status ") + QByteArray::number(int(r.status)) + '>';
            bytes += r.data;
        }
        return bytes;
    }

    QStringList unzipList(const QByteArray& archive)
    {
        const QString path = m_link->root.file(QStringLiteral("/tmp/fetched.zip"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size())
            return { QStringLiteral("<write failed>") };
        file.close();
        const auto r = Runel::PlatformRunner::run(QStringLiteral("unzip"), { QStringLiteral("-Z1"), path }, 10000);
        return QString::fromUtf8(r.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<HttpServerDriver::FileUploadState>();
        m_link = std::make_unique<WebApiLink>();
        QVERIFY(m_link->openSettled());
    }

    void cleanupTestCase() { m_link.reset(); }

    void init()
    {
        QCOMPARE(m_link->http.fileUploadState(), HttpServerDriver::Idle);
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
    }

    void unexpectedPayloadIsRefused_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("download start response") << int(PayloadType::FileDownloadStartResponse);
        QTest::newRow("download data response") << int(PayloadType::FileDownloadDataResponse);
        QTest::newRow("wifi status") << int(PayloadType::WifiStatus);
    }

    void unexpectedPayloadIsRefused()
    {
        QFETCH(int, type);
        Payload::MessagePayload* payload = nullptr;
        switch (PayloadType(type)) {
        case PayloadType::FileDownloadStartResponse:
            payload = new Payload::FileDownloadStartResponse;
            break;
        case PayloadType::FileDownloadDataResponse:
            payload = new Payload::FileDownloadDataResponse;
            break;
        default:
            payload = new Payload::WifiStatus;
            break;
        }
        QCOMPARE(m_link->send(payload), int(Payload::Nack::UnexpectedPayload));
        QCOMPARE(m_link->http.fileUploadState(), HttpServerDriver::Idle);
        QVERIFY(!m_link->http.isZipRunning());
    }

    // While web answers wait for the line beyond their bound, a JSON request is still
    // acknowledged, but answered busy without being run; beyond the room of the busy
    // answers it is dropped and counted. Once the answers have gone, requests run again.
    void jsonBeyondTheBacklogIsAnsweredBusyOrDropped_data()
    {
        QTest::addColumn<int>("busyRoom");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("busy") << int(HttpServerDriver::BusyAnswerRoomBytes) << false;
        QTest::newRow("dropped") << 0 << true;
    }

    void jsonBeyondTheBacklogIsAnsweredBusyOrDropped()
    {
        QFETCH(int, busyRoom);
        QFETCH(bool, dropped);
        auto restore = qScopeGuard([this] {
            m_link->stack.setWebBacklogLimit(EspProtocolStack::DefaultWebBacklogBytes);
            m_link->http.setBusyAnswerRoomBytes(HttpServerDriver::BusyAnswerRoomBytes);
        });
        const int droppedBefore = m_link->http.droppedJsonRequests();
        const int from = m_link->sent(DriverId::HttpServer).size();
        m_link->stack.setWebBacklogLimit(0);
        m_link->http.setBusyAnswerRoomBytes(busyRoom);
        auto* refused = new Payload::JsonMessage;
        refused->json().setValue(QByteArray(R"({"msgType":"RequestRecipeNames"})"));
        const quint32 counter = m_link->esp()->sendFrame(DriverId::HttpServer, refused);
        QCOMPARE(m_link->answerCode(counter), 0);
        if (dropped) {
            ZYR_TRY_VERIFY(m_link->http.droppedJsonRequests() == droppedBefore + 1, 10000);
        } else {
            ZYR_TRY_VERIFY(!m_link->jsonAnswers(counter, from).isEmpty(), 10000);
            QCOMPARE(
                m_link->jsonAnswers(counter, from).first(),
                reply(QStringLiteral("RequestRecipeNames"), false, QStringLiteral("Busy, please try again later!")));
        }
        // Answers on their way out whatever the bound; then a request runs again.
        m_link->stack.setWebBacklogLimit(EspProtocolStack::DefaultWebBacklogBytes);
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"Ping"})")).value(QStringLiteral("msgType")).toString(),
                 QStringLiteral("Pong"));
        QCOMPARE(m_link->jsonAnswers(counter, from).size(), dropped ? 0 : 1);
        QCOMPARE(m_link->http.droppedJsonRequests(), droppedBefore + (dropped ? 1 : 0));
    }

    void burstBeyondTheLineIsAnsweredInBand_data()
    {
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("busyRoom");
        // Answered or busy, in per cent at least.
        QTest::addColumn<int>("answeredPercent");
        QTest::newRow("300") << 300 << int(HttpServerDriver::BusyAnswerRoomBytes) << 100;
        QTest::newRow("1000") << 1000 << int(HttpServerDriver::BusyAnswerRoomBytes) << 90;
        // Drops are counted and logged.
        QTest::newRow("300, busy room for a dozen") << 300 << 2048 << 0;
    }

    // A burst of requests far beyond what the line can answer, from a board that sends a
    // refused frame again at once: every request is acknowledged and none refused; each is
    // answered once (so run once) or answered busy, or dropped and counted; the drops are
    // logged within 2 s of the burst's end; our frames go out with increasing counters,
    // none is repeated early or after its Ack, and the link stays up.
    void burstBeyondTheLineIsAnsweredInBand()
    {
        QFETCH(int, burst);
        QFETCH(int, busyRoom);
        QFETCH(int, answeredPercent);
        const int Burst = burst;
        m_link->sim.line()->setPaced(true);
        m_link->http.setBusyAnswerRoomBytes(busyRoom);
        // A loaded machine takes seconds over a burst this size, on both sides of the line; a
        // frame given up there says nothing of how we answer it. Repeats stay possible.
        m_link->stack.setRepeatDelay(BurstRepeatDelayMs);
        m_link->esp()->setRepeatDelay(BurstRepeatDelayMs);
        auto unpace = qScopeGuard([this] {
            m_link->sim.line()->setPaced(false);
            m_link->http.setBusyAnswerRoomBytes(HttpServerDriver::BusyAnswerRoomBytes);
            LoadProofLink::apply(&m_link->stack, m_link->esp());
        });
        // The run of busy answers before this one has ended.
        ZYR_TRY_VERIFY(!m_link->http.busyJsonLog().isRunning(), 10000);
        auto log = std::make_unique<LogCapture>();
        QSignalSpy alive(&m_link->stack, &EspProtocolStack::aliveChanged);
        m_link->esp()->clearReceived();
        // The board's own log keeps only its latest frames; a burst and its answers outgrow it.
        QVector<EspBoardSim::Frame> received;
        const QMetaObject::Connection recording = connect(m_link->esp(), &EspBoardSim::frameReceived, this, [&] {
            received.append(m_link->esp()->receivedFrames().last());
        });
        auto stopRecording = qScopeGuard([&] { disconnect(recording); });
        const int droppedBefore = m_link->http.droppedJsonRequests();
        const int writesBefore = m_link->stack.writes.size();
        const int givenUpBefore = m_link->esp()->givenUpFrames().size();
        const quint64 flushesBefore = m_link->esp()->dataFlushes();
        const quint64 crcErrorsBefore = m_link->esp()->crcErrors();
        QSet<quint32> requests;
        for (int i = 0; i < Burst; ++i)
            requests.insert(m_link->esp()->sendJsonRequest(R"({"msgType":"RequestEventTypes","page":0})"));
        QCOMPARE(requests.size(), Burst);

        // Our answer frames to each request. A repeat of one counts once: the board may have
        // lost the first transmission (a stalled line outlasts its gap between bytes).
        QHash<quint32, QSet<quint32>> answers;
        int busy = 0;
        const auto tally = [&] {
            answers.clear();
            busy = 0;
            for (const EspBoardSim::Frame& frame : qAsConst(received)) {
                if (!frame.crcOk || frame.driverId != DriverId::HttpServer || frame.type != PayloadType::JsonMessage)
                    continue;
                const quint32 ref = frame.as<Payload::JsonMessage>()->refMsgCounter().value();
                if (!requests.contains(ref) || answers.value(ref).contains(frame.msgCounter))
                    continue;
                answers[ref].insert(frame.msgCounter);
                const QJsonObject answer
                    = QJsonDocument::fromJson(frame.as<Payload::JsonMessage>()->json().value()).object();
                busy += answer.value(QStringLiteral("data")) == QStringLiteral("Busy, please try again later!") ? 1 : 0;
            }
            return answers.size() + m_link->http.droppedJsonRequests() - droppedBefore;
        };
        const auto unanswered = [&] {
            QStringList refs;
            for (const quint32 ref : requests) {
                if (!answers.contains(ref))
                    refs.append(QString::number(ref));
            }
            return refs.join(QLatin1Char(' '));
        };
        // The burst ends when its last request has reached us: its Ack is on the board.
        QElapsedTimer sinceBurstEnd;
        // A loaded machine that holds this thread delays the log line by as much.
        LoopLateness held;
        const auto unacked = [&] {
            int count = 0;
            for (const quint32 counter : requests)
                count += m_link->esp()->ackedFrames().contains(counter) ? 0 : 1;
            return count;
        };
        ZYR_TRY_VERIFY2(unacked() == 0, 60000,
                        QStringLiteral("%1 not acknowledged, %2 given up, %3 of the board's pending, %4 of ours queued")
                            .arg(unacked())
                            .arg(m_link->esp()->givenUpFrames().size() - givenUpBefore)
                            .arg(m_link->esp()->pendingFrames())
                            .arg(m_link->stack.queuedFrameCount()));
        sinceBurstEnd.start();
        held.restart();
        const QRegularExpression ended(
            QStringLiteral("accepting requests again, (\\d+) answered busy, (\\d+) dropped"));
        QRegularExpressionMatch endedLine;
        const auto logged = [&] {
            for (const QString& line : log->lines()) {
                endedLine = ended.match(line);
                if (endedLine.hasMatch())
                    return true;
            }
            return false;
        };
        ZYR_TRY_VERIFY(logged(), 10000);
        const qint64 loggedAfterMs = sinceBurstEnd.elapsed();
        const qint64 heldMs = held.lateMs();
        ZYR_TRY_VERIFY2(
            tally() == Burst && m_link->stack.queuedFrameCount() == 0 && m_link->esp()->pendingFrames() == 0, 60000,
            QStringLiteral("%1 answered or dropped, %2 of ours queued, %3 of the board's pending, %4 given up; "
                           "unanswered: %5; ours given up: %6; the board dropped %7 incomplete, %8 with a bad CRC")
                .arg(tally())
                .arg(m_link->stack.queuedFrameCount())
                .arg(m_link->esp()->pendingFrames())
                .arg(m_link->esp()->givenUpFrames().size() - givenUpBefore)
                .arg(unanswered())
                .arg(log->lines().filter(QStringLiteral("Remove message due to timeout")).join(QLatin1Char('|')))
                .arg(m_link->esp()->dataFlushes() - flushesBefore)
                .arg(m_link->esp()->crcErrors() - crcErrorsBefore));
        const int dropped = m_link->http.droppedJsonRequests() - droppedBefore;
        // Busy answers also come from the command queue when it is full; it logs its own.
        const QRegularExpression queueEnded(QStringLiteral("JsonApi: accepting requests again, (\\d+) refused busy"));
        const auto busyLogged = [&] {
            int logged = endedLine.captured(1).toInt();
            for (const QString& line : log->lines()) {
                const QRegularExpressionMatch match = queueEnded.match(line);
                logged += match.hasMatch() ? match.captured(1).toInt() : 0;
            }
            return logged;
        };
        ZYR_TRY_VERIFY(busyLogged() == busy, 10000);
        log.reset();
        qInfo("the burst's busy answers and drops logged %lld ms after its last request arrived, %lld ms held",
              loggedAfterMs, heldMs);
        QVERIFY2(loggedAfterMs < 2000 + heldMs, qPrintable(QString::number(loggedAfterMs)));
        QCOMPARE(endedLine.captured(2).toInt(), dropped);
        QVERIFY2(100 * (Burst - dropped) >= answeredPercent * Burst,
                 qPrintable(QStringLiteral("%1 of %2 dropped").arg(dropped).arg(Burst)));
        if (answeredPercent == 100)
            QCOMPARE(dropped, 0);
        else if (answeredPercent == 0)
            QVERIFY(dropped > 0);

        QSet<quint32> acked;
        int answersToRequests = 0;
        int nacks = 0;
        QVector<EspBoardSim::Frame> ours;
        for (const EspBoardSim::Frame& frame : qAsConst(received)) {
            if (!frame.crcOk)
                continue;
            const bool answer = frame.type == PayloadType::Ack || frame.type == PayloadType::Nack;
            if (answer && frame.driverId == DriverId::HttpServer && requests.contains(frame.msgCounter)) {
                ++answersToRequests;
                nacks += frame.type == PayloadType::Nack ? 1 : 0;
                if (frame.type == PayloadType::Ack)
                    acked.insert(frame.msgCounter);
            } else if (!answer) {
                ours.append(frame);
            }
        }
        // On the wire, each first transmission carries a later counter than the one before.
        QStringList outOfOrder;
        quint32 last = 0;
        int repeats = 0;
        for (const EspBoardSim::Frame& frame : qAsConst(ours)) {
            repeats += frame.repeatCounter != 0 ? 1 : 0;
            if (frame.repeatCounter != 0)
                continue;
            if (frame.msgCounter <= last)
                outOfOrder.append(QStringLiteral("%1 after %2").arg(frame.msgCounter).arg(last));
            last = qMax(last, frame.msgCounter);
        }
        qInfo("%d requests: %d answered, %d busy, %d dropped; the board's request frames got %d answers, %d of "
              "them Nacks, %d given up; %d frames of ours, %d of them repeats, %d counters out of order; the "
              "board dropped %d incomplete, %d with a bad CRC",
              Burst, int(answers.size()) - busy, busy, dropped, answersToRequests, nacks,
              int(m_link->esp()->givenUpFrames().size()) - givenUpBefore, int(ours.size()), repeats,
              int(outOfOrder.size()), int(m_link->esp()->dataFlushes() - flushesBefore),
              int(m_link->esp()->crcErrors() - crcErrorsBefore));
        QCOMPARE(nacks, 0);
        QCOMPARE(acked & requests, requests);
        QVERIFY2(outOfOrder.isEmpty(), qPrintable(outOfOrder.join(QStringLiteral(", "))));
        for (auto it = answers.cbegin(); it != answers.cend(); ++it)
            QVERIFY2(it.value().size() == 1,
                     qPrintable(QStringLiteral("request %1 answered %2 times").arg(it.key()).arg(it.value().size())));

        // A repeat is written no sooner than the link's repeat time after the transmission
        // before, and never once its Ack has come. Judged by our writes: a stalled line hands
        // the board two transmissions at once. The clocks count milliseconds: a write in the
        // Ack's own millisecond has no known order to it, and the stack's own clock may be one
        // ahead of the recording's. Our Acks and Nacks carry the board's counter and the
        // repeat count of the board's frame they answer: not ours to judge.
        const RecordingStack& stack = m_link->stack;
        QHash<quint32, qint64> lastWrittenAt;
        for (int i = writesBefore; i < stack.writes.size(); ++i) {
            const RecordingStack::Write& write = stack.writes.at(i);
            if (write.type == PayloadType::Ack || write.type == PayloadType::Nack)
                continue;
            if (write.repeatCounter != 0 && lastWrittenAt.contains(write.msgCounter))
                QVERIFY2(write.atMs - lastWrittenAt.value(write.msgCounter) >= BurstRepeatDelayMs - 1,
                         qPrintable(QStringLiteral("frame %1 repeated %2 ms after its transmission before")
                                        .arg(write.msgCounter)
                                        .arg(write.atMs - lastWrittenAt.value(write.msgCounter))));
            lastWrittenAt.insert(write.msgCounter, write.atMs);
            const int ack = stack.acked.indexOf(write.msgCounter);
            QVERIFY2(write.repeatCounter == 0 || ack < 0 || stack.ackedAtMs.at(ack) >= write.atMs,
                     qPrintable(QStringLiteral("frame %1 repeated at %2 ms, acknowledged at %3 ms")
                                    .arg(write.msgCounter)
                                    .arg(write.atMs)
                                    .arg(ack < 0 ? -1 : stack.ackedAtMs.at(ack))));
        }
        QVERIFY(m_link->stack.isAlive());
        for (const QList<QVariant>& change : qAsConst(alive))
            QVERIFY(change.at(0).toBool());
    }

    // A steady flood that finds the answers' backlog always full: the busy state is said as
    // it begins, then summarised with its counts at most once each summary interval, and
    // its end is logged with the counts of the whole run once the flood is over.
    void steadyOverloadIsSummarised()
    {
        constexpr int SummaryIntervalMs = 1500;
        constexpr int FloodMs = 5000;
        m_link->stack.setWebBacklogLimit(0);
        m_link->http.busyJsonLog().setSummaryIntervalMs(SummaryIntervalMs);
        auto restore = qScopeGuard([this] {
            m_link->stack.setWebBacklogLimit(EspProtocolStack::DefaultWebBacklogBytes);
            m_link->http.busyJsonLog().setSummaryIntervalMs(Runel::BurstLog::DefaultSummaryIntervalMs);
        });
        ZYR_TRY_VERIFY(!m_link->http.busyJsonLog().isRunning(), 10000);
        auto log = std::make_unique<LogCapture>();
        int sent = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        connect(&pace, &QTimer::timeout, this, [&] {
            m_link->esp()->sendJsonRequest(R"({"msgType":"Ping"})");
            ++sent;
            if (clock.elapsed() >= FloodMs)
                pace.stop();
        });
        pace.start(20);
        ZYR_TRY_VERIFY(!pace.isActive(), 60000);
        const qint64 floodMs = clock.elapsed();
        const QRegularExpression ended(
            QStringLiteral("accepting requests again, (\\d+) answered busy, (\\d+) dropped"));
        const auto endedCounts = [&] {
            int counted = 0;
            for (const QString& line : log->lines()) {
                const QRegularExpressionMatch match = ended.match(line);
                if (match.hasMatch())
                    counted += match.captured(1).toInt() + match.captured(2).toInt();
            }
            return counted;
        };
        ZYR_TRY_VERIFY(endedCounts() == sent, 20000);
        const int began = log->count("zyr.webapi", QStringLiteral("busy, answers waiting"));
        const int summaries = log->count("zyr.webapi", QStringLiteral("still busy,"));
        const int ends = log->count("zyr.webapi", QStringLiteral("accepting requests again"));
        const QStringList lines = log->lines();
        log.reset();
        qInfo("%d requests in %lld ms: %d runs, %d summaries", sent, floodMs, began, summaries);
        QCOMPARE(ends, began);
        QVERIFY(summaries >= 1);
        QVERIFY2(began + summaries <= floodMs / SummaryIntervalMs + ends,
                 qPrintable(QStringLiteral("%1 busy lines").arg(began + summaries)));
        const QRegularExpression summary(QStringLiteral("still busy, (\\d+) answered busy, (\\d+) dropped so far"));
        for (const QString& line : lines) {
            if (line.contains(QLatin1String("still busy,")))
                QVERIFY2(summary.match(line).hasMatch(), qPrintable(line));
        }
    }

    // A board frame repeated because our Ack came late is answered again but run once; the
    // same request from a second client is a frame of its own and runs again.
    void repeatedRequestRunsOnceASecondClientsAgain()
    {
        const int from = m_link->sent(DriverId::HttpServer).size();
        const auto ping = [] {
            auto* message = new Payload::JsonMessage;
            message->json().setValue(R"({"msgType":"Ping"})");
            return message;
        };
        constexpr quint32 First = 700000;
        constexpr quint32 Second = 700001;
        m_link->esp()->sendRawFrame(DriverId::HttpServer, First, 0, ping());
        m_link->esp()->sendRawFrame(DriverId::HttpServer, Second, 0, ping());
        m_link->esp()->sendRawFrame(DriverId::HttpServer, First, 1, ping());
        const auto acks = [&](quint32 counter) {
            QVector<int> repeats;
            for (const EspBoardSim::Frame& frame :
                 m_link->esp()->receivedFrames(DriverId::HttpServer, PayloadType::Ack))
                if (frame.msgCounter == counter)
                    repeats.append(frame.repeatCounter);
            return repeats;
        };
        ZYR_TRY_VERIFY(acks(First) == (QVector<int>{ 0, 1 }) && acks(Second) == QVector<int>{ 0 }, 10000);
        ZYR_TRY_VERIFY(m_link->jsonAnswers(First, from).size() == 1 && m_link->jsonAnswers(Second, from).size() == 1,
                       10000);
        // Nothing more comes: a marker request behind them is answered first.
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"Ping"})")).value(QStringLiteral("msgType")).toString(),
                 QStringLiteral("Pong"));
        QCOMPARE(m_link->jsonAnswers(First, from).size(), 1);
        QCOMPARE(m_link->jsonAnswers(Second, from).size(), 1);
    }

    void completeUpload()
    {
        QFile old(storage(QStringLiteral("pkg.swu")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stale bytes of an earlier upload");
        old.close();
        QDir().mkpath(storage(QStringLiteral("DorvaQoSivraAgsaLdtLogs")));
        QFile leftover(storage(QStringLiteral("old.bin")));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        QSignalSpy states(&m_link->http, &HttpServerDriver::fileUploadStateChanged);
        const QByteArray content = pattern(2500);
        QCOMPARE(uploadStart("pkg.swu", 2500), 0);
        QCOMPARE(uploadData(0, content.mid(0, 1000)), 0);
        QCOMPARE(uploadData(1000, content.mid(1000, 1000)), 0);
        QCOMPARE(uploadData(2000, content.mid(2000, 500)), 0);
        QCOMPARE(uploadStop(1), 0);
        QFile file(storage(QStringLiteral("pkg.swu")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        QCOMPARE(states.size(), 2);
        QCOMPARE(m_link->http.fileUploadState(), HttpServerDriver::Idle);
        // The cleaning got the leftovers as arguments; neither the AGSA logs nor the file of
        // the upload itself, which the upload empties on its own, were among them.
        QVERIFY(m_link->root.calls().contains(QStringLiteral("rm -rf -- %1").arg(storage(QStringLiteral("old.bin")))));
        QFile::remove(storage(QStringLiteral("old.bin")));
        QFile::remove(storage(QStringLiteral("pkg.swu")));
    }

    void uploadSequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("fileSize"); // -1: no file
        QTest::newRow("repeated chunk skipped")
            << QStringList{ "start 2500", "data 0 1000", "data 1000 1000", "data 1000 1000", "data 2000 500", "stop 1" }
            << QList<int>{ 0, 0, 0, 0, 0, 0 } << 2500;
        QTest::newRow("offset gap") << QStringList{ "start 2500", "data 0 1000", "data 1500 500", "data 1000 500" }
                                    << QList<int>{ 0, 0, 9, 15 } << -1;
        QTest::newRow("overflow") << QStringList{ "start 2500", "data 0 1000", "data 1000 1000", "data 2000 1000" }
                                  << QList<int>{ 0, 0, 0, 10 } << -1;
        QTest::newRow("busy") << QStringList{ "start 2000", "data 0 1000", "start 10", "data 1000 1000", "stop 1" }
                              << QList<int>{ 0, 0, 8, 0, 0 } << 2000;
        QTest::newRow("given up") << QStringList{ "start 2500", "data 0 1000", "stop 2" } << QList<int>{ 0, 0, 0 }
                                  << -1;
        QTest::newRow("size mismatch") << QStringList{ "start 2500", "data 0 1000", "data 1000 1000", "stop 1" }
                                       << QList<int>{ 0, 0, 0, 14 } << -1;
        QTest::newRow("not started") << QStringList{ "data 0 10", "stop 1" } << QList<int>{ 15, 15 } << -1;
        QTest::newRow("empty file") << QStringList{ "start 0", "stop 1" } << QList<int>{ 0, 0 } << -1;
        QTest::newRow("zero-length chunk is a repeat")
            << QStringList{ "start 10", "data 0 0", "data 0 10", "data 10 0", "stop 1" } << QList<int>{ 0, 0, 0, 0, 0 }
            << 10;
    }

    void uploadSequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, answers);
        QFETCH(int, fileSize);
        QList<int> got;
        for (const QString& step : steps) {
            const QStringList parts = step.split(QLatin1Char(' '));
            if (parts[0] == QLatin1String("start"))
                got.append(uploadStart("seq.bin", parts[1].toUInt()));
            else if (parts[0] == QLatin1String("data"))
                got.append(uploadData(parts[1].toUInt(), pattern(parts[2].toInt(), parts[1].toInt())));
            else
                got.append(uploadStop(quint8(parts[1].toUInt())));
        }
        QCOMPARE(got, answers);
        QCOMPARE(m_link->http.fileUploadState(), HttpServerDriver::Idle);
        const QFileInfo file(storage(QStringLiteral("seq.bin")));
        QCOMPARE(file.exists() ? int(file.size()) : -1, fileSize);
        if (fileSize > 0) {
            QFile f(file.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), pattern(fileSize));
        }
        QFile::remove(file.filePath());
    }

    void hostileNamesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("parent path") << QByteArray("../config/x");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("dot") << QByteArray(".");
        QTest::newRow("dot dot") << QByteArray("..");
        QTest::newRow("hidden") << QByteArray(".profile");
        QTest::newRow("slash") << QByteArray("a/b");
        QTest::newRow("control") << QByteArray("a\nb");
        // Not cut short at the NUL into "a.swu".
        QTest::newRow("NUL") << QByteArray("a.swu\0.png", 11);
        QTest::newRow("right-to-left override") << QByteArray("pkg\xe2\x80\xaegnp.swu");
        QTest::newRow("too long") << QByteArray(256, 'x');
        QTest::newRow("state file") << QByteArray("SoftwareUpdateState.json");
        QTest::newRow("rootfs version") << QByteArray("rootfs_version");
    }

    void hostileNamesAreRefused()
    {
        QFETCH(QByteArray, name);
        const int calls = m_link->root.calls().size();
        QCOMPARE(uploadStart(name, 10), int(Payload::Nack::FileUploadStorage));
        QCOMPARE(m_link->http.fileUploadState(), HttpServerDriver::Idle);
        QCOMPARE(uploadData(0, "0123456789"), int(Payload::Nack::FileUploadNotStarted));
        QCOMPARE(m_link->root.calls().size(), calls);
    }

    void uploadBeyondFreeSpaceIsRefused()
    {
        const qint64 free = QStorageInfo(storage()).bytesAvailable();
        // Margins, since other programs write to the same disk meanwhile.
        m_link->http.setStorageReserveBytes(free - 64 * 1024 * 1024);
        QCOMPARE(uploadStart("big.swu", 128 * 1024 * 1024), int(Payload::Nack::FileUploadStorage));
        QCOMPARE(uploadStart("small.swu", 10), 0);
        QCOMPARE(uploadStop(2), 0);
        m_link->http.setStorageReserveBytes(HttpServerDriver::DefaultStorageReserveBytes);
    }

    void silentUploadTimesOut()
    {
        QSignalSpy states(&m_link->http, &HttpServerDriver::fileUploadStateChanged);
        QCOMPARE(uploadStart("slow.bin", 2000), 0);
        QCOMPARE(uploadData(0, pattern(100)), 0);
        // A short watch only from now on, the data taken: a busy machine's slow start and
        // first chunk must not run out of it.
        m_link->http.setUploadTimeoutMs(400);
        const auto restore = qScopeGuard([this] { m_link->http.setUploadTimeoutMs(WebApiLink::UploadWatchMs); });
        QVERIFY(QTest::qWaitFor([&] { return states.size() == 3; }, 3000));
        QCOMPARE(states.at(1).at(0).value<HttpServerDriver::FileUploadState>(), HttpServerDriver::Timeout);
        QCOMPARE(m_link->http.fileUploadState(), HttpServerDriver::Idle);
        QVERIFY(!QFile::exists(storage(QStringLiteral("slow.bin"))));
        QCOMPARE(uploadData(100, pattern(100, 100)), int(Payload::Nack::FileUploadNotStarted));
    }

    void databaseDownload()
    {
        m_link->sqlite->addEvent(7, QStringLiteral("buffered before the download"));
        quint32 counter = 0;
        const QList<StartResponse> responses = download("DorvaQoSivraDatabase", &counter);
        QCOMPARE(responses.size(), 2);
        QCOMPARE(responses[0].status, FileDownloadStatus::Preparing);
        QCOMPARE(responses[0].fileName, QStringLiteral("DorvaQoSivraDatabase"));
        QCOMPARE(responses[0].fileSize, 0u);
        QCOMPARE(responses[1].status, FileDownloadStatus::Ok);
        QVERIFY2(QRegularExpression(QStringLiteral("^DorvaQoSivraDatabase_%1_\\d{8}_\\d{6}\\.zip$")
                                        .arg(QRegularExpression::escape(m_link->deviceInfo.zyrUiSerialNo())))
                     .match(responses[1].fileName)
                     .hasMatch(),
                 qPrintable(responses[1].fileName));
        const QByteArray archive = fetch(responses[1].fileName.toUtf8(), responses[1].fileSize);
        QCOMPARE(quint32(archive.size()), responses[1].fileSize);
        QCOMPARE(unzipList(archive), QStringList{ "ZyrSqlite.db" });
        QVERIFY(!QFile::exists(m_link->root.file(QStringLiteral("/tmp/DorvaQoSivraDatabase/ZyrSqlite.db"))));
        // The archived copy holds what was buffered.
        const QString unpacked = m_link->root.file(QStringLiteral("/tmp/unpacked"));
        QVERIFY(Runel::PlatformRunner::run(QStringLiteral("unzip"),
                                           { QStringLiteral("-o"), QStringLiteral("-d"), unpacked,
                                             m_link->root.file(QStringLiteral("/tmp/fetched.zip")) })
                    .succeeded());
        QCOMPARE(DbTestUtil::scalar(
                     unpacked + QStringLiteral("/ZyrSqlite.db"),
                     QStringLiteral("select count(*) from events where context = 'buffered before the download';")),
                 QStringLiteral("1"));

        // The same request again (the ESP lost our answer): no second run.
        const int zips = m_link->root.calls().size();
        auto* again = new Payload::FileDownloadStartRequest;
        again->fileName().setValue("DorvaQoSivraDatabase");
        m_link->esp()->sendRawFrame(DriverId::HttpServer, counter, 0, again);
        ZYR_TRY_VERIFY(startResponses(counter).size() == 3, 10000);
        const StartResponse repeated = startResponses(counter).last();
        QCOMPARE(repeated.status, FileDownloadStatus::Ok);
        QCOMPARE(repeated.fileName, responses[1].fileName);
        QCOMPARE(repeated.fileSize, responses[1].fileSize);
        QCOMPARE(m_link->root.calls().size(), zips);
    }

    void secondStartWhileZipping()
    {
        QDir().mkpath(m_link->root.file(QStringLiteral("/storage/DorvaQoSivraAgsaLdtLogs")));
        QFile log(m_link->root.file(QStringLiteral("/storage/DorvaQoSivraAgsaLdtLogs/run1.csv")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("a;b\n1;2\n");
        log.close();
        const QString zip = m_link->root.file(QStringLiteral("/platform-bin/zip"));
        const QString real = QFileInfo(zip).symLinkTarget();
        QVERIFY(!real.isEmpty());
        m_link->root.installStub(QStringLiteral("zip"), QStringLiteral("sleep 0.5; exec '%1' \"$@\"").arg(real));

        auto* first = new Payload::FileDownloadStartRequest;
        first->fileName().setValue("DorvaQoSivraAgsaLdtLogs");
        const quint32 firstCounter = m_link->esp()->sendFrame(DriverId::HttpServer, first);
        ZYR_TRY_VERIFY(!startResponses(firstCounter).isEmpty(), 10000);
        const QList<StartResponse> blocked = download("DorvaQoSivraDatabase");
        QCOMPARE(blocked.size(), 1);
        QCOMPARE(blocked[0].status, FileDownloadStatus::Error);
        ZYR_TRY_VERIFY(startResponses(firstCounter).size() == 2, 10000);
        const StartResponse done = startResponses(firstCounter).last();
        QCOMPARE(done.status, FileDownloadStatus::Ok);
        QCOMPARE(unzipList(fetch(done.fileName.toUtf8(), done.fileSize)), QStringList{ "run1.csv" });
        QFile::remove(log.fileName());
        QFile::remove(zip);
        QFile::link(real, zip);
    }

    void archiveOutcomes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("finalSize"); // -1: not checked
        const int preparing = int(FileDownloadStatus::Preparing);
        QTest::newRow("empty AGSA logs") << QByteArray("DorvaQoSivraAgsaLdtLogs") << int(ZyrGlobals::NoRole)
                                         << QList<int>{ preparing, int(FileDownloadStatus::Ok) } << 22;
        QTest::newRow("MCU logs, no technician")
            << QByteArray("DorvaQoSivraMcuProtocolLogs") << int(ZyrGlobals::StoreOwner)
            << QList<int>{ int(FileDownloadStatus::Error) } << 0;
        QTest::newRow("MCU logs, technician")
            << QByteArray("DorvaQoSivraMcuProtocolLogs") << int(ZyrGlobals::Technician)
            << QList<int>{ preparing, int(FileDownloadStatus::Ok) } << 22;
        QTest::newRow("statistics before query") << QByteArray("DorvaQoSivraEventStatistics") << int(ZyrGlobals::NoRole)
                                                 << QList<int>{ int(FileDownloadStatus::Error) } << 0;
        QTest::newRow("unknown") << QByteArray("foo") << int(ZyrGlobals::NoRole)
                                 << QList<int>{ int(FileDownloadStatus::FileNotFound) } << 0;
        QTest::newRow("no splash screen") << QByteArray("custom-splash-screen") << int(ZyrGlobals::NoRole)
                                          << QList<int>{ int(FileDownloadStatus::FileNotFound) } << 0;
    }

    void archiveOutcomes()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, role);
        QFETCH(QList<int>, statuses);
        QFETCH(int, finalSize);
        QFile::remove(m_link->root.file(QStringLiteral("/tmp/DorvaQoSivraEventStatistics.csv")));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::UserRole(role));
        const QList<StartResponse> responses = download(name);
        QList<int> got;
        for (const StartResponse& r : responses)
            got.append(int(r.status));
        QCOMPARE(got, statuses);
        QCOMPARE(int(responses.last().fileSize), finalSize);
        if (responses.last().status == FileDownloadStatus::Ok) {
            QByteArray empty("PK\x05\x06", 4);
            empty.append(18, '\0');
            QCOMPARE(fetch(responses.last().fileName.toUtf8(), 22), empty);
        } else {
            QCOMPARE(responses.last().fileName, QString::fromUtf8(name));
        }
    }

    void zipFailureIsReported()
    {
        m_link->root.installStub(QStringLiteral("zip"), QStringLiteral("exit 12"));
        const QString counters = m_link->root.file(QStringLiteral("/tmp/DorvaQoSivraCountersStatistics.csv"));
        QFile csv(counters);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("x\r\n");
        csv.close();
        const QList<StartResponse> responses = download("DorvaQoSivraCountersStatistics");
        QCOMPARE(responses.size(), 2);
        QCOMPARE(responses[0].status, FileDownloadStatus::Preparing);
        QCOMPARE(responses[1].status, FileDownloadStatus::Error);
        QCOMPARE(responses[1].fileName, QStringLiteral("DorvaQoSivraCountersStatistics"));
        QVERIFY(!m_link->http.isZipRunning());
        QFile::remove(counters);
        QFile::remove(m_link->root.file(QStringLiteral("/platform-bin/zip")));
        QFile::link(QStringLiteral("/usr/bin/zip"), m_link->root.file(QStringLiteral("/platform-bin/zip")));
    }

    void dataRequests_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<quint32>("offset");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("bytes");
        const QByteArray splash("custom-splash-screen");
        QTest::newRow("overshoot") << splash << 0u << 1000u << int(FileDownloadStatus::SizeOvershoot) << 0;
        QTest::newRow("whole file") << splash << 0u << 600u << int(FileDownloadStatus::EndOfFile) << 600;
        QTest::newRow("first part") << splash << 0u << 500u << int(FileDownloadStatus::Ok) << 500;
        QTest::newRow("last part") << splash << 100u << 500u << int(FileDownloadStatus::EndOfFile) << 500;
        QTest::newRow("offset past end") << splash << 700u << 0u << int(FileDownloadStatus::SizeOvershoot) << 0;
        QTest::newRow("parent path") << QByteArray("../config/ZyrSettings.json") << 0u << 10u
                                     << int(FileDownloadStatus::FileNotFound) << 0;
        QTest::newRow("not prepared") << QByteArray("other.zip") << 0u << 10u << int(FileDownloadStatus::FileNotFound)
                                      << 0;
        QTest::newRow("state file") << QByteArray("SoftwareUpdateState.json") << 0u << 10u
                                    << int(FileDownloadStatus::FileNotFound) << 0;
    }

    void dataRequests()
    {
        QFETCH(QByteArray, name);
        QFETCH(quint32, offset);
        QFETCH(quint32, size);
        QFETCH(int, status);
        QFETCH(int, bytes);
        QFile splash(m_link->root.file(QStringLiteral("/config/custom-splash-screen")));
        QVERIFY(splash.open(QIODevice::WriteOnly));
        splash.write(pattern(600));
        splash.close();
        for (const char* file : { "other.zip", "SoftwareUpdateState.json" }) {
            QFile f(storage(QLatin1String(file)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(pattern(100));
        }
        const QList<StartResponse> start = download("custom-splash-screen");
        QCOMPARE(start.size(), 1);
        QCOMPARE(start[0].status, FileDownloadStatus::Ok);
        QCOMPARE(start[0].fileSize, 600u);
        const DataResponse r = chunk(name, offset, size);
        QVERIFY(r.answered);
        QCOMPARE(int(r.status), status);
        QCOMPARE(r.data.size(), bytes);
        if (bytes > 0)
            QCOMPARE(r.data, pattern(600).mid(int(offset), bytes));
        splash.remove();
        QFile::remove(storage(QStringLiteral("other.zip")));
        QFile::remove(storage(QStringLiteral("SoftwareUpdateState.json")));
    }

    // Chunk requests faster than the pause lets their answers go: a few are held, those
    // beyond are answered with an error at once, and every request gets one answer.
    void chunkFloodHoldsFewChunks()
    {
        // Small enough that the held answers fit the pseudo-terminal at once.
        const int size = 2000;
        QVERIFY(writeFile(m_link->root.file(QStringLiteral("/config/custom-splash-screen")), pattern(size)));
        const auto restore = qScopeGuard([&] {
            m_link->http.setChunkPauseMs(HttpServerDriver::DefaultChunkPauseMs);
            QFile::remove(m_link->root.file(QStringLiteral("/config/custom-splash-screen")));
        });
        QCOMPARE(download("custom-splash-screen").last().status, FileDownloadStatus::Ok);
        // Long enough that the whole flood arrives while the first answers wait.
        m_link->http.setChunkPauseMs(3000);
        const int flood = 5 * HttpServerDriver::MaxHeldChunks;
        QList<quint32> counters;
        for (int i = 0; i < flood; ++i) {
            auto* request = new Payload::FileDownloadDataRequest;
            request->fileName().setValue(QByteArray("custom-splash-screen"));
            request->chunkOffset().setValue(0);
            request->chunkSize().setValue(quint32(size));
            counters.append(m_link->esp()->sendFrame(DriverId::HttpServer, request));
        }
        QList<DataResponse> answers;
        const auto allAnswered = [&] {
            answers.clear();
            for (quint32 counter : counters) {
                for (const EspBoardSim::Frame& frame : m_link->sent(DriverId::HttpServer)) {
                    const auto* r = frame.as<Payload::FileDownloadDataResponse>();
                    if (r && r->refMsgCounter().value() == counter)
                        answers.append({ r->status().value(), r->chunkData().value(), true });
                }
            }
            return answers.size() >= flood;
        };
        ZYR_TRY_VERIFY(allAnswered(), 20000);
        QCOMPARE(answers.size(), flood);
        for (int i = 0; i < flood; ++i) {
            const bool held = i < HttpServerDriver::MaxHeldChunks;
            QCOMPARE(answers.at(i).status, held ? FileDownloadStatus::EndOfFile : FileDownloadStatus::Error);
            QCOMPARE(answers.at(i).data, held ? pattern(size) : QByteArray());
        }
    }

    // Another cleaning while a tunnel upload runs. The stub "rm" records its call and
    // empties every file it is given, as far as a shell without programs can remove one.
    void uploadSurvivesCleaning_data()
    {
        QTest::addColumn<bool>("download"); // else ClearStoragePartition
        QTest::newRow("download start") << true;
        QTest::newRow("clear storage") << false;
    }

    void uploadSurvivesCleaning()
    {
        QFETCH(bool, download);
        // Not about the upload's watch: a download on a busy machine may take longer than it.
        m_link->http.setUploadTimeoutMs(TestWait::SafetyNetMs);
        const auto restore = qScopeGuard([this] { m_link->http.setUploadTimeoutMs(WebApiLink::UploadWatchMs); });
        m_link->root.installStub(QStringLiteral("rm"),
                                 QStringLiteral("printf '%s\\n' \"rm $*\" >> \"${0%/*}/calls.log\"\n"
                                                "for f; do [ -f \"$f\" ] && : > \"$f\"; done\n"
                                                "exit 0"));
        const QByteArray content = pattern(3000);
        QCOMPARE(uploadStart("live.swu", 3000), 0);
        QCOMPARE(uploadData(0, content.left(1000)), 0);
        QVERIFY(writeFile(storage(QStringLiteral("old.bin")), "leftover"));

        if (download) {
            const QList<StartResponse> responses = this->download("DorvaQoSivraAgsaLdtLogs");
            QCOMPARE(responses.last().status, FileDownloadStatus::Ok);
            // The cleaning ran, and left the upload alone.
            QCOMPARE(QFileInfo(storage(QStringLiteral("old.bin"))).size(), 0);
        } else {
            m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
            const QJsonObject answer = m_link->request(QByteArray(R"({"msgType":"ClearStoragePartition"})"));
            QCOMPARE(answer,
                     reply(QStringLiteral("ClearStoragePartition"), false,
                           QStringLiteral("Upload in progress, storage not cleared!")));
            QCOMPARE(readFile(storage(QStringLiteral("old.bin"))), QByteArray("leftover"));
        }
        for (const QString& call : m_link->root.calls())
            QVERIFY2(!call.contains(QLatin1String("live.swu")), qPrintable(call));

        QCOMPARE(uploadData(1000, content.mid(1000, 1000)), 0);
        QCOMPARE(uploadData(2000, content.mid(2000)), 0);
        QCOMPARE(uploadStop(1), 0);
        const QString expected = m_link->root.file(QStringLiteral("/tmp/expected.swu"));
        QVERIFY(writeFile(expected, content));
        QCOMPARE(QProcess::execute(QStringLiteral("cmp"), { expected, storage(QStringLiteral("live.swu")) }), 0);
        QFile::remove(storage(QStringLiteral("live.swu")));
        QFile::remove(storage(QStringLiteral("old.bin")));
    }

    // The file of a WebSocket upload (claimed by ZyrWsServer) is no leftover either.
    void cleaningKeepsClaimedFile()
    {
        QVERIFY(writeFile(storage(QStringLiteral("ws.swu")), "partial"));
        UploadClaim webSocketUpload;
        QVERIFY(webSocketUpload.claimUpload(storage(QStringLiteral("ws.swu")), 100));
        QCOMPARE(download("DorvaQoSivraAgsaLdtLogs").last().status, FileDownloadStatus::Ok);
        QCOMPARE(readFile(storage(QStringLiteral("ws.swu"))), QByteArray("partial"));
        // A tunnel upload into it is refused rather than started from an empty file.
        QCOMPARE(uploadStart("ws.swu", 10), int(Payload::Nack::FileUploadBusy));
        QCOMPARE(readFile(storage(QStringLiteral("ws.swu"))), QByteArray("partial"));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"ClearStoragePartition"})")),
                 reply(QStringLiteral("ClearStoragePartition"), false,
                       QStringLiteral("Upload in progress, storage not cleared!")));
        webSocketUpload.release();
        QFile::remove(storage(QStringLiteral("ws.swu")));
    }

    // An update installation runs (its claim held): a tunnel upload of any file is refused
    // before its cleaning, so the package stays, and the storage is not cleared.
    void uploadWaitsForInstallation()
    {
        QVERIFY(writeFile(storage(QStringLiteral("installing.swu")), "package"));
        InstallationClaim installation;
        QVERIFY(installation.claim(storage(QStringLiteral("installing.swu"))));
        QCOMPARE(uploadStart("splash.png", 10), int(Payload::Nack::FileUploadBusy));
        QCOMPARE(uploadStart("installing.swu", 10), int(Payload::Nack::FileUploadBusy));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"ClearStoragePartition"})")),
                 reply(QStringLiteral("ClearStoragePartition"), false,
                       QStringLiteral("Update in progress, storage not cleared!")));
        // The stub "rm" records what it is given: never the package.
        const auto removals
            = [this] { return m_link->root.calls().filter(storage(QStringLiteral("installing.swu"))).size(); };
        bool cleaned = false;
        m_link->http.cleanStorage([&cleaned] { cleaned = true; });
        QTRY_VERIFY(cleaned);
        QCOMPARE(removals(), 0);
        QCOMPARE(readFile(storage(QStringLiteral("installing.swu"))), QByteArray("package"));
        installation.release();
        QCOMPARE(uploadStart("splash.png", 0), 0);
        QCOMPARE(uploadStop(Payload::FileUploadStop::Finished), 0);
        QCOMPARE(removals(), 1);
        QFile::remove(storage(QStringLiteral("installing.swu")));
        QFile::remove(storage(QStringLiteral("splash.png")));
    }

    // An upload never sees the room that a running WebSocket upload still needs.
    void freeSpaceCountsOtherUpload()
    {
        const qint64 free = QStorageInfo(storage()).bytesAvailable();
        m_link->http.setStorageReserveBytes(0);
        UploadClaim webSocketUpload;
        QVERIFY(webSocketUpload.claimUpload(storage(QStringLiteral("ws.swu")), free - 64 * 1024 * 1024));
        QCOMPARE(uploadStart("tunnel.swu", 128 * 1024 * 1024), int(Payload::Nack::FileUploadStorage));
        webSocketUpload.release();
        QCOMPARE(uploadStart("tunnel.swu", 128 * 1024 * 1024), 0);
        QCOMPARE(uploadStop(2), 0);
        m_link->http.setStorageReserveBytes(HttpServerDriver::DefaultStorageReserveBytes);
    }

    // A file changed under a running upload fails it; the stop is never Acked over it.
    void fileChangedUnderUploadFails_data()
    {
        QTest::addColumn<bool>("beforeStop"); // else before the second chunk
        QTest::newRow("removed before a chunk") << false;
        QTest::newRow("emptied before the stop") << true;
    }

    void fileChangedUnderUploadFails()
    {
        QFETCH(bool, beforeStop);
        const QByteArray content = pattern(2000);
        const QString path = storage(QStringLiteral("moved.swu"));
        QCOMPARE(uploadStart("moved.swu", 2000), 0);
        QCOMPARE(uploadData(0, content.left(1000)), 0);
        if (beforeStop) {
            QCOMPARE(uploadData(1000, content.mid(1000)), 0);
            QVERIFY(writeFile(path, QByteArray()));
            QCOMPARE(uploadStop(1), int(Payload::Nack::FileUploadIllegalSize));
        } else {
            QVERIFY(QFile::remove(path));
            QCOMPARE(uploadData(1000, content.mid(1000)), int(Payload::Nack::FileUploadStorage));
            QCOMPARE(uploadStop(1), int(Payload::Nack::FileUploadNotStarted));
        }
        QVERIFY(!QFile::exists(path));
    }

    // The database copy waits for a writer without holding up the GUI thread: a request
    // sent meanwhile is answered while the copy still waits, and the copy ends once the
    // writer is done.
    void databaseCopyLeavesGuiThreadFree()
    {
        QVERIFY(m_link->sqlite->flushBufferFile());
        sqlite3* writer = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_link->sqlite->dbFile()).constData(), &writer), SQLITE_OK);
        QCOMPARE(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        auto* request = new Payload::FileDownloadStartRequest;
        request->fileName().setValue("DorvaQoSivraDatabase");
        const quint32 counter = m_link->esp()->sendFrame(DriverId::HttpServer, request);
        const QJsonObject pong = m_link->request(QByteArray(R"({"msgType":"Ping"})"));
        QCOMPARE(pong.value(QStringLiteral("msgType")).toString(), QStringLiteral("Pong"));
        for (const StartResponse& response : startResponses(counter))
            QCOMPARE(response.status, FileDownloadStatus::Preparing);

        QCOMPARE(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(writer);
        QList<StartResponse> responses;
        const auto downloadPrepared = [&] {
            responses = startResponses(counter);
            return !responses.isEmpty() && responses.last().status != FileDownloadStatus::Preparing;
        };
        ZYR_TRY_VERIFY(downloadPrepared(), 15000);
        QCOMPARE(responses.last().status, FileDownloadStatus::Ok);
        QCOMPARE(unzipList(fetch(responses.last().fileName.toUtf8(), responses.last().fileSize)),
                 QStringList{ "ZyrSqlite.db" });
    }

    // The serial number in an archive's name is cut short: a long one still makes a name
    // the file system takes.
    void archiveNameOfLongSerial_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("inName");
        QTest::newRow("usual") << QByteArray("00:80:E1:42:17:05") << "0080E1421705";
        QTest::newRow("5000 characters") << QByteArray(5000, 'A') << QString(HttpServerDriver::MaxSerialChars, 'A');
    }

    void archiveNameOfLongSerial()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QString, inName);
        TestFiles::writeBoard(m_link->root, "P01Q", "2", serial);
        m_link->deviceInfo.collectZyrUiHWVersion();
        const QList<StartResponse> responses = download("DorvaQoSivraAgsaLdtLogs");
        QCOMPARE(responses.last().status, FileDownloadStatus::Ok);
        QVERIFY2(QRegularExpression(QStringLiteral("^DorvaQoSivraAgsaLdtLogs_%1_\\d{8}_\\d{6}\\.zip$").arg(inName))
                     .match(responses.last().fileName)
                     .hasMatch(),
                 qPrintable(responses.last().fileName));
        QCOMPARE(fetch(responses.last().fileName.toUtf8(), responses.last().fileSize).size(), 22);
    }
};

QTEST_GUILESS_MAIN(TstHttpServerDriver)
#include "tst_httpserverdriver.moc"
