#pragma once

#include "SwUpdateIntervals.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

// Watches an upload that another program writes (ZyrWsServer): it holds the upload's claim
// (UploadClaim, a kernel lock) until its end is in the state file. Once an upload that had
// a claim behind it has none, its writer is gone (killed, stopped, or unable to write its
// end for want of space or descriptors) and nobody will end it. An upload that never showed
// a claim (a web client's, which reports its states itself) keeps the upload's time-out.
class SwUpdateUploadWatch : public QObject
{
    Q_OBJECT

public:
    // The controller's intervals: tests change them while the controller runs.
    explicit SwUpdateUploadWatch(const SwUpdateIntervals& intervals, QObject* parent = nullptr);

    // Every state entered: an upload in progress is watched, any other state ends the watch.
    void enter(int state);

signals:
    // The upload has nobody behind it any more; leftEnd is the end its writer left for us
    // (UploadClaim::leaveEnd), empty when there is none.
    void abandoned(const QJsonObject& leftEnd);

private:
    void poll();

    const SwUpdateIntervals& m_intervals;
    QTimer m_poll;
    bool m_claimSeen = false;
};
