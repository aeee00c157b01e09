#include "SwUpdateInstallation.h"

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

} // namespace

SwUpdateInstallation::SwUpdateInstallation(const SwUpdateIntervals& intervals, QObject* parent)
    : QObject(parent)
    , m_intervals(intervals)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SwUpdateInstallation::handleStall);
}

void SwUpdateInstallation::enter(int state, int progressValue)
{
    m_state = state;
    m_progressPeak = progressValue;
    if (isInstallStep(state))
        m_timer.start(state <= SW::SWUPDATE_UPLOAD_COMPLETED ? m_intervals.uploadTimeoutMs
                                                             : m_intervals.installStepTimeoutMs);
    else
        m_timer.stop();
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
}

void SwUpdateInstallation::handleStall()
{
    const auto state = SW::SwUpdateStates(m_state);
    qCWarning(lcSwUpdate) << "SwUpdateController: no progress of the installation in" << state;
    switch (state) {
    case SW::SWUPDATE_UPLOAD_IN_PROGRESS:
        emit stalled(SW::SWUPDATE_UPLOAD_FAILED, QStringLiteral("Timeout: no progress of the upload"));
        break;
    case SW::SWUPDATE_UPLOAD_COMPLETED:
        emit stalled(SW::SWUPDATE_UPLOAD_FAILED, QStringLiteral("Timeout: the update did not start"));
        break;
    case SW::SWUPDATE_EVALUATE_PACKAGE:
        emit stalled(SW::SWUPDATE_PACKAGE_FAILED, QString());
        break;
    case SW::SWUPDATE_UNPACK_ROOTFS:
        emit stalled(SW::SWUPDATE_UNPACK_ROOTFS_FAILED, QString());
        break;
    case SW::SWUPDATE_UNPACK_APPLICATION:
        emit stalled(SW::SWUPDATE_UNPACK_APPLICATION_FAILED, QString());
        break;
    default:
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
