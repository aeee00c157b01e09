/*
 * Turns mode changes, recipe changes and grind events into AGSA moves. Mode and size changes share
 * one delay; when it runs out, the size current at that moment is either sent to AgsaControl or
 * becomes the target of a purge. A purge waits in Required or Confirmed until the grinder starts,
 * is then Running, and returns to Idle when finished, refused or cancelled. create() has to come
 * first, because the other methods use its pointers unchecked.
 */
#include "AgsaMotionScheduler.h"

#include "AgsaControl.h"
#include "AgsaSchedulerPeer.h"
#include "DddCouple.h"
#include "GrindingLog.h"
#include "StoreChanged.h"

#include <QMetaEnum>

using Mode = AgsaSchedulerPeer::Mode;

AgsaMotionScheduler::AgsaMotionScheduler(QObject* parent)
    : QObject(parent)
{
    // Starting the timer again restarts the full delay: with 3 s set, a recipe picked after 2 s
    // moves the discs at 5 s, and only once.
    m_delayTimer.setSingleShot(true);
}

AgsaMotionScheduler::~AgsaMotionScheduler() = default;

void AgsaMotionScheduler::create(AgsaSchedulerPeer* peer, AgsaControl* agsaControl, DddCouple* dddCouple)
{
    m_peer = peer;
    m_agsaControl = agsaControl;
    m_dddCouple = dddCouple;
    // The unique connection lets create() run again without one timeout calling the slot twice.
    connect(&m_delayTimer, &QTimer::timeout, this, &AgsaMotionScheduler::processStartDelayedAgsa, Qt::UniqueConnection);
}

void AgsaMotionScheduler::setAgsaAllowed(bool allowed)
{
    if (!Runel::storeChanged(this, m_agsaAllowed, allowed, &AgsaMotionScheduler::agsaAllowedChanged))
        return;
    // Withdrawing permission drops a waiting move and stops the current one; granting it again
    // starts no move here.
    if (!allowed) {
        stopDelayedAgsa();
        m_agsaControl->stopAgsaControl();
    }
}

void AgsaMotionScheduler::startDelayedAgsa()
{
    qCInfo(lcGrinding) << "AgsaMotionScheduler::startDelayedAgsa()";
    if (m_peer->isAgsaEnabled())
        m_delayTimer.start(m_peer->startDelayMs());
}

void AgsaMotionScheduler::stopDelayedAgsa()
{
    qCInfo(lcGrinding) << "AgsaMotionScheduler::stopDelayedAgsa()";
    m_delayTimer.stop();
}

// Only closing the discs can need a purge. With a threshold of 100 and the discs at 400, a target
// of 250 gives 150 and purges, while 300 gives exactly 100 and moves directly.
bool AgsaMotionScheduler::isPossibleBlockage(int grindSize) const
{
    return m_peer->isBlockageWarningEnabled()
        && m_dddCouple->dddValue() - grindSize > m_peer->blockageWarningThreshold();
}

void AgsaMotionScheduler::processStartDelayedAgsa()
{
    const int size = m_peer->currentGrindingSize();
    if (!m_agsaAllowed || size < 0) {
        qCWarning(lcGrinding)
            << "AgsaMotionScheduler::processStartDelayedAgsa() AGSA ignored (not allowed or illegal grinding size)";
        return;
    }
    if (m_peer->mode() == Mode::Time && m_peer->isCoarsenessHidden()) {
        qCWarning(lcGrinding) << "AgsaMotionScheduler::processStartDelayedAgsa() AGSA ignored, coarseness not shown";
        return;
    }
    // While a purge is active the check is skipped, since a second startPurgeMode() would
    // overwrite the main state saved for the return.
    if (!isPurgeModeActive() && isPossibleBlockage(size)) {
        startPurgeMode(size);
        return;
    }
    qCInfo(lcGrinding) << "AgsaMotionScheduler::moveAgsaToCurrentGrindSize() move to" << size;
    m_agsaControl->moveToDddValue(size);
}

void AgsaMotionScheduler::moveDirectToDddValue(int nDddValue)
{
    // A running or pending purge keeps its target; the purge screen's strip shows it only.
    if (isPurgeModeActive()) {
        qCWarning(lcGrinding) << "AgsaMotionScheduler::moveDirectToDddValue() ignored during purge" << nDddValue;
        return;
    }
    if (isPossibleBlockage(nDddValue))
        startPurgeMode(nDddValue);
    else
        m_agsaControl->moveToDddValue(nDddValue);
}

void AgsaMotionScheduler::processGrindingSizeChanged()
{
    const Mode mode = m_peer->mode();
    // The flag is still false if a size change arrives after a purge but before
    // processMainStateChanged() has handled the restored mode; no move is started then.
    if ((mode == Mode::Time || mode == Mode::Library) && m_previousModeAllowsMove)
        startDelayedAgsa();
}

void AgsaMotionScheduler::processMainStateChanged()
{
    const Mode mode = m_peer->mode();
    if (mode != Mode::Purge && isPurgeModeActive()) {
        // The user left the purge for another mode (swipe, settings, standby): the purge
        // belongs to the mode that asked for it and must not bring that mode back later.
        qCInfo(lcGrinding) << "AgsaMotionScheduler::processMainStateChanged() purge cancelled by mode change";
        // Set directly, because setAgsaPurgeState(Idle) would activate the saved main state and
        // pull the user back.
        m_purgeState = Idle;
        emit agsaPurgeStateChanged();
    }
    if (mode != Mode::Purge) {
        stopDelayedAgsa();
        if (m_agsaControl->isRunning())
            m_agsaControl->stopAgsaControl();
    }
    switch (mode) {
    case Mode::Time:
    case Mode::Library:
        // Coming back from a purge does not arm the delay, as the default branch cleared the flag
        // on the way in. It is set again below, so the next recipe change moves the discs as
        // usual.
        if (m_previousModeAllowsMove)
            startDelayedAgsa();
        m_previousModeAllowsMove = true;
        break;
    case Mode::Classic:
    case Mode::Settings:
        m_previousModeAllowsMove = true;
        break;
    default:
        m_previousModeAllowsMove = false;
        break;
    }
}

void AgsaMotionScheduler::startPurgeMode(int grindSize)
{
    qCInfo(lcGrinding) << "AgsaMotionScheduler::startPurgeMode()" << grindSize;
    if (grindSize != m_purgeGrindSize) {
        m_purgeGrindSize = grindSize;
        emit purgeGrindSizeChanged();
    }
    // Must be read before the state changes, because setAgsaPurgeState() switches the frame to
    // purge mode.
    m_savedMainState = m_peer->mainState();
    setAgsaPurgeState(Required);
}

// Only the edges between Idle and the active states switch the main mode: leaving Idle enters
// purge mode, returning to Idle restores the saved state. Steps among Required, Confirmed and
// Running just signal.
void AgsaMotionScheduler::setAgsaPurgeState(AgsaPurgeState state)
{
    if (state == m_purgeState)
        return;
    const bool wasActive = isPurgeModeActive();
    m_purgeState = state;
    qCInfo(lcGrinding).noquote() << "AgsaMotionScheduler::setAgsaPurgeState()"
                                 << QMetaEnum::fromType<AgsaPurgeState>().valueToKey(state);
    emit agsaPurgeStateChanged();
    if (!wasActive && isPurgeModeActive()) {
        m_peer->activatePurgeMode();
        // A mode that cannot change to the purge (the user is elsewhere) drops it.
        if (m_peer->mode() != Mode::Purge && isPurgeModeActive()) {
            qCWarning(lcGrinding) << "AgsaMotionScheduler::setAgsaPurgeState() purge mode refused";
            m_purgeState = Idle;
            emit agsaPurgeStateChanged();
        }
    } else if (wasActive && !isPurgeModeActive())
        m_peer->activateMainState(m_savedMainState);
}

void AgsaMotionScheduler::processGrindRunningChanged(bool bRunning)
{
    if (bRunning && (m_purgeState == Required || m_purgeState == Confirmed)) {
        // Running comes before the move, since processApproachTarget() reacts in that state only.
        setAgsaPurgeState(Running);
        m_agsaControl->moveToDddValue(m_purgeGrindSize);
    } else if (!bRunning && m_purgeState == Running) {
        // Restoring the mode now would stop the AGSA short of the purge size: its own
        // stop finishes the purge then.
        if (m_agsaControl->movingMode() == AgsaControl::Idle)
            finishPurgeMode();
    }
}

void AgsaMotionScheduler::processApproachTarget()
{
    if (m_purgeState == Running)
        m_peer->stopGrind();
}

void AgsaMotionScheduler::finishPurgeMode()
{
    qCInfo(lcGrinding) << "AgsaMotionScheduler::finishPurgeMode()";
    if (!isPurgeModeActive())
        return;
    // Idle is set before the grinder stops, so the stop event finds no running purge and cannot
    // finish it a second time.
    setAgsaPurgeState(Idle);
    m_peer->stopGrind();
}
