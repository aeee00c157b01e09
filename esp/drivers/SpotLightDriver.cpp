/*
 * Drives the spot light as a state machine. Grinding, standby, the timers and the link-up all go
 * through setSpotLightState(), which looks up the current and requested state in a table, sends
 * the matching command and enters the new state. Permanent mode bypasses the table. The duty
 * methods work beside the machine: they send a duty without changing its state.
 */
#include "SpotLightDriver.h"

using namespace ZyrProtocol;

namespace {

using State = SpotLightDriver::SpotLightState;

enum class Action { None, FadeIn, FadeOut, FullDuty, NoDuty, StartPostGrind };

// The state entered can differ from the one requested: FullOn ends in On, and FullOff in Idle.
struct Transition
{
    State from;
    State requested;
    Action action;
    State to;
};

// Every pair not listed leaves the light as it is.
constexpr Transition Transitions[] = {
    { State::Idle, State::On, Action::FadeIn, State::On },
    { State::Idle, State::FullOn, Action::FullDuty, State::On },
    { State::On, State::Idle, Action::FadeOut, State::Idle },
    { State::On, State::Standby, Action::FadeOut, State::Standby },
    { State::On, State::PostGrind, Action::StartPostGrind, State::PostGrind },
    { State::On, State::FullOff, Action::NoDuty, State::Idle },
    { State::PostGrind, State::Idle, Action::FadeOut, State::Idle },
    { State::PostGrind, State::Standby, Action::FadeOut, State::Standby },
    { State::PostGrind, State::On, Action::None, State::On },
    { State::Standby, State::On, Action::FadeIn, State::On },
};

} // namespace

SpotLightDriver::SpotLightDriver(DriverId id, QObject* parent)
    : PwmLightDriver(id, parent)
{
    m_postGrindTimer.setSingleShot(true);
    m_postGrindTimer.setInterval(DefaultPostGrindMs);
    connect(&m_postGrindTimer, &QTimer::timeout, this, &SpotLightDriver::processSpotLightPostGrindTimeout);
    m_aliveHoldTimer.setSingleShot(true);
    m_aliveHoldTimer.setInterval(DefaultAliveHoldMs);
    connect(&m_aliveHoldTimer, &QTimer::timeout, this, &SpotLightDriver::processAliveHoldTimeout);
}

void SpotLightDriver::setTimings(int postGrindMs, int fadeMs, int pauseMs, int aliveHoldMs)
{
    m_postGrindTimer.setInterval(postGrindMs);
    setFaderTimings(fadeMs, pauseMs);
    m_aliveHoldTimer.setInterval(aliveHoldMs);
}

void SpotLightDriver::setSpotLightState(SpotLightState requested)
{
    // A request within the link-up greeting supersedes its pending post-grind step; the
    // light ends as if that step had come first.
    m_aliveHoldTimer.stop();
    // A repeated request still cancels the greeting's pending step. A grind started within the
    // hold time therefore keeps the light on, although nothing new is sent.
    if (requested == m_state)
        return;
    // In permanent mode a request for any other state, standby included, sends the grinding duty
    // and ends in On.
    if (m_spotLightPermanentEnabled) {
        sendSetDuty(SpotLightDutyGrinding);
        enterState(On);
        return;
    }

    // Each pair appears once, so the first match decides. Idle to PostGrind is not listed, for
    // example, so stopGrinding() does nothing to a light that was never on.
    for (const Transition& transition : Transitions) {
        if (transition.from != m_state || transition.requested != requested)
            continue;
        switch (transition.action) {
        case Action::None:
            break;
        case Action::FadeIn:
            sendFadeIn();
            break;
        case Action::FadeOut:
            sendFadeOut();
            break;
        case Action::FullDuty:
            sendSetDuty(SpotLightDutyGrinding);
            break;
        case Action::NoDuty:
            sendSetDuty(SpotLightDutyIdle);
            break;
        case Action::StartPostGrind:
            // Sends nothing: the light stays lit until the timer requests Idle, and that
            // transition fades it out.
            m_postGrindTimer.start();
            break;
        }
        enterState(transition.to);
        return;
    }
}

void SpotLightDriver::enterState(SpotLightState state)
{
    m_state = state;
    // A post-grind time left running would fade the light out in a later grind.
    if (state != PostGrind)
        m_postGrindTimer.stop();
}

void SpotLightDriver::startGrinding()
{
    // The show setting is checked only here; permanent mode and the link-up greeting light the
    // lamp without it.
    if (m_showSpotLight)
        setSpotLightState(On);
}

void SpotLightDriver::stopGrinding()
{
    setSpotLightState(PostGrind);
}

void SpotLightDriver::processSpotLightPostGrindTimeout()
{
    setSpotLightState(Idle);
}

void SpotLightDriver::setSpotLightPermanentEnabled(bool enabled)
{
    // The flag is stored first because setSpotLightState() reads it: enabling takes the permanent
    // path, while disabling goes through the table and fades out from On.
    if (Runel::storeChanged(m_spotLightPermanentEnabled, enabled))
        setSpotLightState(enabled ? On : Idle);
}

void SpotLightDriver::processShowSpotLightChanged(bool bShow)
{
    m_showSpotLight = bShow;
}

void SpotLightDriver::processStandbyChanged(bool bStandbyActive)
{
    // Leaving standby requests Idle, a pair the table does not list. Outside permanent mode the
    // state stays Standby and the light dark until the next request for On.
    if (changeStandby(bStandbyActive))
        setSpotLightState(bStandbyActive ? Standby : Idle);
}

bool SpotLightDriver::storeDutyCycle(int duty)
{
    if (!Runel::storeChanged(m_spotLightDutyCycle, duty))
        return false;
    emit spotLightDutyCycleChanged(duty);
    return true;
}

void SpotLightDriver::setSpotLightDutyCycle(int duty)
{
    // An unchanged duty is not sent again; switchLight() skips this check.
    if (storeDutyCycle(duty))
        sendSetDuty(duty);
}

void SpotLightDriver::switchLight(bool on)
{
    const int duty = on ? SpotLightDutyGrinding : SpotLightDutyIdle;
    // The result is ignored on purpose of the test: the command goes out even if the stored duty
    // already matches.
    storeDutyCycle(duty);
    sendSetDuty(duty);
}

void SpotLightDriver::resetSpotLightDutyCycle()
{
    setSpotLightDutyCycle(0);
}

void SpotLightDriver::processAlive(bool alive)
{
    if (!alive)
        return;
    // The fader settings go out ahead of the greeting's fade-in, at every link-up.
    auto settings = std::make_unique<Payload::PwmFaderSettings>();
    settings->fadeInDutyPercent().setValue(SpotLightDutyGrinding);
    settings->fadeOutDutyPercent().setValue(0);
    settings->fadeInTimeMs().setValue(500);
    settings->fadeOutTimeMs().setValue(1000);
    send(std::move(settings));
    // A short greeting flash at every link-up: on, then the post-grind fade-out.
    setSpotLightState(On);
    // Must follow the request above, which stops this timer. From Idle with the default times,
    // post-grind begins after 100 ms and the fade-out about 3000 ms later.
    m_aliveHoldTimer.start();
}

void SpotLightDriver::processAliveHoldTimeout()
{
    setSpotLightState(PostGrind);
}
