// AGSA step and bounce moves against the simulated board, and the refusal of moves while
// the disc-distance sensors have failed.
#include "AgsaTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace AgsaTest;

class TestAgsaStepMoves : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void refusedWithoutDdd();
    void stepMoves_data();
    void stepMoves();
    void stepMoveEndsWithoutFailure();
    void stepMoveNotRunIsFailure();
    void bounceEndsAtMechanicalEnd();

private:
    std::unique_ptr<Rig> m_rig;
};

void TestAgsaStepMoves::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("zyr.systemio.info=false\nzyr.grinding.info=false\ndefault.info=false"));
    m_rig = std::make_unique<Rig>();
    QVERIFY(m_rig->open());
}

void TestAgsaStepMoves::init()
{
    QVERIFY(m_rig->reset(100.0));
}

// Failed sensors: closed-loop and step moves are refused before the stepper gets a
// command, unless a step move is told to ignore the sensors.
void TestAgsaStepMoves::refusedWithoutDdd()
{
    auto agsa = m_rig->makeAgsa();
    QSignalSpy failed(agsa.get(), &AgsaControl::failedChanged);
    m_rig->board.discSensors()->setBroken(SimDiscSensors::Sensor::Coarse, true);
    ZYR_TRY_VERIFY(m_rig->couple.isDddFailed(), 10000);

    agsa->moveToDddValue(500);
    QVERIFY(agsa->isFailedNoDdd());
    QCOMPARE(failed.size(), 1);
    agsa->moveStepsToDddValue(300);
    QVERIFY(agsa->isFailedNoDdd());
    agsa->moveLeftBounce();
    QVERIFY(agsa->isFailedNoDdd());
    QVERIFY(m_rig->commandsOf(PayloadType::StepperMotorStart).isEmpty());
    QVERIFY(m_rig->commandsOf(PayloadType::StepperMotorStartSteps).isEmpty());

    agsa->moveSteps(531, 4000, 10000, true, true);
    QVERIFY(!agsa->isFailed());
    ZYR_TRY_VERIFY(m_rig->commandsOf(PayloadType::StepperMotorStartSteps).size() == 1, 10000);
    ZYR_TRY_VERIFY(std::abs(m_rig->board.discDistance() - 110.0) < 0.1, 10000);
}

void TestAgsaStepMoves::stepMoves_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("directionCw");
    QTest::addColumn<qint64>("steps");

    // Steps for a value count from the measured value (-1 here: from the value itself).
    QTest::newRow("to 100 units above") << 200.0 << "toValue" << 100 << false << qint64(5312);
    QTest::newRow("to 1 unit below") << 300.0 << "toValue" << -1 << true << qint64(53);
    QTest::newRow("-1000 steps") << 300.0 << "steps" << -1000 << true << qint64(1000);
    QTest::newRow("right bounce") << 300.0 << "right" << 0 << true << qint64(84992);
    QTest::newRow("left bounce") << 300.0 << "left" << 0 << false << qint64(84992);
}

void TestAgsaStepMoves::stepMoves()
{
    QFETCH(double, from);
    QFETCH(QString, move);
    QFETCH(int, value);
    QFETCH(bool, directionCw);
    QFETCH(qint64, steps);

    QVERIFY(m_rig->reset(from));
    auto agsa = m_rig->makeAgsa();
    if (move == QLatin1String("toValue"))
        agsa->moveStepsToDddValue(m_rig->couple.dddValue() + value);
    else if (move == QLatin1String("steps"))
        agsa->moveSteps(value, agsa->startFrequency(), agsa->runFrequency(), false, false);
    else if (move == QLatin1String("right"))
        agsa->moveRightBounce();
    else
        agsa->moveLeftBounce();
    QCOMPARE(agsa->movingMode(), AgsaControl::MoveSteps);
    ZYR_TRY_VERIFY(!m_rig->commandsOf(PayloadType::StepperMotorStartSteps).isEmpty(), 10000);
    const StepperCommand start = m_rig->commandsOf(PayloadType::StepperMotorStartSteps).first();
    QCOMPARE(start.directionCw, directionCw);
    QCOMPARE(start.steps, steps);
    QCOMPARE(start.runFrequency, quint32(agsa->runFrequency()));
    // A stop at once, before the board has reported the run, stops it too.
    agsa->stopAgsaControl();
    ZYR_TRY_VERIFY(!m_rig->commandsOf(PayloadType::StepperMotorStop).isEmpty(), 10000);
    QVERIFY(!m_rig->board.esp()->stepper().running);
}

// A step move that has made its steps is done: it stops the controller without a failure.
void TestAgsaStepMoves::stepMoveEndsWithoutFailure()
{
    auto agsa = m_rig->makeAgsa();
    QSignalSpy stopped(agsa.get(), &AgsaControl::controllerStopped);
    const double from = m_rig->board.discDistance();
    agsa->moveStepsToDddValue(m_rig->couple.dddValue() + 100);
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    QVERIFY(!agsa->isFailed());
    QCOMPARE(agsa->movingMode(), AgsaControl::Idle);
    QVERIFY(std::abs(m_rig->board.discDistance() - from - 100.0) < 0.1);
}

// A bounce runs into the mechanical end, where it is stopped as a blockage.
void TestAgsaStepMoves::bounceEndsAtMechanicalEnd()
{
    QVERIFY(m_rig->reset(600.0));
    auto agsa = m_rig->makeAgsa();
    QSignalSpy stopped(agsa.get(), &AgsaControl::controllerStopped);
    agsa->moveLeftBounce();
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    QVERIFY(agsa->isFailedBlockage());
    QCOMPARE(m_rig->board.discDistance(), SimDiscSensors::MaxDistance);
    ZYR_TRY_VERIFY(!m_rig->board.esp()->stepper().running, 10000);
}

// A stepper that does not run the steps (its fault pin is set) leaves the discs where they
// are: the move ends as a failure, not as done.
void TestAgsaStepMoves::stepMoveNotRunIsFailure()
{
    auto agsa = m_rig->makeAgsa();
    QSignalSpy stopped(agsa.get(), &AgsaControl::controllerStopped);
    const double from = m_rig->board.discDistance();
    m_rig->board.esp()->setStepperFault(true);
    agsa->moveStepsToDddValue(m_rig->couple.dddValue() + 100);
    const bool ended = stopped.wait(10000);
    m_rig->board.esp()->setStepperFault(false);
    QVERIFY(ended);
    QVERIFY(agsa->isFailedBlockage());
    QCOMPARE(m_rig->board.discDistance(), from);
}

QTEST_MAIN(TestAgsaStepMoves)
#include "tst_agsastepmoves.moc"
