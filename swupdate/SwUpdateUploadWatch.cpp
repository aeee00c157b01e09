/*
 * While an upload is in progress, polls whether another process still claims it, and emits
 * abandoned() once a claim that was seen is gone.
 */
#include "SwUpdateUploadWatch.h"

#include "SwUpdateController.h"
#include "SwUpdateLog.h"
#include "UploadClaim.h"

SwUpdateUploadWatch::SwUpdateUploadWatch(const SwUpdateIntervals& intervals, QObject* parent)
    : QObject(parent)
    , m_intervals(intervals)
{
    connect(&m_poll, &QTimer::timeout, this, &SwUpdateUploadWatch::poll);
}

void SwUpdateUploadWatch::enter(int state)
{
    if (state != SwUpdateController::SWUPDATE_UPLOAD_IN_PROGRESS) {
        m_poll.stop();
        return;
    }
    // Entering the same state again must not clear m_claimSeen, or a writer lost just before would
    // go unnoticed.
    if (m_poll.isActive())
        return;
    m_claimSeen = false;
    m_poll.start(m_intervals.uploadClaimPollMs);
    poll();
}

void SwUpdateUploadWatch::poll()
{
    // Our own process's claims are the tunnel upload's: the web client reports that upload.
    if (UploadClaim::anyUploadOfOthers()) {
        m_claimSeen = true;
        return;
    }
    if (!m_claimSeen)
        return;
    // Stopped before the signal, so one watch reports at most one abandonment.
    m_poll.stop();
    const QJsonObject leftEnd = UploadClaim::takeLeftEnd();
    qCWarning(lcSwUpdate) << "SwUpdateController: the upload has nobody behind it any more, its end left:"
                          << leftEnd.value(QStringLiteral("State"));
    emit abandoned(leftEnd);
}
