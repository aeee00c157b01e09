#pragma once

#include "ZyrProtocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The motor MCU behind the tunnel of driver 10, simulated elsewhere. The board hands it
// the UPPP bytes of every McuCommand it accepted; the MCU answers through
// EspBoardSim::sendMcuReply() (any slice of its byte stream per call).
class SimMcuEndpoint
{
public:
    virtual ~SimMcuEndpoint() = default;
    virtual void processMcuCommand(const QByteArray& upppBytes) = 0;
    // The board restarted: the tunnel lost whatever was in flight.
    virtual void processBoardRestart() { }
};

// The ESP32 driver board as the HMI sees it over the UART: Pong for Ping, Ack or Nack for
// every frame, status reports of all drivers after RequestDriverStatus, and simulated
// devices behind the driver ids (button, lights, stepper motor, DC hall motor, NTC,
// EEPROM, Wi-Fi, firmware update, web tunnel, MCU tunnel). It speaks the real frame
// format through the protocol library and sends its own frames like the HMI does: up to
// three times, 50 ms apart, until acknowledged. A frame the HMI repeats (same driver id
// and message counter, higher repeat counter) within the repeat window both ends keep is
// answered again but handled once. Like a real board it can restart and count anew, count
// for all its drivers or for each on its own, lose first sendings and Acks on the line,
// and hold its repeats back in a full queue.
//
// Bytes come in through receiveBytes() and leave through transmit(); the line between
// (faults, pacing, pseudo-terminal) is someone else's business.
class EspBoardSim : public QObject
{
    Q_OBJECT

public:
    using DriverId = ZyrProtocol::DriverId;
    using PayloadType = ZyrProtocol::Payload::PayloadType;

    static constexpr int DefaultRepeatDelayMs = 50;
    // As the HMI's load-proof link: a late Ack on a loaded PC gives no frame up.
    static constexpr int LoadProofRepeatDelayMs = 1000;
    static constexpr int MaxTransmissions = ZyrProtocol::MaxTransmissions;
    static constexpr int DefaultDataTimeoutMs = 200;
    static constexpr int DefaultRestartMs = 2000;
    static constexpr int MotionTickMs = 10;
    // 20 °C on the NTC curve.
    static constexpr quint32 DefaultNtcReading = 2585;

    // A frame seen on the wire from the HMI.
    struct Frame
    {
        DriverId driverId = DriverId::Broadcast;
        quint32 msgCounter = 0;
        quint8 repeatCounter = 0;
        PayloadType type = PayloadType::None;
        bool crcOk = true;
        // When it was received, on the board's clock.
        qint64 atMs = 0;
        QSharedPointer<const ZyrProtocol::Payload::MessagePayload> payload;

        template <class T>
        const T* as() const
        {
            return payload && payload->payloadType() == T::StaticType ? static_cast<const T*>(payload.data()) : nullptr;
        }
    };

    struct Light
    {
        quint32 duty = 0;
        bool lit = false;
        int setDutyCount = 0;
        int fadeInCount = 0;
        int fadeOutCount = 0;
        quint32 fadeInDuty = 200;
        quint32 fadeOutDuty = 0;
        quint32 fadeInTimeMs = 500;
        quint32 fadeOutTimeMs = 1000;
        bool faderSettingsReceived = false;
    };

    struct Stepper
    {
        bool running = false;
        bool direction = false;
        bool faultPinActive = false;
        bool valid = true;
        qint64 position = 0;
        quint32 runFrequency = 0;
        // Steps still to go in a step-limited run; -1 while running without a limit.
        qint64 remaining = -1;
        // A blocked mechanism holds the discs: the motor runs but no step gets through.
        bool blocked = false;
        // Share of the commanded rate the motor manages, in percent (a slowed mechanism).
        int speedPercent = 100;
        int startCount = 0;
        int stopCount = 0;
    };

    struct DcHall
    {
        bool present = false;
        bool running = false;
        bool faultPinActive = false;
        quint64 runTimeMs = 0;
        quint32 stepCounter = 0;
        quint32 targetSteps = 0;
        bool stepLimited = false;
        quint32 pwmDuty10th = 0;
        ZyrProtocol::Payload::DcHallStatus::MotorTestStatus testStatus = ZyrProtocol::Payload::DcHallStatus::Idle;
    };

    struct Wifi
    {
        bool configured = false;
        ZyrProtocol::Payload::WifiMode mode = ZyrProtocol::Payload::WifiMode::MODE_OFF;
        QByteArray apSsid;
        QByteArray apPassword;
        QByteArray apIp;
        QByteArray staSsid;
        QByteArray staPassword;
        bool staDhcp = false;
        QByteArray staStaticIp;
        int configCount = 0;
    };

    struct SwUpdate
    {
        bool inProgress = false;
        QByteArray image;
        quint32 nextChunk = 0;
        QString firmwareVersion = QStringLiteral("1.0.0");
        // Becomes the firmware version at the restart after a finished update of an image
        // that names no version of its own.
        QString updateVersion = QStringLiteral("1.0.1");
        QString imageVersion;
        bool finished = false;
        bool failNextCommand = false;
        // Answers still to withhold, and the command whose answers they are.
        int dropAnswers = 0;
        ZyrProtocol::Payload::SwUpdateCmd dropCommand = ZyrProtocol::Payload::SwUpdateCmd::None;
        // Answers to this command wait for releaseUpdateAnswers(), in arrival order.
        ZyrProtocol::Payload::SwUpdateCmd holdCommand = ZyrProtocol::Payload::SwUpdateCmd::None;
        struct HeldAnswer
        {
            ZyrProtocol::Payload::SwUpdateCmd cmd;
            quint32 transactionId;
            bool success;
        };
        QVector<HeldAnswer> heldAnswers;
        int commandCount = 0;
    };

    explicit EspBoardSim(QObject* parent = nullptr);
    ~EspBoardSim() override;

    // ---- Wire
    void receiveBytes(const QByteArray& bytes);

    // ---- Link behaviour
    void setPongsEnabled(bool enabled) { m_pongsEnabled = enabled; }
    bool pongsEnabled() const { return m_pongsEnabled; }
    void setAcksEnabled(bool enabled) { m_acksEnabled = enabled; }
    bool acksEnabled() const { return m_acksEnabled; }
    void setRepeatDelay(int ms) { m_repeatDelayMs = ms; }
    void setDataTimeout(int ms) { m_dataTimer.setInterval(ms); }
    // Whether the line still carries bytes towards the board: no gap between bytes then.
    void setInboundPending(std::function<bool()> pending) { m_inboundPending = std::move(pending); }
    void setRestartTime(int ms) { m_restartMs = ms; }
    // Outgoing frames whose CRC is spoilt on purpose (one-shot count).
    void corruptNextFrames(int count) { m_corruptFrames = count; }
    // Own frames whose first sending the line loses (by message counter): the HMI sees
    // their repeats only. Empty: none.
    void setFirstSendingLost(std::function<bool(quint32 msgCounter)> lost) { m_firstSendingLost = std::move(lost); }
    // The HMI's Acks that the line loses, by the counter of the frame they answer: the
    // board repeats that frame as if the Ack were late. Empty: none.
    void setAckLost(std::function<bool(quint32 msgCounter)> lost) { m_ackLost = std::move(lost); }
    int lostAcks() const { return m_lostAcks; }
    // A board whose own queue is full: each repeat waits this long beyond the repeat delay.
    void setRepeatLag(int ms) { m_repeatLagMs = ms; }
    // The board's counter set (back, as a board that counts anew): its next frame carries
    // last + 1 (each driver's, when it counts per driver).
    void setMessageCounter(quint32 last)
    {
        m_msgCounter = last;
        m_driverCounters.fill(last);
    }
    quint32 messageCounter() const { return m_msgCounter; }
    // A board may count for all its drivers at once (the default) or for each on its own.
    void setCountsPerDriver(bool perDriver) { m_countsPerDriver = perDriver; }
    quint32 messageCounter(DriverId driverId) const
    {
        return m_countsPerDriver ? m_driverCounters[quint8(driverId)] : m_msgCounter;
    }
    bool isRestarting() const { return m_restarting; }

    // ---- Sending
    // Acknowledged sending: repeated until the HMI acknowledges; returns the message counter.
    quint32 sendFrame(DriverId driverId, ZyrProtocol::Payload::MessagePayload* payload);
    // Exactly one frame with this header, never repeated.
    void sendRawFrame(DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                      ZyrProtocol::Payload::MessagePayload* payload, bool spoilCrc = false);
    void sendRawBytes(const QByteArray& bytes);
    int pendingFrames() const { return int(m_queue.size()); }
    // Message counters of own frames the HMI acknowledged, and of those given up.
    const QVector<quint32>& ackedFrames() const { return m_acked; }
    const QVector<quint32>& givenUpFrames() const { return m_givenUp; }

    // ---- Devices
    void setButtonPressed(bool pressed);
    void setButtonValid(bool valid);
    bool isButtonPressed() const { return m_buttonPressed; }
    void setNtcReading(quint32 adc, bool valid = true);
    void setEeprom(const QByteArray& productNo, const QByteArray& serialNo, bool valid = true);
    void setStepperFault(bool active);
    void setStepperBlocked(bool blocked) { m_stepper.blocked = blocked; }
    void setStepperSpeedPercent(int percent) { m_stepper.speedPercent = qBound(0, percent, 100); }
    // The driver gives up mid-run: the motor stops by itself and reports it.
    void stallStepper();
    void setDcHallFault(bool active);
    void setPduPresent(bool present);
    void setFirmwareVersion(const QString& version) { m_swUpdate.firmwareVersion = version; }
    void setUpdateVersion(const QString& version) { m_swUpdate.updateVersion = version; }
    void failNextUpdateCommand() { m_swUpdate.failNextCommand = true; }
    // The next count answers to this command are lost (the command itself is carried out).
    void dropUpdateAnswers(ZyrProtocol::Payload::SwUpdateCmd cmd, int count)
    {
        m_swUpdate.dropCommand = cmd;
        m_swUpdate.dropAnswers = count;
    }
    // Answers to this command wait until released (the command itself is carried out at
    // once): a board that takes its time over a step, for as long as a test needs.
    void holdUpdateAnswers(ZyrProtocol::Payload::SwUpdateCmd cmd) { m_swUpdate.holdCommand = cmd; }
    // Sends the held answers and holds no more.
    void releaseUpdateAnswers();
    // Firmware images as the board takes them: optionally a first line "ZYRFWVER:<version>"
    // that the board runs after its restart, then the body, then the SHA-256 of all before
    // it, which the board checks at Finish.
    static QByteArray makeFirmwareImage(const QByteArray& body, const QString& version = QString());
    static bool isValidFirmwareImage(const QByteArray& image);
    static QString firmwareImageVersion(const QByteArray& image);
    // What RequestDriverStatus triggers: one status frame from each reporting driver.
    void sendAllStatus();
    // The board reboots: silent for the restart time, then counters and devices start over.
    void restart();
    // A web-API request as the ESP's HTTP server would tunnel it.
    quint32 sendJsonRequest(const QByteArray& json);

    // ---- MCU tunnel (driver 10)
    void setMcuEndpoint(SimMcuEndpoint* endpoint) { m_mcuEndpoint = endpoint; }
    SimMcuEndpoint* mcuEndpoint() const { return m_mcuEndpoint; }
    // UPPP bytes from the MCU towards the HMI, as one McuReply.
    quint32 sendMcuReply(const QByteArray& upppBytes);

    // ---- Inspection
    const Light& spotLight() const { return m_spotLight; }
    const Light& startStopLight() const { return m_startStopLight; }
    const Stepper& stepper() const { return m_stepper; }
    const DcHall& dcHall() const { return m_dcHall; }
    const Wifi& wifi() const { return m_wifi; }
    const SwUpdate& swUpdate() const { return m_swUpdate; }
    QByteArray eepromProductNo() const { return m_eepromProductNo; }
    QByteArray eepromSerialNo() const { return m_eepromSerialNo; }
    QByteArray hostName() const { return m_hostName; }
    QByteArray hostSerialNo() const { return m_hostSerialNo; }
    QByteArray hostFirmwareVersion() const { return m_hostFirmwareVersion; }
    int statusRequestCount() const { return m_statusRequests; }
    quint32 ntcReading() const { return m_ntcReading; }

    // Frames from the HMI in arrival order (the most recent ones; older ones roll off).
    const QVector<Frame>& receivedFrames() const { return m_received; }
    QVector<Frame> receivedFrames(PayloadType type) const;
    QVector<Frame> receivedFrames(DriverId driverId, PayloadType type) const;
    // Frames of this type seen since start (not limited like the list).
    int receivedCount(PayloadType type) const { return m_typeCounts[static_cast<quint8>(type)]; }
    // Frames handed to a device, once each: repetitions are not counted again.
    const QVector<Frame>& processedFrames() const { return m_processed; }
    void clearReceived();

    quint64 framesSent() const { return m_framesSent; }
    quint64 framesReceived() const { return m_framesReceived; }
    quint64 crcErrors() const { return m_crcErrors; }
    // Incomplete frames dropped when their bytes stopped coming.
    quint64 dataFlushes() const { return m_dataFlushes; }

signals:
    void transmit(const QByteArray& bytes);
    // Every frame from the HMI with a good CRC, before it is handled.
    void frameReceived(int driverId, int payloadType);
    void frameProcessed(int driverId, int payloadType);
    void pongSent();
    void buttonChanged(bool pressed);
    void lightChanged(int driverId);
    void stepperPositionChanged(qint64 position);
    // Steps that reached the mechanism; clockwise closes the disc gap.
    void stepperStepped(bool directionCw, int steps);
    void stepperRunningChanged(bool running);
    void wifiConfigured();
    void hostInfoReceived();
    void restarted();

private:
    struct QueueEntry
    {
        qint64 dueMs = 0;
        std::unique_ptr<ZyrProtocol::MessageFrame> frame;
    };
    struct Answered
    {
        quint8 repeatCounter = 0;
        qint64 atMs = 0;
        bool nack = false;
        ZyrProtocol::Payload::Nack::NackReason reason = ZyrProtocol::Payload::Nack::UnexpectedPayload;
    };

    void parse();
    bool skipDamagedFrameStart();
    void processDataTimeout();
    void handleFrame(const ZyrProtocol::MessageFrame& frame, bool crcOk);
    // Returns the Nack reason, or 0 when the frame is taken.
    quint8 processDevice(const ZyrProtocol::MessageFrame& frame);
    void answer(const ZyrProtocol::MessageFrame& frame, quint8 nackReason);
    static quint64 answeredKey(DriverId driverId, quint32 msgCounter)
    {
        return (quint64(quint8(driverId)) << 32) | msgCounter;
    }
    // The answer to the HMI's frame with this driver and counter within the repeat window.
    Answered* findAnswered(DriverId driverId, quint32 msgCounter, qint64 nowMs);
    void rememberAnswered(DriverId driverId, quint32 msgCounter, const Answered& answered);
    void forgetOldestAnswered();
    void writeFrame(ZyrProtocol::MessageFrame& frame, bool spoilCrc = false);
    void queuePass();
    void motionTick();
    void finishRestart();

    void reportButton();
    void reportNtc();
    void reportEeprom();
    void reportStepper();
    void reportDcHall();
    void reportWifi();
    void reportSystem();
    void reportSwUpdate(ZyrProtocol::Payload::SwUpdateCmd cmd, quint32 transactionId, bool success);

    void record(const ZyrProtocol::MessageFrame& frame, bool crcOk);
    void setLight(Light& light, int driverId);

    ZyrProtocol::Serializer m_serializer;
    ZyrProtocol::Deserializer m_deserializer;
    QTimer m_dataTimer;
    QTimer m_queueTimer;
    QTimer m_motionTimer;
    QTimer m_restartTimer;
    QElapsedTimer m_clock;
    qint64 m_lastMotionMs = 0;
    double m_stepperFraction = 0.0;
    double m_dcHallFraction = 0.0;

    bool m_pongsEnabled = true;
    bool m_acksEnabled = true;
    bool m_restarting = false;
    bool m_inParse = false;
    // While a frame is handled, its reports collect here and leave after its answer.
    QByteArray* m_holdOutput = nullptr;
    int m_repeatDelayMs = DefaultRepeatDelayMs;
    int m_restartMs = DefaultRestartMs;
    int m_corruptFrames = 0;

    quint32 m_msgCounter = 0;
    bool m_countsPerDriver = false;
    std::array<quint32, 256> m_driverCounters{};
    std::vector<QueueEntry> m_queue;
    QVector<quint32> m_acked;
    QVector<quint32> m_givenUp;
    QHash<quint64, Answered> m_answered;
    // Keys of m_answered in the order answered, with the time, for their ageing.
    std::deque<std::pair<quint64, qint64>> m_answeredOrder;

    bool m_buttonPressed = false;
    bool m_buttonValid = true;
    quint32 m_ntcReading = DefaultNtcReading;
    bool m_ntcValid = true;
    QByteArray m_eepromProductNo = QByteArrayLiteral("ZYR-DRV-01");
    QByteArray m_eepromSerialNo = QByteArrayLiteral("SIM000001");
    bool m_eepromValid = true;
    Light m_spotLight;
    Light m_startStopLight;
    Stepper m_stepper;
    DcHall m_dcHall;
    Wifi m_wifi;
    SwUpdate m_swUpdate;
    QByteArray m_hostName;
    QByteArray m_hostSerialNo;
    QByteArray m_hostFirmwareVersion;
    int m_statusRequests = 0;
    SimMcuEndpoint* m_mcuEndpoint = nullptr;

    QVector<Frame> m_received;
    QVector<Frame> m_processed;
    std::array<int, 256> m_typeCounts{};
    quint64 m_framesSent = 0;
    quint64 m_framesReceived = 0;
    quint64 m_crcErrors = 0;
    quint64 m_dataFlushes = 0;
    std::function<bool()> m_inboundPending;
    std::function<bool(quint32)> m_firstSendingLost;
    std::function<bool(quint32)> m_ackLost;
    int m_lostAcks = 0;
    int m_repeatLagMs = 0;
    quint64 m_txTimeouts = 0;
};
