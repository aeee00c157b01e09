// A program killed in any state of an update and started again reaches an end; restarts
// after an update never repeat a software switch, whatever /storage does.
#include "InstallationClaim.h"
#include "UploadClaim.h"
#include "StateLockHolder.h"
#include "SwUpdateStateTable.h"
#include "SwUpdateTestSupport.h"

#include <QProcess>

#include <signal.h>
#include <sys/stat.h>

using namespace SwUpdateTest;

class TestSwUpdateRestart : public QObject
{
    Q_OBJECT

private slots:
    void restartInEveryStateReachesAnEnd_data();
    void restartInEveryStateReachesAnEnd();
    void failedUpdateRollsBackOnce_data();
    void failedUpdateRollsBackOnce();
    void goodUpdateIsNeverRolledBack_data();
    void goodUpdateIsNeverRolledBack();
    void noRecordNoRollback();
    void heldLockAtStartKeepsTheRollback();
    void stuckLockAfterFailedUpdateRollsBackOnce_data();
    void stuckLockAfterFailedUpdateRollsBackOnce();
    void stuckLockAtPlainStartReachesTheMode();
    void stateFileWrittenAfterTheSecondRecordWins();
    void fullStorageDuringCheckRefusesOnce();
    void runningInstallationIsFollowed_data();
    void runningInstallationIsFollowed();
    void scriptEndedWhileDownIsTakenAtItsWord_data();
    void scriptEndedWhileDownIsTakenAtItsWord();
    void restartAfterScriptEndFollowsNothing();
    void unchangedStateFileIsNoNewerRecord_data();
    void unchangedStateFileIsNoNewerRecord();
    void uploadEndDuringCheckIsKept_data();
    void uploadEndDuringCheckIsKept();
    void killedScriptFailsItsStep_data();
    void killedScriptFailsItsStep();
    void unreportedEndIsReportedOnce_data();
    void unreportedEndIsReportedOnce();
    void scriptDeadBeforeItsFirstStateIsReportedOnce_data();
    void scriptDeadBeforeItsFirstStateIsReportedOnce();
    void unreadableBootIdRebootsOnce_data();
    void unreadableBootIdRebootsOnce();
    void endedInTheRebootDelayRebootsAtItsNextStart_data();
    void endedInTheRebootDelayRebootsAtItsNextStart();
    void silentHandOverFailsByItsTimeout();
    void handOverIsFollowedAfterARestart();
};

namespace {

// The grinder of these tests has no MCU to update: every check goes on past it.
struct RestartBench : Bench
{
    RestartBench() { writeFile(root().file(QStringLiteral("/config/mcu_ignored")), ""); }
};

const QByteArray FailingRootfs = "7-release-ffff";

// /storage cannot take a write while the object lives, as a full or read-only one.
class StorageFault
{
public:
    explicit StorageFault(const QString& fault) { qputenv("ZYR_STATE_FILE_FAULT", fault.toLatin1()); }
    ~StorageFault() { qunsetenv("ZYR_STATE_FILE_FAULT"); }
};

void addStorageFaultRows()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("storage full") << "full";
    QTest::newRow("storage read-only") << "readonly";
}

// The check has ended and the grinder is back in its mode; the state file may say otherwise.
bool waitForMode(Bench& bench)
{
    return Frame::waitFor(
        [&bench] { return bench.controller()->isIdle() && bench.frame.machine->zyrMainstate() != MS::ZYR_SWUPDATE; },
        TestWait::SafetyNetMs);
}

// The program ends and starts again, as after a reboot.
void restart(Bench& bench)
{
    bench.stop();
    bench.start();
}

// The grinder rebooted into new software whose root file system fails its check.
void bootIntoFailingUpdate(Bench& bench)
{
    bench.setRootfs(Rootfs, FailingRootfs);
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
}

// How long another program's lock may decide in these tests, for the 30 s of the grinder.
constexpr int HeldRecordWaitMs = 1500;

// Starts the program with the shortened wait for a held lock.
void startBesideAStuckLock(Bench& bench)
{
    bench.start();
    SW::Intervals intervals = bench.controller()->intervals();
    intervals.heldRecordWaitMs = HeldRecordWaitMs;
    bench.controller()->setIntervals(intervals);
}

// The update script of a package as the web API starts it, with the installation's claim:
// it writes its first state (EVALUATE_PACKAGE unless told otherwise; none for an empty one),
// runs the commands it is given once the test says so through its go pipe, and ends.
class Script
{
public:
    Script(Bench& bench, const QString& commands, const QString& firstState = QStringLiteral("EVALUATE_PACKAGE"))
        : m_bench(bench)
        , m_package(bench.root().file(QStringLiteral("/storage/update.swu")))
        , m_go(bench.root().file(QStringLiteral("/tmp/script.go")))
        , m_firstState(firstState.isEmpty() ? SW::SWUPDATE_UPLOAD_COMPLETED
                                            : SW::convertStringToSwUpdateState(firstState))
    {
        writeFile(m_package, "package");
        ::mkfifo(QFile::encodeName(m_go).constData(), 0600);
        const QString first
            = firstState.isEmpty() ? QString() : QStringLiteral("\"$W\" \"$S\" Update %1\n").arg(firstState);
        bench.root().installStub(QStringLiteral("start_update.sh"),
                                 QStringLiteral("W='%1'\nS='%2'\n%3read line < '%4'\n%5\n")
                                     .arg(QStringLiteral(SWUPDATE_WRITER), SW::stateFilePath(), first, m_go, commands));
    }

    // StartFirmwareUpdate's steps: the claim, the start in the state file, the script.
    bool start()
    {
        return m_starter.claim(m_package) && m_bench.controller()->setSwUploadCompletedState()
            && m_starter.startInstaller(QStringLiteral("start_update.sh"), { QStringLiteral("-p"), m_package });
    }
    // Started from a program that is then killed, and let go on while none runs.
    void runWhileProgramDown()
    {
        m_bench.start();
        QVERIFY(waitForMode(m_bench));
        QVERIFY(start());
        QVERIFY(m_bench.waitForState(m_firstState));
        m_bench.stop();
        m_starter.release();
        ZYR_VERIFY_CALL(go());
    }
    // The web API lets go once the controller has left the installation.
    void release() { m_starter.release(); }
    // Runs the commands.
    void go()
    {
        QFile fifo(m_go);
        QVERIFY(fifo.open(QIODevice::WriteOnly) && fifo.write("go\n") == 3);
    }
    const QString& package() const { return m_package; }

private:
    Bench& m_bench;
    QString m_package;
    QString m_go;
    SW::SwUpdateStates m_firstState;
    InstallationClaim m_starter;
};

// Every state the running program takes, a line each into taken: a script that waits for
// its state there lasts as long as a real step.
void noteTakenStates(Bench& bench, const QString& taken)
{
    QObject::connect(bench.controller(), &SW::swUpdateStateChanged, bench.controller(), [&bench, taken] {
        QFile file(taken);
        if (file.open(QIODevice::Append))
            file.write(SW::swUpdateStateString(bench.controller()->swUpdateState()).toUtf8() + '\n');
    });
}

QString secondRecordPath(const Bench& bench)
{
    return bench.root().file(QStringLiteral("/config/SoftwareUpdateRecord.json"));
}

// The check ran as an update's or a roll-back's, which shows its steps.
bool checkedAsUpdate(const Bench& bench)
{
    return bench.infos.contains(QStringLiteral("Check image #1"));
}

} // namespace

void TestSwUpdateRestart::restartInEveryStateReachesAnEnd_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("end");
    // The check passes (MCU ignored, no driver board, equal root file systems).
    for (int s = SW::SWUPDATE_IDLE; s <= SW::SWUPDATE_INIT; ++s) {
        const QString name = SW::swUpdateStateString(SW::SwUpdateStates(s));
        const bool checkStep = (s >= SW::SWUPDATE_STARTUP_CHECK && s <= SW::SWUPDATE_STARTUP_FAILED)
            || s == SW::SWUPDATE_TIMEOUT || s == SW::SWUPDATE_REBOOT;
        // Cut off in the roll-back: the new software has failed already, the roll-back is
        // finished and never reported as a success.
        const char* end = s == SW::SWUPDATE_STARTUP_FAILED ? "REBOOT" : checkStep ? "UPDATE_COMPLETED" : "IDLE";
        QTest::newRow(qPrintable(QStringLiteral("Update ") + name)) << "Update" << name << end;
    }
    QTest::newRow("Rollback REBOOT") << "Rollback"
                                     << "REBOOT"
                                     << "UPDATE_FAILED";
    QTest::newRow("Rollback MCU_CHECK_VERSION") << "Rollback"
                                                << "MCU_CHECK_VERSION"
                                                << "UPDATE_FAILED";
}

void TestSwUpdateRestart::restartInEveryStateReachesAnEnd()
{
    QFETCH(QString, process);
    QFETCH(QString, state);
    QFETCH(QString, end);
    RestartBench bench;
    // The program was killed while the file held this state.
    bench.writeState(process, state);
    bench.start();
    if (end == QLatin1String("REBOOT")) {
        ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, 10000);
        QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
                 QStringList({ "rollback app", "rollback rootfs" }));
        QVERIFY(!bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));
        QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
        return;
    }
    QVERIFY(bench.waitForIdle());
    if (end != QLatin1String("IDLE"))
        QVERIFY2(bench.states.contains(end), qPrintable(bench.states.join(QLatin1Char(' '))));
    else
        QVERIFY(!bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

void TestSwUpdateRestart::failedUpdateRollsBackOnce_data()
{
    addStorageFaultRows();
}

// New software fails its check while /storage takes no write: it is rolled back once, and
// the starts after that check the restored software, then run plainly. The check keeps
// failing here, the worst case for a start that would roll back again.
void TestSwUpdateRestart::failedUpdateRollsBackOnce()
{
    QFETCH(QString, fault);
    RestartBench bench;
    bootIntoFailingUpdate(bench);
    StorageFault storage(fault);
    bench.start();
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
             QStringList({ "rollback app", "rollback rootfs" }));

    restart(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(checkedAsUpdate(bench));
    QCOMPARE(bench.controller()->swUpdateProcess(), SW::SWU_PROCESS_NORMAL);
    for (int start = 3; start <= 4; ++start) {
        restart(bench);
        QVERIFY(waitForMode(bench));
        QVERIFY2(!checkedAsUpdate(bench), qPrintable(bench.infos.join(QLatin1Char('|'))));
    }
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 2);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 1);
    // Still unchanged, as the fault keeps it.
    QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
}

void TestSwUpdateRestart::goodUpdateIsNeverRolledBack_data()
{
    addStorageFaultRows();
}

// New software passes its check while /storage takes no write; a later start whose check
// fails is a plain start: nothing is rolled back.
void TestSwUpdateRestart::goodUpdateIsNeverRolledBack()
{
    QFETCH(QString, fault);
    RestartBench bench;
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    StorageFault storage(fault);
    bench.start();
    QVERIFY(waitForMode(bench));
    QVERIFY(bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));

    bench.setRootfs(Rootfs, FailingRootfs);
    for (int start = 2; start <= 3; ++start) {
        restart(bench);
        QVERIFY(waitForMode(bench));
        QVERIFY2(!checkedAsUpdate(bench), qPrintable(bench.infos.join(QLatin1Char('|'))));
    }
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
}

// Neither /storage nor the settings' partition takes a write: the failed software is
// not rolled back, since no later start would know it had been; the grinder runs on with
// the notification.
void TestSwUpdateRestart::noRecordNoRollback()
{
    RestartBench bench;
    bootIntoFailingUpdate(bench);
    // A folder where the settings' record would go.
    QVERIFY(QDir().mkpath(bench.root().file(QStringLiteral("/config/SoftwareUpdateRecord.json/inner"))));
    StorageFault storage(QStringLiteral("full"));
    bench.start();
    QVERIFY(waitForMode(bench));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_STARTUP_FAILED));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
}

// Another program holds the state file's lock for 8 s while the program starts after an
// update's reboot: the check waits for it and still rolls the failed software back. The
// GUI thread goes on meanwhile.
void TestSwUpdateRestart::heldLockAtStartKeepsTheRollback()
{
    RestartBench bench;
    bootIntoFailingUpdate(bench);
    QProcess holder;
    holder.start(QStringLiteral(SWUPDATE_WRITER),
                 { QStringLiteral("holdlock"), SW::stateFilePath(), QStringLiteral("8000") });
    QVERIFY(holder.waitForReadyRead(TestWait::SafetyNetMs));
    bench.start();
    QTimer ticker;
    QSignalSpy ticks(&ticker, &QTimer::timeout);
    ticker.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QProcess::NotRunning, 30000);
    QCOMPARE(holder.exitCode(), 0);
    QVERIFY(ticks.count() > 100);
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
             QStringList({ "rollback app", "rollback rootfs" }));
    QVERIFY(checkedAsUpdate(bench));
}

void TestSwUpdateRestart::stuckLockAfterFailedUpdateRollsBackOnce_data()
{
    QTest::addColumn<bool>("freedBeforeRestart");
    QTest::newRow("lock freed after the reboot") << true;
    QTest::newRow("lock still held at the next start") << false;
}

// A stuck process holds the state file's lock across the boot after an update whose root
// file system fails: within the bound the failed software is rolled back and the system
// reboots, with the notification that the record was held. The restored software is
// checked as such at the next start, whether the lock was freed in between or not, and
// nothing is rolled back twice.
void TestSwUpdateRestart::stuckLockAfterFailedUpdateRollsBackOnce()
{
    QFETCH(bool, freedBeforeRestart);
    RestartBench bench;
    bootIntoFailingUpdate(bench);
    StateLockHolder holder(SW::stateFilePath());
    QVERIFY(holder.isHolding());
    startBesideAStuckLock(bench);
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    QVERIFY(holder.isRunning());
    QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
             QStringList({ "rollback app", "rollback rootfs" }));
    QVERIFY(checkedAsUpdate(bench));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED));
    if (freedBeforeRestart) {
        QVERIFY(holder.release());
        // What waited for the lock lands and takes the record back from the second place.
        ZYR_TRY_VERIFY(!bench.controller()->isStateFileWritePending(), TestWait::SafetyNetMs);
        QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
        QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
        QVERIFY(!QFileInfo::exists(secondRecordPath(bench)));
        // The file reads whole again: nothing is wrong with it any more.
        ZYR_TRY_VERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED), TestWait::SafetyNetMs);
    }

    bench.stop();
    startBesideAStuckLock(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(checkedAsUpdate(bench));
    QCOMPARE(bench.controller()->swUpdateProcess(), SW::SWU_PROCESS_NORMAL);
    QVERIFY(bench.listed(NT::SqliteNotificationType_ROLLBACK_STARTUP_FAILED));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 2);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 1);
    QVERIFY(holder.release());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.controller()->isStateFileWritePending(), TestWait::SafetyNetMs);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 2);
    ZYR_TRY_VERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED), TestWait::SafetyNetMs);
}

// A stuck process holds the lock at a plain start: the grinder reaches its mode within
// the bound, with the notification; the file takes the record once the lock is free, and
// the notification ends.
void TestSwUpdateRestart::stuckLockAtPlainStartReachesTheMode()
{
    RestartBench bench;
    bench.writeState(QStringLiteral("Normal"), QStringLiteral("IDLE"));
    StateLockHolder holder(SW::stateFilePath());
    QVERIFY(holder.isHolding());
    startBesideAStuckLock(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(holder.isRunning());
    QVERIFY(!checkedAsUpdate(bench));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED));
    QVERIFY(holder.release());
    ZYR_TRY_VERIFY(!bench.controller()->isStateFileWritePending(), TestWait::SafetyNetMs);
    QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("IDLE"));
    QVERIFY(!QFileInfo::exists(secondRecordPath(bench)));
    ZYR_TRY_VERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED), TestWait::SafetyNetMs);
}

// A start while /storage took no write left its record beside the settings; the update
// script then wrote REBOOT into the state file. The next start follows the script: the
// failing new software is rolled back.
void TestSwUpdateRestart::stateFileWrittenAfterTheSecondRecordWins()
{
    RestartBench bench;
    bench.setRootfs(Rootfs, FailingRootfs);
    bench.writeState(QStringLiteral("Normal"), QStringLiteral("IDLE"));
    {
        StorageFault storage(QStringLiteral("readonly"));
        bench.start();
        QVERIFY(waitForMode(bench));
        bench.stop();
    }
    QVERIFY(QFileInfo::exists(secondRecordPath(bench)));
    QProcess script;
    script.start(QStringLiteral(SWUPDATE_WRITER),
                 { SW::stateFilePath(), QStringLiteral("Update"), QStringLiteral("UNPACK_APPLICATION"),
                   QStringLiteral("REBOOT") });
    QVERIFY(script.waitForFinished(TestWait::SafetyNetMs));
    QCOMPARE(script.exitCode(), 0);

    bench.start();
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
             QStringList({ "rollback app", "rollback rootfs" }));
    QVERIFY(checkedAsUpdate(bench));
    QVERIFY(!QFileInfo::exists(secondRecordPath(bench)));
}

// /storage is full while the check runs and the file holds what the check refuses: each
// failed write touches the folder, which brings a reading of the same refused content.
// It is refused once, not rewritten in a loop.
void TestSwUpdateRestart::fullStorageDuringCheckRefusesOnce()
{
    RestartBench bench;
    bench.writeState(QStringLiteral("Normal"), QStringLiteral("IDLE"));
    StorageFault storage(QStringLiteral("full"));
    LogCounter refusals("Illegal state transition");
    // The link polls give the loop time to show.
    bench.start(100);
    QVERIFY(waitForMode(bench));
    QVERIFY2(refusals.count() < 10, qPrintable(QString::number(refusals.count())));
    QVERIFY(bench.states.contains(QStringLiteral("CHECK_ROOTFS")));
}

void TestSwUpdateRestart::runningInstallationIsFollowed_data()
{
    QTest::addColumn<QString>("state");
    // The script's states after the start, the last one its end.
    QTest::addColumn<QStringList>("next");
    QTest::addColumn<int>("notification");
    const QStringList unpack{ "UNPACK_ROOTFS", "UNPACK_APPLICATION", "REBOOT" };
    QTest::newRow("EVALUATE_PACKAGE, reboot") << "EVALUATE_PACKAGE" << unpack << -1;
    QTest::newRow("UNPACK_ROOTFS, reboot") << "UNPACK_ROOTFS" << QStringList(unpack.mid(1)) << -1;
    QTest::newRow("UNPACK_APPLICATION, reboot") << "UNPACK_APPLICATION" << QStringList(unpack.mid(2)) << -1;
    QTest::newRow("REBOOT not yet made") << "REBOOT" << QStringList() << -1;
    QTest::newRow("EVALUATE_PACKAGE, package corrupt") << "EVALUATE_PACKAGE" << QStringList{ "PACKAGE_FAILED" }
                                                       << int(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED);
    QTest::newRow("UNPACK_ROOTFS, unpack fails") << "UNPACK_ROOTFS" << QStringList{ "UNPACK_ROOTFS_FAILED" }
                                                 << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED);
}

// Started again while the update script of an earlier start runs on and holds the
// installation's claim: no check runs over it, its package stays and its states are
// followed, its reboot made and its failure reported. The next start checks the new
// software and rolls its failing root file system back.
void TestSwUpdateRestart::runningInstallationIsFollowed()
{
    QFETCH(QString, state);
    QFETCH(QStringList, next);
    QFETCH(int, notification);
    RestartBench bench;
    bench.setRootfs(Rootfs, FailingRootfs);
    const QString package = bench.root().file(QStringLiteral("/storage/update.swu"));
    writeFile(package, "package");
    InstallationClaim script;
    QVERIFY(script.claim(package));
    bench.writeState(QStringLiteral("Update"), state);
    bench.start();
    QVERIFY(bench.waitForState(SW::convertStringToSwUpdateState(state)));
    QCOMPARE(bench.controller()->swUpdateProcess(), SW::SWU_PROCESS_UPDATE);
    QVERIFY(!bench.controller()->isUploadAllowed());
    for (const QString& step : next) {
        bench.writeState(QStringLiteral("Update"), step);
        // Entered, whether or not it has led on already.
        QVERIFY2(Frame::waitFor([&] { return bench.states.contains(step); }, TestWait::SafetyNetMs), qPrintable(step));
    }
    QVERIFY2(!bench.states.contains(QStringLiteral("STARTUP_CHECK")), qPrintable(bench.states.join(QLatin1Char(' '))));
    QCOMPARE(readFile(package), QByteArray("package"));
    if (notification >= 0) {
        QVERIFY(bench.waitForIdle());
        QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
        QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
        return;
    }
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);

    // The script has ended; the system comes up again.
    script.release();
    restart(bench);
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 2, TestWait::SafetyNetMs);
    QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
             QStringList({ "rollback app", "rollback rootfs" }));
    QVERIFY(checkedAsUpdate(bench));
}

void TestSwUpdateRestart::scriptEndedWhileDownIsTakenAtItsWord_data()
{
    QTest::addColumn<QStringList>("steps");
    // The root file system the package brings.
    QTest::addColumn<QByteArray>("nominal");
    QTest::addColumn<int>("notification");
    // A PC root may lack the boot id, as a system whose id cannot be read.
    QTest::addColumn<bool>("bootId");
    const QStringList unpack{ "UNPACK_ROOTFS", "UNPACK_APPLICATION", "REBOOT" };
    QTest::newRow("REBOOT, new root file system") << unpack << QByteArray("8-release-b2c3") << -1 << true;
    QTest::newRow("REBOOT, same root file system") << unpack << Rootfs << -1 << true;
    QTest::newRow("PACKAGE_FAILED") << QStringList{ "PACKAGE_FAILED" } << Rootfs
                                    << int(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED) << true;
    QTest::newRow("PACKAGE_NO_UPGRADE") << QStringList{ "PACKAGE_NO_UPGRADE" } << Rootfs
                                        << int(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_NO_UPGRADE) << true;
    QTest::newRow("UNPACK_ROOTFS_FAILED") << QStringList{ "UNPACK_ROOTFS", "UNPACK_ROOTFS_FAILED" } << Rootfs
                                          << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED) << true;
    QTest::newRow("UNPACK_APPLICATION_FAILED")
        << QStringList{ "UNPACK_ROOTFS", "UNPACK_APPLICATION", "UNPACK_APPLICATION_FAILED" } << Rootfs
        << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED) << true;
    QTest::newRow("REBOOT, boot id unreadable") << unpack << QByteArray("8-release-b2c3") << -1 << false;
    QTest::newRow("UNPACK_ROOTFS_FAILED, boot id unreadable")
        << QStringList{ "UNPACK_ROOTFS", "UNPACK_ROOTFS_FAILED" } << Rootfs
        << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED) << false;
}

// The program is killed during an installation and the update script ends before it starts
// again: the script's last state is its word. The owed reboot is made once and nothing is
// rolled back; a failure is reported. The new software is checked at the boot after.
void TestSwUpdateRestart::scriptEndedWhileDownIsTakenAtItsWord()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, nominal);
    QFETCH(int, notification);
    QFETCH(bool, bootId);
    RestartBench bench;
    if (!bootId)
        QVERIFY(QFile::remove(bench.root().file(QStringLiteral("/proc/sys/kernel/random/boot_id"))));
    Script script(bench,
                  QStringLiteral("printf 'Welcome to QAL_ZYR.%1 \\\\n \\\\l\\n' > '%2'\n\"$W\" \"$S\" Update %3")
                      .arg(QString::fromLatin1(nominal), bench.root().file(QStringLiteral("/storage/rootfs_version")),
                           steps.join(QLatin1Char(' '))));
    ZYR_VERIFY_CALL(script.runWhileProgramDown());
    ZYR_TRY_VERIFY(!InstallationClaim::isRunning(), TestWait::SafetyNetMs);
    QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), steps.last());

    bench.start();
    if (notification >= 0) {
        QVERIFY(bench.waitForIdle());
        QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
        QVERIFY2(!bench.states.contains(QStringLiteral("ESP_CHECK_INTERFACE")), qPrintable(bench.states.join(' ')));
        QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
        QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
        // Reported once: the start after it is a plain one.
        restart(bench);
        QVERIFY(waitForMode(bench));
        QVERIFY(bench.states.contains(QStringLiteral("CHECK_ROOTFS")));
        QVERIFY(!checkedAsUpdate(bench));
        QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
        return;
    }
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    QCOMPARE(bench.controller()->swUpdateState(), SW::SWUPDATE_REBOOT);
    QVERIFY2(!bench.states.contains(QStringLiteral("ESP_CHECK_INTERFACE")), qPrintable(bench.states.join(' ')));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);

    // The boot after: the package's root file system runs, and is checked as the new one.
    bench.setRootfs(nominal, nominal);
    restart(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(checkedAsUpdate(bench));
    QVERIFY2(bench.states.contains(QStringLiteral("UPDATE_COMPLETED")), qPrintable(bench.states.join(' ')));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_COMPLETED));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 1);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

// The update script writes its end and ends with a program of its own still running, while
// no ZyrUi runs: the next start takes the end, and from then on what runs on holds nothing:
// uploads and installations may begin at once.
void TestSwUpdateRestart::restartAfterScriptEndFollowsNothing()
{
    RestartBench bench;
    const QString childFile = bench.root().file(QStringLiteral("/tmp/child.pid"));
    Script script(bench,
                  QStringLiteral("\"$W\" \"$S\" Update PACKAGE_FAILED\nsleep 300 > /dev/null 2>&1 &\n"
                                 "echo $! > '%1.new' && mv '%1.new' '%1'")
                      .arg(childFile));
    ZYR_VERIFY_CALL(script.runWhileProgramDown());
    ZYR_TRY_VERIFY(QFile::exists(childFile), TestWait::SafetyNetMs);
    const pid_t child = pid_t(readFile(childFile).trimmed().toInt());
    QVERIFY(child > 0);
    ZYR_TRY_VERIFY(bench.stateFile().value(QStringLiteral("State")).toString() == QLatin1String("PACKAGE_FAILED"),
                   TestWait::SafetyNetMs);

    bench.start();
    QVERIFY(waitForMode(bench));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED));
    QVERIFY2(!bench.states.contains(QStringLiteral("ESP_CHECK_INTERFACE")), qPrintable(bench.states.join(' ')));
    QVERIFY(!InstallationClaim::isRunning());
    QVERIFY(bench.controller()->isUploadAllowed());
    InstallationClaim next;
    QVERIFY(next.claim(bench.root().file(QStringLiteral("/storage/next.swu"))));
    QCOMPARE(::kill(child, 0), 0);
    QCOMPARE(::kill(child, SIGKILL), 0);
}

void TestSwUpdateRestart::unchangedStateFileIsNoNewerRecord_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("touched") << "touch";
    QTest::newRow("same bytes written again") << "rewrite";
    QTest::newRow("identical copy renamed over it") << "rename";
}

// The roll-back is recorded beside the settings while /storage took no write; the state
// file, still naming the failed update's reboot, is then touched or written again with the
// same bytes. That is no newer record: the restored software is checked as such, and
// nothing is rolled back a second time.
void TestSwUpdateRestart::unchangedStateFileIsNoNewerRecord()
{
    QFETCH(QString, change);
    RestartBench bench;
    bootIntoFailingUpdate(bench);
    {
        StorageFault storage(QStringLiteral("readonly"));
        bench.start();
        ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
        bench.stop();
    }
    QVERIFY(QFileInfo::exists(secondRecordPath(bench)));
    const QString path = SW::stateFilePath();
    const QByteArray bytes = readFile(path);
    QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
    if (change == QLatin1String("touch")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    } else if (change == QLatin1String("rewrite")) {
        writeFile(path, bytes);
    } else {
        writeFile(path + QStringLiteral(".copy"), bytes);
        QVERIFY(
            ::rename(QFile::encodeName(path + QStringLiteral(".copy")).constData(), QFile::encodeName(path).constData())
            == 0);
    }

    bench.start();
    QVERIFY(waitForMode(bench));
    QVERIFY(checkedAsUpdate(bench));
    QVERIFY(bench.listed(NT::SqliteNotificationType_ROLLBACK_STARTUP_FAILED));
    QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
             QStringList({ "rollback app", "rollback rootfs" }));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 1);
}

void TestSwUpdateRestart::uploadEndDuringCheckIsKept_data()
{
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("end");
    QTest::newRow("completed") << QStringList{ "UPLOAD_COMPLETED" } << "UPLOAD_COMPLETED";
    QTest::newRow("completed, written twice")
        << QStringList{ "UPLOAD_COMPLETED", "UPLOAD_COMPLETED" } << "UPLOAD_COMPLETED";
    QTest::newRow("failed") << QStringList{ "UPLOAD_FAILED" } << "IDLE";
}

// The program starts again while the upload server receives a package; the upload ends
// while the start-up check runs. The check goes on, and its end gives way to the upload's
// completion: the file says so afterwards and the package is there.
void TestSwUpdateRestart::uploadEndDuringCheckIsKept()
{
    QFETCH(QStringList, writes);
    QFETCH(QString, end);
    RestartBench bench;
    const QString package = bench.root().file(QStringLiteral("/storage/update.swu"));
    writeFile(package, "package");
    UploadClaim upload;
    QVERIFY(upload.claimUpload(package, 7));
    bench.writeState(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"));
    // The driver board's link is looked for seven times, 200 ms apart.
    bench.start(200);
    QVERIFY(bench.waitForState(SW::SWUPDATE_ESP_CHECK_INTERFACE));
    upload.release();
    for (const QString& state : writes)
        bench.writeState(QStringLiteral("Update"), state);
    QVERIFY(Frame::waitFor(
        [&] {
            return bench.states.contains(QStringLiteral("IDLE"))
                && bench.controller()->swUpdateState() == SW::convertStringToSwUpdateState(end)
                && bench.stateFile().value(QStringLiteral("State")).toString() == end
                && !bench.controller()->isStateFileWritePending();
        },
        TestWait::SafetyNetMs));
    QVERIFY2(bench.states.contains(QStringLiteral("CHECK_ROOTFS")), qPrintable(bench.states.join(' ')));
    QCOMPARE(bench.states.count(QStringLiteral("UPLOAD_COMPLETED")), end == QLatin1String("IDLE") ? 0 : 1);
    if (end != QLatin1String("IDLE")) {
        QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Update"));
        QCOMPARE(readFile(package), QByteArray("package"));
    }
}

void TestSwUpdateRestart::killedScriptFailsItsStep_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("notification");
    // Killed while the program follows it, or while no program runs.
    QTest::addColumn<bool>("followed");
    // The script handed the installation to a program of its own and ended: that one is killed.
    QTest::addColumn<bool>("handedOver");
    const QList<QPair<QStringList, int>> kills{
        { {}, int(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED) },
        { { "UNPACK_ROOTFS" }, int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED) },
        { { "UNPACK_ROOTFS", "UNPACK_APPLICATION" },
          int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED) },
    };
    for (const auto& kill : kills) {
        const QString step = kill.first.isEmpty() ? QStringLiteral("EVALUATE_PACKAGE") : kill.first.last();
        QTest::newRow(qPrintable(step + QStringLiteral(", followed"))) << kill.first << kill.second << true << false;
        QTest::newRow(qPrintable(step + QStringLiteral(", program down")))
            << kill.first << kill.second << false << false;
    }
    const QStringList rootfs{ "UNPACK_ROOTFS" };
    const int rootfsFailed = NT::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED;
    QTest::newRow("UNPACK_ROOTFS, handed over, followed") << rootfs << rootfsFailed << true << true;
    QTest::newRow("UNPACK_ROOTFS, handed over, program down") << rootfs << rootfsFailed << false << true;
}

// The update script, or the program it handed the installation to, is killed in a step, with
// no end state written: the installation ends at once in that step's failure, with its
// notification, and the grinder is back in its mode, whether the program followed it or
// starts after it. Reported once.
void TestSwUpdateRestart::killedScriptFailsItsStep()
{
    QFETCH(QStringList, steps);
    QFETCH(int, notification);
    QFETCH(bool, followed);
    QFETCH(bool, handedOver);
    RestartBench bench;
    const QString pidFile = bench.root().file(QStringLiteral("/tmp/script.pid"));
    QString commands;
    for (const QString& step : steps)
        commands += QStringLiteral("\"$W\" \"$S\" Update %1\n").arg(step);
    const QString stay = QStringLiteral("echo $$ > '%1.new' && mv '%1.new' '%1' && exec sleep 300").arg(pidFile);
    commands += handedOver ? QStringLiteral("setsid sh -c \"%1\" > /dev/null 2>&1 < /dev/null &")
                                 .arg(QString(stay).replace(QLatin1String("$"), QLatin1String("\\$")))
                           : stay;
    Script script(bench, commands);
    const QString step = steps.isEmpty() ? QStringLiteral("EVALUATE_PACKAGE") : steps.last();
    if (followed) {
        bench.start();
        QVERIFY(waitForMode(bench));
        QVERIFY(script.start());
        QVERIFY(bench.waitForState(SW::SWUPDATE_EVALUATE_PACKAGE));
        ZYR_VERIFY_CALL(script.go());
        QVERIFY(bench.waitForState(SW::convertStringToSwUpdateState(step)));
    } else {
        ZYR_VERIFY_CALL(script.runWhileProgramDown());
    }
    ZYR_TRY_VERIFY(QFile::exists(pidFile), TestWait::SafetyNetMs);
    ZYR_TRY_VERIFY(bench.stateFile().value(QStringLiteral("State")).toString() == step, TestWait::SafetyNetMs);
    QCOMPARE(::kill(pid_t(readFile(pidFile).trimmed().toInt()), SIGKILL), 0);
    if (!followed) {
        ZYR_TRY_VERIFY(!InstallationClaim::isRunning(), TestWait::SafetyNetMs);
        bench.start();
    }
    QVERIFY(bench.waitForIdle(10000));
    QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
    if (followed) {
        const SW::SwUpdateStates failure = SwUpdateStateTable::failureOf(SW::convertStringToSwUpdateState(step));
        QVERIFY2(bench.states.contains(SW::swUpdateStateString(failure)), qPrintable(bench.states.join(' ')));
        script.release();
    } else {
        // No check ran over the installation's end.
        QVERIFY2(!bench.states.contains(QStringLiteral("ESP_CHECK_INTERFACE")), qPrintable(bench.states.join(' ')));
    }

    restart(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(!bench.listed(NT::SqliteNotificationType(notification)));
}

void TestSwUpdateRestart::unreportedEndIsReportedOnce_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("notification");
    QTest::newRow("update completed, killed before its report")
        << "Update"
        << "UPDATE_COMPLETED" << int(NT::SqliteNotificationType_SW_UPDATE_COMPLETED);
    QTest::newRow("roll-back ended, killed before its report")
        << "Rollback"
        << "UPDATE_FAILED" << int(NT::SqliteNotificationType_SW_UPDATE_ROLLED_BACK);
    QTest::newRow("script failed, then a power cut")
        << "Update"
        << "UNPACK_ROOTFS_FAILED" << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED);
    QTest::newRow("script cut off by a power cut")
        << "Update"
        << "UNPACK_APPLICATION" << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED);
}

// The state file holds an end of an installation that nobody reported, as a kill or a power
// cut at the wrong moment leaves it: the start reports it, once, and then checks as usual.
void TestSwUpdateRestart::unreportedEndIsReportedOnce()
{
    QFETCH(QString, process);
    QFETCH(QString, state);
    QFETCH(int, notification);
    RestartBench bench;
    bench.writeState(process, state);
    bench.start();
    QVERIFY(waitForMode(bench));
    QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
    QVERIFY(bench.states.contains(QStringLiteral("CHECK_ROOTFS")));
    QVERIFY(!checkedAsUpdate(bench));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);

    restart(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(!bench.listed(NT::SqliteNotificationType(notification)));
}

void TestSwUpdateRestart::scriptDeadBeforeItsFirstStateIsReportedOnce_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("followed") << "followed";
    QTest::newRow("program down") << "down";
    QTest::newRow("program down, then a power cut") << "power cut";
    QTest::newRow("program ended before it noticed") << "unnoticed";
}

// The update script ends before it writes its first state: the start fails with the
// upload's failure and its notification, once, whether the program followed it, started
// after it in the same boot, or after a power cut.
void TestSwUpdateRestart::scriptDeadBeforeItsFirstStateIsReportedOnce()
{
    QFETCH(QString, when);
    RestartBench bench;
    Script script(bench, QStringLiteral("exit 3"), QString());
    if (when == QLatin1String("followed")) {
        bench.start();
        QVERIFY(waitForMode(bench));
        QVERIFY(script.start());
        QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_COMPLETED));
        ZYR_VERIFY_CALL(script.go());
    } else if (when == QLatin1String("unnoticed")) {
        bench.start();
        QVERIFY(waitForMode(bench));
        SW::Intervals intervals = bench.controller()->intervals();
        // The script is looked for later than the program lives here.
        intervals.installerPollMs = 600000;
        bench.controller()->setIntervals(intervals);
        QVERIFY(script.start());
        QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_COMPLETED));
        ZYR_VERIFY_CALL(script.go());
        ZYR_TRY_VERIFY(InstallationClaim::hasInstallerEnded(), TestWait::SafetyNetMs);
        bench.stop();
        script.release();
        bench.start();
    } else {
        ZYR_VERIFY_CALL(script.runWhileProgramDown());
        ZYR_TRY_VERIFY(!InstallationClaim::isRunning(), TestWait::SafetyNetMs);
        QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("UPLOAD_COMPLETED"));
        if (when == QLatin1String("power cut"))
            writeFile(bench.root().file(QStringLiteral("/proc/sys/kernel/random/boot_id")), "pc-boot-after-cut\n");
        bench.start();
    }
    QVERIFY(bench.waitForIdle());
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
    // In the same boot no check runs over the installation's end.
    if (when == QLatin1String("down"))
        QVERIFY2(!bench.states.contains(QStringLiteral("ESP_CHECK_INTERFACE")), qPrintable(bench.states.join(' ')));
    script.release();

    restart(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(bench.states.contains(QStringLiteral("CHECK_ROOTFS")));
    QVERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED));
}

void TestSwUpdateRestart::unreadableBootIdRebootsOnce_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("followed") << "followed";
    QTest::newRow("script ended while the program was down") << "down";
    QTest::newRow("program started again while the script ran") << "restarted";
}

// No boot id can be read, before the installation or after its reboot: the installation is
// followed to its REBOOT and the reboot made once; the starts after it check the new software
// once and then run plainly, and never reboot again.
void TestSwUpdateRestart::unreadableBootIdRebootsOnce()
{
    QFETCH(QString, when);
    RestartBench bench;
    const QString bootId = bench.root().file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    QVERIFY(QFile::remove(bootId));
    const QByteArray nominal = "8-release-b2c3";
    const QString taken = bench.root().file(QStringLiteral("/tmp/steps-taken"));
    // A followed script's state stays until the program has taken it, as a real step lasts.
    const QString wait = when == QLatin1String("down")
        ? QString()
        : QStringLiteral("until grep -qx $s '%1' 2>/dev/null; do [ -d '%2' ] || exit 0; sleep 0.02; done\n")
              .arg(taken, bench.root().file(QStringLiteral("/tmp")));
    Script script(
        bench,
        QStringLiteral("printf 'Welcome to QAL_ZYR.%1 \\\\n \\\\l\\n' > '%2'\n"
                       "for s in UNPACK_ROOTFS UNPACK_APPLICATION; do\n\"$W\" \"$S\" Update $s\n%3done\n"
                       "\"$W\" \"$S\" Update REBOOT")
            .arg(QString::fromLatin1(nominal), bench.root().file(QStringLiteral("/storage/rootfs_version")), wait));
    if (when == QLatin1String("down")) {
        ZYR_VERIFY_CALL(script.runWhileProgramDown());
        ZYR_TRY_VERIFY(!InstallationClaim::isRunning(), TestWait::SafetyNetMs);
        bench.start();
    } else {
        bench.start();
        QVERIFY(waitForMode(bench));
        noteTakenStates(bench, taken);
        QVERIFY(script.start());
        QVERIFY(bench.waitForState(SW::SWUPDATE_EVALUATE_PACKAGE));
        if (when == QLatin1String("restarted")) {
            bench.stop();
            script.release();
            bench.start();
            noteTakenStates(bench, taken);
            QVERIFY(bench.waitForState(SW::SWUPDATE_EVALUATE_PACKAGE));
            QVERIFY2(!bench.states.contains(QStringLiteral("STARTUP_CHECK")), qPrintable(bench.states.join(' ')));
        }
        ZYR_VERIFY_CALL(script.go());
    }
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    QCOMPARE(bench.controller()->swUpdateState(), SW::SWUPDATE_REBOOT);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
    script.release();

    // The system comes up in the package's software, and still no boot id can be read.
    QVERIFY(QFile::remove(bootId));
    bench.setRootfs(nominal, nominal);
    restart(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(checkedAsUpdate(bench));
    QVERIFY2(bench.states.contains(QStringLiteral("UPDATE_COMPLETED")), qPrintable(bench.states.join(' ')));
    restart(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(!checkedAsUpdate(bench));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 1);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

void TestSwUpdateRestart::endedInTheRebootDelayRebootsAtItsNextStart_data()
{
    QTest::addColumn<bool>("bootIdReadable");
    QTest::newRow("boot id readable") << true;
    QTest::newRow("no boot id") << false;
}

// The program ends while it waits to make the reboot the script asked for: the reboot is
// still owed at its next start in the same boot, made once, and the new software is checked
// after it.
void TestSwUpdateRestart::endedInTheRebootDelayRebootsAtItsNextStart()
{
    QFETCH(bool, bootIdReadable);
    RestartBench bench;
    const QString bootId = bench.root().file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!bootIdReadable)
        QVERIFY(QFile::remove(bootId));
    const QByteArray nominal = "8-release-b2c3";
    Script script(bench,
                  QStringLiteral("printf 'Welcome to QAL_ZYR.%1 \\\\n \\\\l\\n' > '%2'\n"
                                 "\"$W\" \"$S\" Update UNPACK_ROOTFS\n\"$W\" \"$S\" Update REBOOT")
                      .arg(QString::fromLatin1(nominal), bench.root().file(QStringLiteral("/storage/rootfs_version"))));
    bench.start();
    QVERIFY(waitForMode(bench));
    SW::Intervals intervals = bench.controller()->intervals();
    // Longer than the program is given here, for the 2 s of the grinder.
    intervals.rebootDelayMs = 600000;
    bench.controller()->setIntervals(intervals);
    QVERIFY(script.start());
    QVERIFY(bench.waitForState(SW::SWUPDATE_EVALUATE_PACKAGE));
    ZYR_VERIFY_CALL(script.go());
    QVERIFY(bench.waitForState(SW::SWUPDATE_REBOOT));
    bench.stop();
    script.release();
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);

    bench.start();
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    QCOMPARE(bench.controller()->swUpdateState(), SW::SWUPDATE_REBOOT);
    // No check of software that was never booted.
    QVERIFY2(!bench.states.contains(QStringLiteral("STARTUP_CHECK")), qPrintable(bench.states.join(' ')));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);

    // The system comes up in the package's software.
    if (!bootIdReadable)
        QVERIFY(QFile::remove(bootId));
    bench.setRootfs(nominal, nominal);
    restart(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY(checkedAsUpdate(bench));
    QVERIFY2(bench.states.contains(QStringLiteral("UPDATE_COMPLETED")), qPrintable(bench.states.join(' ')));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 1);
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

// The update script hands the installation to a program of its own, which then stays
// silent: the step's time-out fails it as any silent step, but no second installation starts
// while that program may still write; a start meanwhile follows nothing and reports nothing
// again, and the program's end frees the claim.
void TestSwUpdateRestart::silentHandOverFailsByItsTimeout()
{
    RestartBench bench;
    const QString childFile = bench.root().file(QStringLiteral("/tmp/child.pid"));
    Script script(bench,
                  QStringLiteral("setsid sleep 300 > /dev/null 2>&1 < /dev/null &\n"
                                 "echo $! > '%1.new' && mv '%1.new' '%1'")
                      .arg(childFile));
    bench.start();
    QVERIFY(waitForMode(bench));
    // Written again: the first start's check removed the packages it found.
    writeFile(script.package(), "package");
    SW::Intervals intervals = bench.controller()->intervals();
    // The step's time-out, for the 15 minutes of the grinder; the script is looked for often.
    intervals.installStepTimeoutMs = 2000;
    intervals.installerPollMs = 20;
    bench.controller()->setIntervals(intervals);
    QVERIFY(script.start());
    QVERIFY(bench.waitForState(SW::SWUPDATE_EVALUATE_PACKAGE));
    ZYR_VERIFY_CALL(script.go());
    ZYR_TRY_VERIFY(QFile::exists(childFile), TestWait::SafetyNetMs);
    const pid_t child = pid_t(readFile(childFile).trimmed().toInt());
    QVERIFY(child > 0);
    QVERIFY(bench.waitForIdle());
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED));
    script.release();
    QVERIFY(InstallationClaim::isRunning());
    InstallationClaim next;
    const QString nextPackage = bench.root().file(QStringLiteral("/storage/next.swu"));
    QVERIFY(!next.claim(nextPackage));
    qWarning() << "DEBUG" << readFile(script.package()) << UploadClaim::isClaimed(script.package())
               << readFile(QDir::tempPath() + "/ZyrInstallation.installer");

    restart(bench);
    QVERIFY(waitForMode(bench));
    QVERIFY2(!bench.states.contains(QStringLiteral("UPLOAD_COMPLETED")), qPrintable(bench.states.join(' ')));
    QVERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED));
    QVERIFY(InstallationClaim::isRunning());
    QCOMPARE(readFile(script.package()), QByteArray("package"));

    QCOMPARE(::kill(child, SIGKILL), 0);
    ZYR_TRY_VERIFY(!InstallationClaim::isRunning(), TestWait::SafetyNetMs);
    QVERIFY(next.claim(nextPackage));
}

// The update script hands the installation to a program of its own and ends; the program is
// killed and started again meanwhile. The start follows the installation that still runs
// (no check over it), and the handed-over steps lead to one reboot.
void TestSwUpdateRestart::handOverIsFollowedAfterARestart()
{
    RestartBench bench;
    const QString handOver = bench.root().file(QStringLiteral("/tmp/hand-over"));
    const QString taken = bench.root().file(QStringLiteral("/tmp/steps-taken"));
    const QString package = bench.root().file(QStringLiteral("/storage/update.swu"));
    bench.root().installStub(QStringLiteral("start_update.sh"),
                             QStringLiteral("export ZYR_ROOT='%1' SWUPDATE_WRITER='%2' ROOTFS_VERSION='%3' "
                                            "STEP_TAKEN='%4' HAND_OVER='%5'\nexec sh '%6' \"$@\"")
                                 .arg(bench.root().path(), QStringLiteral(SWUPDATE_WRITER), QString::fromLatin1(Rootfs),
                                      taken, handOver, QStringLiteral(FAKE_START_UPDATE)));
    bench.start();
    QVERIFY(waitForMode(bench));
    noteTakenStates(bench, taken);
    writeFile(package, "package");
    InstallationClaim starter;
    QVERIFY(starter.claim(package));
    QVERIFY(bench.controller()->setSwUploadCompletedState());
    QVERIFY(starter.startInstaller(QStringLiteral("start_update.sh"), { QStringLiteral("-p"), package }));
    QVERIFY(bench.waitForState(SW::SWUPDATE_EVALUATE_PACKAGE));
    ZYR_TRY_VERIFY(QFile::exists(handOver), TestWait::SafetyNetMs);

    bench.stop();
    starter.release();
    bench.start();
    noteTakenStates(bench, taken);
    QVERIFY(bench.waitForState(SW::SWUPDATE_EVALUATE_PACKAGE));
    writeFile(handOver + QStringLiteral(".go"), "go");
    ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
    // Taken from the start on: no check ran over the installation.
    QCOMPARE(bench.states, QStringList({ "UNPACK_ROOTFS", "UNPACK_APPLICATION", "REBOOT" }));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
    QCOMPARE(readFile(package), QByteArray("package"));
}

QTEST_MAIN(TestSwUpdateRestart)
#include "tst_swupdaterestart.moc"
