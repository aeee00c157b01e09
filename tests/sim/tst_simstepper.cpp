// The simulated stepper's control commands, sent as text through the control FIFO of a
// running ZyrBoardSim, as the HMI sees their effect: the stepper driver's reports over the
// pseudo-terminal and the disc distance that the simulated sensors give under the root.
#include "AgsaTestSupport.h"
#include "EventWait.h"
#include "SimProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr double Start = 400.0;
constexpr int MoveSteps = 2000;
constexpr int MoveFrequency = 4000;
// The disc travel of the move: 2000 steps at 53.12 steps a unit.
constexpr double FullTravel = MoveSteps / SimDiscSensors::StepsPerDddUnit;

} // namespace

class TstSimStepper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void helpListsTheStepperCommands();
    void commandsChangeTheStepper_data();
    void commandsChangeTheStepper();

private:
    QString send(const QString& line);
    EspStepperMotorDriver* stepper() const { return m_esp.agsaStepperMotorDriver(); }
    bool settledAt(double distance) const
    {
        return !m_couple.isDddFailed() && std::abs(m_couple.dddValue() - distance) <= 1.0
            && m_couple.dddValue() == m_couple.rawDddValue();
    }

    TestRoot m_root{ TestRoot::Board };
    QProcess m_sim;
    std::unique_ptr<SimOutput> m_out;
    EspDriver m_esp;
    SystemIo::DddDriver m_coarse;
    SystemIo::DddDriver m_fine;
    DddCouple m_couple;
};

void TstSimStepper::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("zyr.systemio.info=false\ndefault.info=false"));
    QVERIFY(m_root.isValid());
    QVERIFY2(QFileInfo(simulatorPath()).isExecutable(), qPrintable(simulatorPath()));
    m_sim.start(simulatorPath(), { QStringLiteral("--root"), m_root.path(), QStringLiteral("--no-stdin") });
    QVERIFY(m_sim.waitForStarted());
    m_out = std::make_unique<SimOutput>(&m_sim);
    QString pty;
    QTRY_VERIFY_WITH_TIMEOUT(!(pty = m_out->lineStartingWith(QStringLiteral("pty "))).isEmpty(), TestWait::SafetyNetMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_out->lineStartingWith(QStringLiteral("control ")).isEmpty(), TestWait::SafetyNetMs);

    m_esp.protocolStack()->setPingInterval(50);
    m_esp.protocolStack()->setAliveDelay(50);
    m_esp.create();
    QVERIFY(m_esp.protocolStack()->openPort(pty));
    AgsaTest::createDddChain(&m_coarse, &m_fine, &m_couple);
    QTRY_VERIFY_WITH_TIMEOUT(stepper()->isValid(), TestWait::SafetyNetMs);
}

void TstSimStepper::init()
{
    for (const char* line : { "stepper-block off", "stepper-slow 100", "stepper-fault off" })
        QCOMPARE(send(QLatin1String(line)), QStringLiteral("ok"));
    QTRY_VERIFY(!stepper()->isRunning() && !stepper()->isFaultPinActive());
    QCOMPARE(send(QStringLiteral("ddd %1").arg(Start)), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(settledAt(Start), TestWait::SafetyNetMs);
}

void TstSimStepper::cleanupTestCase()
{
    if (m_sim.state() == QProcess::NotRunning)
        return;
    m_sim.terminate();
    QVERIFY(m_sim.waitForFinished(TestWait::SafetyNetMs));
}

// One command line through the FIFO; its reply as the simulator printed it.
QString TstSimStepper::send(const QString& line)
{
    const int before = m_out->count(QStringLiteral("reply "));
    QFile fifo(m_root.file(QStringLiteral("/tmp/ZyrBoardSim.ctl")));
    if (!fifo.open(QIODevice::WriteOnly))
        return QStringLiteral("no FIFO");
    fifo.write(line.toUtf8() + '\n');
    fifo.close();
    if (!QTest::qWaitFor([&] { return m_out->count(QStringLiteral("reply ")) > before; }, TestWait::SafetyNetMs))
        return QStringLiteral("no reply");
    return m_out->lastLineStartingWith(QStringLiteral("reply "));
}

void TstSimStepper::helpListsTheStepperCommands()
{
    const QString help = send(QStringLiteral("help"));
    for (const char* usage :
         { "stepper-block on|off", "stepper-slow <percent 0..100>", "stepper-stall", "stepper-fault on|off" })
        QVERIFY2(help.contains(QLatin1String(usage)), qPrintable(help));
    QCOMPARE(send(QStringLiteral("stepper-slow 101")), QStringLiteral("error: usage: stepper-slow <percent 0..100>"));
    QCOMPARE(send(QStringLiteral("stepper-block maybe")), QStringLiteral("error: usage: stepper-block on|off"));
}

// Each row: commands before a move of 2000 steps at 4 kHz that opens the gap, commands once
// the HMI sees the motor run, then what the HMI sees of the move.
void TstSimStepper::commandsChangeTheStepper_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("whileRunning");
    QTest::addColumn<bool>("faultPin");
    QTest::addColumn<bool>("runs");
    // Disc travel seen at the end: the whole move, none, or -1 for part of it.
    QTest::addColumn<double>("travel");
    // The shortest time the HMI may see the motor run.
    QTest::addColumn<int>("minRunMs");

    QTest::newRow("healthy") << QStringList() << QStringList() << false << true << FullTravel << 0;
    QTest::newRow("blocked: runs, holds its position")
        << QStringList{ "stepper-block on" } << QStringList() << false << true << 0.0 << 400;
    QTest::newRow("slowed to a quarter: same travel, four times the time")
        << QStringList{ "stepper-slow 25" } << QStringList() << false << true << FullTravel << 1900;
    QTest::newRow("stalled: stops by itself short of its steps")
        << QStringList() << QStringList{ "stepper-stall" } << false << true << -1.0 << 0;
    QTest::newRow("fault pin: reported, the motor does not start")
        << QStringList{ "stepper-fault on" } << QStringList() << true << false << 0.0 << 0;
    QTest::newRow("all undone again") << QStringList{ "stepper-block on",  "stepper-slow 10",  "stepper-fault on",
                                                      "stepper-block off", "stepper-slow 100", "stepper-fault off" }
                                      << QStringList() << false << true << FullTravel << 0;
}

void TstSimStepper::commandsChangeTheStepper()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, whileRunning);
    QFETCH(bool, faultPin);
    QFETCH(bool, runs);
    QFETCH(double, travel);
    QFETCH(int, minRunMs);

    for (const QString& line : before)
        QCOMPARE(send(line), QStringLiteral("ok"));
    QTRY_COMPARE(stepper()->isFaultPinActive(), faultPin);

    double farthest = 0.0;
    // Ends the watch with this function, however it returns.
    QObject watch;
    connect(&m_couple, &DddCouple::dddValueChanged, &watch,
            [&] { farthest = qMax(farthest, std::abs(m_couple.dddValue() - Start)); });
    QSignalSpy running(stepper(), &EspStepperMotorDriver::runningChanged);
    QElapsedTimer clock;
    clock.start();
    stepper()->startMotorSteps(false, MoveSteps, MoveFrequency, MoveFrequency, AgsaControl::RampFreqPerStep);
    // The board took the command once it is acknowledged.
    QTRY_COMPARE(m_esp.protocolStack()->queuedFrameCount(), 0);

    if (!runs) {
        // The board keeps the motor still and says so when asked.
        QCOMPARE(send(QStringLiteral("status")), QStringLiteral("ok"));
        const QJsonObject state = QJsonDocument::fromJson(send(QStringLiteral("state")).toUtf8()).object();
        QCOMPARE(state.value(QStringLiteral("stepper")).toObject().value(QStringLiteral("running")).toBool(true),
                 false);
        QVERIFY(!stepper()->isRunning());
        QVERIFY(running.isEmpty());
        // A loaded machine's sensor readers may be a sample apart for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(settledAt(Start), TestWait::SafetyNetMs);
        QVERIFY2(farthest <= 1.0, qPrintable(QString::number(farthest)));
        return;
    }

    QTRY_VERIFY(stepper()->isRunning());
    for (const QString& line : whileRunning)
        QCOMPARE(send(line), QStringLiteral("ok"));
    // The motor stops by itself: its steps are made, or it stalled.
    QTRY_VERIFY_WITH_TIMEOUT(!stepper()->isRunning(), 10000);
    const qint64 ranMs = clock.elapsed();
    QVERIFY2(ranMs >= minRunMs, qPrintable(QString::number(ranMs)));
    QCOMPARE(running.size(), 2);

    if (travel >= 0.0) {
        QTRY_VERIFY_WITH_TIMEOUT(settledAt(Start + travel), TestWait::SafetyNetMs);
        if (travel == 0.0)
            QVERIFY2(farthest <= 1.0, qPrintable(QString::number(farthest)));
    } else {
        // Partway, and nothing more moves after the stall.
        QTRY_VERIFY_WITH_TIMEOUT(m_couple.dddValue() == m_couple.rawDddValue(), TestWait::SafetyNetMs);
        QVERIFY2(m_couple.dddValue() < Start + FullTravel - 2.0, qPrintable(QString::number(m_couple.dddValue())));
        QCOMPARE(send(QStringLiteral("status")), QStringLiteral("ok"));
        QVERIFY(!stepper()->isRunning());
    }
}

QTEST_GUILESS_MAIN(TstSimStepper)
#include "tst_simstepper.moc"
