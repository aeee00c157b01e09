#include "EspProtocolStack.h"
#include "EventWait.h"
#include "SimProcess.h"
#include "StartStopButtonDriver.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {

bool isFifo(const QString& path)
{
    struct stat info
    { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// The script alone may wait 10 s for the board's terminal, and a loaded machine starts the
// board and the stand-ins slowly: a safety net well above that, not a measure of speed.
constexpr int ScriptDeadlineMs = 60000;

// QProcess ends a process still running at its end with SIGKILL, which a script cannot
// trap: a failed test would leave the simulator and the stand-ins running. SIGTERM lets
// the script stop them first.
// A build folder with the real simulator and a shell script with this body as ZyrUi.
bool standInBuild(const QString& build, const QByteArray& uiBody)
{
    QFile ui(build + QStringLiteral("/app/ZyrUi"));
    if (!QDir().mkpath(build + QStringLiteral("/app")) || !QDir().mkpath(build + QStringLiteral("/sim"))
        || !QFile::link(simulatorPath(), build + QStringLiteral("/sim/ZyrBoardSim")) || !ui.open(QIODevice::WriteOnly)
        || ui.write("#!/bin/sh\n" + uiBody) <= 0)
        return false;
    ui.close();
    return ui.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

class ScriptProcess : public QProcess
{
public:
    ~ScriptProcess() override
    {
        if (state() == QProcess::NotRunning)
            return;
        terminate();
        waitForFinished(ScriptDeadlineMs);
    }
};

} // namespace

class TstBoardSimProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFileInfo(simulatorPath()).isExecutable(), qPrintable(simulatorPath())); }

    void programOnAPseudoTerminal()
    {
        TestRoot root;
        QVERIFY(root.isValid());
        QProcess sim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZYR_LOAD_PROOF_LINKS"), QStringLiteral("1"));
        sim.setProcessEnvironment(env);
        sim.setProgram(simulatorPath());
        sim.setArguments({ QStringLiteral("--root"), root.path(), QStringLiteral("--pty-file"),
                           root.file(QStringLiteral("/tmp/sim.pty")) });
        sim.start();
        QVERIFY(sim.waitForStarted());
        SimOutput out(&sim);
        QString pty;
        QVERIFY(QTest::qWaitFor([&] { return !(pty = out.lineStartingWith(QStringLiteral("pty "))).isEmpty(); },
                                TestWait::SafetyNetMs));
        QVERIFY(pty.startsWith(QStringLiteral("/dev/")));
        QFile ptyFile(root.file(QStringLiteral("/tmp/sim.pty")));
        QVERIFY(ptyFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(ptyFile.readAll()).trimmed(), pty);
        const QString fifo = root.file(QStringLiteral("/tmp/ZyrBoardSim.ctl"));
        QVERIFY(isFifo(fifo));

        EspProtocolStack stack;
        stack.setPingInterval(50);
        stack.setAliveDelay(50);
        // The link's supervision is only what the pongs-off step is about: until then a
        // stalled board must not end the link.
        stack.setRepeatDelay(EspProtocolStack::LoadProofRepeatDelayMs);
        stack.setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
        StartStopButtonDriver button(ZyrProtocol::DriverId::StartStopButton);
        button.create(&stack);
        QVERIFY(stack.openPort(pty));
        QVERIFY(QTest::qWaitFor([&] { return button.buttonState() == StartStopButtonDriver::Released; },
                                TestWait::SafetyNetMs));

        // Commands on stdin.
        sim.write("press\n");
        QVERIFY(QTest::qWaitFor([&] { return button.buttonState() == StartStopButtonDriver::Pressed; },
                                TestWait::SafetyNetMs));
        QVERIFY(QTest::qWaitFor([&] { return out.count(QStringLiteral("reply ok")) == 1; }, TestWait::SafetyNetMs));

        // Commands through the FIFO; a writer may come and go.
        stack.setAliveTimeout(300);
        for (const char* command : { "release\n", "pongs off\n" }) {
            QFile control(fifo);
            QVERIFY(control.open(QIODevice::WriteOnly));
            control.write(command);
        }
        QVERIFY(QTest::qWaitFor([&] { return !stack.isAlive(); }, TestWait::SafetyNetMs));
        QCOMPARE(button.buttonState(), StartStopButtonDriver::Invalid);

        sim.write("state\n");
        QVERIFY(QTest::qWaitFor([&] { return out.lastLineStartingWith(QStringLiteral("reply {")).size() > 0; },
                                TestWait::SafetyNetMs));
        const QJsonObject state
            = QJsonDocument::fromJson(("{" + out.lastLineStartingWith(QStringLiteral("reply {"))).toUtf8()).object();
        QCOMPARE(state.value(QStringLiteral("pongs")).toBool(true), false);
        QCOMPARE(state.value(QStringLiteral("pty")).toString(), pty);
        QVERIFY(state.value(QStringLiteral("statusRequests")).toInt() >= 1);

        // An orderly end on SIGTERM: the FIFO goes with it.
        sim.terminate();
        QVERIFY(sim.waitForFinished(TestWait::SafetyNetMs));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QVERIFY(!QFileInfo::exists(fifo));
    }

    // Two boards given one link, the second while the first runs: the name leads to the
    // newer, the older's end leaves it there, and the link goes with the board it leads to.
    void linkIsTakenOverAndGoesWithItsBoard()
    {
        TestRoot root;
        const QString link = root.file(QStringLiteral("/dev/ttySTM2"));
        QProcess boards[2];
        QString ptys[2];
        for (int i = 0; i < 2; ++i) {
            boards[i].start(simulatorPath(), { QStringLiteral("--link"), link, QStringLiteral("--no-stdin") });
            QVERIFY(boards[i].waitForStarted());
            SimOutput out(&boards[i]);
            QVERIFY(QTest::qWaitFor([&] { return !(ptys[i] = out.lineStartingWith(QStringLiteral("pty "))).isEmpty(); },
                                    TestWait::SafetyNetMs));
            // The link leads to this board's pty.
            QCOMPARE(QFileInfo(link).canonicalFilePath(), ptys[i]);
        }
        boards[0].terminate();
        QVERIFY(boards[0].waitForFinished(TestWait::SafetyNetMs));
        QCOMPARE(QFileInfo(link).canonicalFilePath(), ptys[1]);
        boards[1].terminate();
        QVERIFY(boards[1].waitForFinished(TestWait::SafetyNetMs));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link + QStringLiteral(".owner")));
    }

    void quitCommandEndsTheProgram()
    {
        TestRoot root;
        QProcess sim;
        sim.start(simulatorPath(), { QStringLiteral("--control"), root.file(QStringLiteral("/tmp/ctl")) });
        QVERIFY(sim.waitForStarted());
        SimOutput out(&sim);
        QVERIFY(QTest::qWaitFor([&] { return !out.lineStartingWith(QStringLiteral("pty ")).isEmpty(); },
                                TestWait::SafetyNetMs));
        sim.write("bogus\nquit\n");
        QVERIFY(sim.waitForFinished(TestWait::SafetyNetMs));
        QCOMPARE(sim.exitCode(), 0);
        QCOMPARE(out.lineStartingWith(QStringLiteral("reply error: ")), QStringLiteral("unknown command bogus"));
    }

    void runWithSimStartsAndStopsTheBoard()
    {
        TestRoot root;
        QTemporaryDir build;
        // A stand-in for ZyrUi: notes its arguments, checks the port and leaves a command.
        QVERIFY(standInBuild(build.path(),
                             "printf '%s\\n' \"$@\" > \"$ZYR_ROOT/tmp/ui-args\"\n"
                             "[ -c \"$2\" ] && echo port-is-a-terminal >> \"$ZYR_ROOT/tmp/ui-args\"\n"
                             "echo press > \"$ZYR_ROOT/tmp/ZyrBoardSim.ctl\"\n"
                             "exit 3\n"));

        ScriptProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZYR_ROOT"), root.path());
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("/bin/bash"),
                     { TestRoot::sourceDir() + QStringLiteral("/sim/run-with-sim.sh"), build.path(), root.path(),
                       QStringLiteral("--extra") });
        QVERIFY(script.waitForFinished(ScriptDeadlineMs));
        QCOMPARE(script.exitCode(), 3);

        QFile args(root.file(QStringLiteral("/tmp/ui-args")));
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        // The board's link in the root, not its pty's number.
        QCOMPARE(lines.at(0), QStringLiteral("-p"));
        QCOMPARE(lines.at(1), root.file(QStringLiteral("/dev/ttySTM2")));
        QCOMPARE(lines.at(2), QStringLiteral("--extra"));
        QCOMPARE(lines.at(3), QStringLiteral("port-is-a-terminal"));

        // The simulator ended with the script: it removed its FIFO and said goodbye.
        QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("/tmp/ZyrBoardSim.ctl"))));
        QFile log(root.file(QStringLiteral("/tmp/ZyrBoardSim.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logText = log.readAll();
        QVERIFY2(logText.contains("\nexit 0\n"), logText.constData());
        // Its link went with it.
        QVERIFY(!QFileInfo(root.file(QStringLiteral("/dev/ttySTM2"))).isSymLink());
    }

    // A ZYR_ROOT left exported from another run: nothing starts, on neither root.
    void runWithSimRefusesAnotherRoot()
    {
        TestRoot root;
        TestRoot other;
        QTemporaryDir build;
        QVERIFY(standInBuild(build.path(), "touch \"$ZYR_ROOT/tmp/ui-ran\"\n"));

        ScriptProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZYR_ROOT"), other.path());
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("/bin/bash"),
                     { TestRoot::sourceDir() + QStringLiteral("/sim/run-with-sim.sh"), build.path(), root.path() });
        QVERIFY(script.waitForFinished(ScriptDeadlineMs));
        QCOMPARE(script.exitCode(), 2);
        QVERIFY(script.readAllStandardError().contains("is not the root given"));
        for (const TestRoot* each : { &root, &other }) {
            QVERIFY(!QFileInfo::exists(each->file(QStringLiteral("/tmp/ui-ran"))));
            QVERIFY(!QFileInfo::exists(each->file(QStringLiteral("/tmp/ZyrBoardSim.log"))));
            QVERIFY(!QFileInfo(each->file(QStringLiteral("/dev/ttySTM2"))).isSymLink());
        }
    }

    // The factory test program: started at once with --ktest, or in place of ZyrUi once ZyrUi
    // has run the platform's switch script, on the same board and with the platform's own
    // command line.
    void runWithSimStartsTheTestProgram_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("uiRuns");
        QTest::addColumn<QStringList>("ktestArgs");

        // The logging options go along, ZyrUi's own ones stay behind.
        QTest::newRow("switch from ZyrUi")
            << QStringList{ QStringLiteral("-D"), QStringLiteral("3"), QStringLiteral("-m"), QStringLiteral("2"),
                            QStringLiteral("-z") }
            << true << QStringList{ QStringLiteral("-D"), QStringLiteral("3"), QStringLiteral("-z") };
        QTest::newRow("--ktest") << QStringList{ QStringLiteral("--ktest"), QStringLiteral("-D"), QStringLiteral("3") }
                                 << false << QStringList{ QStringLiteral("-D"), QStringLiteral("3") };
    }

    void runWithSimStartsTheTestProgram()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, uiRuns);
        QFETCH(QStringList, ktestArgs);

        TestRoot root;
        QTemporaryDir build;
        for (const char* dir : { "/app", "/sim", "/ktest" })
            QVERIFY(QDir().mkpath(build.path() + QLatin1String(dir)));
        QVERIFY(QFile::link(simulatorPath(), build.path() + QStringLiteral("/sim/ZyrBoardSim")));
        const auto standIn = [&build](const QString& path, const QByteArray& body) {
            QFile file(build.path() + path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write("#!/bin/sh\n" + body);
            file.close();
            return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        };
        // ZyrUi answers test step 1 as the real one does, then runs until it is ended.
        QVERIFY(standIn(QStringLiteral("/app/ZyrUi"),
                        "printf '%s\\n' \"$@\" > \"$ZYR_ROOT/tmp/ui-args\"\n"
                        "\"$ZYR_ROOT/platform-bin/switchKtestApp.sh\"\n"
                        "exec sleep 60\n"));
        QVERIFY(standIn(QStringLiteral("/ktest/ZyrKTest"),
                        "printf '%s\\n' \"$@\" > \"$ZYR_ROOT/tmp/ktest-args\"\n"
                        "[ -c \"$2\" ] && echo port-is-a-terminal >> "
                        "\"$ZYR_ROOT/tmp/ktest-args\"\n"
                        "exit 5\n"));

        ScriptProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZYR_ROOT"), root.path());
        script.setProcessEnvironment(env);
        script.start(
            QStringLiteral("/bin/bash"),
            QStringList{ TestRoot::sourceDir() + QStringLiteral("/sim/run-with-sim.sh"), build.path(), root.path() }
                + options);
        QVERIFY(script.waitForFinished(ScriptDeadlineMs));
        QCOMPARE(script.exitCode(), 5);

        QCOMPARE(QFileInfo::exists(root.file(QStringLiteral("/tmp/ui-args"))), uiRuns);
        QFile args(root.file(QStringLiteral("/tmp/ktest-args")));
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3 + ktestArgs.size());
        QCOMPARE(lines.at(0), QStringLiteral("-p"));
        QCOMPARE(lines.at(1), root.file(QStringLiteral("/dev/ttySTM2")));
        QCOMPARE(lines.mid(2, ktestArgs.size()), ktestArgs);
        QCOMPARE(lines.last(), QStringLiteral("port-is-a-terminal"));

        // The switch is recorded like every platform call and leaves nothing behind.
        QFile calls(root.file(QStringLiteral("/platform-bin/calls.log")));
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QCOMPARE(calls.readAll(), uiRuns ? QByteArray("switchKtestApp.sh\n") : QByteArray());
        QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("/tmp/ZyrUi.pid"))));
        QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("/tmp/switch-to-ZyrKTest"))));
        QFile log(root.file(QStringLiteral("/tmp/ZyrBoardSim.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(log.readAll().contains("\nexit 0\n"), "the simulator did not end with the script");
    }
};

QTEST_GUILESS_MAIN(TstBoardSimProcess)
#include "tst_boardsimprocess.moc"
