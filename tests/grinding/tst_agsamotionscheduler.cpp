// The AGSA motion scheduler on the simulated board: delayed moves, the purge threshold and
// a whole purge, with the program frame, settings, recipes and grind as a small fake.
#include "AgsaTestSupport.h"

#include "AgsaMotionScheduler.h"
#include "AgsaSchedulerPeer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace AgsaTest;
using Mode = AgsaSchedulerPeer::Mode;

namespace {

// Stands in for the program around the scheduler. The tests set the fields directly and the
// overrides return them; the defaults describe time mode with a 300 ms delay and a purge warning
// at a difference of 100.
struct FakePeer : AgsaSchedulerPeer
{
    Mode currentMode = Mode::Time;
    // Every state the scheduler activates, in order, so that a test can check both the switch to
    // purge mode and the way back.
    QVector<int> activated;
    bool agsaEnabled = true;
    int delayMs = 300;
    bool warningEnabled = true;
    int threshold = 100;
    int grindingSize = 0;
    bool coarsenessHidden = false;
    int stopGrindCount = 0;

    Mode mode() const override { return currentMode; }
    // The state is simply the mode as a number, so a state read here can later be handed back to
    // activateMainState() to restore that mode.
    int mainState() const override { return int(currentMode); }
    // Changes the mode without notifying the scheduler; a test that wants it to react calls
    // processMainStateChanged() itself.
    void activateMainState(int state) override
    {
        activated.append(state);
        currentMode = Mode(state);
    }
    // Takes the same route as other activations, so entering purge mode is recorded too.
    void activatePurgeMode() override { activateMainState(int(Mode::Purge)); }
    bool isAgsaEnabled() const override { return agsaEnabled; }
    int startDelayMs() const override { return delayMs; }
    bool isBlockageWarningEnabled() const override { return warningEnabled; }
    int blockageWarningThreshold() const override { return threshold; }
    int currentGrindingSize() const override { return grindingSize; }
    bool isCoarsenessHidden() const override { return coarsenessHidden; }
    void stopGrind() override { ++stopGrindCount; }
};

} // namespace

class TestAgsaMotionScheduler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void quickChangesGiveOneMove();
    void delayedMoveSkipped_data();
    void delayedMoveSkipped();
    void purgeThreshold_data();
    void purgeThreshold();
    void mainStateChanges();
    void fullPurge();

private:
    // The order matters for destruction: the scheduler goes first, then the peer, the control and
    // the rig, so nothing it was given disappears before it.
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<AgsaControl> m_agsa;
    std::unique_ptr<FakePeer> m_peer;
    std::unique_ptr<AgsaMotionScheduler> m_scheduler;
};

void TestAgsaMotionScheduler::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("zyr.systemio.info=false\nzyr.grinding.info=false\ndefault.info=false"));
    m_rig = std::make_unique<Rig>();
    QVERIFY(m_rig->open());
}

void TestAgsaMotionScheduler::init()
{
    QVERIFY(m_rig->reset(400.0));
    m_agsa = m_rig->makeAgsa();
    m_peer = std::make_unique<FakePeer>();
    m_scheduler = std::make_unique<AgsaMotionScheduler>();
    // The scheduler is given plain pointers, so the peer and the control have to outlive it.
    m_scheduler->create(m_peer.get(), m_agsa.get(), &m_rig->couple);
    // These two signals carry a purge to its end: approaching the target stops the grind, and the
    // controller's stop finishes the purge mode. The second one also fires after ordinary moves,
    // when there is no purge to finish.
    connect(m_agsa.get(), &AgsaControl::approachTarget, m_scheduler.get(), &AgsaMotionScheduler::processApproachTarget);
    connect(m_agsa.get(), &AgsaControl::controllerStopped, m_scheduler.get(), &AgsaMotionScheduler::finishPurgeMode);
}

void TestAgsaMotionScheduler::cleanup()
{
    // Destroyed first, so that the stop signal sent by stopAgsaControl() no longer reaches it. The
    // peer stays until the next init() replaces it.
    m_scheduler.reset();
    if (m_agsa)
        m_agsa->stopAgsaControl();
    m_agsa.reset();
}

// Three grind-size changes 100 ms apart with a 300 ms delay: one move, 300 ms after the last.
void TestAgsaMotionScheduler::quickChangesGiveOneMove()
{
    // Ten units coarser needs no purge, so the delay ends in a plain move.
    m_peer->grindingSize = m_rig->couple.dddValue() + 10;
    QSignalSpy target(m_agsa.get(), &AgsaControl::targetDddValueChanged);
    QElapsedTimer clock;
    qint64 lastChange = 0;
    // The shots are due at 0, 100 and 200 ms and run inside the wait below, after the clock has
    // started. The locals they capture by reference live until the end of the test.
    for (int i = 0; i < 3; ++i)
        QTimer::singleShot(i * 100, m_scheduler.get(), [&] {
            lastChange = clock.elapsed();
            m_scheduler->processGrindingSizeChanged();
        });
    clock.start();
    ZYR_TRY_VERIFY(target.count() >= 1, 10000);
    // The delay timer is coarse: Qt may fire it up to 5 % early, counted in whole
    // milliseconds, so 300 ms can end just under 285.
    const qint64 sinceLastChange = clock.elapsed() - lastChange;
    // 300 * 95 / 100 - 1 gives 284 ms as the lower limit.
    QVERIFY2(sinceLastChange >= 300 * 95 / 100 - 1, qPrintable(QString::number(sinceLastChange)));
    // The third change is due at 200 ms, or 190 with the same 5 % tolerance. A smaller value would
    // mean that the move began before the last change.
    QVERIFY(lastChange >= 190);
    QCOMPARE(m_agsa->targetDddValue(), m_peer->grindingSize);
    QCOMPARE(m_agsa->movingMode(), AgsaControl::MoveToDdd);
    // Longer than the delay, so a second move still waiting would show up here.
    QVERIFY(!target.wait(500));
    QCOMPARE(target.size(), 1);
}

void TestAgsaMotionScheduler::delayedMoveSkipped_data()
{
    QTest::addColumn<QString>("why");

    QTest::newRow("AGSA disabled") << "disabled";
    QTest::newRow("not allowed") << "notAllowed";
    QTest::newRow("illegal size") << "illegal";
    QTest::newRow("coarseness hidden") << "hidden";
    QTest::newRow("classic mode") << "classic";
}

void TestAgsaMotionScheduler::delayedMoveSkipped()
{
    QFETCH(QString, why);

    // A size that would normally cause a move, so only the condition set below can prevent it.
    m_peer->grindingSize = m_rig->couple.dddValue() + 10;
    if (why == QLatin1String("disabled"))
        m_peer->agsaEnabled = false;
    else if (why == QLatin1String("notAllowed"))
        m_scheduler->setAgsaAllowed(false);
    else if (why == QLatin1String("illegal"))
        m_peer->grindingSize = -1;
    else if (why == QLatin1String("hidden"))
        m_peer->coarsenessHidden = true;
    else
        m_peer->currentMode = Mode::Classic;

    m_scheduler->processGrindingSizeChanged();
    // Two of the cases never start the delay. The other three start it and are turned down when it
    // runs out.
    QCOMPARE(m_scheduler->isDelayActive(), why != QLatin1String("disabled") && why != QLatin1String("classic"));
    QSignalSpy target(m_agsa.get(), &AgsaControl::targetDddValueChanged);
    // Passes at once for the cases without a delay.
    ZYR_TRY_VERIFY(!m_scheduler->isDelayActive(), 10000);
    QVERIFY(!target.wait(100));
    QCOMPARE(m_agsa->movingMode(), AgsaControl::Idle);
    // For the illegal size this is a check of its own: -1 is 401 finer than 400 and would ask for
    // a purge if it were merely compared with the threshold.
    QCOMPARE(m_scheduler->agsaPurgeState(), AgsaMotionScheduler::Idle);
}

// A new size more than the threshold finer than the discs asks for a purge; anything else moves.
void TestAgsaMotionScheduler::purgeThreshold_data()
{
    // The offset is counted from the present reading, negative meaning finer. The rows with 100
    // and 101 mark the limit: a difference equal to the threshold still moves, one more asks for a
    // purge.
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("delayed");
    QTest::addColumn<bool>("purge");

    QTest::newRow("150 finer: purge") << -150 << true << false << true;
    QTest::newRow("150 finer, delayed: purge") << -150 << true << true << true;
    QTest::newRow("100 finer: move") << -100 << true << false << false;
    QTest::newRow("101 finer: purge") << -101 << true << false << true;
    QTest::newRow("200 coarser: move") << 200 << true << false << false;
    QTest::newRow("150 finer, warning off: move") << -150 << false << false << false;
}

void TestAgsaMotionScheduler::purgeThreshold()
{
    QFETCH(int, offset);
    QFETCH(bool, warning);
    QFETCH(bool, delayed);
    QFETCH(bool, purge);

    m_peer->warningEnabled = warning;
    const int size = m_rig->couple.dddValue() + offset;
    QSignalSpy state(m_scheduler.get(), &AgsaMotionScheduler::agsaPurgeStateChanged);
    // Both routes must decide alike. The delayed one reads the size from the peer, the direct one
    // receives it as an argument.
    if (delayed) {
        m_peer->grindingSize = size;
        m_scheduler->startDelayedAgsa();
        ZYR_TRY_VERIFY(!m_scheduler->isDelayActive(), 10000);
    } else {
        m_scheduler->moveDirectToDddValue(size);
    }
    QCOMPARE(m_scheduler->agsaPurgeState(), purge ? AgsaMotionScheduler::Required : AgsaMotionScheduler::Idle);
    QCOMPARE(state.size(), purge ? 1 : 0);
    // A required purge holds the discs where they are; the move waits for the purge grind.
    QCOMPARE(m_agsa->movingMode(), purge ? AgsaControl::Idle : AgsaControl::MoveToDdd);
    if (purge) {
        // The wanted size is kept, because the move to it comes later, when the grind runs.
        QCOMPARE(m_scheduler->purgeGrindSize(), size);
        QCOMPARE(m_peer->activated, QVector<int>({ int(Mode::Purge) }));
        // A purge cancelled before its grind moves nothing and restores the mode.
        m_scheduler->finishPurgeMode();
        QCOMPARE(m_peer->activated, QVector<int>({ int(Mode::Purge), int(Mode::Time) }));
        QCOMPARE(m_agsa->movingMode(), AgsaControl::Idle);
    } else {
        QCOMPARE(m_agsa->targetDddValue(), size);
    }
}

void TestAgsaMotionScheduler::mainStateChanges()
{
    // Leaving time mode while the AGSA moves stops it and a pending delay.
    m_scheduler->moveDirectToDddValue(m_rig->couple.dddValue() + 100);
    // The control must really be moving, otherwise the mode change below would have nothing to
    // stop.
    ZYR_TRY_VERIFY(m_agsa->isRunning(), 10000);
    m_scheduler->startDelayedAgsa();
    QSignalSpy stopped(m_agsa.get(), &AgsaControl::controllerStopped);
    // processMainStateChanged() takes no argument, so the peer has to show the new mode before the
    // call.
    m_peer->currentMode = Mode::Settings;
    m_scheduler->processMainStateChanged();
    // The stop takes effect within the call, without waiting for events.
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!m_scheduler->isDelayActive());

    // Back into time mode from settings: a delayed move.
    m_peer->currentMode = Mode::Time;
    m_scheduler->processMainStateChanged();
    QVERIFY(m_scheduler->isDelayActive());

    // Waking from standby into library mode: none, and no grind-size change either.
    m_peer->currentMode = Mode::Other;
    m_scheduler->processMainStateChanged();
    QVERIFY(!m_scheduler->isDelayActive());
    m_peer->currentMode = Mode::Library;
    // The peer is already in library mode, but the scheduler has not yet processed the change, so
    // this size change is ignored. Once it has, the same call below starts a delay.
    m_scheduler->processGrindingSizeChanged();
    m_scheduler->processMainStateChanged();
    QVERIFY(!m_scheduler->isDelayActive());
    m_scheduler->processGrindingSizeChanged();
    QVERIFY(m_scheduler->isDelayActive());
}

// A purge from 400 to 250: the grind stops as the AGSA approaches, and the mode returns
// only once the AGSA has reached the purge size, even when the grind has ended before.
void TestAgsaMotionScheduler::fullPurge()
{
    // 150 finer is above the threshold of 100, so the delayed start ends in a purge request
    // instead of a move.
    const int size = m_rig->couple.dddValue() - 150;
    m_peer->grindingSize = size;
    m_scheduler->startDelayedAgsa();
    ZYR_TRY_VERIFY(m_scheduler->agsaPurgeState() == AgsaMotionScheduler::Required, 10000);
    QCOMPARE(m_peer->currentMode, Mode::Purge);
    // Stands for the confirmation of the purge. It has to come before the grind starts, because
    // the start of the grind is what then sets the discs moving.
    m_scheduler->setAgsaPurgeState(AgsaMotionScheduler::Confirmed);

    QSignalSpy approach(m_agsa.get(), &AgsaControl::approachTarget);
    m_scheduler->processGrindRunningChanged(true);
    QCOMPARE(m_scheduler->agsaPurgeState(), AgsaMotionScheduler::Running);
    QCOMPARE(m_agsa->targetDddValue(), size);
    ZYR_TRY_VERIFY(approach.count() >= 1, 10000);
    // The grind is stopped once, on the approach signal, while purge mode stays active until the
    // discs arrive.
    QCOMPARE(m_peer->stopGrindCount, 1);
    QCOMPARE(m_peer->currentMode, Mode::Purge);

    // The grind's restart pause ends while the AGSA still closes the last units.
    QVERIFY(m_agsa->movingMode() == AgsaControl::MoveToDdd);
    m_scheduler->processGrindRunningChanged(false);
    QCOMPARE(m_scheduler->agsaPurgeState(), AgsaMotionScheduler::Running);
    QCOMPARE(m_peer->currentMode, Mode::Purge);

    // Reached through controllerStopped, which init() connects to finishPurgeMode().
    ZYR_TRY_VERIFY(m_scheduler->agsaPurgeState() == AgsaMotionScheduler::Idle, 10000);
    ZYR_TRY_VERIFY(m_rig->endedAt(size), 10000);
    QVERIFY(!m_agsa->isFailed());
    // One switch into purge mode and one back to time mode, with no further activation in between.
    QCOMPARE(m_peer->activated, QVector<int>({ int(Mode::Purge), int(Mode::Time) }));
}

QTEST_MAIN(TestAgsaMotionScheduler)
#include "tst_agsamotionscheduler.moc"
