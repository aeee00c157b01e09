/*
 * Supplies a state machine with the entry actions of an update: each sets texts and progress,
 * raises what has to be told, starts the part that does the work and, where the outcome is already
 * known, requests the next state. addTo() wraps them so that the installation watch hears of a
 * state before its action runs. After a reboot process() tells a normal start, an update and a
 * roll-back apart, and decides which texts appear and where a passed or failed start leads. Upload
 * and script failures share one table, read on entering them and by reportEnd(). Idle clears info,
 * reason and process again.
 */
#include "SwUpdateEntryActions.h"

#include "DeviceInfoCollector.h"
#include "SwUpdateInstallation.h"
#include "SwUpdateLog.h"
#include "SwUpdateStateTable.h"

#include <QHash>

using SW = SwUpdateController;

namespace {

// The failures of an upload and of the update script: each ends in IDLE with its reason
// and its notification.
struct Failure
{
    // Used when activateFailureToIdle() is given no reason of its own.
    const char* reason;
    ZyrSqliteTypes::SqliteNotificationType notification;
};

// Null for a state outside the table; reportEnd() relies on that to go on to its other cases. The
// table is static and const, so the returned pointer stays valid after the call.
const Failure* failureOf(SW::SwUpdateStates state)
{
    static const QHash<int, Failure> failures{
        { SW::SWUPDATE_UPLOAD_FAILED,
          { "Package Upload failed", ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED } },
        { SW::SWUPDATE_UPLOAD_ABORTED,
          { "Package Upload aborted", ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UPLOAD_ABORTED } },
        { SW::SWUPDATE_PACKAGE_FAILED,
          { "Update package corrupt", ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED } },
        { SW::SWUPDATE_PACKAGE_NO_UPGRADE,
          { "Update package is no upgrade", ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_PACKAGE_NO_UPGRADE } },
        { SW::SWUPDATE_UNPACK_ROOTFS_FAILED,
          { "Unpacking image #1 failed", ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED } },
        { SW::SWUPDATE_UNPACK_APPLICATION_FAILED,
          { "Unpacking image #2 failed", ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED } },
    };
    const auto found = failures.constFind(state);
    return found == failures.constEnd() ? nullptr : &found.value();
}

} // namespace

// Parts is copied, but it holds references: the parts and the steps must outlive this object.
SwUpdateEntryActions::SwUpdateEntryActions(SwUpdateController::Steps& steps, const Parts& parts)
    : m_c(steps)
    , m_parts(parts)
{
}

// True when the start belongs to an update or a roll-back. The check states then show their texts,
// and a failed check of image #1 fails the start instead of being passed over.
bool SwUpdateEntryActions::isUpdateOrRollback() const
{
    return m_c.process() != SW::SWU_PROCESS_NORMAL;
}

void SwUpdateEntryActions::addTo(Runel::StateMachine<SW::SwUpdateStates>& machine)
{
    // The action is captured by value, since the parameter is gone by the time the machine calls
    // it. The callback also captures this object, which must therefore live as long as the machine
    // may enter states.
    auto add = [this, &machine](SW::SwUpdateStates state, std::function<void()> action) {
        machine.addStateDescription(state, [this, action] {
            m_c.setUpdateCompScreen(false);
            // Must come before the action: it arms or stops the watch timers for the new state,
            // and an action such as idle's then stops everything. The other way round, a timer
            // could be started after that stop.
            m_parts.installation.enter(m_c.state(), m_c.progressValue());
            action();
        });
    };
    add(SW::SWUPDATE_IDLE, [this] { activateIdleState(); });
    // No step is requested here, nor in the completed upload, the package check and the unpack
    // states: the move out of them comes from the upload server, the update script or the watch on
    // them.
    add(SW::SWUPDATE_UPLOAD_IN_PROGRESS, [this] {
        m_c.setInfo(QStringLiteral("Upload in progress"));
        m_c.setProgressRequired(true);
        m_c.announceStarted();
    });
    add(SW::SWUPDATE_UPLOAD_COMPLETED, [this] {
        m_c.setInfo(QStringLiteral("Upload completed.\nWaiting for update."));
        m_c.setProgressRequired(false);
        m_c.announceStarted();
    });
    add(SW::SWUPDATE_UPLOAD_FAILED, [this] { activateUploadFailedState(); });
    add(SW::SWUPDATE_UPLOAD_ABORTED, [this] { activateFailureToIdle(SW::SWUPDATE_UPLOAD_ABORTED); });
    add(SW::SWUPDATE_EVALUATE_PACKAGE, [this] {
        m_c.setInfo(QStringLiteral("Checking update package"));
        m_c.setProgressRequired(false);
    });
    add(SW::SWUPDATE_PACKAGE_FAILED, [this] { activateFailureToIdle(SW::SWUPDATE_PACKAGE_FAILED); });
    add(SW::SWUPDATE_PACKAGE_NO_UPGRADE, [this] { activateFailureToIdle(SW::SWUPDATE_PACKAGE_NO_UPGRADE); });
    // The number is the time in seconds given to the automatic progress bar: 25 for the first
    // image, 6 for the second.
    add(SW::SWUPDATE_UNPACK_ROOTFS, [this] { activateUnpackState(QStringLiteral("Unpack image #1 of 2"), 25); });
    add(SW::SWUPDATE_UNPACK_ROOTFS_FAILED, [this] { activateFailureToIdle(SW::SWUPDATE_UNPACK_ROOTFS_FAILED); });
    add(SW::SWUPDATE_UNPACK_APPLICATION, [this] { activateUnpackState(QStringLiteral("Unpack image #2 of 2"), 6); });
    add(SW::SWUPDATE_UNPACK_APPLICATION_FAILED,
        [this] { activateFailureToIdle(SW::SWUPDATE_UNPACK_APPLICATION_FAILED); });
    add(SW::SWUPDATE_REBOOT, [this] { activateRebootState(); });
    add(SW::SWUPDATE_STARTUP_CHECK, [this] { activateStartupCheckState(); });
    add(SW::SWUPDATE_CHECK_ROOTFS, [this] { activateCheckRootFsState(); });
    add(SW::SWUPDATE_ROOTFS_FAILED, [this] { activateRootfsFailedState(); });
    add(SW::SWUPDATE_ESP_CHECK_INTERFACE, [this] { activateEspCheckInterfaceState(); });
    // A failed interface to the driver board does not end the start. It is raised as a
    // notification, and the start goes on with the MCU, passing over the board's version check.
    add(SW::SWUPDATE_ESP_INTERFACE_FAILED, [this] {
        m_c.setProgressRequired(false);
        m_c.setErrorReason(QStringLiteral("Internal interface failed"));
        m_c.raise(ZyrSqliteTypes::SqliteNotificationType_ESP_INTERFACE_FAILED);
        m_c.requestStep(SW::SWUPDATE_MCU_CHECK_INTERFACE);
    });
    add(SW::SWUPDATE_ESP_CHECK_VERSION, [this] { activateEspCheckVersionState(); });
    add(SW::SWUPDATE_ESP_UPDATE_IN_PROGRESS, [this] { activateEspUpdateInProgressState(); });
    // Raises no notification itself: SwUpdateFirmwareFlash emits failureRaised() for a failed
    // flash of the board, with one type for a timeout and another for the other failures.
    add(SW::SWUPDATE_ESP_UPDATE_FAILED, [this] {
        m_c.setProgressRequired(false);
        m_c.setErrorReason(QStringLiteral("Driver board update failed"));
        m_c.requestStep(SW::SWUPDATE_STARTUP_FAILED);
    });
    add(SW::SWUPDATE_ESP_VALIDATE_VERSION, [this] { activateEspValidateVersionState(); });
    add(SW::SWUPDATE_MCU_CHECK_INTERFACE, [this] { activateMcuCheckInterfaceState(); });
    // Unlike the driver board's, a failed MCU interface fails the whole start.
    add(SW::SWUPDATE_MCU_INTERFACE_FAILED, [this] {
        m_c.setProgressRequired(false);
        m_c.setErrorReason(QStringLiteral("MCU interface failed"));
        m_c.raise(ZyrSqliteTypes::SqliteNotificationType_MCU_INTERFACE_FAILED);
        m_c.requestStep(SW::SWUPDATE_STARTUP_FAILED);
    });
    add(SW::SWUPDATE_MCU_CHECK_VERSION, [this] { activateMcuCheckVersionState(); });
    add(SW::SWUPDATE_MCU_UPDATE_IN_PROGRESS, [this] { activateMcuUpdateInProgressState(); });
    // The flash emits no failureRaised() for the MCU, so the notification has to be raised here.
    add(SW::SWUPDATE_MCU_UPDATE_FAILED, [this] {
        m_c.setProgressRequired(false);
        m_c.setErrorReason(QStringLiteral("MCU update failed"));
        m_c.raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_MCU_UPDATE_FAILED);
        m_c.requestStep(SW::SWUPDATE_STARTUP_FAILED);
    });
    add(SW::SWUPDATE_MCU_VALIDATE_VERSION, [this] { activateMcuValidateVersionState(); });
    add(SW::SWUPDATE_STARTUP_COMPLETED, [this] { activateStartupCompletedState(); });
    add(SW::SWUPDATE_STARTUP_FAILED, [this] { activateStartUpFailedState(); });
    add(SW::SWUPDATE_UPDATE_COMPLETED, [this] { activateUpdateCompletedState(); });
    add(SW::SWUPDATE_UPDATE_FAILED, [this] { activateUpdateFailedState(); });
    add(SW::SWUPDATE_TIMEOUT, [this] { activateTimeoutState(); });
}

// Maps the state to the end it stands for, then tries the failure table and after it the two ends
// of a whole update. It raises and records but leaves the process and the next step alone; the
// entry actions that call it see to those.
bool SwUpdateEntryActions::reportEnd(SW::SwUpdateStates state)
{
    const SW::SwUpdateStates end = SwUpdateStateTable::failureOf(state);
    if (const Failure* failure = failureOf(end)) {
        m_c.raise(failure->notification);
        return true;
    }
    switch (end) {
    case SW::SWUPDATE_UPDATE_COMPLETED:
        m_c.raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_COMPLETED);
        // Without device info the event is left out, while the notification above is still raised.
        // A package version 2.1 with build number 37 is recorded as "2.1/Build 37".
        if (m_c.deviceInfo())
            m_c.addEvent(ZyrSqliteTypes::SqliteEventType_SW_UPDATE_PACKAGE,
                         m_c.deviceInfo()->packageSwVersion() + QStringLiteral("/Build ")
                             + m_c.deviceInfo()->packageBuildNo());
        return true;
    // Reported as rolled back, because activateStartupCompletedState() leads to this end once a
    // start in the roll-back process has passed.
    case SW::SWUPDATE_UPDATE_FAILED:
        m_c.raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ROLLED_BACK);
        return true;
    default:
        return false;
    }
}

// Work still running is stopped before the texts are cleared. Setting the process to normal closes
// an update or roll-back: states entered later take the branches of a normal start.
void SwUpdateEntryActions::activateIdleState()
{
    qCInfo(lcSwUpdate) << "SwUpdateController::activateIdleState()";
    m_c.stopEverything();
    m_c.setInfo(QString());
    m_c.setProgressRequired(false);
    m_c.setErrorReason(QString());
    m_c.setProcess(SW::SWU_PROCESS_NORMAL);
    m_c.announceStopped();
}

void SwUpdateEntryActions::activateUploadFailedState()
{
    // Nothing was installed: the grinder goes on at once; the notification and the
    // reason in the file tell what went wrong.
    const QString detail = m_c.errorReason();
    qCWarning(lcSwUpdate) << "activateUploadFailedState(): Package Upload failed" << detail;
    // An empty detail falls back to the table's text, "Package Upload failed".
    activateFailureToIdle(SW::SWUPDATE_UPLOAD_FAILED, detail);
}

// Common path of the six states in the failure table. With an empty reason the state must be in
// that table, as the lookup is not checked for null: SWUPDATE_PACKAGE_FAILED, for example, gets
// "Update package corrupt". Reason and notification are set before idle is requested.
void SwUpdateEntryActions::activateFailureToIdle(SW::SwUpdateStates state, const QString& reason)
{
    m_c.setProgressRequired(false);
    m_c.setErrorReason(reason.isEmpty() ? QString::fromLatin1(failureOf(state)->reason) : reason);
    // The same call serves an end that a start finds unreported, so both ways raise the same
    // notification for a state.
    reportEnd(state);
    m_c.requestStep(SW::SWUPDATE_IDLE);
    m_c.announceStopped();
}

void SwUpdateEntryActions::activateUnpackState(const QString& info, int autoTimerSeconds)
{
    m_c.setInfo(info);
    m_c.setProgressRequired(true);
    // Back to 0, so that the bar of the second image does not begin where the first one ended.
    m_c.setProgressValue(0);
    // Reset first, so the screen sees a change even when the same value was set before.
    m_c.setProgressBarAutoTimer(0);
    m_c.setProgressBarAutoTimer(autoTimerSeconds);
}

// Requests no next state, since this run ends with the reboot. The start that follows is handled
// from activateStartupCheckState() on.
void SwUpdateEntryActions::activateRebootState()
{
    m_c.setInfo(QStringLiteral("Reboot system"));
    m_c.setProgressRequired(false);
    m_c.rebootWhenRecorded();
}

// First step of the chain of checks, for a normal start as well as for one after an update or
// roll-back. The process, not the state, tells them apart, so it has to be set before this state
// is entered.
void SwUpdateEntryActions::activateStartupCheckState()
{
    m_c.setInfo(isUpdateOrRollback() ? QStringLiteral("Continue update after reboot")
                                     : QStringLiteral("Grinder startup"));
    m_c.setProgressRequired(false);
    // Removes the packages left in storage, also on a normal start. One whose upload claim cannot
    // be taken is kept, because it is still being uploaded.
    SwUpdateInstallation::clearPackages();
    m_c.announceStarted();
    m_c.requestStep(SW::SWUPDATE_ESP_CHECK_INTERFACE);
}

// Last check of a start. Its result is there at once, so the successor is chosen here, whereas the
// interface and version checks are started and answer later.
void SwUpdateEntryActions::activateCheckRootFsState()
{
    if (isUpdateOrRollback())
        m_c.setInfo(QStringLiteral("Check image #1"));
    m_c.setProgressRequired(false);
    m_c.requestStep(m_parts.check.checkRootfs() ? SW::SWUPDATE_STARTUP_COMPLETED : SW::SWUPDATE_ROOTFS_FAILED);
}

// In a normal start the failure sets the reason, but the start still completes. In an update or
// roll-back it is also raised and fails the start, which for an update leads to the roll-back.
void SwUpdateEntryActions::activateRootfsFailedState()
{
    m_c.setProgressRequired(false);
    m_c.setErrorReason(QStringLiteral("Update image #1 failed"));
    if (isUpdateOrRollback()) {
        m_c.raise(ZyrSqliteTypes::SqliteNotificationType_STARTUP_ROOTFS_VERSION_FAILED);
        m_c.requestStep(SW::SWUPDATE_STARTUP_FAILED);
    } else {
        m_c.requestStep(SW::SWUPDATE_STARTUP_COMPLETED);
    }
}

// The same passed start means three things. A normal one goes to idle and an update is completed.
// In a roll-back it shows that the restored software runs, so the update as a whole has failed.
void SwUpdateEntryActions::activateStartupCompletedState()
{
    switch (m_c.process()) {
    case SW::SWU_PROCESS_NORMAL:
        m_c.requestStep(SW::SWUPDATE_IDLE);
        break;
    case SW::SWU_PROCESS_UPDATE:
        m_c.requestStep(SW::SWUPDATE_UPDATE_COMPLETED);
        break;
    case SW::SWU_PROCESS_ROLLBACK:
        m_c.requestStep(SW::SWUPDATE_UPDATE_FAILED);
        break;
    }
}

// A failed start is rolled back in the update process alone. The process is switched to roll-back
// first, so if the restored software fails too, that start takes the second case and ends in idle
// instead of rolling back again and again.
void SwUpdateEntryActions::activateStartUpFailedState()
{
    switch (m_c.process()) {
    case SW::SWU_PROCESS_UPDATE:
        // The new software failed its check: restore the previous one and reboot into it.
        // Only once the failure is recorded: a start cut off in the roll-back finishes it,
        // and one that never learnt of it would check the restored software as new.
        m_c.setProcess(SW::SWU_PROCESS_ROLLBACK);
        m_c.raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_STARTUP_FAILED);
        // Runs once it is known whether the record was written, which may be after this action has
        // returned.
        m_c.whenRecorded([this](bool recorded) {
            if (recorded) {
                // No step is requested on this path: the roll-back takes over from here.
                m_parts.rollback.rollBack();
                return;
            }
            // Without a record the installed software stays in place, and the failure ends in idle
            // as in the two cases below.
            qCCritical(lcSwUpdate) << "activateStartUpFailedState(): no roll-back, its record could not be written";
            m_c.setInfo(QStringLiteral("Startup failed!\n%1").arg(m_c.errorReason()));
            m_c.requestStep(SW::SWUPDATE_IDLE);
            m_c.announceStopped();
        });
        break;
    case SW::SWU_PROCESS_ROLLBACK:
        m_c.setInfo(QStringLiteral("Startup failed!\n%1").arg(m_c.errorReason()));
        m_c.raise(ZyrSqliteTypes::SqliteNotificationType_ROLLBACK_STARTUP_FAILED);
        m_c.requestStep(SW::SWUPDATE_IDLE);
        m_c.announceStopped();
        break;
    // Nothing was installed, so there is nothing to restore. No notification is raised here; the
    // failed check raises its own where it has one.
    case SW::SWU_PROCESS_NORMAL:
        m_c.setInfo(QStringLiteral("Startup failed!\n%1").arg(m_c.errorReason()));
        m_c.requestStep(SW::SWUPDATE_IDLE);
        m_c.announceStopped();
        break;
    }
}

// Entered when a start in the update process has passed its checks. The notification and the
// package event go out before the process returns to normal.
void SwUpdateEntryActions::activateUpdateCompletedState()
{
    qCInfo(lcSwUpdate) << "activateUpdateCompletedState";
    reportEnd(SW::SWUPDATE_UPDATE_COMPLETED);
    m_c.setProcess(SW::SWU_PROCESS_NORMAL);
    m_c.setInfo(QStringLiteral("Software update successfully completed"));
    m_c.requestStep(SW::SWUPDATE_IDLE);
    m_c.announceStopped();
}

// Entered after a good start of the restored software, so no error text is set here: the
// notification of the roll-back tells the outcome.
void SwUpdateEntryActions::activateUpdateFailedState()
{
    reportEnd(SW::SWUPDATE_UPDATE_FAILED);
    m_c.setProcess(SW::SWU_PROCESS_NORMAL);
    m_c.requestStep(SW::SWUPDATE_IDLE);
    m_c.announceStopped();
}

// Treats a timeout as a failed start, so the process decides what follows: an update is rolled
// back, the other two end in idle. The reason must be set before this state is entered, as it
// becomes part of the text.
void SwUpdateEntryActions::activateTimeoutState()
{
    m_c.setInfo(QStringLiteral("Timeout due to: ") + m_c.errorReason());
    m_c.requestStep(SW::SWUPDATE_STARTUP_FAILED);
}

// In a normal start the text is left as it was, so "Grinder startup" stays. The check answers
// later, so no step is requested here; the same holds for the version checks and validations
// below.
void SwUpdateEntryActions::activateEspCheckInterfaceState()
{
    if (isUpdateOrRollback())
        m_c.setInfo(QStringLiteral("Check internal interface"));
    m_c.setProgressRequired(false);
    m_parts.check.startPeriodicEspInterfaceCheck();
}

void SwUpdateEntryActions::activateEspCheckVersionState()
{
    if (isUpdateOrRollback())
        m_c.setInfo(QStringLiteral("Check ESP version"));
    m_c.setProgressRequired(false);
    m_parts.check.startEspVersionCheck();
}

// The text is set without asking for the process, so unlike those of the checks it also appears in
// a normal start.
void SwUpdateEntryActions::activateEspValidateVersionState()
{
    m_c.setInfo(QStringLiteral("Validate ESP version"));
    m_c.setProgressRequired(false);
    m_parts.check.startEspValidation();
}

void SwUpdateEntryActions::activateMcuCheckInterfaceState()
{
    if (isUpdateOrRollback())
        m_c.setInfo(QStringLiteral("Check MCU interface"));
    m_c.setProgressRequired(false);
    m_parts.check.startPeriodicMcuInterfaceCheck();
}

void SwUpdateEntryActions::activateMcuCheckVersionState()
{
    if (isUpdateOrRollback())
        m_c.setInfo(QStringLiteral("Check MCU version"));
    m_c.setProgressRequired(false);
    m_parts.check.startMcuVersionCheck();
}

// As for the driver board, the validation text is shown whatever the process is.
void SwUpdateEntryActions::activateMcuValidateVersionState()
{
    m_c.setInfo(QStringLiteral("Validate MCU version"));
    m_c.setProgressRequired(false);
    m_parts.check.startMcuValidation();
}

// The automatic bar is switched off because the flash emits its own progress with the chunks it
// sends. If the check has no file, the path is empty: nothing is sent, and the state ends by the
// transfer timeout.
void SwUpdateEntryActions::activateEspUpdateInProgressState()
{
    m_c.setInfo(QStringLiteral("Driver board update in progress"));
    m_c.setProgressValue(0);
    m_c.setProgressBarAutoTimer(0);
    m_c.setProgressRequired(true);
    m_c.announceStarted();
    m_parts.flash.startEsp(m_parts.check.espUpdateFile());
}

// ---------------------------------------------------------------------------------------
// MCU firmware

void SwUpdateEntryActions::activateMcuUpdateInProgressState()
{
    m_c.setInfo(QStringLiteral("MCU update in progress"));
    m_c.setProgressBarAutoTimer(0);
    m_c.setProgressValue(0);
    m_c.setProgressRequired(true);
    m_c.announceStarted();
    // A flash that did not start has neither timer nor connections, so no signal would ever end
    // this state. The failure is therefore requested at once.
    if (!m_parts.flash.startMcu())
        m_c.requestStep(SW::SWUPDATE_MCU_UPDATE_FAILED);
}
