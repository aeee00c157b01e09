// The update state file as the controller shares it with other programs, and the installation it drives.
#include "ChildProgram.h"
#include "SwUpdateControllerProbe.h"
#include "SwUpdateTestSupport.h"
#include "WrittenStates.h"

#include "GrindController.h"
#include "LockableFile.h"
#include "StartStopButtonDriver.h"

using namespace SwUpdateTest;

class TestSwUpdateController : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void stateNames_data();
    void stateNames();
    void firstStartWithoutFile();
    void startupProcessFromFile_data();
    void startupProcessFromFile();
    void corruptFile();
    void oversizedWriteIsReplaced();
    void refusedTransitionEndsIdle();
    void unchangedStateOnlyUpdatesProgress();
    void lockedFileIsNotOverwritten_data();
    void lockedFileIsNotOverwritten();
    void heldLockNeverHoldsTheController();
    void rebootWaitsForTheRecord();
    void everyStepWaitingForTheRecordRuns();
    void secondProcessDrivesInstallation();
    void failedRebootLeavesUpdateScreen();
    void hangingRebootIsKilledAndReaped_data();
    void hangingRebootIsKilledAndReaped();
    void rootfsCheck_data();
    void rootfsCheck();
    void stalledInstallationFails_data();
    void stalledInstallationFails();
    void acknowledge();
    void webWritePolicy_data();
    void webWritePolicy();
    void foreignWritesDuringCheck_data();
    void foreignWritesDuringCheck();
    void stateFileFaults_data();
    void stateFileFaults();
    void boundedErrorReason_data();
    void boundedErrorReason();
    void uploadTimeoutCountsFromProgress_data();
    void uploadTimeoutCountsFromProgress();
    void failedStartEndsAtOnce();

private:
    // One started program for the rows of the web write table: each row only puts it into
    // its state and asks.
    std::unique_ptr<Bench> m_policyBench;
};

namespace {

bool isUploadState(int state)
{
    return state >= SW::SWUPDATE_UPLOAD_IN_PROGRESS && state <= SW::SWUPDATE_UPLOAD_ABORTED;
}

// What a web client may write: its own upload's states with process "Update" while the
// controller is idle or in an upload, and IDLE ("Normal") to dismiss a finished or failed
// upload. The moves between upload states are the table's; a failed or aborted upload
// goes to IDLE, never on to a new upload.
bool webWriteExpected(int from, const QString& process, int to)
{
    if (from != SW::SWUPDATE_IDLE && !isUploadState(from))
        return false;
    if (to == SW::SWUPDATE_IDLE)
        return process == QLatin1String("Normal")
            && (from == SW::SWUPDATE_UPLOAD_COMPLETED || from == SW::SWUPDATE_UPLOAD_FAILED
                || from == SW::SWUPDATE_UPLOAD_ABORTED);
    if (!isUploadState(to) || process != QLatin1String("Update"))
        return false;
    static const QSet<QPair<int, int>> moves{ { 0, 1 }, { 0, 2 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, { 1, 4 },
                                              { 2, 2 }, { 2, 3 }, { 3, 3 }, { 3, 4 }, { 4, 3 }, { 4, 4 } };
    return moves.contains({ from, to });
}

} // namespace

void TestSwUpdateController::cleanupTestCase()
{
    m_policyBench.reset();
}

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

// A write far beyond any request (an upload state with a huge reason) is garbage: not
// taken, and the file shows the controller's state again.
void TestSwUpdateController::oversizedWriteIsReplaced()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    writeFile(SW::stateFilePath(),
              "{\"Process\": \"Update\", \"State\": \"UPLOAD_IN_PROGRESS\", \"ErrorReason\": \""
                  + QByteArray(100 * 1024, 'r') + "\"}");
    ZYR_TRY_VERIFY(QFileInfo(SW::stateFilePath()).size() < 1024, TestWait::SafetyNetMs);
    QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("IDLE"));
    QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Normal"));
    QVERIFY(bench.controller()->isIdle());
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED));
}

void TestSwUpdateController::refusedTransitionEndsIdle()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    bench.states.clear();
    // REBOOT may not follow IDLE: no reboot, the file is put back to a plain idle.
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    const auto fileBackToIdle = [&] {
        const QJsonObject f = bench.stateFile();
        return f.value(QStringLiteral("State")).toString() == QLatin1String("IDLE")
            && f.value(QStringLiteral("Process")).toString() == QLatin1String("Normal");
    };
    ZYR_TRY_VERIFY(fileBackToIdle(), TestWait::SafetyNetMs);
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

void TestSwUpdateController::lockedFileIsNotOverwritten_data()
{
    QTest::addColumn<bool>("changeNotice");
    QTest::newRow("plain") << false;
    // The holder's write is announced before the lock is free: still the start-up reading.
    QTest::newRow("change noticed while locked") << true;
}

void TestSwUpdateController::lockedFileIsNotOverwritten()
{
    QFETCH(bool, changeNotice);
    Bench bench;
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    // Another program holds the lock while we start: the file is read once it is free,
    // not replaced by an idle one.
    QProcess holder;
    holder.start(QStringLiteral(SWUPDATE_WRITER),
                 { QStringLiteral("holdlock"), SW::stateFilePath(), QStringLiteral("1500") });
    QVERIFY(holder.waitForReadyRead(TestWait::SafetyNetMs));
    bench.start();
    if (changeNotice)
        QVERIFY(QMetaObject::invokeMethod(bench.controller(), "swStateFileChanged"));
    QVERIFY(bench.waitForState(SW::SWUPDATE_ESP_CHECK_INTERFACE));
    QCOMPARE(bench.controller()->swUpdateProcess(), SW::SWU_PROCESS_UPDATE);
    QTRY_COMPARE(holder.state(), QProcess::NotRunning);
    QCOMPARE(holder.exitCode(), 0);
}

// The file's state without its lock: readable while another party holds it.
QString stateInFile()
{
    QFile file(SW::stateFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("State")).toString();
}

// Another party holds the state file's lock while the check runs and while an
// installation is started: the controller goes on without waiting for it, promises
// nothing that its unwritten record would overwrite, and its last record lands in the
// file once the lock is free (the file is replaced whole: the earlier ones would only be
// overwritten).
void TestSwUpdateController::heldLockNeverHoldsTheController()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForState(SW::SWUPDATE_ESP_CHECK_INTERFACE));
    LockableFile holder(SW::stateFilePath());
    QVERIFY(holder.lock());
    QCOMPARE(bench.states.last(), QStringLiteral("ESP_CHECK_INTERFACE"));
    const int checkFrom = bench.states.size();
    WrittenStates written;
    LogCounter refusals("Illegal state transition");

    // Without a board the check ends in normal operation, all of it while the lock is held.
    QTimer ticker;
    QSignalSpy ticks(&ticker, &QTimer::timeout);
    ticker.start(10);
    ZYR_TRY_VERIFY(bench.controller()->isIdle() && bench.frame.machine->zyrMainstate() != MS::ZYR_SWUPDATE, 10000);
    QVERIFY(ticks.count() > 0);
    QCOMPARE(stateInFile(), QStringLiteral("ESP_CHECK_INTERFACE"));
    QVERIFY(written.states().isEmpty());
    QVERIFY(bench.controller()->isStateFileWritePending());
    QVERIFY(!bench.controller()->isUploadAllowed());
    QVERIFY(!bench.controller()->isWebWriteAllowed(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS")));
    QVERIFY(!bench.controller()->setSwUploadCompletedState());

    holder.unlock();
    QVERIFY(bench.waitForIdle());
    QVERIFY(bench.states.size() > checkFrom + 1);
    QCOMPARE(written.states(), QStringList{ bench.states.last() });
    QVERIFY(!bench.controller()->isStateFileWritePending());

    // An installation's start while the lock is held: taken, and in the file once it is free.
    QVERIFY(holder.lock());
    QVERIFY(bench.controller()->setSwUploadCompletedState());
    QCOMPARE(bench.controller()->swUpdateState(), SW::SWUPDATE_UPLOAD_COMPLETED);
    const int ticked = ticks.count();
    QTRY_VERIFY(ticks.count() > ticked + 5);
    QCOMPARE(stateInFile(), QStringLiteral("IDLE"));
    holder.unlock();
    QTRY_COMPARE(stateInFile(), QStringLiteral("UPLOAD_COMPLETED"));
    QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Update"));
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_COMPLETED));
    QCOMPARE(written.states().last(), QStringLiteral("UPLOAD_COMPLETED"));
    QCOMPARE(refusals.count(), 0);
}

// The roll-back's REBOOT waits for a held lock: the reboot follows only once the file says
// so, as the next start reads from it that the restored software is checked.
void TestSwUpdateController::rebootWaitsForTheRecord()
{
    Bench bench;
    bench.writeState(QStringLiteral("Update"), QStringLiteral("STARTUP_FAILED"));
    const QString stateAtReboot = bench.root().file(QStringLiteral("/tmp/state-at-reboot"));
    // Copied under another name and then renamed: the test reads the copy once it exists.
    bench.root().installStub(
        QStringLiteral("reboot"),
        QStringLiteral("cp '%1' '%2.part' && mv '%2.part' '%2'").arg(SW::stateFilePath(), stateAtReboot));
    // The roll-back takes a moment: the lock is taken meanwhile.
    bench.root().installStub(QStringLiteral("rollback"), QStringLiteral("sleep 0.3"));
    bench.start();
    QVERIFY(bench.waitForState(SW::SWUPDATE_STARTUP_FAILED));
    LockableFile holder(SW::stateFilePath());
    QVERIFY(holder.lock());
    QVERIFY(bench.waitForState(SW::SWUPDATE_REBOOT));
    QTimer ticker;
    QSignalSpy ticks(&ticker, &QTimer::timeout);
    ticker.start(10);
    QTRY_VERIFY(ticks.count() >= 20);
    QVERIFY(!QFile::exists(stateAtReboot));

    holder.unlock();
    ZYR_TRY_VERIFY(QFile::exists(stateAtReboot), TestWait::SafetyNetMs);
    const QJsonObject atReboot = readJson(stateAtReboot);
    QCOMPARE(atReboot.value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
    QCOMPARE(atReboot.value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
}

// Two steps wait for the same record while another party holds the lock: both run, in
// their order, once it has landed.
void TestSwUpdateController::everyStepWaitingForTheRecordRuns()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    LockableFile holder(SW::stateFilePath());
    QVERIFY(holder.lock());
    QVERIFY(!bench.controller()->writeSwUpdateStateFile(QStringLiteral("Normal"), QStringLiteral("IDLE"),
                                                        QStringLiteral("held"), false, 0));
    QList<int> ran;
    SwUpdateControllerProbe::whenRecorded(*bench.controller(), [&ran](bool recorded) { ran << (recorded ? 1 : -1); });
    SwUpdateControllerProbe::whenRecorded(*bench.controller(), [&ran](bool recorded) { ran << (recorded ? 2 : -2); });
    QTimer ticker;
    QSignalSpy ticks(&ticker, &QTimer::timeout);
    ticker.start(10);
    QTRY_VERIFY(ticks.count() >= 5);
    QVERIFY(ran.isEmpty());
    holder.unlock();
    QTRY_COMPARE(ran, (QList<int>{ 1, 2 }));
    QCOMPARE(bench.stateFile().value(QStringLiteral("ErrorReason")).toString(), QStringLiteral("held"));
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
    // Each state stays until the controller has taken it, as a real step lasts long enough.
    const QString taken = bench.root().file(QStringLiteral("/tmp/steps-taken"));
    env.insert(QStringLiteral("STEP_TAKEN"), taken);
    QObject::connect(bench.controller(), &SW::swUpdateStateChanged, bench.controller(), [&bench, taken] {
        QFile file(taken);
        if (file.open(QIODevice::Append))
            file.write(SW::swUpdateStateString(bench.controller()->swUpdateState()).toUtf8() + '\n');
    });
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(FAKE_START_UPDATE),
                 { QStringLiteral("-p"), bench.root().file(QStringLiteral("/storage/update.swu")) });
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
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
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 2, TestWait::SafetyNetMs);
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

void TestSwUpdateController::hangingRebootIsKilledAndReaped_data()
{
    QTest::addColumn<bool>("stopWhileRunning");
    // The time-out gives it up and the grinder goes back to work.
    QTest::newRow("command time-out") << false;
    // The controller goes while the program runs.
    QTest::newRow("controller goes") << true;
}

// A reboot that never ends is killed and reaped (no zombie left), never waited for and never
// destroyed while it runs.
void TestSwUpdateController::hangingRebootIsKilledAndReaped()
{
    QFETCH(bool, stopWhileRunning);
    Bench bench;
    const QString pidFile = bench.root().file(QStringLiteral("/tmp/reboot.pid"));
    bench.root().installStub(QStringLiteral("reboot"), QStringLiteral("echo $$ > '%1'; exec sleep 30").arg(pidFile));
    bench.start();
    QVERIFY(bench.waitForIdle());
    SW::Intervals i = bench.controller()->intervals();
    i.commandTimeoutMs = stopWhileRunning ? 60000 : 300;
    bench.controller()->setIntervals(i);
    LogCounter destroyedWhileRunning("Destroyed while process");
    if (!stopWhileRunning) {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("platform command timed out"));
        QTest::ignoreMessage(QtCriticalMsg, "activateRebootState(): reboot has failed !!");
    }
    for (const char* step : { "UPLOAD_COMPLETED", "EVALUATE_PACKAGE", "UNPACK_APPLICATION", "REBOOT" }) {
        bench.writeState(QStringLiteral("Update"), QLatin1String(step));
        QVERIFY(bench.waitForState(SW::convertStringToSwUpdateState(QLatin1String(step))));
    }
    if (stopWhileRunning) {
        ZYR_TRY_VERIFY(QFile(pidFile).size() > 0, TestWait::SafetyNetMs);
        bench.stop();
    } else {
        // The time-out may come before the program got as far as its pid file on a busy
        // machine: what counts is that none of it is left.
        QVERIFY(bench.waitForIdle());
    }
    // A killed program stays our child, a zombie, until it is reaped.
    ZYR_TRY_VERIFY(ChildProgram::childrenOf(QCoreApplication::applicationPid()).isEmpty(), TestWait::SafetyNetMs);
    QCOMPARE(destroyedWhileRunning.count(), 0);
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
    // The road of an installation up to the state that stalls, with the grinder's own waits:
    // a busy machine takes its time between the steps.
    const QStringList road = { "UPLOAD_COMPLETED", "EVALUATE_PACKAGE", "UNPACK_ROOTFS", "UNPACK_APPLICATION" };
    for (const QString& step : road.mid(0, qMax(0, road.indexOf(state)))) {
        bench.writeState(QStringLiteral("Update"), step);
        QVERIFY(bench.waitForState(SW::convertStringToSwUpdateState(step)));
    }
    SW::Intervals i = bench.controller()->intervals();
    i.uploadTimeoutMs = 300;
    i.installStepTimeoutMs = 300;
    bench.controller()->setIntervals(i);
    bench.writeState(QStringLiteral("Update"), state);
    // The uploader or the script is gone: no more words from it.
    QVERIFY(bench.waitForIdle());
    QVERIFY2(bench.states.contains(state), qPrintable(bench.states.join(' ')));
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

void TestSwUpdateController::webWritePolicy_data()
{
    QTest::addColumn<int>("state");
    for (int s = SW::SWUPDATE_IDLE; s <= SW::SWUPDATE_INIT; ++s)
        QTest::newRow(qPrintable(SW::swUpdateStateString(SW::SwUpdateStates(s)))) << s;
}

// Every state of the controller against every write a web client can make; the web API
// and the WebSocket server ask exactly these before they write.
void TestSwUpdateController::webWritePolicy()
{
    QFETCH(int, state);
    if (!m_policyBench) {
        m_policyBench = std::make_unique<Bench>();
        writeFile(m_policyBench->root().file(QStringLiteral("/config/mcu_ignored")), "");
        m_policyBench->start();
        QVERIFY(m_policyBench->waitForIdle());
    }
    SW* controller = m_policyBench->controller();
    SwUpdateControllerProbe::force(*controller, SW::SwUpdateStates(state),
                                   state >= SW::SWUPDATE_UPLOAD_IN_PROGRESS && state <= SW::SWUPDATE_REBOOT
                                       ? SW::SWU_PROCESS_UPDATE
                                       : SW::SWU_PROCESS_NORMAL);
    // Where UPLOAD_COMPLETED may follow, or already is.
    QCOMPARE(controller->isUploadAllowed(), state <= SW::SWUPDATE_UPLOAD_COMPLETED);
    QStringList wrong;
    for (const QString& process : QStringList{ "Normal", "Update", "Rollback", "update", "" }) {
        for (int to = SW::SWUPDATE_IDLE; to <= SW::SWUPDATE_INIT + 1; ++to) {
            const QString name
                = to > SW::SWUPDATE_INIT ? QStringLiteral("idle") : SW::swUpdateStateString(SW::SwUpdateStates(to));
            if (controller->isWebWriteAllowed(process, name) != webWriteExpected(state, process, to))
                wrong << process + QLatin1Char('/') + name;
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char(' '))));
}

void TestSwUpdateController::foreignWritesDuringCheck_data()
{
    addCheckOutcomeRows();
}

// Whatever others write into the file while the check runs, the check ends as it must: a
// failed new software is rolled back, a plain start stays a plain start.
void TestSwUpdateController::foreignWritesDuringCheck()
{
    QFETCH(QString, process);
    QFETCH(QString, state);
    QFETCH(bool, rootfsOk);
    Bench bench;
    writeFile(bench.root().file(QStringLiteral("/config/mcu_ignored")), "");
    if (!rootfsOk)
        bench.setRootfs(Rootfs, "7-release-ffff");
    bench.writeState(process, state);
    // The check waits for the board's identity, which the board holds back until the
    // controller has refused enough of the writes.
    ZYR_VERIFY_CALL(bench.attachBoard(EspExpected, McuExpected));
    EspBoardSim* esp = bench.board->esp();
    const QByteArray productNo = esp->eepromProductNo();
    const QByteArray serialNo = esp->eepromSerialNo();
    esp->setEeprom(productNo, serialNo, false);
    LogCounter refusals("requested as");
    // Slow link polls: the link has seconds to come up on a busy machine.
    bench.start(500);
    QVERIFY(bench.waitForState(SW::SWUPDATE_ESP_CHECK_INTERFACE));
    QList<int> processes;
    QObject::connect(bench.controller(), &SW::swuProcessChanged, bench.controller(),
                     [&] { processes << bench.controller()->swUpdateProcess(); });

    const QList<QPair<const char*, const char*>> writes{
        { "Normal", "IDLE" },
        { "Update", "UPLOAD_ABORTED" },
        { "Update", "UPLOAD_COMPLETED" },
        { "Update", "UPDATE_COMPLETED" },
        { "Update", "STARTUP_COMPLETED" },
        { "Normal", "REBOOT" },
    };
    int next = 0;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        const auto& w = writes.at(next++ % writes.size());
        SwUpdateStateFile::write(SW::stateFilePath(), QLatin1String(w.first), QLatin1String(w.second), QString(), true,
                                 0);
    });
    QObject::connect(bench.controller(), &SW::swUpdateStopped, &writer, &QTimer::stop);
    QObject::connect(bench.controller(), &SW::swUpdateStateChanged, &writer, [&] {
        if (bench.controller()->swUpdateState() == SW::SWUPDATE_REBOOT)
            writer.stop();
    });
    writer.start(50);

    // What the check did up to its end; a write that arrives after it is an upload's.
    QStringList statesAtEnd;
    bool completedAtEnd = true;
    QList<int> processesAtEnd;
    MS::ZyrMainstates modeAtEnd = MS::ZYR_SWUPDATE;
    QObject::connect(bench.controller(), &SW::swUpdateStateChanged, bench.controller(), [&] {
        if (bench.controller()->isIdle() && statesAtEnd.isEmpty()) {
            statesAtEnd = bench.states;
            processesAtEnd = processes;
            completedAtEnd = bench.listed(NT::SqliteNotificationType_SW_UPDATE_COMPLETED);
            modeAtEnd = bench.frame.machine->zyrMainstate();
        }
    });
    QVERIFY(bench.waitForState(SW::SWUPDATE_ESP_CHECK_VERSION));
    ZYR_TRY_VERIFY(refusals.count() >= 10, TestWait::SafetyNetMs);
    QCOMPARE(bench.controller()->swUpdateState(), SW::SWUPDATE_ESP_CHECK_VERSION);
    esp->setEeprom(productNo, serialNo, true);
    if (rootfsOk) {
        ZYR_TRY_VERIFY(!statesAtEnd.isEmpty(), TestWait::SafetyNetMs);
        QCOMPARE(statesAtEnd.last(), QStringLiteral("IDLE"));
        QVERIFY2(statesAtEnd.contains(QStringLiteral("CHECK_ROOTFS")), qPrintable(statesAtEnd.join(' ')));
        QVERIFY2(!statesAtEnd.contains(QStringLiteral("UPDATE_COMPLETED")), qPrintable(statesAtEnd.join(' ')));
        QVERIFY(!processesAtEnd.contains(SW::SWU_PROCESS_UPDATE));
        QVERIFY(!completedAtEnd);
        // The grinder was back in its mode when the check ended. A write of the writer that
        // lands after that is an upload's request in IDLE, which the controller takes.
        QVERIFY(modeAtEnd != MS::ZYR_SWUPDATE);
    } else {
        ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
        QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
                 QStringList({ "rollback app", "rollback rootfs" }));
        QVERIFY2(!bench.states.contains(QStringLiteral("IDLE")), qPrintable(bench.states.join(' ')));
        QVERIFY(!bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));
        QCOMPARE(bench.states.last(), QStringLiteral("REBOOT"));
        QTRY_COMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
        QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
    }
}

void TestSwUpdateController::stateFileFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("state file is a folder") << "folder";
    QTest::newRow("storage full") << "full";
    QTest::newRow("storage read-only") << "readonly";
    QTest::newRow("garbage of 10 MB") << "huge";
}

// No fault of /storage keeps the grinder in the update screen: the check runs in memory
// and ends in normal operation, with the notification of a broken state file, said once.
void TestSwUpdateController::stateFileFaults()
{
    QFETCH(QString, fault);
    Bench bench;
    writeFile(bench.root().file(QStringLiteral("/config/mcu_ignored")), "");
    const QString path = SW::stateFilePath();
    if (fault == QLatin1String("folder")) {
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inner")));
    } else if (fault == QLatin1String("huge")) {
        writeFile(path,
                  "{\"Process\": \"Update\", \"State\": \"REBOOT\", \"ErrorReason\": \""
                      + QByteArray(10 * 1024 * 1024, 'x') + "\"}");
    } else {
        qputenv("ZYR_STATE_FILE_FAULT", fault.toLatin1());
    }
    struct Unset
    {
        ~Unset() { qunsetenv("ZYR_STATE_FILE_FAULT"); }
    } unset;
    // The grinder was left in time mode.
    writeFile(bench.frame.lastStateFile(), "{\"State\": 2}");
    LogCounter writeFailures("writeSwUpdateStateFile(): cannot write");
    bench.start();
    ZYR_TRY_VERIFY(bench.controller()->isIdle() && bench.frame.machine->zyrMainstate() != MS::ZYR_SWUPDATE,
                   TestWait::SafetyNetMs);
    QCOMPARE(bench.frame.machine->zyrMainstate(), MS::ZYR_TIME_MODE);
    // And it grinds: the start button starts a run.
    GrindController* grind = bench.frame.machine->grindController();
    grind->processStartStopButton(StartStopButtonDriver::Pressed);
    QVERIFY(grind->isGrindRunning());
    grind->stopGrind(true);
    QCOMPARE(bench.states.last(), QStringLiteral("IDLE"));
    QVERIFY(bench.states.contains(QStringLiteral("CHECK_ROOTFS")));
    QCOMPARE(bench.controller()->swUpdateProcess(), SW::SWU_PROCESS_NORMAL);
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED));
    if (fault == QLatin1String("full") || fault == QLatin1String("readonly")) {
        QCOMPARE(writeFailures.count(), 1);
    } else {
        // Moved aside, and a plain file in its place.
        const QStringList aside = QDir(bench.root().file(QStringLiteral("/storage")))
                                      .entryList({ QStringLiteral("SoftwareUpdateState.json.broken-*") });
        QCOMPARE(aside.size(), 1);
        QTRY_COMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("IDLE"));
    }
}

void TestSwUpdateController::boundedErrorReason_data()
{
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QString>("kept");
    const QByteArray emoji("\xf0\x9f\x98\x80");
    QTest::newRow("long") << QByteArray(20000, 'r') << QString(1024, QLatin1Char('r'));
    // Never half of a character: the controller writes it back, and every JSON reader
    // refuses a lone half.
    QTest::newRow("character across the bound")
        << QByteArray(1023, 'r') + emoji + "tail" << QString(1023, QLatin1Char('r'));
    QTest::newRow("character at the bound")
        << QByteArray(1022, 'r') + emoji + "tail" << QString(1022, QLatin1Char('r')) + QString::fromUtf8(emoji);
}

void TestSwUpdateController::boundedErrorReason()
{
    QFETCH(QByteArray, reason);
    QFETCH(QString, kept);
    Bench bench;
    writeFile(bench.root().file(QStringLiteral("/config/mcu_ignored")), "");
    bench.setRootfs(Rootfs, "7-release-ffff");
    // A long reason of the restored software's failed check: read, but only its start.
    writeFile(SW::stateFilePath(),
              "{\"Process\": \"Rollback\", \"State\": \"REBOOT\", \"ErrorReason\": \"" + reason + "\"}");
    bench.start();
    QVERIFY(bench.waitForState(SW::SWUPDATE_STARTUP_CHECK));
    QCOMPARE(bench.controller()->errorReason(), kept);
    QCOMPARE(bench.controller()->swUpdateProcess(), SW::SWU_PROCESS_ROLLBACK);
}

void TestSwUpdateController::uploadTimeoutCountsFromProgress_data()
{
    QTest::addColumn<bool>("backAndForth"); // else the same value again and again
    QTest::newRow("same value repeated") << false;
    QTest::newRow("value going back and forth") << true;
}

// A writer that repeats the same progress, or steps back and forth, makes no progress: the
// upload is given up.
void TestSwUpdateController::uploadTimeoutCountsFromProgress()
{
    QFETCH(bool, backAndForth);
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    SW::Intervals i = bench.controller()->intervals();
    i.uploadTimeoutMs = 600;
    bench.controller()->setIntervals(i);
    QVERIFY(SwUpdateStateFile::write(SW::stateFilePath(), QStringLiteral("Update"),
                                     QStringLiteral("UPLOAD_IN_PROGRESS"), QString(), true, 10));
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_IN_PROGRESS));
    QElapsedTimer since;
    since.start();
    QTimer writer;
    int progress = 10;
    int writes = 0;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        // Progress for a while, then none.
        if (since.elapsed() < 1000)
            ++progress;
        const int value = backAndForth && ++writes % 2 ? progress - 1 : progress;
        SwUpdateStateFile::write(SW::stateFilePath(), QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"),
                                 QString(), true, value);
    });
    writer.start(100);
    // Counted from the progress the controller has read: after a stall of a busy machine its
    // time-out and the file's last change may both be due, and either may come first.
    // Only a value above all before is progress: a step back and up again is none.
    int highest = progress;
    qint64 lastProgressMs = 0;
    QObject::connect(bench.controller(), &SW::swProgressValueChanged, &writer, [&] {
        if (bench.controller()->progressValue() > highest) {
            highest = bench.controller()->progressValue();
            lastProgressMs = since.elapsed();
        }
    });
    QObject::connect(bench.controller(), &SW::swUpdateStateChanged, &writer, [&] {
        if (bench.controller()->swUpdateState() == SW::SWUPDATE_UPLOAD_FAILED)
            writer.stop();
    });
    QVERIFY(bench.waitForIdle());
    // Not before the last progress read plus the time-out, less a coarse timer's slack.
    QVERIFY2(since.elapsed() >= lastProgressMs + i.uploadTimeoutMs - 100,
             qPrintable(QStringLiteral("%1 after the last progress at %2").arg(since.elapsed()).arg(lastProgressMs)));
    QCOMPARE(bench.stateFile().value(QStringLiteral("ErrorReason")).toString(),
             QStringLiteral("Timeout: no progress of the upload"));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED));
}

// An installation that fails before the script takes over holds nothing: the grinder is
// back in its mode at once, the notification and the file say why.
void TestSwUpdateController::failedStartEndsAtOnce()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    const MS::ZyrMainstates mode = bench.frame.machine->zyrMainstate();
    QVERIFY(bench.controller()->setSwUploadCompletedState());
    QCOMPARE(bench.frame.machine->zyrMainstate(), MS::ZYR_SWUPDATE);
    bench.controller()->setSwUploadFailedState(QStringLiteral("Start script not found after extract!"));
    QVERIFY(bench.waitForIdle());
    QCOMPARE(bench.frame.machine->zyrMainstate(), mode);
    QVERIFY(bench.states.contains(QStringLiteral("UPLOAD_FAILED")));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED));
    QCOMPARE(bench.stateFile().value(QStringLiteral("ErrorReason")).toString(),
             QStringLiteral("Start script not found after extract!"));
    QVERIFY(!bench.controller()->isUpdateCompScreen());
}

QTEST_MAIN(TestSwUpdateController)
#include "tst_swupdatecontroller.moc"
