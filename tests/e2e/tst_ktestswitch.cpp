// ZyrUi hands the board over to the factory test program, as in the PC run: the simulated
// factory test client sends test step 1, ZyrUi starts the platform's switch script and
// ends, and ZyrKTest takes its place on the same simulated board and answers the client.
#include "ChildProcess.h"
#include "EventWait.h"
#include "SimProcess.h"
#include "TestRoot.h"

#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

class TestKTestSwitch : public QObject
{
    Q_OBJECT

private slots:
    void testStepOneSwitchesToZyrKTest();

private:
    bool control(const QString& command) const;
    QByteArray simLog() const;

    std::unique_ptr<TestRoot> m_root;
};

// One command through the simulator's control FIFO; its reply goes to its log.
bool TestKTestSwitch::control(const QString& command) const
{
    QFile fifo(m_root->file(QStringLiteral("/tmp/ZyrBoardSim.ctl")));
    return fifo.open(QIODevice::WriteOnly) && fifo.write(command.toUtf8() + '\n') > 0;
}

QByteArray TestKTestSwitch::simLog() const
{
    QFile log(m_root->file(QStringLiteral("/tmp/ZyrBoardSim.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void TestKTestSwitch::testStepOneSwitchesToZyrKTest()
{
    m_root = std::make_unique<TestRoot>(TestRoot::Board);
    QVERIFY(m_root->isValid());
    Child run(QStringLiteral("run-with-sim.sh"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYR_ROOT"), m_root->path());
    run.process().setProcessEnvironment(env);
    run.process().start(QStringLiteral("/bin/bash"),
                        { TestRoot::sourceDir() + QStringLiteral("/sim/run-with-sim.sh"), binaryDir(), m_root->path(),
                          QStringLiteral("-D"), QStringLiteral("2"), QStringLiteral("-z") });
    QVERIFY(run.process().waitForStarted(TestWait::SafetyNetMs));
    // Whatever happens, the runner ends the programs and the board it started.
    const auto stop = qScopeGuard([&run] {
        run.process().terminate();
        run.finished(10000);
    });
    const auto fail = [&run] { return qPrintable(run.tail()); };

    // ZyrUi ends its start-up check before it hands the board over.
    QVERIFY2(QTest::qWaitFor(
                 [&run] {
                     return run.has(QStringLiteral("McuDriver::updateMcuAlive() MCU alive!"))
                         && run.has(QStringLiteral("activateZyrMainstate() to MainStatemachine::ZYR_CLASSIC_MODE"));
                 },
                 30000),
             fail());
    QVERIFY(control(QStringLiteral("ktest-step 1")));
    QVERIFY2(QTest::qWaitFor([&run] { return run.has(QStringLiteral("ZyrUi ended for the factory test")); }, 15000),
             fail());
    QCOMPARE(run.count(QStringLiteral("MainStatemachine::processTestStepReceived() switch K-test app")), 1);
    QCOMPARE(m_root->calls().filter(QStringLiteral("switchKtestApp.sh")),
             QStringList{ QStringLiteral("switchKtestApp.sh") });

    // ZyrKTest runs on the board the client talks to: once its link is up, it answers the
    // step that asks for the disc distance.
    const int switchedAt = run.lineCount();
    QVERIFY2(QTest::qWaitFor(
                 [&run, switchedAt] {
                     return run.has(QStringLiteral("McuDriver::updateMcuAlive() MCU alive!"), switchedAt);
                 },
                 15000),
             fail());
    QVERIFY(run.has(QStringLiteral("ZyrKTest"), switchedAt));
    QVERIFY(control(QStringLiteral("ktest-step 9")));
    QVERIFY2(QTest::qWaitFor([&run, switchedAt] { return run.has(QStringLiteral("nTestStep=9"), switchedAt); },
                             TestWait::SafetyNetMs),
             fail());
    // The client holds the value once the station's answer is through; asked again each
    // time the board has replied.
    int asked = 0;
    QVERIFY(QTest::qWaitFor(
        [this, &asked] {
            const QByteArray log = simLog();
            if (log.contains("\"dddValue\":{"))
                return true;
            if (log.count("reply {") >= asked && control(QStringLiteral("ktest-state")))
                ++asked;
            return false;
        },
        5000));

    // A signal to the runner ends ZyrKTest and the board.
    run.process().terminate();
    QVERIFY(run.finished(10000));
    QVERIFY2(run.has(QStringLiteral("Exit UI!"), switchedAt), fail());
    QVERIFY(simLog().contains("\nexit 0\n"));
}

QTEST_GUILESS_MAIN(TestKTestSwitch)
#include "tst_ktestswitch.moc"
