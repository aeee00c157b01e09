#include "AgsaLongDurationTest.h"

#include "GrindingLog.h"

AgsaLongDurationTest::AgsaLongDurationTest(QObject* parent)
    : QObject(parent)
{
}

void AgsaLongDurationTest::create(const QString& serialNo, AgsaControl* agsaControl, DddCouple* dddCouple)
{
    m_serialNo = serialNo;
    m_agsaControl = agsaControl;
    m_dddCouple = dddCouple;
}

void AgsaLongDurationTest::setManualStartDddValue(int value)
{
    if (value < 0 || value > MaxDddValue || value == m_manualStartDddValue)
        return;
    m_manualStartDddValue = value;
    emit manualStartDddValueChanged();
    if (value > m_manualStopDddValue) {
        m_manualStopDddValue = value;
        emit manualStopDddValueChanged();
    }
}

void AgsaLongDurationTest::setManualStopDddValue(int value)
{
    if (value < 0 || value > MaxDddValue || value == m_manualStopDddValue)
        return;
    m_manualStopDddValue = value;
    emit manualStopDddValueChanged();
    if (value < m_manualStartDddValue) {
        m_manualStartDddValue = value;
        emit manualStartDddValueChanged();
    }
}

void AgsaLongDurationTest::setManualCyclesNum(int cycles)
{
    if (cycles == m_manualCyclesNum)
        return;
    m_manualCyclesNum = cycles;
    emit manualCyclesNumChanged();
}

void AgsaLongDurationTest::setTestSteps(int steps)
{
    if (steps == m_testSteps)
        return;
    m_testSteps = steps;
    emit testStepsChanged();
}

// No test runs yet: the controller's events have nothing to drive.
void AgsaLongDurationTest::triggerStepStateMachine(StepStateAction action)
{
    Q_UNUSED(action)
}

void AgsaLongDurationTest::processDddValue()
{
}

void AgsaLongDurationTest::processMotorRunningChanged(bool bIsRunning)
{
    qCInfo(lcGrinding) << "AgsaLongDurationTest::processMotorRunningChanged()" << bIsRunning;
    if (!bIsRunning)
        triggerStepStateMachine(MotorStopped);
}
