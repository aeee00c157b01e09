// The MCU's status and fault bits as the grind controller shows them: notifications,
// the common fault and the motor block, reported by the simulated MCU.

#include "GrindTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace GrindTest;
using Type = ZyrSqliteTypes::SqliteNotificationType;

// Drives the grind controller with status and fault bits set in a simulated MCU and checks what
// comes out at the other end: listed notifications, the common fault and the motor block. One Rig,
// opened in initTestCase(), serves the whole run, so a flag left set or a grind left running would
// reach the next test; the tests clear their flags and cleanup() waits for the idle state. A bit
// set with setStatusFlag() arrives through the driver later, so the tests wait for its effect
// before they compare. Rows that depend on the power board first go through useBoardType(), which
// opens the link anew if the board differs.
Q_DECLARE_METATYPE(SimMcu::StatusFlag)

namespace {
constexpr int MsgTypeMotorActuation = UpppMcu::MsgTypeMotorActuation;
}

class TstGrindFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void statusAndFaultBits_data();
    void statusAndFaultBits();
    void shortUnderVoltageRaisesNothing();
    void blockingStopsRunningGrind();

private:
    Rig& rig() { return *m_rig; }
    bool useBoardType(int boardType);

    // Made in initTestCase() rather than in a constructor, so that a rig that does not open is
    // reported as a failed test. It is destroyed with the test object.
    std::unique_ptr<Rig> m_rig;
};

void TstGrindFaults::initTestCase()
{
    m_rig = std::make_unique<Rig>();
    QVERIFY(rig().open());
}

// Runs after each test function and each data row, also after a failed one. The frame goes back to
// its defaults first; then the wait keeps a grind that is still ending out of the next test.
void TstGrindFaults::cleanup()
{
    rig().frame = FakeFrame();
    GRIND_TRY_VERIFY(rig().grind.isGrindState(GrindController::Idle));
}

// The voltage bits are AC or DC faults by the power board the MCU reports at link-up.
bool TstGrindFaults::useBoardType(int boardType)
{
    // Rows with the same board follow each other, so this early return saves closing and opening
    // the link for most of them.
    McuDriver* mcu = rig().mcu();
    if (mcu->isMcuBoardTypeValid() && mcu->mcuBoardType() == boardType)
        return true;
    // Set before the link is opened again, because the type is reported at link-up; a change on an
    // open link would not be seen.
    rig().simMcu()->setBoardType(boardType);
    mcu->close();
    mcu->open();
    // The type has to be valid as well as equal: a value left from the previous link would not
    // prove that the new one has reported.
    return waitUntil([mcu, boardType] { return mcu->isMcuBoardTypeValid() && mcu->mcuBoardType() == boardType; });
}

// "common" and "blocks" are independent of each other: an over-heated board sets both, an
// over-heated motor blocks without the common fault, and a DC over-current is a common fault that
// does not block.
void TstGrindFaults::statusAndFaultBits_data()
{
    QTest::addColumn<SimMcu::StatusFlag>("flag");
    QTest::addColumn<int>("boardType");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("common");
    QTest::addColumn<bool>("blocks");
    // The least time between the MCU's report and the notification; 0 means that the row does not
    // check the time.
    QTest::addColumn<int>("confirmMs");

    const int ac = UpppMcu::McuBoardTypeIpm230V;
    const int dc = UpppMcu::McuBoardTypeIpm110VUL;
    QTest::newRow("hopper dismounted") << SimMcu::HopperDismounted << ac
                                       << int(ZyrSqliteTypes::SqliteNotificationType_HOPPER_DISMOUNTED) << false << true
                                       << 0;
    QTest::newRow("grinder chamber open")
        << SimMcu::GrinderChamberOpen << ac << int(ZyrSqliteTypes::SqliteNotificationType_GRINDER_CHAMBER_OPENED)
        << false << true << 0;
    // A plain notification: neither the common fault nor a block comes with it.
    QTest::newRow("motor timeout") << SimMcu::MotorTimeout << ac
                                   << int(ZyrSqliteTypes::SqliteNotificationType_MOTOR_TIMEOUT) << false << false << 0;
    QTest::newRow("board over temperature")
        << SimMcu::BoardOverTemp << ac << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_BOARD_OVER_TEMP) << true
        << true << 0;
    QTest::newRow("motor over temperature")
        << SimMcu::MotorOverTemp << ac << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_MOTOR_OVER_TEMP) << false
        << true << 0;
    QTest::newRow("DC over-current") << SimMcu::DcOverCurrent << ac
                                     << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_DC_OVER_CURRENT) << true
                                     << false << 0;
    QTest::newRow("hall sensor") << SimMcu::HallSensor << ac
                                 << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_HALL_SENSOR) << true << false
                                 << 0;
    QTest::newRow("current sensor") << SimMcu::CurrentSensor << ac
                                    << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_CURRENT_SENSOR) << true
                                    << false << 0;
    QTest::newRow("rotor locked") << SimMcu::RotorLocked << ac
                                  << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_ROTOR_LOCKED) << false
                                  << false << 0;
    QTest::newRow("AC over-voltage") << SimMcu::AcDcOverVoltage << ac
                                     << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_AC_OVER_VOLTAGE) << true
                                     << false << 0;
    // Shortened from 3200 ms.
    QTest::newRow("AC under-voltage, confirmed")
        << SimMcu::AcDcUnderVoltage << ac << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_AC_UNDER_VOLTAGE)
        << true << false << shortIntervals().acUnderVoltageConfirmMs;
    // The same simulated bits as in the two AC rows above; the board type alone turns them into DC
    // faults. The DC under-voltage has no confirmation time to check.
    QTest::newRow("DC over-voltage") << SimMcu::AcDcOverVoltage << dc
                                     << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_DC_OVER_VOLTAGE) << true
                                     << false << 0;
    QTest::newRow("DC under-voltage") << SimMcu::AcDcUnderVoltage << dc
                                      << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_DC_UNDER_VOLTAGE) << true
                                      << false << 0;
}

// Takes one bit through a full cycle: set, check, clear, check. The notification is waited for;
// what goes with it is compared right after, so it has to be in place at the same moment.
void TstGrindFaults::statusAndFaultBits()
{
    QFETCH(SimMcu::StatusFlag, flag);
    QFETCH(int, boardType);
    QFETCH(int, type);
    QFETCH(bool, common);
    QFETCH(bool, blocks);
    QFETCH(int, confirmMs);

    QVERIFY(useBoardType(boardType));
    Rig& r = rig();
    const Type notification = Type(type);
    // Created after useBoardType(), so that changes made by opening the link again are not
    // counted.
    QSignalSpy blocked(&r.grind, &GrindController::motorBlockedChanged);
    QElapsedTimer sinceReport;
    // Ends the connection below when the function returns, also by a failed check. It is declared
    // after the timer and so destroyed before it; the lambda, which holds the timer by reference,
    // cannot run on a dead one.
    QObject context;
    // Timed from the report's arrival; coarse timers may fire a little early.
    QObject::connect(r.mcu(), &McuDriver::faultStatusAcUnderVoltageChanged, &context, [&] { sinceReport.start(); });

    // Gives the timer a valid start before the report restarts it.
    sinceReport.start();
    r.simMcu()->setStatusFlag(flag, true);
    GRIND_TRY_VERIFY(r.isListed(notification));
    // Allows a tenth less than the full time: with 200 ms to confirm, for example, 180 ms are
    // enough.
    if (confirmMs)
        QVERIFY2(sinceReport.elapsed() >= confirmMs * 9 / 10, qPrintable(QString::number(sinceReport.elapsed())));
    QCOMPARE(r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_COMMON), common);
    QCOMPARE(r.grind.isMotorBlocked(), blocks);
    // Setting a blocking bit announces one change and clearing it a second, hence the 2 at the
    // end; the other bits announce none.
    QCOMPARE(blocked.count(), blocks ? 1 : 0);

    r.simMcu()->setStatusFlag(flag, false);
    GRIND_TRY_VERIFY(!r.isListed(notification));
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_COMMON));
    QVERIFY(!r.grind.isMotorBlocked());
    QCOMPARE(blocked.count(), blocks ? 2 : 0);
}

void TstGrindFaults::shortUnderVoltageRaisesNothing()
{
    QVERIFY(useBoardType(UpppMcu::McuBoardTypeIpm230V));
    Rig& r = rig();
    QSignalSpy reported(r.mcu(), &McuDriver::faultStatusAcUnderVoltageChanged);
    r.simMcu()->setStatusFlag(SimMcu::AcDcUnderVoltage, true);
    // The driver must have seen the fault before it is cleared. Without this wait both changes
    // could fall between two reports and the test would pass without an under-voltage.
    ZYR_TRY_VERIFY(reported.count() >= 1, 10000);
    r.simMcu()->setStatusFlag(SimMcu::AcDcUnderVoltage, false);
    ZYR_TRY_VERIFY(reported.count() >= 2, 10000);

    // Nothing is raised, also once the confirmation time has passed.
    QSignalSpy listChanged(&r.center, &NotificationCenter::notificationListChanged);
    // wait() returns false when the list stays unchanged for twice the confirmation time. A
    // notification raised before this spy existed would show in the two checks that follow.
    QVERIFY(!listChanged.wait(2 * shortIntervals().acUnderVoltageConfirmMs));
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_AC_UNDER_VOLTAGE));
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_COMMON));
}

// A block during a timed run stops it with the manual stop command; unblocking does not
// start it again.
void TstGrindFaults::blockingStopsRunningGrind()
{
    Rig& r = rig();
    r.frame.currentMode = GrindFramePeer::Mode::Time;
    r.recipes.timeRecipe = GrindRecipePeer::TimeRecipeValues{ 900, 20000 };
    QSignalSpy stopped(&r.grind, &GrindController::grindStopped);
    // Spied on from before the start, so the single signal expected at the end is that of the
    // first start.
    QSignalSpy started(&r.grind, &GrindController::grindStarted);

    r.grind.startGrind();
    GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
    // Counted once the grind runs, which leaves the start command out. Exactly one more message is
    // expected later: the stop is sent once, not repeated.
    const int actuations = r.messagesReceived(MsgTypeMotorActuation);
    r.simMcu()->setStatusFlag(SimMcu::GrinderChamberOpen, true);
    GRIND_TRY_VERIFY(r.grind.isMotorBlocked());
    // Relies on the order of the states in the enum: PostRunMotorWatchdog and those after it
    // belong to the end of a run. No wait here, so the block and the stop have to come in one
    // step.
    QVERIFY(r.grind.grindState() >= GrindController::PostRunMotorWatchdog);
    // The motor's halt shows that the stop command has arrived, so the messages can be counted
    // afterwards.
    GRIND_TRY_VERIFY(!r.simMcu()->isMotorRunning());
    QCOMPARE(r.messagesReceived(MsgTypeMotorActuation), actuations + 1);
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);

    r.simMcu()->setStatusFlag(SimMcu::GrinderChamberOpen, false);
    GRIND_TRY_VERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_GRINDER_CHAMBER_OPENED));
    QVERIFY(!r.grind.isMotorBlocked());
    QCOMPARE(started.count(), 1);
    QVERIFY(!r.grind.isGrindRunning());
    // A motor stopped by a block must not be taken for one that disobeys its command.
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION));
}

QTEST_GUILESS_MAIN(TstGrindFaults)
#include "tst_grindfaults.moc"
