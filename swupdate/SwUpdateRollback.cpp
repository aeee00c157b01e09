/*
 * Runs the platform's roll-back and reboot commands through callbacks, so no call here blocks.
 * rollBack() chains app and rootfs, raises a failure for each that went wrong and emits rolledBack
 * in either case. rebootLater() arms a single-shot timer whose expiry announces the reboot and
 * then runs it. Both paths go through runCommand(), which keeps the flag that isRunning() reports.
 */
#include "SwUpdateRollback.h"

#include "PlatformRunner.h"
#include "SwUpdateLog.h"

SwUpdateRollback::SwUpdateRollback(const SwUpdateIntervals& intervals, QObject* parent)
    : QObject(parent)
    , m_intervals(intervals)
{
    m_rebootDelayTimer.setSingleShot(true);
    connect(&m_rebootDelayTimer, &QTimer::timeout, this, [this] {
        emit rebooting();
        runCommand({ QStringLiteral("reboot") }, [this](bool ok) {
            if (ok)
                return;
            qCCritical(lcSwUpdate) << "activateRebootState(): reboot has failed !!";
            emit rebootFailed();
        });
    });
}

void SwUpdateRollback::rollBack()
{
    m_rollbackAppFailed = false;
    runCommand({ QStringLiteral("rollback"), QStringLiteral("app") }, [this](bool appOk) {
        // Kept until the second command has ended, because both failures are raised together, just
        // before rolledBack.
        m_rollbackAppFailed = !appOk;
        runCommand({ QStringLiteral("rollback"), QStringLiteral("rootfs") }, [this](bool rootfsOk) {
            if (m_rollbackAppFailed) {
                qCCritical(lcSwUpdate) << "activateStartUpFailedState(): Rollback of app has failed !!";
                emit failureRaised(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ROLLBACK_APP_FAILED);
            }
            if (!rootfsOk) {
                qCCritical(lcSwUpdate) << "activateStartUpFailedState(): Rollback of rootfs has failed !!";
                emit failureRaised(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ROLLBACK_ROOTFS_FAILED);
            }
            emit rolledBack();
        });
    });
}

void SwUpdateRollback::rebootLater()
{
    // A second call during the delay starts it anew, so one reboot follows, not two.
    m_rebootDelayTimer.start(m_intervals.rebootDelayMs);
}

void SwUpdateRollback::stop()
{
    m_rebootDelayTimer.stop();
}

// A program still running at the time-out, or when the controller goes, is killed and reaped
// by the runner, never waited for here.
void SwUpdateRollback::runCommand(const QStringList& arguments, std::function<void(bool)> done)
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
            // Cleared before done, since done may start the next command, which sets the flag
            // again. The other order would leave it false while the rootfs roll-back runs.
            m_commandRunning = false;
            done(result.succeeded());
        });
}
