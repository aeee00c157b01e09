// The start-up check against the simulated board: links, versions, firmware updates, roll-back.
#include "SwUpdateTestSupport.h"

using namespace SwUpdateTest;

// Drives the start-up check through a Bench and judges it by what it leaves behind: the names in
// bench.states, the listed notifications, the recorded calls and the state file. A test first
// prepares the board, the description files or the state record, because the check has to find
// them in place, and then calls start(). After that it waits for idle or, where the check ends in
// a roll-back, for the recorded reboot. Every test builds its own Bench, so nothing carries over
// between tests or between the rows of a _data function.
class TestSwUpdateStartupCheck : public QObject
{
    Q_OBJECT

private slots:
    void silentBoardPlainStart();
    void versionsEqual();
    void espVersionDiffers();
    void mcuVersionDiffers();
    void stepTimeouts_data();
    void stepTimeouts();
    void rebootEndsInUpdateCompleted();
    void failedCheckRollsBack_data();
    void failedCheckRollsBack();
    void descriptionFilesReadAsTheToolkitReadsThem_data();
    void descriptionFilesReadAsTheToolkitReadsThem();
};

void TestSwUpdateStartupCheck::silentBoardPlainStart()
{
    Bench bench;
    ZYR_VERIFY_CALL(bench.attachBoard(QString(), McuExpected));
    // With the ESP giving no pongs, both interfaces must be reported as failed, although the MCU
    // was attached with the expected version.
    bench.board->esp()->setPongsEnabled(false);
    bench.start(50);
    QVERIFY(bench.waitForIdle());
    QVERIFY(bench.states.contains(QStringLiteral("ESP_INTERFACE_FAILED")));
    QVERIFY(bench.states.contains(QStringLiteral("MCU_INTERFACE_FAILED")));
    QVERIFY(bench.listed(NT::SqliteNotificationType_MCU_INTERFACE_FAILED));
    // The grinder is usable: a grinding mode, and the board that wakes up later is used.
    QVERIFY(bench.frame.machine->zyrMainstate() != MS::ZYR_SWUPDATE);
    bench.board->esp()->setPongsEnabled(true);
    ZYR_TRY_VERIFY(bench.frame.machine->espDriver()->isConnected(), TestWait::SafetyNetMs);
}

void TestSwUpdateStartupCheck::versionsEqual()
{
    Bench bench;
    ZYR_VERIFY_CALL(bench.attachBoard(EspExpected, McuExpected));
    bench.start(250);
    QVERIFY(bench.waitForIdle());
    // The whole list is compared, so an extra state or another order fails too. The ESP comes
    // before the MCU, and with equal versions neither update state may appear.
    QCOMPARE(bench.states,
             QStringList({ "ESP_CHECK_INTERFACE", "ESP_CHECK_VERSION", "MCU_CHECK_INTERFACE", "MCU_CHECK_VERSION",
                           "CHECK_ROOTFS", "STARTUP_COMPLETED", "IDLE" }));
    QCOMPARE(bench.board->esp()->swUpdate().commandCount, 0);
}

void TestSwUpdateStartupCheck::espVersionDiffers()
{
    Bench bench;
    ZYR_VERIFY_CALL(bench.attachBoard(QStringLiteral("1.9.0-4"), McuExpected));
    bench.start(250);
    // Filled by the lambda while waitForIdle() runs, so it must be connected before that wait and
    // read only after it.
    QList<int> progress;
    QObject::connect(bench.controller(), &SW::swProgressValueChanged, bench.controller(),
                     [&] { progress << bench.controller()->progressValue(); });
    QVERIFY(bench.waitForIdle());
    QCOMPARE(bench.states,
             QStringList({ "ESP_CHECK_INTERFACE", "ESP_CHECK_VERSION", "ESP_UPDATE_IN_PROGRESS", "ESP_VALIDATE_VERSION",
                           "MCU_CHECK_INTERFACE", "MCU_CHECK_VERSION", "CHECK_ROOTFS", "STARTUP_COMPLETED", "IDLE" }));
    // The result is checked from three sides: the version the board now runs, the version the
    // machine read back from it, and the bytes that were transferred.
    QCOMPARE(bench.board->esp()->swUpdate().firmwareVersion, EspExpected);
    QCOMPARE(bench.frame.machine->deviceInfoCollector()->espSwVersion(), EspExpected);
    QCOMPARE(bench.board->esp()->swUpdate().image, bench.espImage);
    // 1200 bytes: chunks of 500, 500 and 200 bytes.
    QCOMPARE(progress, QList<int>({ 42, 84, 101 }));
    QCOMPARE(bench.frame.query(QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 34")),
             QStringLiteral("1"));
}

void TestSwUpdateStartupCheck::mcuVersionDiffers()
{
    Bench bench;
    ZYR_VERIFY_CALL(bench.attachBoard(EspExpected, QStringLiteral("3.0.9")));
    // The simulated MCU runs the image it took after its restart.
    QByteArray received;
    // Connected before the start so that the new version is in place when MCU_VALIDATE_VERSION
    // asks for it. Without this the MCU would go on reporting 3.0.9.
    QObject::connect(bench.mcu, &SimMcu::firmwareReceived, bench.mcu, [&](const QByteArray& image) {
        received = image;
        bench.mcu->setProductId(QStringLiteral("MCU-1"), QStringLiteral("42"), QStringLiteral("1"), McuExpected);
    });
    bench.start(250);
    QVERIFY(bench.waitForIdle());
    QCOMPARE(
        bench.states,
        QStringList({ "ESP_CHECK_INTERFACE", "ESP_CHECK_VERSION", "MCU_CHECK_INTERFACE", "MCU_CHECK_VERSION",
                      "MCU_UPDATE_IN_PROGRESS", "MCU_VALIDATE_VERSION", "CHECK_ROOTFS", "STARTUP_COMPLETED", "IDLE" }));
    // Length and content are compared in one go, so a lost or doubled chunk shows up here.
    QCOMPARE(received, QByteArray(700, 'm'));
    QCOMPARE(bench.frame.machine->deviceInfoCollector()->mcuSwVersion(), McuExpected);
}

// The fault tags are plain strings that stepTimeouts() compares. A tag other than espinfo and
// mcuinfo falls into its last branch there, so a new row needs a branch of its own.
void TestSwUpdateStartupCheck::stepTimeouts_data()
{
    QTest::addColumn<QString>("fault");
    // The step before the wait under test: its time-out is shortened there.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("reason");
    // The enum travels as an int, which needs no meta-type declaration, and is cast back for the
    // look-up.
    QTest::addColumn<int>("notification");
    QTest::newRow("ESP version never reported")
        << "espinfo"
        << "ESP_CHECK_INTERFACE"
        << "Timeout: ESP check version" << int(NT::SqliteNotificationType_STARTUP_ESP_CHECK_VERSION_TIMEOUT);
    QTest::newRow("MCU version never reported")
        << "mcuinfo"
        << "MCU_CHECK_INTERFACE"
        << "Timeout: MCU check version" << int(NT::SqliteNotificationType_STARTUP_MCU_CHECK_VERSION_TIMEOUT);
    QTest::newRow("MCU silent during its update")
        << "mcuupdate"
        << "MCU_CHECK_VERSION"
        << "Timeout: MCU update in progress" << int(NT::SqliteNotificationType_SW_UPDATE_MCU_UPDATE_TIMEOUT);
}

void TestSwUpdateStartupCheck::stepTimeouts()
{
    QFETCH(QString, fault);
    QFETCH(QString, before);
    QFETCH(QString, reason);
    QFETCH(int, notification);
    Bench bench;
    const bool mcuUpdate = fault == QLatin1String("mcuupdate");
    // Only the update row gets an old MCU version. With equal versions the check would never enter
    // the transfer whose time-out is wanted.
    ZYR_VERIFY_CALL(bench.attachBoard(EspExpected, mcuUpdate ? QStringLiteral("3.0.9") : McuExpected));
    // The first two faults withhold a version, so the link checks still pass. In the last one the
    // MCU answers its version request and falls silent only when the update start message reaches
    // it, which puts the wait inside the transfer.
    if (fault == QLatin1String("espinfo"))
        bench.board->esp()->setEeprom("P", "S", false);
    else if (fault == QLatin1String("mcuinfo"))
        bench.mcu->setIgnoredRequest(UpppMcu::MsgTypeProductId, true);
    else
        QObject::connect(bench.mcu, &SimMcu::frameReceived, bench.mcu, [&](int type, int, const QByteArray&) {
            if (type == UpppMcu::MsgTypeSwUpdateStart)
                bench.mcu->setSilent(true);
        });
    bench.start(250);
    // Only the wait under test is short, from the step before it on: a version that comes
    // late on a loaded machine must not end the check at an earlier step.
    QObject::connect(bench.controller(), &SW::swUpdateStateChanged, bench.controller(), [&] {
        if (SW::swUpdateStateString(bench.controller()->swUpdateState()) != before)
            return;
        // The intervals are read, changed in one field and set back whole, so the others keep
        // their values. In the mcuinfo row this happens at MCU_CHECK_INTERFACE, when the ESP
        // version step is already over, so the 1000 ms apply to the MCU version alone.
        SW::Intervals i = bench.controller()->intervals();
        (mcuUpdate ? i.transferTimeoutMs : i.versionTimeoutMs) = 1000;
        bench.controller()->setIntervals(i);
    });
    QVERIFY(bench.waitForIdle());
    QVERIFY(bench.states.contains(QStringLiteral("UPDATE_TIMEOUT")));
    QVERIFY2(bench.infos.contains(QStringLiteral("Timeout due to: ") + reason), qPrintable(bench.infos.join('|')));
    QVERIFY(bench.infos.contains(QStringLiteral("Startup failed!\n") + reason));
    QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
}

void TestSwUpdateStartupCheck::rebootEndsInUpdateCompleted()
{
    Bench bench;
    ZYR_VERIFY_CALL(bench.attachBoard(EspExpected, McuExpected));
    // This record makes the start count as the first one after an update, so a passed check ends
    // in UPDATE_COMPLETED instead of STARTUP_COMPLETED.
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    writeFile(bench.root().file(QStringLiteral("/usr/local/bin/QAL-ZYR-S01-Version.json")),
              R"({"VERSION_NO": "4.2.0", "BUILD_NO": "17"})");
    bench.start(250);
    QVERIFY(bench.waitForIdle());
    QVERIFY(bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_COMPLETED));
    // The context is put together from the version file written above: 4.2.0 and 17 become
    // 4.2.0/Build 17.
    QCOMPARE(bench.frame.query(QStringLiteral("SELECT context FROM events WHERE event_type_id = 4")),
             QStringLiteral("4.2.0/Build 17"));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

void TestSwUpdateStartupCheck::descriptionFilesReadAsTheToolkitReadsThem_data()
{
    QTest::addColumn<bool>("afterUpdate");
    QTest::addColumn<QByteArray>("stale"); // the first of two values of one key
    // The rows with the same value twice show that a repeated key alone does no harm. Those with
    // 1.0.0 first show which of the two values counts.
    QTest::newRow("plain start, same value twice") << false << EspVersion;
    QTest::newRow("plain start, last value counts") << false << QByteArray("1.0.0");
    QTest::newRow("after an update, same value twice") << true << EspVersion;
    QTest::newRow("after an update, last value counts") << true << QByteArray("1.0.0");
}

// A package's firmware description files are files, not a client's text: a key given twice
// reads as the toolkit reads it, the last value winning, so the versions match and neither
// an update nor a roll-back follows.
void TestSwUpdateStartupCheck::descriptionFilesReadAsTheToolkitReadsThem()
{
    QFETCH(bool, afterUpdate);
    QFETCH(QByteArray, stale);
    Bench bench;
    ZYR_VERIFY_CALL(bench.attachBoard(EspExpected, McuExpected));
    // The stale value stands first and EspVersion last. If the first one counted, 1.0.0 would
    // differ from the board's version and the command count below would not stay 0.
    writeFile(bench.root().file(QStringLiteral("/usr/local/img/EspFirmwareConfig.json")),
              "{\"VERSION_NO\": \"" + stale + "\", \"BUILD_NO\": \"" + EspBuild
                  + "\", \"FILE\": \"EspFirmware.bin\", "
                    "\"VERSION_NO\": \""
                  + EspVersion + "\"}");
    // All four numbered files get the same content, so the result does not depend on which one is
    // read. The stale MCU value is 0.0.1 in every row.
    for (int type = 0; type < 4; ++type) {
        writeFile(bench.root().file(QStringLiteral("/usr/local/img/McuFirmwareConfig%1.json").arg(type)),
                  "{\"SwVersion\": \"0.0.1\", \"FirmwareFile\": \"McuFirmware.bin\", \"SwVersion\": \""
                      + McuExpected.toUtf8() + "\"}");
    }
    if (afterUpdate)
        bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    bench.start(250);
    QVERIFY(bench.waitForIdle());
    QVERIFY2(
        bench.states.contains(afterUpdate ? QStringLiteral("UPDATE_COMPLETED") : QStringLiteral("STARTUP_COMPLETED")),
        qPrintable(bench.states.join(' ')));
    QCOMPARE(bench.board->esp()->swUpdate().commandCount, 0);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
}

void TestSwUpdateStartupCheck::failedCheckRollsBack_data()
{
    QTest::addColumn<QString>("rollbackStub");
    QTest::addColumn<QList<int>>("notifications");
    QTest::newRow("roll-back works") << QString() << QList<int>();
    // Called with app the stub exits with 3, otherwise with 0, so only the application part fails
    // and one notification is expected.
    QTest::newRow("app roll-back fails") << "[ \"$1\" = app ] && exit 3; exit 0"
                                         << QList<int>({ NT::SqliteNotificationType_SW_UPDATE_ROLLBACK_APP_FAILED });
    QTest::newRow("both fail") << "exit 1"
                               << QList<int>({ NT::SqliteNotificationType_SW_UPDATE_ROLLBACK_APP_FAILED,
                                               NT::SqliteNotificationType_SW_UPDATE_ROLLBACK_ROOTFS_FAILED });
}

void TestSwUpdateStartupCheck::failedCheckRollsBack()
{
    QFETCH(QString, rollbackStub);
    QFETCH(QList<int>, notifications);
    Bench bench;
    if (!rollbackStub.isEmpty())
        bench.root().installStub(QStringLiteral("rollback"), rollbackStub);
    // The new software's root file system is not the one the package announced.
    bench.setRootfs(Rootfs, "7-release-ffff");
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    QFile::copy(bench.root().file(QStringLiteral("/usr/local/img/EspFirmwareConfig.json")),
                bench.root().file(QStringLiteral("/config/mcu_ignored")));
    bench.start();
    // The failed check ends in a reboot, so the test waits for that call and not for idle.
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    if (rollbackStub.isEmpty())
        QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
                 QStringList({ "rollback app", "rollback rootfs" }));
    // Checked in every row: even when both roll-back calls fail, the record says Rollback and
    // REBOOT for the next start.
    QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
    QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_STARTUP_FAILED));
    QVERIFY(bench.listed(NT::SqliteNotificationType_STARTUP_ROOTFS_VERSION_FAILED));
    for (int n : notifications)
        QVERIFY(bench.listed(NT::SqliteNotificationType(n)));

    // The restored software passes its check and reports the roll-back.
    bench.stop();
    // The root file system matches again, so the check passes. The Rollback record left by the
    // first start is what turns this pass into UPDATE_FAILED and the rolled-back notification.
    bench.setRootfs(Rootfs, Rootfs);
    bench.start();
    QVERIFY(bench.waitForIdle());
    QVERIFY(bench.states.contains(QStringLiteral("UPDATE_FAILED")));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_ROLLED_BACK));
    // The calls of both starts are counted together, so 1 means that the second start did not
    // reboot again.
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 1);
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below it.
QTEST_MAIN(TestSwUpdateStartupCheck)
#include "tst_swupdatestartupcheck.moc"
