#pragma once

#include "UpppLevel3.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>

// The motor-control MCU as the board simulator plays it: the far end of the UPPP link.
// Bytes from the HMI go into inputFromStream(), the MCU's bytes leave through
// streamOutput(); the stack runs in stream mode from construction on.
//
// It acknowledges every HMI status and answers with its own status, whose alive bit
// says that an HMI status came within the HMI alive time; answers the requests for its
// status, board type, temperatures, product id, motor info and DC bus voltage; runs and
// stops the motor (manual and timed) with the running bit following; stores the motor
// configuration; and takes a firmware image in chunks. Tests inject every status and
// fault bit, total silence, unanswered message types and NACKs.
class SimMcu : public UpppLevel3
{
    Q_OBJECT

public:
    // Bit numbers of the 16-bit status word: byte 0 in bits 0-7, byte 1 in bits 8-15.
    enum StatusFlag {
        HmiAlive = 0,
        MotorRunning = 1,
        Simulation = 2,
        HopperDismounted = 3,
        MotorTimeout = 4,
        GrinderChamberOpen = 5,
        BoardOverTemp = 8,
        DcOverCurrent = 9,
        AcDcOverVoltage = 10,
        AcDcUnderVoltage = 11,
        HallSensor = 12,
        CurrentSensor = 13,
        RotorLocked = 14,
        MotorOverTemp = 15,
    };
    Q_ENUM(StatusFlag)

    // The factory test messages, numbered as the test client numbers them.
    enum KtestMsgType {
        KtestMoveManual = 147,
        KtestMoveAgsa = 148,
        KtestDddValue = 149,
        KtestDeviceInfo = 150,
        KtestResult = 151,
        KtestUserDialog = 152,
        KtestStep = 153,
    };
    Q_ENUM(KtestMsgType)
    // Payload lengths of what the test station reports; the device information's at least.
    static constexpr int KtestDddValueSize = 4;
    static constexpr int KtestDeviceInfoSize = 50;
    static constexpr int KtestResultSize = 1;

    static constexpr int DefaultHmiAliveTimeMs = 3000;
    // For tests on a loaded PC, whose HMI status may come seconds late.
    static constexpr int LoadProofHmiAliveTimeMs = 30000;
    static constexpr int ChunkSize = 128;
    // A grinder at rest in a room: near the driver board's NTC default (20 °C), so that
    // the temperature plausibility check passes.
    static constexpr int DefaultMotorTemp = 24;
    static constexpr int DefaultMcuBoardTemp = 26;

    explicit SimMcu(QObject* parent = nullptr);

    // How long after an HMI status the MCU still reports the HMI as alive.
    void setHmiAliveTime(int ms);

    // Identity and measurements reported on request.
    void setBoardType(int boardType) { m_boardType = boardType; }
    int boardType() const { return m_boardType; }
    void setProductId(const QString& productId, const QString& serialNo, const QString& hwVersion,
                      const QString& swVersion);
    void setMotorTemp(int celsius) { m_motorTemp = celsius; }
    void setMcuBoardTemp(int celsius) { m_mcuBoardTemp = celsius; }
    int motorTemp() const { return m_motorTemp; }
    int mcuBoardTemp() const { return m_mcuBoardTemp; }
    void setMotorInfo(quint16 currentMa, quint16 speedRpm);
    void setDcBusVoltage(quint16 volts) { m_dcBusVoltage = volts; }

    // The status word as it goes out next.
    quint16 statusWord() const;
    // Sets one of the bits from HopperDismounted on (HmiAlive and MotorRunning follow
    // the link and the motor; MotorRunning set by hand also ends a run-down); a change is
    // reported at once.
    void setStatusFlag(StatusFlag flag, bool on);
    // False: the alive bit stays clear whatever the HMI sends.
    void setReportHmiAlive(bool report);
    // False: motor commands are acknowledged but the motor does not move.
    void setMotorFollowsCommands(bool follows) { m_motorFollows = follows; }
    bool isMotorRunning() const { return m_motorRunning; }
    // True: after a stop the running bit clears only once the configured deceleration
    // time has passed, as a real motor runs down.
    void setRunsDown(bool runsDown) { m_runsDown = runsDown; }
    // True: after a start the running bit sets only once the configured acceleration time
    // has passed, as a real motor runs up; a timed run is timed from then on.
    void setRunsUp(bool runsUp) { m_runsUp = runsUp; }
    // A stop has come and the motor still runs down.
    bool isRunningDown() const { return m_runDownTimer.isActive(); }
    // True: the factory test client plays this end of the link and acknowledges the test
    // station's results, device information and DDD values (an MCU refuses them).
    void setTestClient(bool testClient) { m_testClient = testClient; }
    bool isTestClient() const { return m_testClient; }

    // Queues a status message now.
    void sendStatus();

    // Fault injection. Silent: everything received is dropped and nothing is sent.
    void setSilent(bool silent);
    bool isSilent() const { return m_silent; }
    // Frames of this type are received but not answered at all.
    void setIgnoredType(int msgType, bool ignored);
    // Frames of this type are answered with this NACK reason (0: normal answer again).
    void setNackReason(int msgType, int reason);
    // Requests of the HMI for this type are acknowledged but no data follows.
    void setIgnoredRequest(int requestedType, bool ignored);

    // The MCU asks the HMI for a message type.
    void sendRequest(int requestedType);

    // What the HMI configured and sent.
    quint32 maxMotorSpeed() const { return m_config[0]; }
    quint32 nominalMotorSpeed() const { return m_config[1]; }
    quint32 accelerationTime() const { return m_config[2]; }
    quint32 decelerationTime() const { return m_config[3]; }
    quint32 lastTimedRunMs() const { return m_lastTimedRunMs; }
    int resetCount() const { return m_resetCount; }
    // The last image whose upload was finished with success.
    QByteArray firmwareImage() const { return m_firmwareImage; }

signals:
    // Every frame received from the HMI (also while ignored or NACKed, not while silent).
    void frameReceived(int msgType, int transactionId, QByteArray payload);
    void motorRunningChanged(bool running);
    void firmwareReceived(QByteArray image);
    void firmwareDiscarded();
    void mcuReset();

protected:
    void processMessage(const UpppCoreMsg& msg) override;
    void processLevel3Message(const UpppCoreMsg& msg) override;

private slots:
    void processHmiRequest(int nTransactionId, int nRequestMsgType);
    void processHmiAliveTimeout();
    void processTimedRunEnd();

private:
    void ackOrNackLength(const UpppCoreMsg& msg, int expectedLength, bool* ok);
    void setMotorRunning(bool running);
    // timedRunMs < 0: a manual run.
    void startMotor(qint64 timedRunMs);
    void motorUp();
    void stopMotor();
    void handleHmiStatus(const UpppCoreMsg& msg);
    void handleSwUpdateStart(const UpppCoreMsg& msg);
    void handleSwUpdateData(const UpppCoreMsg& msg);
    void handleSwUpdateFinish(const UpppCoreMsg& msg);
    void discardUpload();
    void restart();
    void queueData(int msgType, const QByteArray& payload);

    int m_boardType = 1;
    QByteArray m_productId;
    int m_motorTemp = DefaultMotorTemp;
    int m_mcuBoardTemp = DefaultMcuBoardTemp;
    quint16 m_motorCurrent = 0;
    quint16 m_motorSpeed = 0;
    quint16 m_dcBusVoltage = 325;

    bool m_testClient = false;
    quint16 m_injectedFlags = 0;
    bool m_reportHmiAlive = true;
    bool m_motorFollows = true;
    bool m_motorRunning = false;
    bool m_runsDown = false;
    bool m_runsUp = false;
    qint64 m_timedRunMs = -1;
    QTimer m_hmiAliveTimer;
    QTimer m_timedRunTimer;
    QTimer m_runUpTimer;
    QTimer m_runDownTimer;

    bool m_silent = false;
    QSet<int> m_ignoredTypes;
    QHash<int, int> m_nackReasons;
    QSet<int> m_ignoredRequests;

    quint32 m_config[4] = { 0, 0, 0, 0 };
    quint32 m_lastTimedRunMs = 0;
    int m_resetCount = 0;

    bool m_uploading = false;
    quint32 m_expectedChunks = 0;
    quint32 m_expectedSize = 0;
    quint32 m_nextChunk = 0;
    QByteArray m_upload;
    QByteArray m_firmwareImage;
};
