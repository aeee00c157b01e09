/*
 * Offers the interface of the AGSA motion scheduler with a fixed idle purge state. Only the
 * allowed flag can change; creation, destruction and main state changes go to the trace, and the
 * other slots do nothing.
 */
#pragma once

#include "StandinTrace.h"

#include <QObject>

// Stand-in until the real AGSA motion scheduler lands: never moves, never purges.
class AgsaMotionScheduler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool agsaAllowed READ isAgsaAllowed WRITE setAgsaAllowed NOTIFY agsaAllowedChanged)
    Q_PROPERTY(AgsaPurgeState agsaPurgeState READ agsaPurgeState NOTIFY agsaPurgeStateChanged)
    Q_PROPERTY(int purgeGrindSize READ purgeGrindSize CONSTANT)

public:
    // Q_ENUM makes the names available to QML, which sees them once the type is registered there.
    enum AgsaPurgeState { Idle = 0, Required = 1, Confirmed = 2, Running = 3 };
    Q_ENUM(AgsaPurgeState)

    explicit AgsaMotionScheduler(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~AgsaMotionScheduler() override { Standins::record(QStringLiteral("~AgsaMotionScheduler")); }

    void create() { Standins::record(QStringLiteral("AgsaMotionScheduler::create")); }

    bool isAgsaAllowed() const { return m_agsaAllowed; }
    void setAgsaAllowed(bool allowed)
    {
        // An unchanged value emits nothing; as the flag starts as true, the first signal comes
        // with setAgsaAllowed(false).
        if (allowed == m_agsaAllowed)
            return;
        m_agsaAllowed = allowed;
        emit agsaAllowedChanged();
    }
    // Always Idle, so code waiting for a purge request gets none, and agsaPurgeStateChanged is not
    // emitted.
    AgsaPurgeState agsaPurgeState() const { return Idle; }
    int purgeGrindSize() const { return 0; }

public slots:
    void startDelayedAgsa() {}
    void processGrindingSizeChanged() {}
    void processApproachTarget() {}
    void finishPurgeMode() {}
    // The one slot that leaves a trace line, which shows that the connection works.
    void processMainStateChanged() { Standins::record(QStringLiteral("AgsaMotionScheduler::processMainStateChanged")); }
    void processGrindRunningChanged(bool) {}

signals:
    void agsaAllowedChanged();
    void agsaPurgeStateChanged();

private:
    bool m_agsaAllowed = true;
};
