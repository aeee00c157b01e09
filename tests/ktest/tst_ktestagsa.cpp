// Scripted sessions of the simulated factory test client against ZyrKTest's state machine:
// the AGSA's target move, end-stop bounces and production test on the simulated mechanism.

#include "KTestStation.h"

#include "AgsaLongDurationTest.h"
#include "EspTestSupport.h"

#include <QtTest>

using namespace KTestSupport;
using MS = KTest::MainStatemachine;

namespace {

const int Ack = SimKtestClient::Ack;

} // namespace

class TestKtestAgsa : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void agsaTargetMove_data();
    void agsaTargetMove();
    void endStopBounce_data();
    void endStopBounce();
    void productionTestLimit();
    void productionTestEndsEarlyOnNextStep();
    void productionTestEndedInAnotherView();

private:
    std::unique_ptr<Station> m_station;
    std::unique_ptr<QSignalSpy> m_results;
};

void TestKtestAgsa::init()
{
    m_station = std::make_unique<Station>();
    QVERIFY(m_station->start(100));
    m_results = std::make_unique<QSignalSpy>(m_station->client.get(), &SimKtestClient::resultReceived);
}

void TestKtestAgsa::cleanup()
{
    m_results.reset();
    m_station.reset();
}

void TestKtestAgsa::agsaTargetMove_data()
{
    // The target as an offset from the measured value.
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("blocked");
    // A test step that comes while the AGSA moves (0: none).
    QTest::addColumn<int>("interruptingStep");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<QString>("text");
    const QString passed = QStringLiteral("AGSA Zielfahrt Test\nerfolgreich!");
    QTest::newRow("at the target already") << 0 << false << 0 << true << passed;
    QTest::newRow("moved to the target") << 60 << false << 0 << true << passed;
    // The step stops the AGSA; its stop report still ends the move, short of the target.
    QTest::newRow("DDD value asked for on the way")
        << 300 << false << 9 << false << QString::fromUtf8("AGSA Zielfahrt Test\nfehlgeschlagen!\nAbweichung zu groß.");
    QTest::newRow("blocked on the way") << 60 << true << 0 << false
                                        << QStringLiteral("AGSA Zielfahrt Test\nfehlgeschlagen!");
}

void TestKtestAgsa::agsaTargetMove()
{
    QFETCH(int, offset);
    QFETCH(bool, blocked);
    QFETCH(int, interruptingStep);
    QFETCH(bool, pass);
    QFETCH(QString, text);
    Station& s = *m_station;
    const int target = s.ms->dddCouple()->dddValue() + offset;
    s.board.esp()->setStepperBlocked(blocked);
    const auto stepperFrames = [&s] {
        int n = 0;
        using ZyrProtocol::Payload::PayloadType;
        for (const EspBoardSim::Frame& f : s.board.esp()->processedFrames())
            n += f.driverId == ZyrProtocol::DriverId::AgsaStepperMotor
                && (f.type == PayloadType::StepperMotorStart || f.type == PayloadType::StepperMotorStartSteps);
        return n;
    };
    const int stepperFramesBefore = stepperFrames();

    QCOMPARE(s.exchange([&] { s.client->sendMoveAgsa(ushort(target)); }), Ack);
    if (interruptingStep) {
        ZYR_TRY_VERIFY(s.ms->agsaControl()->isRunning(), 10000);
        QCOMPARE(s.step(interruptingStep), Ack);
    }
    ZYR_TRY_VERIFY(m_results->count() > 0, 20000);
    QCOMPARE(m_results->count(), 1);
    QCOMPARE(m_results->at(0).at(0).toBool(), pass);
    QCOMPARE(s.ms->testState(), MS::InfoText);
    QCOMPARE(s.ms->infoText(), text);
    QCOMPARE(s.ms->targetDddValue(), ushort(target));
    if (offset < 2)
        QCOMPARE(stepperFrames(), stepperFramesBefore);
    else if (pass)
        QVERIFY(std::abs(s.ms->dddCouple()->dddValue() - target) <= 1);

    if (blocked) {
        // The failure stays until the next move starts: a target at hand now fails at once.
        QVERIFY(s.ms->agsaControl()->isFailed());
        const int here = s.ms->dddCouple()->dddValue();
        QCOMPARE(s.exchange([&] { s.client->sendMoveAgsa(ushort(here)); }), Ack);
        QTRY_COMPARE(m_results->count(), 2);
        QCOMPARE(m_results->at(1).at(0).toBool(), false);
        QCOMPARE(s.ms->infoText(), QString::fromUtf8("AGSA Zielfahrt Test\nfehlgeschlagen!\nAbweichung zu groß."));
    }
}

void TestKtestAgsa::endStopBounce_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("sensorBroken");
    QTest::addColumn<bool>("pass");
    QTest::newRow("right end stop") << 13 << int(MS::MoveRightBounce) << false << true;
    QTest::newRow("left end stop") << 14 << int(MS::MoveLeftBounce) << false << true;
    QTest::newRow("no sensor") << 13 << int(MS::MoveRightBounce) << true << false;
}

void TestKtestAgsa::endStopBounce()
{
    QFETCH(int, step);
    QFETCH(int, state);
    QFETCH(bool, sensorBroken);
    QFETCH(bool, pass);
    Station& s = *m_station;
    // Near the end the bounce runs to, so that it gets there soon.
    const double start = step == 13 ? 60.0 : 740.0;
    s.board.setDiscDistance(start);
    ZYR_TRY_VERIFY(s.settled(start), 10000);
    if (sensorBroken) {
        s.board.discSensors()->setBroken(SimDiscSensors::Sensor::Fine, true);
        ZYR_TRY_VERIFY(s.ms->dddCouple()->isDddFailed(), 10000);
    }
    LogCapture log;

    QList<int> states;
    connect(s.ms.get(), &MS::testStateChanged, this, [&] { states.append(int(s.ms->testState())); });
    QCOMPARE(s.step(step), Ack);
    ZYR_TRY_VERIFY(!states.isEmpty(), 10000);
    // The bounce view first, whatever ends it.
    QCOMPARE(states.first(), state);
    ZYR_TRY_VERIFY(m_results->count() > 0, 20000);
    QCOMPARE(m_results->count(), 1);
    QCOMPARE(m_results->at(0).at(0).toBool(), pass);
    QCOMPARE(s.ms->testState(), MS::InfoText);
    QCOMPARE(s.ms->infoText(),
             pass ? QStringLiteral("AGSA Anschlag erreicht!") : QStringLiteral("AGSA Anschlag\nnicht erreicht!"));
    QVERIFY(log.count("zyr.ktest", QStringLiteral("MainStatemachine::processAgsaFailedChanged() true")) >= 1);
    if (pass) {
        // At the end of the travel the bounce went towards.
        const double end = step == 13 ? 0.0 : SimDiscSensors::MaxDistance;
        QCOMPARE(s.board.discDistance(), end);
    }
}

void TestKtestAgsa::productionTestLimit()
{
    Station& s = *m_station;
    MS* ms = s.ms.get();
    QList<int> progress;
    QObject watching;
    connect(ms, &MS::agsaTestProgressChanged, &watching, [&] { progress.append(ms->agsaTestProgress()); });

    QCOMPARE(s.step(15), Ack);
    QTRY_COMPARE(ms->testState(), MS::AgsaTest);
    QVERIFY(ms->agsaLongDurationTest()->isRunning());
    QVERIFY(ms->progressTimer().isActive());
    QVERIFY(ms->productionTestLimitTimer().isActive());

    ZYR_TRY_VERIFY(m_results->count() > 0, 10000);
    // One result, a pass, and nothing of the long-duration test's own stop after it.
    QTRY_VERIFY(!ms->agsaLongDurationTest()->isRunning());
    QCOMPARE(m_results->count(), 1);
    QCOMPARE(m_results->at(0).at(0).toBool(), true);
    QCOMPARE(ms->testState(), MS::InfoText);
    QCOMPARE(ms->infoText(), QStringLiteral("AGSA Test erfolgreich beendet!"));
    QVERIFY(!ms->progressTimer().isActive());
    QVERIFY(!ms->productionTestLimitTimer().isActive());
    // 100 ms ticks of a 2000 ms limit: 0 % at the start, then 5 % a tick, up to the limit.
    // How many ticks come before the limit is the machine's business: a busy one delivers
    // fewer.
    QVERIFY(!progress.isEmpty());
    for (int i = 0; i < progress.size(); ++i)
        QCOMPARE(progress.at(i), 5 * i);
    QVERIFY(progress.last() <= 100);
}

void TestKtestAgsa::productionTestEndsEarlyOnNextStep()
{
    Station& s = *m_station;
    MS* ms = s.ms.get();
    MS::Intervals intervals = Station::shortIntervals();
    intervals.productionTestLimitMs = 300000;
    ms->setIntervals(intervals);

    QCOMPARE(s.step(15), Ack);
    QTRY_COMPARE(ms->testState(), MS::AgsaTest);
    QList<QString> textsAtStates;
    connect(ms, &MS::testStateChanged, this, [&] { textsAtStates.append(ms->infoText()); });

    QCOMPARE(s.step(2), Ack);
    QTRY_COMPARE(m_results->count(), 1);
    QCOMPARE(m_results->at(0).at(0).toBool(), false);
    QCOMPARE(ms->testState(), MS::TestImage);
    QCOMPARE(textsAtStates.size(), 2);
    QCOMPARE(ms->infoText(), QString::fromUtf8("AGSA Test\nfehlgeschlagen!\nFrühzeitiger Abbruch."));
    QVERIFY(!ms->agsaLongDurationTest()->isRunning());
    QVERIFY(!ms->progressTimer().isActive());
    QVERIFY(!ms->productionTestLimitTimer().isActive());
}

void TestKtestAgsa::productionTestEndedInAnotherView()
{
    Station& s = *m_station;
    MS* ms = s.ms.get();
    QCOMPARE(s.step(15), Ack);
    QTRY_COMPARE(ms->testState(), MS::AgsaTest);
    // A manual move shows its view but leaves the production test running.
    QCOMPARE(s.exchange([&] { s.client->sendMoveManual(300); }), Ack);
    QTRY_COMPARE(ms->testState(), MS::MoveManual);
    QVERIFY(ms->agsaLongDurationTest()->isRunning());
    QVERIFY(ms->productionTestLimitTimer().isActive());

    // The test ends on its own while another view shows: no result now, and its limit
    // must not report a pass later.
    ms->agsaLongDurationTest()->stopTest();
    QCOMPARE(ms->testState(), MS::MoveManual);
    QVERIFY(!ms->productionTestLimitTimer().isActive());
    QVERIFY(!ms->progressTimer().isActive());
    QVERIFY(m_results->isEmpty());
}

QTEST_MAIN(TestKtestAgsa)
#include "tst_ktestagsa.moc"
