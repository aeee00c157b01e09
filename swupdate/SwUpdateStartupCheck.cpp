/*
 * Compares the versions that the driver board, the MCU and the root file system report with those
 * the files on the device name, and asks for the next state by signal. For each of the two boards
 * a poll waits for the link, a version check decides whether an update is needed, and a validation
 * closes the link, has it opened again and compares once more. The version waits share one
 * connection, one time-out timer and m_wait, so only one can be active at a time. create() must
 * have set the peers before a version step begins.
 */
#include "SwUpdateStartupCheck.h"

#include "DeviceInfoCollector.h"
#include "EspDriver.h"
#include "EspProtocolStack.h"
#include "JsonHelper.h"
#include "McuDriver.h"
#include "RootPath.h"
#include "SwUpdateLog.h"
#include "SwUpdateStateFile.h"

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using S = SwUpdateStateFile::State;

const char* const EspConfigFile = "/usr/local/img/EspFirmwareConfig.json";
const char* const McuConfigPattern = "/usr/local/img/McuFirmwareConfig%1.json";
const char* const FirmwareDir = "/usr/local/img/";
const char* const NominalRootfsFile = "/storage/rootfs_version";
const char* const IssueFile = "/etc/issue";

QString rooted(const char* path)
{
    return Runel::rootedPath(QLatin1String(path));
}

// Version files are text up to their first NUL byte.
QString readLatin1UpToNul(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads like an empty one; checkRootfs() turns an empty nominal
    // version into a failure.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = file.readAll();
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    return QString::fromLatin1(data);
}

// The version must be followed by a space: "QAL_ZYR.12-a-b7 x" gives "12-a-b7", while a text that
// ends right after "b7" gives an empty string.
QString rootfsVersionIn(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("QAL_ZYR\\.(\\d+\\-.+\\-[0-9a-zA-Z]+) "));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

SwUpdateStartupCheck::SwUpdateStartupCheck(const SwUpdateIntervals& intervals, QObject* parent)
    : QObject(parent)
    , m_intervals(intervals)
{
    // A validation opens its link once. The other timers repeat until they are stopped, the polls
    // by pollTick() and the time-out by endWait().
    m_interfaceInterruptTimer.setSingleShot(true);
    connect(&m_espInterfaceTimer, &QTimer::timeout, this, &SwUpdateStartupCheck::checkEspInterface);
    connect(&m_mcuInterfaceTimer, &QTimer::timeout, this, &SwUpdateStartupCheck::checkMcuInterface);
    connect(&m_stepTimeoutTimer, &QTimer::timeout, this, &SwUpdateStartupCheck::handleTimeout);
    connect(&m_interfaceInterruptTimer, &QTimer::timeout, this,
            &SwUpdateStartupCheck::processInterfaceInterruptTimeout);
    for (const char* path : { EspConfigFile, McuConfigPattern, NominalRootfsFile, IssueFile })
        Runel::ensureExistingDirectory(rooted(path));
}

void SwUpdateStartupCheck::create(const Peers& peers)
{
    m_peers = peers;
}

void SwUpdateStartupCheck::stop()
{
    m_espInterfaceTimer.stop();
    m_mcuInterfaceTimer.stop();
    m_interfaceInterruptTimer.stop();
    endWait();
}

// Starts the one version wait: cuts the connection of an earlier one, notes which step waits and
// starts the time-out afresh. The check runs again at each change signal until endWait() cuts the
// connection, so it must return quietly while the infos are incomplete.
void SwUpdateStartupCheck::waitForInfos(Wait wait, void (DeviceInfoCollector::*changed)(),
                                        void (SwUpdateStartupCheck::*check)())
{
    QObject::disconnect(m_infoConnection);
    m_wait = wait;
    m_infoConnection = connect(m_peers.deviceInfo, changed, this, check);
    m_stepTimeoutTimer.start(m_intervals.versionTimeoutMs);
}

// Call this before emitting a step's result. A receiver may start the next wait from within the
// signal, and ending the wait afterwards would cancel that new one.
void SwUpdateStartupCheck::endWait()
{
    QObject::disconnect(m_infoConnection);
    m_stepTimeoutTimer.stop();
    m_wait = Wait::None;
}

// ---------------------------------------------------------------------------------------
// Driver board

void SwUpdateStartupCheck::startPeriodicEspInterfaceCheck()
{
    qCInfo(lcSwUpdate) << "startPeriodicEspInterfaceCheck()";
    m_espInterfacePolls = 0;
    m_espInterfaceTimer.start(m_intervals.interfacePollMs);
}

void SwUpdateStartupCheck::checkEspInterface()
{
    qCInfo(lcSwUpdate) << "SwUpdateController::checkEspInterface()";
    // A missing driver counts as a link that is not up, so the poll runs out and the step fails in
    // the normal way.
    pollTick(m_espInterfaceTimer, m_espInterfacePolls, m_peers.espDriver && m_peers.espDriver->isConnected(),
             "checkInternalInterface:", S::EspCheckVersion, S::EspInterfaceFailed);
}

// One tick of a link's poll: the next step once the link is up, its failure after the polls.
void SwUpdateStartupCheck::pollTick(QTimer& timer, int& polls, bool up, const char* name, int next, int failed)
{
    // The count is tested before the link. With 6 polls of 500 ms, ticks 1 to 6 look at the link,
    // and the 7th, after about 3.5 s, gives up without looking.
    if (polls >= m_intervals.interfacePolls) {
        timer.stop();
        polls = 0;
        qCWarning(lcSwUpdate) << name << "timeout -> no interface detected";
        emit stepRequested(failed);
        return;
    }
    ++polls;
    if (up) {
        // Timer and count are reset before the signal, so a receiver that starts the poll again
        // from it is not undone here.
        timer.stop();
        polls = 0;
        qCInfo(lcSwUpdate) << name << "successfull!";
        emit stepRequested(next);
    }
}

void SwUpdateStartupCheck::startEspVersionCheck()
{
    waitForInfos(Wait::EspVersion, &DeviceInfoCollector::espInfosChanged, &SwUpdateStartupCheck::checkEspVersion);
    // The infos may have arrived before this step began. Without the direct call the step would
    // then depend on another change signal and could run into its time-out.
    if (m_peers.deviceInfo->espInfosCollected())
        checkEspVersion();
}

void SwUpdateStartupCheck::checkEspVersion()
{
    // The change signal can come while the infos are incomplete; the wait stays open and its
    // time-out keeps running.
    if (!m_peers.deviceInfo->espInfosCollected()) {
        qCWarning(lcSwUpdate) << "SwUpdateController::checkEspVersion() infos not collected";
        return;
    }
    endWait();
    const QString expected = espUpdateSwVersionString();
    const QString current = m_peers.deviceInfo->espSwVersion();
    qCInfo(lcSwUpdate) << "SwUpdateController::checkEspVersion() expected" << expected << "current" << current;
    // The strings are compared for equality, not for order: with "1.2-7" expected, a board that
    // reports "1.3-1" is updated as well.
    emit stepRequested(expected == current ? S::McuCheckInterface : S::EspUpdateInProgress);
}

void SwUpdateStartupCheck::startEspValidation()
{
    // Without this reset, the direct check at the end of this method could compare the version
    // reported before the update.
    m_peers.deviceInfo->resetEspInfosCollected();
    // The board restarts into its new firmware: a fresh link brings its new version.
    m_peers.espDriver->protocolStack()->closePort();
    // The link is opened again after 3000 ms by default, while the validation waits 15000 ms, so
    // about 12 s remain for the board to report.
    m_interfaceInterruptTimer.start(m_intervals.interfaceInterruptMs);
    waitForInfos(Wait::EspValidation, &DeviceInfoCollector::espInfosChanged, &SwUpdateStartupCheck::validateEspVersion);
    validateEspVersion();
}

void SwUpdateStartupCheck::validateEspVersion()
{
    if (!m_peers.deviceInfo->espInfosCollected())
        return;
    validateVersion(QStringLiteral("SwUpdateController::validateEspVersion()"), espUpdateSwVersionString(),
                    m_peers.deviceInfo->espSwVersion(), ZyrSqliteTypes::SqliteEventType_SW_UPDATE_ESP,
                    ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_FAILED, S::McuCheckInterface,
                    S::EspUpdateFailed);
}

// The board restarted into its new firmware and reported its version: next step or failure.
void SwUpdateStartupCheck::validateVersion(const QString& caller, const QString& expected, const QString& current,
                                           ZyrSqliteTypes::SqliteEventTypes event,
                                           ZyrSqliteTypes::SqliteNotificationType failure, int next, int failed)
{
    // Reached only with collected infos, so the wait is over whichever way the comparison goes.
    endWait();
    qCInfo(lcSwUpdate) << qUtf8Printable(caller) << "expected" << expected << "current" << current;
    if (expected == current) {
        // The confirmed version, or the failure below, is announced before the step is requested,
        // so its receivers hear the cause before the state moves on.
        emit versionConfirmed(event, expected);
        emit stepRequested(next);
    } else {
        emit failureRaised(failure);
        emit stepRequested(failed);
    }
}

// ---------------------------------------------------------------------------------------
// MCU

void SwUpdateStartupCheck::startPeriodicMcuInterfaceCheck()
{
    qCInfo(lcSwUpdate) << "startPeriodicMcuInterfaceCheck()";
    m_mcuInterfacePolls = 0;
    m_mcuInterfaceTimer.start(m_intervals.interfacePollMs);
}

void SwUpdateStartupCheck::checkMcuInterface()
{
    // An ignored MCU counts as up, even without a driver, so the version check is requested at the
    // first tick.
    pollTick(m_mcuInterfaceTimer, m_mcuInterfacePolls,
             m_peers.mcuIgnored || (m_peers.mcuDriver && m_peers.mcuDriver->isMcuAlive()),
             "checkMcuInterface:", S::McuCheckVersion, S::McuInterfaceFailed);
}

void SwUpdateStartupCheck::startMcuVersionCheck()
{
    waitForInfos(Wait::McuVersion, &DeviceInfoCollector::mcuInfosChanged, &SwUpdateStartupCheck::checkMcuVersion);
    if (m_peers.deviceInfo->mcuInfosCollected())
        checkMcuVersion();
}

void SwUpdateStartupCheck::checkMcuVersion()
{
    if (m_peers.mcuIgnored) {
        // The wait was started before this check ran, so it must be ended here too, or its
        // time-out would still fire later.
        endWait();
        emit stepRequested(S::CheckRootfs);
        return;
    }
    if (!m_peers.deviceInfo->mcuInfosCollected())
        return;
    endWait();
    const QString expected = mcuUpdateSwVersionString();
    const QString current = m_peers.deviceInfo->mcuSwVersion();
    qCInfo(lcSwUpdate) << "SwUpdateController::checkMcuVersion() expected" << expected << "current" << current;
    emit stepRequested(expected == current ? S::CheckRootfs : S::McuUpdateInProgress);
}

void SwUpdateStartupCheck::startMcuValidation()
{
    // The same order as for the driver board: forget the old infos, close the link, arm its
    // reopening, then wait. The interrupt timer is shared by both validations.
    m_peers.deviceInfo->resetMcuInfosCollected();
    m_peers.mcuDriver->close();
    m_interfaceInterruptTimer.start(m_intervals.interfaceInterruptMs);
    waitForInfos(Wait::McuValidation, &DeviceInfoCollector::mcuInfosChanged, &SwUpdateStartupCheck::validateMcuVersion);
    validateMcuVersion();
}

void SwUpdateStartupCheck::validateMcuVersion()
{
    if (!m_peers.deviceInfo->mcuInfosCollected())
        return;
    validateVersion(QStringLiteral("SwUpdateController::validateMcuVersion()"), mcuUpdateSwVersionString(),
                    m_peers.deviceInfo->mcuSwVersion(), ZyrSqliteTypes::SqliteEventType_SW_UPDATE_MCU,
                    ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_MCU_VALIDATE_VERSION_FAILED, S::CheckRootfs,
                    S::McuUpdateFailed);
}

// ---------------------------------------------------------------------------------------
// Waits

void SwUpdateStartupCheck::processInterfaceInterruptTimeout()
{
    // The timer does not say which link it was started for; m_wait does, as each validation sets
    // its own value.
    qCInfo(lcSwUpdate) << "SwUpdateController::processInterfaceInterruptTimeout(), waiting for" << int(m_wait);
    if (m_wait == Wait::EspValidation) {
        qCInfo(lcSwUpdate) << "SwUpdateController::processInterfaceInterruptTimeout(), open ESP port again";
        m_peers.espDriver->protocolStack()->openPort();
    } else if (m_wait == Wait::McuValidation) {
        qCInfo(lcSwUpdate) << "SwUpdateController::processInterfaceInterruptTimeout(), open MCU port again";
        m_peers.mcuDriver->open();
    } else {
        qCWarning(lcSwUpdate) << "SwUpdateController::processInterfaceInterruptTimeout() unexpected state";
    }
}

void SwUpdateStartupCheck::handleTimeout()
{
    // Copied first, because endWait() sets m_wait to None and the switch would then find no step
    // to fail.
    const Wait wait = m_wait;
    endWait();
    // A time-out is reported with its reason and notification type but without a target state;
    // choosing that is left to the receiver of stepTimedOut.
    auto fail = [this](const char* step, const QString& reason, ZyrSqliteTypes::SqliteNotificationType type) {
        qCWarning(lcSwUpdate) << "SwUpdateController::handleTimeout() timeout" << step;
        emit stepTimedOut(reason, type);
    };
    switch (wait) {
    case Wait::EspVersion:
        fail("SWUPDATE_ESP_CHECK_VERSION", QStringLiteral("Timeout: ESP check version"),
             ZyrSqliteTypes::SqliteNotificationType_STARTUP_ESP_CHECK_VERSION_TIMEOUT);
        break;
    case Wait::EspValidation:
        fail("SWUPDATE_ESP_VALIDATE_VERSION", QStringLiteral("Timeout: ESP validate version"),
             ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_TIMEOUT);
        break;
    case Wait::McuVersion:
        fail("SWUPDATE_MCU_CHECK_VERSION", QStringLiteral("Timeout: MCU check version"),
             ZyrSqliteTypes::SqliteNotificationType_STARTUP_MCU_CHECK_VERSION_TIMEOUT);
        break;
    case Wait::McuValidation:
        fail("SWUPDATE_MCU_VALIDATE_VERSION", QStringLiteral("Timeout: MCU validate version"),
             ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_MCU_VALIDATE_VERSION_TIMEOUT);
        break;
    // waitForInfos() and endWait() change timer and m_wait together, so no waiting step belongs to
    // this case and nothing is reported.
    case Wait::None:
        qCWarning(lcSwUpdate) << "SwUpdateController::handleTimeout() unexpected timeout";
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Versions the package brings

QString SwUpdateStartupCheck::espUpdateSwVersionString() const
{
    QJsonObject config;
    if (!JsonHelper::readJsonFile(rooted(EspConfigFile), config)) {
        qCCritical(lcSwUpdate) << "SwUpdateController::espUpdateSwVersionString() cannot read version file";
        return QString();
    }
    // "1.2" and "7" give "1.2-7". Both values must be JSON strings, since toString() gives an
    // empty string for a number.
    return config.value(QStringLiteral("VERSION_NO")).toString() + QLatin1Char('-')
        + config.value(QStringLiteral("BUILD_NO")).toString();
}

QString SwUpdateStartupCheck::mcuUpdateSwVersionString() const
{
    // The board type picks the file: type 3 reads McuFirmwareConfig3.json, and without a driver
    // type 0 is used.
    const int boardType = m_peers.mcuDriver ? m_peers.mcuDriver->mcuBoardType() : 0;
    QJsonObject config;
    if (!JsonHelper::readJsonFile(rooted(McuConfigPattern).arg(boardType), config)) {
        qCCritical(lcSwUpdate) << "SwUpdateController::mcuUpdateSwVersionString() cannot read MCU version file";
        return QString();
    }
    return config.value(QStringLiteral("SwVersion")).toString();
}

// An empty result means that no image is named. A path that is returned has not been checked for
// an existing file.
QString SwUpdateStartupCheck::espUpdateFile() const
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

// True only when the issue file and the nominal file hold the same non-empty version.
bool SwUpdateStartupCheck::checkRootfs() const
{
    const QString installed = rootfsVersionIn(readLatin1UpToNul(rooted(IssueFile)));
    const QString nominalPath = rooted(NominalRootfsFile);
    if (!QFile::exists(nominalPath)) {
        qCWarning(lcSwUpdate) << "checkRootfs(): nominal file not existing, copy from installed version";
        // After this copy the issue file is in effect compared with itself, so the check passes if
        // a version can be read from it. If the copy fails, the nominal version stays empty and
        // the check fails.
        QFile::copy(rooted(IssueFile), nominalPath);
    }
    const QString nominal = rootfsVersionIn(readLatin1UpToNul(nominalPath));
    // Two files without a readable version would be equal, both giving an empty string, so
    // emptiness has to be tested separately.
    if (!nominal.isEmpty() && nominal == installed)
        return true;
    qCCritical(lcSwUpdate).nospace() << "checkRootfs(): failed " << nominal << "!=" << installed;
    return false;
}
