#include "SwUpdateController.h"

#include "DeviceInfoCollector.h"
#include "EspDriver.h"
#include "EspProtocolStack.h"
#include "EspSwUpdateDriver.h"
#include "JsonHelper.h"
#include "LockableFile.h"
#include "McuDriver.h"
#include "PlatformRunner.h"
#include "RootPath.h"
#include "SqliteInterface.h"
#include "SwUpdateLog.h"
#include "SwUpdateStateFile.h"
#include "StoreChanged.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

using SwUpdateCmd = ZyrProtocol::Payload::SwUpdateCmd;

namespace {

const char* const EspConfigFile = "/usr/local/img/EspFirmwareConfig.json";
const char* const McuConfigPattern = "/usr/local/img/McuFirmwareConfig%1.json";
const char* const FirmwareDir = "/usr/local/img/";
const char* const NominalRootfsFile = "/storage/rootfs_version";
const char* const IssueFile = "/etc/issue";
const char* const StorageDir = "/storage/";
const int EspChunkSize = 500;
const int EspMaxCommandRepeats = 9;

QString rooted(const char* path)
{
    return Runel::rootedPath(QLatin1String(path));
}

// Version files are text up to their first NUL byte.
QString readLatin1UpToNul(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = file.readAll();
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    return QString::fromLatin1(data);
}

QString rootfsVersionIn(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("QAL_ZYR\\.(\\d+\\-.+\\-[0-9a-zA-Z]+) "));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// States the upload server or the update script moves on from; our own entry actions
// never do, so a silence in them means the writer is gone.
bool isInstallStep(SwUpdateController::SwUpdateStates state)
{
    switch (state) {
    case SwUpdateController::SWUPDATE_UPLOAD_IN_PROGRESS:
    case SwUpdateController::SWUPDATE_UPLOAD_COMPLETED:
    case SwUpdateController::SWUPDATE_EVALUATE_PACKAGE:
    case SwUpdateController::SWUPDATE_UNPACK_ROOTFS:
    case SwUpdateController::SWUPDATE_UNPACK_APPLICATION:
        return true;
    default:
        return false;
    }
}

// States of the start-up check: a restart in one of them repeats the check in the same
// process, so a new software that was cut off during its check is still checked as such.
bool isStartupCheckStep(SwUpdateController::SwUpdateStates state)
{
    return (state >= SwUpdateController::SWUPDATE_STARTUP_CHECK && state <= SwUpdateController::SWUPDATE_STARTUP_FAILED)
        || state == SwUpdateController::SWUPDATE_TIMEOUT;
}

} // namespace

SwUpdateController::SwUpdateController(QObject* parent)
    : QObject(parent)
{
    m_espInterfaceTimer.setSingleShot(false);
    m_mcuInterfaceTimer.setSingleShot(false);
    m_stepTimeoutTimer.setSingleShot(false);
    m_espCommandTimer.setSingleShot(true);
    m_interfaceInterruptTimer.setSingleShot(true);
    m_rebootDelayTimer.setSingleShot(true);
    m_lockRetryTimer.setSingleShot(true);
    m_installTimer.setSingleShot(true);
    createStateMachine();

    for (const char* path : { SwUpdateStateFile::Path, EspConfigFile, McuConfigPattern, NominalRootfsFile, IssueFile })
        Runel::ensureExistingDirectory(rooted(path));
}

SwUpdateController::~SwUpdateController()
{
    m_watcher.removePath(stateFilePath());
}

QString SwUpdateController::stateFilePath()
{
    return rooted(SwUpdateStateFile::Path);
}

void SwUpdateController::create(const Peers& peers)
{
    m_peers = peers;
    m_stateFileCorrupted.create(m_peers.notificationCenter,
                                ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED);

    connect(&m_espInterfaceTimer, &QTimer::timeout, this, &SwUpdateController::checkEspInterface);
    connect(&m_mcuInterfaceTimer, &QTimer::timeout, this, &SwUpdateController::checkMcuInterface);
    connect(&m_stepTimeoutTimer, &QTimer::timeout, this, &SwUpdateController::handleTimeout);
    connect(&m_interfaceInterruptTimer, &QTimer::timeout, this, &SwUpdateController::processInterfaceInterruptTimeout);
    connect(&m_espCommandTimer, &QTimer::timeout, this, &SwUpdateController::processEspUpdateCommandTimeout);
    connect(&m_rebootDelayTimer, &QTimer::timeout, this,
            [this] { runCommand({ QStringLiteral("reboot") }, [this](bool ok) { rebootDone(ok); }); });
    connect(&m_lockRetryTimer, &QTimer::timeout, this, [this] { readSwUpdateStateFile(m_startupReadPending); });
    connect(&m_installTimer, &QTimer::timeout, this, [this] {
        const SwUpdateStates state = swUpdateState();
        qCWarning(lcSwUpdate) << "SwUpdateController: no progress of the installation in" << state;
        switch (state) {
        case SWUPDATE_UPLOAD_IN_PROGRESS:
            m_errorReason = QStringLiteral("Timeout: no progress of the upload");
            triggerSwUpdateFileState(SWUPDATE_UPLOAD_FAILED);
            break;
        case SWUPDATE_UPLOAD_COMPLETED:
            m_errorReason = QStringLiteral("Timeout: the update did not start");
            triggerSwUpdateFileState(SWUPDATE_UPLOAD_FAILED);
            break;
        case SWUPDATE_EVALUATE_PACKAGE:
            triggerSwUpdateFileState(SWUPDATE_PACKAGE_FAILED);
            break;
        case SWUPDATE_UNPACK_ROOTFS:
            triggerSwUpdateFileState(SWUPDATE_UNPACK_ROOTFS_FAILED);
            break;
        case SWUPDATE_UNPACK_APPLICATION:
            triggerSwUpdateFileState(SWUPDATE_UNPACK_APPLICATION_FAILED);
            break;
        default:
            break;
        }
    });

    const QString storage = rooted(StorageDir);
    m_watcher.addPath(storage);
    m_watcher.addPath(stateFilePath());
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SwUpdateController::swStateFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SwUpdateController::storageDirectoryChanged);
    readSwUpdateStateFile(true);
}

// ---------------------------------------------------------------------------------------
// Names

QString SwUpdateController::swUpdateStateString(SwUpdateStates state)
{
    return SwUpdateStateFile::stateName(state);
}

QString SwUpdateController::swUpdateProcessString(SwUpdateProcesses process)
{
    return SwUpdateStateFile::processName(process);
}

SwUpdateController::SwUpdateStates SwUpdateController::convertStringToSwUpdateState(const QString& name)
{
    const int state = SwUpdateStateFile::stateFromName(name);
    if (state < 0 || state == SWUPDATE_INIT) {
        qCCritical(lcSwUpdate) << "unknown state detected" << name;
        return SWUPDATE_INIT;
    }
    return SwUpdateStates(state);
}

SwUpdateController::SwUpdateProcesses SwUpdateController::convertStringToSwUpdateProcess(const QString& name)
{
    const int process = SwUpdateStateFile::processFromName(name);
    return process < 0 ? SWU_PROCESS_NORMAL : SwUpdateProcesses(process);
}

// ---------------------------------------------------------------------------------------
// State file

bool SwUpdateController::writeSwUpdateStateFile(const QString& process, const QString& state,
                                                const QString& errorReason, bool progressRequired, int progressValue)
{
    // The record is what the file should say, whether or not this write gets through.
    m_recordProcess = process;
    m_recordState = state;
    m_recordProgress = progressValue;
    if (!SwUpdateStateFile::write(stateFilePath(), process, state, errorReason, progressRequired, progressValue)) {
        if (!m_writeFault) {
            // Full, read-only or not a file: the steps go on in memory; said once.
            m_writeFault = true;
            qCCritical(lcSwUpdate) << "writeSwUpdateStateFile(): cannot write" << stateFilePath()
                                   << ", going on without it";
            m_stateFileCorrupted.activate();
        }
        return false;
    }
    m_writeFault = false;
    qCInfo(lcSwUpdate) << "writeSwUpdateStateFile" << process << state << progressValue;
    return true;
}

void SwUpdateController::writeOwnRecord()
{
    writeSwUpdateStateFile(swUpdateProcessString(m_process), swUpdateStateString(swUpdateState()), m_errorReason,
                           m_progressRequired, m_progressValue);
}

void SwUpdateController::triggerSwUpdateFileState(SwUpdateStates state)
{
    writeSwUpdateStateFile(swUpdateProcessString(m_process), swUpdateStateString(state), m_errorReason,
                           m_progressRequired, m_progressValue);
    // Taken after the entry action has returned, unless another transition came first.
    m_stepPending = true;
    m_stepGeneration = m_transitions;
    const quint64 generation = m_transitions;
    QMetaObject::invokeMethod(
        this,
        [this, state, generation] {
            if (generation != m_transitions)
                return;
            m_stepPending = false;
            processSwUpdateState(state);
        },
        Qt::QueuedConnection);
}

bool SwUpdateController::isUploadAllowed() const
{
    if (isOwnStepPending() || m_commandRunning)
        return false;
    switch (swUpdateState()) {
    case SWUPDATE_IDLE:
    case SWUPDATE_UPLOAD_IN_PROGRESS:
    case SWUPDATE_UPLOAD_COMPLETED:
    case SWUPDATE_UPLOAD_FAILED:
    case SWUPDATE_UPLOAD_ABORTED:
        return true;
    default:
        return false;
    }
}

bool SwUpdateController::isWebWriteAllowed(const QString& process, const QString& state) const
{
    if (!isUploadAllowed())
        return false;
    const int target = SwUpdateStateFile::stateFromName(state);
    const SwUpdateStates from = swUpdateState();
    if (target == SWUPDATE_IDLE)
        return process == swUpdateProcessString(SWU_PROCESS_NORMAL)
            && (from == SWUPDATE_UPLOAD_COMPLETED || from == SWUPDATE_UPLOAD_FAILED || from == SWUPDATE_UPLOAD_ABORTED);
    if (target < SWUPDATE_UPLOAD_IN_PROGRESS || target > SWUPDATE_UPLOAD_ABORTED
        || process != swUpdateProcessString(SWU_PROCESS_UPDATE))
        return false;
    return target == from || isRequestAllowed(SwUpdateStates(target));
}

// What another party may move the controller to: the steps of an upload and of the
// installation that the update script runs, never anything of the start-up check, a
// firmware flash, a roll-back or a reboot.
bool SwUpdateController::isRequestAllowed(SwUpdateStates target) const
{
    if (isOwnStepPending() || m_commandRunning)
        return false;
    const SwUpdateStates from = swUpdateState();
    switch (from) {
    case SWUPDATE_IDLE:
        return target != SWUPDATE_IDLE && m_stateMachine.m_transitions.contains(from * 100 + target);
    case SWUPDATE_UPLOAD_IN_PROGRESS:
        return target != SWUPDATE_IDLE && m_stateMachine.m_transitions.contains(from * 100 + target);
    case SWUPDATE_UPLOAD_COMPLETED:
    case SWUPDATE_UPLOAD_ABORTED:
        return m_stateMachine.m_transitions.contains(from * 100 + target);
    case SWUPDATE_UPLOAD_FAILED:
        // A new upload replaces the failed one on the screen.
        return target == SWUPDATE_UPLOAD_IN_PROGRESS || target == SWUPDATE_UPLOAD_COMPLETED
            || m_stateMachine.m_transitions.contains(from * 100 + target);
    case SWUPDATE_EVALUATE_PACKAGE:
    case SWUPDATE_UNPACK_ROOTFS:
    case SWUPDATE_UNPACK_APPLICATION:
        // Only the script's next steps; it never ends an installation by IDLE.
        return target != SWUPDATE_IDLE && m_stateMachine.m_transitions.contains(from * 100 + target);
    default:
        return false;
    }
}

bool SwUpdateController::setSwUploadCompletedState()
{
    const SwUpdateStates from = swUpdateState();
    if (!isUploadAllowed() || (from != SWUPDATE_UPLOAD_COMPLETED && !isRequestAllowed(SWUPDATE_UPLOAD_COMPLETED))) {
        qCWarning(lcSwUpdate) << "setSwUploadCompletedState(): refused in" << from;
        return false;
    }
    setSwUpdateProcess(SWU_PROCESS_UPDATE);
    m_errorReason.clear();
    setProgressValue(0);
    writeSwUpdateStateFile(swUpdateProcessString(SWU_PROCESS_UPDATE), swUpdateStateString(SWUPDATE_UPLOAD_COMPLETED),
                           QString(), false, 0);
    if (from == SWUPDATE_UPLOAD_COMPLETED)
        m_installTimer.start(m_intervals.uploadTimeoutMs);
    else
        processSwUpdateState(SWUPDATE_UPLOAD_COMPLETED);
    return true;
}

void SwUpdateController::setSwUploadFailedState(const QString& reason)
{
    const SwUpdateStates from = swUpdateState();
    // Only the installation that StartFirmwareUpdate began; an upload still running is not its own.
    if (from != SWUPDATE_UPLOAD_COMPLETED) {
        qCInfo(lcSwUpdate) << "setSwUploadFailedState(): no installation waiting in" << from;
        return;
    }
    m_errorReason = reason.left(SwUpdateStateFile::MaxReasonChars);
    writeSwUpdateStateFile(swUpdateProcessString(m_process), swUpdateStateString(SWUPDATE_UPLOAD_FAILED), m_errorReason,
                           false, 0);
    processSwUpdateState(SWUPDATE_UPLOAD_FAILED);
}

void SwUpdateController::readAtStartup()
{
    const QString path = stateFilePath();
    QJsonObject content;
    const SwUpdateStateFile::ReadStatus status = SwUpdateStateFile::read(path, &content);
    if (status == SwUpdateStateFile::ReadStatus::Busy && ++m_busyReads <= 3) {
        // Another program is writing it: its content decides the start.
        qCWarning(lcSwUpdate) << "readSwUpdateStateFile(): state file busy, reading again later";
        m_lockRetryTimer.start(m_intervals.lockRetryMs);
        return;
    }
    m_startupReadPending = false;
    m_busyReads = 0;
    if (status == SwUpdateStateFile::ReadStatus::Unreadable) {
        // Like a broken database: kept for a look, and a new file takes its place.
        const QString aside = path + QStringLiteral(".broken-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        // rename(2): QFile would not move a folder.
        const bool moved = qgetenv("ZYR_STATE_FILE_FAULT") != "readonly"
            && std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
        qCCritical(lcSwUpdate) << "readSwUpdateStateFile(): state file unreadable,"
                               << (moved ? "moved aside to" : "cannot move it aside to") << aside;
        m_stateFileCorrupted.activate();
    }
    if (status != SwUpdateStateFile::ReadStatus::Ok) {
        // First start, or no usable file: a plain start.
        writeSwUpdateStateFile(swUpdateProcessString(SWU_PROCESS_NORMAL), swUpdateStateString(SWUPDATE_IDLE), QString(),
                               false, 0);
        setSwUpdateProcess(SWU_PROCESS_NORMAL);
        qCInfo(lcSwUpdate) << "Update:" << swUpdateProcessString(m_process)
                           << swUpdateStateString(SWUPDATE_STARTUP_CHECK);
        processSwUpdateState(SWUPDATE_STARTUP_CHECK);
        return;
    }
    if (content.isEmpty()) {
        // Corrupt: no check, straight to normal operation.
        m_stateFileCorrupted.activate();
        setSwUpdateProcess(SWU_PROCESS_NORMAL);
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        return;
    }
    const SwUpdateProcesses process
        = convertStringToSwUpdateProcess(content.value(QStringLiteral("Process")).toString());
    const SwUpdateStates state = convertStringToSwUpdateState(content.value(QStringLiteral("State")).toString());
    m_errorReason = content.value(QStringLiteral("ErrorReason")).toString();
    setProgressValue(content.value(QStringLiteral("ProgressValue")).toInt(0));
    m_stateFileCorrupted.deactivate();
    if (state == SWUPDATE_STARTUP_FAILED && process == SWU_PROCESS_UPDATE) {
        // Cut off during the roll-back: finish it, the new software has already failed.
        setSwUpdateProcess(SWU_PROCESS_UPDATE);
        qCInfo(lcSwUpdate) << "Update:" << swUpdateProcessString(m_process) << swUpdateStateString(state);
        emit swUpdateStarted();
        processSwUpdateState(SWUPDATE_STARTUP_FAILED);
        return;
    }
    // After a reboot that an installation or a roll-back asked for, or one that cut off
    // its check, the check runs in that process; after any other start in NORMAL.
    setSwUpdateProcess(state == SWUPDATE_REBOOT || isStartupCheckStep(state) ? process : SWU_PROCESS_NORMAL);
    qCInfo(lcSwUpdate) << "Update:" << swUpdateProcessString(m_process) << swUpdateStateString(SWUPDATE_STARTUP_CHECK);
    processSwUpdateState(SWUPDATE_STARTUP_CHECK);
}

void SwUpdateController::readSwUpdateStateFile(bool startup)
{
    m_startupReadPending = startup;
    if (startup) {
        readAtStartup();
        return;
    }
    if (swUpdateState() == SWUPDATE_INIT)
        return;
    QJsonObject content;
    switch (SwUpdateStateFile::read(stateFilePath(), &content)) {
    case SwUpdateStateFile::ReadStatus::Ok:
        m_busyReads = 0;
        break;
    case SwUpdateStateFile::ReadStatus::Busy:
        // The writer's change brings another notification; one retry covers a lost one.
        if (++m_busyReads <= 3)
            m_lockRetryTimer.start(m_intervals.lockRetryMs);
        return;
    case SwUpdateStateFile::ReadStatus::Missing:
        writeOwnRecord();
        return;
    case SwUpdateStateFile::ReadStatus::Unreadable:
        // A folder is left alone; a file too big to be a request is garbage like any other.
        if (!QFileInfo(stateFilePath()).isDir())
            replaceGarbage();
        return;
    }
    if (content.isEmpty()) {
        replaceGarbage();
        return;
    }
    applyRequest(content);
}

// Garbage is no request: the notification tells, the record replaces it. Not again after
// a failed write: its own notification of the folder would bring us back here at once.
void SwUpdateController::replaceGarbage()
{
    m_stateFileCorrupted.activate();
    if (!m_writeFault)
        writeOwnRecord();
}

// A change of the file by anyone: our own record coming back, a progress report, or a
// request to move on.
void SwUpdateController::applyRequest(const QJsonObject& content)
{
    const QString processText = content.value(QStringLiteral("Process")).toString();
    const QString stateText = content.value(QStringLiteral("State")).toString();
    const int progress = content.value(QStringLiteral("ProgressValue")).toInt(0);
    if (processText == m_recordProcess && stateText == m_recordState && progress == m_recordProgress)
        return;
    m_stateFileCorrupted.deactivate();
    const SwUpdateStates target = convertStringToSwUpdateState(stateText);
    const SwUpdateStates current = swUpdateState();
    const QString ownProcess = swUpdateProcessString(m_process);
    if (target == current && processText == ownProcess && !isOwnStepPending() && !m_commandRunning) {
        // The same step with news: an upload's or an installation's progress. Only a new
        // highest value is progress; a writer stepping back and forth must not hold the
        // update screen.
        m_recordProgress = progress;
        if (progress > m_progressPeak) {
            m_progressPeak = progress;
            if (m_installTimer.isActive())
                m_installTimer.start();
        }
        setProgressValue(progress);
        return;
    }
    if (target == current || !isRequestAllowed(target)) {
        qCWarning(lcSwUpdate) << "SwUpdateController::processSwUpdateState() Illegal state transition from" << current
                              << "to" << target << "requested as" << processText;
        writeOwnRecord();
        return;
    }
    qCInfo(lcSwUpdate) << "Update:" << processText << stateText;
    // An upload and an installation are an update, whatever the writer called them.
    if (target == SWUPDATE_IDLE)
        setSwUpdateProcess(SWU_PROCESS_NORMAL);
    else if (target <= SWUPDATE_REBOOT)
        setSwUpdateProcess(SWU_PROCESS_UPDATE);
    m_errorReason = content.value(QStringLiteral("ErrorReason")).toString();
    setProgressValue(progress);
    m_recordProcess = swUpdateProcessString(m_process);
    m_recordState = stateText;
    m_recordProgress = progress;
    if (processText != m_recordProcess)
        writeSwUpdateStateFile(m_recordProcess, stateText, m_errorReason, m_progressRequired, progress);
    processSwUpdateState(target);
}

void SwUpdateController::swStateFileChanged()
{
    readSwUpdateStateFile(false);
}

void SwUpdateController::storageDirectoryChanged()
{
    // A file replaced by rename drops out of the file watch.
    const QString path = stateFilePath();
    m_watcher.removePath(path);
    m_watcher.addPath(path);
    readSwUpdateStateFile(false);
}

// ---------------------------------------------------------------------------------------
// Transitions

bool SwUpdateController::processSwUpdateState(SwUpdateStates state)
{
    qCInfo(lcSwUpdate) << "processSwUpdateState()" << state;
    if (m_peers.wakeUp)
        m_peers.wakeUp();
    const SwUpdateStates from = swUpdateState();
    // Counted first: a step the entry action requests belongs to the new state.
    ++m_transitions;
    if (m_stateMachine.stateTransition(state)) {
        emit swUpdateStateChanged();
        return true;
    }
    qCWarning(lcSwUpdate) << "SwUpdateController::processSwUpdateState() Illegal state transition from" << from << "to"
                          << state;
    --m_transitions;
    // Nothing changes; the file shows what the controller is in.
    writeOwnRecord();
    return false;
}

void SwUpdateController::createStateMachine()
{
    auto& table = m_stateMachine.m_transitions;
    for (int s = SWUPDATE_IDLE; s <= SWUPDATE_INIT; ++s) {
        table.insert(s * 100 + s, 1);
        table.insert(s * 100 + SWUPDATE_IDLE, 1);
    }
    const QList<QPair<int, QList<int>>> allowed = {
        { 0, { 1, 2, 5, 6, 7, 8, 19, 25 } },
        { 1, { 2, 3, 4, 5, 8 } },
        { 2, { 3, 5, 8 } },
        { 3, { 4 } },
        { 4, { 3 } },
        { 5, { 6, 7, 8, 9, 10 } },
        { 8, { 9, 10 } },
        { 10, { 11, 12 } },
        { 13, { 14, 16, 33 } },
        { 14, { 15, 28 } },
        { 15, { 28, 29 } },
        { 16, { 17, 18 } },
        { 17, { 22, 29 } },
        { 18, { 14, 19, 22, 28, 32 } },
        { 19, { 20, 21, 32 } },
        { 20, { 29 } },
        { 21, { 14, 20, 22, 28, 32 } },
        { 22, { 23, 24 } },
        { 23, { 29 } },
        { 24, { 14, 25, 28, 32 } },
        { 25, { 26, 27, 32 } },
        { 26, { 29 } },
        { 27, { 14, 26, 28, 32 } },
        { 28, { 30, 31 } },
        { 29, { 12 } },
        { 32, { 29 } },
        { 33, { 13, 29 } },
    };
    for (const auto& entry : allowed)
        for (int to : entry.second)
            table.insert(entry.first * 100 + to, 1);

    auto add = [this](SwUpdateStates state, std::function<void()> action) {
        m_stateMachine.addStateDescription(state, [this, action] {
            setUpdateCompScreen(false);
            m_progressPeak = m_progressValue;
            if (isInstallStep(swUpdateState()))
                m_installTimer.start(swUpdateState() <= SWUPDATE_UPLOAD_COMPLETED ? m_intervals.uploadTimeoutMs
                                                                                  : m_intervals.installStepTimeoutMs);
            else
                m_installTimer.stop();
            action();
        });
    };
    add(SWUPDATE_IDLE, [this] { activateIdleState(); });
    add(SWUPDATE_UPLOAD_IN_PROGRESS, [this] {
        setSwUpdateInfo(QStringLiteral("Upload in progress"));
        setProgressRequired(true);
        emit swUpdateStarted();
    });
    add(SWUPDATE_UPLOAD_COMPLETED, [this] {
        setSwUpdateInfo(QStringLiteral("Upload completed.\nWaiting for update."));
        setProgressRequired(false);
        emit swUpdateStarted();
    });
    add(SWUPDATE_UPLOAD_FAILED, [this] { activateUploadFailedState(); });
    add(SWUPDATE_UPLOAD_ABORTED, [this] {
        activateFailureToIdle(QStringLiteral("Package Upload aborted"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UPLOAD_ABORTED);
    });
    add(SWUPDATE_EVALUATE_PACKAGE, [this] {
        setSwUpdateInfo(QStringLiteral("Checking update package"));
        setProgressRequired(false);
    });
    add(SWUPDATE_PACKAGE_FAILED, [this] {
        activateFailureToIdle(QStringLiteral("Update package corrupt"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED);
    });
    add(SWUPDATE_PACKAGE_NO_UPGRADE, [this] {
        activateFailureToIdle(QStringLiteral("Update package is no upgrade"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_PACKAGE_NO_UPGRADE);
    });
    add(SWUPDATE_UNPACK_ROOTFS, [this] { activateUnpackState(QStringLiteral("Unpack image #1 of 2"), 25); });
    add(SWUPDATE_UNPACK_ROOTFS_FAILED, [this] {
        activateFailureToIdle(QStringLiteral("Unpacking image #1 failed"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED);
    });
    add(SWUPDATE_UNPACK_APPLICATION, [this] { activateUnpackState(QStringLiteral("Unpack image #2 of 2"), 6); });
    add(SWUPDATE_UNPACK_APPLICATION_FAILED, [this] {
        activateFailureToIdle(QStringLiteral("Unpacking image #2 failed"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED);
    });
    add(SWUPDATE_REBOOT, [this] { activateRebootState(); });
    add(SWUPDATE_STARTUP_CHECK, [this] { activateStartupCheckState(); });
    add(SWUPDATE_CHECK_ROOTFS, [this] { activateCheckRootFsState(); });
    add(SWUPDATE_ROOTFS_FAILED, [this] { activateRootfsFailedState(); });
    add(SWUPDATE_ESP_CHECK_INTERFACE, [this] { activateEspCheckInterfaceState(); });
    add(SWUPDATE_ESP_INTERFACE_FAILED, [this] {
        setProgressRequired(false);
        m_errorReason = QStringLiteral("Internal interface failed");
        raise(ZyrSqliteTypes::SqliteNotificationType_ESP_INTERFACE_FAILED);
        triggerSwUpdateFileState(SWUPDATE_MCU_CHECK_INTERFACE);
    });
    add(SWUPDATE_ESP_CHECK_VERSION, [this] { activateEspCheckVersionState(); });
    add(SWUPDATE_ESP_UPDATE_IN_PROGRESS, [this] { activateEspUpdateInProgressState(); });
    add(SWUPDATE_ESP_UPDATE_FAILED, [this] {
        setProgressRequired(false);
        m_errorReason = QStringLiteral("Driver board update failed");
        triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
    });
    add(SWUPDATE_ESP_VALIDATE_VERSION, [this] { activateEspValidateVersionState(); });
    add(SWUPDATE_MCU_CHECK_INTERFACE, [this] { activateMcuCheckInterfaceState(); });
    add(SWUPDATE_MCU_INTERFACE_FAILED, [this] {
        setProgressRequired(false);
        m_errorReason = QStringLiteral("MCU interface failed");
        raise(ZyrSqliteTypes::SqliteNotificationType_MCU_INTERFACE_FAILED);
        triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
    });
    add(SWUPDATE_MCU_CHECK_VERSION, [this] { activateMcuCheckVersionState(); });
    add(SWUPDATE_MCU_UPDATE_IN_PROGRESS, [this] { activateMcuUpdateInProgressState(); });
    add(SWUPDATE_MCU_UPDATE_FAILED, [this] {
        setProgressRequired(false);
        m_errorReason = QStringLiteral("MCU update failed");
        raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_MCU_UPDATE_FAILED);
        triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
    });
    add(SWUPDATE_MCU_VALIDATE_VERSION, [this] { activateMcuValidateVersionState(); });
    add(SWUPDATE_STARTUP_COMPLETED, [this] { activateStartupCompletedState(); });
    add(SWUPDATE_STARTUP_FAILED, [this] { activateStartUpFailedState(); });
    add(SWUPDATE_UPDATE_COMPLETED, [this] { activateUpdateCompletedState(); });
    add(SWUPDATE_UPDATE_FAILED, [this] { activateUpdateFailedState(); });
    add(SWUPDATE_TIMEOUT, [this] { activateTimeoutState(); });
}

// ---------------------------------------------------------------------------------------
// Entry actions

void SwUpdateController::activateIdleState()
{
    qCInfo(lcSwUpdate) << "SwUpdateController::activateIdleState()";
    stopEverything();
    setSwUpdateInfo(QString());
    setProgressRequired(false);
    m_errorReason.clear();
    setSwUpdateProcess(SWU_PROCESS_NORMAL);
    emit swUpdateStopped();
}

void SwUpdateController::stopEverything()
{
    m_espInterfaceTimer.stop();
    m_mcuInterfaceTimer.stop();
    m_stepTimeoutTimer.stop();
    m_interfaceInterruptTimer.stop();
    m_rebootDelayTimer.stop();
    m_installTimer.stop();
    QObject::disconnect(m_infoConnection);
    disconnectMcuUpdate();
    if (m_espStatusConnection) {
        // A transfer the board is still taking must not be left half done.
        QObject::disconnect(m_espStatusConnection);
        m_espStatusConnection = {};
        m_espCommandTimer.stop();
        if (m_peers.espDriver)
            m_peers.espDriver->swUpdateDriver()->sendCmd(SwUpdateCmd::Abort);
    }
    m_espCommandTimer.stop();
}

void SwUpdateController::activateUploadFailedState()
{
    // Failed before anything was installed: the reason stays on the screen until the user
    // has seen it.
    const QString detail = m_errorReason;
    setProgressRequired(false);
    m_errorReason = detail.isEmpty() ? QStringLiteral("Package Upload failed") : detail;
    setSwUpdateInfo(detail.isEmpty() ? QStringLiteral("Package Upload failed")
                                     : QStringLiteral("Package Upload failed\n") + detail);
    raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
    setUpdateCompScreen(true);
    emit swUpdateStarted();
}

void SwUpdateController::activateFailureToIdle(const QString& reason, ZyrSqliteTypes::SqliteNotificationType type)
{
    setProgressRequired(false);
    m_errorReason = reason;
    raise(type);
    triggerSwUpdateFileState(SWUPDATE_IDLE);
    emit swUpdateStopped();
}

void SwUpdateController::activateUnpackState(const QString& info, int autoTimerSeconds)
{
    setSwUpdateInfo(info);
    setProgressRequired(true);
    setProgressValue(0);
    // Reset first, so the screen sees a change even when the same value was set before.
    setProgressBarAutoTimer(0);
    setProgressBarAutoTimer(autoTimerSeconds);
}

void SwUpdateController::activateRebootState()
{
    setSwUpdateInfo(QStringLiteral("Reboot system"));
    setProgressRequired(false);
    m_rebootDelayTimer.start(m_intervals.rebootDelayMs);
}

void SwUpdateController::rebootDone(bool succeeded)
{
    if (succeeded)
        return;
    // The system stays up: leave the update screen rather than wait for a reboot that
    // does not come.
    qCCritical(lcSwUpdate) << "activateRebootState(): reboot has failed !!";
    m_errorReason = QStringLiteral("Reboot failed");
    triggerSwUpdateFileState(SWUPDATE_IDLE);
}

void SwUpdateController::activateStartupCheckState()
{
    setSwUpdateInfo(isUpdateOrRollback() ? QStringLiteral("Continue update after reboot")
                                         : QStringLiteral("Grinder startup"));
    setProgressRequired(false);
    clearSwUpdatePackage();
    emit swUpdateStarted();
    triggerSwUpdateFileState(SWUPDATE_ESP_CHECK_INTERFACE);
}

void SwUpdateController::clearSwUpdatePackage()
{
    QDir storage(rooted(StorageDir));
    const QStringList packages = storage.entryList({ QStringLiteral("*.swu") }, QDir::Files);
    for (const QString& package : packages) {
        if (!storage.remove(package))
            qCWarning(lcSwUpdate) << "clearSwUpdatePackage(): cannot remove" << package;
    }
}

void SwUpdateController::activateCheckRootFsState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check image #1"));
    setProgressRequired(false);
    triggerSwUpdateFileState(checkRootfs() ? SWUPDATE_STARTUP_COMPLETED : SWUPDATE_ROOTFS_FAILED);
}

void SwUpdateController::activateRootfsFailedState()
{
    setProgressRequired(false);
    m_errorReason = QStringLiteral("Update image #1 failed");
    if (isUpdateOrRollback()) {
        raise(ZyrSqliteTypes::SqliteNotificationType_STARTUP_ROOTFS_VERSION_FAILED);
        triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
    } else {
        triggerSwUpdateFileState(SWUPDATE_STARTUP_COMPLETED);
    }
}

void SwUpdateController::activateStartupCompletedState()
{
    switch (m_process) {
    case SWU_PROCESS_NORMAL:
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        break;
    case SWU_PROCESS_UPDATE:
        triggerSwUpdateFileState(SWUPDATE_UPDATE_COMPLETED);
        break;
    case SWU_PROCESS_ROLLBACK:
        triggerSwUpdateFileState(SWUPDATE_UPDATE_FAILED);
        break;
    }
}

void SwUpdateController::activateStartUpFailedState()
{
    switch (m_process) {
    case SWU_PROCESS_UPDATE:
        // The new software failed its check: restore the previous one and reboot into it.
        setSwUpdateProcess(SWU_PROCESS_ROLLBACK);
        raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_STARTUP_FAILED);
        m_rollbackAppFailed = false;
        runCommand({ QStringLiteral("rollback"), QStringLiteral("app") }, [this](bool ok) { rollbackAppDone(ok); });
        break;
    case SWU_PROCESS_ROLLBACK:
        setSwUpdateInfo(QStringLiteral("Startup failed!\n%1").arg(m_errorReason));
        raise(ZyrSqliteTypes::SqliteNotificationType_ROLLBACK_STARTUP_FAILED);
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        emit swUpdateStopped();
        break;
    case SWU_PROCESS_NORMAL:
        setSwUpdateInfo(QStringLiteral("Startup failed!\n%1").arg(m_errorReason));
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        emit swUpdateStopped();
        break;
    }
}

void SwUpdateController::rollbackAppDone(bool succeeded)
{
    m_rollbackAppFailed = !succeeded;
    runCommand({ QStringLiteral("rollback"), QStringLiteral("rootfs") }, [this](bool rootfsOk) {
        if (m_rollbackAppFailed) {
            qCCritical(lcSwUpdate) << "activateStartUpFailedState(): Rollback of app has failed !!";
            raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ROLLBACK_APP_FAILED);
        }
        if (!rootfsOk) {
            qCCritical(lcSwUpdate) << "activateStartUpFailedState(): Rollback of rootfs has failed !!";
            raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ROLLBACK_ROOTFS_FAILED);
        }
        triggerSwUpdateFileState(SWUPDATE_REBOOT);
    });
}

void SwUpdateController::activateUpdateCompletedState()
{
    qCInfo(lcSwUpdate) << "activateUpdateCompletedState";
    raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_COMPLETED);
    if (m_peers.deviceInfo)
        addEvent(ZyrSqliteTypes::SqliteEventType_SW_UPDATE_PACKAGE,
                 m_peers.deviceInfo->packageSwVersion() + QStringLiteral("/Build ")
                     + m_peers.deviceInfo->packageBuildNo());
    setSwUpdateProcess(SWU_PROCESS_NORMAL);
    setSwUpdateInfo(QStringLiteral("Software update successfully completed"));
    triggerSwUpdateFileState(SWUPDATE_IDLE);
    emit swUpdateStopped();
}

void SwUpdateController::activateUpdateFailedState()
{
    raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ROLLED_BACK);
    setSwUpdateProcess(SWU_PROCESS_NORMAL);
    triggerSwUpdateFileState(SWUPDATE_IDLE);
    emit swUpdateStopped();
}

void SwUpdateController::activateTimeoutState()
{
    setSwUpdateInfo(QStringLiteral("Timeout due to: ") + m_errorReason);
    triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
}

void SwUpdateController::userAcknowlegeCall()
{
    const SwUpdateStates state = swUpdateState();
    if (state == SWUPDATE_STARTUP_FAILED || state == SWUPDATE_UPDATE_COMPLETED || state == SWUPDATE_UPDATE_FAILED
        || state == SWUPDATE_UPLOAD_FAILED) {
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        emit swUpdateStopped();
        return;
    }
    qCWarning(lcSwUpdate) << "SwUpdateController::userAcknowlegeCall() receive acknowledge in illegal state"
                          << swUpdateStateString(state);
}

// ---------------------------------------------------------------------------------------
// Link and version checks

void SwUpdateController::activateEspCheckInterfaceState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check internal interface"));
    setProgressRequired(false);
    startPeriodicEspInterfaceCheck();
}

void SwUpdateController::startPeriodicEspInterfaceCheck()
{
    qCInfo(lcSwUpdate) << "startPeriodicEspInterfaceCheck()";
    m_espInterfacePolls = 0;
    m_espInterfaceTimer.start(m_intervals.interfacePollMs);
}

void SwUpdateController::checkEspInterface()
{
    qCInfo(lcSwUpdate) << "SwUpdateController::checkEspInterface()";
    if (m_espInterfacePolls > 5) {
        m_espInterfaceTimer.stop();
        m_espInterfacePolls = 0;
        qCWarning(lcSwUpdate) << "checkInternalInterface: timeout -> no interface detected";
        triggerSwUpdateFileState(SWUPDATE_ESP_INTERFACE_FAILED);
        return;
    }
    ++m_espInterfacePolls;
    if (m_peers.espDriver && m_peers.espDriver->isConnected()) {
        m_espInterfaceTimer.stop();
        m_espInterfacePolls = 0;
        qCInfo(lcSwUpdate) << "checkInternalInterface: successfull!";
        triggerSwUpdateFileState(SWUPDATE_ESP_CHECK_VERSION);
    }
}

void SwUpdateController::activateEspCheckVersionState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check ESP version"));
    setProgressRequired(false);
    QObject::disconnect(m_infoConnection);
    m_infoConnection = connect(m_peers.deviceInfo, &DeviceInfoCollector::espInfosChanged, this,
                               &SwUpdateController::checkEspVersion);
    m_stepTimeoutTimer.start(m_intervals.versionTimeoutMs);
    if (m_peers.deviceInfo->espInfosCollected())
        checkEspVersion();
}

void SwUpdateController::checkEspVersion()
{
    if (!m_peers.deviceInfo->espInfosCollected()) {
        qCWarning(lcSwUpdate) << "SwUpdateController::checkEspVersion() infos not collected";
        return;
    }
    QObject::disconnect(m_infoConnection);
    m_stepTimeoutTimer.stop();
    const QString expected = espUpdateSwVersionString();
    const QString current = m_peers.deviceInfo->espSwVersion();
    qCInfo(lcSwUpdate) << "SwUpdateController::checkEspVersion() expected" << expected << "current" << current;
    triggerSwUpdateFileState(expected == current ? SWUPDATE_MCU_CHECK_INTERFACE : SWUPDATE_ESP_UPDATE_IN_PROGRESS);
}

void SwUpdateController::activateEspValidateVersionState()
{
    setSwUpdateInfo(QStringLiteral("Validate ESP version"));
    setProgressRequired(false);
    m_peers.deviceInfo->resetEspInfosCollected();
    // The board restarts into its new firmware: a fresh link brings its new version.
    m_peers.espDriver->protocolStack()->closePort();
    m_interfaceInterruptTimer.start(m_intervals.interfaceInterruptMs);
    QObject::disconnect(m_infoConnection);
    m_infoConnection = connect(m_peers.deviceInfo, &DeviceInfoCollector::espInfosChanged, this,
                               &SwUpdateController::validateEspVersion);
    m_stepTimeoutTimer.start(m_intervals.versionTimeoutMs);
    validateEspVersion();
}

void SwUpdateController::validateEspVersion()
{
    if (!m_peers.deviceInfo->espInfosCollected())
        return;
    validateVersion(QStringLiteral("SwUpdateController::validateEspVersion()"), espUpdateSwVersionString(),
                    m_peers.deviceInfo->espSwVersion(), ZyrSqliteTypes::SqliteEventType_SW_UPDATE_ESP,
                    ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_FAILED,
                    SWUPDATE_MCU_CHECK_INTERFACE, SWUPDATE_ESP_UPDATE_FAILED);
}

// The board restarted into its new firmware and reported its version: next step or failure.
void SwUpdateController::validateVersion(const QString& caller, const QString& expected, const QString& current,
                                         ZyrSqliteTypes::SqliteEventTypes event,
                                         ZyrSqliteTypes::SqliteNotificationType failure, SwUpdateStates next,
                                         SwUpdateStates failed)
{
    QObject::disconnect(m_infoConnection);
    m_stepTimeoutTimer.stop();
    qCInfo(lcSwUpdate) << qUtf8Printable(caller) << "expected" << expected << "current" << current;
    if (expected == current) {
        addEvent(event, expected);
        triggerSwUpdateFileState(next);
    } else {
        raise(failure);
        triggerSwUpdateFileState(failed);
    }
}

void SwUpdateController::activateMcuCheckInterfaceState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check MCU interface"));
    setProgressRequired(false);
    startPeriodicMcuInterfaceCheck();
}

void SwUpdateController::startPeriodicMcuInterfaceCheck()
{
    qCInfo(lcSwUpdate) << "startPeriodicMcuInterfaceCheck()";
    m_mcuInterfacePolls = 0;
    m_mcuInterfaceTimer.start(m_intervals.interfacePollMs);
}

void SwUpdateController::checkMcuInterface()
{
    if (m_mcuInterfacePolls > 5) {
        m_mcuInterfaceTimer.stop();
        m_mcuInterfacePolls = 0;
        qCWarning(lcSwUpdate) << "checkMcuInterface: timeout -> no interface detected";
        triggerSwUpdateFileState(SWUPDATE_MCU_INTERFACE_FAILED);
        return;
    }
    ++m_mcuInterfacePolls;
    if (m_peers.mcuIgnored || (m_peers.mcuDriver && m_peers.mcuDriver->isMcuAlive())) {
        m_mcuInterfaceTimer.stop();
        m_mcuInterfacePolls = 0;
        qCInfo(lcSwUpdate) << "checkMcuInterface: successfull!";
        triggerSwUpdateFileState(SWUPDATE_MCU_CHECK_VERSION);
    }
}

void SwUpdateController::activateMcuCheckVersionState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check MCU version"));
    setProgressRequired(false);
    QObject::disconnect(m_infoConnection);
    m_infoConnection = connect(m_peers.deviceInfo, &DeviceInfoCollector::mcuInfosChanged, this,
                               &SwUpdateController::checkMcuVersion);
    m_stepTimeoutTimer.start(m_intervals.versionTimeoutMs);
    if (m_peers.deviceInfo->mcuInfosCollected())
        checkMcuVersion();
}

void SwUpdateController::checkMcuVersion()
{
    if (m_peers.mcuIgnored) {
        QObject::disconnect(m_infoConnection);
        m_stepTimeoutTimer.stop();
        triggerSwUpdateFileState(SWUPDATE_CHECK_ROOTFS);
        return;
    }
    if (!m_peers.deviceInfo->mcuInfosCollected())
        return;
    QObject::disconnect(m_infoConnection);
    m_stepTimeoutTimer.stop();
    const QString expected = mcuUpdateSwVersionString();
    const QString current = m_peers.deviceInfo->mcuSwVersion();
    qCInfo(lcSwUpdate) << "SwUpdateController::checkMcuVersion() expected" << expected << "current" << current;
    triggerSwUpdateFileState(expected == current ? SWUPDATE_CHECK_ROOTFS : SWUPDATE_MCU_UPDATE_IN_PROGRESS);
}

void SwUpdateController::activateMcuValidateVersionState()
{
    setSwUpdateInfo(QStringLiteral("Validate MCU version"));
    setProgressRequired(false);
    m_peers.deviceInfo->resetMcuInfosCollected();
    m_peers.mcuDriver->close();
    m_interfaceInterruptTimer.start(m_intervals.interfaceInterruptMs);
    QObject::disconnect(m_infoConnection);
    m_infoConnection = connect(m_peers.deviceInfo, &DeviceInfoCollector::mcuInfosChanged, this,
                               &SwUpdateController::validateMcuVersion);
    m_stepTimeoutTimer.start(m_intervals.versionTimeoutMs);
    validateMcuVersion();
}

void SwUpdateController::validateMcuVersion()
{
    if (!m_peers.deviceInfo->mcuInfosCollected())
        return;
    validateVersion(QStringLiteral("SwUpdateController::validateMcuVersion()"), mcuUpdateSwVersionString(),
                    m_peers.deviceInfo->mcuSwVersion(), ZyrSqliteTypes::SqliteEventType_SW_UPDATE_MCU,
                    ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_MCU_VALIDATE_VERSION_FAILED, SWUPDATE_CHECK_ROOTFS,
                    SWUPDATE_MCU_UPDATE_FAILED);
}

void SwUpdateController::processInterfaceInterruptTimeout()
{
    const SwUpdateStates state = swUpdateState();
    qCInfo(lcSwUpdate) << "SwUpdateController::processInterfaceInterruptTimeout(), state" << state;
    if (state == SWUPDATE_ESP_VALIDATE_VERSION) {
        qCInfo(lcSwUpdate) << "SwUpdateController::processInterfaceInterruptTimeout(), open ESP port again";
        m_peers.espDriver->protocolStack()->openPort();
    } else if (state == SWUPDATE_MCU_VALIDATE_VERSION) {
        qCInfo(lcSwUpdate) << "SwUpdateController::processInterfaceInterruptTimeout(), open MCU port again";
        m_peers.mcuDriver->open();
    } else {
        qCWarning(lcSwUpdate) << "SwUpdateController::processInterfaceInterruptTimeout() unexpected state";
    }
}

QString SwUpdateController::espUpdateSwVersionString() const
{
    QJsonObject config;
    if (!JsonHelper::readJsonFile(rooted(EspConfigFile), config)) {
        qCCritical(lcSwUpdate) << "SwUpdateController::espUpdateSwVersionString() cannot read version file";
        return QString();
    }
    return config.value(QStringLiteral("VERSION_NO")).toString() + QLatin1Char('-')
        + config.value(QStringLiteral("BUILD_NO")).toString();
}

QString SwUpdateController::mcuUpdateSwVersionString() const
{
    const int boardType = m_peers.mcuDriver ? m_peers.mcuDriver->mcuBoardType() : 0;
    QJsonObject config;
    if (!JsonHelper::readJsonFile(rooted(McuConfigPattern).arg(boardType), config)) {
        qCCritical(lcSwUpdate) << "SwUpdateController::mcuUpdateSwVersionString() cannot read MCU version file";
        return QString();
    }
    return config.value(QStringLiteral("SwVersion")).toString();
}

QString SwUpdateController::espUpdateFile() const
{
    QJsonObject config;
    if (!JsonHelper::readJsonFile(rooted(EspConfigFile), config))
        return QString();
    const QString name = config.value(QStringLiteral("FILE")).toString();
    // The image lies in the firmware folder; a name that leaves it names no image.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return QString();
    return rooted(FirmwareDir) + name;
}

bool SwUpdateController::checkRootfs() const
{
    const QString installed = rootfsVersionIn(readLatin1UpToNul(rooted(IssueFile)));
    const QString nominalPath = rooted(NominalRootfsFile);
    if (!QFile::exists(nominalPath)) {
        qCWarning(lcSwUpdate) << "checkRootfs(): nominal file not existing, copy from installed version";
        QFile::copy(rooted(IssueFile), nominalPath);
    }
    const QString nominal = rootfsVersionIn(readLatin1UpToNul(nominalPath));
    if (!nominal.isEmpty() && nominal == installed)
        return true;
    qCCritical(lcSwUpdate).nospace() << "checkRootfs(): failed " << nominal << "!=" << installed;
    return false;
}

void SwUpdateController::handleTimeout()
{
    const SwUpdateStates state = swUpdateState();
    auto fail = [this](const char* log, QString reason, ZyrSqliteTypes::SqliteNotificationType type) {
        qCWarning(lcSwUpdate) << "SwUpdateController::handleTimeout() timeout" << log;
        QObject::disconnect(m_infoConnection);
        m_stepTimeoutTimer.stop();
        m_errorReason = std::move(reason);
        triggerSwUpdateFileState(SWUPDATE_TIMEOUT);
        raise(type);
    };
    switch (state) {
    case SWUPDATE_ESP_CHECK_VERSION:
        fail("SWUPDATE_ESP_CHECK_VERSION", QStringLiteral("Timeout: ESP check version"),
             ZyrSqliteTypes::SqliteNotificationType_STARTUP_ESP_CHECK_VERSION_TIMEOUT);
        break;
    case SWUPDATE_ESP_UPDATE_IN_PROGRESS:
        qCWarning(lcSwUpdate) << "SwUpdateController::handleTimeout() timeout SWUPDATE_ESP_UPDATE_IN_PROGRESS";
        swEspUpdateFailure(true);
        raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_TIMEOUT);
        break;
    case SWUPDATE_ESP_VALIDATE_VERSION:
        fail("SWUPDATE_ESP_VALIDATE_VERSION", QStringLiteral("Timeout: ESP validate version"),
             ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_TIMEOUT);
        break;
    case SWUPDATE_MCU_CHECK_VERSION:
        fail("SWUPDATE_MCU_CHECK_VERSION", QStringLiteral("Timeout: MCU check version"),
             ZyrSqliteTypes::SqliteNotificationType_STARTUP_MCU_CHECK_VERSION_TIMEOUT);
        break;
    case SWUPDATE_MCU_UPDATE_IN_PROGRESS:
        disconnectMcuUpdate();
        fail("SWUPDATE_MCU_UPDATE_IN_PROGRESS", QStringLiteral("Timeout: MCU update in progress"),
             ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_MCU_UPDATE_TIMEOUT);
        break;
    case SWUPDATE_MCU_VALIDATE_VERSION:
        fail("SWUPDATE_MCU_VALIDATE_VERSION", QStringLiteral("Timeout: MCU validate version"),
             ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_MCU_VALIDATE_VERSION_TIMEOUT);
        break;
    default:
        qCWarning(lcSwUpdate) << "SwUpdateController::handleTimeout() unexpected timeout";
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Driver-board firmware

void SwUpdateController::activateEspUpdateInProgressState()
{
    setSwUpdateInfo(QStringLiteral("Driver board update in progress"));
    setProgressValue(0);
    setProgressBarAutoTimer(0);
    setProgressRequired(true);
    emit swUpdateStarted();
    startEspSwUpdate();
}

void SwUpdateController::startEspSwUpdate()
{
    EspSwUpdateDriver* driver = m_peers.espDriver->swUpdateDriver();
    QObject::disconnect(m_espStatusConnection);
    m_espStatusConnection
        = connect(driver, &EspSwUpdateDriver::statusReceived, this, &SwUpdateController::doEspSwUpdateStep);
    m_stepTimeoutTimer.start(m_intervals.transferTimeoutMs);

    const QString fileName = espUpdateFile();
    QFile file(fileName);
    if (!fileName.isEmpty() && file.open(QIODevice::ReadOnly))
        m_espImage = file.readAll();
    else
        m_espImage.clear();
    if (m_espImage.isEmpty()) {
        // Nothing is sent; the step timeout ends the state.
        qCCritical(lcSwUpdate).noquote() << "startEspSwUpdate: firmware file '" + fileName + "' is empty!";
        return;
    }
    qCInfo(lcSwUpdate).noquote() << "startEspSwUpdate: start firmware file '" + fileName + "' upload, size"
                                 << m_espImage.size();
    m_espCommandRepeats = 0;
    driver->sendCmd(SwUpdateCmd::Begin);
    m_espCommandTimer.start(m_intervals.espBeginMs);
    m_stepTimeoutTimer.start(m_intervals.transferTimeoutMs);
    m_espChunkNo = -1;
}

void SwUpdateController::sendEspChunk()
{
    const int offset = EspChunkSize * m_espChunkNo;
    int length = EspChunkSize;
    if (m_espImage.size() - offset < EspChunkSize) {
        length = m_espImage.size() - offset;
        qCInfo(lcSwUpdate).nospace() << "calc size: " << m_espImage.size() << " chunks " << m_espChunkNo;
    }
    setProgressValue((offset + length) * 100 / m_espImage.size() + 1);
    m_peers.espDriver->swUpdateDriver()->sendChunk(m_espChunkNo, m_espImage.mid(offset, length));
    m_espCommandTimer.start(m_intervals.espDataMs);
}

void SwUpdateController::doEspSwUpdateStep()
{
    const EspSwUpdateDriver* driver = m_peers.espDriver->swUpdateDriver();
    const SwUpdateCmd cmd = driver->statusCmd();
    if (!driver->statusSuccess()) {
        qCWarning(lcSwUpdate) << "SwUpdateController::doEspSwUpdate() - receive reply with no success";
        switch (cmd) {
        case SwUpdateCmd::Data:
            qCCritical(lcSwUpdate)
                << "SwUpdateController::doEspSwUpdateStep() - error during writing SW update package - abort";
            swEspUpdateFailure(false);
            return;
        case SwUpdateCmd::Finish:
            qCCritical(lcSwUpdate)
                << "SwUpdateController::doEspSwUpdateStep() - SW update package not accepted - abort";
            swEspUpdateFailure(false);
            return;
        case SwUpdateCmd::Begin:
            qCCritical(lcSwUpdate)
                << "SwUpdateController::doEspSwUpdateStep() - SW update package begin not accepted - abort";
            swEspUpdateFailure(false);
            return;
        default:
            qCCritical(lcSwUpdate)
                << "SwUpdateController::doEspSwUpdateStep() - no switch case -> handleEspUpdateCommandTimeout";
            processEspUpdateCommandTimeout();
            return;
        }
    }
    if (driver->statusTransactionId() != driver->sendTransactionId()) {
        qCWarning(lcSwUpdate).nospace()
            << "SwUpdateController::doEspSwUpdateStep() - transaction ID mismatch in reply, expected "
            << driver->sendTransactionId() << ", received " << driver->statusTransactionId();
        m_espCommandTimer.start(m_intervals.espMismatchMs);
        return;
    }
    if (cmd != driver->sendCmd()) {
        qCWarning(lcSwUpdate).nospace()
            << "SwUpdateController::doEspSwUpdateStep() - command mismatch in reply, expected "
            << int(driver->sendCmd()) << ", received " << int(cmd);
        m_espCommandTimer.start(m_intervals.espMismatchMs);
        return;
    }
    switch (cmd) {
    case SwUpdateCmd::Begin:
    case SwUpdateCmd::Data:
        ++m_espChunkNo;
        m_espCommandRepeats = 0;
        if (EspChunkSize * m_espChunkNo > m_espImage.size()) {
            m_peers.espDriver->swUpdateDriver()->sendCmd(SwUpdateCmd::Finish);
            m_espCommandTimer.start(m_intervals.espFinishMs);
        } else {
            sendEspChunk();
        }
        break;
    case SwUpdateCmd::Finish:
        qCInfo(lcSwUpdate) << "SwUpdateController::doEspSwUpdateStep() - SwUpdateFinish";
        m_espCommandRepeats = 0;
        m_peers.espDriver->swUpdateDriver()->sendCmd(SwUpdateCmd::Restart);
        m_espCommandTimer.start(m_intervals.espRestartMs);
        break;
    default:
        return;
    }
    m_stepTimeoutTimer.start(m_intervals.transferTimeoutMs);
}

void SwUpdateController::processEspUpdateCommandTimeout()
{
    qCInfo(lcSwUpdate) << "SwUpdateController::processEspUpdateCommandTimeout()";
    EspSwUpdateDriver* driver = m_peers.espDriver->swUpdateDriver();
    const SwUpdateCmd cmd = driver->sendCmd();
    if (m_espCommandRepeats > EspMaxCommandRepeats) {
        qCCritical(lcSwUpdate).nospace()
            << "processEspUpdateCommandTimeout() abort update due to reaching max. command repeatitions (cmd="
            << int(cmd) << ")";
        swEspUpdateFailure(false);
        return;
    }
    ++m_espCommandRepeats;
    switch (cmd) {
    case SwUpdateCmd::Begin:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() repeat begin command";
        driver->sendCmd(SwUpdateCmd::Begin);
        m_espCommandTimer.start(m_intervals.espBeginMs);
        break;
    case SwUpdateCmd::Data:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() repeat data chunk no" << m_espChunkNo;
        sendEspChunk();
        break;
    case SwUpdateCmd::Finish:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() repeat finish command";
        driver->sendCmd(SwUpdateCmd::Finish);
        m_espCommandTimer.start(m_intervals.espFinishMs);
        break;
    case SwUpdateCmd::Abort:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() repeat abort command";
        driver->sendCmd(SwUpdateCmd::Abort);
        m_espCommandTimer.start(m_intervals.espDataMs);
        break;
    case SwUpdateCmd::Restart:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() finalize update process";
        QObject::disconnect(m_espStatusConnection);
        m_stepTimeoutTimer.stop();
        m_espCommandTimer.stop();
        triggerSwUpdateFileState(SWUPDATE_ESP_VALIDATE_VERSION);
        break;
    default:
        qCCritical(lcSwUpdate) << "processEspUpdateCommandTimeout() process illegal command" << int(cmd);
        swEspUpdateFailure(false);
        break;
    }
}

void SwUpdateController::swEspUpdateFailure(bool byTimeout)
{
    qCWarning(lcSwUpdate).nospace() << "SwUpdateController::swEspUpdateFailure! by timeout = "
                                    << (byTimeout ? "true" : "false");
    m_espCommandTimer.stop();
    m_stepTimeoutTimer.stop();
    QObject::disconnect(m_espStatusConnection);
    m_espChunkNo = 0;
    m_peers.espDriver->swUpdateDriver()->sendCmd(SwUpdateCmd::Abort);
    if (byTimeout)
        m_errorReason = QStringLiteral("Timeout during ESP update");
    else
        raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_FAILED);
    triggerSwUpdateFileState(SWUPDATE_ESP_UPDATE_FAILED);
}

// ---------------------------------------------------------------------------------------
// MCU firmware

void SwUpdateController::activateMcuUpdateInProgressState()
{
    setSwUpdateInfo(QStringLiteral("MCU update in progress"));
    setProgressBarAutoTimer(0);
    setProgressValue(0);
    setProgressRequired(true);
    emit swUpdateStarted();
    startMcuSwUpdate();
}

void SwUpdateController::startMcuSwUpdate()
{
    if (!m_peers.mcuDriver || !m_peers.mcuDriver->startSwUpdate()) {
        triggerSwUpdateFileState(SWUPDATE_MCU_UPDATE_FAILED);
        return;
    }
    m_stepTimeoutTimer.start(m_intervals.transferTimeoutMs);
    disconnectMcuUpdate();
    m_mcuFinishedConnection = connect(m_peers.mcuDriver, &McuDriver::swUpdateFinished, this,
                                      &SwUpdateController::processMcuSwUpdateFinished);
    m_mcuProgressConnection = connect(m_peers.mcuDriver, &McuDriver::swUpdateProgress, this,
                                      &SwUpdateController::processMcuSwUpdateProgress);
}

void SwUpdateController::disconnectMcuUpdate()
{
    QObject::disconnect(m_mcuFinishedConnection);
    QObject::disconnect(m_mcuProgressConnection);
}

void SwUpdateController::processMcuSwUpdateProgress(uchar u8ProgressPercent)
{
    m_stepTimeoutTimer.start(m_intervals.transferTimeoutMs);
    setProgressValue(u8ProgressPercent);
}

void SwUpdateController::processMcuSwUpdateFinished(bool bSuccess)
{
    disconnectMcuUpdate();
    m_stepTimeoutTimer.stop();
    if (bSuccess) {
        m_peers.deviceInfo->resetMcuInfosCollected();
        triggerSwUpdateFileState(SWUPDATE_MCU_VALIDATE_VERSION);
    } else {
        triggerSwUpdateFileState(SWUPDATE_MCU_UPDATE_FAILED);
    }
}

// ---------------------------------------------------------------------------------------
// Platform commands

// A program still running at the time-out, or when the controller goes, is killed and reaped
// by the runner, never waited for here.
void SwUpdateController::runCommand(const QStringList& arguments, std::function<void(bool)> done)
{
    m_commandRunning = true;
    Runel::PlatformRunner::runAsync(
        this, arguments.first(), arguments.mid(1), m_intervals.commandTimeoutMs,
        [this, arguments, done = std::move(done)](const Runel::PlatformRunner::Result& result) {
            if (result.timedOut)
                qCCritical(lcSwUpdate) << "SwUpdateController: platform command timed out" << arguments;
            else if (result.finished && !result.succeeded())
                qCCritical(lcSwUpdate) << "SwUpdateController: platform command failed" << arguments.first()
                                       << arguments.mid(1) << "exit code" << result.exitCode;
            m_commandRunning = false;
            done(result.succeeded());
        });
}

// ---------------------------------------------------------------------------------------
// Properties and helpers

void SwUpdateController::raise(ZyrSqliteTypes::SqliteNotificationType type)
{
    if (m_peers.notificationCenter)
        m_peers.notificationCenter->raiseNotification(type);
}

void SwUpdateController::addEvent(ZyrSqliteTypes::SqliteEventTypes type, const QString& context)
{
    if (m_peers.sqliteInterface)
        m_peers.sqliteInterface->addEvent(int(type), context);
}

void SwUpdateController::setSwUpdateProcess(SwUpdateProcesses process)
{
    if (process == m_process)
        return;
    m_process = process;
    emit swuProcessChanged();
    switch (process) {
    case SWU_PROCESS_UPDATE:
        setSwUpdateHeadline(QStringLiteral("Software update:"));
        break;
    case SWU_PROCESS_ROLLBACK:
        setSwUpdateHeadline(QStringLiteral("Update roll-back:"));
        break;
    case SWU_PROCESS_NORMAL:
        setSwUpdateHeadline(QString());
        break;
    }
}

void SwUpdateController::setSwUpdateInfo(const QString& info)
{
    Runel::storeChanged(this, m_swUpdateInfo, info, &SwUpdateController::swUpdateInfoChanged);
}

void SwUpdateController::setSwUpdateHeadline(const QString& headline)
{
    Runel::storeChanged(this, m_swUpdateHeadline, headline, &SwUpdateController::swUpdateHeadlineChanged);
}

void SwUpdateController::setUpdateCompScreen(bool show)
{
    Runel::storeChanged(this, m_updateCompScreen, show, &SwUpdateController::updateCompScreenChanged);
}

void SwUpdateController::setProgressRequired(bool required)
{
    Runel::storeChanged(this, m_progressRequired, required, &SwUpdateController::swProgressRequiredChanged);
}

void SwUpdateController::setProgressValue(int value)
{
    Runel::storeChanged(this, m_progressValue, value, &SwUpdateController::swProgressValueChanged);
}

void SwUpdateController::setProgressBarAutoTimer(int seconds)
{
    Runel::storeChanged(this, m_progressBarAutoTimer, seconds, &SwUpdateController::swProgressBarAutoTimerChanged);
}
