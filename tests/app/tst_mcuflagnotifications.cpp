// The MCU's status and fault flags as the whole program lists them, reported by the board
// and its MCU simulated on a pseudo-terminal: each flag raises its notification, its clearing
// removes it, and again; while the system setup is open a raise is discarded, so the
// clearing has nothing to remove.
#include "AppTestSupport.h"
#include "McuBoardLink.h"

#include "BoardSimulator.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspProtocolStack.h"
#include "McuDriver.h"
#include "NotificationCenter.h"
#include "SettingsSerializer.h"
#include "SimMcu.h"
#include "SimMcuTunnel.h"

#include <QtTest>

#include <memory>

using namespace AppTest;
using MS = MainStatemachine;
using Type = ZyrSqliteTypes::SqliteNotificationType;

Q_DECLARE_METATYPE(SimMcu::StatusFlag)

class TestMcuFlagNotifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void flagRaisesAndClearingRemoves_data();
    void flagRaisesAndClearingRemoves();
    void flagSetThroughSetupShowsOnlyWhenSetAgain();

private:
    MS* ms() const { return m_frame->machine.get(); }
    McuDriver* mcu() const { return ms()->espDriver()->espMcuDriver()->mcuDriver(); }
    SimMcu* simMcu() const { return m_tunnel->mcu(); }

    int listed(int type) const
    {
        const auto& list = ms()->notificationCenter()->notifications();
        return int(
            std::count_if(list.cbegin(), list.cend(), [type](const Notification* n) { return n->typeId() == type; }));
    }

    // The driver's property follows the flag only once the program has handled its report.
    bool flagReached(SimMcu::StatusFlag flag, const char* property, bool on)
    {
        simMcu()->setStatusFlag(flag, on);
        return Frame::waitFor([this, property, on] { return mcu()->property(property).toBool() == on; });
    }

    std::unique_ptr<Frame> m_frame;
    std::unique_ptr<BoardSimulator> m_board;
    SimMcuTunnel* m_tunnel = nullptr;
};

void TestMcuFlagNotifications::initTestCase()
{
    qRegisterMetaType<SimMcu::StatusFlag>();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    m_frame = std::make_unique<Frame>();
    m_board = std::make_unique<BoardSimulator>();
    m_tunnel = addMcu(*m_board);
    // Not about the links' supervision: a stalled machine must not end a link here.
    m_board->useLoadProofTiming(simMcu());
    QVERIFY(m_board->open());
    QVERIFY(m_frame->start());
    ms()->useLoadProofLinks();
    QVERIFY(linkMcu(ms(), *m_board));

    SettingsSerializer* settings = ms()->settingsSerializer();
    settings->confirmSystemSetup();
    settings->setInitialSetupDone(true);
    settings->saveSettings();
    ZYR_TRY_VERIFY(mcu()->isMcuStatusValid(), 15000);
}

void TestMcuFlagNotifications::cleanup()
{
    ms()->setSystemSetupOpen(false);
}

void TestMcuFlagNotifications::cleanupTestCase()
{
    m_frame.reset();
    m_board.reset();
}

void TestMcuFlagNotifications::flagRaisesAndClearingRemoves_data()
{
    QTest::addColumn<SimMcu::StatusFlag>("flag");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("setupOpen");

    struct Row
    {
        const char* name;
        SimMcu::StatusFlag flag;
        const char* property;
        Type type;
    };
    // The simulated MCU reports an AC power board: bits 10 and 11 are the AC voltages. The
    // under-voltage waits for its confirmation and has its own test with the grind controller.
    const Row rows[] = {
        { "hopper dismounted", SimMcu::HopperDismounted, "systemStatusHopperDismounted",
          ZyrSqliteTypes::SqliteNotificationType_HOPPER_DISMOUNTED },
        { "grinder chamber open", SimMcu::GrinderChamberOpen, "systemStatusGrinderChamberOpen",
          ZyrSqliteTypes::SqliteNotificationType_GRINDER_CHAMBER_OPENED },
        { "motor timeout", SimMcu::MotorTimeout, "systemStatusMotorTimeout",
          ZyrSqliteTypes::SqliteNotificationType_MOTOR_TIMEOUT },
        { "board over-temperature", SimMcu::BoardOverTemp, "faultStatusBoardOverTemp",
          ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_BOARD_OVER_TEMP },
        { "DC over-current", SimMcu::DcOverCurrent, "faultStatusDcOverCurrent",
          ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_DC_OVER_CURRENT },
        { "AC over-voltage", SimMcu::AcDcOverVoltage, "faultStatusAcOverVoltage",
          ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_AC_OVER_VOLTAGE },
        { "Hall sensor", SimMcu::HallSensor, "faultStatusHallSensor",
          ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_HALL_SENSOR },
        { "current sensor", SimMcu::CurrentSensor, "faultStatusCurrentSensor",
          ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_CURRENT_SENSOR },
        { "rotor locked", SimMcu::RotorLocked, "faultStatusRotorLocked",
          ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_ROTOR_LOCKED },
        { "motor over-temperature", SimMcu::MotorOverTemp, "faultStatusMotorOverTemp",
          ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_MOTOR_OVER_TEMP },
    };
    for (const Row& row : rows) {
        for (const bool setupOpen : { false, true }) {
            QTest::addRow("%s%s", row.name, setupOpen ? ", system setup open" : "")
                << row.flag << QByteArray(row.property) << int(row.type) << setupOpen;
        }
    }
}

void TestMcuFlagNotifications::flagRaisesAndClearingRemoves()
{
    QFETCH(SimMcu::StatusFlag, flag);
    QFETCH(QByteArray, property);
    QFETCH(int, type);
    QFETCH(bool, setupOpen);
    const char* name = property.constData();
    QCOMPARE(listed(type), 0);

    ms()->setSystemSetupOpen(setupOpen);
    QVERIFY(flagReached(flag, name, true));
    QCOMPARE(listed(type), setupOpen ? 0 : 1);
    QVERIFY(flagReached(flag, name, false));
    QCOMPARE(listed(type), 0);

    // On again, now with the setup closed: shown and taken away as at any other time.
    ms()->setSystemSetupOpen(false);
    QVERIFY(flagReached(flag, name, true));
    QCOMPARE(listed(type), 1);
    QVERIFY(flagReached(flag, name, false));
    QCOMPARE(listed(type), 0);
}

// The raise was discarded while the setup was open; closing it raises nothing by itself.
void TestMcuFlagNotifications::flagSetThroughSetupShowsOnlyWhenSetAgain()
{
    const auto flag = SimMcu::HopperDismounted;
    const char* name = "systemStatusHopperDismounted";
    const int type = ZyrSqliteTypes::SqliteNotificationType_HOPPER_DISMOUNTED;

    ms()->setSystemSetupOpen(true);
    QVERIFY(flagReached(flag, name, true));
    ms()->setSystemSetupOpen(false);
    QCOMPARE(listed(type), 0);
    QVERIFY(flagReached(flag, name, false));
    QVERIFY(flagReached(flag, name, true));
    QCOMPARE(listed(type), 1);
    QVERIFY(flagReached(flag, name, false));
    QCOMPARE(listed(type), 0);
}

QTEST_GUILESS_MAIN(TestMcuFlagNotifications)
#include "tst_mcuflagnotifications.moc"
