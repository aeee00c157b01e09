#pragma once

#include "SpotLightDriver.h"
#include "UpppMcu.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QQmlEngine;

class AgsaControl;
class AgsaLongDurationTest;
class DddCouple;
class DeviceInfoCollector;
class DisplayController;
class EspDriver;
class McuDriver;

namespace SystemIo {
class AdcDmaDemuxer;
class CpuMp157Driver;
class DddDriver;
} // namespace SystemIo

namespace KTest {

// The version of the test station, shown in the banner and reported with the device
// information.
constexpr const char* VersionNo = "01.03";
constexpr const char* VersionDate = "04.09.2024";

// The test-station state machine of ZyrKTest: owns and wires the shared components, takes
// the test steps and commands the factory test client sends over the MCU link, puts the
// screen into the matching view and reports each verdict back as a test result. QML knows
// it as MainStatemachine (module ZyrKTestQmlApi).
class MainStatemachine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TestStates testState READ testState WRITE setTestState NOTIFY testStateChanged)
    Q_PROPERTY(QString userDialog READ userDialog NOTIFY userDialogChanged)
    Q_PROPERTY(QString infoText READ infoText WRITE setInfoText NOTIFY infoTextChanged)
    Q_PROPERTY(QString positiveConfirmationText READ positiveConfirmationText NOTIFY positiveConfirmationTextChanged)
    Q_PROPERTY(QString negativeConfirmationText READ negativeConfirmationText NOTIFY negativeConfirmationTextChanged)
    Q_PROPERTY(ushort targetDddValue READ targetDddValue NOTIFY targetDddValueChanged)
    Q_PROPERTY(int agsaTestProgress READ agsaTestProgress NOTIFY agsaTestProgressChanged)

public:
    enum TestStates {
        Unknown = 0,
        InfoText = 1,
        TestImage = 2,
        TouchTest = 3,
        UserDialog = 4,
        MoveAgsa = 5,
        MoveManual = 6,
        MoveRightBounce = 7,
        MoveLeftBounce = 8,
        AgsaTest = 9,
    };
    Q_ENUM(TestStates)

    // Timers of the AGSA production test; tests shorten the limit.
    struct Intervals
    {
        int progressMs = 1000;
        int productionTestLimitMs = 300000;
    };

    // A null engine publishes no context properties (tests without QML).
    explicit MainStatemachine(QQmlEngine* engine, QObject* parent = nullptr);
    ~MainStatemachine() override;

    static QString rootPath();
    static bool ensureExistingDirectory(const QString& filePath);

    // The owned components; never null after construction.
    EspDriver* espDriver() const { return m_espDriver.get(); }
    McuDriver* mcuDriver() const;
    DddCouple* dddCouple() const { return m_dddCouple.get(); }
    SystemIo::DddDriver* dddCoarseDriver() const { return m_dddCoarseDriver.get(); }
    SystemIo::DddDriver* dddFineDriver() const { return m_dddFineDriver.get(); }
    DisplayController* displayController() const { return m_displayController.get(); }
    DeviceInfoCollector* deviceInfoCollector() const { return m_deviceInfoCollector.get(); }
    AgsaControl* agsaControl() const { return m_agsaControl.get(); }
    AgsaLongDurationTest* agsaLongDurationTest() const;

    // For main only.
    void setSerialPort(const QString& port);

    void setIntervals(const Intervals& intervals);
    const QTimer& progressTimer() const { return m_progressTimer; }
    const QTimer& productionTestLimitTimer() const { return m_limitTimer; }

    TestStates testState() const { return m_testState; }
    void setTestState(TestStates state);
    QString userDialog() const { return m_userDialog; }
    QString infoText() const { return m_infoText; }
    void setInfoText(const QString& text);
    QString positiveConfirmationText() const { return m_positiveConfirmationText; }
    QString negativeConfirmationText() const { return m_negativeConfirmationText; }
    ushort targetDddValue() const { return m_targetDddValue; }
    int agsaTestProgress() const;

    Q_INVOKABLE void confirmTestStep(bool bSuccess);

    // The two DDD calibration angles in the settings file.
    void readConfigData();
    bool writeConfigData();

public slots:
    void processTestStepReceived(UpppMcu::tTestStep nTestStep);
    void processTestUserDialogReceived(const QString& strUserDialog);
    void processTestMoveManualReceived(ushort u16TargetDddValue);
    void processTestMoveAgsaReceived(ushort u16TargetDddValue);
    void processAgsaRunningChanged(bool bRunning);
    void processAgsaFailedChanged(bool bFailed);
    void processAgsaTestRunningChanged(bool bRunning);
    void processAgsaTestProgress();
    void processStopAgsaTest();
    void processClientAliveChanged(bool bAlive);

signals:
    void testStateChanged();
    void userDialogChanged();
    void infoTextChanged();
    void positiveConfirmationTextChanged();
    void negativeConfirmationTextChanged();
    void targetDddValueChanged();
    void agsaTestProgressChanged();

private:
    void createComponents();
    void prepareContextProperties(QQmlEngine* engine);
    void prepareComponents();
    void prepareConnections();
    void destroyComponents();

    void setUserDialog(const QString& text);
    void setTargetDddValue(ushort value);
    void evaluateAgsaMove();
    void startProductionTest();
    void stopProductionTestTimers();
    void stopRunningTests();
    // A spot light step: the light as asked, its text on the screen, success to the client.
    void switchSpotLight(SpotLightDriver::SpotLightState state, const QString& text);

    // Owned components. They are destroyed in the reverse order of these lines, after
    // everything declared below them: the ADC stream stops before the sensors it feeds, and
    // the ESP driver, whose link everything else uses, goes last.
    std::unique_ptr<EspDriver> m_espDriver;
    std::unique_ptr<DddCouple> m_dddCouple;
    std::unique_ptr<DeviceInfoCollector> m_deviceInfoCollector;
    std::unique_ptr<DisplayController> m_displayController;
    std::unique_ptr<AgsaControl> m_agsaControl;
    std::unique_ptr<SystemIo::DddDriver> m_dddFineDriver;
    std::unique_ptr<SystemIo::DddDriver> m_dddCoarseDriver;
    std::unique_ptr<SystemIo::AdcDmaDemuxer> m_adcDmaDemuxer;
    std::unique_ptr<SystemIo::CpuMp157Driver> m_cpuMp157Driver;

    TestStates m_testState = Unknown;
    QString m_userDialog;
    const QString m_positiveConfirmationText;
    const QString m_negativeConfirmationText;
    QString m_infoText;
    ushort m_targetDddValue = 0;
    QTimer m_progressTimer;
    QTimer m_limitTimer;
    int m_elapsedProductionTestMs = 0;
};

} // namespace KTest
