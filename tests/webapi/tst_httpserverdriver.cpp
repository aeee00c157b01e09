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
            TestWait::SafetyNetMs);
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
    // answers it is refused before its Ack, as a busy upload is, and counted. Once the
    // answers have gone, requests run again.
    void jsonBeyondTheBacklogIsAnsweredBusyOrRefused_data()
    {
        QTest::addColumn<int>("busyRoom");
        QTest::addColumn<bool>("refused");
        QTest::newRow("busy") << int(HttpServerDriver::BusyAnswerRoomBytes) << false;
        QTest::newRow("refused") << 0 << true;
    }

    void jsonBeyondTheBacklogIsAnsweredBusyOrRefused()
    {
        QFETCH(int, busyRoom);
        QFETCH(bool, refused);
        auto restore = qScopeGuard([this] {
            m_link->stack.setWebBacklogLimit(EspProtocolStack::DefaultWebBacklogBytes);
            m_link->http.setBusyAnswerRoomBytes(HttpServerDriver::BusyAnswerRoomBytes);
        });
        const int refusedBefore = m_link->http.refusedJsonRequests();
        const int from = m_link->sent(DriverId::HttpServer).size();
        m_link->stack.setWebBacklogLimit(0);
        m_link->http.setBusyAnswerRoomBytes(busyRoom);
        auto* request = new Payload::JsonMessage;
        request->json().setValue(QByteArray(R"({"msgType":"RequestRecipeNames"})"));
        const quint32 counter = m_link->esp()->sendFrame(DriverId::HttpServer, request);
        QCOMPARE(m_link->answerCode(counter), refused ? int(Payload::Nack::FileUploadBusy) : 0);
        if (refused) {
            // The board sends it again at once, and gives it up after its third sending.
            ZYR_TRY_VERIFY(m_link->esp()->givenUpFrames().contains(counter), 10000);
            QVector<int> nacked;
            for (const EspBoardSim::Frame& frame :
                 m_link->esp()->receivedFrames(DriverId::HttpServer, PayloadType::Nack))
                if (frame.msgCounter == counter)
                    nacked.append(frame.repeatCounter);
            QCOMPARE(nacked, (QVector<int>{ 0, 1, 2 }));
            QVERIFY(!m_link->esp()->ackedFrames().contains(counter));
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
        QCOMPARE(m_link->jsonAnswers(counter, from).size(), refused ? 0 : 1);
        QCOMPARE(m_link->http.refusedJsonRequests(), refusedBefore + (refused ? 1 : 0));
    }

    void burstBeyondTheLineIsAnsweredInBand_data()
    {
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("busyRoom");
        // Of our Acks, the line loses those to every n-th request (0: none).
        QTest::addColumn<int>("ackLostEvery");
        // Whether a request may be refused.
        QTest::addColumn<bool>("refusals");
        // How long the board's own queue holds each repeat beyond its 50 ms.
        QTest::addColumn<int>("repeatLagMs");
        // Our own repeat time.
        QTest::addColumn<int>("repeatDelayMs");
        const int loadProof = EspProtocolStack::LoadProofRepeatDelayMs;
        QTest::newRow("300") << 300 << int(HttpServerDriver::BusyAnswerRoomBytes) << 0 << false << 0 << loadProof;
        // A burst fills the board's own queue: its last repeats come seconds late. Both sides
        // repeat at the link's own pace, so our answers are given up while their Acks wait
        // behind the burst.
        QTest::newRow("1000, a fifth of our Acks lost, the board's queue full")
            << 1000 << int(HttpServerDriver::BusyAnswerRoomBytes) << 5 << true << 1000
            << int(EspProtocolStack::DefaultRepeatDelayMs);
        // Refusals are counted and logged.
        QTest::newRow("300, busy room for a dozen") << 300 << 2048 << 0 << true << 0 << loadProof;
    }

    // A burst of requests far beyond what the line can answer, from a board that repeats
    // after its own 50 ms: each request is answered exactly once (so run once) or answered
    // busy, or refused with a Nack before any Ack; none is acknowledged without an answer.
    // The refusals are logged within 2 s of the burst's end; our frames go out with
    // increasing counters, none is repeated early or after its Ack, and the link stays up.
    void burstBeyondTheLineIsAnsweredInBand()
    {
        QFETCH(int, burst);
        QFETCH(int, busyRoom);
        QFETCH(int, ackLostEvery);
        QFETCH(bool, refusals);
        QFETCH(int, repeatLagMs);
        QFETCH(int, repeatDelayMs);
        const int Burst = burst;
        EspBoardSim* board = m_link->esp();
        m_link->sim.line()->setPaced(true);
        m_link->http.setBusyAnswerRoomBytes(busyRoom);
        // The board repeats after its own 50 ms. Where ours stay a second apart, a frame of
        // ours given up on a loaded machine says nothing of how we answer the board.
        board->setRepeatDelay(EspBoardSim::DefaultRepeatDelayMs);
        board->setRepeatLag(repeatLagMs);
        m_link->stack.setRepeatDelay(repeatDelayMs);
        QSet<quint32> requests;
        if (ackLostEvery > 0)
            board->setAckLost(
                [&](quint32 counter) { return requests.contains(counter) && counter % ackLostEvery == 0; });
        auto unpace = qScopeGuard([this, board] {
            m_link->sim.line()->setPaced(false);
            m_link->http.setBusyAnswerRoomBytes(HttpServerDriver::BusyAnswerRoomBytes);
            board->setAckLost({});
            board->setRepeatLag(0);
            LoadProofLink::apply(&m_link->stack, board);
        });
        // The run of busy answers before this one has ended.
        ZYR_TRY_VERIFY(!m_link->http.busyJsonLog().isRunning(), 10000);
        auto log = std::make_unique<LogCapture>();
        QSignalSpy alive(&m_link->stack, &EspProtocolStack::aliveChanged);
        board->clearReceived();
        // The board's own log keeps only its latest frames; a burst and its answers outgrow it.
        QVector<EspBoardSim::Frame> received;
        const QMetaObject::Connection recording = connect(board, &EspBoardSim::frameReceived, this,
                                                          [&] { received.append(board->receivedFrames().last()); });
        auto stopRecording = qScopeGuard([&] { disconnect(recording); });
        const int refusedBefore = m_link->http.refusedJsonRequests();
        const int writesBefore = m_link->stack.writes.size();
        const int givenUpBefore = board->givenUpFrames().size();
        const int lostAcksBefore = board->lostAcks();
        const quint64 flushesBefore = board->dataFlushes();
        const quint64 crcErrorsBefore = board->crcErrors();
        for (int i = 0; i < Burst; ++i) {
            const quint32 counter = board->messageCounter() + 1;
            requests.insert(counter);
            QCOMPARE(board->sendJsonRequest(R"({"msgType":"RequestEventTypes","page":0})"), counter);
        }
        QCOMPARE(requests.size(), Burst);

        // What we wrote to each request, Acks the line lost included: Acks and Nack reasons.
        // Each wait below looks at every turn of the event loop, so it reads only what came
        // since its last look: a loaded machine must not spend its turns on the test.
        const RecordingStack& stack = m_link->stack;
        QSet<quint32> acked;
        QHash<quint32, QSet<int>> nacked;
        QSet<quint32> settledRequests;
        int writesSeen = writesBefore;
        const auto settled = [&] {
            for (; writesSeen < stack.writes.size(); ++writesSeen) {
                const RecordingStack::Write& write = stack.writes.at(writesSeen);
                if (write.driverId != DriverId::HttpServer || !requests.contains(write.msgCounter))
                    continue;
                if (write.type == PayloadType::Ack)
                    acked.insert(write.msgCounter);
                else if (write.type == PayloadType::Nack)
                    nacked[write.msgCounter].insert(write.nackReason);
                else
                    continue;
                settledRequests.insert(write.msgCounter);
            }
            return int(settledRequests.size());
        };
        // Our answer frames to each request. A repeat of one counts once: the board may have
        // lost the first transmission (a stalled line outlasts its gap between bytes).
        QHash<quint32, QSet<quint32>> answers;
        int busy = 0;
        int receivedSeen = 0;
        const auto tally = [&] {
            for (; receivedSeen < received.size(); ++receivedSeen) {
                const EspBoardSim::Frame& frame = received.at(receivedSeen);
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
            return int(answers.size());
        };
        const auto unanswered = [&] {
            QStringList refs;
            for (const quint32 ref : qAsConst(acked)) {
                if (!answers.contains(ref))
                    refs.append(QString::number(ref));
            }
            return refs.join(QLatin1Char(' '));
        };
        // The burst ends when each of its requests has our Ack or Nack.
        QElapsedTimer sinceBurstEnd;
        // A loaded machine that holds this thread delays the log line by as much.
        LoopLateness held;
        ZYR_TRY_VERIFY2(settled() == Burst, 60000,
                        QStringLiteral("%1 of %2 acknowledged or refused, %3 given up, %4 of the board's pending, "
                                       "%5 of ours queued; %6")
                            .arg(settled())
                            .arg(Burst)
                            .arg(board->givenUpFrames().size() - givenUpBefore)
                            .arg(board->pendingFrames())
                            .arg(stack.queuedFrameCount())
                            .arg(stack.queueState()));
        sinceBurstEnd.start();
        held.restart();
        const QRegularExpression ended(
            QStringLiteral("accepting requests again, (\\d+) answered busy, (\\d+) refused"));
        // A machine that holds this thread for a second ends the run of busy answers within
        // the burst: each run closes with its own counts.
        int loggedBusy = 0;
        int loggedRefused = 0;
        const auto logged = [&] {
            loggedBusy = 0;
            loggedRefused = 0;
            bool any = false;
            for (const QString& line : log->lines()) {
                const QRegularExpressionMatch match = ended.match(line);
                any = any || match.hasMatch();
                loggedBusy += match.captured(1).toInt();
                loggedRefused += match.captured(2).toInt();
            }
            return any && !m_link->http.busyJsonLog().isRunning();
        };
        ZYR_TRY_VERIFY(logged(), 10000);
        const qint64 loggedAfterMs = sinceBurstEnd.elapsed();
        const qint64 heldMs = held.lateMs();
        ZYR_TRY_VERIFY2(tally() == acked.size() && stack.queuedFrameCount() == 0 && board->pendingFrames() == 0, 60000,
                        QStringLiteral("%1 of %2 acknowledged answered, %3 of ours queued, %4 of the board's pending, "
                                       "%5 given up; unanswered: %6; ours given up: %7; the board dropped %8 "
                                       "incomplete, %9 with a bad CRC; %10")
                            .arg(tally())
                            .arg(acked.size())
                            .arg(stack.queuedFrameCount())
                            .arg(board->pendingFrames())
                            .arg(board->givenUpFrames().size() - givenUpBefore)
                            .arg(unanswered())
                            .arg(log->lines().filter(QStringLiteral("Remove message due to timeout")).join('|'))
                            .arg(board->dataFlushes() - flushesBefore)
                            .arg(board->crcErrors() - crcErrorsBefore)
                            .arg(stack.queueState()));
        // Each request answered exactly once, or refused before any Ack and not answered.
        QStringList wrong;
        for (const quint32 request : qAsConst(requests)) {
            const int answered = answers.value(request).size();
            const bool ack = acked.contains(request);
            const bool nack = nacked.contains(request);
            if (ack ? nack || answered != 1
                    : !nack || answered != 0 || nacked.value(request) != QSet<int>{ Payload::Nack::FileUploadBusy })
                wrong.append(QStringLiteral("%1: %2 Ack, Nacks %3, %4 answers")
                                 .arg(request)
                                 .arg(ack ? "an" : "no")
                                 .arg(nacked.value(request).size())
                                 .arg(answered));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        // Busy answers also come from the command queue when it is full; it logs its own.
        const QRegularExpression queueEnded(QStringLiteral("JsonApi: accepting requests again, (\\d+) refused busy"));
        const auto busyLogged = [&] {
            int logged = loggedBusy;
            for (const QString& line : log->lines()) {
                const QRegularExpressionMatch match = queueEnded.match(line);
                logged += match.hasMatch() ? match.captured(1).toInt() : 0;
            }
            return logged;
        };
        ZYR_TRY_VERIFY(busyLogged() == busy, 10000);
        log.reset();
        const int refused = m_link->http.refusedJsonRequests() - refusedBefore;
        qInfo("the burst's busy answers and refusals logged %lld ms after its last request was settled, %lld ms held",
              loggedAfterMs, heldMs);
        QVERIFY2(loggedAfterMs < 2000 + heldMs, qPrintable(QString::number(loggedAfterMs)));

        QCOMPARE(Burst - int(acked.size()), refused);
        QCOMPARE(loggedRefused, refused);
        if (!refusals)
            QCOMPARE(refused, 0);
        // Our web frames are all on the board's side of the line before they are counted.
        const auto webFrames = [](const auto& frames, int from, auto isWeb) {
            int count = 0;
            for (int i = from; i < frames.size(); ++i)
                count += isWeb(frames.at(i)) ? 1 : 0;
            return count;
        };
        const int webWritten = webFrames(stack.writes, writesBefore, [](const RecordingStack::Write& write) {
            return write.driverId == DriverId::HttpServer && write.type == PayloadType::JsonMessage;
        });
        ZYR_TRY_VERIFY(webFrames(received, 0,
                                 [](const EspBoardSim::Frame& frame) {
                                     return frame.crcOk && frame.driverId == DriverId::HttpServer
                                         && frame.type == PayloadType::JsonMessage;
                                 })
                           >= webWritten,
                       10000);
        // A request is refused only while the web answers waiting for the line reach the
        // backlog limit and the busy room: 16,384 + 184,320 bytes (two seconds of the line).
        // What waits there is ours: the answers run in full, repeats of any answer, and busy
        // answers, each of them a request answered in band. So before the first refusal at
        // least (limit + room - full answers - repeats) / busy answer requests were answered
        // busy, however much the line carried meanwhile: in the 1000 row about
        // (200,704 - 60,000 of full answers - 45,000 of repeats) / 158 bytes, some 600.
        qint64 fullBytes = 0;
        qint64 repeatBytes = 0;
        qint64 busyBytes = 0;
        for (const EspBoardSim::Frame& frame : qAsConst(received)) {
            const auto* message = frame.as<Payload::JsonMessage>();
            if (!frame.crcOk || frame.driverId != DriverId::HttpServer || !message)
                continue;
            message->serialize();
            const qint64 bytes = ZyrProtocol::MessageFrame::Overhead + message->serializedData().size();
            const bool isBusy = QJsonDocument::fromJson(message->json().value()).object().value(QStringLiteral("data"))
                == QStringLiteral("Busy, please try again later!");
            if (frame.repeatCounter != 0)
                repeatBytes += bytes;
            else if (isBusy)
                busyBytes = qMax(busyBytes, bytes);
            else
                fullBytes += bytes;
        }
        const qint64 room = m_link->stack.webBacklogLimit() + busyRoom - fullBytes - repeatBytes;
        // Without busy answers a refusal needs the room filled by the others.
        const int inBandAtLeast = int(qBound(qint64(0), room / qMax(busyBytes, qint64(1)), qint64(Burst)));
        qInfo("at least %d of %d answered in band: %lld bytes of full answers, %lld of repeats, busy answers of %lld",
              inBandAtLeast, Burst, fullBytes, repeatBytes, busyBytes);
        QVERIFY2(Burst - refused >= inBandAtLeast,
                 qPrintable(QStringLiteral("%1 refused, at most %2").arg(refused).arg(Burst - inBandAtLeast)));
        if (busyRoom < int(HttpServerDriver::BusyAnswerRoomBytes))
            QVERIFY(refused > 0);
        if (ackLostEvery > 0)
            QVERIFY(board->lostAcks() > lostAcksBefore);

        QVector<EspBoardSim::Frame> ours;
        for (const EspBoardSim::Frame& frame : qAsConst(received)) {
            if (frame.crcOk && frame.type != PayloadType::Ack && frame.type != PayloadType::Nack)
                ours.append(frame);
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
        qInfo("%d requests: %d answered, %d busy, %d refused; %d of our Acks lost, %d of the board's frames given "
              "up; %d frames of ours, %d of them repeats, %d counters out of order; the board dropped %d incomplete, "
              "%d with a bad CRC",
              Burst, int(answers.size()) - busy, busy, refused, board->lostAcks() - lostAcksBefore,
              int(board->givenUpFrames().size()) - givenUpBefore, int(ours.size()), repeats, int(outOfOrder.size()),
              int(board->dataFlushes() - flushesBefore), int(board->crcErrors() - crcErrorsBefore));
        QVERIFY2(outOfOrder.isEmpty(), qPrintable(outOfOrder.join(QStringLiteral(", "))));

        // A repeat is written no sooner than the link's repeat time after the transmission
        // before, and never once its Ack has come. Judged by our writes: a stalled line hands
        // the board two transmissions at once. The clocks count milliseconds: a write in the
        // Ack's own millisecond has no known order to it, and the stack's own clock may be one
        // ahead of the recording's. Our Acks and Nacks carry the board's counter and the
        // repeat count of the board's frame they answer: not ours to judge.
        QHash<quint32, qint64> lastWrittenAt;
        for (int i = writesBefore; i < stack.writes.size(); ++i) {
            const RecordingStack::Write& write = stack.writes.at(i);
            if (write.type == PayloadType::Ack || write.type == PayloadType::Nack)
                continue;
            if (write.repeatCounter != 0 && lastWrittenAt.contains(write.msgCounter))
                QVERIFY2(write.atMs - lastWrittenAt.value(write.msgCounter) >= repeatDelayMs - 1,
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

    // The board restarts and counts from the start again, or its counter is set back, within
    // the repeat window, and the first sendings of some of its next requests are lost: their
    // repeats carry counters of requests it sent before. Every request after it is answered
    // exactly once; one before it at most once.
    void requestsAfterTheBoardCountsAnewAnsweredOnce_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<int>("after");
        // The first sending of every n-th request after it is lost; 0: none.
        QTest::addColumn<int>("lostEvery");
        // The requests before it are still on their way (a burst); they are of another kind,
        // so that the answers tell them apart.
        QTest::addColumn<bool>("burst");
        // The requests before it begin above this many counters: the board's first requests
        // after it come again only once a later counter has shown that it counts anew.
        QTest::addColumn<int>("skipped");
        // Our first Ack to each of the first n requests after it is lost: they come again.
        QTest::addColumn<int>("firstAcksLost");
        QTest::newRow("restart, every second first sending lost") << 20 << true << 60 << 2 << false << 0 << 0;
        QTest::newRow("counter set back by 25, every second first sending lost")
            << 30 << false << 60 << 2 << false << 0 << 0;
        QTest::newRow("restart in a 300-request burst, every third first sending lost")
            << 150 << true << 150 << 3 << true << 0 << 0;
        QTest::newRow("restart, the first two counters unseen before, our first Acks to them lost")
            << 20 << true << 10 << 0 << false << 2 << 2;
    }

    void requestsAfterTheBoardCountsAnewAnsweredOnce()
    {
        QFETCH(int, before);
        QFETCH(bool, restart);
        QFETCH(int, after);
        QFETCH(int, lostEvery);
        QFETCH(bool, burst);
        QFETCH(int, skipped);
        QFETCH(int, firstAcksLost);
        EspBoardSim* board = m_link->esp();
        board->setRepeatDelay(EspBoardSim::DefaultRepeatDelayMs);
        QSet<quint32> lost;
        board->setFirstSendingLost([&](quint32 counter) { return lost.contains(counter); });
        QSet<quint32> ackLost;
        board->setAckLost([&](quint32 counter) { return ackLost.remove(counter); });
        // Later tests find answers by their requests' counters: theirs go on above all of ours.
        const quint32 resumeAt = qMax(board->messageCounter(), quint32(skipped + before + after + 2));
        auto restore = qScopeGuard([this, board, resumeAt] {
            board->setMessageCounter(resumeAt);
            board->setFirstSendingLost({});
            board->setAckLost({});
            board->setRestartTime(EspBoardSim::DefaultRestartMs);
            LoadProofLink::apply(&m_link->stack, board);
        });
        QVector<EspBoardSim::Frame> received;
        const QMetaObject::Connection recording = connect(board, &EspBoardSim::frameReceived, this,
                                                          [&] { received.append(board->receivedFrames().last()); });
        auto stopRecording = qScopeGuard([&] { disconnect(recording); });
        const QByteArray ping = R"({"msgType":"Ping"})";
        const QByteArray earlier = burst ? QByteArray(R"({"msgType":"RequestEventTypes","page":0})") : ping;

        // Answers to each request of one kind, a repeat of an answer counted once.
        const auto answers = [&](const QVector<quint32>& requests, bool pings) {
            QHash<quint32, QSet<quint32>> byRequest;
            for (const EspBoardSim::Frame& frame : qAsConst(received)) {
                const auto* message = frame.as<Payload::JsonMessage>();
                if (!frame.crcOk || frame.driverId != DriverId::HttpServer || !message
                    || !requests.contains(message->refMsgCounter().value()))
                    continue;
                const QJsonObject answer = QJsonDocument::fromJson(message->json().value()).object();
                const bool pingAnswer = answer.value(QStringLiteral("msgType")) == QStringLiteral("Pong")
                    || answer.value(QStringLiteral("refMsgType")) == QStringLiteral("Ping");
                if (!burst || pingAnswer == pings)
                    byRequest[message->refMsgCounter().value()].insert(frame.msgCounter);
            }
            return byRequest;
        };

        board->setMessageCounter(quint32(skipped));
        QVector<quint32> first;
        for (int i = 0; i < before; ++i)
            first.append(board->sendJsonRequest(earlier));
        if (burst) {
            // Acknowledged, most not yet answered. An Ack still on its way at the restart would
            // take the place of the Ack to the new frame with its counter, on any board.
            const auto acked = [&] {
                for (const quint32 counter : qAsConst(first)) {
                    if (!board->ackedFrames().contains(counter))
                        return false;
                }
                return true;
            };
            ZYR_TRY_VERIFY(acked(), TestWait::SafetyNetMs);
            // Our Acks to their repeats have arrived too: they came before the Ack to this.
            auto* marker = new Payload::JsonMessage;
            marker->json().setValue(earlier);
            QVERIFY(m_link->sendAndWaitAck(DriverId::HttpServer, marker));
        } else {
            ZYR_TRY_VERIFY(answers(first, true).size() == before && m_link->stack.queuedFrameCount() == 0,
                           TestWait::SafetyNetMs);
            received.clear();
        }
        if (restart) {
            QSignalSpy restarted(board, &EspBoardSim::restarted);
            board->setRestartTime(0);
            board->restart();
            ZYR_TRY_VERIFY(!restarted.isEmpty(), 10000);
        } else {
            board->setMessageCounter(board->messageCounter() - 25);
        }
        QVector<quint32> next;
        for (int i = 0; i < after; ++i) {
            const quint32 counter = board->messageCounter() + 1;
            if (lostEvery > 0 && i % lostEvery == lostEvery - 1)
                lost.insert(counter);
            if (i < firstAcksLost)
                ackLost.insert(counter);
            QCOMPARE(board->sendJsonRequest(ping), counter);
            next.append(counter);
        }
        const auto missing = [&] {
            QStringList counters;
            const auto answered = answers(next, true);
            for (const quint32 counter : qAsConst(next)) {
                if (!answered.contains(counter))
                    counters.append(QString::number(counter) + (lost.contains(counter) ? "*" : ""));
            }
            return counters;
        };
        ZYR_TRY_VERIFY2(missing().isEmpty(), 30000,
                        QStringLiteral("unanswered (* its first sending lost): ") + missing().join(' '));
        // Nothing more comes: a marker request behind them is answered (maybe busy) first.
        QVERIFY(!m_link->request(ping).isEmpty());
        ZYR_TRY_VERIFY(m_link->stack.queuedFrameCount() == 0 && board->pendingFrames() == 0, 20000);
        QVERIFY(ackLost.isEmpty());
        // Our answer frames to a request, to tell a request run twice from an answer misread.
        const auto shown = [&](quint32 request, const QSet<quint32>& frames) {
            QStringList lines;
            for (const EspBoardSim::Frame& frame : qAsConst(received)) {
                const auto* message = frame.as<Payload::JsonMessage>();
                if (message && frames.contains(frame.msgCounter) && message->refMsgCounter().value() == request)
                    lines.append(QStringLiteral("frame %1 (repeat %2) refMsgCounter %3: %4")
                                     .arg(frame.msgCounter)
                                     .arg(frame.repeatCounter)
                                     .arg(request)
                                     .arg(QString::fromUtf8(message->json().value())));
            }
            return QStringLiteral("request %1 answered %2 times: ").arg(request).arg(frames.size())
                + lines.join(QStringLiteral("; "));
        };
        const auto nextAnswers = answers(next, true);
        for (auto it = nextAnswers.cbegin(); it != nextAnswers.cend(); ++it)
            QVERIFY2(it.value().size() == 1, qPrintable(shown(it.key(), it.value())));
        const auto firstAnswers = answers(first, false);
        for (auto it = firstAnswers.cbegin(); it != firstAnswers.cend(); ++it)
            QVERIFY2(it.value().size() <= 1, qPrintable(shown(it.key(), it.value())));
    }

    // A board whose own queue is full repeats its requests 2.25 and 4.5 s after their first
    // sending, as our Acks do not reach it: each repeat is acknowledged again, and each
    // request runs and is answered once.
    void lateRepeatsRunOnce()
    {
        constexpr int Requests = 20;
        constexpr int RepeatLagMs = 2200;
        EspBoardSim* board = m_link->esp();
        // Both sides repeat as the link does, after 50 ms.
        board->setRepeatDelay(EspBoardSim::DefaultRepeatDelayMs);
        m_link->stack.setRepeatDelay(EspProtocolStack::DefaultRepeatDelayMs);
        board->setRepeatLag(RepeatLagMs);
        QSet<quint32> requests;
        board->setAckLost([&](quint32 counter) { return requests.contains(counter); });
        auto restore = qScopeGuard([this, board] {
            board->setRepeatLag(0);
            board->setAckLost({});
            LoadProofLink::apply(&m_link->stack, board);
        });
        const int from = m_link->sent(DriverId::HttpServer).size();
        const int writesBefore = m_link->stack.writes.size();
        QVector<quint32> order;
        for (int i = 0; i < Requests; ++i) {
            const quint32 counter = board->messageCounter() + 1;
            requests.insert(counter);
            order.append(counter);
            QCOMPARE(board->sendJsonRequest(R"({"msgType":"Ping"})"), counter);
        }
        // Our Acks to each request's sendings, by repeat counter, and when we wrote them.
        QHash<quint32, QMap<int, qint64>> acks;
        const auto allRepeatsAcked = [&] {
            acks.clear();
            for (int i = writesBefore; i < m_link->stack.writes.size(); ++i) {
                const RecordingStack::Write& write = m_link->stack.writes.at(i);
                if (write.type == PayloadType::Ack && requests.contains(write.msgCounter))
                    acks[write.msgCounter].insert(write.repeatCounter, write.atMs);
            }
            for (const quint32 counter : qAsConst(order)) {
                if (acks.value(counter).keys() != QList<int>{ 0, 1, 2 })
                    return false;
            }
            return true;
        };
        ZYR_TRY_VERIFY(allRepeatsAcked(), 30000);
        for (const quint32 counter : qAsConst(order)) {
            const QMap<int, qint64>& written = acks.value(counter);
            QVERIFY2(written.value(2) - written.value(0) >= 2 * RepeatLagMs,
                     qPrintable(QStringLiteral("request %1 repeated %2 ms after its first sending")
                                    .arg(counter)
                                    .arg(written.value(2) - written.value(0))));
        }
        // Nothing more comes: a marker request behind them is answered first.
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"Ping"})")).value(QStringLiteral("msgType")).toString(),
                 QStringLiteral("Pong"));
        for (const quint32 counter : qAsConst(order))
            QCOMPARE(m_link->jsonAnswers(counter, from).size(), 1);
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
            QStringLiteral("accepting requests again, (\\d+) answered busy, (\\d+) refused"));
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
        const QRegularExpression summary(QStringLiteral("still busy, (\\d+) answered busy, (\\d+) refused so far"));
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
        // Decoders read these as another name: "a.swu", or U+FFFD for each bad byte.
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                       "a.swu");
        QTest::newRow("invalid UTF-8") << QByteArray("a-\xff\xfe.png");
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                      "b");
        QTest::newRow("lone surrogate") << QByteArray("a\xed\xa0\x80.swu");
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
        ZYR_TRY_VERIFY(states.size() == 3, TestWait::SafetyNetMs);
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
        ZYR_TRY_VERIFY(startResponses(counter).size() == 3, TestWait::SafetyNetMs);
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
        // The zip runs until the test opens its gate, however long a busy machine takes for
        // the second request.
        const QString gate = m_link->root.file(QStringLiteral("/tmp/zip-gate"));
        m_link->root.installStub(
            QStringLiteral("zip"),
            QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done; exec '%2' \"$@\"").arg(gate, real));

        auto* first = new Payload::FileDownloadStartRequest;
        first->fileName().setValue("DorvaQoSivraAgsaLdtLogs");
        const quint32 firstCounter = m_link->esp()->sendFrame(DriverId::HttpServer, first);
        ZYR_TRY_VERIFY(!startResponses(firstCounter).isEmpty(), TestWait::SafetyNetMs);
        const QList<StartResponse> blocked = download("DorvaQoSivraDatabase");
        QFile(gate).open(QIODevice::WriteOnly);
        QCOMPARE(blocked.size(), 1);
        QCOMPARE(blocked[0].status, FileDownloadStatus::Error);
        ZYR_TRY_VERIFY(startResponses(firstCounter).size() == 2, TestWait::SafetyNetMs);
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
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                       "custom-splash-screen")
                                         << 0u << 10u << int(FileDownloadStatus::FileNotFound) << 0;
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
        ZYR_TRY_VERIFY(downloadPrepared(), TestWait::SafetyNetMs);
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
