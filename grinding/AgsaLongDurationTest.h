#pragma once

#include <QObject>
#include <QString>

class AgsaControl;
class DddCouple;

// Service and production runs of the AGSA mechanism. The controller owns it and feeds
// it the start, stop and failure events of its moves.
class AgsaLongDurationTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int manualStartDddValue READ manualStartDddValue WRITE setManualStartDddValue NOTIFY manualStartDddValueChanged)
    Q_PROPERTY(int manualStopDddValue READ manualStopDddValue WRITE setManualStopDddValue NOTIFY manualStopDddValueChanged)
    Q_PROPERTY(int manualCyclesNum READ manualCyclesNum WRITE setManualCyclesNum NOTIFY manualCyclesNumChanged)
    Q_PROPERTY(int testSteps READ testSteps WRITE setTestSteps NOTIFY testStepsChanged)

public:
    enum StepStateAction { None = 0, Started = 1, AgsaStarted = 2, AgsaStopped = 3, AgsaFailed = 4, WatchdogTimeout = 5,
                           MotorStopped = 6 };
    Q_ENUM(StepStateAction)

    static constexpr int MaxDddValue = 800;

    explicit AgsaLongDurationTest(QObject* parent = nullptr);

    void create(const QString& serialNo, AgsaControl* agsaControl, DddCouple* dddCouple);

    QString serialNo() const { return m_serialNo; }
    int manualStartDddValue() const { return m_manualStartDddValue; }
    int manualStopDddValue() const { return m_manualStopDddValue; }
    int manualCyclesNum() const { return m_manualCyclesNum; }
    int testSteps() const { return m_testSteps; }
    // Keep start at or below stop: a start above the stop raises the stop, and back.
    void setManualStartDddValue(int value);
    void setManualStopDddValue(int value);
    void setManualCyclesNum(int cycles);
    void setTestSteps(int steps);

    void triggerStepStateMachine(StepStateAction action);

public slots:
    void processDddValue();
    void processMotorRunningChanged(bool bIsRunning);

signals:
    void manualStartDddValueChanged();
    void manualStopDddValueChanged();
    void manualCyclesNumChanged();
    void testStepsChanged();

private:
    QString m_serialNo;
    AgsaControl* m_agsaControl = nullptr;
    DddCouple* m_dddCouple = nullptr;
    int m_manualStartDddValue = 0;
    int m_manualStopDddValue = 0;
    int m_manualCyclesNum = 0;
    int m_testSteps = 0;
};
