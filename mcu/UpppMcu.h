#pragma once

#include "UpppLevel3.h"

#include <QString>

// Application layer of the UPPP link to the motor-control MCU (and to the factory
// test client that takes its place at the end-of-line station): builders of every
// outgoing message and the dispatch of every received one.
//
// The builders send nothing: each returns a ready UpppLevel3Msg that the caller hands
// to queueMessage(). Received data messages are answered (ACK/NACK) before their
// signal is emitted.
class UpppMcu : public UpppLevel3
{
    Q_OBJECT

public:
    // The MCU power board; one byte on the wire.
    enum tMcuBoardType {
        McuBoardTypeUnknown = 0,
        McuBoardTypeIpm230V = 1,
        McuBoardTypeIpm110VUL = 2,
        McuBoardTypeVondrel110VUL = 3,
    };
    Q_ENUM(tMcuBoardType)

    // Step number of the factory test, 0 to 15; the HMI application serves step 1 only,
    // the test station every step but 0, 1 (answered by the link itself), 5, 11 and 12.
    enum tTestStep {
        TestStepSwitchToKtest = 1,
        TestStepLast = 15,
    };
    Q_ENUM(tTestStep)

    // Application message types, the type byte of the frame.
    // (0 to 3 are the level-3 types of UpppLevel3::MsgType.)
    enum McuMsgType {
        MsgTypeMotorActuation = 4,
        MsgTypeProductId = 5,
        MsgTypeMotorConfig = 6,
        MsgTypeMotorTemp = 7,
        MsgTypeMcuBoardTemp = 8,
        MsgTypeMotorInfo = 9,
        MsgTypeMotorDcBusVoltage = 10,
        MsgTypeSimulateAlarmCode = 11,
        MsgTypeSwUpdateStart = 12,
        MsgTypeSwUpdateData = 13,
        MsgTypeSwUpdateFinish = 14,
        MsgTypeSwUpdateReject = 15,
        MsgTypeMcuReset = 16,
        MsgTypeMotorTimedRun = 17,
        MsgTypeMcuBoardType = 18,
        MsgTypeKtestMoveManual = 147,
        MsgTypeKtestMoveAgsa = 148,
        MsgTypeKtestDddValue = 149,
        MsgTypeKtestDeviceInfo = 150,
        MsgTypeKtestResult = 151,
        MsgTypeKtestUserDialog = 152,
        MsgTypeKtestStep = 153,
    };

    // Payload of the user dialog (message 152): the text, filled up with zero bytes.
    static constexpr int KtestUserDialogSize = 200;

    // Field widths of the test device info (message 150).
    static constexpr int KtestHwRevisionSize = 30;
    static constexpr int KtestSerialNoSize = 10;
    static constexpr int KtestKtestVersionNoSize = 5;
    static constexpr int KtestHmiVersionNoSize = 5;

    explicit UpppMcu(QObject* parent = nullptr);
    ~UpppMcu() override;

    // At the factory test station the test client is the peer: it also sends the test
    // messages 147, 148 and 152, every served test step is acknowledged and forwarded,
    // and an acknowledged HMI status carries 3.
    void setTestStation(bool testStation) { m_testStation = testStation; }
    bool isTestStation() const { return m_testStation; }

    // Message 0: one byte, 1 (3 at the test station) while the HMI status is acknowledged,
    // else 0; sent once, urgent.
    UpppLevel3Msg sendHmiStatusMsg(bool bHmiStatus) const;
    // Message 3 asking for the type named.
    UpppLevel3Msg requestStatusMsg() const;
    UpppLevel3Msg requestProductIdMsg() const;
    UpppLevel3Msg requestMotorTempMsg() const;
    UpppLevel3Msg requestMcuBoardTempMsg() const;
    UpppLevel3Msg requestMotorInfoMsg() const;
    UpppLevel3Msg requestMotorDcBusVoltageMsg() const;
    UpppLevel3Msg requestMcuBoardTypeMsg() const;
    UpppLevel3Msg sendMotorActuationMsg(bool bStartMotor) const;
    UpppLevel3Msg sendMotorConfigMsg(quint32 u32MaxMotorSpeed, quint32 u32NominalMotorSpeed,
                                     quint32 u32AccelerationTime, quint32 u32DecelerationTime) const;
    // The board type only goes to the debug log.
    UpppLevel3Msg sendSimulateAlarmCodeMsg(tMcuBoardType nBoardType, bool bHopperDismounted, bool bGrinderChamberOpen,
                                           bool bMotorTimeout, bool bBoardOverTemp, bool bDcOverCurrent,
                                           bool bAcDcOverVoltage, bool bAcDcUnderVoltage, bool bHallSensor,
                                           bool bCurrentSensor, bool bRotorLocked, bool bMotorOverTemp) const;
    UpppLevel3Msg sendSwUpdateStartMsg(quint32 u32ChunkNum, quint32 u32TotalSize) const;
    UpppLevel3Msg sendSwUpdateDataMsg(quint32 u32ChunkNo, const QByteArray& chunkData) const;
    UpppLevel3Msg sendSwUpdateFinishMsg(bool success) const;
    UpppLevel3Msg sendSwUpdateRejectMsg() const;
    UpppLevel3Msg sendMcuResetMsg() const;
    UpppLevel3Msg sendMotorTimedRunMsg(quint32 u32RunTimeMs) const;
    UpppLevel3Msg sendKtestDddValue(quint16 u16DddValue, bool bDdd1Failed, bool bDdd2Failed) const;
    // Latin-1 texts, zero-padded to 30, 10, 5 and 5 bytes; a longer text goes whole and
    // the fields after it move.
    UpppLevel3Msg sendKtestDeviceInfo(const QString& strHwRevision, const QString& strSerialNo,
                                      const QString& strKtestVersionNo, const QString& strHmiVersionNo) const;
    UpppLevel3Msg sendKtestResult(bool success) const;

signals:
    // Message 0 from the MCU; accepted whether or not replies are granted.
    void mcuStatusReceived(bool bAlive, bool bMotorRunning, bool bSimulation, bool bHopperDismounted,
                           bool bGrinderChamberOpen, bool bMotorTimeout, bool bBoardOverTemp, bool bDcOverCurrent,
                           bool bAcDcOverVoltage, bool bAcDcUnderVoltage, bool bHallSensor, bool bCurrentSensor,
                           bool bRotorLocked, bool bMotorOverTemp);
    void productIdReceived(QString strProductId, QString strSerialNo, QString strHwVersion, QString strSwVersion);
    void motorTempReceived(int nMotorTemp);
    void mcuBoardTempReceived(int nMcuBoardTemp);
    void motorInfoReceived(ushort u16MotorCurrent, ushort u16MotorSpeed);
    void motorDcBusVoltageReceived(ushort u16DcBusVoltage);
    void mcuBoardTypeReceived(UpppMcu::tMcuBoardType nBoardType);
    // Test step 1 (switch to the factory test program), emitted for every accepted
    // step-1 message: the test client repeats it until it sees the switch, so the
    // receiver acts on the first one of a run only (and only while no grind and no
    // update runs).
    void ktestStepReceived(UpppMcu::tTestStep nTestStep);
    // Test messages 152, 148 and 147; only the test station receives them.
    void ktestUserDialogReceived(QString strUserDialog);
    void ktestMoveAgsaReceived(ushort u16TargetDddValue);
    void ktestMoveManualReceived(ushort u16TargetDddValue);

protected:
    void processLevel3Message(const UpppCoreMsg& msg) override;

    virtual void processMcuStatus(const UpppCoreMsg& msg);
    virtual void processProductId(const UpppCoreMsg& msg);
    virtual void processMotorTemp(const UpppCoreMsg& msg);
    virtual void processMcuBoardTemp(const UpppCoreMsg& msg);
    virtual void processMotorInfo(const UpppCoreMsg& msg);
    virtual void processMotorDcBusVoltage(const UpppCoreMsg& msg);
    virtual void processMcuBoardType(const UpppCoreMsg& msg);
    virtual void processKtestStep(const UpppCoreMsg& msg);
    virtual void processKtestUserDialog(const UpppCoreMsg& msg);
    virtual void processKtestMoveAgsa(const UpppCoreMsg& msg);
    virtual void processKtestMoveManual(const UpppCoreMsg& msg);

private:
    UpppLevel3Msg requestMsg(int nRequestMsgType, const char* builderName) const;
    // Replies granted and payload of the expected length; answers NACK 4 otherwise.
    bool acceptDataMessage(const UpppCoreMsg& msg, int expectedLength, const char* handlerName);
    // Message 148 or 147: the target DDD value, unsigned 16 bit, taken without a range check.
    bool acceptTargetDddValue(const UpppCoreMsg& msg, const char* handlerName, ushort* value);

    bool m_testStation = false;
};
