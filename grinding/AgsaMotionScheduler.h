#pragma once

#include <QObject>
#include <QTimer>

class AgsaControl;
class AgsaSchedulerPeer;
class DddCouple;

// Decides when the AGSA moves to the grind size of the selected mode or recipe: after a
// delay, so that scrolling through recipes does not move the discs at every step, or,
// when the new size is much finer than the discs are now, through a purge grind that
// empties the chamber while the discs close.
class AgsaMotionScheduler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool agsaAllowed READ isAgsaAllowed WRITE setAgsaAllowed NOTIFY agsaAllowedChanged)
    Q_PROPERTY(int purgeGrindSize READ purgeGrindSize NOTIFY purgeGrindSizeChanged)
    Q_PROPERTY(AgsaPurgeState agsaPurgeState READ agsaPurgeState WRITE setAgsaPurgeState NOTIFY agsaPurgeStateChanged)

public:
    enum AgsaPurgeState { Idle = 0, Required = 1, Confirmed = 2, Running = 3 };
    Q_ENUM(AgsaPurgeState)

    explicit AgsaMotionScheduler(QObject* parent = nullptr);
    ~AgsaMotionScheduler() override;

    // Peers stay owned by the caller.
    void create(AgsaSchedulerPeer* peer, AgsaControl* agsaControl, DddCouple* dddCouple);

    bool isAgsaAllowed() const { return m_agsaAllowed; }
    void setAgsaAllowed(bool allowed);
    int purgeGrindSize() const { return m_purgeGrindSize; }
    AgsaPurgeState agsaPurgeState() const { return m_purgeState; }
    void setAgsaPurgeState(AgsaPurgeState state);
    bool isPurgeModeActive() const { return m_purgeState != Idle; }
    bool isDelayActive() const { return m_delayTimer.isActive(); }

    Q_INVOKABLE void startDelayedAgsa();
    Q_INVOKABLE void stopDelayedAgsa();
    Q_INVOKABLE void moveDirectToDddValue(int nDddValue);
    Q_INVOKABLE void finishPurgeMode();

public slots:
    void processGrindingSizeChanged();
    void processMainStateChanged();
    void processApproachTarget();
    void processGrindRunningChanged(bool bRunning);

signals:
    void agsaAllowedChanged();
    void purgeGrindSizeChanged();
    void agsaPurgeStateChanged();

private:
    void processStartDelayedAgsa();
    bool isPossibleBlockage(int grindSize) const;
    void startPurgeMode(int grindSize);

    AgsaSchedulerPeer* m_peer = nullptr;
    AgsaControl* m_agsaControl = nullptr;
    DddCouple* m_dddCouple = nullptr;
    QTimer m_delayTimer;
    AgsaPurgeState m_purgeState = Idle;
    bool m_agsaAllowed = true;
    bool m_previousModeAllowsMove = true;
    int m_purgeGrindSize = -1;
    int m_savedMainState = 0;
};
