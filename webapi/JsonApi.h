#pragma once

#include "BurstLog.h"
#include "InstallationClaim.h"
#include "LockableFile.h"
#include "SwUpdateStateWriter.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <memory>

class QThread;

class DeviceInfoCollector;
class HttpServerDriver;
class McuProtocolLogger;
class SettingsSerializer;
class SqliteInterface;
class SwUpdateController;
class SystemState;

// The command set of the web interface. Each JSON request tunnelled to driver 11 is looked
// up by its "msgType" and answered with one reply {"msgType":"Reply","refMsgType",
// "success","data"} that carries the request's message counter. Requests run one at a
// time in arrival order; a command that waits for a program finishes before the next
// starts, so replies keep the order of their requests. A status write that finds the state
// file's lock held steps aside to wait for it while the others run.
class JsonApi : public QObject
{
    Q_OBJECT

public:
    static constexpr int PageSize = 20;

    static constexpr int ProcessTimeoutMs = 5000;
    static constexpr int ExtractSettleMs = 2000;
    // How often the start of the update script looks whether the controller's record has
    // reached the state file.
    static constexpr int RecordPollMs = 20;
    // How often a request that found the state file's lock held tries again.
    static constexpr int StateFileRetryMs = 20;
    // Per service command; a client's value is kept within the bounds.
    static constexpr int ServiceTimeoutMs = 5000;
    static constexpr int MinServiceTimeoutMs = 1;
    static constexpr int MaxServiceTimeoutMs = 60000;
    // One request runs at most this many commands, for at most this long in all.
    static constexpr int MaxServiceCommands = 16;
    static constexpr int MaxServiceTotalMs = 60000;
    // Requests waiting their turn are at most this many; one beyond is answered busy at
    // once, so that a flood neither grows memory nor leaves answers going out long after it.
    static constexpr int MaxQueuedRequests = 32;
    // Status writes waiting for the state file's lock are at most this many, apart from the
    // queue: no other request is refused because writes wait.
    static constexpr int MaxWaitingWrites = 32;

    JsonApi();
    ~JsonApi() override;

    // Peers are not owned; any may be null (their commands then fail).
    void create(HttpServerDriver* httpServerDriver, SqliteInterface* sqlite, SettingsSerializer* settings,
                McuProtocolLogger* mcuProtocolLogger, SwUpdateController* swUpdateController = nullptr,
                DeviceInfoCollector* deviceInfo = nullptr, SystemState* systemState = nullptr);

    // Tests shorten the waits for platform programs (update start, log removal, splash
    // script) and the pause after the start script was extracted.
    void setUpdateTimings(int processTimeoutMs, int extractSettleMs);
    // Requests taken from the board that wait for their turn.
    int queuedRequests() const { return int(m_queue.size()); }
    // How long a state write waits for another program's lock before it fails.
    void setStateLockWaitMs(int ms) { m_stateLockWaitMs = ms; }
    // Tests shorten the limit of a whole service command list.
    void setServiceTotalMs(int ms) { m_serviceTotalMs = ms; }
    // Tests give a mount table of their own; before create.
    void setMountTable(const QString& path) { m_mountTable = path; }

    QString activeRfsPartition() const { return m_activeRfsPartition; }
    QString activeAppPartition() const { return m_activeAppPartition; }
    // Read once by create, on a thread of its own; requests wait in the queue until then.
    bool arePartitionsKnown() const { return m_partitionsKnown; }

    // Runs the request later from the event loop, behind those already queued; beyond
    // MaxQueuedRequests waiting it is answered busy instead.
    void queueJsonMessage(quint32 msgCounter, const QByteArray& json);

    // Answers the request at once that the grinder is busy, without running it.
    void replyBusy(quint32 msgCounter, const QByteArray& json);

    // Runs one request now. False for a text that holds no JSON object.
    bool processJsonMessage(quint32 msgCounter, const QByteArray& json);

    bool isBusy() const { return m_busy; }

    static QString eventStatisticsCsv();
    static QString grindStatisticsCsv();
    static QString countersStatisticsCsv();

private:
    using Handler = bool (JsonApi::*)(const QJsonObject&);

    void startPartitionProbe();
    void partitionsRead(const QString& rootFs, const QString& app);
    void processNext();
    void refuseBusy(quint32 msgCounter, const QByteArray& json);
    void finishRequest();
    void send(const QJsonObject& object);
    void replyJson(const QString& refMsgType, bool success, const QJsonValue& data);
    bool replyStringMap(const QJsonObject& request, const QString& refMsgType, const QString& errorText,
                        const QMap<int, QString>& map);
    bool isTechnician(const QString& msgType);
    bool queryCsvFile(const QString& refMsgType, const QString& query, const QStringList& parameters,
                      const QString& csvPath);
    // Runs a platform program without blocking the event loop. finished is false when it
    // did not start or was killed after the time-out; error is then the reason.
    using ProgramDone = std::function<void(bool finished, int exitCode, const QString& error)>;
    void runProgram(const QString& program, const QStringList& arguments, int timeoutMs, ProgramDone done);
    void replyLater(const QString& refMsgType, bool success, const QJsonValue& data, quint32 counter);
    void extractStartScript(const QString& packagePath, quint32 counter);
    void whenRecorded(quint32 counter, const QDeadlineTimer& deadline, const std::function<void()>& next);
    // Lets go of the installation's claim once the controller has left the installation.
    void releaseEndedInstallation();
    void startExtractedScript(const QString& packagePath, quint32 counter);
    void runServiceCommand(const QJsonArray& commands, int index, int timeoutMs, const QDeadlineTimer& deadline,
                           quint32 counter);
    // Restarts the platform's splash-screen script; logLine prefixes its failure.
    void applySplashScreen(const char* logLine, const QString& successText, quint32 counter);
    // The state file's object for a reading, never waiting for the lock: while the file
    // holds no whole object, the last whole one read. None when the file cannot be opened or
    // no whole object was read yet. handler starts the log lines.
    std::optional<QJsonObject> readStatus(const char* handler);
    // Why a web client may not write this status now; none when it may.
    std::optional<QString> statusWriteRefusal(const QJsonObject& data) const;
    // Through the one writer of the state file, made over what the update controller last
    // read in it: a status lands only over the state the controller decided it against.
    SwUpdateStateWriter::Decision decideStatusWrite(const QJsonObject& found);
    // Answers every request of the waiting write.
    void answerWaitingWrite(bool success, const QString& answer);
    void replySystemStatus(const QJsonObject& state);

    bool jacPing(const QJsonObject& request);
    bool jacRequestRecipeNames(const QJsonObject& request);
    bool jacRequestRecipeModes(const QJsonObject& request);
    bool jacRequestEventTypes(const QJsonObject& request);
    bool jacRequestNotificationTypes(const QJsonObject& request);
    bool jacFlushSqlBufferFile(const QJsonObject& request);
    bool jacMcuProtocolLoggingEnable(const QJsonObject& request);
    bool jacMcuCommunicationEnable(const QJsonObject& request);
    bool jacMcuProtocolLoggingClear(const QJsonObject& request);
    bool jacClearStoragePartition(const QJsonObject& request);
    bool jacQueryEventStatistics(const QJsonObject& request);
    bool jacQueryGrindStatistics(const QJsonObject& request);
    bool jacQueryCountersStatistics(const QJsonObject& request);
    bool jacStartFirmwareUpdate(const QJsonObject& request);
    bool jacRequestSoftwareUpdateStatus(const QJsonObject& request);
    bool jacSetSoftwareUpdateStatus(const QJsonObject& request);
    void failUpdateStart(const QString& reason);
    bool jacRequestSystemStatus(const QJsonObject& request);
    bool jacExecuteSysCommands(const QJsonObject& request);
    bool jacClearLogPartition(const QJsonObject& request);
    bool jacDeploySplashScreen(const QJsonObject& request);
    bool jacRemoveSplashScreen(const QJsonObject& request);

    HttpServerDriver* m_httpServerDriver = nullptr;
    SqliteInterface* m_sqlite = nullptr;
    SettingsSerializer* m_settings = nullptr;
    McuProtocolLogger* m_mcuProtocolLogger = nullptr;
    SwUpdateController* m_swUpdateController = nullptr;
    DeviceInfoCollector* m_deviceInfo = nullptr;
    SystemState* m_systemState = nullptr;
    // From an accepted StartFirmwareUpdate until its reboot or its failure.
    InstallationClaim m_installationClaim;

    QString m_activeRfsPartition;
    QString m_activeAppPartition;
    QString m_mountTable = QStringLiteral("/proc/self/mounts");
    bool m_partitionProbeStarted = false;
    std::unique_ptr<QThread> m_partitionProbe;
    bool m_partitionsKnown = false;
    int m_processTimeoutMs = ProcessTimeoutMs;
    int m_stateLockWaitMs = LockableFile::DefaultLockWaitMs;
    int m_extractSettleMs = ExtractSettleMs;
    int m_serviceTotalMs = MaxServiceTotalMs;

    QMap<QString, Handler> m_commands;
    quint32 m_requestCounter = 0;

    struct Request
    {
        quint32 msgCounter;
        QByteArray json;
    };
    QQueue<Request> m_queue;
    bool m_busy = false;
    bool m_nextScheduled = false;
    // Refusals of requests beyond the queue's bound, and of status writes beyond theirs.
    Runel::BurstLog m_queueBusy;
    Runel::BurstLog m_writesBusy;
    // Set by a handler whose reply comes later; it calls finishRequest() then.
    bool m_deferred = false;

    // Status writes that found the state file's lock held. The file is replaced whole, so
    // they merge into the last; each is answered with the outcome once it lands, or once
    // the lock's usual wait has passed since the first came.
    struct WaitingWrite
    {
        QJsonObject data;
        QList<quint32> msgCounters;
    };
    std::optional<WaitingWrite> m_waitingWrite;
    SwUpdateStateWriter m_statusWriter;
    QTimer m_statusDeadline;
    // Why the waiting write became moot.
    QString m_statusRefusal;
    // What a reading answers while the file holds no whole object.
    std::optional<QJsonObject> m_lastWholeStatus;
};
