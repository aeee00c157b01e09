// A faulty AGSA mechanism on the simulated board: blocked, slowed or stalled stepper.
#include "AgsaTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace AgsaTest;

class TestAgsaFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void mechanismFaults_data();
    void mechanismFaults();

private:
    std::unique_ptr<Rig> m_rig;
};

void TestAgsaFaults::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("zyr.systemio.info=false\nzyr.grinding.info=false\ndefault.info=false"));
    m_rig = std::make_unique<Rig>();
    QVERIFY(m_rig->open());
}

void TestAgsaFaults::init()
{
    QVERIFY(m_rig->reset(100.0));
}

// Blocked and slowed mechanisms trip the progress guard; a stepper that stops by itself
// short of the target is restarted and the move completes.
void TestAgsaFaults::mechanismFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("blockage");

    QTest::newRow("blocked") << "block" << true;
    QTest::newRow("slowed to 2 %") << "slow" << true;
    QTest::newRow("stalled") << "stall" << false;
}

void TestAgsaFaults::mechanismFaults()
{
    QFETCH(QString, fault);
    QFETCH(bool, blockage);

    auto agsa = m_rig->makeAgsa();
    agsa->setApproachFrequency(600);
    QSignalSpy failed(agsa.get(), &AgsaControl::failedChanged);
    QSignalSpy stopped(agsa.get(), &AgsaControl::controllerStopped);
    agsa->moveToDddValue(500);
    ZYR_TRY_VERIFY(m_rig->couple.dddValue() > 200, 10000);
    EspBoardSim* sim = m_rig->board.esp();
    if (fault == QLatin1String("block"))
        sim->setStepperBlocked(true);
    else if (fault == QLatin1String("slow"))
        sim->setStepperSpeedPercent(2);
    else
        sim->stallStepper();

    // The guard may trip before this line is reached on a slow machine. A stalled stepper is
    // restarted until the discs settle, which takes many steering rounds on a loaded machine.
    ZYR_TRY_VERIFY(!stopped.isEmpty(), 30000);
    QCOMPARE(agsa->isFailedBlockage(), blockage);
    QCOMPARE(agsa->isFailed(), blockage);
    QVERIFY(!agsa->isFailedTimeout());
    if (blockage) {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toBool(), true);
        ZYR_TRY_VERIFY(!sim->stepper().running && !agsa->isRunning(), 10000);
        QVERIFY(m_rig->couple.dddValue() < 500);
    } else {
        ZYR_TRY_VERIFY(m_rig->endedAt(500), 10000);
    }

    // The next move clears the flag.
    sim->setStepperBlocked(false);
    sim->setStepperSpeedPercent(100);
    ZYR_TRY_VERIFY(!agsa->isRunning(), 10000);
    stopped.clear();
    const int next = m_rig->couple.dddValue() - 15;
    agsa->moveToDddValue(next);
    QVERIFY(!agsa->isFailed());
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    QVERIFY(!agsa->isFailed());
    ZYR_TRY_VERIFY(m_rig->endedAt(next), 10000);
}

QTEST_MAIN(TestAgsaFaults)
#include "tst_agsafaults.moc"
