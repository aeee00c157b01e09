// ZyrKTest as a child process on a PC root: its command line, banner and orderly end.

#include "ChildProgram.h"
#include "TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using ChildProgram::lines;
using ChildProgram::waitForOutput;
using TestFiles::writeBoard;

namespace {

// The child's environment is built from the test's own TestRoot, so the root must be set up before
// this call and live until the process has ended.
void startProgram(QProcess& process, const TestRoot& root, const QStringList& arguments)
{
    ChildProgram::start(process, QStringLiteral(ZYRKTEST_PATH), arguments, ChildProgram::environment(&root));
}

} // namespace

class TestZyrKTest : public QObject
{
    Q_OBJECT

private slots:
    void help();
    void bannerAndEnd();
    void exceptionWhileComposing();
};

void TestZyrKTest::help()
{
    // Declared ahead of the process on purpose: locals are destroyed in reverse order, so the
    // QProcess is gone before its root is.
    TestRoot root;
    QProcess process;
    startProgram(process, root, { QStringLiteral("--help") });
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAll());
    QVERIFY2(text.contains(QLatin1String("-p, --port <serial port>")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("serial port of ESP (default: /dev/ttySTM2)")));
    QVERIFY(!text.contains(QLatin1String("--mcu_debug")));
    QVERIFY(text.contains(QLatin1String("-D, --debuglevel")));
}

void TestZyrKTest::bannerAndEnd()
{
    TestRoot root(TestRoot::Board);
    writeBoard(root, "P01Q");
    QProcess process;
    startProgram(process, root, { QStringLiteral("-D"), QStringLiteral("3"), QStringLiteral("-z") });
    QVERIFY(process.waitForStarted(TestWait::SafetyNetMs));
    QByteArray output;
    // The banner is compared by fixed line numbers, so the output must have grown past it before
    // it is split into lines.
    QVERIFY(waitForOutput(process, output, "MainStatemachine::setSerialPort()", 15000));

    const QStringList out = lines(output);
    const QString rule(48, QLatin1Char('='));
    QCOMPARE(out.at(1), rule);
    QCOMPARE(out.at(2), QStringLiteral("Version 01.03 from 04.09.2024"));
    QCOMPARE(out.at(5), rule);
    QCOMPARE(out.at(6), QStringLiteral("Press CTRL-C to quit application"));
    QVERIFY(
        out.contains(QStringLiteral("(D) MainStatemachine::setSerialPort() \"%1\"").arg(root.file("/dev/ttySTM2"))));
    // The station starts with full backlight (level 10 of 10).
    QFile backlight(root.file(QStringLiteral("/sys/class/backlight/backlight/brightness")));
    QVERIFY(backlight.open(QIODevice::ReadOnly));
    QCOMPARE(backlight.readAll().trimmed(), QByteArray("255"));

    // With its screen the station runs until a signal ends it; without, it ends at once.
    const bool haveScreen
        = QFile::exists(TestRoot::sourceDir() + QStringLiteral("/resources/QmlComponents/ZyrKTest.qml"));
    // A signal without a handler would give CrashExit; NormalExit with code 0 therefore shows that
    // the program catches SIGTERM and shuts down in order.
    if (haveScreen)
        ::kill(process.processId(), SIGTERM);
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
    // Appended, not assigned: the earlier bytes have already been taken from the process, and this
    // rest may begin in the middle of a line.
    output += process.readAll();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), haveScreen ? 0 : 1);
    if (!haveScreen)
        QVERIFY(output.contains("Cannot load the test screen"));
    QCOMPARE(lines(output).last(), QStringLiteral("(I) Exit UI!"));
}

// No signal is sent here, so the program has to end by itself after the exception. The exit code
// stays 0; the critical log line is what tells this end from an ordinary one.
void TestZyrKTest::exceptionWhileComposing()
{
    TestRoot root;
    writeBoard(root, "P02");
    QProcess process;
    startProgram(process, root, { QStringLiteral("-z"), QStringLiteral("-D"), QStringLiteral("2") });
    QVERIFY(process.waitForFinished(TestWait::SafetyNetMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QStringList out = lines(process.readAll());
    QVERIFY(out.contains(QStringLiteral("(C) Caught unspecified exception!")));
    QCOMPARE(out.last(), QStringLiteral("(I) Exit UI!"));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestZyrKTest)
#include "tst_zyrktest.moc"
