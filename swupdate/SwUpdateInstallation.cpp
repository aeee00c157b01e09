#include "SwUpdateInstallation.h"

#include "InstallationClaim.h"
#include "RootPath.h"
#include "SwUpdateController.h"
#include "SwUpdateLog.h"
#include "SwUpdateStateTable.h"
#include "UploadClaim.h"

#include <QDir>

namespace {

using SW = SwUpdateController;

// Where the upload server or the script is under way; idle and a failed upload wait for nobody.
bool isInstallStep(int state)
{
    return SwUpdateStateTable::isDrivenFromOutside(SW::SwUpdateStates(state)) && state != SW::SWUPDATE_IDLE
        && state != SW::SWUPDATE_UPLOAD_FAILED && state != SW::SWUPDATE_UPLOAD_ABORTED;
}

// Where the update script is followed: a completed upload waits for a script that is yet to
// start, the script's own steps are written by the one started last.
bool followsScript(int state)
{
    return state == SW::SWUPDATE_UPLOAD_COMPLETED || SwUpdateStateTable::isScriptStep(SW::SwUpdateStates(state));
}

} // namespace

SwUpdateInstallation::SwUpdateInstallation(const SwUpdateIntervals& intervals, QObject* parent)
    : QObject(parent)
    , m_intervals(intervals)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SwUpdateInstallation::handleStall);
    connect(&m_installerPoll, &QTimer::timeout, this, &SwUpdateInstallation::pollInstaller);
}

void SwUpdateInstallation::enter(int state, int progressValue)
{
    const bool again = state == m_state;
    const bool first = m_state < 0;
    // Left the script's steps, or started in its end: the installation's end is taken; a
    // reboot's once it runs.
    if (!followsScript(state) && state != SW::SWUPDATE_REBOOT
        && (followsScript(m_state) || (first && SwUpdateStateTable::isInstallationEnd(SW::SwUpdateStates(state)))))
        InstallationClaim::takeEnd(!m_stalled);
    m_stalled = false;
    m_state = state;
    m_progressPeak = progressValue;
    if (isInstallStep(state))
        m_timer.start(state <= SW::SWUPDATE_UPLOAD_COMPLETED ? m_intervals.uploadTimeoutMs
                                                             : m_intervals.installStepTimeoutMs);
    else
        m_timer.stop();
    if (!followsScript(state)) {
        m_installerPoll.stop();
        return;
    }
    // At a start the script that ended while nobody followed it is the one waited for.
    if (!again)
        m_endedBefore = !first && state == SW::SWUPDATE_UPLOAD_COMPLETED && InstallationClaim::hasInstallerEnded()
            ? InstallationClaim::installerIdentity()
            : QString();
    m_installerPoll.start(m_intervals.installerPollMs);
}

void SwUpdateInstallation::pollInstaller()
{
    if (!InstallationClaim::hasInstallerEnded())
        return;
    if (!m_endedBefore.isEmpty() && InstallationClaim::installerIdentity() == m_endedBefore)
        return;
    qCWarning(lcSwUpdate) << "SwUpdateController: the update script has ended in" << SW::SwUpdateStates(m_state);
    emit installerEnded(SwUpdateStateTable::failureOf(SW::SwUpdateStates(m_state)));
}

void SwUpdateInstallation::reportProgress(int progressValue)
{
    if (progressValue <= m_progressPeak)
        return;
    m_progressPeak = progressValue;
    if (m_timer.isActive())
        m_timer.start();
}

void SwUpdateInstallation::restartUploadWait()
{
    m_timer.start(m_intervals.uploadTimeoutMs);
}

void SwUpdateInstallation::stop()
{
    m_timer.stop();
    m_installerPoll.stop();
}

void SwUpdateInstallation::handleStall()
{
    const auto state = SW::SwUpdateStates(m_state);
    qCWarning(lcSwUpdate) << "SwUpdateController: no progress of the installation in" << state;
    // What still holds the installation may still write: it keeps the claim.
    m_stalled = true;
    switch (state) {
    case SW::SWUPDATE_UPLOAD_IN_PROGRESS:
        emit stalled(SwUpdateStateTable::failureOf(state), QStringLiteral("Timeout: no progress of the upload"));
        break;
    case SW::SWUPDATE_UPLOAD_COMPLETED:
        emit stalled(SwUpdateStateTable::failureOf(state), QStringLiteral("Timeout: the update did not start"));
        break;
    default:
        if (SwUpdateStateTable::isScriptStep(state))
            emit stalled(SwUpdateStateTable::failureOf(state), QString());
        break;
    }
}

void SwUpdateInstallation::clearPackages()
{
    QDir storage(Runel::rootedPath(QStringLiteral("/storage/")));
    const QStringList packages = storage.entryList({ QStringLiteral("*.swu") }, QDir::Files);
    for (const QString& package : packages) {
        UploadClaim claim;
        if (!claim.claim(storage.filePath(package))) {
            qCInfo(lcSwUpdate) << "clearSwUpdatePackage(): kept, being uploaded" << package;
            continue;
        }
        if (!storage.remove(package))
            qCWarning(lcSwUpdate) << "clearSwUpdatePackage(): cannot remove" << package;
    }
}
