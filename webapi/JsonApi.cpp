/*
 * Takes the web interface's JSON commands from a bounded queue, runs one at a time and answers
 * each under its own message counter. A timer turn of the event loop picks the next request, looks
 * its "msgType" up in a table of member functions and calls the handler. A handler either answers
 * before it returns or sets m_deferred, starts a program or a wait, and later answers and calls
 * finishRequest, which lets the queue go on. Writes of the update status are the exception: they
 * wait beside the queue, merged into one write, and are answered when that write ends. Firmware
 * updates pass through a claim, the update controller and the state file before the extracted
 * script is started. No request is run until the active partitions have been read by a thread
 * started in create.
 */
#include "JsonApi.h"

#include "ActivePartitions.h"
#include "DeviceInfoCollector.h"
#include "HttpServerDriver.h"
#include "InstallationClaim.h"
#include "JsonHelper.h"
#include "LockableFile.h"
#include "McuProtocolLogger.h"
#include "RootPath.h"
#include "SettingsSerializer.h"
#include "SqliteCsvExport.h"
#include "PlatformRunner.h"
#include "SplashScreenImage.h"
#include "SqliteInterface.h"
#include "StorageFileName.h"
#include "SwUpdateController.h"
#include "SwUpdateStateFile.h"
#include "SystemState.h"
#include "UploadClaim.h"
#include "WebApiLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const ReplyInvalid = "JSON object invalid";
// Sent for a full request queue as well as for too many waiting status writes, so the client can
// treat both as "try again".
const char* const ReplyBusy = "Busy, please try again later!";

// A request value as text; other JSON types read as "".
QString textOf(const QJsonObject& request, const char* key)
{
    // A missing key reads as "" too, since value() then returns an undefined value. A handler that
    // must tell a missing key from an empty text calls hasKeys first.
    return request.value(QLatin1String(key)).toString();
}

const char* const StartScript = "/tmp/start_update.sh";

// The states the web client itself reports about its upload; every later state belongs to
// the installation script and the update controller.
const QSet<QString>& webWritableStates()
{
    // Built once, on the first call, and handed out by reference. A state that is added here
    // becomes writable for web clients as soon as isWebWritableState also accepts the other
    // members sent with it.
    static const QSet<QString> states{ QStringLiteral("IDLE"), QStringLiteral("UPLOAD_IN_PROGRESS"),
                                       QStringLiteral("UPLOAD_COMPLETED"), QStringLiteral("UPLOAD_FAILED"),
                                       QStringLiteral("UPLOAD_ABORTED") };
    return states;
}

bool isIntegral(const QJsonValue& value)
{
    const double number = value.toDouble();
    return value.isDouble() && std::isfinite(number) && number == std::floor(number);
}

// What a web client may write into the update state file: the upload states of a Normal or
// Update process, nothing that reboots, rolls back or jumps into an installation.
bool isWebWritableState(const QJsonObject& data)
{
    // "State" is the one member that must be present; the others may be left out. An empty object
    // therefore fails here and does not reach the loop.
    const QJsonValue state = data.value(QLatin1String("State"));
    if (!state.isString() || !webWritableStates().contains(state.toString()))
        return false;
    // The loop works as a list of permitted members: a key that it does not know refuses the whole
    // object. A new field of the state file that web clients may set needs its own branch here,
    // with a check of its type and range.
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const QString& key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("State"))
            continue;
        // "Process" needs no separate type test: toString() turns a number or an object into "",
        // which matches neither name.
        if (key == QLatin1String("Process")) {
            if (value.toString() != QLatin1String("Normal") && value.toString() != QLatin1String("Update"))
                return false;
        } else if (key == QLatin1String("ErrorReason")) {
            if (!value.isString())
                return false;
        } else if (key == QLatin1String("ProgressRequired")) {
            if (!value.isBool())
                return false;
        } else if (key == QLatin1String("ProgressValue")) {
            // Both ends of the range belong to it: 0 and 100 pass, -1, 101 and 50.5 are refused.
            // isIntegral comes first so that a text is not read as the valid value 0.
            if (!isIntegral(value) || value.toDouble() < 0 || value.toDouble() > 100)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The state file's content as its readers read it back: the guard judges this and not the
// request's object, so that no name reads one way to the guard and another in the file.
// Text that would not read back as one member a name is no state.
QJsonObject asWritten(const QJsonObject& data)
{
    // A document without an object gives an empty one here. That lacks "State", so
    // isWebWritableState refuses it without a special case in the callers.
    return JsonHelper::parseClientText(QJsonDocument(data).toJson()).object();
}

// The extracted script runs as root: only a regular file that root alone can change.
bool isTrustedScript(const QString& path)
{
    // lstat looks at the path itself and does not follow a link, so a symbolic link fails the
    // S_ISREG test even when it points to a regular file with the right owner.
    struct stat info
    { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
#ifdef ZYR_TARGET_BUILD
    const uid_t owner = 0;
#else
    // A PC root belongs to the user that runs the programs.
    const uid_t owner = ::geteuid();
#endif
    // Group and others must both lack the write bit. Mode 0755 passes because 0755 & 0022 is 0;
    // mode 0775 fails because 0020 remains.
    return info.st_uid == owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Checks presence and not type: a key whose value is null or a number counts as there, and textOf
// later reads it as "".
bool hasKeys(const QJsonObject& request, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (!request.contains(QLatin1String(key)))
            return false;
    }
    return true;
}

// Lines of a run of busy refusals; waiting tells how many wait as it begins.
Runel::BurstLog::Report busyReport(const char* what, std::function<int()> waiting)
{
    // The closure keeps the pointer "what" and not a copy of the text, so callers must pass a
    // string that outlives the log, such as a literal. The waiting function is called as a run
    // begins, so it reports the number at that moment.
    return [what, waiting](Runel::BurstLog::Phase phase, const QVector<qint64>& counts) {
        switch (phase) {
        case Runel::BurstLog::Phase::Began:
            qCWarning(lcWebApi).noquote()
                << "JsonApi: busy," << waiting() << what << "waiting, refusing further" << what;
            break;
        case Runel::BurstLog::Phase::Ongoing:
            qCWarning(lcWebApi).noquote() << "JsonApi: still busy," << counts.at(0) << what << "refused busy so far";
            break;
        case Runel::BurstLog::Phase::Ended:
            qCInfo(lcWebApi).noquote() << "JsonApi: accepting" << what << "again," << counts.at(0) << "refused busy";
            break;
        }
    };
}

} // namespace

// The two closures given to the busy logs read m_queue and m_waitingWrite when a line is logged
// and not while the members are being built. They hold a plain "this", which is sound because the
// logs are members of the same object.
JsonApi::JsonApi()
    : m_queueBusy(1, busyReport("requests", [this] { return int(m_queue.size()); }))
    , m_writesBusy(1, busyReport("status writes", [this] {
                       return m_waitingWrite ? int(m_waitingWrite->msgCounters.size()) : 0;
                   }))
{
    // The table links a "msgType" to its handler, and processJsonMessage and replyBusy both look
    // names up in it. A handler without an entry here cannot be reached, and its requests are
    // answered with "unknown msgType!".
    m_commands.insert(QStringLiteral("Ping"), &JsonApi::jacPing);
    m_commands.insert(QStringLiteral("RequestRecipeNames"), &JsonApi::jacRequestRecipeNames);
    m_commands.insert(QStringLiteral("RequestRecipeModes"), &JsonApi::jacRequestRecipeModes);
    m_commands.insert(QStringLiteral("RequestEventTypes"), &JsonApi::jacRequestEventTypes);
    m_commands.insert(QStringLiteral("RequestNotificationTypes"), &JsonApi::jacRequestNotificationTypes);
    m_commands.insert(QStringLiteral("FlushSqlBufferFile"), &JsonApi::jacFlushSqlBufferFile);
    m_commands.insert(QStringLiteral("McuProtocolLoggingEnable"), &JsonApi::jacMcuProtocolLoggingEnable);
    m_commands.insert(QStringLiteral("McuCommunicationEnable"), &JsonApi::jacMcuCommunicationEnable);
    m_commands.insert(QStringLiteral("McuProtocolLoggingClear"), &JsonApi::jacMcuProtocolLoggingClear);
    m_commands.insert(QStringLiteral("ClearStoragePartition"), &JsonApi::jacClearStoragePartition);
    m_commands.insert(QStringLiteral("QueryEventStatistics"), &JsonApi::jacQueryEventStatistics);
    m_commands.insert(QStringLiteral("QueryGrindStatistics"), &JsonApi::jacQueryGrindStatistics);
    m_commands.insert(QStringLiteral("QueryCountersStatistics"), &JsonApi::jacQueryCountersStatistics);
    m_commands.insert(QStringLiteral("StartFirmwareUpdate"), &JsonApi::jacStartFirmwareUpdate);
    m_commands.insert(QStringLiteral("RequestSoftwareUpdateStatus"), &JsonApi::jacRequestSoftwareUpdateStatus);
    m_commands.insert(QStringLiteral("SetSoftwareUpdateStatus"), &JsonApi::jacSetSoftwareUpdateStatus);
    m_commands.insert(QStringLiteral("RequestSystemStatus"), &JsonApi::jacRequestSystemStatus);
    m_commands.insert(QStringLiteral("ExecuteSysCommands"), &JsonApi::jacExecuteSysCommands);
    m_commands.insert(QStringLiteral("ClearLogPartition"), &JsonApi::jacClearLogPartition);
    m_commands.insert(QStringLiteral("DeploySplashScreen"), &JsonApi::jacDeploySplashScreen);
    m_commands.insert(QStringLiteral("RemoveSplashScreen"), &JsonApi::jacRemoveSplashScreen);
    m_statusWriter.setRetry(StateFileRetryMs, SwUpdateStateWriter::DefaultLastRetryMs);
    m_statusWriter.setRetryFailedWrites(false);
    m_statusWriter.setDecide([this](const QJsonObject& found) { return decideStatusWrite(found); });
    // A status write ends in one of four ways: landed, given up, mooted or past the deadline
    // below. Each way leads to answerWaitingWrite, so the clients whose requests were merged into
    // the write get their answer whichever comes first.
    connect(&m_statusWriter, &SwUpdateStateWriter::landed, this,
            [this] { answerWaitingWrite(true, QStringLiteral("Ok!")); });
    connect(&m_statusWriter, &SwUpdateStateWriter::givenUp, this,
            [this] { answerWaitingWrite(false, QStringLiteral("Can't write status file!")); });
    // m_statusRefusal is filled by decideStatusWrite just before it declares the write moot. The
    // text is read when the signal arrives, so it is the reason for this very refusal.
    connect(&m_statusWriter, &SwUpdateStateWriter::mooted, this,
            [this] { answerWaitingWrite(false, m_statusRefusal); });
    m_statusDeadline.setSingleShot(true);
    connect(&m_statusDeadline, &QTimer::timeout, this, [this] {
        // The write is dropped before the failure is reported. Were it left in place, it could
        // still land after the clients had been told that it failed.
        m_statusWriter.drop();
        answerWaitingWrite(false, QStringLiteral("Can't write status file!"));
    });
}

// A QThread must not be destroyed while it runs, hence the wait. A result that the thread has
// already posted does no harm afterwards: the posted function finds its QPointer null and does
// nothing.
JsonApi::~JsonApi()
{
    // Two small files: never long.
    if (m_partitionProbe)
        m_partitionProbe->wait();
}

void JsonApi::create(HttpServerDriver* httpServerDriver, SqliteInterface* sqlite, SettingsSerializer* settings,
                     McuProtocolLogger* mcuProtocolLogger, SwUpdateController* swUpdateController,
                     DeviceInfoCollector* deviceInfo, SystemState* systemState)
{
    // The peers are stored as plain pointers, and the handlers test them before use or substitute
    // a default, so the object also works with some of them missing.
    m_httpServerDriver = httpServerDriver;
    m_sqlite = sqlite;
    m_settings = settings;
    m_mcuProtocolLogger = mcuProtocolLogger;
    m_swUpdateController = swUpdateController;
    m_deviceInfo = deviceInfo;
    m_systemState = systemState;
    // releaseEndedInstallation is connected only when there is a controller, which is why it can
    // use m_swUpdateController without testing it.
    if (m_swUpdateController)
        connect(m_swUpdateController, &SwUpdateController::swUpdateStateChanged, this,
                &JsonApi::releaseEndedInstallation);
    startPartitionProbe();
}

void JsonApi::startPartitionProbe()
{
    // The flag makes this a one-time start: a second call returns without replacing
    // m_partitionProbe, whose thread may still be running.
    if (m_partitionProbeStarted)
        return;
    m_partitionProbeStarted = true;
    // The partitions cannot change while we run. Read once, off the GUI thread: the first
    // frame never waits for them, and no request is answered before they are known.
    const QPointer<JsonApi> self(this);
    // The paths are worked out here and captured by value, so the thread reads no member of this
    // object while the GUI thread may be changing it.
    const QString mountTable = m_mountTable;
    const QString root = Runel::rootedPath(QStringLiteral("/"));
    const QString sysBlock = Runel::rootedPath(QStringLiteral("/sys/dev/block"));
    // The result travels back as a queued call on the application object, so partitionsRead runs
    // in that object's thread. The QPointer is tested there and not in the worker, because a test
    // in the worker could be outdated by the time the members are written.
    QThread* thread = QThread::create([self, mountTable, root, sysBlock] {
        const ActivePartitions partitions = ActivePartitions::read(mountTable, root, sysBlock);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, partitions] {
                if (self)
                    self->partitionsRead(partitions.rootFs, partitions.app);
            },
            Qt::QueuedConnection);
    });
    m_partitionProbe.reset(thread);
    thread->start();
}

void JsonApi::partitionsRead(const QString& rootFs, const QString& app)
{
    m_activeRfsPartition = rootFs;
    m_activeAppPartition = app;
    m_partitionsKnown = true;
    qCInfo(lcWebApi) << "JsonApi: active partitions, root file system" << rootFs << "application" << app;
    // Requests may have arrived before the partitions were known. processNext then returned
    // without taking one and cleared m_nextScheduled, so without this push they would wait until a
    // further request came in.
    if (!m_busy && !m_queue.isEmpty() && !m_nextScheduled) {
        m_nextScheduled = true;
        QTimer::singleShot(0, this, &JsonApi::processNext);
    }
}

// The process timeout limits more than the extraction: it also applies to sync, rm, the splash
// screen script and each wait for the state file. The settle time is the pause between sync and
// the start of the update script.
void JsonApi::setUpdateTimings(int processTimeoutMs, int extractSettleMs)
{
    m_processTimeoutMs = processTimeoutMs;
    m_extractSettleMs = extractSettleMs;
}

QString JsonApi::eventStatisticsCsv()
{
    return Runel::rootedPath(QStringLiteral("/tmp/DorvaQoSivraEventStatistics.csv"));
}

QString JsonApi::grindStatisticsCsv()
{
    return Runel::rootedPath(QStringLiteral("/tmp/DorvaQoSivraGrindStatistics.csv"));
}

QString JsonApi::countersStatisticsCsv()
{
    return Runel::rootedPath(QStringLiteral("/tmp/DorvaQoSivraCountersStatistics.csv"));
}

// ---------------------------------------------------------------------------------------
// Queue

void JsonApi::queueJsonMessage(quint32 msgCounter, const QByteArray& json)
{
    // The limit counts waiting requests. The one that runs has already left the queue, so one more
    // than MaxQueuedRequests can be unanswered at a time, besides the status writes that wait for
    // their file.
    if (m_queue.size() >= MaxQueuedRequests) {
        refuseBusy(msgCounter, json);
        return;
    }
    m_queue.enqueue({ msgCounter, json });
    // The handler starts from the event loop and not inside this call, so the caller gets control
    // back before any command runs. m_nextScheduled keeps a burst of arrivals from setting one
    // timer each.
    if (!m_busy && !m_nextScheduled) {
        m_nextScheduled = true;
        QTimer::singleShot(0, this, &JsonApi::processNext);
    }
}

void JsonApi::refuseBusy(quint32 msgCounter, const QByteArray& json)
{
    m_queueBusy.note();
    replyBusy(msgCounter, json);
}

void JsonApi::replyBusy(quint32 msgCounter, const QByteArray& json)
{
    // Under the request's own type where it has one, so that the client knows what failed.
    const QJsonValue type = JsonHelper::parseClientText(json).object().value(QLatin1String("msgType"));
    // Unreadable JSON, a "msgType" that is no text and an unknown name all end as "Error". The
    // refused request is parsed for its type alone and none of it is run.
    const bool known = type.isString() && m_commands.contains(type.toString());
    // send takes the number of the answer from m_requestCounter. A refusal can go out while
    // another request is under way, so the number is lent for one reply and then put back.
    const quint32 running = m_requestCounter;
    m_requestCounter = msgCounter;
    replyJson(known ? type.toString() : QStringLiteral("Error"), false, QLatin1String(ReplyBusy));
    m_requestCounter = running;
}

void JsonApi::processNext()
{
    // Cleared before the tests, so that a return without work leaves the way open for the next
    // call that wants to schedule a turn.
    m_nextScheduled = false;
    if (m_busy || m_queue.isEmpty() || !m_partitionsKnown)
        return;
    // The request is copied out of the queue because it has to stay valid while the handler runs,
    // whatever is added to the queue meanwhile.
    const Request request = m_queue.dequeue();
    m_busy = true;
    m_deferred = false;
    processJsonMessage(request.msgCounter, request.json);
    // A handler that left m_deferred set owes a later finishRequest; if it forgets that, m_busy
    // stays true and no further request runs. A deferred handler may also end at once, as when the
    // first service command is refused. finishRequest then runs twice for one request, and
    // m_nextScheduled keeps that from scheduling two turns.
    if (!m_deferred)
        finishRequest();
}

void JsonApi::finishRequest()
{
    m_busy = false;
    m_deferred = false;
    // The next request gets a fresh turn of the event loop and is not called from here. A long
    // queue therefore builds no nested calls, and other events are handled between two requests.
    if (!m_queue.isEmpty() && !m_nextScheduled) {
        m_nextScheduled = true;
        QTimer::singleShot(0, this, &JsonApi::processNext);
    }
}

// ---------------------------------------------------------------------------------------
// Dispatch and replies

bool JsonApi::processJsonMessage(quint32 msgCounter, const QByteArray& json)
{
    // Set before anything can fail, because even the answer to unreadable JSON has to carry the
    // number of its request.
    m_requestCounter = msgCounter;
    QJsonParseError error{};
    const QJsonDocument document = JsonHelper::parseClientText(json, &error);
    const QJsonObject request = document.object();
    // An empty object is treated like broken text: neither names a command. This is the one case
    // that returns false; the later errors return true because the message itself was readable.
    if (error.error != QJsonParseError::NoError || request.isEmpty()) {
        qCCritical(lcWebApi) << "JsonApi::processJsonMessage() JSON object empty or wrong formatted" << json;
        replyJson(QStringLiteral("Error"), false, QStringLiteral("JSON object empty!"));
        return false;
    }
    const QJsonValue type = request.value(QLatin1String("msgType"));
    if (!type.isString()) {
        qCCritical(lcWebApi) << "JsonApi::processJsonMessage() msgType not existing or not of type string, type"
                             << type;
        replyJson(QStringLiteral("Error"), false, QStringLiteral("msgType not existing or not of type string!"));
        return true;
    }
    const auto command = m_commands.constFind(type.toString());
    if (command == m_commands.constEnd()) {
        qCCritical(lcWebApi) << "JsonApi::processJsonMessage() unknown msgType" << type.toString();
        replyJson(QStringLiteral("Error"), false, QStringLiteral("unknown msgType!"));
        return true;
    }
    // A handler that returns false has already sent its own failure answer. Only the log line is
    // added here, since a second reply would reach the client under the same counter.
    if (!(this->*command.value())(request))
        qCCritical(lcWebApi) << "JsonApi::processJsonMessage() message type processing failed, msgType" << request;
    return true;
}

void JsonApi::send(const QJsonObject& object)
{
    // Without a driver there is nowhere to send to, and the answer is dropped without an error.
    // The command itself has run all the same.
    if (m_httpServerDriver)
        m_httpServerDriver->sendJson(m_requestCounter, QJsonDocument(object).toJson());
}

// The common envelope of the answers: "refMsgType" names the command, and "data" is a text or an
// object depending on it. The Pong of jacPing is sent without this envelope.
void JsonApi::replyJson(const QString& refMsgType, bool success, const QJsonValue& data)
{
    QJsonObject reply;
    reply.insert(QStringLiteral("msgType"), QStringLiteral("Reply"));
    reply.insert(QStringLiteral("refMsgType"), refMsgType);
    reply.insert(QStringLiteral("success"), success);
    reply.insert(QStringLiteral("data"), data);
    send(reply);
}

bool JsonApi::replyStringMap(const QJsonObject& request, const QString& refMsgType, const QString& errorText,
                             const QMap<int, QString>& map)
{
    // An empty map cannot be told apart from a missing database, since the callers pass an empty
    // map when m_sqlite is null. Both are answered as an error and not as an empty page.
    if (map.isEmpty()) {
        replyJson(refMsgType, false, errorText);
        return false;
    }
    const QJsonValue pageValue = request.value(QLatin1String("page"));
    const double wanted = pageValue.toDouble();
    const bool integral = pageValue.isDouble() && std::isfinite(wanted) && wanted == std::floor(wanted);
    // Pages count from 0, and subtracting 1 first keeps a full last page from adding an empty one.
    // If PageSize were 10, 20 entries would give lastPage 1 and 21 entries 2.
    const qint64 lastPage = (map.size() - 1) / PageSize;
    // Compared as a double first: a huge number must not overflow on its way to an integer.
    // The web client waits for an answer to every request.
    if (integral && (wanted < 0 || wanted > double(lastPage))) {
        replyJson(refMsgType, false, errorText);
        return false;
    }
    // A page that is missing, no number or not whole, such as 1.5, falls back to page 0. Only a
    // whole number outside the range is an error.
    const qint64 page = integral ? qint64(wanted) : 0;
    QJsonArray entries;
    // The range test above ensures that page * PageSize lies inside the map, so the iterator
    // cannot start beyond its end. The loop also stops at the end, because the last page may be
    // shorter.
    auto it = map.constBegin() + int(page * PageSize);
    for (int i = 0; i < PageSize && it != map.constEnd(); ++i, ++it)
        entries.append(QJsonObject{ { QStringLiteral("key"), it.key() }, { QStringLiteral("value"), it.value() } });
    replyJson(refMsgType, true,
              QJsonObject{ { QStringLiteral("page"), page },
                           { QStringLiteral("map"), entries },
                           { QStringLiteral("lastPage"), page == lastPage } });
    return true;
}

// When this returns false the request has been answered, so callers just return. When it returns
// true m_settings is known to be set, and the callers rely on that by using it without a test of
// their own.
bool JsonApi::isTechnician(const QString& msgType)
{
    // The web request carries no credentials: the technician logged in at the display counts.
    if (m_settings && m_settings->currentLoggedInUserRole() == ZyrGlobals::Technician)
        return true;
    qCWarning(lcWebApi).noquote() << QStringLiteral("JsonApi::jac") + msgType + QStringLiteral("() access denied");
    replyJson(msgType, false, QStringLiteral("Access denied"));
    return false;
}

// ---------------------------------------------------------------------------------------
// Commands

bool JsonApi::jacPing(const QJsonObject&)
{
    send(QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("Pong") } });
    return true;
}

bool JsonApi::jacRequestRecipeNames(const QJsonObject& request)
{
    // With no database the map is empty, which replyStringMap turns into the error text. The other
    // three list commands rely on the same path.
    return replyStringMap(request, QStringLiteral("RequestRecipeNames"), QStringLiteral("Error request recipe names!"),
                          m_sqlite ? m_sqlite->getRecipeNames() : QMap<int, QString>());
}

bool JsonApi::jacRequestRecipeModes(const QJsonObject& request)
{
    return replyStringMap(request, QStringLiteral("RequestRecipeModes"), QStringLiteral("Error request recipe modes!"),
                          m_sqlite ? m_sqlite->getRecipeModes() : QMap<int, QString>());
}

bool JsonApi::jacRequestEventTypes(const QJsonObject& request)
{
    return replyStringMap(request, QStringLiteral("RequestEventTypes"), QStringLiteral("Error request event types!"),
                          m_sqlite ? m_sqlite->getEventTypes(false) : QMap<int, QString>());
}

bool JsonApi::jacRequestNotificationTypes(const QJsonObject& request)
{
    return replyStringMap(request, QStringLiteral("RequestNotificationTypes"),
                          QStringLiteral("Error request notification types!"),
                          m_sqlite ? m_sqlite->getNotificationTypes() : QMap<int, QString>());
}

bool JsonApi::jacFlushSqlBufferFile(const QJsonObject&)
{
    // A reader that is told the database is up to date must be able to rely on it.
    const bool flushed = !m_sqlite || m_sqlite->flushBufferFile();
    // Without a database there is nothing to flush, and that counts as success. A failed flush is
    // reported through the success field alone; the data stays empty.
    replyJson(QStringLiteral("FlushSqlBufferFile"), flushed, QString());
    return flushed;
}

bool JsonApi::jacMcuProtocolLoggingEnable(const QJsonObject& request)
{
    const QString type = QStringLiteral("McuProtocolLoggingEnable");
    if (!isTechnician(type))
        return false;
    // Anything but a JSON true switches logging off: a missing "enable", the number 1 and the text
    // "true" all read as false. The setting is saved before the answer, so the client hears of
    // success after saveSettings has been called.
    m_settings->setMcuProtocolLoggingEnabled(request.value(QLatin1String("enable")).toBool(false));
    m_settings->saveSettings();
    replyJson(type, true, QString());
    return true;
}

bool JsonApi::jacMcuCommunicationEnable(const QJsonObject& request)
{
    const QString type = QStringLiteral("McuCommunicationEnable");
    if (!isTechnician(type))
        return false;
    // The same reading as for logging: a request without a proper "enable" switches the
    // communication off and does not leave it as it was.
    m_settings->setMcuCommunicationEnabled(request.value(QLatin1String("enable")).toBool(false));
    m_settings->saveSettings();
    replyJson(type, true, QString());
    return true;
}

bool JsonApi::jacMcuProtocolLoggingClear(const QJsonObject&)
{
    const QString type = QStringLiteral("McuProtocolLoggingClear");
    if (!isTechnician(type))
        return false;
    if (m_mcuProtocolLogger)
        m_mcuProtocolLogger->clearLogs();
    replyJson(type, true, QString());
    return true;
}

bool JsonApi::jacClearStoragePartition(const QJsonObject&)
{
    const QString type = QStringLiteral("ClearStoragePartition");
    if (!isTechnician(type))
        return false;
    // Without a driver there is no cleaner to ask, so the command has nothing to do and is
    // answered as done.
    if (!m_httpServerDriver) {
        replyJson(type, true, QString());
        return true;
    }
    // The cleaning would keep the upload's file anyway; the client must learn that the
    // storage was not cleared.
    if (m_httpServerDriver->isUploadInProgress() || UploadClaim::anyUpload()) {
        qCCritical(lcWebApi) << "JsonApi::jacClearStoragePartition() refused, upload in progress";
        replyJson(type, false, QStringLiteral("Upload in progress, storage not cleared!"));
        return false;
    }
    // The package being installed stays; the client must learn that, too.
    if (InstallationClaim::isRunning()) {
        qCCritical(lcWebApi) << "JsonApi::jacClearStoragePartition() refused, update installation in progress";
        replyJson(type, false, QStringLiteral("Update in progress, storage not cleared!"));
        return false;
    }
    m_deferred = true;
    // The callback may run after this method has returned, so the number is captured and set again
    // before the reply. finishRequest comes last, as it lets the next request take over
    // m_requestCounter.
    const quint32 counter = m_requestCounter;
    m_httpServerDriver->cleanStorage([this, type, counter] {
        m_requestCounter = counter;
        replyJson(type, true, QString());
        finishRequest();
    });
    return true;
}

bool JsonApi::jacQueryEventStatistics(const QJsonObject& request)
{
    // The six keys must be there even when a filter is not wanted; the client then sends "all" or
    // another value that stands for no filter.
    if (!hasKeys(request,
                 { "eventGroupSelection", "eventNotificationExclusionSelection", "eventTypeSelection",
                   "notificationTypeSelection", "periodStart", "periodEnd" })) {
        qCCritical(lcWebApi) << "JsonApi::jacQueryEventStatistics() JSON object invalid";
        replyJson(QStringLiteral("QueryEventStatistics"), false, QLatin1String(ReplyInvalid));
        return false;
    }
    const QString group = textOf(request, "eventGroupSelection");
    const QString exclusion = textOf(request, "eventNotificationExclusionSelection");
    const QString eventType = textOf(request, "eventTypeSelection");
    const QString notificationType = textOf(request, "notificationTypeSelection");

    // An unknown group selection leaves the columns empty, and with them the whole query.
    // queryCsvFile answers an empty query with a failure, so the case needs no reply of its own
    // here.
    QString columns;
    QString tail;
    if (group == QLatin1String("single")) {
        columns = QStringLiteral("events.timestamp, event_types.event_name, notification_types.notification_name, "
                                 "recipes.recipe_uuid, recipes.recipe_name, events.context");
        tail = QStringLiteral(" ORDER BY events.timestamp");
    } else if (group == QLatin1String("group")) {
        columns = QStringLiteral("count(*) AS amount, event_types.event_name, notification_types.notification_name");
        tail = QStringLiteral(" GROUP BY event_types.event_name, notification_types.notification_name");
    }
    // The order is fixed by the SQL text below: the first entry is bound to ?1, the end of the
    // period, and the second to ?2, its start. date() cuts off the time of day, so both days count
    // in full: an event at 23:00 on the last day is included.
    QStringList parameters{ textOf(request, "periodEnd"), textOf(request, "periodStart") };
    QString where = QStringLiteral(" WHERE date(events.timestamp) <= ?1 AND date(events.timestamp) >= ?2");
    if (exclusion == QLatin1String("onlyNotifications"))
        where += QStringLiteral(" AND events.notification_type_id > 0");
    else if (exclusion == QLatin1String("withoutNotifications"))
        where += QStringLiteral(" AND events.notification_type_id = 0");
    // The value is appended first, so the list's new size is its placeholder number. With both
    // filters set, the event type becomes ?3 and the notification type ?4; with "all" event types,
    // the notification type becomes ?3. The client's values are bound as parameters and do not
    // become part of the SQL text.
    if (eventType != QLatin1String("all")) {
        parameters.append(eventType);
        where += QStringLiteral(" AND events.event_type_id = ?%1").arg(parameters.size());
    }
    if (notificationType != QLatin1String("all")) {
        parameters.append(notificationType);
        where += QStringLiteral(" AND events.notification_type_id = ?%1").arg(parameters.size());
    }
    // The LEFT JOINs keep events that have no matching type, notification or recipe; their names
    // are then empty in the result. A plain JOIN would drop such events from the list and from the
    // counts.
    const QString query = columns.isEmpty() ? QString()
                                            : QStringLiteral("SELECT ") + columns
            + QStringLiteral(" FROM events"
                             " LEFT JOIN event_types ON events.event_type_id = event_types.event_type_id"
                             " LEFT JOIN notification_types"
                             " ON events.notification_type_id = notification_types.notification_type_id"
                             " LEFT JOIN recipes ON events.recipe_id = recipes.recipe_id")
            + where + tail;
    return queryCsvFile(QStringLiteral("QueryEventStatistics"), query, parameters, eventStatisticsCsv());
}

bool JsonApi::jacQueryGrindStatistics(const QJsonObject& request)
{
    // Checked before any text is read, because textOf would turn a missing period into "" and the
    // query would run with an empty date.
    if (!hasKeys(request,
                 { "grindGroupSelection", "recipeNameSelection", "recipeModeSelection", "periodStart", "periodEnd" })) {
        qCCritical(lcWebApi) << "JsonApi::jacQueryGrindStatistics() JSON object invalid";
        // The web client expects this refMsgType for both statistics queries.
        replyJson(QStringLiteral("QueryEventStatistics"), false, QLatin1String(ReplyInvalid));
        return false;
    }
    const QString group = textOf(request, "grindGroupSelection");
    const QString recipe = textOf(request, "recipeNameSelection");
    const QString mode = textOf(request, "recipeModeSelection");

    QString columns;
    QString tail;
    // "single" gives one row for each grind in order of time. "group" gives one row for each
    // recipe and mode, with the number of grinds and the sum of their times. Any other value
    // leaves the query empty and so leads to a failure answer.
    if (group == QLatin1String("single")) {
        columns = QStringLiteral("grinds.timestamp, recipes.recipe_uuid, recipes.recipe_name, "
                                 "recipe_modes.recipe_mode_name, grinds.grind_time_100ths");
        tail = QStringLiteral(" ORDER BY grinds.timestamp");
    } else if (group == QLatin1String("group")) {
        columns = QStringLiteral("count(*) AS Amount, recipes.recipe_uuid, recipes.recipe_name, "
                                 "recipe_modes.recipe_mode_name, sum( grinds.grind_time_100ths )");
        tail = QStringLiteral(" GROUP BY recipes.recipe_uuid, recipes.recipe_name, recipe_modes.recipe_mode_name");
    }
    QStringList parameters{ textOf(request, "periodEnd"), textOf(request, "periodStart") };
    QString where = QStringLiteral(" WHERE date(grinds.timestamp) <= ?1 AND date(grinds.timestamp) >= ?2");
    // The filter tests a joined column, which is NULL for a grind whose recipe or mode is not
    // found. Such a grind appears with "all" but drops out as soon as a mode is chosen; the recipe
    // filter below acts in the same way.
    if (mode != QLatin1String("all")) {
        parameters.append(mode);
        where += QStringLiteral(" AND recipe_modes.recipe_mode_id = ?%1").arg(parameters.size());
    }
    if (recipe != QLatin1String("all")) {
        parameters.append(recipe);
        where += QStringLiteral(" AND recipes.recipe_id = ?%1").arg(parameters.size());
    }
    const QString query = columns.isEmpty() ? QString()
                                            : QStringLiteral("SELECT ") + columns
            + QStringLiteral(" FROM grinds"
                             " LEFT JOIN recipes ON grinds.recipe_id = recipes.recipe_id"
                             " LEFT JOIN recipe_modes ON recipes.recipe_mode_id = recipe_modes.recipe_mode_id")
            + where + tail;
    return queryCsvFile(QStringLiteral("QueryGrindStatistics"), query, parameters, grindStatisticsCsv());
}

bool JsonApi::jacQueryCountersStatistics(const QJsonObject&)
{
    // The plain JOIN means that a counter without a matching unit is left out. The query takes no
    // values from the request, hence the empty parameter list.
    return queryCsvFile(
        QStringLiteral("QueryCountersStatistics"),
        QStringLiteral("SELECT counters.counter_name, counters.value, units.unit_name FROM counters"
                       " JOIN units ON counters.unit_id = units.unit_id ORDER BY counters.counter_name"),
        {}, countersStatisticsCsv());
}

bool JsonApi::queryCsvFile(const QString& refMsgType, const QString& query, const QStringList& parameters,
                           const QString& csvPath)
{
    // Entries that are still in the buffer would be missing from the result, so they are flushed
    // first. The outcome is not tested: after a failed flush the query still runs on what the
    // database holds.
    if (m_sqlite)
        m_sqlite->flushBufferFile();
    const QString database
        = m_sqlite ? m_sqlite->dbFile() : Runel::rootedPath(QStringLiteral("/db_storage/ZyrSqlite.db"));
    // The empty query is tested first, so exportQuery is not called for a group selection that the
    // handler did not know.
    if (query.isEmpty()
        || SqliteCsvExport::exportQuery(database, query, parameters, csvPath) != SqliteCsvExport::Written) {
        qCCritical(lcWebApi) << "JsonApi::queryCsvFile() Cannot create query";
        replyJson(refMsgType, false, QStringLiteral("Cannot create query"));
        return false;
    }
    const qint64 size = QFileInfo(csvPath).size();
    if (size > 0) {
        qCCritical(lcWebApi) << "file" << csvPath << "size" << size;
        replyJson(refMsgType, true, QStringLiteral("Csv successfully file created!"));
        return true;
    }
    // The client gets a failure because there is nothing to fetch, yet the method returns true:
    // the command did its work, and processJsonMessage should not log it as failed.
    qCCritical(lcWebApi) << "JsonApi::queryCsvFile() Result csv file is empty (query has no result)!";
    replyJson(refMsgType, false, QStringLiteral("Result csv file is empty (query has no result)!"));
    return true;
}

// ---------------------------------------------------------------------------------------
// Programs

void JsonApi::runProgram(const QString& program, const QStringList& arguments, int timeoutMs, ProgramDone done)
{
    // A time-out, a failed start and a crash are folded into one false for the callback. The exit
    // code means something only when that flag is true, so callers test both before they take a
    // run as successful.
    Runel::PlatformRunner::runAsync(
        this, program, arguments, timeoutMs, [done](const Runel::PlatformRunner::Result& result) {
            done(result.finished && result.exitStatus == QProcess::NormalExit, result.exitCode, result.errorString);
        });
}

void JsonApi::replyLater(const QString& refMsgType, bool success, const QJsonValue& data, quint32 counter)
{
    // Sets the number and answers, no more. Ending the request stays with the caller, which must
    // call finishRequest after it.
    m_requestCounter = counter;
    replyJson(refMsgType, success, data);
}

// ---------------------------------------------------------------------------------------
// Update and status

bool JsonApi::jacStartFirmwareUpdate(const QJsonObject& request)
{
    // The checks run from the general to the particular, and each has its own text so that the
    // client learns why. Up to the claim nothing has been changed, so the refusals before it need
    // no clean-up.
    const QString type = QStringLiteral("StartFirmwareUpdate");
    // One installation at a time, whoever asks for it (a client's retry included).
    if (InstallationClaim::isRunning()) {
        qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate() refused, an installation is running";
        replyJson(type, false, QStringLiteral("Update already in progress!"));
        return false;
    }
    // Not during the start-up check, a firmware flash or another installation.
    if (m_swUpdateController && !m_swUpdateController->isUploadAllowed()) {
        qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate() refused, update controller busy in"
                             << m_swUpdateController->swUpdateState();
        replyJson(type, false, QStringLiteral("Update not possible now!"));
        return false;
    }
    // The name is judged before the file system is asked: with an unacceptable name the || ends
    // the test and no file is looked at. isFile also rules out a directory of that name.
    const QString name = textOf(request, "swuFile");
    const QString packagePath = Runel::rootedPath(QStringLiteral("/storage/") + name);
    if (!StorageFileName::isAcceptable(name) || !QFileInfo(packagePath).isFile()) {
        qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate() file" << packagePath << "doesn't exist";
        replyJson(type, false, QStringLiteral("SWU file doesn't exist!"));
        return false;
    }
    // A package still being written is no package yet.
    if (UploadClaim::isClaimed(packagePath)) {
        qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate() file" << packagePath << "is being uploaded";
        replyJson(type, false, QStringLiteral("SWU file upload in progress!"));
        return false;
    }
    // An upload of another file would write its states over the installation's.
    if ((m_httpServerDriver && m_httpServerDriver->isUploadInProgress()) || UploadClaim::anyUpload()) {
        qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate() refused, upload in progress";
        replyJson(type, false, QStringLiteral("Upload in progress!"));
        return false;
    }
    // Held until the installation reboots or fails (releaseEndedInstallation).
    if (!m_installationClaim.claim(packagePath)) {
        qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate() refused, an upload or installation began meanwhile";
        replyJson(type, false, QStringLiteral("Update not possible now!"));
        return false;
    }
    // The claim comes before the state, so that no state of an installation is set without a claim
    // behind it. When the controller refuses, the claim is given back here at once; otherwise it
    // would block every later start. No failed state is set, because the controller did not take
    // the first one.
    if (m_swUpdateController && !m_swUpdateController->setSwUploadCompletedState()) {
        m_installationClaim.release();
        replyJson(type, false, QStringLiteral("Update not possible now!"));
        return false;
    }
    // From here on the request ends in a callback. The wait, the extraction and the start script
    // each answer failures themselves, and the one promise of success is sent by
    // startExtractedScript.
    m_deferred = true;
    const quint32 counter = m_requestCounter;
    // Nothing is extracted, and nothing promised, before the start is in the state file.
    whenRecorded(counter, QDeadlineTimer(m_processTimeoutMs),
                 [this, packagePath, counter] { extractStartScript(packagePath, counter); });
    return true;
}

void JsonApi::extractStartScript(const QString& packagePath, quint32 counter)
{
    const QString type = QStringLiteral("StartFirmwareUpdate");
    // Once an older script is gone, the file that startExtractedScript finds must come from this
    // extraction. Otherwise a run that left no script behind could start the one of an earlier
    // package.
    QFile::remove(Runel::rootedPath(QLatin1String(StartScript)));
    // "-e" selects the software set and mode within the package, here the part that brings the
    // start script and not the full update. "-k" names the public key with which swupdate checks
    // the package's signature.
    const QStringList arguments{ QStringLiteral("-i"), packagePath,
                                 QStringLiteral("-e"), QStringLiteral("tmp,startupdate"),
                                 QStringLiteral("-k"), QStringLiteral("/etc/keys/qal-swupdate-key.pub") };
    runProgram(QStringLiteral("swupdate"), arguments, m_processTimeoutMs,
               [this, type, counter, packagePath](bool finished, int exitCode, QString error) {
                   // A program that ran to its end has no error text of its own, so one is made
                   // from the exit code: code 1 gives "swupdate exit code 1". After a time-out or
                   // a failed start the runner's text is kept.
                   if (finished && exitCode != 0)
                       error = QStringLiteral("swupdate exit code %1").arg(exitCode);
                   if (!finished || exitCode != 0) {
                       qCCritical(lcWebApi)
                           << "JsonApi::jacStartFirmwareUpdate() Cannot extract start script, reason" << error;
                       const QString reason = QStringLiteral("Cannot extract start script, reason ") + error;
                       failUpdateStart(reason);
                       replyLater(type, false, reason, counter);
                       finishRequest();
                       return;
                   }
                   // The result of sync is ignored: the callback leaves its parameters unnamed,
                   // and the start goes on even if sync fails or runs out of time.
                   runProgram(QStringLiteral("sync"), {}, m_processTimeoutMs,
                              [this, packagePath, counter](bool, int, const QString&) {
                                  QTimer::singleShot(m_extractSettleMs, this, [this, packagePath, counter] {
                                      // The script's states follow the controller's UPLOAD_COMPLETED into
                                      // the state file: a write that still waits for the file's lock
                                      // would land over the script's first state.
                                      whenRecorded(counter, QDeadlineTimer(m_processTimeoutMs),
                                                   [this, packagePath, counter] {
                                                       // startExtractedScript answers on each of its paths
                                                       // but does not end the request, so that is done
                                                       // here. If the wait fails instead, whenRecorded ends
                                                       // the request itself and this function is not
                                                       // called.
                                                       startExtractedScript(packagePath, counter);
                                                       finishRequest();
                                                   });
                                  });
                              });
               });
}

void JsonApi::failUpdateStart(const QString& reason)
{
    // The failed state is set first, so that it is reported while the claim still stands. The
    // release below is needed in its own right, since without a controller no state change would
    // bring it about.
    if (m_swUpdateController)
        m_swUpdateController->setSwUploadFailedState(reason);
    m_installationClaim.release();
}

void JsonApi::releaseEndedInstallation()
{
    // The controller also changes its state for things that are not our installation, such as
    // uploads. Without a held claim there is nothing to end.
    if (!m_installationClaim.isHeld())
        return;
    switch (m_swUpdateController->swUpdateState()) {
    case SwUpdateController::SWUPDATE_UPLOAD_COMPLETED:
    case SwUpdateController::SWUPDATE_EVALUATE_PACKAGE:
    case SwUpdateController::SWUPDATE_UNPACK_ROOTFS:
    case SwUpdateController::SWUPDATE_UNPACK_APPLICATION:
    // Until the reboot ends us; a reboot that fails goes on to IDLE.
    case SwUpdateController::SWUPDATE_REBOOT:
        return;
    // Every state not listed above ends the installation. A new state in the middle of one has to
    // be added to the list, or the claim would be given up while the script is still at work.
    default:
        qCInfo(lcWebApi) << "JsonApi: installation ended in" << m_swUpdateController->swUpdateState();
        m_installationClaim.release();
        break;
    }
}

// Goes on once the controller's writes are in the state file; fails the start when they
// cannot be written, or do not get the lock in time: an installation whose states nobody
// can record would show "Waiting for update." until the upload's time-out.
void JsonApi::whenRecorded(quint32 counter, const QDeadlineTimer& deadline, const std::function<void()>& next)
{
    // There are three outcomes: still pending means asking again later, a failed or overdue write
    // ends the start with a reason, and anything else calls next. With no controller there is no
    // write to wait for, so next runs at once, inside this call.
    QString error;
    if (m_swUpdateController && m_swUpdateController->isStateFileWritePending()) {
        if (!deadline.hasExpired()) {
            // The deadline is handed on unchanged and not renewed, so all polls share one limit.
            // Giving each poll a new one would let a lock that is never freed hold up the queue
            // forever.
            QTimer::singleShot(RecordPollMs, this,
                               [this, counter, deadline, next] { whenRecorded(counter, deadline, next); });
            return;
        }
        error = QStringLiteral("state file busy");
    } else if (m_swUpdateController && m_swUpdateController->isStateFileWriteFailed()) {
        error = QStringLiteral("state file not writable");
    } else {
        next();
        return;
    }
    const QString reason = QStringLiteral("Cannot start update script, reason ") + error;
    qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate()" << reason;
    // Since the request is ended here, next must not be called on this path, and the caller must
    // not call finishRequest for it either.
    failUpdateStart(reason);
    replyLater(QStringLiteral("StartFirmwareUpdate"), false, reason, counter);
    finishRequest();
}

void JsonApi::startExtractedScript(const QString& packagePath, quint32 counter)
{
    const QString type = QStringLiteral("StartFirmwareUpdate");
    const QString script = Runel::rootedPath(QLatin1String(StartScript));
    // exists() follows links and is false for one that points nowhere. The second test lets such a
    // link through to isTrustedScript, so it is answered as refused and not as missing.
    if (!QFileInfo::exists(script) && !QFileInfo(script).isSymLink()) {
        qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate() Start script not found after extract!";
        failUpdateStart(QStringLiteral("Start script not found after extract!"));
        replyLater(type, false, QStringLiteral("Start script not found after extract!"), counter);
        return;
    }
    if (!isTrustedScript(script)) {
        qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate() Start script refused, not a regular root-owned file"
                             << "writable by root only:" << script;
        failUpdateStart(QStringLiteral("Start script refused!"));
        replyLater(type, false, QStringLiteral("Start script refused!"), counter);
        return;
    }
    // The answer goes out before the script is started. If the start then fails, a second answer
    // with success false follows under the same counter.
    replyLater(type, true, QStringLiteral("Firmware update successfully started!"), counter);
    // Detached, not through runAsync, which kills what runs at our exit: the script outlives
    // us, and holds the installation's claim with us until it ends.
    const bool started
        = m_installationClaim.startInstaller(QLatin1String(StartScript), { QStringLiteral("-p"), packagePath });
    // Without a controller nobody follows the installation from here.
    if (!m_swUpdateController)
        m_installationClaim.release();
    if (!started) {
        const QString error = QStringLiteral("failed to start");
        qCCritical(lcWebApi) << "JsonApi::jacStartFirmwareUpdate() Cannot start update script, reason" << error;
        failUpdateStart(QStringLiteral("Cannot start update script, reason ") + error);
        replyLater(type, false, QStringLiteral("Cannot start update script, reason ") + error, counter);
    }
}

// Returns the content to show, or nothing when there is none. The handler name serves the log
// lines alone, as two commands share this method.
std::optional<QJsonObject> JsonApi::readStatus(const char* handler)
{
    const QString path = Runel::rootedPath(QLatin1String(SwUpdateStateFile::Path));
    LockableFile file(path);
    QJsonObject content;
    switch (SwUpdateStateFile::peek(file, &content)) {
    case SwUpdateStateFile::PeekStatus::Whole:
        // Each whole read replaces the remembered content, which later reads fall back on when
        // they meet the file in the middle of a write.
        m_lastWholeStatus = content;
        return content;
    // A missing file is not covered up with the remembered content: there is no write in progress
    // that would explain the gap.
    case SwUpdateStateFile::PeekStatus::Missing:
        qCCritical(lcWebApi) << handler << "can't open file" << path;
        return std::nullopt;
    case SwUpdateStateFile::PeekStatus::Partial:
        // Half a status is none: the one it replaces was true a moment ago.
        if (m_lastWholeStatus) {
            qCInfo(lcWebApi) << handler << "file being written by another party, answering its last whole content";
            return m_lastWholeStatus;
        }
        qCCritical(lcWebApi) << handler << "file being written by another party, no whole content read before" << path;
        return std::nullopt;
    case SwUpdateStateFile::PeekStatus::Garbage:
        qCCritical(lcWebApi) << handler << "no JSON object in file" << path;
        // May be empty as well: if no whole content has been read before, the caller gets nothing,
        // as for a missing file.
        return m_lastWholeStatus;
    }
    return std::nullopt;
}

bool JsonApi::jacRequestSoftwareUpdateStatus(const QJsonObject&)
{
    const QString type = QStringLiteral("RequestSoftwareUpdateStatus");
    const std::optional<QJsonObject> state = readStatus("JsonApi::jacRequestSoftwareUpdateStatus()");
    if (!state) {
        replyJson(type, false, QStringLiteral("Can't open status file!"));
        return false;
    }
    replyJson(type, true, *state);
    return true;
}

std::optional<QString> JsonApi::statusWriteRefusal(const QJsonObject& data) const
{
    // The installation's states are the script's alone until it reboots or fails.
    if (InstallationClaim::isRunning()) {
        qCCritical(lcWebApi) << "JsonApi::jacSetSwUpdateState() refused, update installation in progress";
        return QStringLiteral("Update in progress!");
    }
    // A web client may only report its own upload, and only while the controller runs none
    // of its own steps.
    if (!isWebWritableState(data)
        || (m_swUpdateController
            && !m_swUpdateController->isWebWriteAllowed(data.value(QLatin1String("Process")).toString(),
                                                        data.value(QLatin1String("State")).toString()))) {
        qCCritical(lcWebApi) << "JsonApi::jacSetSwUpdateState() refused, not an upload state:" << data;
        return QStringLiteral("JSON data not allowed!");
    }
    return std::nullopt;
}

bool JsonApi::jacSetSoftwareUpdateStatus(const QJsonObject& request)
{
    const QString type = QStringLiteral("SetSoftwareUpdateStatus");
    // A "data" that is no object reads as an empty one, so a text or a list is answered like a
    // missing tag.
    const QJsonObject requested = request.value(QLatin1String("data")).toObject();
    if (requested.isEmpty()) {
        qCCritical(lcWebApi)
            << "JsonApi::jacSetSwUpdateState(() tag data() tag data) tag data doesn't exist or is empty";
        replyJson(type, false, QStringLiteral("JSON data empty!"));
        return false;
    }
    // The rewritten content is used from here on, for the check and for the file. Checking one
    // object and writing another would undo the purpose of asWritten.
    const QJsonObject data = asWritten(requested);
    if (const std::optional<QString> refusal = statusWriteRefusal(data)) {
        replyJson(type, false, *refusal);
        return false;
    }
    if (m_waitingWrite) {
        // The refused request leaves the waiting content as it was. It is answered at once and
        // returns true, because a busy answer is no failed command for the log.
        if (m_waitingWrite->msgCounters.size() >= MaxWaitingWrites) {
            m_writesBusy.note();
            replyJson(type, false, QLatin1String(ReplyBusy));
            return true;
        }
        // Behind a write that waits: the file is replaced whole, so this content is what
        // the two would leave.
        m_waitingWrite->data = data;
        // The request joins the write without restarting the deadline, so a stream of further
        // requests cannot put off the answer to the first one.
        m_waitingWrite->msgCounters.append(m_requestCounter);
    } else {
        // Set before the write is handed over below: it may be decided and land during that call,
        // and both decideStatusWrite and answerWaitingWrite look at m_waitingWrite.
        m_waitingWrite = WaitingWrite{ data, { m_requestCounter } };
        m_statusDeadline.start(m_stateLockWaitMs);
    }
    const QString path = Runel::rootedPath(QLatin1String(SwUpdateStateFile::Path));
    if (m_statusWriter.fileName() != path)
        m_statusWriter.setFileName(path);
    // Decided against what the controller has read: only that may be written over.
    if (m_swUpdateController)
        m_statusWriter.see(m_swUpdateController->stateFileSeen());
    // Answered once it lands (at once, mostly); meanwhile the requests behind it run.
    m_statusWriter.write(SwUpdateStateWriter::Write{ QJsonDocument(data).toJson() });
    // m_deferred stays false although the answer may be outstanding, so the queue moves on. The
    // counters kept in m_waitingWrite make the late answer possible.
    return true;
}

// Called by the writer with the content it found in the file. The rules were already checked when
// the request came in, but an installation may have begun while the write waited for the lock, so
// they are applied again here. Without a controller there is nothing to compare with, and the
// first decision stands.
SwUpdateStateWriter::Decision JsonApi::decideStatusWrite(const QJsonObject& found)
{
    if (!m_swUpdateController || !m_waitingWrite)
        return SwUpdateStateWriter::Decision::keep();
    // Another party wrote the file after the controller's last look: decided again once the
    // controller has taken it.
    if (m_swUpdateController->stateFileSeen() != found)
        return SwUpdateStateWriter::Decision::later();
    if (const std::optional<QString> refusal = statusWriteRefusal(m_waitingWrite->data)) {
        // Stored before moot is returned, because the handler of the mooted signal sends this text
        // to the clients.
        m_statusRefusal = *refusal;
        return SwUpdateStateWriter::Decision::moot();
    }
    return SwUpdateStateWriter::Decision::keep();
}

void JsonApi::answerWaitingWrite(bool success, const QString& answer)
{
    m_statusDeadline.stop();
    if (!m_waitingWrite)
        return;
    // The numbers are copied and the waiting write is cleared before the first reply. A status
    // request that arrives from then on starts a write of its own and does not join one that has
    // ended.
    const QList<quint32> counters = m_waitingWrite->msgCounters;
    m_waitingWrite.reset();
    // This can run between the steps of another request, so its number is put back after the loop.
    // If three requests were merged, three answers go out with the same result, though the last
    // content is what was written.
    const quint32 running = m_requestCounter;
    for (const quint32 counter : counters) {
        m_requestCounter = counter;
        replyJson(QStringLiteral("SetSoftwareUpdateStatus"), success, answer);
    }
    m_requestCounter = running;
}

bool JsonApi::jacRequestSystemStatus(const QJsonObject&)
{
    // When nothing can be read, "softwareUpdateStatus" becomes an empty object and the other
    // fields are still filled.
    const std::optional<QJsonObject> state = readStatus("JsonApi::jacRequestSystemStatus()");
    // Always a success: the rest of the status matters most when the update's is broken.
    replySystemStatus(state.value_or(QJsonObject()));
    return true;
}

void JsonApi::replySystemStatus(const QJsonObject& state)
{
    // Peers that are missing are replaced by default values, here and in the fields below, so the
    // reply has the same members whatever is connected.
    const LinuxCmds::dfData_t log = m_systemState ? m_systemState->dfDataLog() : LinuxCmds::dfData_t();
    const LinuxCmds::dfData_t storage = m_systemState ? m_systemState->dfDataStorage() : LinuxCmds::dfData_t();
    const int role = m_settings ? int(m_settings->currentLoggedInUserRole()) : int(ZyrGlobals::NoRole);
    QJsonObject status;
    status.insert(QStringLiteral("softwareUpdateStatus"), state);
    status.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm.ss")));
    status.insert(QStringLiteral("mcuIgnored"),
                  QFileInfo::exists(Runel::rootedPath(QStringLiteral("/config/mcu_ignored"))));
    status.insert(QStringLiteral("customSplashScreenExisting"),
                  QFileInfo::exists(Runel::rootedPath(QStringLiteral("/config/custom-splash-screen"))));
    // Both partition fields are settled by now, because processNext takes no request before
    // partitionsRead has run.
    status.insert(QStringLiteral("activeRfsPartition"), m_activeRfsPartition);
    status.insert(QStringLiteral("activeAppPartition"), m_activeAppPartition);
    status.insert(QStringLiteral("hmiSerialNo"), m_deviceInfo ? m_deviceInfo->zyrUiSerialNo() : QString());
    status.insert(QStringLiteral("packageSwVersionNo"), m_deviceInfo ? m_deviceInfo->packageSwVersion() : QString());
    status.insert(QStringLiteral("packageBuildNo"), m_deviceInfo ? m_deviceInfo->packageBuildNo() : QString());
    status.insert(QStringLiteral("packageDate"), m_deviceInfo ? m_deviceInfo->packageDate() : QString());
    status.insert(QStringLiteral("mcuProtocolLoggingEnabled"), m_settings && m_settings->isMcuProtocolLoggingEnabled());
    status.insert(QStringLiteral("mcuCommunicationEnabled"), m_settings && m_settings->isMcuCommunicationEnabled());
    status.insert(QStringLiteral("logDriveUsedSize"), log.used);
    status.insert(QStringLiteral("logDriveUsed"), log.usePercent);
    status.insert(QStringLiteral("storageDriveUsedSize"), storage.used);
    status.insert(QStringLiteral("storageDriveUsed"), storage.usePercent);
    status.insert(QStringLiteral("startOfWeekSun"), m_settings && m_settings->isStartOfWeekSun());
    status.insert(QStringLiteral("activeUser"),
                  role == ZyrGlobals::StoreOwner       ? QStringLiteral("StoreOwner")
                      : role == ZyrGlobals::Technician ? QStringLiteral("Technician")
                                                       : QStringLiteral("None"));
    replyJson(QStringLiteral("RequestSystemStatus"), true, status);
}

// ---------------------------------------------------------------------------------------
// Maintenance

bool JsonApi::jacExecuteSysCommands(const QJsonObject& request)
{
    const QString type = QStringLiteral("ExecuteSysCommands");
    if (!isTechnician(type))
        return false;
    // A value that is no array reads as an empty one and is refused in the same way as a missing
    // tag.
    const QJsonArray commands = request.value(QLatin1String("sysCommands")).toArray();
    if (commands.isEmpty()) {
        qCCritical(lcWebApi) << "JsonApi::jacExecuteSysCommands() tag sysCommands doesn't exist or is empty";
        // The web client waits for an answer to every request.
        replyJson(type, false, QString());
        return false;
    }
    // Every request waits behind this one: the list is bounded in length and in time.
    if (commands.size() > MaxServiceCommands) {
        qCCritical(lcWebApi) << "JsonApi::jacExecuteSysCommands() refused," << commands.size() << "commands, at most"
                             << MaxServiceCommands;
        replyJson(type, false, QString());
        return false;
    }
    const QJsonValue timeout = request.value(QLatin1String("timeout"));
    // The value is limited as a double before it becomes an int, so 1e12 turns into
    // MaxServiceTimeoutMs and does not overflow. A missing timeout, a text or 2.5 gives the
    // default, ServiceTimeoutMs.
    const int timeoutMs = isIntegral(timeout)
        ? int(qBound(double(MinServiceTimeoutMs), timeout.toDouble(), double(MaxServiceTimeoutMs)))
        : ServiceTimeoutMs;
    m_deferred = true;
    // The given timeout holds for one command, the deadline for the whole list. It starts once
    // here and is passed along unchanged.
    runServiceCommand(commands, 0, timeoutMs, QDeadlineTimer(m_serviceTotalMs), m_requestCounter);
    return true;
}

void JsonApi::runServiceCommand(const QJsonArray& commands, int index, int timeoutMs, const QDeadlineTimer& deadline,
                                quint32 counter)
{
    // Runs one command and calls itself with the next index from the callback, so the commands run
    // in the order given, each after the success of the one before. Reaching the end of the list
    // gives the single success answer.
    const QString type = QStringLiteral("ExecuteSysCommands");
    if (index >= commands.size()) {
        replyLater(type, true, QString(), counter);
        finishRequest();
        return;
    }
    // The smaller of the two limits counts: with a timeout of 5000 ms and 1200 ms left for the
    // list, the command gets 1200. With nothing left it is not started.
    const int commandMs = int(qMin<qint64>(timeoutMs, deadline.remainingTime()));
    // Shared by every way to fail: it answers once and ends the request, so the remaining commands
    // are skipped. Commands that ran before are not undone.
    const auto failed = [this, type, commandMs, counter] {
        qCCritical(lcWebApi) << "JsonApi::jacExecuteSysCommands() timeout after" << commandMs << "msec";
        replyLater(type, false, QString(), counter);
        finishRequest();
    };
    if (commandMs <= 0) {
        failed();
        return;
    }
    // Quotes group words, so ls "/log/a b" gives a program and one argument. An entry that is no
    // text reads as "", gives no words and is refused below.
    const QString text = commands.at(index).toString();
    // Split as a command line, but started without a shell: "|", ">" or "$" stay plain text.
    const QStringList words = QProcess::splitCommand(text);
    // Without settings the list is empty and each command is refused. The first word must equal an
    // entry exactly: an allowed "ls" does not permit "/bin/ls".
    const QStringList allowed = m_settings ? m_settings->allowedServicePrograms() : QStringList();
    if (words.isEmpty() || !allowed.contains(words.first())) {
        qCWarning(lcWebApi) << "JsonApi::jacExecuteSysCommands() not an allowed service program:" << text;
        failed();
        return;
    }
    runProgram(words.first(), words.mid(1), commandMs,
               [this, commands, index, timeoutMs, deadline, counter, text, failed](bool finished, int exitCode,
                                                                                   const QString&) {
                   if (!finished || exitCode != 0) {
                       failed();
                       return;
                   }
                   qCInfo(lcWebApi) << "JsonApi::jacExecuteSysCommands() successful," << text;
                   runServiceCommand(commands, index + 1, timeoutMs, deadline, counter);
               });
}

bool JsonApi::jacClearLogPartition(const QJsonObject&)
{
    const QString type = QStringLiteral("ClearLogPartition");
    qCInfo(lcWebApi) << "JsonApi::jacClearLogPartition()";
    if (!isTechnician(type))
        return false;
    // The SQL buffer lives in "/log": its events and grinds go to the database first, and
    // when they cannot, nothing is removed.
    if (m_sqlite && !m_sqlite->flushBufferFile()) {
        qCCritical(lcWebApi) << "JsonApi::jacClearLogPartition() Cannot flush SQL buffer file, log files kept";
        replyJson(type, false, QStringLiteral("Cannot flush SQL buffer file, log files kept!"));
        return false;
    }
    const QString done = QStringLiteral("Log files removed, please restart grinder now!");
    // What "/log/*" names: every entry except those whose names begin with a dot.
    const QDir log(Runel::rootedPath(QStringLiteral("/log")));
    QStringList paths;
    for (const QString& name :
         log.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!name.startsWith(QLatin1Char('.')))
            paths.append(log.filePath(name));
    }
    // An empty folder already is what the client asked for, so rm is not started without a path.
    if (paths.isEmpty()) {
        replyJson(type, true, done);
        return true;
    }
    m_deferred = true;
    const quint32 counter = m_requestCounter;
    // The paths go to rm as separate arguments without a shell, so blanks or "*" in a name have no
    // special meaning. "--" ends the options, so that no path can be read as one.
    runProgram(QStringLiteral("rm"), QStringList{ QStringLiteral("-rf"), QStringLiteral("--") } + paths,
               m_processTimeoutMs, [this, type, done, counter](bool finished, int exitCode, QString error) {
                   if (finished && exitCode != 0)
                       error = QStringLiteral("rm exit code %1").arg(exitCode);
                   if (!finished || exitCode != 0) {
                       qCCritical(lcWebApi)
                           << "JsonApi::jacClearLogPartition() Cannot remove files partition, reason" << error;
                       replyLater(type, false, QStringLiteral("Cannot remove log files partition, reason ") + error,
                                  counter);
                   } else {
                       replyLater(type, true, done, counter);
                   }
                   finishRequest();
               });
    return true;
}

bool JsonApi::jacDeploySplashScreen(const QJsonObject& request)
{
    // The web client reads the answers of both splash-screen commands under this type.
    const QString type = QStringLiteral("DeploySplashScreen");
    const QString name = textOf(request, "splashScreenFile");
    const QString source = Runel::rootedPath(QStringLiteral("/storage/") + name);
    const QString target = Runel::rootedPath(QLatin1String(HttpServerDriver::SplashScreenPath));
    QByteArray bytes;
    // An unacceptable name counts as Missing without a look at the storage. The bytes that pass
    // the check are the ones installed later; the file is not read again, so a change to it in
    // between has no effect.
    const SplashScreenImage::Check check = StorageFileName::isAcceptable(name) ? SplashScreenImage::load(source, &bytes)
                                                                               : SplashScreenImage::Check::Missing;
    switch (check) {
    case SplashScreenImage::Check::Missing:
        qCCritical(lcWebApi) << "JsonApi::jacDeploySplashScreen() file" << source << "doesn't exist";
        replyJson(type, false, QStringLiteral("Splash screen file doesn't exist!"));
        return false;
    case SplashScreenImage::Check::Unreadable:
        qCCritical(lcWebApi) << "JsonApi::jacDeploySplashScreen() image" << source << "is null";
        replyJson(type, false, QStringLiteral("Splash screen image cannot be loaded!"));
        return false;
    case SplashScreenImage::Check::TooLarge:
        qCCritical(lcWebApi) << "JsonApi::jacDeploySplashScreen() image" << source
                             << ", size is not compatible (max. 480x360px)";
        replyJson(type, false, QStringLiteral("Splash screen image size is not compatible (max. 480x360px)!"));
        return false;
    case SplashScreenImage::Check::Accepted:
        break;
    }
    if (!SplashScreenImage::install(target, bytes)) {
        qCCritical(lcWebApi) << "JsonApi::jacDeploySplashScreen() Cannot copy splash screen file from" << source << "to"
                             << target;
        replyJson(type, false, QStringLiteral("Cannot copy splash screen file"));
        return false;
    }
    // Removed only after the installation succeeded, so that after a failed one the client can try
    // again without a new upload. Whether the removal works does not change the answer.
    QFile::remove(source);
    m_deferred = true;
    applySplashScreen("JsonApi::jacDeploySplashScreen() Cannot apply splash screen script, reason",
                      QStringLiteral("Splash screen successfully uploaded!"), m_requestCounter);
    return true;
}

bool JsonApi::jacRemoveSplashScreen(const QJsonObject&)
{
    const QString type = QStringLiteral("DeploySplashScreen");
    // remove() also fails when there is no splash screen, so asking for the removal a second time
    // is answered as a failure and the script is not run.
    if (!QFile::remove(Runel::rootedPath(QLatin1String(HttpServerDriver::SplashScreenPath)))) {
        qCCritical(lcWebApi) << "JsonApi::jacRemoveSplashScreen() Cannot remove splash screen";
        replyJson(type, false, QStringLiteral("Cannot remove splash screen"));
        return false;
    }
    m_deferred = true;
    applySplashScreen("JsonApi::jacRemoveSplashScreen() Cannot apply splash screen script, reason",
                      QStringLiteral("Splash screen removed!"), m_requestCounter);
    return true;
}

// The common last step of deploying and removing; the caller has set m_deferred and this ends the
// request. The file has already been changed by then, so a failure answer means that the script
// did not succeed and not that the old picture is back.
void JsonApi::applySplashScreen(const char* logLine, const QString& successText, quint32 counter)
{
    const QString type = QStringLiteral("DeploySplashScreen");
    runProgram(QStringLiteral("/etc/init.d/S01splashscreen"), { QStringLiteral("restart") }, m_processTimeoutMs,
               [this, type, logLine, successText, counter](bool finished, int exitCode, QString error) {
                   if (finished && exitCode != 0)
                       error = QStringLiteral("exit code %1").arg(exitCode);
                   // Both parts are needed: a script that ran out of time is not finished and its
                   // exit code says nothing, while one that ended by itself can still report an
                   // error through the code.
                   if (!finished || exitCode != 0) {
                       qCCritical(lcWebApi) << logLine << error;
                       replyLater(type, false, QStringLiteral("Cannot apply splash screen script, reason ") + error,
                                  counter);
                   } else {
                       replyLater(type, true, successText, counter);
                   }
                   finishRequest();
               });
}
