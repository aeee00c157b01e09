// The AGSA closed loop against the simulated board: the stepper turns
// the simulated discs, the DDD chain measures them, the loop steers the stepper.
#include "AgsaTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace AgsaTest;

class TestAgsaControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void moveThroughRateBands();
    void overshootReverses();
    void timeoutInTestMode();
    void nothingToDo();
    void targetReachedEndsDone();
    void calcMoveToDddFrequency_data();
    void calcMoveToDddFrequency();
    void refusesUnreachableRates_data();
    void refusesUnreachableRates();

private:
    std::unique_ptr<Rig> m_rig;
};

void TestAgsaControl::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("zyr.systemio.info=false\nzyr.grinding.info=false\ndefault.info=false"));
    m_rig = std::make_unique<Rig>();
    QVERIFY(m_rig->open());
}

void TestAgsaControl::init()
{
    QVERIFY(m_rig->reset(100.0));
}

// From 400 to 500 at run 10000 Hz and approach 300 Hz: run rate beyond 40 units, half of
// it from 40 to 21, the approach rate within 20; one approach signal, stop at the target.
void TestAgsaControl::moveThroughRateBands()
{
    QVERIFY(m_rig->reset(400.0));
    auto agsa = m_rig->makeAgsa();
    QSignalSpy approach(agsa.get(), &AgsaControl::approachTarget);
    QSignalSpy stopped(agsa.get(), &AgsaControl::controllerStopped);
    QSignalSpy failed(agsa.get(), &AgsaControl::failedChanged);
    // At full speed the discs cross each band in about 200 ms, which a loaded machine's
    // stall can outlast before one reading sees them in it; the approach runs at full speed.
    m_rig->board.esp()->setStepperSpeedPercent(25);
    connect(agsa.get(), &AgsaControl::approachTarget, this,
            [this] { m_rig->board.esp()->setStepperSpeedPercent(100); });

    agsa->moveToDddValue(500);
    QCOMPARE(agsa->targetDddValue(), 500);
    ZYR_TRY_VERIFY(stopped.count() >= 1, TestWait::SafetyNetMs);
    QCOMPARE(approach.size(), 1);
    QCOMPARE(failed.size(), 0);
    QVERIFY(!agsa->isFailed());
    QCOMPARE(agsa->movingMode(), AgsaControl::Idle);
    ZYR_TRY_VERIFY(m_rig->endedAt(500), 10000);
    QVERIFY2(std::abs(m_rig->board.discDistance() - 500.0) <= 1.5,
             qPrintable(QString::number(m_rig->board.discDistance())));

    const QVector<StepperCommand> starts = m_rig->commandsOf(PayloadType::StepperMotorStart);
    QVERIFY(!starts.isEmpty());
    QCOMPARE(starts.first().directionCw, false);
    QCOMPARE(starts.first().runFrequency, 10000u);

    // The rates in the order the board ran them, each with where the discs were.
    QVector<StepperCommand> rates;
    for (const StepperCommand& c : m_rig->commands)
        if ((c.type == PayloadType::StepperMotorStart || c.type == PayloadType::StepperMotorChangeRunFrequency)
            && (rates.isEmpty() || rates.last().runFrequency != c.runFrequency))
            rates.append(c);
    QVERIFY(rates.size() >= 3);
    QCOMPARE(rates.at(0).runFrequency, 10000u);
    QCOMPARE(rates.at(1).runFrequency, 5000u);
    QCOMPARE(rates.at(2).runFrequency, 300u);
    // A new rate follows the raw value, read every 50 ms, so the discs run a few units
    // ahead of it: each rate begins in its own band or shortly after (on a loaded machine
    // the half rate may arrive just past its band, but always before the approach rate).
    QVERIFY2(rates.at(1).distance >= 459.0 && rates.at(1).distance < rates.at(2).distance,
             qPrintable(QString::number(rates.at(1).distance)));
    QVERIFY2(rates.at(2).distance >= 479.0 && rates.at(2).distance < 500.0,
             qPrintable(QString::number(rates.at(2).distance)));
    QVERIFY(m_rig->commandsOf(PayloadType::StepperMotorStop).size() >= 1);
}

void TestAgsaControl::overshootReverses()
{
    auto agsa = m_rig->makeAgsa();
    // A shorter approach, still fine enough to meet the target in one 50 ms reading.
    agsa->setApproachFrequency(600);
    QSignalSpy direction(agsa.get(), &AgsaControl::directionChanged);
    QSignalSpy stopped(agsa.get(), &AgsaControl::controllerStopped);

    agsa->moveToDddValue(300);
    ZYR_TRY_VERIFY(m_rig->board.esp()->stepper().running, 10000);
    // Something pushes the carrier past the target.
    m_rig->board.setDiscDistance(400.0);
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    // The first change of direction is the reversal towards smaller values; the last
    // units may be met from either side.
    QVERIFY(!direction.isEmpty());
    QCOMPARE(direction.first().first().toBool(), true);
    QVERIFY(!agsa->isFailed());
    ZYR_TRY_VERIFY(m_rig->endedAt(300), 10000);
}

// In test mode with blockage detection off, a blocked move runs into the process time-out.
void TestAgsaControl::timeoutInTestMode()
{
    AgsaControl::Intervals intervals;
    intervals.processTimeoutMs = 2500;
    auto agsa = m_rig->makeAgsa(intervals);
    agsa->setTestMode(true);
    agsa->setTestBlockageDetect(false);
    QSignalSpy stopped(agsa.get(), &AgsaControl::controllerStopped);
    m_rig->board.esp()->setStepperBlocked(true);

    QElapsedTimer clock;
    clock.start();
    agsa->moveToDddValue(500);
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    QVERIFY(agsa->isFailedTimeout());
    // The process time-out, not an earlier guard; a coarse timer may fire somewhat early.
    QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!agsa->isFailedBlockage());
    ZYR_TRY_VERIFY(!m_rig->board.esp()->stepper().running, 10000);
}

// Requests that move nothing.
void TestAgsaControl::nothingToDo()
{
    auto agsa = m_rig->makeAgsa();
    const int here = m_rig->couple.dddValue();
    QSignalSpy target(agsa.get(), &AgsaControl::targetDddValueChanged);
    agsa->moveToDddValue(here);
    QCOMPARE(agsa->targetDddValue(), here);
    QCOMPARE(target.size(), 1);
    QCOMPARE(agsa->movingMode(), AgsaControl::Idle);

    for (int ignored : { 801, -1 }) {
        agsa->setTargetDddValue(ignored);
        QCOMPARE(agsa->targetDddValue(), here);
    }
    agsa->setTargetDddValue(800);
    agsa->incrementTargetDddValue();
    QCOMPARE(agsa->targetDddValue(), 800);
    agsa->setTargetDddValue(0);
    agsa->decrementTargetDddValue();
    QCOMPARE(agsa->targetDddValue(), 0);
    agsa->moveStepsToDddValue(here);
    QCOMPARE(agsa->movingMode(), AgsaControl::Idle);

    // Frames arrive in order: once a stop sent now has arrived, nothing else was sent before.
    m_rig->stepper()->stopMotor();
    ZYR_TRY_VERIFY(!m_rig->commands.isEmpty(), 10000);
    QCOMPARE(m_rig->commands.size(), 1);
    QCOMPARE(m_rig->commands.first().type, PayloadType::StepperMotorStop);
}

void TestAgsaControl::calcMoveToDddFrequency_data()
{
    QTest::addColumn<int>("run");
    QTest::addColumn<int>("approach");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("rate");

    QTest::newRow("far below") << 10000 << 300 << 100 << 10000;
    QTest::newRow("41 away") << 10000 << 300 << 459 << 10000;
    QTest::newRow("40 away") << 10000 << 300 << 460 << 5000;
    QTest::newRow("21 away") << 10000 << 300 << 521 << 5000;
    QTest::newRow("20 away") << 10000 << 300 << 480 << 300;
    QTest::newRow("at target") << 10000 << 300 << 500 << 300;
    QTest::newRow("middle band: approach above half run") << 3000 << 2000 << 470 << 2000;
}

void TestAgsaControl::calcMoveToDddFrequency()
{
    QFETCH(int, run);
    QFETCH(int, approach);
    QFETCH(int, value);
    QFETCH(int, rate);

    AgsaControl agsa;
    agsa.setRunFrequency(run);
    agsa.setApproachFrequency(approach);
    agsa.setTargetDddValue(500);
    QCOMPARE(agsa.calcMoveToDddFrequency(value), rate);
}

// A run rate that cannot cross the range before the time-out, or an approach rate that
// cannot cross the approach band before the blockage guard trips, is refused.
void TestAgsaControl::refusesUnreachableRates_data()
{
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("taken");

    QTest::newRow("run 2833") << true << 2833 << false;
    QTest::newRow("run 2834") << true << 2834 << true;
    QTest::newRow("run 400") << true << 400 << false;
    QTest::newRow("run 0") << true << 0 << false;
    QTest::newRow("approach 241") << false << 241 << false;
    QTest::newRow("approach 242") << false << 242 << true;
    QTest::newRow("approach -5") << false << -5 << false;
}

void TestAgsaControl::refusesUnreachableRates()
{
    QFETCH(bool, run);
    QFETCH(int, rate);
    QFETCH(bool, taken);

    AgsaControl agsa;
    QSignalSpy runChanged(&agsa, &AgsaControl::runFrequencyChanged);
    QSignalSpy approachChanged(&agsa, &AgsaControl::approachFrequencyChanged);
    if (run)
        agsa.setRunFrequency(rate);
    else
        agsa.setApproachFrequency(rate);
    QCOMPARE(run ? agsa.runFrequency() : agsa.approachFrequency(), taken ? rate : (run ? 10000 : 300));
    QCOMPARE((run ? runChanged : approachChanged).size(), taken ? 1 : 0);
}

// A move or a fine adjustment onto the value the discs stand at starts no stepper and no
// watchdog and ends as done, not as a blockage found by an idle progress check.
void TestAgsaControl::targetReachedEndsDone()
{
    AgsaControl::Intervals intervals;
    intervals.progressMs = 100;
    auto agsa = m_rig->makeAgsa(intervals);
    const int here = m_rig->couple.dddValue();
    QSignalSpy stopped(agsa.get(), &AgsaControl::controllerStopped);
    QSignalSpy failed(agsa.get(), &AgsaControl::failedChanged);

    agsa->moveToDddValue(here);
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    QCOMPARE(agsa->movingMode(), AgsaControl::Idle);

    agsa->setTargetDddValue(here + 1);
    agsa->decrementTargetDddValue();
    QCOMPARE(agsa->targetDddValue(), here);
    ZYR_TRY_VERIFY(stopped.count() >= 2, 10000);
    QCOMPARE(stopped.size(), 2);

    // Far longer than three progress checks.
    QVERIFY(!failed.wait(1000));
    QVERIFY(!agsa->isFailed());
    QVERIFY(m_rig->commands.isEmpty());
}

QTEST_MAIN(TestAgsaControl)
#include "tst_agsacontrol.moc"
