// The update state file as the controller shares it with other programs, and the installation it drives.
#include "SwUpdateTestSupport.h"

using namespace SwUpdateTest;

class TestSwUpdateController : public QObject
{
    Q_OBJECT

private slots:
    void stateNames_data();
    void stateNames();
    void firstStartWithoutFile();
    void startupProcessFromFile_data();
    void startupProcessFromFile();
    void corruptFile();
    void refusedTransitionEndsIdle();
    void unchangedStateOnlyUpdatesProgress();
    void lockedFileIsNotOverwritten();
    void secondProcessDrivesInstallation();
    void failedRebootLeavesUpdateScreen();
    void rootfsCheck_data();
    void rootfsCheck();
    void stalledInstallationFails_data();
    void stalledInstallationFails();
    void acknowledge();
};

void TestSwUpdateController::stateNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("idle") << "IDLE" << int(SW::SWUPDATE_IDLE);
    QTest::newRow("timeout") << "UPDATE_TIMEOUT" << int(SW::SWUPDATE_TIMEOUT);
    QTest::newRow("enumerator name is no file name") << "TIMEOUT" << int(SW::SWUPDATE_INIT);
    QTest::newRow("letter case") << "Idle" << int(SW::SWUPDATE_IDLE + SW::SWUPDATE_INIT);
    QTest::newRow("init") << "INIT" << int(SW::SWUPDATE_INIT);
    QTest::newRow("empty") << "" << int(SW::SWUPDATE_INIT);
}

void TestSwUpdateController::stateNames()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    const int expected = state > SW::SWUPDATE_INIT ? int(SW::SWUPDATE_INIT) : state;
    if (expected == SW::SWUPDATE_INIT)
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("unknown state detected \"%1\"").arg(text)));
    QCOMPARE(int(SW::convertStringToSwUpdateState(text)), expected);
    for (int s = SW::SWUPDATE_IDLE; s <= SW::SWUPDATE_TIMEOUT; ++s)
        QCOMPARE(SW::convertStringToSwUpdateState(SW::swUpdateStateString(SW::SwUpdateStates(s))),
                 SW::SwUpdateStates(s));
    QCOMPARE(SW::convertStringToSwUpdateProcess(QStringLiteral("Rollback")), SW::SWU_PROCESS_ROLLBACK);
    QCOMPARE(SW::convertStringToSwUpdateProcess(QStringLiteral("update")), SW::SWU_PROCESS_NORMAL);
}

void TestSwUpdateController::firstStartWithoutFile()
{
    Bench bench;
    QFile::remove(SW::stateFilePath());
    MS* ms = bench.start();
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_SWUPDATE);
    QVERIFY(!bench.controller()->isIdle());
    QVERIFY(bench.waitForIdle());
    // No board: both links are missing, the plain start goes on to normal operation.
    QCOMPARE(bench.states,
             QStringList({ "ESP_CHECK_INTERFACE", "ESP_INTERFACE_FAILED", "MCU_CHECK_INTERFACE", "MCU_INTERFACE_FAILED",
                           "STARTUP_FAILED", "IDLE" }));
    const QJsonObject file = bench.stateFile();
    QCOMPARE(file.value(QStringLiteral("Process")).toString(), QStringLiteral("Normal"));
    QVERIFY(bench.listed(NT::SqliteNotificationType_ESP_INTERFACE_FAILED));
    QVERIFY(bench.listed(NT::SqliteNotificationType_MCU_INTERFACE_FAILED));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

void TestSwUpdateController::startupProcessFromFile_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("checkProcess");
    QTest::addColumn<QString>("info");
    QTest::newRow("after an installation") << "Update"
                                           << "REBOOT" << int(SW::SWU_PROCESS_UPDATE) << "Continue update after reboot";
    QTest::newRow("after a roll-back") << "Rollback"
                                       << "REBOOT" << int(SW::SWU_PROCESS_ROLLBACK) << "Continue update after reboot";
    QTest::newRow("left by a failed upload") << "Update"
                                             << "IDLE" << int(SW::SWU_PROCESS_NORMAL) << "Grinder startup";
    QTest::newRow("unknown process") << "Install"
                                     << "REBOOT" << int(SW::SWU_PROCESS_NORMAL) << "Grinder startup";
}

void TestSwUpdateController::startupProcessFromFile()
{
    QFETCH(QString, process);
    QFETCH(QString, state);
    QFETCH(int, checkProcess);
    QFETCH(QString, info);
    Bench bench;
    bench.writeState(process, state);
    bench.start();
    QCOMPARE(bench.controller()->swUpdateState(), SW::SWUPDATE_STARTUP_CHECK);
    QCOMPARE(int(bench.controller()->swUpdateProcess()), checkProcess);
    QCOMPARE(bench.controller()->swUpdateInfo(), info);
    QCOMPARE(bench.controller()->swUpdateHeadline(),
             checkProcess == SW::SWU_PROCESS_UPDATE         ? QStringLiteral("Software update:")
                 : checkProcess == SW::SWU_PROCESS_ROLLBACK ? QStringLiteral("Update roll-back:")
                                                            : QString());
    QVERIFY(!bench.controller()->isUpdateCompScreen());
}

void TestSwUpdateController::corruptFile()
{
    Bench bench;
    writeFile(SW::stateFilePath(), "[]");
    bench.start();
    // No check: the file becomes a plain idle one and INIT goes straight to IDLE.
    QVERIFY(bench.waitForIdle());
    QCOMPARE(bench.states, QStringList({ "IDLE" }));
    QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Normal"));

    // While running: the notification stays until a valid reading.
    writeFile(SW::stateFilePath(), "{");
    QTRY_VERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED));
    QVERIFY(bench.controller()->isIdle());
    bench.writeState(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"));
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_IN_PROGRESS));
    QVERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED));
}

void TestSwUpdateController::refusedTransitionEndsIdle()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    bench.states.clear();
    // REBOOT may not follow IDLE: no reboot, the file is put back to a plain idle.
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    QVERIFY(Frame::waitFor([&] {
        const QJsonObject f = bench.stateFile();
        return f.value(QStringLiteral("State")).toString() == QLatin1String("IDLE")
            && f.value(QStringLiteral("Process")).toString() == QLatin1String("Normal");
    }));
    QVERIFY(bench.controller()->isIdle());
    QVERIFY(bench.states.isEmpty());
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
}

void TestSwUpdateController::unchangedStateOnlyUpdatesProgress()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    QSignalSpy started(bench.controller(), &SW::swUpdateStarted);
    bench.writeState(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"));
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_IN_PROGRESS));
    QTRY_COMPARE(bench.frame.machine->zyrMainstate(), MS::ZYR_SWUPDATE);
    QVERIFY(bench.controller()->progressRequired());
    QVERIFY(SwUpdateStateFile::write(SW::stateFilePath(), QStringLiteral("Update"),
                                     QStringLiteral("UPLOAD_IN_PROGRESS"), QString(), true, 40));
    QTRY_COMPARE(bench.controller()->progressValue(), 40);
    QCOMPARE(started.count(), 1);
}

void TestSwUpdateController::lockedFileIsNotOverwritten()
{
    Bench bench;
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    // Another program holds the lock while we start: the file is read once it is free,
    // not replaced by an idle one.
    QProcess holder;
    holder.start(QStringLiteral(SWUPDATE_WRITER),
                 { QStringLiteral("holdlock"), SW::stateFilePath(), QStringLiteral("1500") });
    QVERIFY(holder.waitForReadyRead(5000));
    bench.start();
    QVERIFY(bench.waitForState(SW::SWUPDATE_ESP_CHECK_INTERFACE, 8000));
    QCOMPARE(bench.controller()->swUpdateProcess(), SW::SWU_PROCESS_UPDATE);
    QTRY_COMPARE(holder.state(), QProcess::NotRunning);
    QCOMPARE(holder.exitCode(), 0);
}

void TestSwUpdateController::secondProcessDrivesInstallation()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    bench.states.clear();
    // What the web API does to install a package: mark the upload and start the script.
    writeFile(bench.root().file(QStringLiteral("/storage/update.swu")), "package");
    bench.controller()->setSwUploadCompletedState();
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_COMPLETED));
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYR_ROOT"), bench.root().path());
    env.insert(QStringLiteral("SWUPDATE_WRITER"), QStringLiteral(SWUPDATE_WRITER));
    env.insert(QStringLiteral("ROOTFS_VERSION"), QString::fromLatin1(Rootfs));
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(FAKE_START_UPDATE),
                 { QStringLiteral("-p"), bench.root().file(QStringLiteral("/storage/update.swu")) });
    QVERIFY(Frame::waitFor([&] { return countCalls(bench.root(), QStringLiteral("reboot")) == 1; }));
    QTRY_COMPARE(script.state(), QProcess::NotRunning);
    QCOMPARE(script.exitCode(), 0);
    QCOMPARE(bench.states,
             QStringList({ "UPLOAD_COMPLETED", "EVALUATE_PACKAGE", "UNPACK_ROOTFS", "UNPACK_APPLICATION", "REBOOT" }));
    QCOMPARE(bench.controller()->swUpdateInfo(), QStringLiteral("Reboot system"));
    QCOMPARE(bench.frame.machine->zyrMainstate(), MS::ZYR_SWUPDATE);

    // The system comes back: the check runs in the update process. Without a board it
    // fails and the previous software is restored.
    bench.stop();
    bench.start();
    QVERIFY(Frame::waitFor([&] { return countCalls(bench.root(), QStringLiteral("reboot")) == 2; }));
    QVERIFY(bench.root().calls().contains(QStringLiteral("rollback app")));
    QVERIFY(!QFile::exists(bench.root().file(QStringLiteral("/storage/update.swu"))));
    QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
}

void TestSwUpdateController::failedRebootLeavesUpdateScreen()
{
    Bench bench;
    bench.root().installStub(QStringLiteral("reboot"), QStringLiteral("exit 1"));
    bench.start();
    QVERIFY(bench.waitForIdle());
    bench.states.clear();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("platform command failed"));
    QTest::ignoreMessage(QtCriticalMsg, "activateRebootState(): reboot has failed !!");
    for (const char* step : { "UPLOAD_COMPLETED", "EVALUATE_PACKAGE", "UNPACK_APPLICATION", "REBOOT" }) {
        bench.writeState(QStringLiteral("Update"), QLatin1String(step));
        QVERIFY(bench.waitForState(SW::convertStringToSwUpdateState(QLatin1String(step))));
    }
    // The system stays up: the grinder goes back to work instead of waiting for ever.
    QVERIFY(bench.waitForIdle());
    QCOMPARE(bench.states.last(), QStringLiteral("IDLE"));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
}

void TestSwUpdateController::rootfsCheck_data()
{
    QTest::addColumn<QByteArray>("installed");
    QTest::addColumn<QByteArray>("nominal");
    QTest::addColumn<bool>("passes");
    QTest::newRow("equal") << Rootfs << Rootfs << true;
    QTest::newRow("differ") << Rootfs << QByteArray("7-release-a1b3") << false;
    QTest::newRow("differ in case") << Rootfs << QByteArray("7-release-A1B2") << false;
    QTest::newRow("no match in either") << QByteArray("x") << QByteArray("x") << false;
    QTest::newRow("nominal missing") << Rootfs << QByteArray() << true;
}

void TestSwUpdateController::rootfsCheck()
{
    QFETCH(QByteArray, installed);
    QFETCH(QByteArray, nominal);
    QFETCH(bool, passes);
    Bench bench;
    bench.setRootfs(installed, nominal);
    if (nominal.isEmpty())
        QFile::remove(bench.root().file(QStringLiteral("/storage/rootfs_version")));
    SW controller;
    QCOMPARE(controller.checkRootfs(), passes);
    // A missing nominal version is taken from the installed one.
    QVERIFY(QFile::exists(bench.root().file(QStringLiteral("/storage/rootfs_version"))));
}

void TestSwUpdateController::stalledInstallationFails_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("notification");
    QTest::newRow("upload") << "UPLOAD_IN_PROGRESS" << int(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
    QTest::newRow("waiting for the script")
        << "UPLOAD_COMPLETED" << int(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
    QTest::newRow("evaluation") << "EVALUATE_PACKAGE" << int(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED);
    QTest::newRow("image 1") << "UNPACK_ROOTFS" << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED);
    QTest::newRow("image 2") << "UNPACK_APPLICATION"
                             << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED);
}

void TestSwUpdateController::stalledInstallationFails()
{
    QFETCH(QString, state);
    QFETCH(int, notification);
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    SW::Intervals i = bench.controller()->intervals();
    i.uploadTimeoutMs = 300;
    i.installStepTimeoutMs = 300;
    bench.controller()->setIntervals(i);
    // The road of an installation up to the state that stalls.
    const QStringList road = { "UPLOAD_COMPLETED", "EVALUATE_PACKAGE", "UNPACK_ROOTFS", "UNPACK_APPLICATION" };
    for (const QString& step : road.mid(0, qMax(0, road.indexOf(state)))) {
        bench.writeState(QStringLiteral("Update"), step);
        QVERIFY(bench.waitForState(SW::convertStringToSwUpdateState(step)));
    }
    bench.writeState(QStringLiteral("Update"), state);
    QVERIFY(bench.waitForState(SW::convertStringToSwUpdateState(state)));
    // The uploader or the script is gone: no more words from it.
    QVERIFY(bench.waitForIdle(3000));
    QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
}

void TestSwUpdateController::acknowledge()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    QTest::ignoreMessage(QtWarningMsg,
                         "SwUpdateController::userAcknowlegeCall() receive acknowledge in illegal state \"IDLE\"");
    bench.controller()->userAcknowlegeCall();
    QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("IDLE"));
}

QTEST_MAIN(TestSwUpdateController)
#include "tst_swupdatecontroller.moc"
