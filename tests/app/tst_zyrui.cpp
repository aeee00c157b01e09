/*
 * Drives the built UI program from outside, as a child process on a temporary root, and judges it
 * by its output, its exit status and the files it leaves there. The tests that need a board write
 * one to the root before the start, since the child reads it while starting. They then wait for a
 * known output line, send a signal and check how the program ends. Waits share one limit, so a
 * hanging child fails its test instead of blocking the run.
 */
#include "AppTestSupport.h"
#include "ChildProgram.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace AppTest;
using ChildProgram::lines;
using ChildProgram::waitForOutput;

// A pseudo-terminal pair in raw mode; the program opens the slave end as its serial port.
class PseudoTerminal
{
public:
    // A failed step leaves the slave name empty, which the test checks before it uses the pair.
    PseudoTerminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave end can be opened only after grantpt and unlockpt have both succeeded on the
        // master.
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        termios tio;
        // The settings belong to the pair, so raw mode set here also holds for the end that the
        // program opens. Without it the line discipline would echo bytes and translate line ends.
        if (tcgetattr(m_master, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_master, TCSANOW, &tio);
        }
        // ptsname returns a static buffer that a later call overwrites, so the name is copied at
        // once.
        m_slaveName = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~PseudoTerminal()
    {
        // Also reached when a later step of the constructor failed, as the descriptor is then
        // already open.
        if (m_master >= 0)
            close(m_master);
    }
    QString slaveName() const { return m_slaveName; }

private:
    int m_master = -1;
    QString m_slaveName;
};

class TestZyrUi : public QObject
{
    Q_OBJECT

private slots:
    void help();
    void bannerOptionsAndSigterm();
    void defaultOptions();
    void refusesWithoutRoot();
    void exceptionWhileComposing();
    void noLeakOnStartAndStop();
    void noProgramBeforeFirstFrame();

private:
    // With withRoot false the child gets an environment built without the root, although the
    // TestRoot object exists.
    void startProgram(QProcess& process, const TestRoot& root, const QStringList& arguments, bool withRoot = true);
};

// In a build with -DZYR_SANITIZE=ON, LeakSanitizer checks the child at its end; Qt's own
// lasting allocations are suppressed (lsan-qt.supp), and the minimal platform leaks none.
void TestZyrUi::startProgram(QProcess& process, const TestRoot& root, const QStringList& arguments, bool withRoot)
{
    QProcessEnvironment env = ChildProgram::environment(withRoot ? &root : nullptr);
    // The options go in for every build; a program built without the sanitizer ignores the
    // variable.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=%1/tests/app/lsan-qt.supp:fast_unwind_on_malloc=0:print_suppressions=0")
                   .arg(TestRoot::sourceDir()));
    ChildProgram::start(process, QStringLiteral(ZYRUI_PATH), arguments, env);
}

void TestZyrUi::help()
{
    TestRoot root;
    QProcess process;
    // No board is written here: the help text has to come without one.
    startProgram(process, root, { QStringLiteral("--help") });
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAll());
    QVERIFY2(text.contains(QLatin1String("-p, --port <serial port>")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("serial port of ESP (default: /dev/ttySTM2)")));
    QVERIFY(text.contains(QLatin1String("-m, --mcu_debug <MCU debug level>")));
    QVERIFY(text.contains(QLatin1String("MCU protocol debug level (default: 0)")));
    QVERIFY(text.contains(QLatin1String("-D, --debuglevel")));
    // The command line is handled before the banner.
    QVERIFY(!text.contains(QLatin1String("Press CTRL-C to quit application")));
}

void TestZyrUi::bannerOptionsAndSigterm()
{
    TestRoot root;
    writeBoard(root, "P01Q", "2", "00:1A:2B");
    // Declared before the process, so it is destroyed after it: the master end stays open for as
    // long as the child may use the port.
    PseudoTerminal pty;
    QVERIFY(!pty.slaveName().isEmpty());

    QProcess process;
    // "abc" is no number, and the level reported further down is 0, so a malformed value ends up
    // as the default.
    startProgram(process, root,
                 { QStringLiteral("-p"), pty.slaveName(), QStringLiteral("-m"), QStringLiteral("abc"),
                   QStringLiteral("-D"), QStringLiteral("3"), QStringLiteral("-z") });
    QVERIFY(process.waitForStarted(TestWait::SafetyNetMs));
    QByteArray output;
    // Waiting for this late line means that the banner and the option lines checked below have
    // already been printed.
    QVERIFY(waitForOutput(process, output, "MainStatemachine::lateInit()", TestWait::SafetyNetMs));

    const QStringList out = lines(output);
    // Guards the fixed indexes below, because at() asserts when the index is out of range.
    QVERIFY(out.size() > 7);
    const QString rule(48, QLatin1Char('='));
    QVERIFY(!out.at(0).isEmpty());
    QCOMPARE(out.at(1), rule);
    // The values change with each build, so only their form is checked: a version without spaces,
    // then a date as two, two and four digits.
    QVERIFY2(QRegularExpression("^Version \\S+ from \\d\\d\\.\\d\\d\\.\\d{4}$").match(out.at(2)).hasMatch(),
             qPrintable(out.at(2)));
    QVERIFY2(QRegularExpression("^Build \\d+ from \\d\\d\\.\\d\\d\\.\\d{4}$").match(out.at(3)).hasMatch(),
             qPrintable(out.at(3)));
    QVERIFY2(QRegularExpression("^Branch \\S+ SHA [0-9a-f]{40}$").match(out.at(4)).hasMatch(), qPrintable(out.at(4)));
    QCOMPARE(out.at(5), rule);
    QCOMPARE(out.at(6), QStringLiteral("Press CTRL-C to quit application"));

    QVERIFY(out.contains(QStringLiteral("(D) MainStatemachine::setSerialPort() \"%1\"").arg(pty.slaveName())));
    QVERIFY(out.contains(QStringLiteral("(D) MainStatemachine::setMcuDebugLevel() 0")));
    QVERIFY(out.contains(QStringLiteral("(I) ######### Application Loop starts #########")));
    // The watchdog is served.
    ZYR_TRY_VERIFY(readFile(root.file(QStringLiteral("/dev/watchdog"))).contains('1'), TestWait::SafetyNetMs);

    ::kill(process.processId(), SIGTERM);
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
    // Adds what came after the last wait, so that the final line of the whole run can be checked.
    output += process.readAll();
    // QProcess reports CrashExit for a child killed by a signal. NormalExit therefore shows that
    // the program caught SIGTERM and ended by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QStringList all = lines(output);
    // SIGTERM is number 15; the two spaces before it are part of the expected text.
    QVERIFY(all.contains(QStringLiteral("(W) quit the application by signal  15")));
    QCOMPARE(all.last(), QStringLiteral("(I) Exit UI!"));
    // Closed, never disarmed.
    QVERIFY(!readFile(root.file(QStringLiteral("/dev/watchdog"))).contains('V'));
}

void TestZyrUi::defaultOptions()
{
    TestRoot root;
    writeBoard(root, "P01R", "3", "00:1A:2B");
    QProcess process;
    startProgram(process, root, { QStringLiteral("-D"), QStringLiteral("3"), QStringLiteral("-z") });
    QByteArray output;
    QVERIFY(waitForOutput(process, output, "Application Loop starts", TestWait::SafetyNetMs));
    const QStringList out = lines(output);
    // Without -p the default port is looked up below the test root, not in the real /dev of the
    // machine.
    QVERIFY(
        out.contains(QStringLiteral("(D) MainStatemachine::setSerialPort() \"%1\"").arg(root.file("/dev/ttySTM2"))));
    QVERIFY(out.contains(QStringLiteral("(D) MainStatemachine::setMcuDebugLevel() 0")));

    ::kill(process.processId(), SIGINT);
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(lines(output + process.readAll()).last(), QStringLiteral("(I) Exit UI!"));
}

void TestZyrUi::refusesWithoutRoot()
{
    TestRoot root;
    QProcess process;
    startProgram(process, root, {}, false);
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString text = QString::fromUtf8(process.readAll());
    // The message has to name the missing variable, and the next check shows that the refusal
    // comes before the banner.
    QVERIFY2(text.contains(QLatin1String("ZYR_ROOT")), qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("Press CTRL-C")));
}

void TestZyrUi::exceptionWhileComposing()
{
    TestRoot root;
    // This board is not a P01, which makes the creation of the couple throw while the application
    // is put together.
    writeBoard(root, "P02", "1", "00:1A:2B");
    QProcess process;
    startProgram(process, root, { QStringLiteral("-z"), QStringLiteral("-D"), QStringLiteral("2") });
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QStringList out = lines(process.readAll());
    // indexOf gives -1 for a missing line, so the check below fails then, and also if nothing was
    // printed before it.
    const int caught = out.indexOf(QStringLiteral("(C) Caught unspecified exception!"));
    QVERIFY2(caught > 0, qPrintable(out.join('\n')));
    QVERIFY(out.contains(QStringLiteral("(C) DddCouple::create(): detect unknown variant (not P01)")));
    QCOMPARE(out.last(), QStringLiteral("(I) Exit UI!"));
    // The exception line is directly followed by the exit line: with 12 lines of output it has
    // index 10 and the exit line index 11.
    QCOMPARE(caught, out.size() - 2);
    QVERIFY(!out.contains(QStringLiteral("(I) ######### Application Loop starts #########")));
}

// Meaningful in a build with -DZYR_SANITIZE=ON: LeakSanitizer fails the exit code on a leak.
void TestZyrUi::noLeakOnStartAndStop()
{
    TestRoot root;
    writeBoard(root, "P01Q", "2", "00:1A:2B");
    QProcess process;
    startProgram(process, root, { QStringLiteral("-z"), QStringLiteral("-D"), QStringLiteral("2") });
    QByteArray output;
    QVERIFY(waitForOutput(process, output, "MainStatemachine::lateInit()", TestWait::SafetyNetMs));
    ::kill(process.processId(), SIGTERM);
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
    output += process.readAll();
    // Checked before the exit code, so that a failure shows the sanitizer's report and not just a
    // number.
    QVERIFY2(!output.contains("LeakSanitizer") && !output.contains("AddressSanitizer"), output.constData());
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(lines(output).last(), QStringLiteral("(I) Exit UI!"));
}

// The start waits for no process: every platform program on the root, the real tools too,
// records its call, and none is there at the first frame or once the web API knows the
// partitions.
void TestZyrUi::noProgramBeforeFirstFrame()
{
    TestRoot root(TestRoot::Board);
    const QDir bin(root.file(QStringLiteral("/platform-bin")));
    // entryList returns a finished list, so replacing the programs inside the loop does not
    // disturb it. QDir::System also brings in links whose target is missing.
    for (const QString& program : bin.entryList(QDir::Files | QDir::System)) {
        // The log lies beside the programs and must not become a stub. Each stub appends its own
        // name and arguments to it: "tool a b" adds the line "tool a b".
        if (program != QLatin1String("calls.log"))
            root.installStub(program, QStringLiteral("printf '%s\\n' \"${0##*/} $*\" >> \"${0%/*}/calls.log\""));
    }
    // Built here instead of through startProgram, because this test needs a platform and a backend
    // that really render frames without a display.
    QProcessEnvironment env = ChildProgram::environment(&root);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    // Turns on Qt Quick's own render loop timing messages, which supply the "Frame rendered" line
    // awaited below.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    QProcess process;
    ChildProgram::start(process, QStringLiteral(ZYRUI_PATH),
                        { QStringLiteral("-D"), QStringLiteral("3"), QStringLiteral("-z") }, env);
    QByteArray output;
    QVERIFY2(waitForOutput(process, output, "Frame rendered", TestWait::SafetyNetMs), output.right(2000).constData());
    QCOMPARE(root.calls(), QStringList());
    // Nor later for the partitions that the web API reports.
    QVERIFY2(waitForOutput(process, output, "JsonApi: active partitions", TestWait::SafetyNetMs),
             output.right(2000).constData());
    QCOMPARE(root.calls(), QStringList());
    ::kill(process.processId(), SIGTERM);
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
}

// The test itself needs only a core application, since the user interface lives in the child
// process.
QTEST_GUILESS_MAIN(TestZyrUi)
#include "tst_zyrui.moc"
