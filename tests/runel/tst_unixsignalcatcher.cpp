/*
 * Starts the helper program as a child, sends it signals and judges the signal catcher by the
 * child's output and the way it exits. startReady has to succeed before a signal is sent, since
 * one that arrives before the handlers are in place would meet the default action.
 */
#include "HelperProcess.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

// The catcher changes process-wide signal handling, so it runs in a child: the helper
// installs it for SIGQUIT, SIGINT, SIGTERM and SIGHUP, says "ready" and runs its loop.
class TstUnixSignalCatcher : public QObject
{
    Q_OBJECT

private:
    static bool startReady(QProcess& child, const QStringList& extra = {})
    {
        return startHelper(child, QStringList{ "-D", "1", "-z", "signals" } + extra, "ready\n");
    }

private slots:
    void listedSignalEndsTheLoopWithOneWarning_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGQUIT") << int(SIGQUIT);
    }
    void listedSignalEndsTheLoopWithOneWarning()
    {
        QFETCH(int, signalNumber);
        QProcess child;
        QVERIFY(startReady(child));
        QCOMPARE(::kill(pid_t(child.processId()), signalNumber), 0);
        QVERIFY(child.waitForFinished(TestWait::SafetyNetMs));
        // A signal that is not caught would end the child as CrashExit. NormalExit with code 0
        // shows that the event loop returned and the program ended by itself.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Two blanks before the number: the text's own and the stream's.
        QCOMPARE(child.readAllStandardOutput(),
                 QByteArray("(W) quit the application by signal  ") + QByteArray::number(signalNumber)
                     + "\nexec returned 0\n");
        QCOMPARE(child.readAllStandardError(), QByteArray());
    }

    void signalBeforeTheLoopRunsStillEndsIt()
    {
        QProcess child;
        QVERIFY(startReady(child, { "raise" }));
        QVERIFY(child.waitForFinished(TestWait::SafetyNetMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Two warnings, for 15 (SIGTERM) and then 2 (SIGINT), but one return of exec: a request to
        // quit that comes before the loop runs must not get lost.
        QCOMPARE(
            child.readAllStandardOutput(),
            QByteArray(
                "(W) quit the application by signal  15\n(W) quit the application by signal  2\nexec returned 0\n"));
    }

    void unlistedSignalKeepsItsDefault()
    {
        QProcess child;
        QVERIFY(startReady(child));
        QCOMPARE(::kill(pid_t(child.processId()), SIGUSR1), 0);
        QVERIFY(child.waitForFinished(TestWait::SafetyNetMs));
        // SIGUSR1 ends a process by default, so CrashExit shows that the catcher left this signal
        // alone.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(!child.readAllStandardOutput().contains("quit the application"));
    }
};

QTEST_GUILESS_MAIN(TstUnixSignalCatcher)
#include "tst_unixsignalcatcher.moc"
