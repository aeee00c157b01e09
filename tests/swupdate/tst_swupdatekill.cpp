// ZyrUi killed in the middle of an update and started again reaches a defined end: the
// update completed, the roll-back done, or rolled back and reported.
#include "AppTestSupport.h"

#include <QProcess>
#include <QtTest>

#include <signal.h>

using namespace AppTest;

namespace {

// The release name written to /etc/issue in all rows. /storage/rootfs_version repeats it when
// rootfsOk is true and holds 7-release-ffff otherwise, so the two files disagree.
const QByteArray Rootfs = "7-release-a1b2";

} // namespace

class TestSwUpdateKill : public QObject
{
    Q_OBJECT

private slots:
    void killedAndRestarted_data();
    void killedAndRestarted();

private:
    static void startProgram(QProcess& process, const TestRoot& root);
    // Read from disk on each call, so a poll sees what the running program has saved, which is
    // also what the next start will find.
    static QString fileState(const TestRoot& root)
    {
        return readJson(root.file(QStringLiteral("/storage/SoftwareUpdateState.json")))
            .value(QStringLiteral("State"))
            .toString();
    }
};

void TestSwUpdateKill::startProgram(QProcess& process, const TestRoot& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=%1/tests/app/lsan-qt.supp:fast_unwind_on_malloc=0:print_suppressions=0")
                   .arg(TestRoot::sourceDir()));
    // Both starts get the same root, so the second one finds the state file that the killed one
    // left behind.
    env.insert(QStringLiteral("ZYR_ROOT"), root.path());
    env.insert(QStringLiteral("TMPDIR"), root.file(QStringLiteral("/tmp")));
    process.setProcessEnvironment(env);
    // With the two streams merged, readAll() returns the log text whichever of them it was written
    // to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // No board on the default port: the check gives up on the driver board and goes on.
    process.start(QStringLiteral(ZYRUI_PATH), { QStringLiteral("-z"), QStringLiteral("-D"), QStringLiteral("3") });
}

void TestSwUpdateKill::killedAndRestarted_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("rootfsOk");
    // A state of the file, or "rollback" for the first roll-back command.
    QTest::addColumn<QString>("killAt");
    QTest::addColumn<QString>("endLog");
    QTest::addColumn<QString>("endCall");

    QTest::newRow("in the check of the new software") << "Update"
                                                      << "REBOOT" << true << "ESP_CHECK_INTERFACE"
                                                      << "activateUpdateCompletedState" << QString();
    // The rootfs names differ here, so the program starts a roll-back by itself and is killed
    // while the stub hangs in it.
    QTest::newRow("in the roll-back") << "Update"
                                      << "REBOOT" << false << "rollback"
                                      << "SqliteNotificationType_SW_UPDATE_STARTUP_FAILED"
                                      << "reboot";
    // Same state and kill point as the first row. Only Process differs, so the expected end is a
    // reported roll-back instead of a completed update.
    QTest::newRow("in the check of the restored software")
        << "Rollback"
        << "REBOOT" << true << "ESP_CHECK_INTERFACE"
        << "SqliteNotificationType_SW_UPDATE_ROLLED_BACK" << QString();
}

void TestSwUpdateKill::killedAndRestarted()
{
    QFETCH(QString, process);
    QFETCH(QString, state);
    QFETCH(bool, rootfsOk);
    QFETCH(QString, killAt);
    QFETCH(QString, endLog);
    QFETCH(QString, endCall);

    Frame frame;
    const TestRoot& root = frame.root;
    writeFile(root.file(QStringLiteral("/config/mcu_ignored")), "");
    writeFile(root.file(QStringLiteral("/etc/issue")), "Welcome to QAL_ZYR." + Rootfs + " \\n \\l\n");
    writeFile(root.file(QStringLiteral("/storage/rootfs_version")),
              "Welcome to QAL_ZYR." + (rootfsOk ? Rootfs : QByteArray("7-release-ffff")) + " \\n \\l\n");
    // Seeds the state that the first start picks up, as if the program came up after the reboot of
    // an update or roll-back.
    writeFile(root.file(QStringLiteral("/storage/SoftwareUpdateState.json")),
              "{\"Process\": \"" + process.toUtf8() + "\", \"State\": \"" + state.toUtf8() + "\"}");
    // The stub logs its arguments before it hangs, so the killed call is counted too. exec keeps
    // the shell's pid for sleep, so the pid stored here is the one to kill. The .done file stays,
    // so later calls return at once.
    const QString pidFile = root.file(QStringLiteral("/tmp/rollback.pid"));
    // The first roll-back hangs until the program is killed.
    root.installStub(QStringLiteral("rollback"),
                     QStringLiteral("printf 'rollback %s\\n' \"$*\" >> '%1'\n"
                                    "if [ ! -e '%2.done' ]; then echo $$ > '%2'; : > '%2.done'; exec sleep 30; fi")
                         .arg(root.file(QStringLiteral("/platform-bin/calls.log")), pidFile));

    QProcess first;
    startProgram(first, root);
    QVERIFY(first.waitForStarted(TestWait::SafetyNetMs));
    // The shell creates the pid file before echo fills it, so existence alone could yield an empty
    // pid.
    if (killAt == QLatin1String("rollback"))
        ZYR_TRY_VERIFY(QFile::exists(pidFile) && !readFile(pidFile).trimmed().isEmpty(), TestWait::SafetyNetMs);
    else
        ZYR_TRY_VERIFY(fileState(root) == killAt, TestWait::SafetyNetMs);
    ::kill(pid_t(first.processId()), SIGKILL);
    // The first program must be gone before the second starts, since both work on the same files.
    QVERIFY(first.waitForFinished(TestWait::SafetyNetMs));
    // SIGKILL ends only the program itself; its stub would sleep on for up to 30 seconds.
    if (QFile::exists(pidFile))
        ::kill(pid_t(readFile(pidFile).trimmed().toInt()), SIGKILL);

    QProcess second;
    startProgram(second, root);
    QByteArray output;
    // The state alone proves nothing, as the file was seeded with REBOOT, so the log text and any
    // expected call must be there too.
    const bool ended = Frame::waitFor(
        [&] {
            // Appended, because readAll() hands out each byte once and a log line may arrive in
            // pieces.
            output += second.readAll();
            return output.contains(endLog.toUtf8())
                && (fileState(root) == QLatin1String("IDLE") || fileState(root) == QLatin1String("REBOOT"))
                && (endCall.isEmpty() || countCalls(root, endCall) == 1);
        },
        TestWait::SafetyNetMs);
    second.terminate();
    QVERIFY(second.waitForFinished(TestWait::SafetyNetMs));
    QVERIFY2(ended, output.right(3000).constData());
    // The first "rollback app" comes from the killed run, the other two calls from the second.
    if (killAt == QLatin1String("rollback")) {
        // The roll-back ran again, whole, and the system reboots into the restored software.
        QCOMPARE(root.calls().filter(QStringLiteral("rollback")),
                 QStringList({ "rollback app", "rollback app", "rollback rootfs" }));
        QCOMPARE(readJson(root.file(QStringLiteral("/storage/SoftwareUpdateState.json"))).value("Process").toString(),
                 QStringLiteral("Rollback"));
    } else {
        // calls.log is shared by both runs, so this covers the killed one as well.
        QCOMPARE(countCalls(root, QStringLiteral("rollback")), 0);
    }
}

QTEST_MAIN(TestSwUpdateKill)
#include "tst_swupdatekill.moc"
