/*
 * These tests call the light and button drivers directly, then compare the state the driver
 * reports with the frames a simulated board received. Frames become short words, so a whole
 * exchange reads as one line. A driver call can return before its frame arrives, so a test first
 * waits for the board, mostly with syncToBoard, and then reads the list. The moment of creation
 * matters: a light driver created on a link that is already up sends nothing by itself, while one
 * created earlier sends its settings or duty at the link-up. Timers are short where a test waits
 * for them.
 */
#include "EspTestSupport.h"
#include "LoadProofLink.h"
#include "SpotLightDriver.h"
#include "StartStopButtonDriver.h"
#include "StartStopLightDriver.h"

#include <memory>

namespace {

// What a light driver sent, in short words: "FadeIn", "FadeOut", "Duty200", "Fader".
QStringList describe(const QVector<EspBoardSim::Frame>& frames)
{
    QStringList words;
    for (const EspBoardSim::Frame& frame : frames) {
        switch (frame.type) {
        case PayloadType::PwmFadeIn:
            words << QStringLiteral("FadeIn");
            break;
        case PayloadType::PwmFadeOut:
            words << QStringLiteral("FadeOut");
            break;
        case PayloadType::PwmSetDuty:
            words << QStringLiteral("Duty%1").arg(frame.as<Payload::PwmSetDuty>()->pwmDuty().value());
            break;
        case PayloadType::PwmFaderSettings: {
            const auto* s = frame.as<Payload::PwmFaderSettings>();
            // The order is fade-in duty, fade-out duty, fade-in time, fade-out time: the values
            // 200, 0, 500 and 1000 give "Fader200/0/500/1000".
            words << QStringLiteral("Fader%1/%2/%3/%4")
                         .arg(s->fadeInDutyPercent().value())
                         .arg(s->fadeOutDutyPercent().value())
                         .arg(s->fadeInTimeMs().value())
                         .arg(s->fadeOutTimeMs().value());
            break;
        }
        // A payload without a short word appears under its type name instead of being dropped, so
        // a stray frame makes the comparison fail.
        default:
            words << QString::fromLatin1(Payload::payloadTypeString(frame.type));
        }
    }
    return words;
}

// Frames of a driver sent since the count given.
QStringList sentSince(SimLink& link, DriverId driverId, int from)
{
    // The list is kept per driver, so two drivers on one link can be checked apart. A count of 0
    // gives everything since the link was made; a size taken earlier gives what came after it.
    return describe(link.sent(driverId).mid(from));
}

using State = SpotLightDriver::SpotLightState;

// A link that one test keeps through many steps: a loaded machine must not end it, or the
// commands after that are refused.
void loadProof(SimLink& link)
{
    // The stack gets the longer-lived timeout first, then the helper is applied to both ends,
    // stack and board. It works before the link opens as well as right after it; the tests use
    // both.
    link.stack.setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
    LoadProofLink::apply(&link.stack, link.esp());
}

} // namespace

// Most tests build their own link, so no frame of one test can show up in another. The rows of the
// transition table are the exception and share m_link.
class TstEspLightDrivers : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimLink> m_link;

private slots:
    // Ends the shared link within the test run, after the last row, and not first in the
    // destructor of the test object.
    void cleanupTestCase() { m_link.reset(); }

    // Four states can be held and six can be requested, which makes 24 rows. FullOn and FullOff
    // are requests only: they never appear in the column for the resulting state, where the light
    // ends in On or Idle or stays where it was.
    void spotLightTransitions_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("request");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("to");
        // Indexed by the numeric value of the state, so the order must match the enum. A mismatch
        // would leave the checks intact but give the rows misleading names.
        const char* names[] = { "Idle", "On", "PostGrind", "Standby", "FullOn", "FullOff" };
        struct Row
        {
            State from;
            State request;
            const char* sent;
            State to;
        };
        // A frame goes out where the light really has to change. On and PostGrind are both lit, so
        // moving between them is silent; leaving either for Idle or Standby fades out. Standby is
        // left by a request for On and by no other, and FullOn and FullOff have no effect in
        // PostGrind or Standby.
        const Row rows[] = {
            { State::Idle, State::Idle, "", State::Idle },
            { State::Idle, State::On, "FadeIn", State::On },
            { State::Idle, State::PostGrind, "", State::Idle },
            { State::Idle, State::Standby, "", State::Idle },
            { State::Idle, State::FullOn, "Duty200", State::On },
            { State::Idle, State::FullOff, "", State::Idle },
            { State::On, State::Idle, "FadeOut", State::Idle },
            { State::On, State::On, "", State::On },
            { State::On, State::PostGrind, "", State::PostGrind },
            { State::On, State::Standby, "FadeOut", State::Standby },
            { State::On, State::FullOn, "", State::On },
            { State::On, State::FullOff, "Duty0", State::Idle },
            { State::PostGrind, State::Idle, "FadeOut", State::Idle },
            { State::PostGrind, State::On, "", State::On },
            { State::PostGrind, State::PostGrind, "", State::PostGrind },
            { State::PostGrind, State::Standby, "FadeOut", State::Standby },
            { State::PostGrind, State::FullOn, "", State::PostGrind },
            { State::PostGrind, State::FullOff, "", State::PostGrind },
            { State::Standby, State::Idle, "", State::Standby },
            { State::Standby, State::On, "FadeIn", State::On },
            { State::Standby, State::PostGrind, "", State::Standby },
            { State::Standby, State::Standby, "", State::Standby },
            { State::Standby, State::FullOn, "", State::Standby },
            { State::Standby, State::FullOff, "", State::Standby },
        };
        for (const Row& row : rows)
            QTest::addRow("%s -> %s", names[row.from], names[row.request])
                << int(row.from) << int(row.request) << QString::fromLatin1(row.sent) << int(row.to);
    }

    // Brings a new driver into the starting state through ordinary requests, then makes the
    // request under test and looks at the frames that followed it.
    void spotLightTransitions()
    {
        QFETCH(int, from);
        QFETCH(int, request);
        QFETCH(QString, sent);
        QFETCH(int, to);
        // One link for all rows: each row brings its own driver.
        if (!m_link) {
            m_link.reset(new SimLink);
            loadProof(*m_link);
            QVERIFY(m_link->openSettled());
        }
        // The link is shared, so the board's list still holds the frames of earlier rows; the
        // count taken further down cuts them off.
        SimLink& link = *m_link;
        SpotLightDriver spot(DriverId::SpotLight);
        // The first value is the post-grind time. A minute keeps the timer from turning PostGrind
        // into Idle while a row still checks it.
        spot.setTimings(60000, 1000, 3000, 0);
        spot.create(&link.stack);

        switch (State(from)) {
        case State::On:
            spot.setSpotLightState(State::On);
            break;
        // PostGrind and Standby can't be requested from Idle, as the table itself states, so both
        // are reached by way of On.
        case State::PostGrind:
            spot.setSpotLightState(State::On);
            spot.setSpotLightState(State::PostGrind);
            break;
        case State::Standby:
            spot.setSpotLightState(State::On);
            spot.setSpotLightState(State::Standby);
            break;
        // A new driver is already in Idle, and no row starts from FullOn or FullOff.
        default:
            break;
        }
        QCOMPARE(int(spot.spotLightState()), from);
        // The frames of the preparation must be at the board before they are counted. For a start
        // in Standby these are FadeIn and FadeOut; one arriving late would be taken for an answer
        // to the request.
        QVERIFY(link.syncToBoard());
        const int before = link.sent(DriverId::SpotLight).size();

        spot.setSpotLightState(State(request));
        QVERIFY(link.syncToBoard());
        QCOMPARE(sentSince(link, DriverId::SpotLight, before).join(' '), sent);
        QCOMPARE(int(spot.spotLightState()), to);
    }

    // With the permanent light enabled, a stop does not lead to PostGrind and standby does not
    // lead to Standby. The state stays On and the full duty is sent again each time, although the
    // light is lit already.
    void spotLightPermanentAlwaysSetsFullDuty()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        loadProof(link);
        SpotLightDriver spot(DriverId::SpotLight);
        spot.create(&link.stack);
        spot.setSpotLightPermanentEnabled(true);
        QCOMPARE(spot.spotLightState(), State::On);
        spot.stopGrinding();
        QCOMPARE(spot.spotLightState(), State::On);
        spot.processStandbyChanged(true);
        QCOMPARE(spot.spotLightState(), State::On);
        // Standby is still reported at this moment, yet the driver goes to Idle and not to
        // Standby.
        spot.setSpotLightPermanentEnabled(false);
        QCOMPARE(spot.spotLightState(), State::Idle);
        QVERIFY(link.syncToBoard());
        // Permanent on: Duty200 for the enabling request, the stop and the standby;
        // switching it off requests Idle from On.
        QCOMPARE(sentSince(link, DriverId::SpotLight, 0).join(' '), QStringLiteral("Duty200 Duty200 Duty200 FadeOut"));
    }

    // Covers a grind without the light, a grind with it, and a second grind that begins before the
    // post-grind time is over.
    void spotLightGrindCycle()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        loadProof(link);
        SpotLightDriver spot(DriverId::SpotLight);
        // The 300 ms can't run out between the direct calls below, because no event loop runs
        // there. The timer gets its turn in the final wait.
        spot.setTimings(300, 1000, 3000, 0);
        spot.create(&link.stack);

        // Not shown: a grind changes nothing; a stop from Idle neither.
        spot.startGrinding();
        spot.stopGrinding();
        QCOMPARE(spot.spotLightState(), State::Idle);

        spot.processShowSpotLightChanged(true);
        spot.startGrinding();
        spot.stopGrinding();
        QCOMPARE(spot.spotLightState(), State::PostGrind);
        // A new grind within the post-grind time keeps the light on.
        spot.startGrinding();
        // Back from PostGrind to On without a frame, since the light has not gone out yet.
        QCOMPARE(spot.spotLightState(), State::On);
        spot.stopGrinding();
        ZYR_TRY_VERIFY(spot.spotLightState() == State::Idle, 10000);
        QVERIFY(link.syncToBoard());
        // Two grinds give one pair of fades: the first stop and the second start send nothing, and
        // the FadeOut comes when the post-grind time after the second stop ends.
        QCOMPARE(sentSince(link, DriverId::SpotLight, 0).join(' '), QStringLiteral("FadeIn FadeOut"));
        QCOMPARE(link.esp()->spotLight().duty, 0u);
    }

    // A post-grind timer belongs to the state that started it. If it went on running after Standby
    // took over, it would switch off the light of the next grind.
    void spotLightPostGrindTimeEndsWithItsState()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        loadProof(link);
        SpotLightDriver spot(DriverId::SpotLight);
        // The 200 ms are short against the 600 ms watched below, so a timer left over from the
        // first stop would be noticed.
        spot.setTimings(200, 1000, 3000, 0);
        spot.create(&link.stack);
        spot.processShowSpotLightChanged(true);

        // Standby and a new grind within the post-grind time.
        spot.startGrinding();
        spot.stopGrinding();
        spot.processStandbyChanged(true);
        spot.processStandbyChanged(false);
        spot.startGrinding();
        // Ending standby left the state at Standby, because Standby to Idle is no transition. It
        // is the new grind that lights the lamp again.
        QCOMPARE(spot.spotLightState(), State::On);
        // The old post-grind time runs out during the new grind: the light stays on.
        QVERIFY(!waitFor([&] { return spot.spotLightState() != State::On; }, 600));

        spot.stopGrinding();
        ZYR_TRY_VERIFY(spot.spotLightState() == State::Idle, 10000);
        QVERIFY(link.syncToBoard());
        // The first pair is the first grind cut off by standby, the second pair the new grind and
        // the end of its own post-grind time.
        QCOMPARE(sentSince(link, DriverId::SpotLight, 0).join(' '), QStringLiteral("FadeIn FadeOut FadeIn FadeOut"));
    }

    void spotLightLinkUpGreets()
    {
        SimLink link;
        // From the link-up, before the driver reacts to it, to the FadeOut at the board.
        QElapsedTimer clock;
        // Qt calls slots in the order they were connected. This connection therefore has to come
        // before spot.create, or the driver could act on the link-up before the clock starts.
        connect(&link.stack, &EspProtocolStack::aliveChanged, &link.stack, [&](bool up) {
            if (up)
                clock.start();
        });
        qint64 fadeOutAt = -1;
        // The test for a negative value keeps the time of the first FadeOut; a later one would not
        // overwrite it.
        connect(link.esp(), &EspBoardSim::frameReceived, link.esp(), [&](int driverId, int type) {
            if (driverId == int(DriverId::SpotLight) && type == int(PayloadType::PwmFadeOut) && fadeOutAt < 0)
                fadeOutAt = clock.elapsed();
        });
        SpotLightDriver spot(DriverId::SpotLight);
        // The light is held for 100 ms after the link-up and then for the post-grind time of 300
        // ms, 400 ms together. Timers that end 5 % early make that 380 ms, so the limit of 370 ms
        // below leaves a little room.
        spot.setTimings(300, 1000, 3000, 100);
        spot.create(&link.stack);
        QVERIFY(link.openAlive());
        loadProof(link);
        // The switch to post-grind comes from a timer; the event loop runs meanwhile.
        QTRY_COMPARE(spot.spotLightState(), State::PostGrind);
        ZYR_TRY_VERIFY(link.esp()->spotLight().fadeOutCount == 1, 10000);
        // The alive hold and the post-grind time (a coarse timer may end 5 % early).
        QVERIFY2(fadeOutAt >= 370, QByteArray::number(fadeOutAt));
        // The fader settings come first, so the board has them before the first fade. The step
        // from On to PostGrind in between sends nothing.
        QCOMPARE(sentSince(link, DriverId::SpotLight, 0).join(' '),
                 QStringLiteral("Fader200/0/500/1000 FadeIn FadeOut"));
        QVERIFY(link.esp()->spotLight().faderSettingsReceived);
    }

    // A grind that starts during the link-up greeting keeps the light on, as it did when
    // the greeting ran through before the grind was seen.
    void spotLightGrindDuringLinkUpGreetingStaysOn()
    {
        SimLink link;
        SpotLightDriver spot(DriverId::SpotLight);
        // The hold of 400 ms leaves time to start the grind while the greeting still runs. Hold
        // and post-grind time end after 500 ms, well before the third pong.
        spot.setTimings(100, 1000, 3000, 400);
        spot.processShowSpotLightChanged(true);
        spot.create(&link.stack);
        QVERIFY(link.openAlive());
        loadProof(link);
        QCOMPARE(spot.spotLightState(), State::On);
        spot.startGrinding();
        // Three pings later (over a second): past the greeting's hold and a post-grind time.
        QSignalSpy pongs(link.esp(), &EspBoardSim::pongSent);
        // Waiting for pongs keeps the event loop running, so the greeting's timers could fire, and
        // shows at the same time that the link is still up.
        QTRY_VERIFY_WITH_TIMEOUT(pongs.size() >= 3, TestWait::SafetyNetMs);
        QCOMPARE(spot.spotLightState(), State::On);
        QCOMPARE(sentSince(link, DriverId::SpotLight, 0).join(' '), QStringLiteral("Fader200/0/500/1000 FadeIn"));
    }

    // In standby the fader steps through its states inside the driver, without a frame for any of
    // them. The board hears of standby once, through the FadeOut on entry.
    void spotLightStandbyFaderSendsNothing()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        loadProof(link);
        SpotLightDriver spot(DriverId::SpotLight);
        // The two middle values pace the standby fader. At 30 and 60 ms a full round passes
        // quickly, while the minute of post-grind time stays out of the way.
        spot.setTimings(60000, 30, 60, 0);
        spot.create(&link.stack);
        spot.setSpotLightState(State::On);
        spot.processStandbyChanged(true);
        QCOMPARE(spot.spotLightState(), State::Standby);
        QCOMPARE(spot.standbyFaderState(), SpotLightDriver::StandbyFaderState::FadeIn);
        // The waits follow one round in its order: FadeIn, FadeOut, Pause and FadeIn again. Seeing
        // FadeIn a second time proves that the fader repeats.
        ZYR_TRY_VERIFY(spot.standbyFaderState() == SpotLightDriver::StandbyFaderState::FadeOut, 10000);
        ZYR_TRY_VERIFY(spot.standbyFaderState() == SpotLightDriver::StandbyFaderState::Pause, 10000);
        ZYR_TRY_VERIFY(spot.standbyFaderState() == SpotLightDriver::StandbyFaderState::FadeIn, 10000);
        spot.processStandbyChanged(false);
        QCOMPARE(spot.standbyFaderState(), SpotLightDriver::StandbyFaderState::Idle);
        // Standby to Idle is no transition: the light stays as it is.
        QCOMPARE(spot.spotLightState(), State::Standby);
        QVERIFY(link.syncToBoard());
        QCOMPARE(sentSince(link, DriverId::SpotLight, 0).join(' '), QStringLiteral("FadeIn FadeOut"));
    }

    // The duty can be set past the state machine: a value is sent at once and the state stays
    // Idle. Setting 150 twice gives one signal and one frame. The reset goes to 0, not back to the
    // initial 200, so two changes are counted.
    void spotLightDutyProperty()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        loadProof(link);
        SpotLightDriver spot(DriverId::SpotLight);
        spot.create(&link.stack);
        QCOMPARE(spot.spotLightDutyCycle(), 200);
        QSignalSpy changed(&spot, &SpotLightDriver::spotLightDutyCycleChanged);
        QVERIFY(spot.setProperty("spotLightDutyCycle", 150));
        spot.setSpotLightDutyCycle(150);
        spot.resetSpotLightDutyCycle();
        QCOMPARE(changed.size(), 2);
        QCOMPARE(spot.spotLightState(), State::Idle);
        QVERIFY(link.syncToBoard());
        QCOMPARE(sentSince(link, DriverId::SpotLight, 0).join(' '), QStringLiteral("Duty150 Duty0"));
    }

    // Whether the board was told to light the light follows every command the stack took,
    // whatever the duty property holds; a test switch is sent also when the duty already
    // has its value, and a command the stack refused changes nothing.
    void lightOnFollowsWhatWasSent()
    {
        SimLink link;
        loadProof(link);
        SpotLightDriver spot(DriverId::SpotLight);
        spot.setTimings(100, 1000, 3000, 0);
        // Both drivers are created while the link is down, so the refused commands come first and
        // the link-up behaviour follows in the same test.
        spot.create(&link.stack);
        StartStopLightDriver button(DriverId::StartStopLight);
        button.create(&link.stack);
        QSignalSpy spotChanges(&spot, &PwmLightDriver::lightOnChanged);

        // Link down: the duty changes, the board hears nothing, the light stays dark.
        spot.switchLight(true);
        button.setStartStopDutyCycle(150);
        QCOMPARE(spot.spotLightDutyCycle(), 200);
        QVERIFY(!spot.isLightOn());
        QVERIFY(!button.isLightOn());
        QCOMPARE(spotChanges.size(), 0);

        // The link-up greets with the nozzle light and restores the button's duty.
        QVERIFY(link.openAlive());
        // The duty of 150 set while the link was down was kept and is now sent, so the button
        // light counts as lit.
        QVERIFY(button.isLightOn());
        // The greeting gives two changes, on with the FadeIn and off with the FadeOut. Waiting for
        // both keeps the greeting from mixing with the steps below.
        ZYR_TRY_VERIFY(spotChanges.size() == 2, 10000);
        QCOMPARE(spotChanges.at(0).at(0).toBool(), true);
        QVERIFY(!spot.isLightOn());
        QCOMPARE(spot.spotLightDutyCycle(), 200);
        QVERIFY(link.syncToBoard());
        QCOMPARE(link.esp()->spotLight().lit, spot.isLightOn());
        // Counted after the greeting, so the expected texts at the end hold the frames of the
        // steps alone.
        const int spotBefore = link.sent(DriverId::SpotLight).size();
        const int buttonBefore = link.sent(DriverId::StartStopLight).size();

        // The one expected value serves two checks, the driver's own view and the lamp of the
        // simulated board.
        struct Step
        {
            PwmLightDriver* light;
            std::function<void()> act;
            bool on;
        };
        // The order matters, since a step starts from what the one before left behind. Eight steps
        // for the spot light and five for the button give exactly eight and five frames, so even a
        // repeated switch is sent. Switching the button light on sends Duty100, not the 150 set
        // earlier.
        const Step steps[] = {
            { &spot, [&] { spot.switchLight(true); }, true },
            { &spot, [&] { spot.switchLight(true); }, true },
            { &spot, [&] { spot.switchLight(false); }, false },
            { &spot, [&] { spot.switchLight(false); }, false },
            { &spot, [&] { spot.setSpotLightState(State::On); }, true },
            { &spot, [&] { spot.setSpotLightState(State::Idle); }, false },
            { &spot, [&] { spot.setSpotLightDutyCycle(50); }, true },
            { &spot, [&] { spot.resetSpotLightDutyCycle(); }, false },
            { &button, [&] { button.switchLight(false); }, false },
            { &button, [&] { button.switchLight(false); }, false },
            { &button, [&] { button.switchLight(true); }, true },
            { &button, [&] { button.startGrinding(); }, true },
            { &button, [&] { button.setStartStopDutyCycle(0); }, false },
        };
        for (const Step& step : steps) {
            step.act();
            // Read before the sync: the driver's view changes when the stack takes the command,
            // without waiting for the board. After the sync the board must agree.
            QCOMPARE(step.light->isLightOn(), step.on);
            QVERIFY(link.syncToBoard());
            const auto& board = step.light == &spot ? link.esp()->spotLight() : link.esp()->startStopLight();
            QCOMPARE(board.lit, step.on);
        }
        QCOMPARE(sentSince(link, DriverId::SpotLight, spotBefore).join(' '),
                 QStringLiteral("Duty200 Duty200 Duty0 Duty0 FadeIn FadeOut Duty50 Duty0"));
        QCOMPARE(sentSince(link, DriverId::StartStopLight, buttonBefore).join(' '),
                 QStringLiteral("Duty0 Duty0 Duty100 Duty200 Duty0"));
        QCOMPARE(spot.spotLightDutyCycle(), 0);
        QCOMPARE(button.startStopDutyCycle(), 0);
    }

    // A grind raises the duty to 200 and the stop brings back the set 100. Entering standby with
    // duty 0 adds no frame here, and setting 50 during standby and then leaving it give a single
    // Duty50 between them. The reset returns to 100.
    void startStopLightDuty()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        StartStopLightDriver light(DriverId::StartStopLight);
        light.create(&link.stack);
        QCOMPARE(light.startStopDutyCycle(), 100);
        light.startGrinding();
        light.stopGrinding();
        light.setStartStopDutyCycle(0);
        light.processStandbyChanged(true);
        light.setStartStopDutyCycle(50);
        light.processStandbyChanged(false);
        light.resetStartStopDutyCycle();
        QVERIFY(link.syncToBoard());
        QCOMPARE(sentSince(link, DriverId::StartStopLight, 0).join(' '),
                 QStringLiteral("Duty200 Duty100 Duty0 Duty50 Duty100"));
        QCOMPARE(link.esp()->startStopLight().duty, 100u);
    }

    void startStopLightPulsesInStandby()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        StartStopLightDriver light(DriverId::StartStopLight);
        light.setTimings(40, 120);
        light.create(&link.stack);
        light.processStandbyChanged(true);
        // The second FadeIn means that one full pulse and the start of the next have reached the
        // board: FadeIn, FadeOut, FadeIn. That is where the minimum of three below comes from.
        ZYR_TRY_VERIFY(link.esp()->startStopLight().fadeInCount == 2, 10000);
        light.processStandbyChanged(false);
        QVERIFY(link.syncToBoard());
        // Pulses only, until leaving standby sends the duty again (on a slow machine one
        // more FadeOut may come first).
        QStringList sent = sentSince(link, DriverId::StartStopLight, 0);
        // Takes the closing duty off the list, so that what remains must be pulses, with FadeIn at
        // even and FadeOut at odd positions.
        QCOMPARE(sent.takeLast(), QStringLiteral("Duty100"));
        QVERIFY2(sent.size() >= 3, qPrintable(sent.join(' ')));
        for (int i = 0; i < sent.size(); ++i)
            QCOMPARE(sent.at(i), i % 2 ? QStringLiteral("FadeOut") : QStringLiteral("FadeIn"));
    }

    void startStopLightRestoresAtLinkUp()
    {
        DriverLink<StartStopLightDriver> link(DriverId::StartStopLight);
        // One link-up: a link a loaded machine lost and brought back sends the duty again.
        loadProof(link);
        StartStopLightDriver& light = link.driver;
        // Set while the link is still down: the value is stored and goes out once, when the link
        // comes up.
        light.setStartStopDutyCycle(170);
        QVERIFY(link.openAlive());
        QVERIFY(link.syncToBoard());
        QCOMPARE(sentSince(link, DriverId::StartStopLight, 0).join(' '), QStringLiteral("Duty170"));
    }

    // A low level means pressed. Without the valid flag the level does not matter and the button
    // is Invalid.
    void buttonStates_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("discreteHigh");
        QTest::addColumn<int>("state");
        QTest::newRow("low level: pressed") << true << false << int(StartStopButtonDriver::Pressed);
        QTest::newRow("high level: released") << true << true << int(StartStopButtonDriver::Released);
        QTest::newRow("invalid, low") << false << false << int(StartStopButtonDriver::Invalid);
        QTest::newRow("invalid, high") << false << true << int(StartStopButtonDriver::Invalid);
    }

    void buttonStates()
    {
        QFETCH(bool, valid);
        QFETCH(bool, discreteHigh);
        QFETCH(int, state);
        DriverLink<StartStopButtonDriver> link(DriverId::StartStopButton);
        StartStopButtonDriver& button = link.driver;
        QCOMPARE(button.buttonState(), StartStopButtonDriver::Invalid);
        // Settled, so that the board's own first report is in and every row starts from Released.
        QVERIFY(link.openSettled());
        QCOMPARE(button.buttonState(), StartStopButtonDriver::Released);

        QSignalSpy changed(&button, &StartStopButtonDriver::buttonStateChanged);
        // Builds a new payload for each of the two sends, so the repeat is equal in content but
        // not the same object.
        auto status = [&] {
            auto* payload = new Payload::DiscreteStatus;
            payload->valid().setValue(valid);
            payload->discreteHigh().setValue(discreteHigh);
            return payload;
        };
        QVERIFY(link.sendAndWaitAck(DriverId::StartStopButton, status()));
        QCOMPARE(int(button.buttonState()), state);
        const int emitted = changed.size();
        // The signal follows a change and not a report: the row that reports Released finds the
        // button released already and counts 0, the others count 1.
        QCOMPARE(emitted, state == StartStopButtonDriver::Released ? 0 : 1);
        // The same report again: acknowledged, no signal.
        QVERIFY(link.sendAndWaitAck(DriverId::StartStopButton, status()));
        QCOMPARE(changed.size(), emitted);
    }

    void buttonFromTheSimulatedBoardAndLinkLoss()
    {
        DriverLink<StartStopButtonDriver> link(DriverId::StartStopButton);
        StartStopButtonDriver& button = link.driver;
        QVERIFY(link.openSettled());
        QSignalSpy changed(&button, &StartStopButtonDriver::buttonStateChanged);
        link.esp()->setButtonPressed(true);
        // Waiting for the press before releasing makes sure that the driver sees both, which gives
        // the two signals counted below.
        ZYR_TRY_VERIFY(button.buttonState() == StartStopButtonDriver::Pressed, 10000);
        link.esp()->setButtonPressed(false);
        ZYR_TRY_VERIFY(button.buttonState() == StartStopButtonDriver::Released, 10000);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), int(StartStopButtonDriver::Pressed));

        // Must be registered before the pongs stop. Qt Test also fails the test if the announced
        // message never appears, so this checks the loss as well. The link has no loadProof,
        // because here it is meant to die.
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        link.esp()->setPongsEnabled(false);
        ZYR_TRY_VERIFY(button.buttonState() == StartStopButtonDriver::Invalid, 10000);
        QCOMPARE(changed.size(), 3);
    }
};

// The drivers rely on timers and signals but need no window, so a core application is enough. The
// moc file is included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TstEspLightDrivers)
#include "tst_esplightdrivers.moc"
