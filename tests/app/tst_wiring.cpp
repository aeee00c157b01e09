/*
 * Checks that the components of the main state machine are connected to each other as a fixed
 * table says, and that a few of them follow it through state changes. The table gives sender,
 * signal, receiver and slot for each connection, and its numbers give the order expected among
 * slots of one signal. Sender and receiver are looked up in whichever machine a test passes in, so
 * one table serves several machines. Connections are found by walking the sender's private Qt
 * connection list, without emitting anything. The other tests build machines of their own, because
 * they change standby state or saved settings.
 */
#include "AppTestSupport.h"

#include "AgsaControl.h"
#include "AgsaLongDurationTest.h"
#include "AgsaMotionScheduler.h"
#include "At24c16Driver.h"
#include "DddCouple.h"
#include "DddDriver.h"
#include "DeviceInfoCollector.h"
#include "DiskUsageTime.h"
#include "DisplayController.h"
#include "EspDcHallMotorDriver.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspStepperMotorDriver.h"
#include "EspSwUpdateDriver.h"
#include "GrindController.h"
#include "McuDriver.h"
#include "McuProtocolLogger.h"
#include "NotificationCenter.h"
#include "NtcTempDriver.h"
#include "RecipeControl.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "SpotLightDriver.h"
#include "SqliteInterface.h"
#include "StandbyController.h"
#include "StartStopButtonDriver.h"
#include "StartStopLightDriver.h"
#include "StatisticsBoard.h"
#include "SwUpdateController.h"
#include "UpppMcu.h"
#include "WifiDriver.h"

// The connection lists of a sender are not public; reading them is the only way to see
// the order in which the slots of one signal run without changing what they do.
#include <QtCore/private/qmetaobject_p.h>
#include <QtCore/private/qobject_p.h>

#include <QtTest>

#include <functional>

using namespace AppTest;
using MS = MainStatemachine;

namespace {

using Getter = QObject* (*)(MS*);
using SlotMatch = std::function<bool(QtPrivate::QSlotObjectBase*)>;

// One connection the frame makes: who sends what to whom.
struct Row
{
    // Counts from 1 without gaps and equals the vector index plus one; lookup by number and the
    // search for earlier rows both depend on this.
    int number;
    const char* text;
    // A plain function pointer is enough because the getters capture nothing. The object is
    // fetched anew from the machine passed in, so a row never holds a pointer into a machine that
    // is gone.
    Getter sender;
    // Stored as a meta method, so that rows with different signal signatures fit one type and can
    // be compared with ==.
    QMetaMethod signal;
    Getter receiver;
    // A std::function rather than a function pointer, because the matcher for member slots has to
    // carry the member pointer it compares with.
    SlotMatch slot;
};

// Builds a matcher that recognises a connection by its member function pointer. Qt's slot object
// compares the pointer it was connected with against the one found at the given address, so
// connections to other slots of the same receiver are told apart.
template <typename Slot>
SlotMatch memberSlot(Slot slot)
{
    // The lambda must be mutable: otherwise the captured copy is const, and the cast of its
    // address to void** would drop that const and not compile. A null object, as linksOf gives for
    // a connection without a slot object, does not match.
    return [slot](QtPrivate::QSlotObjectBase* object) mutable {
        return object && object->compare(reinterpret_cast<void**>(&slot));
    };
}

// A lambda connected with a context object: any slot object that is no member function.
SlotMatch functorSlot()
{
    // A lambda has no member pointer to compare with, so this accepts every slot object that is
    // not null. The row is then identified by sender, signal and receiver alone, and a second slot
    // object connection between the same three would be counted as a duplicate.
    return [](QtPrivate::QSlotObjectBase* object) { return object != nullptr; };
}

EspDriver* esp(MS* ms)
{
    return ms->espDriver();
}

McuDriver* mcu(MS* ms)
{
    return ms->espDriver()->espMcuDriver()->mcuDriver();
}

// Takes the timer as const and casts that away, because a getter has to return a plain QObject*.
// The tests only compare the pointer or read its connection list.
QObject* timer(const QTimer& t)
{
    return const_cast<QTimer*>(&t);
}

// Builds a row from one set of names, so that the text shown in the test output cannot differ from
// the signal and slot that are checked. The senderOf and receiverOf expressions are pasted into
// lambdas whose parameter is called ms, which is why each use of the macro must write ms for the
// machine. The explicit QObject* return type converts the different component types to one, as the
// function pointer type requires.
#define ROW(n, Sender, senderOf, Signal, Receiver, receiverOf, Slot)                                      \
    Row                                                                                                   \
    {                                                                                                     \
        n, #Sender "::" #Signal " -> " #Receiver "::" #Slot, [](MS* ms) -> QObject* { return senderOf; }, \
            QMetaMethod::fromSignal(&Sender::Signal), [](MS* ms) -> QObject* { return receiverOf; },      \
            memberSlot(&Receiver::Slot)                                                                   \
    }

// The whole event flow between the components, in the order the frame wires it.
const QVector<Row>& wiring()
{
    // Built on the first call and kept until the program ends, so references and pointers to rows
    // stay valid. The place of a row matters: moving it changes the order expected among the slots
    // of its signal. In rows 92 and 96 the receiving member is itself named failedChanged, the
    // signal that row 87 listens to, so a driver failure is passed on through the couple. Row 86
    // is written out by hand because its receiver is a lambda and has no member name for the
    // macro.
    static const QVector<Row> rows = {
        ROW(1, SwUpdateController, ms->swUpdateController(), swUpdateStarted, MS, ms, processSwUpdateStart),
        ROW(2, SwUpdateController, ms->swUpdateController(), swUpdateStopped, MS, ms, processSwUpdateStop),
        ROW(3, RecipeControl, ms->recipeControl(), currentTimeRecipeIndexChanged, MS, ms,
            processTimeRecipeIndexChanged),
        ROW(4, RecipeControl, ms->recipeControl(), currentLibraryIndexChanged, MS, ms,
            processLibraryRecipeIndexChanged),
        ROW(5, RecipeControl, ms->recipeControl(), currentLibraryGrammageIndexChanged, MS, ms,
            processLibraryGrammageIndexChanged),
        ROW(6, RecipeControl, ms->recipeControl(), startDelayedAgsa, AgsaMotionScheduler, ms->agsaMotionScheduler(),
            startDelayedAgsa),
        ROW(7, RecipeControl, ms->recipeControl(), currentGrindingSizeChanged, AgsaMotionScheduler,
            ms->agsaMotionScheduler(), processGrindingSizeChanged),
        ROW(8, EspDriver, esp(ms), connectedChanged, NotificationCenter, ms->notificationCenter(),
            processEspAliveChanged),
        ROW(9, EspDriver, esp(ms), connectedChanged, MS, ms, processEspAliveChanged),
        ROW(10, AgsaControl, ms->agsaControl(), failedChanged, NotificationCenter, ms->notificationCenter(),
            processAgsaFailure),
        ROW(11, AgsaControl, ms->agsaControl(), approachTarget, AgsaMotionScheduler, ms->agsaMotionScheduler(),
            processApproachTarget),
        ROW(12, AgsaControl, ms->agsaControl(), controllerStopped, AgsaMotionScheduler, ms->agsaMotionScheduler(),
            finishPurgeMode),
        ROW(13, StartStopButtonDriver, esp(ms)->startStopButtonDriver(), buttonStateChanged, GrindController,
            ms->grindController(), processStartStopButton),
        ROW(14, StartStopButtonDriver, esp(ms)->startStopButtonDriver(), buttonStateChanged, StandbyController,
            ms->standbyController(), wakeUp),
        ROW(15, EspDcHallMotorDriver, esp(ms)->pduDcHallMotorDriver(), faultPinActiveChanged, NotificationCenter,
            ms->notificationCenter(), processPduFaultPinActiveFailure),
        ROW(16, McuDriver, mcu(ms), systemStatusHopperDismountedChanged, EspDcHallMotorDriver,
            esp(ms)->pduDcHallMotorDriver(), testMotor),
        ROW(17, McuDriver, mcu(ms), systemStatusHopperDismountedChanged, GrindController, ms->grindController(),
            processHopperChanged),
        ROW(18, McuDriver, mcu(ms), systemStatusGrinderChamberOpenChanged, GrindController, ms->grindController(),
            processGrinderChamberChanged),
        ROW(19, McuDriver, mcu(ms), systemStatusMotorTimeoutChanged, GrindController, ms->grindController(),
            processMotorTimeoutChanged),
        ROW(20, McuDriver, mcu(ms), productIdValidChanged, DeviceInfoCollector, ms->deviceInfoCollector(),
            collectMcuVersion),
        ROW(21, McuDriver, mcu(ms), productIdRequestTimeout, DeviceInfoCollector, ms->deviceInfoCollector(),
            mcuVersionTimeout),
        ROW(22, McuDriver, mcu(ms), mcuAliveChanged, NotificationCenter, ms->notificationCenter(),
            processMcuInterfaceFailure),
        ROW(23, McuDriver, mcu(ms), ktestStepReceived, MS, ms, processTestStepReceived),
        ROW(24, McuDriver, mcu(ms), mcuAliveChanged, GrindController, ms->grindController(), processMcuAliveChanged),
        ROW(25, McuDriver, mcu(ms), systemStatusMotorRunningChanged, GrindController, ms->grindController(),
            processMcuStatusMotorRunningChanged),
        ROW(26, McuDriver, mcu(ms), faultStatusBoardOverTempChanged, GrindController, ms->grindController(),
            processMcuFaultBoardOverTempActivated),
        ROW(27, McuDriver, mcu(ms), faultStatusDcOverCurrentChanged, GrindController, ms->grindController(),
            processMcuFaultDcOverCurrentActivated),
        ROW(28, McuDriver, mcu(ms), faultStatusAcOverVoltageChanged, GrindController, ms->grindController(),
            processMcuFaultAcOverVoltageActivated),
        ROW(29, McuDriver, mcu(ms), faultStatusAcUnderVoltageChanged, GrindController, ms->grindController(),
            processMcuFaultAcUnderVoltageActivated),
        ROW(30, McuDriver, mcu(ms), faultStatusDcOverVoltageChanged, GrindController, ms->grindController(),
            processMcuFaultDcOverVoltageActivated),
        ROW(31, McuDriver, mcu(ms), faultStatusDcUnderVoltageChanged, GrindController, ms->grindController(),
            processMcuFaultDcUnderVoltageActivated),
        ROW(32, McuDriver, mcu(ms), faultStatusHallSensorChanged, GrindController, ms->grindController(),
            processMcuFaultHallSensorActivated),
        ROW(33, McuDriver, mcu(ms), faultStatusCurrentSensorChanged, GrindController, ms->grindController(),
            processMcuFaultCurrentSensorActivated),
        ROW(34, McuDriver, mcu(ms), faultStatusRotorLockedChanged, GrindController, ms->grindController(),
            processMcuFaultRotorLockedActivated),
        ROW(35, McuDriver, mcu(ms), faultStatusMotorOverTempChanged, GrindController, ms->grindController(),
            processMcuFaultMotorOverTempActivated),
        ROW(36, McuDriver, mcu(ms), msgMotorActuationFinished, GrindController, ms->grindController(),
            processMsgMotorActuationFinished),
        ROW(37, McuDriver, mcu(ms), msgMotorTimedRunFinished, GrindController, ms->grindController(),
            processMsgMotorTimedRunFinished),
        ROW(38, UpppCore, mcu(ms)->upppMcu(), logMessage, McuProtocolLogger, ms->mcuProtocolLogger(),
            processLogMessage),
        ROW(39, At24c16Driver, esp(ms)->at24c16Driver(), productIdChanged, DeviceInfoCollector,
            ms->deviceInfoCollector(), collectEspVersion),
        ROW(40, At24c16Driver, esp(ms)->at24c16Driver(), serialNumberChanged, DeviceInfoCollector,
            ms->deviceInfoCollector(), collectEspVersion),
        ROW(41, At24c16Driver, esp(ms)->at24c16Driver(), validChanged, DeviceInfoCollector, ms->deviceInfoCollector(),
            collectEspVersion),
        ROW(42, EspSwUpdateDriver, esp(ms)->swUpdateDriver(), validChanged, DeviceInfoCollector,
            ms->deviceInfoCollector(), collectEspVersion),
        ROW(43, EspStepperMotorDriver, esp(ms)->agsaStepperMotorDriver(), runningChanged, AgsaControl,
            ms->agsaControl(), processRunningChanged),
        ROW(44, EspStepperMotorDriver, esp(ms)->agsaStepperMotorDriver(), runningChanged, AgsaLongDurationTest,
            ms->agsaControl()->longDurationTest(), processMotorRunningChanged),
        ROW(45, EspStepperMotorDriver, esp(ms)->agsaStepperMotorDriver(), faultPinActiveChanged, NotificationCenter,
            ms->notificationCenter(), processAgsaFaultPinActiveFailure),
        ROW(46, StandbyController, ms->standbyController(), standbyChanged, MS, ms, processStandbyChanged),
        ROW(47, StandbyController, ms->standbyController(), settingsModeExitTimeout, MS, ms,
            processSettingsModeExitTimeout),
        ROW(48, StandbyController, ms->standbyController(), standbyChanged, DisplayController, ms->displayController(),
            setBrightnessDisable),
        ROW(49, StandbyController, ms->standbyController(), standbyChanged, SpotLightDriver, esp(ms)->spotLightDriver(),
            processStandbyChanged),
        ROW(50, StandbyController, ms->standbyController(), standbyChanged, StartStopLightDriver,
            esp(ms)->startStopLightDriver(), processStandbyChanged),
        ROW(51, SettingsSerializer, ms->settingsSerializer(), mcuConfigChanged, EspMcuDriver, esp(ms)->espMcuDriver(),
            processMcuConfigChanged),
        ROW(52, SettingsSerializer, ms->settingsSerializer(), showSpotLightChanged, SpotLightDriver,
            esp(ms)->spotLightDriver(), processShowSpotLightChanged),
        ROW(53, SettingsSerializer, ms->settingsSerializer(), wifiModeChanged, WifiDriver, esp(ms)->wifiDriver(),
            processWifiModeChanged),
        ROW(54, SettingsSerializer, ms->settingsSerializer(), displayBrightnessChanged, DisplayController,
            ms->displayController(), setBrightness),
        ROW(55, SettingsSerializer, ms->settingsSerializer(), showTempWarningChanged, NtcTempDriver,
            esp(ms)->ntcTempDriver(), setShowTempWarning),
        ROW(56, SettingsSerializer, ms->settingsSerializer(), tempThresCelsiusChanged, NtcTempDriver,
            esp(ms)->ntcTempDriver(), setTempThresCelsiusX100),
        ROW(57, SettingsSerializer, ms->settingsSerializer(), discUsageMaxHoursChanged, StatisticsBoard,
            ms->settingsStatemachine()->statisticsBoard(), setDiskUsageMaxHours),
        ROW(58, SettingsSerializer, ms->settingsSerializer(), discUsageMaxHoursChanged, DiskUsageTime,
            ms->settingsStatemachine()->diskUsageTime(), setMaxDiscUsageTimeHours),
        ROW(59, SettingsSerializer, ms->settingsSerializer(), stdbyTimeIndexChanged, StandbyController,
            ms->standbyController(), processStandbyTimeChanged),
        ROW(60, SettingsSerializer, ms->settingsSerializer(), settingsModeExitTimeIndexChanged, StandbyController,
            ms->standbyController(), processSettingsModeExitTimeChanged),
        ROW(61, SettingsSerializer, ms->settingsSerializer(), userAutoLogoutEnableChanged, MS, ms,
            startOrStopAutoLogoutTimer),
        ROW(62, SettingsSerializer, ms->settingsSerializer(), currentLoggedInUserRoleChanged, MS, ms,
            startOrStopAutoLogoutTimer),
        ROW(63, SettingsSerializer, ms->settingsSerializer(), mcuProtocolLoggingEnabledChanged, McuProtocolLogger,
            ms->mcuProtocolLogger(), setEnabled),
        ROW(64, SettingsSerializer, ms->settingsSerializer(), mcuCommunicationEnabledChanged, McuDriver, mcu(ms),
            setCommunicationEnabled),
        ROW(65, SettingsSerializer, ms->settingsSerializer(), spotLightPermanentEnabledChanged, SpotLightDriver,
            esp(ms)->spotLightDriver(), setSpotLightPermanentEnabled),
        ROW(66, NotificationCenter, ms->notificationCenter(), recoverAction, MS, ms, processRecoverAction),
        ROW(67, NotificationCenter, ms->notificationCenter(), popNextRecoverActionStep, MS, ms,
            processNextRecoverActionStep),
        ROW(68, SettingsStatemachine, ms->settingsStatemachine(), popNextRecoverActionStep, MS, ms,
            processNextRecoverActionStep),
        ROW(69, MS, ms, zyrMainstateChanged, StandbyController, ms->standbyController(), prelongStandbyTrigger),
        ROW(70, MS, ms, zyrMainstateChanged, SettingsStatemachine, ms->settingsStatemachine(), processMainstateChanged),
        ROW(71, MS, ms, zyrMainstateChanged, RecipeControl, ms->recipeControl(), processMainStateChanged),
        ROW(72, MS, ms, zyrMainstateChanged, AgsaMotionScheduler, ms->agsaMotionScheduler(), processMainStateChanged),
        ROW(73, GrindController, ms->grindController(), grindStarted, SpotLightDriver, esp(ms)->spotLightDriver(),
            startGrinding),
        ROW(74, GrindController, ms->grindController(), grindStopped, SpotLightDriver, esp(ms)->spotLightDriver(),
            stopGrinding),
        ROW(75, GrindController, ms->grindController(), grindStarted, StartStopLightDriver,
            esp(ms)->startStopLightDriver(), startGrinding),
        ROW(76, GrindController, ms->grindController(), grindStopped, StartStopLightDriver,
            esp(ms)->startStopLightDriver(), stopGrinding),
        ROW(77, GrindController, ms->grindController(), grindRunningChanged, AgsaMotionScheduler,
            ms->agsaMotionScheduler(), processGrindRunningChanged),
        ROW(78, QTimer, timer(ms->stateSaveTimer()), timeout, MS, ms, saveZyrMainState),
        ROW(79, QTimer, timer(ms->systemOnTimer()), timeout, SqliteInterface, ms->sqliteInterface(),
            incrementSystemOnTimeCounterByMinute),
        ROW(80, QTimer, timer(ms->standbyMinuteTimer()), timeout, SqliteInterface, ms->sqliteInterface(),
            incrementStandbyTimeCounterByMinute),
        ROW(81, QTimer, timer(ms->autoLogoutTimer()), timeout, MS, ms, processTimeoutAutoLogout),
        ROW(82, SqliteInterface, ms->sqliteInterface(), queryAborted, StatisticsBoard,
            ms->settingsStatemachine()->statisticsBoard(), processQueryAbort),
        ROW(83, SqliteInterface, ms->sqliteInterface(), queryFinished, StatisticsBoard,
            ms->settingsStatemachine()->statisticsBoard(), processQueryFinish),
        ROW(84, DddCouple, ms->dddCouple(), rawDddValueChanged, AgsaControl, ms->agsaControl(), processRawDddValue),
        ROW(85, DddCouple, ms->dddCouple(), dddValueChanged, AgsaControl, ms->agsaControl(), processDddValue),
        Row{ 86, "DddCouple::dddValueChanged -> RecipeControl (classic-mode grind size)",
             [](MS* ms) -> QObject* { return ms->dddCouple(); }, QMetaMethod::fromSignal(&DddCouple::dddValueChanged),
             [](MS* ms) -> QObject* { return ms->recipeControl(); }, functorSlot() },
        ROW(87, DddCouple, ms->dddCouple(), failedChanged, AgsaControl, ms->agsaControl(), processDddFailed),
        ROW(88, DddCouple, ms->dddCouple(), dddValueChanged, AgsaLongDurationTest,
            ms->agsaControl()->longDurationTest(), processDddValue),
        ROW(89, DddCouple, ms->dddCouple(), dddValueChanged, StandbyController, ms->standbyController(), wakeUp),
        ROW(90, DddCouple, ms->dddCouple(), dddCalibrated, MS, ms, processDddCalibrated),
        ROW(91, SystemIo::DddDriver, ms->dddFineDriver(), failedChanged, NotificationCenter, ms->notificationCenter(),
            processDddFineFailure),
        ROW(92, SystemIo::DddDriver, ms->dddFineDriver(), failedChanged, DddCouple, ms->dddCouple(), failedChanged),
        ROW(93, SystemIo::DddDriver, ms->dddFineDriver(), rawAngleChanged, DddCouple, ms->dddCouple(),
            scaleRawToDddValue),
        ROW(94, SystemIo::DddDriver, ms->dddFineDriver(), filterAngleChanged, DddCouple, ms->dddCouple(),
            scaleToDddValue),
        ROW(95, SystemIo::DddDriver, ms->dddCoarseDriver(), failedChanged, NotificationCenter, ms->notificationCenter(),
            processDddCourseFailure),
        ROW(96, SystemIo::DddDriver, ms->dddCoarseDriver(), failedChanged, DddCouple, ms->dddCouple(), failedChanged),
        ROW(97, SystemIo::DddDriver, ms->dddCoarseDriver(), filterAngleChanged, DddCouple, ms->dddCouple(),
            scaleToDddValue),
        ROW(98, AgsaControl, ms->agsaControl(), runningChanged, GrindController, ms->grindController(),
            processAgsaRunningChanged),
    };
    return rows;
}

#undef ROW

// Both pointers are borrowed from Qt's connection and are valid only while that connection exists,
// so a link should be used at once and not stored. The slot is null for a connection made without
// a slot object, such as one by SIGNAL and SLOT strings.
struct Link
{
    QObject* receiver;
    QtPrivate::QSlotObjectBase* slot;
};

// The live connections of one signal, in the order their slots run.
QVector<Link> linksOf(QObject* sender, const QMetaMethod& signal)
{
    QVector<Link> links;
    // This index counts signals only, including those of base classes, and differs from the method
    // index in the meta object. It is the index by which Qt orders the connection lists.
    const int index = QMetaObjectPrivate::signalIndex(signal);
    QObjectPrivate::ConnectionData* data = QObjectPrivate::get(sender)->connections.loadRelaxed();
    // No data means that the object has no connections yet. The signal vector grows only as far as
    // signals get connected, so an index beyond its end also means no connection. A negative index
    // comes from an invalid signal. In all three cases the empty list is the right answer, and
    // reading on would go out of bounds.
    if (!data || index < 0 || index >= data->signalVectorCount())
        return links;
    // New connections are appended to the end of this list and Qt walks it from the front when it
    // emits, so list order is call order for direct connections. No lock is taken; the connections
    // must not change during the walk.
    for (QObjectPrivate::Connection* c = data->connectionsForSignal(index).first.loadRelaxed(); c;
         c = c->nextConnectionList.loadRelaxed()) {
        // Qt clears the receiver when a connection is cut, and skips such entries when it emits.
        // Leaving them out here keeps a disconnected slot from being reported as still connected.
        if (QObject* receiver = c->receiver.loadRelaxed())
            links.append({ receiver, c->isSlotObject ? c->slotObj : nullptr });
    }
    return links;
}

// Position of the row's connection among its signal's connections; -1 when missing, -2
// when it is made more than once.
int positionOf(MS* ms, const Row& row)
{
    // The position counts all live connections of the signal, including ones that have no row. It
    // is therefore good for comparing two rows of the same signal, but not for checking against a
    // fixed number.
    const QVector<Link> links = linksOf(row.sender(ms), row.signal);
    int found = -1;
    for (int i = 0; i < links.size(); ++i) {
        // The receiver is compared first, so the slot matcher only sees slot objects that belong
        // to the expected receiver.
        if (links[i].receiver != row.receiver(ms) || !row.slot(links[i].slot))
            continue;
        // The search goes on after the first hit just to find this case. A doubled connection
        // would run its slot twice for each emit, which a search that stopped early would miss.
        if (found >= 0)
            return -2;
        found = i;
    }
    return found;
}

// Finds the closest earlier row with the same signal of the same object, or null if the row is the
// first. For row 48 it passes 46, which matches, and 47, which is another signal of the same
// sender, and returns 46; for row 49 it returns 48. Checking each row against its closest
// predecessor is enough, since 46 before 48 and 48 before 49 also puts 46 before 49.
const Row* previousRowOfSignal(MS* ms, const Row& row)
{
    const Row* previous = nullptr;
    for (const Row& other : wiring()) {
        // Rows are sorted by number, so nothing after this point can be an earlier row.
        if (other.number >= row.number)
            break;
        // The signal alone does not suffice: rows 91 and 95 both use DddDriver::failedChanged, but
        // one is sent by the fine driver and the other by the coarse one, and their lists are
        // independent.
        if (other.signal == row.signal && other.sender(ms) == row.sender(ms))
            previous = &other;
    }
    return previous;
}

const Row& rowNumber(int number)
{
    // Numbers start at 1 and the vector at 0, so row 13 is found at index 12. The number must lie
    // between 1 and the size of the table.
    return wiring().at(number - 1);
}

} // namespace

class TestWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectionMade_data();
    void connectionMade();
    void buttonFollowsStandby_data();
    void buttonFollowsStandby();
    void startValuesFromSettings_data();
    void startValuesFromSettings();

private:
    std::unique_ptr<Frame> m_frame;
    // Points to the machine made by m_frame and does not own it; it must not be used after the
    // frame is reset.
    MS* m_ms = nullptr;
};

void TestWiring::initTestCase()
{
    // Checks the numbering before anything relies on it. If a number is skipped or repeated, the
    // comparison fails here, and QtTest then runs none of the test functions, instead of letting
    // them look up the wrong rows.
    for (int i = 0; i < wiring().size(); ++i)
        QCOMPARE(wiring().at(i).number, i + 1);
    // One machine is enough for all rows of connectionMade, since that test only reads connection
    // lists and leaves nothing behind for the next row.
    m_frame.reset(new Frame);
    m_ms = m_frame->construct();
}

void TestWiring::cleanupTestCase()
{
    m_frame.reset();
}

void TestWiring::connectionMade_data()
{
    QTest::addColumn<int>("number");
    // Only the number goes into the data table, and the test fetches the row by it again, so Row
    // need not be known to Qt's meta type system. The number in the tag keeps the names distinct.
    for (const Row& row : wiring())
        QTest::addRow("%02d %s", row.number, row.text) << row.number;
}

// Each connection exists once, and after the connections of its signal that come before it.
void TestWiring::connectionMade()
{
    QFETCH(int, number);
    const Row& row = rowNumber(number);
    // These checks come first because the sender is dereferenced when its list is read. A null
    // receiver or an invalid signal would otherwise show up as a missing connection and hide the
    // real cause.
    QVERIFY(row.sender(m_ms));
    QVERIFY(row.receiver(m_ms));
    QVERIFY(row.signal.isValid());

    const int position = positionOf(m_ms, row);
    QVERIFY2(position != -1, "connection missing");
    QVERIFY2(position != -2, "connection made more than once");

    // The first row of a signal has no predecessor, and for it existence alone is checked.
    if (const Row* previous = previousRowOfSignal(m_ms, row)) {
        const int before = positionOf(m_ms, *previous);
        // The test for before >= 0 is needed because a missing predecessor gives -1, and -1 < 0
        // would pass as correct order. A predecessor that is missing or doubled thus makes this
        // row fail too, besides its own.
        QVERIFY2(before >= 0 && before < position,
                 qPrintable(QStringLiteral("runs before row %1 (%2)").arg(previous->number).arg(previous->text)));
    }
}

void TestWiring::buttonFollowsStandby_data()
{
    QTest::addColumn<QList<bool>>("standbyChanges");
    QTest::addColumn<bool>("grindReached");
    QTest::addColumn<bool>("grindAfterWakeUp");

    // With no standby change the order is that of the table: row 13, the grind controller, comes
    // before row 14, the wake-up.
    QTest::newRow("at start") << QList<bool>() << true << false;
    // The last column has no effect here, because the order is compared only when the grind
    // controller is expected to be connected.
    QTest::newRow("in standby") << QList<bool>{ true } << false << false;
    QTest::newRow("after standby") << QList<bool>{ true, false } << true << true;
    // The second round shows that leaving standby again does not add up connections; two live ones
    // would give -2.
    QTest::newRow("after two standbys") << QList<bool>{ true, false, true, false } << true << true;
}

// The grind controller loses the button in standby and gets it back behind the wake-up.
void TestWiring::buttonFollowsStandby()
{
    QFETCH(QList<bool>, standbyChanges);
    QFETCH(bool, grindReached);
    QFETCH(bool, grindAfterWakeUp);

    Frame frame;
    MS* ms = frame.construct();
    // Calls the slot of row 46 directly instead of emitting the signal, so the other receivers of
    // standbyChanged take no part and only the machine's own reaction is tested.
    for (bool standby : standbyChanges)
        ms->processStandbyChanged(standby);

    // Rows 13 and 14 are the two receivers of the start/stop button signal. Renumbering the table
    // means changing these two numbers as well.
    const int grind = positionOf(ms, rowNumber(13));
    const int wakeUp = positionOf(ms, rowNumber(14));
    QVERIFY(wakeUp >= 0);
    // Must be checked apart from the next line: -2 is also below zero, so in the standby case a
    // doubled connection would pass for a disconnected one.
    QVERIFY(grind != -2);
    QCOMPARE(grind >= 0, grindReached);
    // A connection made again goes to the end of the list. If the grind controller was at 0 and
    // the wake-up at 1, cutting the first moves the wake-up to 0 and the new connection lands
    // behind it.
    if (grindReached)
        QCOMPARE(grind > wakeUp, grindAfterWakeUp);
}

void TestWiring::startValuesFromSettings_data()
{
    // Both values are tried, so that a receiver which ignores the store fails in one of the two
    // runs, whatever its built-in default is.
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored on") << true;
    QTest::newRow("stored off") << false;
}

// The three settings whose receivers start with the store's value, before any change. The
// MCU communication switch is not stored: every start has it on.
void TestWiring::startValuesFromSettings()
{
    QFETCH(bool, stored);

    Frame frame;
    {
        MS* first = frame.construct();
        SettingsSerializer* settings = first->settingsSerializer();
        settings->setMcuProtocolLoggingEnabled(stored);
        settings->setSpotLightPermanentEnabled(stored);
        // The values have to be saved before the machine goes away, as the second machine is to
        // read them from the store and not from this object.
        QVERIFY(settings->saveSettings());
        // Ends the first machine, so that the next one starts anew within the same frame. The
        // pointers first and settings are dead from here on, and the block keeps them from being
        // used further down.
        frame.machine.reset();
    }

    // No setter is called on this machine, so a matching value below must have been applied during
    // construction and not by a change signal from the test.
    MS* ms = frame.construct();
    QCOMPARE(ms->mcuProtocolLogger()->isEnabled(), stored);
    QCOMPARE(esp(ms)->spotLightDriver()->isSpotLightPermanentEnabled(), stored);
    // Checks the setting and its receiver separately: the switch must be on in the serializer and
    // must also have reached the MCU driver, in both runs.
    QVERIFY(ms->settingsSerializer()->isMcuCommunicationEnabled());
    QVERIFY(mcu(ms)->isCommunicationEnabled());
}

// The moc output included below has to be part of this source file, because the class with
// Q_OBJECT is declared here and not in a header; QtTest finds the test functions through that meta
// object.
QTEST_MAIN(TestWiring)
#include "tst_wiring.moc"
