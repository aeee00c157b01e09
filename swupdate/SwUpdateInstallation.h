#pragma once

#include "SwUpdateIntervals.h"

#include <QObject>
#include <QString>
#include <QTimer>

// Watches the steps of an installation that others drive, the upload server and the update
// script: our own entry actions never leave them, so a step that shows no progress within
// its interval has lost its writer and fails, and so does a step whose script, with all it
// handed the installation to, has ended without writing its end. Leaving the script's steps
// takes the installation's end (InstallationClaim::takeEnd). States are the controller's
// state values.
class SwUpdateInstallation : public QObject
{
    Q_OBJECT

public:
    // The controller's intervals: tests change them while the controller runs.
    explicit SwUpdateInstallation(const SwUpdateIntervals& intervals, QObject* parent = nullptr);

    // Every state entered: an installation step starts its wait, any other ends it.
    void enter(int state, int progressValue);
    // Only a new highest value is progress: a writer stepping back and forth must not hold
    // the update screen.
    void reportProgress(int progressValue);
    // The upload was completed again: the wait for the installation begins anew.
    void restartUploadWait();
    void stop();

    // Removes the packages a start finds; one that the upload server is writing stays.
    static void clearPackages();

signals:
    // The step has stalled and ends in failureState; a non-empty reason says why.
    void stalled(int failureState, const QString& reason);
    // The update script has ended while in this step, which ends in failureState unless
    // the script wrote its end just before.
    void installerEnded(int failureState);

private:
    void handleStall();
    void pollInstaller();

    const SwUpdateIntervals& m_intervals;
    QTimer m_timer;
    QTimer m_installerPoll;
    // An installer that had ended before the step began is not the one it waits for.
    QString m_endedBefore;
    // -1 until the first state of a start.
    int m_state = -1;
    // The step ends by its stall: what may still write keeps the installation's claim.
    bool m_stalled = false;
    // The highest progress reported in the current step: the wait counts from it.
    int m_progressPeak = 0;
};
