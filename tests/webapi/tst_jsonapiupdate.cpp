#include "EventWait.h"
#include "WebApiFixture.h"

#include "ActivePartitions.h"
#include "LockableFile.h"
#include "SwUpdateController.h"
#include "SwUpdateControllerProbe.h"
#include "SwUpdateStateFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Another program that writes the state file in place under its lock, as the update script
// may: half of the new content is in the file until finish().
class HalfWriter
{
public:
    bool start(const QString& path, const QString& errorReason)
    {
        m_process.start(
            QStringLiteral(SWUPDATE_WRITER),
            { QStringLiteral("halfwrite"), path, QStringLiteral("Normal"), QStringLiteral("IDLE"), errorReason });
        return m_process.waitForReadyRead(TestWait::SafetyNetMs) && m_process.readLine() == "half\n";
    }
    bool finish()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(TestWait::SafetyNetMs) && m_process.exitCode() == 0;
    }
    ~HalfWriter()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

// The update and status commands through the simulated board: the state file round trip,
// the writes a web client is refused, the system status and the start of an installation
// with the platform's swupdate played by stubs.
class TstJsonApiUpdate : public QObject
{
    Q_OBJECT

private:
    // Short, for the tests of a start that runs out of it.
    static constexpr int ProcessTimeoutMs = 2000;
    std::unique_ptr<WebApiLink> m_link;
    std::unique_ptr<SwUpdateController> m_swUpdate;

    QString file(const char* path) const { return m_link->root.file(QLatin1String(path)); }
    QString stateFile() const { return file(SwUpdateStateFile::Path); }

    QJsonObject command(const QString& type, const QJsonObject& keys = {})
    {
        QJsonObject request = keys;
        request.insert(QStringLiteral("msgType"), type);
        return m_link->request(request);
    }

    QString stateName() const
    {
        return QJsonDocument::fromJson(readFile(stateFile())).object().value(QLatin1String("State")).toString();
    }

    // The controller as the web API meets it: started (its check ends at once without a
    // board) and idle before each test.
    void startController()
    {
        if (m_swUpdate->swUpdateState() == SwUpdateController::SWUPDATE_INIT) {
            SwUpdateController::Intervals i;
            i.interfacePollMs = 5;
            // The quiet scripts below end at once and the test writes their states: only the
            // update tests of their own look for a script that died.
            i.installerPollMs = 3600000;
            m_swUpdate->setIntervals(i);
            m_swUpdate->create({});
        }
        if (m_swUpdate->swUpdateState() == SwUpdateController::SWUPDATE_UPLOAD_IN_PROGRESS
            || m_swUpdate->swUpdateState() == SwUpdateController::SWUPDATE_UPLOAD_COMPLETED) {
            QVERIFY(SwUpdateStateFile::write(stateFile(), QStringLiteral("Update"), QStringLiteral("UPLOAD_FAILED"),
                                             QString(), false, 0));
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_swUpdate->isIdle(), 10000);
        QTRY_COMPARE(stateName(), QStringLiteral("IDLE"));
    }

    // A package whose swupdate extracts a script that only notes its start: the installation
    // then waits for states that the test writes as the script would.
    void installQuietPackage(const QString& name)
    {
        const QString script = file("/tmp/start_update.sh");
        QFile::remove(script);
        QVERIFY(writeFile(m_link->root.file(QStringLiteral("/storage/") + name), "package"));
        m_link->root.installStub(QStringLiteral("swupdate"),
                                 QStringLiteral("echo run >> '%1'\nprintf '#!/bin/sh\\n' > '%2'; chmod 755 '%2'")
                                     .arg(file("/tmp/swupdate-runs"), script));
        m_link->root.installStub(QStringLiteral("start_update.sh"),
                                 QStringLiteral("echo \"$@\" >> '%1'").arg(file("/tmp/script-runs")));
    }

    QJsonObject start(const QString& name)
    {
        return command(QStringLiteral("StartFirmwareUpdate"), { { QStringLiteral("swuFile"), name } });
    }

    int runs(const char* path) const { return readFile(file(path)).count('\n'); }

    // A system status answered with success, holding this update status and the rest.
    void verifySystemStatus(const QJsonObject& answer, const QJsonObject& updateStatus)
    {
        QCOMPARE(answer.value(QLatin1String("msgType")).toString(), QStringLiteral("Reply"));
        QCOMPARE(answer.value(QLatin1String("refMsgType")).toString(), QStringLiteral("RequestSystemStatus"));
        QCOMPARE(answer.value(QLatin1String("success")).toBool(), true);
        const QJsonObject data = answer.value(QLatin1String("data")).toObject();
        QCOMPARE(data.value(QLatin1String("softwareUpdateStatus")).toObject(), updateStatus);
        QCOMPARE(data.value(QLatin1String("hmiSerialNo")).toString(), m_link->deviceInfo.zyrUiSerialNo());
        QCOMPARE(data.value(QLatin1String("activeUser")).toString(), QStringLiteral("None"));
        QVERIFY(data.value(QLatin1String("time")).isString());
        QVERIFY(data.value(QLatin1String("logDriveUsedSize")).isDouble());
    }

private slots:
    void initTestCase()
    {
        m_link = std::make_unique<WebApiLink>();
        m_swUpdate = std::make_unique<SwUpdateController>(nullptr);
        m_link->useUpdateController(m_swUpdate.get());
        // A busy machine's scripts get all the time there is; only the tests of a start that
        // runs out of it shorten it.
        m_link->api.setUpdateTimings(TestWait::SafetyNetMs, 10);
        QVERIFY(m_link->openSettled());
    }

    void cleanupTestCase()
    {
        m_link.reset();
        m_swUpdate.reset();
    }

    void statusWithoutFile()
    {
        QFile::remove(stateFile());
        QCOMPARE(
            command(QStringLiteral("RequestSoftwareUpdateStatus")),
            reply(QStringLiteral("RequestSoftwareUpdateStatus"), false, QStringLiteral("Can't open status file!")));
        // Nothing runs before the controller has started: no web write is taken.
        const QJsonObject idle{ { QStringLiteral("Process"), QStringLiteral("Normal") },
                                { QStringLiteral("State"), QStringLiteral("IDLE") } };
        QCOMPARE(command(QStringLiteral("SetSoftwareUpdateStatus"), { { QStringLiteral("data"), idle } }),
                 reply(QStringLiteral("SetSoftwareUpdateStatus"), false, QStringLiteral("JSON data not allowed!")));
        QVERIFY(!QFile::exists(stateFile()));
    }

    // Half a status is no status: a reading answers the last whole one it read. Before any,
    // the update status fails as when the file cannot be opened, and the system status
    // answers all the rest with an empty update status. Runs before any test that reads a
    // whole status.
    void halfWrittenStatusIsNeverTheAnswer()
    {
        const QString status = QStringLiteral("RequestSoftwareUpdateStatus");
        const QString system = QStringLiteral("RequestSystemStatus");
        const QString failed = QStringLiteral("Can't open status file!");
        HalfWriter first;
        QVERIFY(first.start(stateFile(), QStringLiteral("first")));
        QCOMPARE(command(status), reply(status, false, failed));
        ZYR_VERIFY_CALL(verifySystemStatus(command(system), QJsonObject()));
        QVERIFY(first.finish());
        const QJsonObject whole = QJsonDocument::fromJson(readFile(stateFile())).object();
        QCOMPARE(whole.value(QLatin1String("ErrorReason")).toString(), QStringLiteral("first"));
        QCOMPARE(command(status), reply(status, true, whole));

        HalfWriter second;
        QVERIFY(second.start(stateFile(), QStringLiteral("second")));
        QCOMPARE(command(status), reply(status, true, whole));
        ZYR_VERIFY_CALL(verifySystemStatus(command(system), whole));
        QVERIFY(second.finish());
        QCOMPARE(command(status).value(QLatin1String("data")).toObject().value(QLatin1String("ErrorReason")).toString(),
                 QStringLiteral("second"));
    }

    // Garbage in the state file that the controller cannot replace (a read-only /storage):
    // both readings answer the last whole status, the system status as a success.
    void garbageOnReadOnlyStorageKeepsTheLastWholeStatus()
    {
        const QString status = QStringLiteral("RequestSoftwareUpdateStatus");
        const QString system = QStringLiteral("RequestSystemStatus");
        const QByteArray before = readFile(stateFile());
        const QJsonObject whole = QJsonDocument::fromJson(before).object();
        QVERIFY(!whole.isEmpty());
        QCOMPARE(command(status), reply(status, true, whole));
        qputenv("ZYR_STATE_FILE_FAULT", "readonly");
        const auto writable = qScopeGuard([&] {
            qunsetenv("ZYR_STATE_FILE_FAULT");
            writeFile(stateFile(), before);
        });
        QVERIFY(writeFile(stateFile(), "\x01\xff{\"State\": garbage"));
        ZYR_VERIFY_CALL(verifySystemStatus(command(system), whole));
        QCOMPARE(command(status), reply(status, true, whole));
        QCOMPARE(readFile(stateFile()), QByteArray("\x01\xff{\"State\": garbage"));
    }

    void init()
    {
        if (QByteArray(QTest::currentTestFunction()) != "statusWithoutFile")
            ZYR_VERIFY_CALL(startController());
    }

    void statusRoundTrip()
    {
        const QJsonObject data{ { QStringLiteral("Process"), QStringLiteral("Update") },
                                { QStringLiteral("State"), QStringLiteral("UPLOAD_IN_PROGRESS") },
                                { QStringLiteral("ErrorReason"), QString() },
                                { QStringLiteral("ProgressRequired"), true },
                                { QStringLiteral("ProgressValue"), 42 } };
        QCOMPARE(command(QStringLiteral("SetSoftwareUpdateStatus"), { { QStringLiteral("data"), data } }),
                 reply(QStringLiteral("SetSoftwareUpdateStatus"), true, QStringLiteral("Ok!")));
        QCOMPARE(readFile(stateFile()), QJsonDocument(data).toJson());
        QCOMPARE(command(QStringLiteral("RequestSoftwareUpdateStatus")),
                 reply(QStringLiteral("RequestSoftwareUpdateStatus"), true, data));
    }

    void heldLockDefersTheReply_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("released");
        for (const char* type : { "SetSoftwareUpdateStatus", "RequestSoftwareUpdateStatus", "RequestSystemStatus" }) {
            QTest::addRow("%s, lock released", type) << QString::fromLatin1(type) << true;
            QTest::addRow("%s, lock held", type) << QString::fromLatin1(type) << false;
        }
    }

    // Another party holds the state file's lock: the GUI thread goes on (the lock is let go
    // by a timer of this very thread). A write is answered once the lock is free, or fails
    // when it stays held past the lock's usual wait; a reading answers at once with the
    // file's last complete content.
    void heldLockDefersTheReply()
    {
        QFETCH(QString, type);
        QFETCH(bool, released);
        const QJsonObject data{ { QStringLiteral("Process"), QStringLiteral("Update") },
                                { QStringLiteral("State"), QStringLiteral("UPLOAD_IN_PROGRESS") },
                                { QStringLiteral("ErrorReason"), QString() },
                                { QStringLiteral("ProgressRequired"), true },
                                { QStringLiteral("ProgressValue"), 7 } };
        const QByteArray before = readFile(stateFile());
        const QJsonObject idle = QJsonDocument::fromJson(before).object();
        const bool write = type == QLatin1String("SetSoftwareUpdateStatus");
        LockableFile holder(stateFile());
        QVERIFY(holder.lock());
        QTimer release;
        release.setSingleShot(true);
        connect(&release, &QTimer::timeout, &holder, [&holder] { holder.unlock(); });
        if (released)
            release.start(300);
        const QJsonObject answer
            = command(type, write ? QJsonObject{ { QStringLiteral("data"), data } } : QJsonObject());
        holder.unlock();
        if (type == QLatin1String("RequestSystemStatus")) {
            const QJsonObject status = answer.value(QLatin1String("data")).toObject();
            QCOMPARE(answer.value(QLatin1String("success")).toBool(), true);
            QCOMPARE(status.value(QLatin1String("softwareUpdateStatus")).toObject(), idle);
            return;
        }
        if (!write) {
            QCOMPARE(answer, reply(type, true, idle));
            return;
        }
        QCOMPARE(answer,
                 released ? reply(type, true, QStringLiteral("Ok!"))
                          : reply(type, false, QStringLiteral("Can't write status file!")));
        QCOMPARE(readFile(stateFile()), released ? QJsonDocument(data).toJson() : before);
    }

    // Two writes wait for a held lock and a reading comes behind them: the reading is
    // answered at once with what the file held; the file is replaced whole, so the second
    // write takes the first one's place and both are answered once it has landed.
    void writesWaitingForTheLockMergeIntoTheLast()
    {
        const auto upload = [](int progress) {
            return QJsonObject{ { QStringLiteral("Process"), QStringLiteral("Update") },
                                { QStringLiteral("State"), QStringLiteral("UPLOAD_IN_PROGRESS") },
                                { QStringLiteral("ProgressValue"), progress } };
        };
        const auto write = [&](int progress) {
            return m_link->esp()->sendJsonRequest(
                QJsonDocument(QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("SetSoftwareUpdateStatus") },
                                           { QStringLiteral("data"), upload(progress) } })
                    .toJson());
        };
        const QJsonObject before = QJsonDocument::fromJson(readFile(stateFile())).object();
        LockableFile holder(stateFile());
        QVERIFY(holder.lock());
        const quint32 first = write(10);
        const quint32 second = write(20);
        const QJsonObject status = command(QStringLiteral("RequestSoftwareUpdateStatus"));
        const bool writesWaited = m_link->jsonAnswers(first).isEmpty() && m_link->jsonAnswers(second).isEmpty();
        holder.unlock();
        QVERIFY(writesWaited);
        QCOMPARE(status, reply(QStringLiteral("RequestSoftwareUpdateStatus"), true, before));
        const QList<QJsonObject> ok{ reply(QStringLiteral("SetSoftwareUpdateStatus"), true, QStringLiteral("Ok!")) };
        QTRY_COMPARE_WITH_TIMEOUT(m_link->jsonAnswers(second), ok, 10000);
        QCOMPARE(m_link->jsonAnswers(first), ok);
        QCOMPARE(readFile(stateFile()), QJsonDocument(upload(20)).toJson());
    }

    // More writes than may wait come while the lock is held: those beyond the bound are
    // answered busy at once, the others once the lock is free.
    void writesWaitingForTheLockAreBounded()
    {
        const QJsonObject data{ { QStringLiteral("Process"), QStringLiteral("Update") },
                                { QStringLiteral("State"), QStringLiteral("UPLOAD_IN_PROGRESS") } };
        const QByteArray request
            = QJsonDocument(QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("SetSoftwareUpdateStatus") },
                                         { QStringLiteral("data"), data } })
                  .toJson();
        // The writes that wait must not give up before a loaded machine has sent them all.
        m_link->api.setStateLockWaitMs(60000);
        const auto wait = qScopeGuard([this] { m_link->api.setStateLockWaitMs(LockableFile::DefaultLockWaitMs); });
        LockableFile holder(stateFile());
        QVERIFY(holder.lock());
        const int writes = JsonApi::MaxWaitingWrites + 5;
        QList<quint32> counters;
        for (int i = 0; i < writes; ++i)
            counters.append(m_link->esp()->sendJsonRequest(request));
        const auto answered = [&](int from, int to) {
            int n = 0;
            for (int i = from; i < to; ++i)
                n += m_link->jsonAnswers(counters.at(i)).size();
            return n;
        };
        ZYR_TRY_VERIFY(answered(JsonApi::MaxWaitingWrites, writes) == writes - JsonApi::MaxWaitingWrites, 10000);
        const bool othersWaited = answered(0, JsonApi::MaxWaitingWrites) == 0;
        holder.unlock();
        QVERIFY(othersWaited);
        for (int i = JsonApi::MaxWaitingWrites; i < writes; ++i)
            QCOMPARE(m_link->jsonAnswers(counters.at(i)).first(),
                     reply(QStringLiteral("SetSoftwareUpdateStatus"), false,
                           QStringLiteral("Busy, please try again later!")));
        ZYR_TRY_VERIFY(answered(0, JsonApi::MaxWaitingWrites) == JsonApi::MaxWaitingWrites, 10000);
        // Written, or refused as any write is when its wait has passed on a slow machine.
        const QList<QJsonObject> outcomes{
            reply(QStringLiteral("SetSoftwareUpdateStatus"), true, QStringLiteral("Ok!")),
            reply(QStringLiteral("SetSoftwareUpdateStatus"), false, QStringLiteral("Can't write status file!"))
        };
        for (int i = 0; i < JsonApi::MaxWaitingWrites; ++i) {
            const QList<QJsonObject> answers = m_link->jsonAnswers(counters.at(i));
            QCOMPARE(answers.size(), 1);
            QVERIFY(outcomes.contains(answers.first()));
        }
    }

    // Another program holds the state file's lock while status writes come 200 a second:
    // they wait apart from the queue and are answered busy beyond their own bound, or fail
    // once the lock's usual wait has passed; the Pings and readings among them are all
    // answered as ever. Busy and accepting again are said once a burst, which lasts until
    // none was refused for a quiet second.
    void heldLockLeavesPingsAndReadingsAnswered()
    {
        const QJsonObject idle = QJsonDocument::fromJson(readFile(stateFile())).object();
        QProcess holder;
        holder.start(QStringLiteral(SWUPDATE_WRITER), { QStringLiteral("holdlock"), stateFile(), QStringLiteral("-") });
        QVERIFY(holder.waitForReadyRead(TestWait::SafetyNetMs));
        QCOMPARE(holder.readLine(), QByteArray("locked\n"));
        const auto kill = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished(5000);
        });
        // Not the line's own flow control: a slow machine drains the answers late.
        m_link->stack.setWebBacklogLimit(1 << 30);
        const auto limit
            = qScopeGuard([&] { m_link->stack.setWebBacklogLimit(EspProtocolStack::DefaultWebBacklogBytes); });
        LogCapture log;
        const auto send = [&](const QString& type, const QJsonObject& keys = {}) {
            QJsonObject request = keys;
            request.insert(QStringLiteral("msgType"), type);
            return m_link->esp()->sendJsonRequest(QJsonDocument(request).toJson());
        };
        QList<quint32> writes;
        QList<quint32> pings;
        QList<quint32> statusReads;
        QList<quint32> systemReads;
        const int total = 600;
        QElapsedTimer clock;
        clock.start();
        QTimer pace;
        // One write a tick, never a late tick's backlog at once, and never more on their way
        // than half the request queue takes: a slow machine only sends them more slowly.
        pace.setTimerType(Qt::PreciseTimer);
        connect(&pace, &QTimer::timeout, this, [&] {
            const int n = writes.size();
            if (m_link->esp()->pendingFrames() + m_link->api.queuedRequests() >= JsonApi::MaxQueuedRequests / 2)
                return;
            const QJsonObject data{ { QStringLiteral("Process"), QStringLiteral("Update") },
                                    { QStringLiteral("State"), QStringLiteral("UPLOAD_IN_PROGRESS") },
                                    { QStringLiteral("ProgressValue"), n % 100 } };
            writes.append(send(QStringLiteral("SetSoftwareUpdateStatus"), { { QStringLiteral("data"), data } }));
            if (n % 4 == 0)
                pings.append(send(QStringLiteral("Ping")));
            if (n % 8 == 2)
                statusReads.append(send(QStringLiteral("RequestSoftwareUpdateStatus")));
            if (n % 8 == 6)
                systemReads.append(send(QStringLiteral("RequestSystemStatus")));
            if (writes.size() == total)
                pace.stop();
        });
        pace.start(5);
        const auto unanswered = [&](const QList<quint32>& counters) {
            int n = 0;
            for (const quint32 counter : counters)
                n += m_link->jsonAnswers(counter).isEmpty() ? 1 : 0;
            return n;
        };
        const auto answered = [&](const QList<quint32>& counters) { return unanswered(counters) == 0; };
        // A sanitizer build at a load of 50 answered the last of the 600 writes after more
        // than a minute.
        ZYR_TRY_VERIFY2(
            writes.size() == total && answered(pings) && answered(statusReads) && answered(systemReads)
                && answered(writes),
            2 * TestWait::SafetyNetMs,
            QStringLiteral("sent %1, unanswered: writes %2 pings %3 readings %4 %5, refused at the tunnel %6")
                .arg(writes.size())
                .arg(unanswered(writes))
                .arg(unanswered(pings))
                .arg(unanswered(statusReads))
                .arg(unanswered(systemReads))
                .arg(m_link->esp()->receivedFrames(DriverId::HttpServer, PayloadType::Nack).size()));
        const qint64 elapsedMs = clock.elapsed();
        QCOMPARE(holder.state(), QProcess::Running);

        // As text: a failure shows what came instead.
        const auto answers = [&](quint32 counter) {
            QJsonArray list;
            for (const QJsonObject& answer : m_link->jsonAnswers(counter))
                list.append(answer);
            return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
        };
        const auto one = [](const QJsonObject& answer) {
            return QString::fromUtf8(QJsonDocument(QJsonArray{ answer }).toJson(QJsonDocument::Compact));
        };
        for (const quint32 counter : pings)
            QCOMPARE(answers(counter), one(QJsonObject{ { "msgType", "Pong" } }));
        for (const quint32 counter : statusReads)
            QCOMPARE(answers(counter), one(reply(QStringLiteral("RequestSoftwareUpdateStatus"), true, idle)));
        for (const quint32 counter : systemReads) {
            const QList<QJsonObject> answers = m_link->jsonAnswers(counter);
            QCOMPARE(answers.size(), 1);
            QCOMPARE(answers.first().value(QLatin1String("success")).toBool(), true);
            QCOMPARE(answers.first().value(QLatin1String("data")).toObject().value("softwareUpdateStatus").toObject(),
                     idle);
        }
        const QList<QJsonObject> writeOutcomes{
            reply(QStringLiteral("SetSoftwareUpdateStatus"), false, QStringLiteral("Busy, please try again later!")),
            reply(QStringLiteral("SetSoftwareUpdateStatus"), false, QStringLiteral("Can't write status file!"))
        };
        int busyWrites = 0;
        for (const quint32 counter : writes) {
            const QList<QJsonObject> answers = m_link->jsonAnswers(counter);
            QCOMPARE(answers.size(), 1);
            QVERIFY(writeOutcomes.contains(answers.first()));
            busyWrites += answers.first() == writeOutcomes.first() ? 1 : 0;
        }
        QVERIFY(busyWrites > 0);

        // A burst of waiting writes lasts at least the lock's usual wait.
        QCOMPARE(log.count("zyr.webapi", QStringLiteral("requests waiting")), 0);
        // Each is said over once no write was refused for a quiet second; the first may have
        // begun in the test before, its end not yet said.
        const int began = log.count("zyr.webapi", QStringLiteral("status writes waiting"));
        ZYR_TRY_VERIFY(log.count("zyr.webapi", QStringLiteral("accepting status writes again")) >= qMax(1, began),
                       10000);
        const int bursts = log.count("zyr.webapi", QStringLiteral("accepting status writes again"));
        QVERIFY2(bursts <= began + 1 && bursts <= elapsedMs / LockableFile::DefaultLockWaitMs + 1,
                 qPrintable(QStringLiteral("%1 began, %2 ended").arg(began).arg(bursts)));
    }

    void refusedStatusWrites_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("answer");
        const QString empty = QStringLiteral("JSON data empty!");
        const QString refused = QStringLiteral("JSON data not allowed!");
        auto state = [](const char* process, const char* name) {
            return QJsonObject{ { QStringLiteral("Process"), QLatin1String(process) },
                                { QStringLiteral("State"), QLatin1String(name) } };
        };
        QTest::newRow("no data") << QJsonValue(QJsonValue::Undefined) << empty;
        QTest::newRow("empty object") << QJsonValue(QJsonObject()) << empty;
        QTest::newRow("data not an object") << QJsonValue(QStringLiteral("IDLE")) << empty;
        QTest::newRow("reboot") << QJsonValue(state("Update", "REBOOT")) << refused;
        QTest::newRow("roll-back process") << QJsonValue(state("Rollback", "IDLE")) << refused;
        QTest::newRow("installation state") << QJsonValue(state("Update", "UNPACK_ROOTFS")) << refused;
        QTest::newRow("start-up check") << QJsonValue(state("Normal", "STARTUP_CHECK")) << refused;
        QTest::newRow("driver-board update") << QJsonValue(state("Update", "ESP_UPDATE_IN_PROGRESS")) << refused;
        QTest::newRow("state in other case") << QJsonValue(state("Update", "upload_failed")) << refused;
        QTest::newRow("no state") << QJsonValue(QJsonObject{ { QStringLiteral("Process"), QStringLiteral("Update") } })
                                  << refused;
        QJsonObject extra = state("Update", "UPLOAD_FAILED");
        extra.insert(QStringLiteral("Command"), QStringLiteral("reboot"));
        QTest::newRow("unknown key") << QJsonValue(extra) << refused;
        QJsonObject progress = state("Update", "UPLOAD_IN_PROGRESS");
        progress.insert(QStringLiteral("ProgressValue"), QStringLiteral("50"));
        QTest::newRow("progress as text") << QJsonValue(progress) << refused;
        progress.insert(QStringLiteral("ProgressValue"), 101);
        QTest::newRow("progress above 100") << QJsonValue(progress) << refused;
    }

    void refusedStatusWrites()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QString, answer);
        const QByteArray before = "{\"Process\": \"Normal\", \"State\": \"IDLE\"}";
        QVERIFY(writeFile(stateFile(), before));
        QJsonObject keys;
        if (!data.isUndefined())
            keys.insert(QStringLiteral("data"), data);
        QCOMPARE(command(QStringLiteral("SetSoftwareUpdateStatus"), keys),
                 reply(QStringLiteral("SetSoftwareUpdateStatus"), false, answer));
        QCOMPARE(readFile(stateFile()), before);
    }

    // Names that some view of a parsed object reads as a guarded name, sent as raw text: the
    // whole request is refused as no JSON, and neither file nor controller moves.
    void namesReadOneWay_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray bom = "\xEF\xBB\xBF";
        QTest::newRow("BOM before a second State") << "{\"Process\":\"Update\",\"State\":\"UPLOAD_IN_PROGRESS\",\""
                + bom + "State\":\"MCU_UPDATE_IN_PROGRESS\"}";
        QTest::newRow("BOM before a second State, first")
            << "{\"" + bom + "State\":\"MCU_VALIDATE_VERSION\",\"Process\":\"Update\",\"State\":\"UPLOAD_COMPLETED\"}";
        QTest::newRow("two BOMs before a second State") << "{\"Process\":\"Update\",\"State\":\"UPLOAD_IN_PROGRESS\",\""
                + bom + bom + "State\":\"MCU_UPDATE_IN_PROGRESS\"}";
        QTest::newRow("BOM before the only State")
            << "{\"Process\":\"Update\",\"" + bom + "State\":\"UPLOAD_IN_PROGRESS\"}";
        QTest::newRow("escaped BOM before a second State")
            << QByteArray("{\"Process\":\"Update\",\"State\":\"UPLOAD_IN_PROGRESS\",\"\\uFEFFState\":\"REBOOT\"}");
        QTest::newRow("BOM before a second Process")
            << "{\"Process\":\"Normal\",\"" + bom + "Process\":\"Rollback\",\"State\":\"IDLE\"}";
        QTest::newRow("BOM opens the state") << "{\"Process\":\"Update\",\"State\":\"" + bom + "UPLOAD_IN_PROGRESS\"}";
    }

    void namesReadOneWay()
    {
        QFETCH(QByteArray, data);
        const QByteArray before = readFile(stateFile());
        const QByteArray text = "{\"msgType\":\"SetSoftwareUpdateStatus\",\"data\":" + data + "}";
        QCOMPARE(m_link->request(text), reply(QStringLiteral("Error"), false, QStringLiteral("JSON object empty!")));
        QCOMPARE(readFile(stateFile()), before);
        QCOMPARE(int(m_swUpdate->swUpdateState()), int(SwUpdateController::SWUPDATE_IDLE));
        // The request that follows is read as ever.
        QCOMPARE(command(QStringLiteral("RequestSoftwareUpdateStatus")),
                 reply(QStringLiteral("RequestSoftwareUpdateStatus"), true, QJsonDocument::fromJson(before).object()));
    }

    void systemStatus()
    {
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
        QVERIFY(writeFile(stateFile(), "{\"Process\": \"Normal\", \"State\": \"IDLE\"}"));
        QFile::remove(file("/config/custom-splash-screen"));
        QVERIFY(writeFile(file("/config/mcu_ignored"), ""));
        QJsonObject answer = command(QStringLiteral("RequestSystemStatus"));
        QCOMPARE(answer.value("success").toBool(), true);
        QJsonObject data = answer.value("data").toObject();
        QCOMPARE(data.value("activeUser").toString(), QStringLiteral("None"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d\\.\\d\\d$"))
                     .match(data.value("time").toString())
                     .hasMatch(),
                 qPrintable(data.value("time").toString()));
        QCOMPARE(data.value("softwareUpdateStatus").toObject(),
                 (QJsonObject{ { QStringLiteral("Process"), QStringLiteral("Normal") },
                               { QStringLiteral("State"), QStringLiteral("IDLE") } }));
        QCOMPARE(data.value("mcuIgnored").toBool(), true);
        QCOMPARE(data.value("customSplashScreenExisting").toBool(), false);
        QCOMPARE(data.size(), 18);

        // An unreadable state file still gives a status; the technician shows by name. (A
        // removed one the running controller writes again at once.)
        QVERIFY(QFile::remove(stateFile()) && QDir().mkpath(stateFile()));
        QFile::remove(file("/config/mcu_ignored"));
        QVERIFY(writeFile(file("/config/custom-splash-screen"), "png"));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        answer = command(QStringLiteral("RequestSystemStatus"));
        data = answer.value("data").toObject();
        QCOMPARE(answer.value("success").toBool(), true);
        QCOMPARE(data.value("softwareUpdateStatus").toObject(), QJsonObject());
        QCOMPARE(data.value("activeUser").toString(), QStringLiteral("Technician"));
        QCOMPARE(data.value("mcuIgnored").toBool(), false);
        QCOMPARE(data.value("customSplashScreenExisting").toBool(), true);
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
        QVERIFY(QDir(stateFile()).removeRecursively());
    }

    void partitionNames_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::newRow("partition") << "/dev/mmcblk1p6"
                                   << "mmcblk1p6\n";
        QTest::newRow("deeper") << "/dev/mapper/app"
                                << "mapper\n";
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("not a device") << "overlay"
                                      << "";
    }

    void partitionNames()
    {
        QFETCH(QString, device);
        QFETCH(QString, name);
        QCOMPARE(ActivePartitions::deviceName(device), name);
    }

    // The partitions come from the mount table and sysfs: no process is started, and the
    // first request that is queued before they are known is answered with them.
    void partitionProbe()
    {
        const QString mounts = m_link->root.file(QStringLiteral("/tmp/mounts"));
        QVERIFY(writeFile(
            mounts,
            QStringLiteral("/dev/root / ext4 ro 0 0\n"
                           "/dev/mmcblk1p6 %1 ext4 ro 0 0\n"
                           "/dev/mmcblk1p7 %1/img ext4 ro 0 0\n")
                .arg(m_link->root.file(QStringLiteral("/usr/local")).replace(QLatin1Char(' '), QLatin1String("\\040")))
                .toUtf8()));
        struct stat root
        { };
        QCOMPARE(::stat(QFile::encodeName(m_link->root.path()).constData(), &root), 0);
        QVERIFY(writeFile(
            m_link->root.file(
                QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(major(root.st_dev)).arg(minor(root.st_dev))),
            "MAJOR=179\nMINOR=3\nDEVNAME=mmcblk1p3\nDEVTYPE=partition\n"));
        const int calls = m_link->root.calls().size();

        JsonApi api;
        api.setMountTable(mounts);
        api.create(&m_link->http, nullptr, nullptr, nullptr);
        QVERIFY(!api.arePartitionsKnown());
        // A made-up counter: the board may have used it before.
        const int from = m_link->sent(DriverId::HttpServer).size();
        api.queueJsonMessage(77, R"({"msgType":"RequestSystemStatus"})");
        QJsonObject status;
        const auto statusAnswered = [&] {
            const QList<QJsonObject> answers = m_link->jsonAnswers(77, from);
            if (!answers.isEmpty())
                status = answers.first().value(QStringLiteral("data")).toObject();
            return !answers.isEmpty();
        };
        ZYR_TRY_VERIFY(statusAnswered(), 10000);
        QCOMPARE(status.value(QStringLiteral("activeAppPartition")).toString(), QStringLiteral("mmcblk1p6\n"));
        QCOMPARE(status.value(QStringLiteral("activeRfsPartition")).toString(), QStringLiteral("mmcblk1p3\n"));
        QCOMPARE(m_link->root.calls().size(), calls);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("swuFile");
        QTest::addColumn<QString>("swupdate"); // stub body; the script goes to $S
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("state"); // of the state file afterwards
        const QString missing = QStringLiteral("SWU file doesn't exist!");
        // Nothing to install: the controller stays idle. Once the installation began, its
        // failure ends it as a failed upload, in IDLE at once with the reason in the file.
        QTest::newRow("no such package") << "none.swu"
                                         << "" << missing << "IDLE";
        QTest::newRow("parent folder") << ".."
                                       << "" << missing << "IDLE";
        QTest::newRow("outside storage") << "../config/Settings.json"
                                         << "" << missing << "IDLE";
        QTest::newRow("no name") << ""
                                 << "" << missing << "IDLE";
        QTest::newRow("no script in package") << "pkg.swu"
                                              << "exit 0"
                                              << "Start script not found after extract!"
                                              << "UPLOAD_FAILED";
        QTest::newRow("signature refused") << "pkg.swu"
                                           << "printf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\"; exit 1"
                                           << "Cannot extract start script, reason swupdate exit code 1"
                                           << "UPLOAD_FAILED";
        QTest::newRow("hangs") << "pkg.swu"
                               << "exec sleep 30"
                               << "Cannot extract start script, reason Process operation timed out"
                               << "UPLOAD_FAILED";
        const QString refused = QStringLiteral("Start script refused!");
        QTest::newRow("script is a link") << "pkg.swu"
                                          << "ln -s /bin/true \"$S\"" << refused << "UPLOAD_FAILED";
        QTest::newRow("script group-writable") << "pkg.swu"
                                               << "printf 'x' > \"$S\"; chmod 775 \"$S\"" << refused << "UPLOAD_FAILED";
        QTest::newRow("script world-writable") << "pkg.swu"
                                               << "printf 'x' > \"$S\"; chmod 757 \"$S\"" << refused << "UPLOAD_FAILED";
        QTest::newRow("script is a folder") << "pkg.swu"
                                            << "mkdir \"$S\"" << refused << "UPLOAD_FAILED";
        if (::geteuid() == 0) {
            QTest::newRow("script of another user")
                << "pkg.swu"
                << "printf 'x' > \"$S\"; chmod 755 \"$S\"; chown 65534 \"$S\"" << refused << "UPLOAD_FAILED";
        }
    }

    void startFailures()
    {
        QFETCH(QString, swuFile);
        QFETCH(QString, swupdate);
        QFETCH(QString, answer);
        QFETCH(QString, state);
        const QString script = file("/tmp/start_update.sh");
        QFile::remove(script);
        QDir(script).removeRecursively();
        QVERIFY(writeFile(file("/storage/pkg.swu"), "package"));
        m_link->root.installStub(QStringLiteral("swupdate"), QStringLiteral("S='%1'\n%2").arg(script, swupdate));
        m_link->root.installStub(QStringLiteral("start_update.sh"),
                                 QStringLiteral("echo ran >> '%1'").arg(file("/tmp/ran")));
        if (answer.contains(QLatin1String("timed out")))
            m_link->api.setUpdateTimings(ProcessTimeoutMs, 10);
        auto restoreTimings = qScopeGuard([this] { m_link->api.setUpdateTimings(TestWait::SafetyNetMs, 10); });
        QCOMPARE(command(QStringLiteral("StartFirmwareUpdate"), { { QStringLiteral("swuFile"), swuFile } }),
                 reply(QStringLiteral("StartFirmwareUpdate"), false, answer));
        QTRY_VERIFY(m_swUpdate->isIdle());
        QTRY_COMPARE(stateName(), QStringLiteral("IDLE"));
        const QJsonObject after = QJsonDocument::fromJson(readFile(stateFile())).object();
        // The failure passed through UPLOAD_FAILED: its reason stays in the file.
        QCOMPARE(after.value(QStringLiteral("ErrorReason")).toString(),
                 state == QLatin1String("UPLOAD_FAILED") ? answer : QString());
        QVERIFY(!QFile::exists(file("/tmp/ran")));
    }

    // The web client of an upload reports it and dismisses a waiting one; a failed one
    // ends by itself.
    void webClientReportsAndDismissesItsUpload()
    {
        using SW = SwUpdateController;
        auto set = [this](const char* process, const char* state) {
            const QJsonObject data{ { QStringLiteral("Process"), QLatin1String(process) },
                                    { QStringLiteral("State"), QLatin1String(state) } };
            return command(QStringLiteral("SetSoftwareUpdateStatus"), { { QStringLiteral("data"), data } })
                .value(QStringLiteral("success"))
                .toBool();
        };
        QVERIFY(set("Update", "UPLOAD_IN_PROGRESS"));
        QTRY_COMPARE(m_swUpdate->swUpdateState(), SW::SWUPDATE_UPLOAD_IN_PROGRESS);
        QVERIFY(!set("Normal", "IDLE"));
        QVERIFY(set("Update", "UPLOAD_FAILED"));
        QTRY_VERIFY(m_swUpdate->isIdle());
        QVERIFY(!m_swUpdate->isUpdateCompScreen());
        QCOMPARE(m_swUpdate->swUpdateProcess(), SW::SWU_PROCESS_NORMAL);
        QTRY_COMPARE(stateName(), QStringLiteral("IDLE"));
        QVERIFY(!set("Normal", "IDLE"));
        QVERIFY(set("Update", "UPLOAD_COMPLETED"));
        QTRY_COMPARE(m_swUpdate->swUpdateState(), SW::SWUPDATE_UPLOAD_COMPLETED);
        QVERIFY(set("Normal", "IDLE"));
        QTRY_VERIFY(m_swUpdate->isIdle());
    }

    void nothingWhileControllerBusy_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("process");
        using SW = SwUpdateController;
        QTest::newRow("start-up check") << int(SW::SWUPDATE_STARTUP_CHECK) << int(SW::SWU_PROCESS_NORMAL);
        QTest::newRow("update's root fs check") << int(SW::SWUPDATE_CHECK_ROOTFS) << int(SW::SWU_PROCESS_UPDATE);
        QTest::newRow("driver-board flash") << int(SW::SWUPDATE_ESP_UPDATE_IN_PROGRESS) << int(SW::SWU_PROCESS_NORMAL);
        QTest::newRow("MCU flash") << int(SW::SWUPDATE_MCU_UPDATE_IN_PROGRESS) << int(SW::SWU_PROCESS_NORMAL);
        QTest::newRow("package check") << int(SW::SWUPDATE_EVALUATE_PACKAGE) << int(SW::SWU_PROCESS_UPDATE);
        QTest::newRow("installing") << int(SW::SWUPDATE_UNPACK_ROOTFS) << int(SW::SWU_PROCESS_UPDATE);
        QTest::newRow("reboot") << int(SW::SWUPDATE_REBOOT) << int(SW::SWU_PROCESS_UPDATE);
        QTest::newRow("roll-back") << int(SW::SWUPDATE_STARTUP_FAILED) << int(SW::SWU_PROCESS_ROLLBACK);
    }

    // During the check, a flash or an installation no web request changes the update: not
    // the state, not the process, not the file, and no installation starts.
    void nothingWhileControllerBusy()
    {
        using SW = SwUpdateController;
        QFETCH(int, state);
        QFETCH(int, process);
        SwUpdateControllerProbe::force(*m_swUpdate, SW::SwUpdateStates(state), SW::SwUpdateProcesses(process));
        QTRY_COMPARE(stateName(), SW::swUpdateStateString(SW::SwUpdateStates(state)));
        const QByteArray before = readFile(stateFile());
        QVERIFY(writeFile(file("/storage/busy.swu"), "package"));
        m_link->root.installStub(QStringLiteral("swupdate"), QStringLiteral("exit 0"));
        const int calls = m_link->root.calls().size();
        const QList<QPair<const char*, const char*>> writes{ { "Normal", "IDLE" },
                                                             { "Update", "UPLOAD_IN_PROGRESS" },
                                                             { "Update", "UPLOAD_COMPLETED" },
                                                             { "Update", "UPLOAD_FAILED" },
                                                             { "Update", "UPLOAD_ABORTED" } };
        for (const auto& w : writes) {
            const QJsonObject data{ { QStringLiteral("Process"), QLatin1String(w.first) },
                                    { QStringLiteral("State"), QLatin1String(w.second) } };
            QCOMPARE(command(QStringLiteral("SetSoftwareUpdateStatus"), { { QStringLiteral("data"), data } }),
                     reply(QStringLiteral("SetSoftwareUpdateStatus"), false, QStringLiteral("JSON data not allowed!")));
        }
        QCOMPARE(command(QStringLiteral("StartFirmwareUpdate"),
                         { { QStringLiteral("swuFile"), QStringLiteral("busy.swu") } }),
                 reply(QStringLiteral("StartFirmwareUpdate"), false, QStringLiteral("Update not possible now!")));
        QCOMPARE(int(m_swUpdate->swUpdateState()), state);
        QCOMPARE(int(m_swUpdate->swUpdateProcess()), process);
        QCOMPARE(readFile(stateFile()), before);
        QCOMPARE(m_link->root.calls().size(), calls);
        SwUpdateControllerProbe::force(*m_swUpdate, SW::SWUPDATE_IDLE, SW::SWU_PROCESS_NORMAL);
    }

    void startRunsScriptAfterReply()
    {
        const QString script = file("/tmp/start_update.sh");
        QFile::remove(script);
        const QString package = file("/storage/good.swu");
        QVERIFY(writeFile(package, "package"));
        m_link->root.installStub(QStringLiteral("swupdate"),
                                 QStringLiteral("echo \"$@\" > '%1'\nprintf '#!/bin/sh\\n' > '%2'; chmod 755 '%2'")
                                     .arg(file("/tmp/swupdate-args"), script));
        m_link->root.installStub(QStringLiteral("start_update.sh"),
                                 QStringLiteral("echo \"$@\" > '%1'").arg(file("/tmp/script-args")));
        quint32 counter = 0;
        const QJsonObject answer = m_link->request(
            QJsonDocument(QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                                       { QStringLiteral("swuFile"), QStringLiteral("good.swu") } })
                .toJson(),
            &counter);
        QCOMPARE(answer,
                 reply(QStringLiteral("StartFirmwareUpdate"), true,
                       QStringLiteral("Firmware update successfully started!")));
        QCOMPARE(readFile(file("/tmp/swupdate-args")),
                 ("-i " + package + " -e tmp,startupdate -k /etc/keys/qal-swupdate-key.pub\n").toUtf8());
        QTRY_COMPARE(readFile(file("/tmp/script-args")), ("-p " + package + "\n").toUtf8());
        QCOMPARE(stateName(), QStringLiteral("UPLOAD_COMPLETED"));
        QCOMPARE(m_link->jsonAnswers(counter).size(), 1);
    }

    void startWaitsForTheRecord_data()
    {
        QTest::addColumn<bool>("released");
        QTest::newRow("lock released") << true;
        QTest::newRow("lock held past the time-out") << false;
    }

    // Another party holds the state file's lock while an installation starts: the script
    // starts, and success is said, only once UPLOAD_COMPLETED is in the file, so the
    // script's first state comes after it and is not overwritten by it.
    void startWaitsForTheRecord()
    {
        QFETCH(bool, released);
        const QString script = file("/tmp/start_update.sh");
        const QString stateAtStart = file("/tmp/state-at-start");
        QFile::remove(script);
        QFile::remove(stateAtStart);
        QVERIFY(writeFile(file("/storage/held.swu"), "package"));
        m_link->root.installStub(QStringLiteral("swupdate"),
                                 QStringLiteral("printf '#!/bin/sh\\n' > '%1'; chmod 755 '%1'").arg(script));
        // Renamed into place: the test reads the copy as soon as it exists.
        m_link->root.installStub(
            QStringLiteral("start_update.sh"),
            QStringLiteral("cp '%1' '%2.part' && mv '%2.part' '%2'").arg(stateFile(), stateAtStart));
        LockableFile holder(stateFile());
        QVERIFY(holder.lock());
        // A loaded machine may delay the release and the record's next try by seconds: the
        // released lock is given all the time there is, the held one runs out of it.
        if (released)
            QTimer::singleShot(300, &holder, [&holder] { holder.unlock(); });
        else
            m_link->api.setUpdateTimings(ProcessTimeoutMs, 10);
        auto restoreTimings = qScopeGuard([this] { m_link->api.setUpdateTimings(TestWait::SafetyNetMs, 10); });
        const QJsonObject answer = command(QStringLiteral("StartFirmwareUpdate"),
                                           { { QStringLiteral("swuFile"), QStringLiteral("held.swu") } });
        if (released) {
            QCOMPARE(answer,
                     reply(QStringLiteral("StartFirmwareUpdate"), true,
                           QStringLiteral("Firmware update successfully started!")));
            QTRY_VERIFY(QFile::exists(stateAtStart));
            QCOMPARE(QJsonDocument::fromJson(readFile(stateAtStart)).object().value(QLatin1String("State")).toString(),
                     QStringLiteral("UPLOAD_COMPLETED"));
            return;
        }
        QCOMPARE(answer,
                 reply(QStringLiteral("StartFirmwareUpdate"), false,
                       QStringLiteral("Cannot start update script, reason state file busy")));
        holder.unlock();
        // The failed start ends like any other: nothing runs, the grinder goes on.
        QTRY_COMPARE(stateName(), QStringLiteral("IDLE"));
        QVERIFY(!QFile::exists(stateAtStart));
    }

    // From an accepted start until the installation fails, nothing else starts and nothing
    // dismisses it, from this client or another; once it has failed, a new start is taken.
    void oneInstallationAtATime()
    {
        QFile::remove(file("/tmp/swupdate-runs"));
        QFile::remove(file("/tmp/script-runs"));
        ZYR_VERIFY_CALL(installQuietPackage(QStringLiteral("one.swu")));
        const QJsonObject started = reply(QStringLiteral("StartFirmwareUpdate"), true,
                                          QStringLiteral("Firmware update successfully started!"));
        QCOMPARE(start(QStringLiteral("one.swu")), started);
        QTRY_COMPARE(runs("/tmp/script-runs"), 1);

        QCOMPARE(start(QStringLiteral("one.swu")),
                 reply(QStringLiteral("StartFirmwareUpdate"), false, QStringLiteral("Update already in progress!")));
        QVERIFY(writeFile(file("/storage/two.swu"), "package"));
        QCOMPARE(start(QStringLiteral("two.swu")),
                 reply(QStringLiteral("StartFirmwareUpdate"), false, QStringLiteral("Update already in progress!")));
        for (const char* state : { "UPLOAD_COMPLETED", "UPLOAD_FAILED", "IDLE" }) {
            const QJsonObject data{ { QStringLiteral("Process"),
                                      QLatin1String(qstrcmp(state, "IDLE") ? "Update" : "Normal") },
                                    { QStringLiteral("State"), QLatin1String(state) } };
            QCOMPARE(command(QStringLiteral("SetSoftwareUpdateStatus"), { { QStringLiteral("data"), data } }),
                     reply(QStringLiteral("SetSoftwareUpdateStatus"), false, QStringLiteral("Update in progress!")));
        }
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        QCOMPARE(command(QStringLiteral("ClearStoragePartition")),
                 reply(QStringLiteral("ClearStoragePartition"), false,
                       QStringLiteral("Update in progress, storage not cleared!")));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
        QCOMPARE(readFile(file("/storage/one.swu")), QByteArray("package"));
        QCOMPARE(runs("/tmp/swupdate-runs"), 1);
        QCOMPARE(runs("/tmp/script-runs"), 1);
        QCOMPARE(m_swUpdate->swUpdateState(), SwUpdateController::SWUPDATE_UPLOAD_COMPLETED);

        // The script finds the package corrupt.
        for (const char* state : { "EVALUATE_PACKAGE", "PACKAGE_FAILED" }) {
            QVERIFY(SwUpdateStateFile::write(stateFile(), QStringLiteral("Update"), QLatin1String(state), QString(),
                                             false, 0));
            QTRY_COMPARE(SwUpdateController::swUpdateStateString(m_swUpdate->swUpdateState()),
                         QString::fromLatin1(state == QByteArray("PACKAGE_FAILED") ? "IDLE" : state));
        }
        QCOMPARE(start(QStringLiteral("two.swu")), started);
        QTRY_COMPARE(runs("/tmp/script-runs"), 2);
    }

    void startFailsWhenNothingCanBeRecorded_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("storage full") << QByteArray("full");
        QTest::newRow("storage read-only") << QByteArray("readonly");
    }

    // No state of the installation could be recorded: the start fails at once, before
    // anything is extracted, and the grinder goes on; once the file can be written again a
    // start is taken.
    void startFailsWhenNothingCanBeRecorded()
    {
        QFETCH(QByteArray, fault);
        QFile::remove(file("/tmp/swupdate-runs"));
        QFile::remove(file("/tmp/script-runs"));
        ZYR_VERIFY_CALL(installQuietPackage(QStringLiteral("unrecorded.swu")));
        qputenv("ZYR_STATE_FILE_FAULT", fault);
        const QJsonObject answer = start(QStringLiteral("unrecorded.swu"));
        qunsetenv("ZYR_STATE_FILE_FAULT");
        QCOMPARE(answer,
                 reply(QStringLiteral("StartFirmwareUpdate"), false,
                       QStringLiteral("Cannot start update script, reason state file not writable")));
        QCOMPARE(runs("/tmp/swupdate-runs"), 0);
        QTRY_VERIFY(m_swUpdate->isIdle());
        QCOMPARE(start(QStringLiteral("unrecorded.swu")),
                 reply(QStringLiteral("StartFirmwareUpdate"), true,
                       QStringLiteral("Firmware update successfully started!")));
        QTRY_COMPARE(runs("/tmp/script-runs"), 1);
    }
};

QTEST_GUILESS_MAIN(TstJsonApiUpdate)
#include "tst_jsonapiupdate.moc"
