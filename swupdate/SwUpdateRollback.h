#pragma once

#include "SwUpdateIntervals.h"
#include "ZyrSqliteTypes.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// The platform commands that end an installation: the roll-back to the previous software
// ("rollback app", then "rollback rootfs") and the reboot. They run in the background, so
// the GUI thread never waits for them; one that hangs is killed at the command time-out.
class SwUpdateRollback : public QObject
{
    Q_OBJECT

public:
    // The controller's intervals: tests change them while the controller runs.
    explicit SwUpdateRollback(const SwUpdateIntervals& intervals, QObject* parent = nullptr);

    // Runs both roll-backs, whatever the first gives; rolledBack follows.
    void rollBack();
    // Reboots after the reboot delay; rebootFailed when the system stays up.
    void rebootLater();
    // Cancels a reboot that has not begun.
    void stop();
    // A command runs: no other step may start meanwhile.
    bool isRunning() const { return m_commandRunning; }

signals:
    void rolledBack();
    // The reboot command is about to run.
    void rebooting();
    void rebootFailed();
    void failureRaised(ZyrSqliteTypes::SqliteNotificationType type);

private:
    void runCommand(const QStringList& arguments, std::function<void(bool)> done);

    const SwUpdateIntervals& m_intervals;
    QTimer m_rebootDelayTimer;
    bool m_commandRunning = false;
    bool m_rollbackAppFailed = false;
};
