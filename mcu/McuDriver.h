#pragma once

#include "UpppMcu.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>

// The one way of the system to the motor-control MCU. Owns the UPPP stack, keeps the
// link alive with a periodic HMI status, decides when the MCU counts as alive, asks it
// for its identity and measurements at every link up, publishes status and faults as
// properties, drives the motor and uploads new MCU firmware.
//
// Handshake: an acknowledged HMI status plus an MCU status with its alive bit make the
// MCU alive. Level 3 sends requests only while replies are granted, i.e. while the MCU
// is alive, so the MCU status is requested once the MCU is alive (the MCU sends its
// status on its own before that).
//
// The stack reports a failure outcome for every message it drops, also inside close()
// and the destructor; every handler here therefore copes with being entered from there.
class McuDriver : public QObject
{
    Q_OBJECT

    Q_PROPERTY(bool mcuAlive READ isMcuAlive NOTIFY mcuAliveChanged)
    Q_PROPERTY(bool motorTempValid READ isMotorTempValid NOTIFY motorTempValidChanged)
    Q_PROPERTY(int motorTemp READ motorTemp NOTIFY motorTempChanged)
    Q_PROPERTY(bool mcuBoardTempValid READ isMcuBoardTempValid NOTIFY mcuBoardTempValidChanged)
    Q_PROPERTY(int mcuBoardTemp READ mcuBoardTemp NOTIFY mcuBoardTempChanged)
    Q_PROPERTY(bool motorDcBusVoltageValid READ isMotorDcBusVoltageValid NOTIFY motorDcBusVoltageValidChanged)
    Q_PROPERTY(ushort motorDcBusVoltage READ motorDcBusVoltage NOTIFY motorDcBusVoltageChanged)
    Q_PROPERTY(bool motorInfoValid READ isMotorInfoValid NOTIFY motorInfoValidChanged)
    Q_PROPERTY(ushort motorCurrent READ motorCurrent NOTIFY motorCurrentChanged)
    Q_PROPERTY(ushort motorSpeed READ motorSpeed NOTIFY motorSpeedChanged)
    Q_PROPERTY(bool mcuStatusValid READ isMcuStatusValid NOTIFY mcuStatusValidChanged)
    Q_PROPERTY(bool systemStatusMotorRunning READ isSystemStatusMotorRunning NOTIFY systemStatusMotorRunningChanged)
    Q_PROPERTY(bool systemStatusSimulation READ isSystemStatusSimulation NOTIFY systemStatusSimulationChanged)
    Q_PROPERTY(bool systemStatusHopperDismounted READ isSystemStatusHopperDismounted NOTIFY
                   systemStatusHopperDismountedChanged)
    Q_PROPERTY(bool systemStatusGrinderChamberOpen READ isSystemStatusGrinderChamberOpen NOTIFY
                   systemStatusGrinderChamberOpenChanged)
    Q_PROPERTY(bool systemStatusMotorTimeout READ isSystemStatusMotorTimeout NOTIFY systemStatusMotorTimeoutChanged)
    Q_PROPERTY(bool faultStatusBoardOverTemp READ isFaultStatusBoardOverTemp NOTIFY faultStatusBoardOverTempChanged)
    Q_PROPERTY(bool faultStatusDcOverCurrent READ isFaultStatusDcOverCurrent NOTIFY faultStatusDcOverCurrentChanged)
    Q_PROPERTY(bool faultStatusAcOverVoltage READ isFaultStatusAcOverVoltage NOTIFY faultStatusAcOverVoltageChanged)
    Q_PROPERTY(bool faultStatusAcUnderVoltage READ isFaultStatusAcUnderVoltage NOTIFY faultStatusAcUnderVoltageChanged)
    Q_PROPERTY(bool faultStatusDcOverVoltage READ isFaultStatusDcOverVoltage NOTIFY faultStatusDcOverVoltageChanged)
    Q_PROPERTY(bool faultStatusDcUnderVoltage READ isFaultStatusDcUnderVoltage NOTIFY faultStatusDcUnderVoltageChanged)
    Q_PROPERTY(bool faultStatusHallSensor READ isFaultStatusHallSensor NOTIFY faultStatusHallSensorChanged)
    Q_PROPERTY(bool faultStatusCurrentSensor READ isFaultStatusCurrentSensor NOTIFY faultStatusCurrentSensorChanged)
    Q_PROPERTY(bool faultStatusRotorLocked READ isFaultStatusRotorLocked NOTIFY faultStatusRotorLockedChanged)
    Q_PROPERTY(bool faultStatusMotorOverTemp READ isFaultStatusMotorOverTemp NOTIFY faultStatusMotorOverTempChanged)
    Q_PROPERTY(bool faultInconsistentMotorActuation READ isFaultInconsistentMotorActuation NOTIFY
                   faultInconsistentMotorActuationChanged)
    Q_PROPERTY(int mcuBoardType READ mcuBoardType NOTIFY mcuBoardTypeChanged)
    Q_PROPERTY(QString mcuBoardTypeString READ mcuBoardTypeString NOTIFY mcuBoardTypeChanged)

public:
    static constexpr int DefaultHmiStatusIntervalMs = 1000;
    static constexpr int DefaultAliveTimeoutMs = 10500;
    static constexpr int TestStationHmiStatusIntervalMs = 500;
    static constexpr int TestStationAliveTimeoutMs = 3500;
    static constexpr int DefaultRequestTimeoutMs = 500;
    static constexpr int DefaultStartupCheckMs = 8000;
    static constexpr int ActuationCheckMs = 100;
    static constexpr int LinkUpDelayMs = 100;
    static constexpr int FirmwareChunkSize = 128;

    // Motor configuration before the settings store has sent its own.
    static constexpr quint32 DefaultMaxMotorSpeed = 1500;
    static constexpr quint32 DefaultNominalMotorSpeed = 1500;
    static constexpr quint32 DefaultAccelerationTime = 200;
    static constexpr quint32 DefaultDecelerationTime = 200;

    // The steps of a firmware upload; each waits for the outcome of one message type.
    enum SwUpdateState {
        SwUpdateIdle = 0,
        SwUpdateAnnounced = 1,     // message 12
        SwUpdateSendingChunks = 2, // message 13
        SwUpdateClosed = 3,        // message 14
        SwUpdateRejected = 4,      // message 15
        SwUpdateResetting = 5,     // message 16
    };

    explicit McuDriver(QObject* parent = nullptr);
    ~McuDriver() override;

    // Intervals of the supervision; the defaults are the system's. The start-up check
    // counts from construction, so a new value re-arms it while it is still pending.
    void setHmiStatusInterval(int ms);
    void setAliveTimeout(int ms);
    void setRequestTimeout(int ms);
    // For runs on a loaded PC that are not about the MCU's supervision (tests): answers that
    // a stalled machine delays are waited for instead of counted as lost.
    void useLoadProofTiming();
    void setStartupCheckInterval(int ms);

    // The factory test station: the peer is the test client. The link is supervised
    // faster, and a link-up asks for no MCU data and configures no motor. Set before open().
    void setTestStation();
    bool isTestStation() const { return m_stack->isTestStation(); }

    bool open();
    void close();
    bool isCommunicationEnabled() const { return m_communicationEnabled; }

    UpppMcu* upppMcu() const { return m_stack.get(); }

    bool isMcuAlive() const { return m_mcuAlive; }
    bool isHmiStatusAcknowledged() const { return m_hmiStatusAcknowledged; }
    bool isMcuStatusValid() const { return m_mcuStatusValid; }

    bool isProductIdValid() const { return m_productIdValid; }
    QString productId() const { return m_productId; }
    QString serialNo() const { return m_serialNo; }
    QString hwVersion() const { return m_hwVersion; }
    QString swVersion() const { return m_swVersion; }

    bool isMotorTempValid() const { return m_motorTempValid; }
    int motorTemp() const { return m_motorTemp; }
    bool isMcuBoardTempValid() const { return m_mcuBoardTempValid; }
    int mcuBoardTemp() const { return m_mcuBoardTemp; }
    bool isMcuBoardTypeValid() const { return m_mcuBoardTypeValid; }
    int mcuBoardType() const { return m_mcuBoardType; }
    QString mcuBoardTypeString() const;
    bool isMotorDcBusVoltageValid() const { return m_motorDcBusVoltageValid; }
    ushort motorDcBusVoltage() const { return m_motorDcBusVoltage; }
    bool isMotorInfoValid() const { return m_motorInfoValid; }
    ushort motorCurrent() const { return m_motorCurrent; }
    ushort motorSpeed() const { return m_motorSpeed; }

    bool isSystemStatusHmiAlive() const { return m_systemStatusHmiAlive; }
    bool isSystemStatusMotorRunning() const { return m_systemStatusMotorRunning; }
    bool isSystemStatusSimulation() const { return m_systemStatusSimulation; }
    bool isSystemStatusHopperDismounted() const { return m_systemStatusHopperDismounted; }
    bool isSystemStatusGrinderChamberOpen() const { return m_systemStatusGrinderChamberOpen; }
    bool isSystemStatusMotorTimeout() const { return m_systemStatusMotorTimeout; }
    bool isFaultStatusBoardOverTemp() const { return m_faultStatusBoardOverTemp; }
    bool isFaultStatusDcOverCurrent() const { return m_faultStatusDcOverCurrent; }
    bool isFaultStatusAcOverVoltage() const { return m_faultStatusAcOverVoltage; }
    bool isFaultStatusAcUnderVoltage() const { return m_faultStatusAcUnderVoltage; }
    bool isFaultStatusDcOverVoltage() const { return m_faultStatusDcOverVoltage; }
    bool isFaultStatusDcUnderVoltage() const { return m_faultStatusDcUnderVoltage; }
    bool isFaultStatusHallSensor() const { return m_faultStatusHallSensor; }
    bool isFaultStatusCurrentSensor() const { return m_faultStatusCurrentSensor; }
    bool isFaultStatusRotorLocked() const { return m_faultStatusRotorLocked; }
    bool isFaultStatusMotorOverTemp() const { return m_faultStatusMotorOverTemp; }
    bool isFaultInconsistentMotorActuation() const { return m_faultInconsistentMotorActuation; }

    // Motor commands; no limits are checked here.
    void setMcuConfig(quint32 maxMotorSpeed, quint32 nominalMotorSpeed, quint32 accelerationTime,
                      quint32 decelerationTime);
    bool manualMotorStart();
    bool manualMotorStop();
    bool timedMotorStart(quint32 runTimeMs);

    // Uploads the image named by "/usr/local/img/McuFirmwareConfig<board type>.json".
    bool startSwUpdate();

    // Reports of the factory test application to its test client.
    void sendKtestResult(bool success);
    void sendKtestDeviceInfo(const QString& hwRevision, const QString& serialNo, const QString& ktestVersionNo,
                             const QString& hmiVersionNo);
    void sendKtestDddValue(ushort dddValue, bool ddd1Failed, bool ddd2Failed);

public slots:
    // The settings store's switch; on after every start.
    void setCommunicationEnabled(bool enabled);
    // Queued alive or not; while the MCU is not alive level 3 reports it failed at once.
    bool resetMcu();

signals:
    void mcuAliveChanged(bool bAlive);
    void hmiStatusAcknowledgedChanged();
    void mcuStatusValidChanged(bool bValid);

    void systemStatusHmiAliveChanged(bool bAlive);
    void systemStatusMotorRunningChanged(bool bRunning);
    void systemStatusSimulationChanged(bool bSimulationActive);
    void systemStatusHopperDismountedChanged(bool bDismounted);
    void systemStatusGrinderChamberOpenChanged(bool bOpened);
    void systemStatusMotorTimeoutChanged(bool bTimeout);
    void faultStatusBoardOverTempChanged(bool bActive);
    void faultStatusDcOverCurrentChanged(bool bActive);
    void faultStatusAcOverVoltageChanged(bool bActive);
    void faultStatusAcUnderVoltageChanged(bool bActive);
    void faultStatusDcOverVoltageChanged(bool bActive);
    void faultStatusDcUnderVoltageChanged(bool bActive);
    void faultStatusHallSensorChanged(bool bActive);
    void faultStatusCurrentSensorChanged(bool bActive);
    void faultStatusRotorLockedChanged(bool bActive);
    void faultStatusMotorOverTempChanged(bool bActive);
    void faultInconsistentMotorActuationChanged(bool bActive);

    void productIdValidChanged();
    void productIdChanged();
    void serialNoChanged();
    void hwVersionChanged();
    void swVersionChanged();
    void motorTempValidChanged();
    void motorTempChanged();
    void mcuBoardTempValidChanged();
    void mcuBoardTempChanged();
    void mcuBoardTypeValidChanged();
    void mcuBoardTypeChanged();
    void motorDcBusVoltageValidChanged();
    void motorDcBusVoltageChanged();
    void motorInfoValidChanged();
    void motorCurrentChanged();
    void motorSpeedChanged();

    // Declared for listeners; a request time-out only clears the validity flag.
    void productIdRequestTimeout();
    void motorTempRequestTimeout();
    void mcuBoardTempRequestTimeout();
    void motorDcBusVoltageRequestTimeout();
    void motorInfoRequestTimeout();

    void ktestStepReceived(UpppMcu::tTestStep nTestStep);
    void ktestUserDialogReceived(QString strUserDialog);
    void ktestMoveAgsaReceived(ushort u16TargetDddValue);
    void ktestMoveManualReceived(ushort u16TargetDddValue);

    // Outcomes of the sent messages.
    void msgHmiStatusFinished(bool bSuccess);
    void msgRequestFinished(bool bSuccess);
    void msgMotorActuationFinished(bool bSuccess);
    void msgMotorConfigFinished(bool bSuccess);
    void msgSimulatedAlarmCodeFinished(bool bSuccess);
    void msgSwUpdateStartFinished(bool bSuccess);
    void msgSwUpdateDataFinished(bool bSuccess);
    void msgSwUpdateFinishFinished(bool bSuccess);
    void msgSwUpdateRejectFinished(bool bSuccess);
    void msgResetFinished(bool bSuccess);
    void msgMotorTimedRunFinished(bool bSuccess);
    void msgMcuBoardTypeFinished(bool bSuccess);

    void swUpdateProgress(uchar u8ProgressPercent);
    void swUpdateFinished(bool bSuccess);

private slots:
    void processTriggerHmiStatus();
    void processMcuAliveTimeout();
    void processMcuStatusRequestTimeout();
    void processProductIdRequestTimeout();
    void processMotorInfoRequestTimeout();
    void processMotorTempRequestTimeout();
    void processMcuBoardTempRequestTimeout();
    void processMotorDcBusVoltageRequestTimeout();
    void processMcuBoardTypeRequestTimeout();
    void processMotorActuationVerify();
    void processStartupCheck();
    void processDelayedMcuAlive();

    void updateMcuAlive();
    void processStatusAcknowledged();
    void processMcuAliveChanged(bool bAlive);
    void processHmiStatusAcknowledged();
    void processMsgFinished(int nMsgType, uchar u8TransactionId, bool bSuccess);
    void processMcuMsgRequest(int nTransactionId, int nRequestMsgType);

    void processMcuStatusMsg(bool bAlive, bool bMotorRunning, bool bSimulation, bool bHopperDismounted,
                             bool bGrinderChamberOpen, bool bMotorTimeout, bool bBoardOverTemp, bool bDcOverCurrent,
                             bool bAcDcOverVoltage, bool bAcDcUnderVoltage, bool bHallSensor, bool bCurrentSensor,
                             bool bRotorLocked, bool bMotorOverTemp);
    void processProductIdMsg(QString strProductId, QString strSerialNo, QString strHwVersion, QString strSwVersion);
    void processMotorTempMsg(int nMotorTemp);
    void processMcuBoardTempMsg(int nMcuBoardTemp);
    void processMcuBoardTypeMsg(UpppMcu::tMcuBoardType nMcuBoardType);
    void processMotorInfoMsg(ushort u16MotorCurrent, ushort u16MotorSpeed);
    void processMotorDcBusVoltageMsg(ushort u16DcBusVoltage);

private:
    void queueHmiStatus();
    void queueRequest(const UpppLevel3Msg& msg, QTimer& requestTimer);
    void killMcuAlive();
    void writeMcuHwSwRef();

    void triggerSwUpdateState(int nMsgType, uchar u8TransactionId, bool bSuccess);
    void sendNextChunk();
    void abortUpload();
    bool queueMotorCommand(bool run, const UpppLevel3Msg& msg);
    std::array<QTimer*, 7> requestTimers();

    void setHmiStatusAcknowledged(bool value);
    void setMcuStatusValid(bool value);
    void setProductIdValid(bool value);
    void setMotorTempValid(bool value);
    void setMcuBoardTempValid(bool value);
    void setMcuBoardTypeValid(bool value);
    void setMotorDcBusVoltageValid(bool value);
    void setMotorInfoValid(bool value);
    void setFaultInconsistentMotorActuation(bool value);

    std::unique_ptr<UpppMcu> m_stack;

    bool m_hmiStatusAcknowledged = false;
    bool m_destroying = false;
    bool m_mcuAlive = false;
    bool m_communicationEnabled = true;
    bool m_mcuStatusValid = false;

    bool m_systemStatusHmiAlive = false;
    bool m_systemStatusMotorRunning = false;
    bool m_systemStatusSimulation = false;
    bool m_systemStatusHopperDismounted = false;
    bool m_systemStatusGrinderChamberOpen = false;
    bool m_systemStatusMotorTimeout = false;
    bool m_faultStatusBoardOverTemp = false;
    bool m_faultStatusDcOverCurrent = false;
    bool m_faultStatusAcOverVoltage = false;
    bool m_faultStatusAcUnderVoltage = false;
    bool m_faultStatusDcOverVoltage = false;
    bool m_faultStatusDcUnderVoltage = false;
    bool m_faultStatusHallSensor = false;
    bool m_faultStatusCurrentSensor = false;
    bool m_faultStatusRotorLocked = false;
    bool m_faultStatusMotorOverTemp = false;

    bool m_productIdValid = false;
    QString m_productId;
    QString m_serialNo;
    QString m_hwVersion;
    QString m_swVersion;
    bool m_motorTempValid = false;
    int m_motorTemp = -50;
    bool m_mcuBoardTempValid = false;
    int m_mcuBoardTemp = -50;
    bool m_mcuBoardTypeValid = false;
    int m_mcuBoardType = UpppMcu::McuBoardTypeUnknown;
    bool m_motorDcBusVoltageValid = false;
    ushort m_motorDcBusVoltage = 0;
    bool m_motorInfoValid = false;
    ushort m_motorCurrent = 0;
    ushort m_motorSpeed = 0;

    quint32 m_maxMotorSpeed = DefaultMaxMotorSpeed;
    quint32 m_nominalMotorSpeed = DefaultNominalMotorSpeed;
    quint32 m_accelerationTime = DefaultAccelerationTime;
    quint32 m_decelerationTime = DefaultDecelerationTime;
    bool m_motorCommandedRun = false;
    bool m_faultInconsistentMotorActuation = false;

    int m_swUpdateState = SwUpdateIdle;
    bool m_swUpdateFailed = false;
    QFile m_firmwareFile;
    qint64 m_firmwareSize = 0;
    quint64 m_chunkCounter = 0;

    QTimer m_hmiStatusTimer;
    QTimer m_aliveTimeoutTimer;
    QTimer m_statusRequestTimer;
    QTimer m_productIdRequestTimer;
    QTimer m_motorInfoRequestTimer;
    QTimer m_motorTempRequestTimer;
    QTimer m_mcuBoardTempRequestTimer;
    QTimer m_motorDcBusVoltageRequestTimer;
    QTimer m_mcuBoardTypeRequestTimer;
    QTimer m_actuationCheckTimer;
    QTimer m_startupCheckTimer;
    QTimer m_linkUpTimer;
};
