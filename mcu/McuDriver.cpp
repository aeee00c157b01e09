/*
 * Runs the link to the MCU and mirrors the MCU's state. Messages leave through the queue of the
 * UPPP stack, and answers come back as stack signals that store the values and then raise a valid
 * flag, which a request time-out clears. Three conditions combined in updateMcuAlive() decide
 * whether the MCU is alive; becoming alive grants requests and starts the follow-up reads. A motor
 * command is compared with the reported motor state after a delay. A firmware upload moves on with
 * the outcome of its own messages, one step at a time.
 */
#include "McuDriver.h"

#include "AtomicFile.h"
#include "JsonHelper.h"
#include "McuLog.h"
#include "RootPath.h"
#include "StoreChanged.h"

#include <QJsonObject>

namespace {

const char* const McuHwSwRefPath = "/log/McuHwSwRef.json";
const char* const FirmwareDir = "/usr/local/img/";
// The placeholder takes the board type number, and the file found that way names the image to
// upload.
const char* const FirmwareConfigPattern = "McuFirmwareConfig%1.json";

// The image must lie in the firmware directory itself.
bool isPlainFileName(const QString& name)
{
    // The names . and .. contain no slash but are still directories, so they need a test of their
    // own. An empty name passes here; startSwUpdate() turns it down before.
    return !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

// Sets up timers and wiring, then starts the status heartbeat and the startup check. The stream is
// not opened here; that is left to open().
McuDriver::McuDriver(QObject* parent)
    : QObject(parent)
    , m_stack(std::make_unique<UpppMcu>(nullptr))
{
    // This timer repeats, unlike the others set up here, because it drives the regular HMI status.
    m_hmiStatusTimer.setInterval(DefaultHmiStatusIntervalMs);
    m_aliveTimeoutTimer.setInterval(DefaultAliveTimeoutMs);
    // Restarted by each acknowledged HMI status, so it fires when acknowledgements stay away for
    // the whole interval.
    m_aliveTimeoutTimer.setSingleShot(true);
    for (QTimer* timer : requestTimers()) {
        timer->setInterval(DefaultRequestTimeoutMs);
        timer->setSingleShot(true);
    }
    m_actuationCheckTimer.setInterval(ActuationCheckMs);
    m_actuationCheckTimer.setSingleShot(true);
    m_startupCheckTimer.setInterval(DefaultStartupCheckMs);
    m_startupCheckTimer.setSingleShot(true);
    m_linkUpTimer.setInterval(LinkUpDelayMs);
    m_linkUpTimer.setSingleShot(true);

    Runel::ensureExistingDirectory(Runel::rootedPath(McuHwSwRefPath));
    Runel::AtomicFile::removeTemporaries(Runel::rootedPath(McuHwSwRefPath));
    Runel::ensureExistingDirectory(Runel::rootedPath(QString(FirmwareDir) + "McuFirmwareConfig.json"));

    connect(&m_hmiStatusTimer, &QTimer::timeout, this, &McuDriver::processTriggerHmiStatus);
    connect(&m_aliveTimeoutTimer, &QTimer::timeout, this, &McuDriver::processMcuAliveTimeout);
    connect(&m_statusRequestTimer, &QTimer::timeout, this, &McuDriver::processMcuStatusRequestTimeout);
    connect(&m_productIdRequestTimer, &QTimer::timeout, this, &McuDriver::processProductIdRequestTimeout);
    connect(&m_motorInfoRequestTimer, &QTimer::timeout, this, &McuDriver::processMotorInfoRequestTimeout);
    connect(&m_motorTempRequestTimer, &QTimer::timeout, this, &McuDriver::processMotorTempRequestTimeout);
    connect(&m_mcuBoardTempRequestTimer, &QTimer::timeout, this, &McuDriver::processMcuBoardTempRequestTimeout);
    connect(&m_motorDcBusVoltageRequestTimer, &QTimer::timeout, this,
            &McuDriver::processMotorDcBusVoltageRequestTimeout);
    connect(&m_mcuBoardTypeRequestTimer, &QTimer::timeout, this, &McuDriver::processMcuBoardTypeRequestTimeout);
    connect(&m_actuationCheckTimer, &QTimer::timeout, this, &McuDriver::processMotorActuationVerify);
    connect(&m_startupCheckTimer, &QTimer::timeout, this, &McuDriver::processStartupCheck);
    connect(&m_linkUpTimer, &QTimer::timeout, this, &McuDriver::processDelayedMcuAlive);

    // Two of the three alive conditions lead straight to updateMcuAlive(). The third, the
    // acknowledgement, takes the way through processStatusAcknowledged(), which also drops the MCU
    // status on a loss.
    connect(this, &McuDriver::mcuStatusValidChanged, this, &McuDriver::updateMcuAlive);
    connect(this, &McuDriver::systemStatusHmiAliveChanged, this, &McuDriver::updateMcuAlive);
    connect(this, &McuDriver::hmiStatusAcknowledgedChanged, this, &McuDriver::processStatusAcknowledged);
    connect(this, &McuDriver::mcuAliveChanged, this, &McuDriver::processMcuAliveChanged);

    connect(m_stack.get(), &UpppLevel3::statusMsgAcknowledged, this, &McuDriver::processHmiStatusAcknowledged);
    connect(m_stack.get(), &UpppLevel3::messageInProgressFinished, this, &McuDriver::processMsgFinished);
    connect(m_stack.get(), &UpppLevel3::requestReceived, this, &McuDriver::processMcuMsgRequest);
    connect(m_stack.get(), &UpppMcu::mcuStatusReceived, this, &McuDriver::processMcuStatusMsg);
    connect(m_stack.get(), &UpppMcu::productIdReceived, this, &McuDriver::processProductIdMsg);
    connect(m_stack.get(), &UpppMcu::motorTempReceived, this, &McuDriver::processMotorTempMsg);
    connect(m_stack.get(), &UpppMcu::mcuBoardTempReceived, this, &McuDriver::processMcuBoardTempMsg);
    connect(m_stack.get(), &UpppMcu::mcuBoardTypeReceived, this, &McuDriver::processMcuBoardTypeMsg);
    connect(m_stack.get(), &UpppMcu::motorInfoReceived, this, &McuDriver::processMotorInfoMsg);
    connect(m_stack.get(), &UpppMcu::motorDcBusVoltageReceived, this, &McuDriver::processMotorDcBusVoltageMsg);
    // The test station messages are passed on signal to signal; the driver keeps no state for
    // them.
    connect(m_stack.get(), &UpppMcu::ktestStepReceived, this, &McuDriver::ktestStepReceived);
    connect(m_stack.get(), &UpppMcu::ktestUserDialogReceived, this, &McuDriver::ktestUserDialogReceived);
    connect(m_stack.get(), &UpppMcu::ktestMoveAgsaReceived, this, &McuDriver::ktestMoveAgsaReceived);
    connect(m_stack.get(), &UpppMcu::ktestMoveManualReceived, this, &McuDriver::ktestMoveManualReceived);

    m_hmiStatusTimer.start();
    m_startupCheckTimer.start();
}

McuDriver::~McuDriver()
{
    // close() leaves these two timers running, so that a closed driver can be opened again with
    // its heartbeat intact. Here they have to be stopped separately.
    m_hmiStatusTimer.stop();
    m_startupCheckTimer.stop();
    // close() runs the outcome handlers of every dropped message while we are still whole.
    m_destroying = true;
    close();
    // Cut before the stack is deleted, so that a signal sent during its destruction no longer
    // reaches this object.
    m_stack->disconnect(this);
    m_stack.reset();
}

void McuDriver::setTestStation()
{
    m_stack->setTestStation(true);
    setHmiStatusInterval(TestStationHmiStatusIntervalMs);
    setAliveTimeout(TestStationAliveTimeoutMs);
}

void McuDriver::setHmiStatusInterval(int ms)
{
    // QTimer restarts a running timer with the new interval, so the change counts from now and not
    // from the next time-out.
    m_hmiStatusTimer.setInterval(ms);
}

void McuDriver::setAliveTimeout(int ms)
{
    m_aliveTimeoutTimer.setInterval(ms);
}

void McuDriver::setRequestTimeout(int ms)
{
    for (QTimer* timer : requestTimers())
        timer->setInterval(ms);
}

// Widens the limits so that slow answers do not count as a lost link. Call it after
// setTestStation(), which would otherwise put its own alive time-out back in place. The heartbeat
// interval is not changed.
void McuDriver::useLoadProofTiming()
{
    setAliveTimeout(30000);
    setRequestTimeout(10000);
    m_stack->setMinReplyTimeout(5000);
}

void McuDriver::setStartupCheckInterval(int ms)
{
    m_startupCheckTimer.setInterval(ms);
    // A check still pending starts over with the new interval; one that has already fired is not
    // run again.
    if (m_startupCheckTimer.isActive())
        m_startupCheckTimer.start();
}

// The timers that share the request time-out and that close() stops together. A new request timer
// has to be added here, or it keeps QTimer's defaults: interval 0 and repeating.
std::array<QTimer*, 7> McuDriver::requestTimers()
{
    return { &m_statusRequestTimer,      &m_productIdRequestTimer,    &m_motorInfoRequestTimer,
             &m_motorTempRequestTimer,   &m_mcuBoardTempRequestTimer, &m_motorDcBusVoltageRequestTimer,
             &m_mcuBoardTypeRequestTimer };
}

// ---- open, close, communication switch -------------------------------------

bool McuDriver::open()
{
    // With communication switched off nothing is opened and the result is still true;
    // setCommunicationEnabled(true) calls here again later.
    if (m_communicationEnabled)
        m_stack->openStreamInterface();
    return true;
}

// Takes the driver back to the state without a link. The timers stop first so that no late
// time-out interferes, then the stack fails what is pending, and last the flags and values fall
// back. The board type and the motor settings are kept for the next link.
void McuDriver::close()
{
    qCInfo(lcMcu) << "McuDriver::close()";

    m_aliveTimeoutTimer.stop();
    for (QTimer* timer : requestTimers())
        timer->stop();
    m_actuationCheckTimer.stop();
    m_linkUpTimer.stop();

    // Fails the message in flight and the queue; a running upload runs its abort chain
    // to the end from here, because every further message fails at once as well.
    m_stack->close();
    // updateMcuAlive() withdraws the grant just when the alive state changes; here it goes in any
    // case, also if the link never came up.
    m_stack->setReplyGranted(false);

    // If the MCU still counts as alive, it dies inside this call: the change signal runs
    // updateMcuAlive(), which announces the loss, and processMcuAliveChanged() clears several of
    // the flags below. The lines that follow then find those flags down already.
    setHmiStatusAcknowledged(false);
    setProductIdValid(false);

    Runel::storeChanged(this, m_productId, QString(), &McuDriver::productIdChanged);
    Runel::storeChanged(this, m_serialNo, QString(), &McuDriver::serialNoChanged);
    Runel::storeChanged(this, m_hwVersion, QString(), &McuDriver::hwVersionChanged);
    Runel::storeChanged(this, m_swVersion, QString(), &McuDriver::swVersionChanged);
    setMotorTempValid(false);
    Runel::storeChanged(this, m_motorTemp, -50, &McuDriver::motorTempChanged);
    setMcuBoardTempValid(false);
    Runel::storeChanged(this, m_mcuBoardTemp, -50, &McuDriver::mcuBoardTempChanged);
    setMotorDcBusVoltageValid(false);
    Runel::storeChanged(this, m_motorDcBusVoltage, ushort(0), &McuDriver::motorDcBusVoltageChanged);
    setMotorInfoValid(false);
    Runel::storeChanged(this, m_motorCurrent, ushort(0), &McuDriver::motorCurrentChanged);
    Runel::storeChanged(this, m_motorSpeed, ushort(0), &McuDriver::motorSpeedChanged);
    setMcuStatusValid(false);

    Runel::storeChanged(this, m_systemStatusHmiAlive, false, &McuDriver::systemStatusHmiAliveChanged);
    Runel::storeChanged(this, m_systemStatusMotorRunning, false, &McuDriver::systemStatusMotorRunningChanged);
    Runel::storeChanged(this, m_systemStatusSimulation, false, &McuDriver::systemStatusSimulationChanged);
    Runel::storeChanged(this, m_systemStatusHopperDismounted, false, &McuDriver::systemStatusHopperDismountedChanged);
    Runel::storeChanged(this, m_systemStatusGrinderChamberOpen, false,
                        &McuDriver::systemStatusGrinderChamberOpenChanged);
    Runel::storeChanged(this, m_systemStatusMotorTimeout, false, &McuDriver::systemStatusMotorTimeoutChanged);
    Runel::storeChanged(this, m_faultStatusBoardOverTemp, false, &McuDriver::faultStatusBoardOverTempChanged);
    Runel::storeChanged(this, m_faultStatusMotorOverTemp, false, &McuDriver::faultStatusMotorOverTempChanged);
    Runel::storeChanged(this, m_faultStatusDcOverCurrent, false, &McuDriver::faultStatusDcOverCurrentChanged);
    Runel::storeChanged(this, m_faultStatusAcOverVoltage, false, &McuDriver::faultStatusAcOverVoltageChanged);
    Runel::storeChanged(this, m_faultStatusAcUnderVoltage, false, &McuDriver::faultStatusAcUnderVoltageChanged);
    Runel::storeChanged(this, m_faultStatusDcOverVoltage, false, &McuDriver::faultStatusDcOverVoltageChanged);
    Runel::storeChanged(this, m_faultStatusDcUnderVoltage, false, &McuDriver::faultStatusDcUnderVoltageChanged);
    Runel::storeChanged(this, m_faultStatusHallSensor, false, &McuDriver::faultStatusHallSensorChanged);
    Runel::storeChanged(this, m_faultStatusCurrentSensor, false, &McuDriver::faultStatusCurrentSensorChanged);
    Runel::storeChanged(this, m_faultStatusRotorLocked, false, &McuDriver::faultStatusRotorLockedChanged);

    // The next link starts with the motor expected at rest, so that a first status with a standing
    // motor agrees with the expectation.
    m_motorCommandedRun = false;
    setFaultInconsistentMotorActuation(false);
}

void McuDriver::setCommunicationEnabled(bool enabled)
{
    // The flag is stored before open() is called, because open() reads it. Setting the same value
    // again neither reopens nor closes the stream.
    if (!Runel::storeChanged(m_communicationEnabled, enabled))
        return;
    if (enabled)
        open();
    else
        close();
}

// ---- handshake and alive ---------------------------------------------------

void McuDriver::queueHmiStatus()
{
    // The status carries our own view of the link, namely whether the MCU's acknowledgements are
    // arriving in time.
    m_stack->queueMessage(m_stack->sendHmiStatusMsg(m_hmiStatusAcknowledged));
}

// The timer passed in must belong to the message: the handler of its answer stops that timer, and
// its time-out clears the valid flag of the same data.
void McuDriver::queueRequest(const UpppLevel3Msg& msg, QTimer& requestTimer)
{
    // Started first: with a fast peer the answer may come before queueMessage returns.
    requestTimer.start();
    m_stack->queueMessage(msg);
}

void McuDriver::processTriggerHmiStatus()
{
    queueHmiStatus();
}

void McuDriver::processHmiStatusAcknowledged()
{
    // The first acknowledgement raises the flag, the later ones just extend the time limit. The
    // heartbeat interval therefore has to stay below the alive time-out, or the link would drop
    // between two acknowledgements.
    setHmiStatusAcknowledged(true);
    m_aliveTimeoutTimer.start();
}

void McuDriver::processMcuAliveTimeout()
{
    setHmiStatusAcknowledged(false);
}

void McuDriver::processStatusAcknowledged()
{
    // On a loss the MCU dies here. Clearing the status below calls updateMcuAlive() a second time,
    // which then finds nothing changed. The link comes back after both a new acknowledgement and a
    // new MCU status.
    updateMcuAlive();
    // A status request here could not be sent yet (requests wait for the grant that
    // only the alive MCU gets); it goes out at link up instead.
    if (!m_hmiStatusAcknowledged)
        setMcuStatusValid(false);
}

void McuDriver::updateMcuAlive()
{
    // The link must work both ways: the MCU acknowledges our status, we hold a valid status from
    // it, and in that status it reports the HMI as alive. One missing condition is enough to end
    // the link.
    const bool alive = m_hmiStatusAcknowledged && m_mcuStatusValid && m_systemStatusHmiAlive;
    if (alive == m_mcuAlive)
        return;
    m_mcuAlive = alive;
    if (alive)
        qCInfo(lcMcu) << "McuDriver::updateMcuAlive() MCU alive!";
    else if (!m_destroying) // a link we close ourselves on exit is no failure
        qCCritical(lcMcu) << "McuDriver::updateMcuAlive() MCU died!";
    // Granted before the signal goes out, because processMcuAliveChanged() queues the first
    // request from it and requests wait for the grant. On a loss the grant is likewise gone before
    // listeners react.
    m_stack->setReplyGranted(m_mcuAlive);
    emit mcuAliveChanged(m_mcuAlive);
}

void McuDriver::processMcuAliveChanged(bool bAlive)
{
    if (bAlive) {
        // The current state counts as well as the argument, so a signal that is out of date starts
        // no requests.
        if (!m_mcuAlive)
            return;
        queueRequest(m_stack->requestStatusMsg(), m_statusRequestTimer);
        // The remaining reads follow after a delay. If the link is lost meanwhile,
        // processDelayedMcuAlive() notices and queues nothing.
        m_linkUpTimer.start();
        return;
    }
    // Just the flags fall here. The last values stay readable until a new answer or close()
    // replaces them.
    setMotorInfoValid(false);
    setMotorTempValid(false);
    setMcuBoardTempValid(false);
    setMotorDcBusVoltageValid(false);
    setProductIdValid(false);
}

void McuDriver::processDelayedMcuAlive()
{
    if (!m_mcuAlive)
        return;
    queueHmiStatus();
    // A test station gets the status alone: no data requests and no motor settings.
    if (isTestStation())
        return;
    // The board type is asked first because the meaning of the voltage bits in a status and the
    // choice of the firmware file depend on it.
    queueRequest(m_stack->requestMcuBoardTypeMsg(), m_mcuBoardTypeRequestTimer);
    queueRequest(m_stack->requestMcuBoardTempMsg(), m_mcuBoardTempRequestTimer);
    queueRequest(m_stack->requestMotorTempMsg(), m_motorTempRequestTimer);
    queueRequest(m_stack->requestProductIdMsg(), m_productIdRequestTimer);
    queueRequest(m_stack->requestMotorDcBusVoltageMsg(), m_motorDcBusVoltageRequestTimer);
    queueRequest(m_stack->requestMotorInfoMsg(), m_motorInfoRequestTimer);
    // Sent at each link up, so an MCU that has restarted gets the settings again, and so do
    // settings that setMcuConfig() stored while the link was down.
    m_stack->queueMessage(
        m_stack->sendMotorConfigMsg(m_maxMotorSpeed, m_nominalMotorSpeed, m_accelerationTime, m_decelerationTime));
}

// updateMcuAlive() signals changes alone, so an MCU that is silent from the start would cause no
// signal at all. This check reports the missing link once.
void McuDriver::processStartupCheck()
{
    if (!m_mcuAlive)
        emit mcuAliveChanged(false);
}

// Clears the three conditions directly, without their change signals, so that updateMcuAlive()
// runs a single time. Afterwards the link has to be proved again from the beginning.
void McuDriver::killMcuAlive()
{
    m_hmiStatusAcknowledged = false;
    m_mcuStatusValid = false;
    m_systemStatusHmiAlive = false;
    updateMcuAlive();
}

void McuDriver::processMcuMsgRequest(int nTransactionId, int nRequestMsgType)
{
    // Status is the one thing the MCU can request. The answer is the regular status message,
    // queued like a heartbeat; other requests are refused with a nack.
    if (nRequestMsgType == UpppLevel3::MsgTypeStatus) {
        if (m_stack->debugLevel() > 0)
            qCDebug(lcMcu) << "processMcuMsgRequest() - Status requested";
        queueHmiStatus();
        return;
    }
    m_stack->sendNack(nTransactionId, UpppLevel3::NackUnsupportedMsg);
}

// ---- received status and data ----------------------------------------------

void McuDriver::processMcuStatusMsg(bool bAlive, bool bMotorRunning, bool bSimulation, bool bHopperDismounted,
                                    bool bGrinderChamberOpen, bool bMotorTimeout, bool bBoardOverTemp,
                                    bool bDcOverCurrent, bool bAcDcOverVoltage, bool bAcDcUnderVoltage,
                                    bool bHallSensor, bool bCurrentSensor, bool bRotorLocked, bool bMotorOverTemp)
{
    // A status that the MCU sends unasked stops this timer too, because it serves as the answer
    // just as well.
    m_statusRequestTimer.stop();

    Runel::storeChanged(this, m_systemStatusHmiAlive, bAlive, &McuDriver::systemStatusHmiAliveChanged);
    Runel::storeChanged(this, m_systemStatusMotorRunning, bMotorRunning, &McuDriver::systemStatusMotorRunningChanged);
    Runel::storeChanged(this, m_systemStatusSimulation, bSimulation, &McuDriver::systemStatusSimulationChanged);
    Runel::storeChanged(this, m_systemStatusHopperDismounted, bHopperDismounted,
                        &McuDriver::systemStatusHopperDismountedChanged);
    Runel::storeChanged(this, m_systemStatusGrinderChamberOpen, bGrinderChamberOpen,
                        &McuDriver::systemStatusGrinderChamberOpenChanged);
    Runel::storeChanged(this, m_systemStatusMotorTimeout, bMotorTimeout, &McuDriver::systemStatusMotorTimeoutChanged);
    Runel::storeChanged(this, m_faultStatusBoardOverTemp, bBoardOverTemp, &McuDriver::faultStatusBoardOverTempChanged);
    Runel::storeChanged(this, m_faultStatusMotorOverTemp, bMotorOverTemp, &McuDriver::faultStatusMotorOverTempChanged);
    Runel::storeChanged(this, m_faultStatusDcOverCurrent, bDcOverCurrent, &McuDriver::faultStatusDcOverCurrentChanged);
    Runel::storeChanged(this, m_faultStatusHallSensor, bHallSensor, &McuDriver::faultStatusHallSensorChanged);
    Runel::storeChanged(this, m_faultStatusCurrentSensor, bCurrentSensor, &McuDriver::faultStatusCurrentSensorChanged);
    Runel::storeChanged(this, m_faultStatusRotorLocked, bRotorLocked, &McuDriver::faultStatusRotorLockedChanged);

    // The voltage bits mean AC or DC faults depending on the power board.
    switch (m_mcuBoardType) {
    // An unknown board is treated like the 230 V one. Example: bAcDcOverVoltage set means AC
    // over-voltage for these two, but DC over-voltage for the two 110 V boards below. The pair
    // that does not apply is not touched.
    case UpppMcu::McuBoardTypeUnknown:
    case UpppMcu::McuBoardTypeIpm230V:
        Runel::storeChanged(this, m_faultStatusAcOverVoltage, bAcDcOverVoltage,
                            &McuDriver::faultStatusAcOverVoltageChanged);
        Runel::storeChanged(this, m_faultStatusAcUnderVoltage, bAcDcUnderVoltage,
                            &McuDriver::faultStatusAcUnderVoltageChanged);
        break;
    case UpppMcu::McuBoardTypeIpm110VUL:
    case UpppMcu::McuBoardTypeVondrel110VUL:
        Runel::storeChanged(this, m_faultStatusDcOverVoltage, bAcDcOverVoltage,
                            &McuDriver::faultStatusDcOverVoltageChanged);
        Runel::storeChanged(this, m_faultStatusDcUnderVoltage, bAcDcUnderVoltage,
                            &McuDriver::faultStatusDcUnderVoltageChanged);
        break;
    // A type number outside the known ones leaves all four voltage flags as they are.
    default:
        break;
    }

    // Raised after the values are stored: if this makes the MCU alive, the listeners already read
    // the state from this message.
    setMcuStatusValid(true);

    // Agreement settles a pending check early and clears the fault. Disagreement is no fault yet,
    // since the motor may still be following the command; processMotorActuationVerify() judges
    // that when the timer fires.
    if (bMotorRunning == m_motorCommandedRun) {
        m_actuationCheckTimer.stop();
        setFaultInconsistentMotorActuation(false);
    }
}

void McuDriver::processProductIdMsg(QString strProductId, QString strSerialNo, QString strHwVersion,
                                    QString strSwVersion)
{
    m_productIdRequestTimer.stop();
    // Blanks around the text would otherwise show in the properties and end up in the reference
    // file.
    const QString productId = strProductId.trimmed();
    const QString serialNo = strSerialNo.trimmed();
    const QString hwVersion = strHwVersion.trimmed();
    const QString swVersion = strSwVersion.trimmed();
    if (m_stack->debugLevel() > 0) {
        qCDebug(lcMcu) << "processProductIdMsg() receive";
        qCDebug(lcMcu).noquote() << "  ProductId " << productId;
        qCDebug(lcMcu).noquote() << "  SerialNo  " << serialNo;
        qCDebug(lcMcu).noquote() << "  HwVersion " << hwVersion;
        qCDebug(lcMcu).noquote() << "  SwVersion " << swVersion;
    }
    Runel::storeChanged(this, m_productId, productId, &McuDriver::productIdChanged);
    Runel::storeChanged(this, m_serialNo, serialNo, &McuDriver::serialNoChanged);
    Runel::storeChanged(this, m_hwVersion, hwVersion, &McuDriver::hwVersionChanged);
    Runel::storeChanged(this, m_swVersion, swVersion, &McuDriver::swVersionChanged);
    setProductIdValid(true);
    writeMcuHwSwRef();
}

// The file is written again with each product ID answer. close() empties the properties but does
// not write, so the file keeps the last known versions while the link is down.
void McuDriver::writeMcuHwSwRef()
{
    QJsonObject obj;
    obj.insert(QStringLiteral("ProductId"), m_productId);
    obj.insert(QStringLiteral("SerailNo"), m_serialNo);
    obj.insert(QStringLiteral("HwVersion"), m_hwVersion);
    obj.insert(QStringLiteral("SwVersion"), m_swVersion);
    const QString path = Runel::rootedPath(McuHwSwRefPath);
    // A failed write is logged and nothing more; the received data stays valid.
    if (!JsonHelper::writeJsonFile(path, obj))
        qCCritical(lcMcu).noquote() << "writeMcuHwSwRef(): failed to write file <" + path + ">";
}

void McuDriver::processMotorTempMsg(int nMotorTemp)
{
    m_motorTempRequestTimer.stop();
    if (m_stack->debugLevel() > 0)
        qCDebug(lcMcu) << "processMotorTempMsg() receive" << nMotorTemp;
    // The value is stored before the flag, so whoever reacts to the flag reads the new value. If
    // both change, motorTempChanged goes out twice, so its listeners must cope with repeats. The
    // other readings work in the same way.
    Runel::storeChanged(this, m_motorTemp, nMotorTemp, &McuDriver::motorTempChanged);
    setMotorTempValid(true);
}

void McuDriver::processMcuBoardTempMsg(int nMcuBoardTemp)
{
    m_mcuBoardTempRequestTimer.stop();
    if (m_stack->debugLevel() > 0)
        qCDebug(lcMcu) << "processMcuBoardTempMsg() receive" << nMcuBoardTemp;
    Runel::storeChanged(this, m_mcuBoardTemp, nMcuBoardTemp, &McuDriver::mcuBoardTempChanged);
    setMcuBoardTempValid(true);
}

void McuDriver::processMcuBoardTypeMsg(UpppMcu::tMcuBoardType nMcuBoardType)
{
    m_mcuBoardTypeRequestTimer.stop();
    if (m_stack->debugLevel() > 0)
        qCDebug(lcMcu) << "processMcuBoardTypeMsg() receive" << int(nMcuBoardType);
    // Kept as a plain number, so a type unknown to the enum is stored as well and ends in the
    // default branches. The next status is decoded by the new type.
    Runel::storeChanged(this, m_mcuBoardType, int(nMcuBoardType), &McuDriver::mcuBoardTypeChanged);
    setMcuBoardTypeValid(true);
}

void McuDriver::processMotorInfoMsg(ushort u16MotorCurrent, ushort u16MotorSpeed)
{
    m_motorInfoRequestTimer.stop();
    if (m_stack->debugLevel() > 0)
        qCDebug(lcMcu) << "processMotorInfoMsg() receive: current" << u16MotorCurrent << "speed" << u16MotorSpeed;
    // Current and speed come in one message and share one valid flag, so both are stored before it
    // is raised.
    Runel::storeChanged(this, m_motorCurrent, u16MotorCurrent, &McuDriver::motorCurrentChanged);
    Runel::storeChanged(this, m_motorSpeed, u16MotorSpeed, &McuDriver::motorSpeedChanged);
    setMotorInfoValid(true);
}

void McuDriver::processMotorDcBusVoltageMsg(ushort u16DcBusVoltage)
{
    m_motorDcBusVoltageRequestTimer.stop();
    if (m_stack->debugLevel() > 0)
        qCDebug(lcMcu) << "processMotorDcBusVoltageMsg() receive" << u16DcBusVoltage;
    Runel::storeChanged(this, m_motorDcBusVoltage, u16DcBusVoltage, &McuDriver::motorDcBusVoltageChanged);
    setMotorDcBusVoltageValid(true);
}

// ---- request time-outs -----------------------------------------------------

void McuDriver::processMcuStatusRequestTimeout()
{
    // Unlike the other request time-outs this one can end the link, because a valid status is one
    // of the conditions in updateMcuAlive().
    setMcuStatusValid(false);
}

void McuDriver::processProductIdRequestTimeout()
{
    // The request is not repeated from here. Outside a test station the next link up asks again.
    setProductIdValid(false);
}

void McuDriver::processMotorInfoRequestTimeout()
{
    setMotorInfoValid(false);
}

void McuDriver::processMotorTempRequestTimeout()
{
    setMotorTempValid(false);
}

void McuDriver::processMcuBoardTempRequestTimeout()
{
    setMcuBoardTempValid(false);
}

void McuDriver::processMotorDcBusVoltageRequestTimeout()
{
    setMotorDcBusVoltageValid(false);
}

void McuDriver::processMcuBoardTypeRequestTimeout()
{
    // The type number stays, so further status messages are still decoded by the last type
    // received.
    setMcuBoardTypeValid(false);
}

QString McuDriver::mcuBoardTypeString() const
{
    // The flag is asked before the number: a type kept from an earlier answer reads as Invalid
    // once its flag is down.
    if (!m_mcuBoardTypeValid)
        return QStringLiteral("Invalid");
    switch (m_mcuBoardType) {
    case UpppMcu::McuBoardTypeUnknown:
        return QStringLiteral("Unknown");
    case UpppMcu::McuBoardTypeIpm230V:
        return QStringLiteral("IPM 230V");
    case UpppMcu::McuBoardTypeIpm110VUL:
        return QStringLiteral("IPM 110VUL");
    case UpppMcu::McuBoardTypeVondrel110VUL:
        return QStringLiteral("Vondrel 110VUL");
    default:
        return QStringLiteral("Out of range");
    }
}

// ---- setters with change signals -------------------------------------------

void McuDriver::setHmiStatusAcknowledged(bool value)
{
    Runel::storeChanged(this, m_hmiStatusAcknowledged, value, &McuDriver::hmiStatusAcknowledgedChanged);
}

// A change runs updateMcuAlive() through the connection made in the constructor, so the MCU may
// become alive or die before this call returns.
void McuDriver::setMcuStatusValid(bool value)
{
    Runel::storeChanged(this, m_mcuStatusValid, value, &McuDriver::mcuStatusValidChanged);
}

void McuDriver::setProductIdValid(bool value)
{
    if (!Runel::storeChanged(m_productIdValid, value))
        return;
    // The four texts are announced along with the flag although they have not changed here. A
    // reader bound to one of them is thereby told that its validity has turned.
    emit productIdValidChanged();
    emit productIdChanged();
    emit serialNoChanged();
    emit hwVersionChanged();
    emit swVersionChanged();
}

void McuDriver::setMotorTempValid(bool value)
{
    if (!Runel::storeChanged(m_motorTempValid, value))
        return;
    emit motorTempValidChanged();
    emit motorTempChanged();
}

void McuDriver::setMcuBoardTempValid(bool value)
{
    if (!Runel::storeChanged(m_mcuBoardTempValid, value))
        return;
    emit mcuBoardTempValidChanged();
    emit mcuBoardTempChanged();
}

void McuDriver::setMcuBoardTypeValid(bool value)
{
    if (!Runel::storeChanged(m_mcuBoardTypeValid, value))
        return;
    emit mcuBoardTypeValidChanged();
    // mcuBoardTypeString() depends on the flag as well as on the number, so a change of the flag
    // alone must also count as a change of the type.
    emit mcuBoardTypeChanged();
}

void McuDriver::setMotorDcBusVoltageValid(bool value)
{
    if (!Runel::storeChanged(m_motorDcBusVoltageValid, value))
        return;
    emit motorDcBusVoltageValidChanged();
    emit motorDcBusVoltageChanged();
}

void McuDriver::setMotorInfoValid(bool value)
{
    if (!Runel::storeChanged(m_motorInfoValid, value))
        return;
    emit motorInfoValidChanged();
    emit motorCurrentChanged();
    emit motorSpeedChanged();
}

void McuDriver::setFaultInconsistentMotorActuation(bool value)
{
    Runel::storeChanged(this, m_faultInconsistentMotorActuation, value,
                        &McuDriver::faultInconsistentMotorActuationChanged);
}

// ---- motor commands --------------------------------------------------------

void McuDriver::setMcuConfig(quint32 maxMotorSpeed, quint32 nominalMotorSpeed, quint32 accelerationTime,
                             quint32 decelerationTime)
{
    m_maxMotorSpeed = maxMotorSpeed;
    m_nominalMotorSpeed = nominalMotorSpeed;
    m_accelerationTime = accelerationTime;
    m_decelerationTime = decelerationTime;
    // Without a live link the values are just stored; processDelayedMcuAlive() sends them when the
    // link comes up.
    if (m_mcuAlive)
        m_stack->queueMessage(
            m_stack->sendMotorConfigMsg(m_maxMotorSpeed, m_nominalMotorSpeed, m_accelerationTime, m_decelerationTime));
}

// Notes which motor state the coming status has to show and starts the time allowed for it. Both
// happen before queueing, because the outcome may arrive during that call. A newer command
// restarts the time and replaces the older expectation.
bool McuDriver::queueMotorCommand(bool run, const UpppLevel3Msg& msg)
{
    m_motorCommandedRun = run;
    m_actuationCheckTimer.start();
    m_stack->queueMessage(msg);
    return true;
}

bool McuDriver::manualMotorStart()
{
    // If the MCU is not alive, the right side is not evaluated: no message is queued, the
    // expectation stays as it was and the caller gets false.
    return m_mcuAlive && queueMotorCommand(true, m_stack->sendMotorActuationMsg(true));
}

bool McuDriver::manualMotorStop()
{
    return m_mcuAlive && queueMotorCommand(false, m_stack->sendMotorActuationMsg(false));
}

bool McuDriver::timedMotorStart(quint32 runTimeMs)
{
    return m_mcuAlive && queueMotorCommand(true, m_stack->sendMotorTimedRunMsg(runTimeMs));
}

bool McuDriver::resetMcu()
{
    // Does not ask for a live link, unlike the motor commands, so a reset is also tried on an MCU
    // that has gone silent. The result says that the message was handed to the queue; the outcome
    // follows as msgResetFinished.
    m_stack->queueMessage(m_stack->sendMcuResetMsg());
    return true;
}

void McuDriver::processMotorActuationVerify()
{
    // Without a valid status there is nothing to compare with, so the fault flag keeps its value.
    if (!m_mcuStatusValid)
        return;
    if (m_systemStatusMotorRunning == m_motorCommandedRun) {
        setFaultInconsistentMotorActuation(false);
        return;
    }
    // A motor that runs against a stop command gets the stop again, and that call starts the next
    // check. This repeats until the status shows the motor at rest or the link is lost. A start
    // that had no effect is reported but not repeated.
    if (!m_motorCommandedRun)
        manualMotorStop();
    setFaultInconsistentMotorActuation(true);
}

void McuDriver::sendKtestResult(bool success)
{
    // Without a live link the result is dropped; it is not kept for a later link.
    if (m_mcuAlive)
        m_stack->queueMessage(m_stack->sendKtestResult(success));
}

void McuDriver::sendKtestDeviceInfo(const QString& hwRevision, const QString& serialNo, const QString& ktestVersionNo,
                                    const QString& hmiVersionNo)
{
    if (m_mcuAlive)
        m_stack->queueMessage(m_stack->sendKtestDeviceInfo(hwRevision, serialNo, ktestVersionNo, hmiVersionNo));
}

void McuDriver::sendKtestDddValue(ushort dddValue, bool ddd1Failed, bool ddd2Failed)
{
    if (m_mcuAlive)
        m_stack->queueMessage(m_stack->sendKtestDddValue(dddValue, ddd1Failed, ddd2Failed));
}

// ---- outcomes and firmware update ------------------------------------------

void McuDriver::processMsgFinished(int nMsgType, uchar u8TransactionId, bool bSuccess)
{
    // Runs when the stack is done with a message, whether it was confirmed or failed, which
    // includes the messages dropped by close(). For the five types that take part in an upload,
    // the signal goes out first and the upload moves on afterwards.
    switch (nMsgType) {
    case UpppLevel3::MsgTypeStatus:
        emit msgHmiStatusFinished(bSuccess);
        break;
    case UpppLevel3::MsgTypeRequest:
        emit msgRequestFinished(bSuccess);
        break;
    case UpppMcu::MsgTypeMotorActuation:
        emit msgMotorActuationFinished(bSuccess);
        break;
    case UpppMcu::MsgTypeMotorConfig:
        emit msgMotorConfigFinished(bSuccess);
        break;
    case UpppMcu::MsgTypeSimulateAlarmCode:
        emit msgSimulatedAlarmCodeFinished(bSuccess);
        break;
    case UpppMcu::MsgTypeSwUpdateStart:
        emit msgSwUpdateStartFinished(bSuccess);
        triggerSwUpdateState(nMsgType, u8TransactionId, bSuccess);
        break;
    case UpppMcu::MsgTypeSwUpdateData:
        emit msgSwUpdateDataFinished(bSuccess);
        triggerSwUpdateState(nMsgType, u8TransactionId, bSuccess);
        break;
    case UpppMcu::MsgTypeSwUpdateFinish:
        emit msgSwUpdateFinishFinished(bSuccess);
        triggerSwUpdateState(nMsgType, u8TransactionId, bSuccess);
        break;
    case UpppMcu::MsgTypeSwUpdateReject:
        emit msgSwUpdateRejectFinished(bSuccess);
        triggerSwUpdateState(nMsgType, u8TransactionId, bSuccess);
        break;
    case UpppMcu::MsgTypeMcuReset:
        emit msgResetFinished(bSuccess);
        // A reset queued by resetMcu() passes here too; the upload reacts to it just while it
        // waits for its own reset.
        triggerSwUpdateState(nMsgType, u8TransactionId, bSuccess);
        break;
    case UpppMcu::MsgTypeMotorTimedRun:
        emit msgMotorTimedRunFinished(bSuccess);
        break;
    default:
        break;
    }
}

// Checks all it can locally before the state leaves idle, so a false result means that no new
// upload has begun. True means the upload was announced; its end is reported by swUpdateFinished.
bool McuDriver::startSwUpdate()
{
    if (!m_mcuAlive)
        return false;
    if (m_swUpdateState != SwUpdateIdle) {
        qCWarning(lcMcu) << "McuDriver::startSwUpdate() forbidden, not in IDLE";
        return false;
    }

    const QString dir = Runel::rootedPath(FirmwareDir);
    QJsonObject config;
    // For board type 1 this reads McuFirmwareConfig1.json.
    if (!JsonHelper::readJsonFile(dir + QString(FirmwareConfigPattern).arg(m_mcuBoardType), config)) {
        qCCritical(lcMcu).noquote() << "startSwUpdate: can't open JSON config file" << dir << FirmwareConfigPattern;
        return false;
    }
    const QString fileName = JsonHelper::read(config, QStringLiteral("FirmwareFile"), QString());
    if (fileName.isEmpty()) {
        qCCritical(lcMcu) << "startSwUpdate: firmware file name is empty";
        return false;
    }
    if (!isPlainFileName(fileName)) {
        qCCritical(lcMcu).noquote() << "startSwUpdate: illegal firmware file name" << fileName;
        return false;
    }

    if (m_firmwareFile.isOpen())
        m_firmwareFile.close();
    m_firmwareFile.setFileName(dir + fileName);
    if (!m_firmwareFile.open(QIODevice::ReadOnly)) {
        qCCritical(lcMcu).noquote() << "startSwUpdate: can't open firmware file" << m_firmwareFile.fileName();
        return false;
    }

    m_firmwareSize = m_firmwareFile.size();
    // Set before the messages are queued, because a message can fail while it is being queued and
    // its outcome must already find the upload announced.
    m_swUpdateState = SwUpdateAnnounced;
    // Rounds up. With a chunk size of C, an image of C bytes gives (2C - 1) / C = 1 chunk and one
    // of C + 1 bytes gives 2C / C = 2.
    const quint32 chunks = quint32((m_firmwareSize + FirmwareChunkSize - 1) / FirmwareChunkSize);
    qCInfo(lcMcu).noquote() << "startSwUpdate: start upload of file" << m_firmwareFile.fileName() << "size"
                            << m_firmwareSize << "chunks" << chunks;

    // Tells the MCU to drop whatever an earlier, interrupted upload left behind.
    m_stack->queueMessage(m_stack->sendSwUpdateFinishMsg(false));
    m_stack->queueMessage(m_stack->sendSwUpdateStartMsg(chunks, quint32(m_firmwareSize)));
    return true;
}

void McuDriver::abortUpload()
{
    // Both are set before queueing: on a closed stack the finish message fails at once, and its
    // outcome has to find the closed state to carry the chain on. The false in the message marks
    // the upload as incomplete.
    m_swUpdateFailed = true;
    m_swUpdateState = SwUpdateClosed;
    m_stack->queueMessage(m_stack->sendSwUpdateFinishMsg(false));
}

void McuDriver::sendNextChunk()
{
    // The counter holds the number of chunks already sent, so this is where the next one begins.
    // The file is read in sequence without seeking, so counter and file position have to move
    // together.
    const quint64 offset = m_chunkCounter * FirmwareChunkSize;
    // Reached when the last chunk has been confirmed. The finish message with true closes the
    // upload as complete.
    if (offset >= quint64(m_firmwareSize)) {
        m_swUpdateState = SwUpdateClosed;
        m_stack->queueMessage(m_stack->sendSwUpdateFinishMsg(true));
        return;
    }
    const qint64 rest = m_firmwareSize - qint64(offset);
    // The last chunk carries just the bytes that remain.
    const qint64 length = rest <= FirmwareChunkSize ? rest : FirmwareChunkSize;
    const QByteArray chunk = m_firmwareFile.read(length);
    // A short read would put the following chunks at wrong offsets, so the upload ends here
    // instead of sending a damaged image.
    if (chunk.size() != length) {
        qCWarning(lcMcu).noquote() << "triggerSwUpdateState: read from file returns" << chunk.size() << "but expected"
                                   << length;
        abortUpload();
        return;
    }

    // Chunks are numbered from 0. The counter moves on before the message is queued, because the
    // outcome may call this method again from inside that call.
    const quint32 chunkNo = quint32(m_chunkCounter);
    ++m_chunkCounter;
    // Share of the image sent so far; the last chunk counts with its real size, so
    // small images end at 100 too.
    const quint64 sent = qMin(m_chunkCounter * FirmwareChunkSize, quint64(m_firmwareSize));
    // An image of two and a half chunks reports 40, 80 and 100. The value counts chunks handed
    // over, so 100 appears before the last one is confirmed.
    emit swUpdateProgress(uchar(sent * 100 / quint64(m_firmwareSize)));
    m_stack->queueMessage(m_stack->sendSwUpdateDataMsg(chunkNo, chunk));
}

// Moves the upload on by one step for each finished message. The good path is announced, sending
// chunks, closed, resetting, idle; a failure goes from closed through rejected to resetting. Each
// state waits for one message type and ignores the rest, so heartbeats and requests may finish in
// between.
void McuDriver::triggerSwUpdateState(int nMsgType, uchar u8TransactionId, bool bSuccess)
{
    Q_UNUSED(u8TransactionId)

    switch (m_swUpdateState) {
    case SwUpdateAnnounced:
        // The finish message that startSwUpdate() queues ahead of the start message also ends in
        // this state and is passed over here.
        if (nMsgType != UpppMcu::MsgTypeSwUpdateStart)
            return;
        if (bSuccess) {
            m_swUpdateFailed = false;
            // Chunk 0 fits the file position, because startSwUpdate() has just opened the file and
            // nothing has been read yet.
            m_chunkCounter = 0;
            m_swUpdateState = SwUpdateSendingChunks;
            sendNextChunk();
        } else {
            qCWarning(lcMcu) << "triggerSwUpdateState: no response to SW update start, abort";
            abortUpload();
        }
        return;

    case SwUpdateSendingChunks:
        if (nMsgType != UpppMcu::MsgTypeSwUpdateData)
            return;
        if (bSuccess) {
            // Just one chunk is under way at a time; the next is read after the previous one was
            // confirmed. A single failed chunk ends the upload, as nothing is sent again from
            // here.
            sendNextChunk();
        } else {
            qCWarning(lcMcu) << "triggerSwUpdateState: no response to SW update data, abort";
            abortUpload();
        }
        return;

    case SwUpdateClosed:
        if (nMsgType != UpppMcu::MsgTypeSwUpdateFinish)
            return;
        // Success means that the MCU confirmed the finish message, not that the upload went well.
        // After an abort the confirmation arrives here as well, and m_swUpdateFailed then leads to
        // the reject.
        if (bSuccess) {
            qCInfo(lcMcu) << "triggerSwUpdateState: finish upload";
            m_firmwareFile.close();
            if (!m_swUpdateFailed) {
                m_swUpdateState = SwUpdateResetting;
                m_stack->queueMessage(m_stack->sendMcuResetMsg());
            } else {
                m_swUpdateState = SwUpdateRejected;
                m_stack->queueMessage(m_stack->sendSwUpdateRejectMsg());
            }
        } else {
            qCWarning(lcMcu) << "triggerSwUpdateState: no response to SW update finish, abort";
            // An unconfirmed finish makes the update fail even if each chunk got through.
            m_swUpdateFailed = true;
            m_swUpdateState = SwUpdateRejected;
            m_stack->queueMessage(m_stack->sendSwUpdateRejectMsg());
        }
        return;

    case SwUpdateRejected:
        if (nMsgType != UpppMcu::MsgTypeSwUpdateReject)
            return;
        if (bSuccess)
            qCInfo(lcMcu) << "triggerSwUpdateState: SW update rejected";
        else
            qCWarning(lcMcu) << "triggerSwUpdateState: no response to SW update reject";
        // The MCU is reset whether or not it confirmed the reject, so a failed upload ends with a
        // restart too.
        m_swUpdateState = SwUpdateResetting;
        m_stack->queueMessage(m_stack->sendMcuResetMsg());
        return;

    case SwUpdateResetting:
        if (nMsgType != UpppMcu::MsgTypeMcuReset)
            return;
        // An unanswered reset also ends the update. Otherwise the state would never return to idle
        // and startSwUpdate() would refuse further attempts.
        if (bSuccess)
            qCInfo(lcMcu) << "triggerSwUpdateState: MCU resetted";
        else
            qCWarning(lcMcu) << "triggerSwUpdateState: no response to MCU reset";
        // Needed for the path on which the finish message failed and left the file open; on the
        // others it is closed already.
        m_firmwareFile.close();
        // Idle before the alive change goes out: a reset that one of its listeners
        // queues fails at once and must not end this update a second time.
        m_swUpdateState = SwUpdateIdle;
        // The MCU is restarting, so the link counts as lost at once instead of after the alive
        // time-out.
        killMcuAlive();
        // Sent last, so listeners find the upload idle and the MCU no longer alive. The result
        // reflects the upload alone; an unanswered reset does not change it.
        emit swUpdateFinished(!m_swUpdateFailed);
        return;

    // Idle: the outcome of a reset that belongs to no upload ends here without effect.
    default:
        return;
    }
}
