/*
 * Plays a simulated board against the real HMI stack and drivers over a pseudo-terminal, with the
 * timing and faults of a run drawn from one seed. Plan::draw fixes the steps and odds;
 * Schedule::run turns the steps into calls on RandomBoard, whose frames pass through the stack to
 * the drivers in Hmi, and whose receive path takes the Acks, answers and commands that come back.
 * Both ends share one clock and one Ledger, so the checks can compare when a frame was made with
 * when it was taken. Schedule::poll moves from events to draining to settling: requests and tunnel
 * frames are checked once the line is quiet, driver states after that. The test function keeps a
 * number of schedules going in one event loop and prints those that failed.
 */
#include "At24c16Driver.h"
#include "EspMcuDriver.h"
#include "EspStepperMotorDriver.h"
#include "EspSystemDriver.h"
#include "EspTestSupport.h"
#include "HttpServerDriver.h"
#include "JsonApi.h"
#include "McuDriver.h"
#include "NtcTempDriver.h"
#include "PtyEndpoint.h"
#include "SpotLightDriver.h"
#include "StartStopButtonDriver.h"
#include "StartStopLightDriver.h"
#include "UpppCoreMsg.h"
#include "UpppMcu.h"
#include "WifiDriver.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <random>
#include <sys/ioctl.h>

// A board that plays the link through random schedules: restarts that count from the start
// or set their counters back, boot loops, outages by withheld Pongs, lost first sendings,
// lost Acks on both sides, repeats up to 9.9 s late, one counter for all drivers or one per
// driver, bursts of web requests, button and sensor reports and MCU tunnel bytes. It plays
// against the real stack and drivers and keeps a ledger of every frame; at the end:
// - every web request the HMI acknowledged is answered (or answered busy) exactly once,
// - no request and no tunnel frame runs twice, and every tunnel frame acknowledged ran,
// - after a quiet second every driver holds the board's last reported state.
// What a real board leaves open (how it counts, when and how often it repeats, what its
// Pong carries, whether it reports at boot) is drawn from the seed.
//
// ZYR_RANDOM_SEED=<n> replays one schedule; ZYR_RANDOM_SCHEDULES=<n> runs n of them (from
// ZYR_RANDOM_FIRST_SEED, default 1), ZYR_RANDOM_PARALLEL at once (default 24);
// ZYR_RANDOM_LEDGER=1 prints the whole ledger of a failure, ZYR_RANDOM_REPORTS=<n> the reports of
// the first n failures (default 10).

namespace {

// The SplitMix64 step: it scatters neighbouring inputs over the whole 64 bits. The addition and
// the three shift-and-multiply rounds can all be undone, so two different inputs never give the
// same output.
quint64 mix(quint64 x)
{
    // Without this addition an input of 0 would come out as 0, since shifts, xors and products of
    // 0 stay 0.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// What the plan draws in order, and fixed draws for what hangs on one frame: the same
// frame meets the same fate however the machine's timing orders the frames around it.
class Dice
{
public:
    // Starts at 1 and goes into the top byte of the hashed seed, so that two questions about the
    // same frame, such as whether it is late and by how much, get unrelated values.
    enum Roll : quint64 { FirstLost = 1, OurAckLost, BoardAckLost, Late, LateDelay, RequestType };

    // The engine is seeded through mix, so that neighbouring seeds such as 1 and 2 do not start it
    // from neighbouring values.
    explicit Dice(quint64 seed)
        : m_seed(seed)
        , m_engine(mix(seed))
    {
    }
    // Both ends are included. Like chance, pick and shuffle, a call moves the engine on, so its
    // result depends on the draws made before it.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    // With p at 0.0 this is never true: the draw is at least 0 and the comparison is strict.
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine) < p; }
    // The list must not be empty. A value listed more than once is drawn more often: { 1, 2, 3, 3,
    // 3, 4, 5 } gives 3 in three draws out of seven.
    template <class T>
    T pick(std::initializer_list<T> values)
    {
        return *(values.begin() + between(0, int(values.size()) - 1));
    }
    // Takes its randomness from the same engine as the other draws, so the order of a shuffled
    // list belongs to the seed.
    template <class T>
    void shuffle(QVector<T>& values)
    {
        std::shuffle(values.begin(), values.end(), m_engine);
    }
    // Hashes the seed, the question and up to three keys into a value from 0 up to, but not
    // including, 1. It leaves the engine alone, so it may be called in whatever order frames
    // happen to arrive.
    double roll(Roll what, quint64 a, quint64 b = 0, quint64 c = 0) const
    {
        // The shift by 11 leaves 53 bits, as many as a double holds exactly, and the division by
        // 2^53 keeps the result below 1. Callers that multiply it by a list size therefore stay
        // inside the list.
        return double(mix(mix(mix(mix(m_seed ^ (quint64(what) << 56)) ^ a) ^ b) ^ c) >> 11) / double(1ull << 53);
    }

private:
    // Kept beside the engine because roll needs the seed itself, not a state that moves with the
    // draws.
    quint64 m_seed;
    std::mt19937_64 m_engine;
};

// One line of text for the ledger and for failure messages. Nothing is compared by it, so two
// different frames may share a summary.
QString payloadSummary(const Payload::MessagePayload* payload)
{
    if (!payload)
        return QStringLiteral("(none)");
    const QString name = QString::fromLatin1(Payload::payloadTypeString(payload->payloadType()));
    // The type decides the static_cast in each case, so a new case must name the payload class
    // that belongs to its type.
    switch (payload->payloadType()) {
    case PayloadType::Nack:
        return name
            + QStringLiteral(" reason %1").arg(int(static_cast<const Payload::Nack*>(payload)->nackReason().value()));
    case PayloadType::JsonMessage: {
        const auto* message = static_cast<const Payload::JsonMessage*>(payload);
        const QString text = QString::fromUtf8(message->json().value()).simplified().left(80);
        // A reference of 0 is taken as none, and the text then leaves out the counter of the
        // request.
        return message->refMsgCounter().value()
            ? name + QStringLiteral(" for #%1 %2").arg(message->refMsgCounter().value()).arg(text)
            : name + QLatin1Char(' ') + text;
    }
    case PayloadType::DiscreteStatus: {
        const auto* status = static_cast<const Payload::DiscreteStatus*>(payload);
        return name
            + QStringLiteral(" valid %1 high %2").arg(status->valid().value()).arg(status->discreteHigh().value());
    }
    case PayloadType::AdcStatus: {
        const auto* status = static_cast<const Payload::AdcStatus*>(payload);
        return name + QStringLiteral(" valid %1 adc %2").arg(status->valid().value()).arg(status->adcVoltage().value());
    }
    case PayloadType::StepperMotorStatus: {
        const auto* status = static_cast<const Payload::StepperMotorStatus*>(payload);
        return name
            + QStringLiteral(" running %1 fault %2")
                  .arg(status->motorRunning().value())
                  .arg(status->faultPinActive().value());
    }
    case PayloadType::EepromStatus:
        return name + QLatin1Char(' ')
            + QString::fromLatin1(static_cast<const Payload::EepromStatus*>(payload)->serialNo().value());
    case PayloadType::WifiStatus:
        return name + QLatin1Char(' ')
            + QString::fromLatin1(static_cast<const Payload::WifiStatus*>(payload)->staIp().value());
    case PayloadType::SystemStatus:
        return name
            + QStringLiteral(" heap %1")
                  .arg(static_cast<const Payload::SystemStatus*>(payload)->freeHeapSize().value());
    case PayloadType::PwmSetDuty:
        return name + QStringLiteral(" %1").arg(static_cast<const Payload::PwmSetDuty*>(payload)->pwmDuty().value());
    case PayloadType::McuReply:
    case PayloadType::McuCommand:
        return name + QStringLiteral(" %1 bytes").arg(payload->size());
    default:
        return name;
    }
}

// A frame's driver, counter and content as the HMI's history compares them.
QByteArray frameKey(DriverId driverId, quint32 msgCounter, const Payload::MessagePayload* payload)
{
    QByteArray key;
    key.append(char(driverId));
    key.append(reinterpret_cast<const char*>(&msgCounter), sizeof msgCounter);
    // A missing payload adds nothing, so such a key ends after the driver and the counter. The
    // repeat counter is left out on purpose of the comparison: the sendings of one frame share one
    // key.
    if (payload) {
        // Must come before serializedData is read two lines on, which hands out the bytes this
        // call produces.
        payload->serialize();
        key.append(char(payload->payloadType()));
        key.append(payload->serializedData());
    }
    return key;
}

QString header(DriverId driverId, quint32 msgCounter, quint8 repeatCounter)
{
    // For example "d5 #12 r1" for driver 5, message counter 12, first repeat.
    return QStringLiteral("d%1 #%2 r%3").arg(int(driverId)).arg(msgCounter).arg(repeatCounter);
}

// Pongs and the Acks of the MCU driver's own frames go on all the time.
bool isBackground(DriverId driverId, PayloadType type)
{
    // These frames count neither as ledger lines nor as traffic. With a Ping every 100 ms, a Pong
    // counted as traffic would keep the quiet second from ever coming.
    return type == PayloadType::Pong || (type == PayloadType::Ack && driverId == DriverId::Mcu);
}

using FrameRef = QPair<int, quint32>;

// Every frame each side sent and received, and what the board did, in time order.
class Ledger
{
public:
    // Holds the clock by reference, so the clock must outlive the ledger and must be started
    // before the first note.
    explicit Ledger(const QElapsedTimer& clock)
        : m_clock(clock)
    {
    }
    // Lines without a frame (restarts, outages, link changes) belong to every excerpt.
    void note(const QString& who, const QString& text, int driverId = -1, quint32 msgCounter = 0)
    {
        // A driver of -1 marks a line without a frame, which excerpt lets through whatever frames
        // it is asked for.
        m_lines.append({ m_clock.elapsed(), who, text, driverId, msgCounter });
    }
    // The counter and the driver go into the line twice, as text for the reader and as numbers for
    // excerpt to filter by.
    void noteFrame(const QString& who, const ZyrProtocol::MessageFrame& frame, const QString& remark = QString())
    {
        const DriverId driverId = frame.driverId().value();
        const quint32 counter = frame.msgCounter().value();
        note(who,
             header(driverId, counter, frame.repeatCounter().value()) + QLatin1Char(' ')
                 + payloadSummary(frame.payloadRef().value()) + remark,
             int(driverId), counter);
    }
    // Picks the lines of the given frames and those without a frame. Frames are named by driver
    // and counter alone, so a frame of another life, or of the other side, with the same pair
    // comes along.
    QStringList excerpt(const QSet<FrameRef>& frames, int limit) const
    {
        QStringList out;
        for (const Line& line : m_lines) {
            if (line.driverId < 0 || frames.contains({ line.driverId, line.msgCounter }))
                out.append(format(line));
        }
        // The newest lines are kept, as the failure is near the end: 150 lines with a limit of 120
        // become "... 30 lines before" and the last 120.
        if (out.size() > limit)
            out = QStringList{ QStringLiteral("  ... %1 lines before").arg(out.size() - limit) }
                + out.mid(out.size() - limit);
        return out;
    }
    QStringList all() const
    {
        QStringList out;
        for (const Line& line : m_lines)
            out.append(format(line));
        return out;
    }

private:
    struct Line
    {
        qint64 atMs;
        QString who;
        QString text;
        int driverId;
        quint32 msgCounter;
    };
    static QString format(const Line& line)
    {
        // The time is set right-aligned and the speaker left-aligned, six characters each, so the
        // texts line up in a column.
        return QStringLiteral("%1 ms %2 %3").arg(line.atMs, 6).arg(line.who, -6).arg(line.text);
    }

    const QElapsedTimer& m_clock;
    QVector<Line> m_lines;
};

// What happens when, drawn from the seed before the schedule starts.
struct Step
{
    // Plan::describe looks up its names by these values, so the order here and there must agree.
    enum Kind { Requests, Button, Sensor, Stream, Outage, Restart, BootLoop };
    Kind kind = Requests;
    // Counted from the start of the schedule, not from the step before.
    int atMs = 0;
    // Frames to send for Requests and Stream, restarts for BootLoop; unused by the other kinds.
    int count = 1;
    int spacingMs = 0;
    // The withheld time of an Outage and the silence of one restart. For Requests and Stream it is
    // derived from count and spacing and serves to work out the plan's end.
    int durationMs = 0;
    // For BootLoop, the time the board runs between the end of one silence and the start of the
    // next.
    int gapMs = 0;
    DriverId driverId = DriverId::Broadcast;
    // For Button, below 0 means an invalid reading. For Sensor, a number from 0 to 3 that
    // RandomBoard::status turns into the fields of the driver's payload.
    int value = 0;
};

struct Plan
{
    // What a Pong carries as its header: the Ping's own driver, counter and repeat, the next
    // counter of the System driver, or 0.
    enum PongHeader { EchoPing, OwnCounter, CounterZero };

    quint64 seed = 0;
    // Chooses between one slot of the board's counter array for everything and a slot for each
    // driver. With the latter, frames of different drivers carry equal counters as a matter of
    // course.
    bool perDriverCounters = false;
    // The counter before the board's first frame of a life counted from the start.
    quint32 firstCounter = 0;
    bool restartFromStart = true;
    // How far a restart sets the counters back when it does not count from the start, which makes
    // the next life use counters of the previous one again.
    int setBack = 0;
    PongHeader pong = EchoPing;
    // Counts the first sending too, so 1 means that the frame is not repeated.
    int transmissions = 3;
    int repeatDelayMs = 50;
    // The HMI's own: the link's, or the slow one of a loaded PC, with which a command from
    // before a lost link is still repeated when the link is back.
    int ourRepeatDelayMs = 50;
    // The odds for one repeat, not for a frame: a frame with four repeats is asked four times.
    double lateChance = 0;
    int lateMaxMs = 0;
    double firstLostChance = 0;
    double ourAckLostChance = 0;
    double boardAckLostChance = 0;
    // Matters for frames to DriverId::Broadcast alone; frames to a single driver are acknowledged
    // by the plan's other odds either way.
    bool ackBroadcasts = true;
    bool bootReport = false;
    // A board's firmware reports its drivers in one order.
    QVector<DriverId> reportOrder;
    // What the board does after each boot: button levels at these times.
    QVector<QPair<int, bool>> bootPresses;
    std::vector<Step> steps;
    int endMs = 0;

    // The draws come from one engine in the order written. A draw added, removed or moved changes
    // what every seed gets after that place, and the seeds the test names would then play other
    // schedules.
    static Plan draw(quint64 seed)
    {
        Dice dice(seed);
        Plan plan;
        plan.seed = seed;
        plan.perDriverCounters = dice.chance(0.5);
        // Counters that run through 2^32 within the schedule.
        plan.firstCounter = dice.chance(0.2) ? quint32(0xFFFFFFFFu - quint32(dice.between(0, 40))) : 0;
        // When this is false, the board sets its counters back by setBack instead. Both are drawn
        // in either case, so the number of draws does not depend on the outcome.
        plan.restartFromStart = dice.chance(0.6);
        plan.setBack = dice.between(1, 8);
        plan.pong = dice.pick({ EchoPing, OwnCounter, CounterZero });
        plan.transmissions = dice.pick({ 1, 2, 3, 3, 3, 4, 5 });
        plan.repeatDelayMs = dice.pick({ 50, 50, 20, 100, 200 });
        plan.lateChance = dice.pick({ 0.0, 0.1, 0.3, 0.6 });
        plan.lateMaxMs = dice.pick({ 500, 2000, 5000, 9900 });
        plan.firstLostChance = dice.pick({ 0.0, 0.1, 0.3, 0.5 });
        plan.ourAckLostChance = dice.pick({ 0.0, 0.1, 0.3 });
        plan.boardAckLostChance = dice.pick({ 0.0, 0.1, 0.3 });
        plan.ackBroadcasts = dice.chance(0.5);
        plan.bootReport = dice.chance(0.5);
        // The six drivers for which RandomBoard::status builds a payload. compareStates goes
        // through this same list, so a driver left out here would be neither reported at boot nor
        // compared.
        plan.reportOrder = { DriverId::StartStopButton,  DriverId::NtcTemp, DriverId::At24c16,
                             DriverId::AgsaStepperMotor, DriverId::Wifi,    DriverId::System };
        dice.shuffle(plan.reportOrder);
        // The times add up, and the levels alternate beginning with pressed: three presses drawn
        // 100, 50 and 200 ms apart give pressed at 100, released at 150 and pressed at 350.
        for (int i = 0, at = 0, presses = dice.between(0, 3); i < presses; ++i) {
            at += dice.between(0, 300);
            plan.bootPresses.append({ at, i % 2 == 0 });
        }

        int at = dice.between(0, 300);
        // Each step starts up to 600 ms after the start of the one before, not after its end.
        // Steps therefore overlap, and one that falls into a restart finds the board deaf and does
        // nothing.
        for (int i = 0, steps = dice.between(3, 10); i < steps; ++i) {
            Step step;
            step.atMs = at;
            // Of the 13 values, three give requests, three the button, two a sensor, two a stream,
            // and one each an outage, a restart and a boot loop.
            const int kind = dice.between(0, 12);
            if (kind < 3) {
                step.kind = Step::Requests;
                // One step in five is a burst of 20 to 60 requests, enough to make them queue up
                // at the HMI.
                step.count = dice.chance(0.2) ? dice.between(20, 60) : dice.between(1, 12);
                step.spacingMs = dice.pick({ 0, 0, 5, 20 });
                step.durationMs = step.count * step.spacingMs;
            } else if (kind < 6) {
                step.kind = Step::Button;
                // One toggle in ten reports an invalid reading instead of a new level.
                step.value = dice.chance(0.1) ? -1 : 0;
            } else if (kind < 8) {
                step.kind = Step::Sensor;
                // The button is missing here because it has a step kind of its own.
                step.driverId = dice.pick({ DriverId::NtcTemp, DriverId::At24c16, DriverId::AgsaStepperMotor,
                                            DriverId::Wifi, DriverId::System });
                step.value = dice.between(0, 3);
            } else if (kind < 10) {
                step.kind = Step::Stream;
                step.count = dice.between(1, 4);
                step.spacingMs = dice.pick({ 0, 10 });
                step.durationMs = step.count * step.spacingMs;
            } else if (kind < 11) {
                step.kind = Step::Outage;
                // The shortest outage, 500 ms, is longer than the alive timeout of 400 ms that Hmi
                // sets.
                step.durationMs = dice.between(500, 2500);
            } else if (kind < 12) {
                step.kind = Step::Restart;
                // A silence this short may end before the HMI's alive timeout of 400 ms, so a
                // board can come back with new counters while the link still counts as up.
                step.durationMs = dice.between(50, 1500);
            } else {
                // Restarts within seconds of each other, each as short as the board's boot.
                step.kind = Step::BootLoop;
                step.count = dice.between(2, 3);
                step.durationMs = dice.between(50, 900);
                step.gapMs = dice.between(600, 3000);
            }
            plan.steps.push_back(step);
            // For a boot loop the last gap is counted too: three restarts of 500 ms with gaps of
            // 1000 ms give 4500, though the last silence ends at 3500.
            const int length
                = step.kind == Step::BootLoop ? step.count * (step.gapMs + step.durationMs) : step.durationMs;
            // The maximum is needed because steps overlap: a long boot loop can end after steps
            // that were drawn later.
            plan.endMs = qMax(plan.endMs, at + length);
            at += dice.between(0, 600);
        }
        // Drawn after the steps, so its outcome has no effect on them. One schedule in three runs
        // with the slow delay.
        plan.ourRepeatDelayMs = dice.pick({ 50, 50, EspProtocolStack::LoadProofRepeatDelayMs });
        return plan;
    }

    // The plan in words for the report of a failure. The seed alone replays the schedule; this
    // text tells the reader what was in force without running it.
    QString describe() const
    {
        QStringList steps;
        for (const Step& step : this->steps) {
            // Indexed by Step::Kind, so the names stand in the order of that enum.
            static const char* const names[]
                = { "requests", "button", "sensor", "stream", "outage", "restart", "boot loop" };
            QString text = QStringLiteral("%1 ms %2").arg(step.atMs).arg(QLatin1String(names[step.kind]));
            if (step.kind == Step::Requests || step.kind == Step::Stream)
                text += QStringLiteral(" x%1 every %2 ms").arg(step.count).arg(step.spacingMs);
            else if (step.kind == Step::Outage || step.kind == Step::Restart)
                text += QStringLiteral(" %1 ms").arg(step.durationMs);
            else if (step.kind == Step::BootLoop)
                text += QStringLiteral(" x%1 silent %2 ms every %3 ms")
                            .arg(step.count)
                            .arg(step.durationMs)
                            .arg(step.gapMs);
            else if (step.kind == Step::Sensor)
                text += QStringLiteral(" d%1 value %2").arg(int(step.driverId)).arg(step.value);
            steps.append(text);
        }
        QStringList order;
        for (DriverId id : reportOrder)
            order.append(QString::number(int(id)));
        return QStringLiteral("counters %1 from %2, a restart %3; pong %4; %5 transmissions %6 ms apart, %7 % late "
                              "up to %8 ms; lost: %9 % first sendings, %10 % our Acks, %11 % its Acks; broadcasts "
                              "%12; boot report %13, order %14, boot presses %15; our repeats %16 ms apart\n    "
                              "steps: %17")
            .arg(perDriverCounters ? QStringLiteral("per driver") : QStringLiteral("shared"))
            .arg(firstCounter)
            .arg(restartFromStart ? QStringLiteral("counts from the start")
                                  : QStringLiteral("sets them back by %1").arg(setBack))
            .arg(pong == EchoPing         ? QStringLiteral("echoes the Ping")
                     : pong == OwnCounter ? QStringLiteral("takes its counter")
                                          : QStringLiteral("counter 0"))
            .arg(transmissions)
            .arg(repeatDelayMs)
            .arg(int(lateChance * 100))
            .arg(lateMaxMs)
            .arg(int(firstLostChance * 100))
            .arg(int(ourAckLostChance * 100))
            .arg(int(boardAckLostChance * 100))
            .arg(ackBroadcasts ? QStringLiteral("acknowledged") : QStringLiteral("not acknowledged"))
            .arg(bootReport ? QStringLiteral("yes") : QStringLiteral("no"))
            .arg(order.join(QLatin1Char(',')))
            .arg(bootPresses.size())
            .arg(ourRepeatDelayMs)
            .arg(steps.join(QStringLiteral("; ")));
    }
};

// The board's end of the line: a pseudo-terminal master, its own frames repeated until the
// HMI acknowledges them, and the HMI's frames acknowledged and taken.
class RandomBoard : public QObject
{
public:
    // Status frames carry a driver's state and may be superseded; a Request expects an answer; a
    // Stream frame carries tunnel bytes that the HMI must parse.
    enum class Kind { Status, Request, Stream };

    // One own frame of the board, from its first sending to its Ack or its end.
    struct Sent
    {
        // The life in which the frame was queued. Counters come round again after a restart, so
        // the counter alone does not name a frame.
        int life = 0;
        Kind kind = Kind::Status;
        DriverId driverId = DriverId::Broadcast;
        quint32 msgCounter = 0;
        std::unique_ptr<Payload::MessagePayload> payload;
        // The same bytes Schedule files its receipts under, which is how a frame of the board is
        // found among those the HMI took.
        QByteArray key;
        qint64 createdMs = 0;
        // When each sending is due, after the first.
        QVector<int> offsetsMs;
        // Includes a first sending lost on the line, so the next one carries repeat counter 1 as
        // it would on a real line.
        int sendings = 0;
        bool acked = false;
        // Given up, superseded by a newer report of its driver, or ended by a restart.
        bool closed = false;
        // Requests: the type the board asked for, and the HMI counters of its answers.
        QString requestType;
        QVector<quint32> answers;
        // Tunnel frames: the parser's record of the bytes, and how often the HMI parsed them.
        QString upppRecord;
        int parsed = 0;
        // An Ack that comes after the frame was closed still sets acked. The checks therefore read
        // acked by itself and do not ask whether the frame was given up.
        bool isPending() const { return !acked && !closed; }
    };

    // What the HMI last told the board about one light. Until known is set nothing was received in
    // this life and the light is not compared.
    struct Light
    {
        bool known = false;
        bool lit = false;
        // Set by PwmSetDuty alone; a fade changes lit and leaves this as it was.
        quint32 duty = 0;
    };

    RandomBoard(const Plan& plan, Ledger& ledger, const QElapsedTimer& clock)
        : m_plan(plan)
        , m_dice(plan.seed)
        , m_ledger(ledger)
        , m_clock(clock)
    {
        // The array starts out as zeros, so this puts the first counter of the plan into every
        // slot before any frame is numbered.
        resetCounters(true);
        connect(&m_pty, &PtyEndpoint::received, this, &RandomBoard::receive);
    }

    // The HMI acknowledged a status report (called as the Ack arrives).
    std::function<void(const Sent&)> onReportAcked;

    bool open() { return m_pty.open(); }
    QString portName() const { return m_pty.slavePath(); }

    // ---- What the plan makes the board do
    void boot()
    {
        // Without a boot report the HMI learns the states from its own RequestDriverStatus, which
        // take answers with reportAll.
        if (m_plan.bootReport)
            reportAll();
        for (const auto& press : m_plan.bootPresses) {
            // Remembers the life that planned the press. If the board restarts first, the new boot
            // plans its own presses and this one must not add to them.
            const int life = m_life;
            QTimer::singleShot(press.first, this, [this, life, press] {
                // Both parts are needed: during the silence of a restart the life number is still
                // the old one, and only the flag tells that the board is down.
                if (life != m_life || m_restarting)
                    return;
                m_buttonValid = true;
                m_buttonPressed = press.second;
                report(DriverId::StartStopButton);
            });
        }
    }

    void toggleButton(bool invalid)
    {
        if (m_restarting)
            return;
        // An invalid reading leaves the level alone, and the next toggle flips it and makes it
        // valid again: released, then invalid, then pressed.
        m_buttonValid = !invalid;
        if (!invalid)
            m_buttonPressed = !m_buttonPressed;
        report(DriverId::StartStopButton);
    }

    void changeSensor(DriverId driverId, int value)
    {
        if (m_restarting)
            return;
        // The value outlasts a restart, as the button's level does: the sensors stand as they
        // stood when the board boots again.
        m_sensors[quint8(driverId)] = value;
        report(driverId);
    }

    void request()
    {
        if (m_restarting)
            return;
        static const QStringList types
            = { QStringLiteral("Ping"), QStringLiteral("RequestEventTypes"), QStringLiteral("RequestNotificationTypes"),
                QStringLiteral("RequestRecipeModes"), QStringLiteral("Hello") };
        // Taken before the type is chosen, since the types already used are looked up by this
        // counter.
        const quint32 counter = nextCounter(DriverId::HttpServer);
        // An answer names its request by counter and type only: a request of a later life
        // with a counter of an earlier one takes another type, so that a late answer to the
        // earlier one cannot pass for its own.
        QStringList free = types;
        for (const QString& used : m_typesByCounter.value(counter))
            free.removeAll(used);
        if (free.isEmpty())
            free = types;
        // Drawn from counter and life, not from the engine, so the plan's draws are untouched. The
        // roll stays below 1: with five types 0.99 gives 4.95 and so index 4, the last.
        const QString type = free.at(int(m_dice.roll(Dice::RequestType, counter, quint64(m_life)) * free.size()));
        m_typesByCounter[counter].append(type);
        // Runs on through restarts and is shared with the tunnel frames, so no two frames of a
        // schedule carry the same tag.
        const int tag = ++m_tags;
        auto message = std::make_unique<Payload::JsonMessage>();
        // The tag keeps each request apart from every other in content: a request equal in
        // driver, counter and bytes to one taken within the repeat window is its repeat to
        // any HMI.
        message->json().setValue(
            QStringLiteral("{\"msgType\":\"%1\",\"page\":0,\"tag\":%2}").arg(type).arg(tag).toUtf8());
        Sent& sent = queue(Kind::Request, DriverId::HttpServer, counter, std::move(message));
        // queue has already made the first sending. takeAnswer compares this type with the one an
        // answer names.
        sent.requestType = type;
    }

    void stream()
    {
        if (m_restarting)
            return;
        // One whole UPPP frame (an acknowledgement nobody waits for) with a tag of its own.
        const quint32 tag = quint32(++m_tags);
        UpppCoreMsg uppp;
        uppp.setMsgType(1);
        // Takes the low byte of the tag, so transaction ids repeat after 256 frames. The whole tag
        // goes into the body and keeps the frames apart.
        uppp.setTransactionId(quint8(tag));
        uppp << tag;
        const QByteArray bytes = uppp.frameBytes();
        auto reply = std::make_unique<Payload::McuReply>();
        reply->reply().setValue(bytes);
        Sent& sent = queue(Kind::Stream, DriverId::Mcu, nextCounter(DriverId::Mcu), std::move(reply));
        // The text by which the parsed frame is found again: Schedule passes the HMI parser's log
        // line to findStream, which compares it with this.
        sent.upppRecord = UpppCoreMsg::debugData(bytes);
    }

    void withholdPongs(int ms)
    {
        // A count, not a flag, because outages overlap. With one of 2500 ms at 0 and one of 500 ms
        // at 300, the count falls to 1 at 800 and the Pongs stay away until 2500.
        ++m_outages;
        m_ledger.note(QStringLiteral("board"), QStringLiteral("withholds its Pongs for %1 ms").arg(ms));
        QTimer::singleShot(ms, this, [this] {
            if (--m_outages == 0)
                m_ledger.note(QStringLiteral("board"), QStringLiteral("answers Pings again"));
        });
    }

    void restart(int silentMs)
    {
        // A restart that comes during another is dropped, so a boot loop crossing a single restart
        // does not start a second silence or skip a life number.
        if (m_restarting)
            return;
        m_restarting = true;
        // Ends the repeats of the old life. A timer still running finds the frame closed and sends
        // nothing.
        for (auto& sent : m_frames) {
            if (sent->isPending())
                sent->closed = true;
        }
        // The board forgets its lights, so they count as unknown until the HMI sets them again.
        m_spot = Light();
        m_startStopLight = Light();
        m_ledger.note(QStringLiteral("board"), QStringLiteral("restarts, silent for %1 ms").arg(silentMs));
        QTimer::singleShot(silentMs, this, [this] {
            m_restarting = false;
            // The life changes at the end of the silence, not at its start. During the silence
            // isRestarting is what tells that the old life is over.
            ++m_life;
            m_lifeStartedMs = m_clock.elapsed();
            // Comes before boot, whose reports must already be numbered by the new life's
            // counters.
            resetCounters(m_plan.restartFromStart);
            m_ledger.note(QStringLiteral("board"),
                          QStringLiteral("life %1 begins, counters at %2").arg(m_life).arg(counterText()));
            boot();
        });
    }

    // ---- What the checks read
    const std::vector<std::unique_ptr<Sent>>& frames() const { return m_frames; }
    int life() const { return m_life; }
    qint64 lifeStartedMs() const { return m_lifeStartedMs; }
    bool isRestarting() const { return m_restarting; }
    bool isWithholdingPongs() const { return m_outages > 0; }
    qint64 lastTrafficMs() const { return m_lastTrafficMs; }
    // For the message about a line that never became quiet: it shows whether the HMI was still
    // sending Pings and when they stopped.
    QString pingText() const { return QStringLiteral("%1 Pings, the last at %2 ms").arg(m_pings).arg(m_lastPingMs); }
    bool hasPending() const
    {
        return std::any_of(m_frames.cbegin(), m_frames.cend(), [](const auto& sent) { return sent->isPending(); });
    }
    const Light& spotLight() const { return m_spot; }
    const Light& startStopLight() const { return m_startStopLight; }
    // Answers that match no request: (HMI counter, text).
    const QVector<QPair<quint32, QString>>& strayAnswers() const { return m_strayAnswers; }
    // The newest report of driverId in this life.
    const Sent* lastReport(DriverId driverId) const
    {
        // Searches from the newest frame back. Reports of earlier lives are skipped, so right
        // after a restart without a boot report the result is null.
        for (auto it = m_frames.crbegin(); it != m_frames.crend(); ++it) {
            if ((*it)->kind == Kind::Status && (*it)->driverId == driverId && (*it)->life == m_life)
                return it->get();
        }
        return nullptr;
    }
    Sent* findStream(const QString& upppRecord)
    {
        // The tags make the records unique, so the first match is the frame. A record the board
        // never sent gives null.
        for (auto& sent : m_frames) {
            if (sent->kind == Kind::Stream && sent->upppRecord == upppRecord)
                return sent.get();
        }
        return nullptr;
    }

    // The status payload of driverId as the board's devices stand.
    std::unique_ptr<Payload::MessagePayload> status(DriverId driverId) const
    {
        // The driver id indexes an array of 256 entries, so any byte value stays inside it.
        const int value = m_sensors[quint8(driverId)];
        switch (driverId) {
        case DriverId::StartStopButton: {
            auto status = std::make_unique<Payload::DiscreteStatus>();
            status->valid().setValue(m_buttonValid);
            // The line is high when the button is released, so the level is sent inverted;
            // expectedState reads it back the same way.
            status->discreteHigh().setValue(!m_buttonPressed);
            return status;
        }
        case DriverId::NtcTemp: {
            auto status = std::make_unique<Payload::AdcStatus>();
            // The value 3 stands for a reading that is not valid, here and for Wifi. The voltage
            // is filled in all the same: 2 gives 1413 + 1200 = 2613.
            status->valid().setValue(value != 3);
            status->adcVoltage().setValue(quint32(1413 + 600 * value));
            return status;
        }
        case DriverId::At24c16: {
            auto status = std::make_unique<Payload::EepromStatus>();
            status->valid().setValue(true);
            status->productNo().setValue("ZYR-DRV-01");
            status->serialNo().setValue("SN" + QByteArray::number(value));
            return status;
        }
        case DriverId::AgsaStepperMotor: {
            auto status = std::make_unique<Payload::StepperMotorStatus>();
            status->valid().setValue(true);
            // Bit 0 is the running motor, bit 1 the fault pin, so the values 0 to 3 cover the four
            // combinations.
            status->motorRunning().setValue((value & 1) != 0);
            status->faultPinActive().setValue((value & 2) != 0);
            return status;
        }
        case DriverId::Wifi: {
            auto status = std::make_unique<Payload::WifiStatus>();
            status->valid().setValue(value != 3);
            status->apIp().setValue("192.168.4.1");
            status->apMac().setValue("02:00:00:00:00:01");
            status->staIp().setValue("10.0.0." + QByteArray::number(value + 2));
            status->staMac().setValue("02:00:00:00:00:02");
            return status;
        }
        case DriverId::System: {
            auto status = std::make_unique<Payload::SystemStatus>();
            status->freeHeapSize().setValue(quint32(100000 + value));
            status->messageNumTx().setValue(quint32(value));
            return status;
        }
        default:
            // Drivers without a state to report. report must not be called for them, as transmit
            // clones the payload without a test for null.
            return nullptr;
        }
    }

private:
    void report(DriverId driverId)
    {
        // A newer report of a driver replaces an older one still waiting for its Ack: the
        // board reports a state, and states that overtake each other have no right answer.
        for (auto& sent : m_frames) {
            // Frames are closed, not removed: the checks still read them, and timers still point
            // to them.
            if (sent->kind == Kind::Status && sent->driverId == driverId && sent->isPending()) {
                sent->closed = true;
                m_ledger.note(QStringLiteral("board"),
                              header(driverId, sent->msgCounter, quint8(sent->sendings))
                                  + QStringLiteral(" superseded"),
                              int(driverId), sent->msgCounter);
            }
        }
        // The payload is built now, so repeats carry the state as it was when the report was made,
        // even if the sensor changes in between.
        queue(Kind::Status, driverId, nextCounter(driverId), status(driverId));
    }

    void reportAll()
    {
        // New reports supersede those still waiting, so being asked twice in a row leaves one
        // pending report for each driver.
        for (DriverId driverId : m_plan.reportOrder)
            report(driverId);
    }

    quint32 nextCounter(DriverId driverId)
    {
        // With a shared counter slot 0 serves everyone, and the other slots stay unused.
        quint32& counter = m_plan.perDriverCounters ? m_counters[quint8(driverId)] : m_counters[0];
        // Counts up first, so the first frame carries firstCounter + 1. The addition wraps: from
        // 0xFFFFFFFA the sixth frame has counter 0.
        return ++counter;
    }

    void resetCounters(bool fromStart)
    {
        for (quint32& counter : m_counters) {
            // The unsigned difference is the number of counts since the start and holds across the
            // wrap. With a start of 0xFFFFFFFE and a counter of 3 it is 5: set back by 4 gives
            // 0xFFFFFFFF, set back by 8 goes to the start, not before it.
            if (fromStart || counter - m_plan.firstCounter < quint32(m_plan.setBack))
                counter = m_plan.firstCounter;
            else
                counter -= quint32(m_plan.setBack);
        }
    }

    QString counterText() const
    {
        if (!m_plan.perDriverCounters)
            return QString::number(m_counters[0]);
        return QStringLiteral("%1 (each driver)").arg(m_counters[quint8(DriverId::StartStopButton)]);
    }

    Sent& queue(Kind kind, DriverId driverId, quint32 msgCounter, std::unique_ptr<Payload::MessagePayload> payload)
    {
        auto sent = std::make_unique<Sent>();
        sent->life = m_life;
        sent->kind = kind;
        sent->driverId = driverId;
        sent->msgCounter = msgCounter;
        // Must be taken before the next line, which moves the payload away.
        sent->key = frameKey(driverId, msgCounter, payload.get());
        sent->payload = std::move(payload);
        sent->createdMs = m_clock.elapsed();
        // Repeats follow the board's repeat delay, some of them late (a full queue), all of
        // them within 9.9 s of the first sending.
        int offset = 0;
        // The offsets are settled here, when the frame is queued, from its life, driver, counter
        // and repeat number. When the timers really fire has no influence on the draws.
        for (int i = 1; i < m_plan.transmissions; ++i) {
            int delay = m_plan.repeatDelayMs;
            if (m_dice.roll(Dice::Late, quint64(m_life), quint64(driverId) << 32 | msgCounter, quint64(i))
                < m_plan.lateChance)
                delay = 100
                    + int(m_dice.roll(Dice::LateDelay, quint64(m_life), quint64(driverId) << 32 | msgCounter,
                                      quint64(i))
                          * (m_plan.lateMaxMs - 100));
            // Ends the list instead of skipping one repeat: after an offset of 6000 a delay of
            // 5000 would reach 11000, so the frame has no further repeats.
            if (offset + delay > 9900)
                break;
            offset += delay;
            sent->offsetsMs.append(offset);
        }
        // The frame lives on the heap, so the reference stays good when the vector grows or moves
        // its pointers.
        Sent& ref = *sent;
        m_frames.push_back(std::move(sent));
        m_ledger.note(QStringLiteral("board"),
                      QStringLiteral("queues %1 %2, life %3, repeats at %4 ms")
                          .arg(header(driverId, msgCounter, 0))
                          .arg(payloadSummary(ref.payload.get()))
                          .arg(m_life)
                          .arg(offsetsText(ref.offsetsMs)),
                      int(driverId), msgCounter);
        // The first sending goes out before queue returns, so frames queued in one turn keep their
        // order on the line.
        transmit(ref);
        return ref;
    }

    static QString offsetsText(const QVector<int>& offsets)
    {
        QStringList out;
        for (int offset : offsets)
            out.append(QString::number(offset));
        return out.isEmpty() ? QStringLiteral("-") : out.join(QLatin1Char(','));
    }

    void transmit(Sent& sent)
    {
        if (!sent.isPending())
            return;
        // Counts the sending whether or not it gets through; the old value is the repeat counter
        // of this one.
        const int sending = sent.sendings++;
        const quint64 frameId = quint64(sent.driverId) << 32 | sent.msgCounter;
        // The lost sending is written to the ledger and nowhere else. With a single transmission
        // and a lost first sending the HMI never sees the frame, and the checks ask nothing of it.
        if (sending == 0 && m_dice.roll(Dice::FirstLost, quint64(sent.life), frameId) < m_plan.firstLostChance) {
            m_ledger.note(QStringLiteral("line"), header(sent.driverId, sent.msgCounter, 0) + QStringLiteral(" lost"),
                          int(sent.driverId), sent.msgCounter);
        } else {
            // A copy goes out because the frame's own payload is needed again for the repeats and
            // for expectedState.
            write(sent.driverId, sent.msgCounter, quint8(sending), sent.payload->clone());
        }
        Sent* pointer = &sent;
        const int life = sent.life;
        if (sending < sent.offsetsMs.size()) {
            // Offsets count from the first sending, timers from the current one: offsets of 50,
            // 350 and 400 give waits of 50, 300 and 50.
            const int wait = sent.offsetsMs.at(sending) - (sending > 0 ? sent.offsetsMs.at(sending - 1) : 0);
            QTimer::singleShot(wait, this, [this, pointer, life] {
                if (life == m_life)
                    transmit(*pointer);
            });
        } else {
            // After the last sending the board waits one repeat delay for the Ack and then gives
            // up. No life is compared here, as a restart has already closed its pending frames.
            QTimer::singleShot(m_plan.repeatDelayMs, this, [this, pointer] {
                if (!pointer->isPending())
                    return;
                pointer->closed = true;
                m_ledger.note(QStringLiteral("board"),
                              header(pointer->driverId, pointer->msgCounter, quint8(pointer->sendings - 1))
                                  + QStringLiteral(" given up"),
                              int(pointer->driverId), pointer->msgCounter);
            });
        }
    }

    void write(DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
               std::unique_ptr<Payload::MessagePayload> payload)
    {
        // Read before the payload moves into the frame, since isBackground needs it afterwards.
        const PayloadType type = payload->payloadType();
        ZyrProtocol::MessageFrame frame;
        frame.driverId().setValue(driverId);
        frame.msgCounter().setValue(msgCounter);
        frame.repeatCounter().setValue(repeatCounter);
        frame.payloadRef().setValue(std::move(payload));
        m_serializer.serialize(frame);
        m_pty.write(m_serializer.serializedData());
        if (isBackground(driverId, type))
            return;
        // Counts frames that were sent. isQuiet measures the quiet second from the later of this
        // and the HMI's own last frame.
        m_lastTrafficMs = m_clock.elapsed();
        m_ledger.noteFrame(QStringLiteral("board>"), frame);
    }

    void receive(const QByteArray& bytes)
    {
        m_parser.addStreamData(bytes);
        // One read may hold several frames or part of one, so parsing goes on until the parser has
        // no further result to give.
        for (;;) {
            const auto result = m_parser.parseData();
            // A frame with a wrong checksum is dropped and parsing goes on, so the frames behind
            // it in the same read are still taken.
            if (result != ZyrProtocol::Deserializer::Valid && result != ZyrProtocol::Deserializer::WrongCrc)
                break;
            if (result == ZyrProtocol::Deserializer::Valid)
                take(m_parser.messageFrame());
        }
    }

    void take(const ZyrProtocol::MessageFrame& frame)
    {
        const DriverId driverId = frame.driverId().value();
        const quint32 counter = frame.msgCounter().value();
        const quint8 repeat = frame.repeatCounter().value();
        const Payload::MessagePayload* payload = frame.payloadRef().value();
        const PayloadType type = frame.payloadRef().payloadType();
        // Pings and tunnel commands go on while the line is idle and would hold off the quiet
        // second. The time is noted even while the board is deaf, because the HMI is still busy
        // sending.
        if (type != PayloadType::Ping && type != PayloadType::McuCommand)
            m_lastTrafficMs = m_clock.elapsed();
        // A deaf board neither acknowledges nor remembers the frame. A repeat that arrives after
        // the boot therefore counts as the first and is carried out.
        if (m_restarting) {
            if (type != PayloadType::Ping)
                m_ledger.noteFrame(QStringLiteral(">deaf"), frame);
            return;
        }
        switch (type) {
        case PayloadType::Ping:
            ++m_pings;
            m_lastPingMs = m_clock.elapsed();
            pong(frame);
            return;
        // Returns before the Ack is sent further down: an Ack is not itself acknowledged.
        case PayloadType::Ack:
        case PayloadType::Nack:
            answered(frame);
            return;
        default:
            break;
        }

        const bool tunnel = type == PayloadType::McuCommand;
        if (!tunnel)
            m_ledger.noteFrame(QStringLiteral(">board"), frame);
        const bool ack = driverId != DriverId::Broadcast || m_plan.ackBroadcasts;
        if (ack) {
            // The repeat number is part of the draw, so if the Ack of one sending is lost, that of
            // the next can still get through.
            if (m_dice.roll(Dice::BoardAckLost, counter, repeat) < m_plan.boardAckLostChance) {
                if (!tunnel)
                    m_ledger.note(QStringLiteral("line"),
                                  header(driverId, counter, repeat) + QStringLiteral(" board's Ack lost"),
                                  int(driverId), counter);
            } else {
                write(driverId, counter, repeat, std::make_unique<Payload::Ack>());
            }
        }

        // Our counter runs on through the schedule: one counter, one frame of the HMI.
        const bool first = !m_taken.contains(counter);
        // A repeat is acknowledged again above, since the HMI may have missed the Ack, but its
        // content is not carried out a second time. The set outlasts restarts.
        m_taken.insert(counter);
        switch (type) {
        case PayloadType::RequestDriverStatus:
            // The Ack has already gone out, so on the line it comes before the reports the request
            // asked for.
            if (first)
                reportAll();
            break;
        case PayloadType::JsonMessage:
            // Repeats are dropped here so that they do not count as second answers; two answers
            // under different HMI counters do count as two.
            if (first && driverId == DriverId::HttpServer)
                takeAnswer(counter, *static_cast<const Payload::JsonMessage*>(payload));
            break;
        case PayloadType::PwmSetDuty:
        case PayloadType::PwmFadeIn:
        case PayloadType::PwmFadeOut:
            if (first)
                setLight(driverId == DriverId::SpotLight ? m_spot : m_startStopLight, *payload);
            break;
        default:
            break;
        }
    }

    void pong(const ZyrProtocol::MessageFrame& ping)
    {
        // An outage concerns the Pongs alone. The board still acknowledges frames and sends its
        // reports, so traffic without a sign of life reaches the HMI.
        if (m_outages > 0)
            return;
        switch (m_plan.pong) {
        case Plan::EchoPing:
            write(ping.driverId().value(), ping.msgCounter().value(), ping.repeatCounter().value(),
                  std::make_unique<Payload::Pong>());
            break;
        case Plan::OwnCounter:
            // Pongs use up counters here, so a counter shared by all drivers jumps between two
            // reports by as many Pings as came between them.
            write(DriverId::System, nextCounter(DriverId::System), 0, std::make_unique<Payload::Pong>());
            break;
        case Plan::CounterZero:
            write(DriverId::System, 0, 0, std::make_unique<Payload::Pong>());
            break;
        }
    }

    void answered(const ZyrProtocol::MessageFrame& frame)
    {
        const DriverId driverId = frame.driverId().value();
        const quint32 counter = frame.msgCounter().value();
        const quint8 repeat = frame.repeatCounter().value();
        const bool isAck = frame.payloadRef().payloadType() == PayloadType::Ack;
        // Compares the life as well. In the life at hand a driver's counters do not repeat, so at
        // most one frame fits.
        Sent* match = nullptr;
        for (auto& sent : m_frames) {
            if (sent->life == m_life && sent->driverId == driverId && sent->msgCounter == counter)
                match = sent.get();
        }
        // Drawn for this one Ack with its repeat number. The frame stays pending, the board sends
        // it again, and the HMI has to recognise the repeat.
        if (isAck && match
            && m_dice.roll(Dice::OurAckLost, quint64(m_life), quint64(driverId) << 32 | counter, repeat)
                < m_plan.ourAckLostChance) {
            m_ledger.note(QStringLiteral("line"), header(driverId, counter, repeat) + QStringLiteral(" our Ack lost"),
                          int(driverId), counter);
            return;
        }
        m_ledger.noteFrame(QStringLiteral(">board"), frame,
                           match ? QString() : QStringLiteral(" (for no frame of this life)"));
        // A Nack is written to the ledger and changes nothing: the frame stays pending and goes on
        // being repeated.
        if (isAck && match) {
            match->acked = true;
            // Called at once, with the driver as it stands when the Ack arrives. The receiver must
            // not queue frames here, as match points into the list just searched.
            if (match->kind == Kind::Status && onReportAcked)
                onReportAcked(*match);
        }
    }

    void takeAnswer(quint32 hmiCounter, const Payload::JsonMessage& message)
    {
        const quint32 ref = message.refMsgCounter().value();
        const QJsonObject answer = QJsonDocument::fromJson(message.json().value()).object();
        const QString msgType = answer.value(QLatin1String("msgType")).toString();
        // Turns the answer into the type of its request: a Pong answers a Ping, the others name it
        // in refMsgType, and the name Error stands for Hello.
        QString type = msgType == QLatin1String("Pong") ? QStringLiteral("Ping")
                                                        : answer.value(QLatin1String("refMsgType")).toString();
        if (type == QLatin1String("Error"))
            type = QStringLiteral("Hello");
        // Searches the frames of all lives from the oldest on. Counter and type together pick the
        // right one, since request avoids giving one counter the same type twice.
        for (auto& sent : m_frames) {
            if (sent->kind == Kind::Request && sent->msgCounter == ref && sent->requestType == type) {
                sent->answers.append(hmiCounter);
                // An answer is booked to one request. Falling through the loop means that none
                // fits, and the checks report it as a stray.
                return;
            }
        }
        m_strayAnswers.append({ hmiCounter, payloadSummary(&message) });
    }

    void setLight(Light& light, const Payload::MessagePayload& payload)
    {
        light.known = true;
        if (payload.payloadType() == PayloadType::PwmSetDuty) {
            light.duty = static_cast<const Payload::PwmSetDuty&>(payload).pwmDuty().value();
            // A duty of 0 means dark, so the light can be compared with the HMI's state without
            // regard to brightness.
            light.lit = light.duty > 0;
        } else {
            // The light counts as lit from the start of a fade in and as dark from the start of a
            // fade out; the fading time is not modelled.
            light.lit = payload.payloadType() == PayloadType::PwmFadeIn;
        }
    }

    const Plan& m_plan;
    Dice m_dice;
    Ledger& m_ledger;
    const QElapsedTimer& m_clock;
    PtyEndpoint m_pty;
    ZyrProtocol::Serializer m_serializer;
    ZyrProtocol::Deserializer m_parser;
    std::array<quint32, 256> m_counters{};
    // Grows through the whole schedule and is never thinned out. Timers and the checks hold plain
    // pointers to the frames and depend on it.
    std::vector<std::unique_ptr<Sent>> m_frames;
    // Kept across lives, because the types to avoid are those an earlier life used with the same
    // counter.
    QHash<quint32, QStringList> m_typesByCounter;
    QSet<quint32> m_taken;
    QVector<QPair<quint32, QString>> m_strayAnswers;
    int m_life = 1;
    qint64 m_lifeStartedMs = 0;
    bool m_restarting = false;
    int m_outages = 0;
    int m_tags = 0;
    int m_pings = 0;
    qint64 m_lastPingMs = -1;
    qint64 m_lastTrafficMs = 0;
    bool m_buttonValid = true;
    bool m_buttonPressed = false;
    std::array<int, 256> m_sensors{};
    Light m_spot;
    Light m_startStopLight;
};

// The stack as the HMI runs it, noting when it took each frame of the board.
class LedgerStack : public EspProtocolStack
{
public:
    std::function<void(const ZyrProtocol::MessageFrame&)> received;

    // Listens in and changes nothing: the frame goes to the real stack with the same result,
    // damaged frames included.
    void processMessageFrame(const ZyrProtocol::MessageFrame& frame,
                             ZyrProtocol::Deserializer::ParseResult result) override
    {
        // Called before the stack handles the frame, so the receipt is on record and stands in the
        // ledger ahead of what the drivers do because of it.
        if (received && result == ZyrProtocol::Deserializer::Valid)
            received(frame);
        EspProtocolStack::processMessageFrame(frame, result);
    }
};

// The HMI's side: the stack and the drivers of the board, attached as the program attaches
// them, with the web endpoint and its command set.
struct Hmi
{
    Hmi()
    {
        // Quick to notice an outage.
        stack.setPingInterval(100);
        // The board's shortest outage is longer than the 400 ms set here, so outages can bring the
        // link down within a schedule of a few seconds.
        stack.setAliveDelay(50);
        stack.setAliveTimeout(400);
        spotLight.setTimings(300, SpotLightDriver::DefaultFadeMs, SpotLightDriver::DefaultPauseMs,
                             SpotLightDriver::DefaultAliveHoldMs);
        stepper.create(&stack);
        eeprom.create(&stack);
        mcu.create(&stack);
        ntc.create(&stack);
        spotLight.create(&stack);
        button.create(&stack);
        startStopLight.create(&stack);
        system.create(&stack);
        wifi.create(&stack);
        // Endpoint and command set know each other, so both are passed by address before the
        // second one is created. Both are members and live equally long.
        http.create(&stack, &api, nullptr, nullptr, nullptr);
        api.create(&http, nullptr, nullptr, nullptr);
    }

    // Declared ahead of the drivers that are handed its address, so it is destroyed after them.
    LedgerStack stack;
    EspStepperMotorDriver stepper{ DriverId::AgsaStepperMotor, QStringLiteral("AgsaStepperMotor") };
    At24c16Driver eeprom{ DriverId::At24c16 };
    EspMcuDriver mcu{ DriverId::Mcu };
    NtcTempDriver ntc{ DriverId::NtcTemp };
    SpotLightDriver spotLight{ DriverId::SpotLight };
    StartStopButtonDriver button{ DriverId::StartStopButton };
    StartStopLightDriver startStopLight{ DriverId::StartStopLight };
    EspSystemDriver system{ DriverId::System };
    WifiDriver wifi{ DriverId::Wifi };
    JsonApi api;
    HttpServerDriver http{ DriverId::HttpServer };
};

// One seeded schedule from the board's boot to the checks.
class Schedule : public QObject
{
public:
    // How long neither side may have sent a counted frame before the line is taken as quiet and
    // the checks begin.
    static constexpr int QuietMs = 1000;
    // Safety nets only: a starved machine (the sanitizer tree under load) takes its time.
    static constexpr int DrainLimitMs = 120000;
    static constexpr int SettleLimitMs = 20000;

    Schedule(quint64 seed, std::function<void()> done)
        : m_plan(Plan::draw(seed))
        , m_ledger(m_clock)
        , m_board(m_plan, m_ledger, m_clock)
        , m_done(std::move(done))
    {
        // Set before the port opens, so the HMI's first frame already follows the plan's delay.
        m_hmi.stack.setRepeatDelay(m_plan.ourRepeatDelayMs);
        m_hmi.stack.received = [this](const ZyrProtocol::MessageFrame& frame) {
            const qint64 now = m_clock.elapsed();
            const DriverId driverId = frame.driverId().value();
            // Sendings of one frame add their times to one entry. hmiTook looks for a time late
            // enough, beyondWindow for the span between the first and the last.
            m_received[frameKey(driverId, frame.msgCounter().value(), frame.payloadRef().value())].append(now);
            if (!isBackground(driverId, frame.payloadRef().payloadType()))
                m_ledger.noteFrame(QStringLiteral(">hmi"), frame);
        };
        connect(&m_hmi.stack, &EspProtocolStack::aliveChanged, this, [this](bool alive) {
            m_ledger.note(QStringLiteral("hmi"), alive ? QStringLiteral("link up") : QStringLiteral("link down"));
            // Follows the signal, so it stays false until the first link up. The times beside it
            // tell the checks whether the link was lost after a given report.
            m_alive = alive;
            (alive ? m_lastLinkUpMs : m_lastLinkDownMs) = m_clock.elapsed();
        });
        connect(&m_hmi.stack, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
            if (error != QSerialPort::NoError)
                m_ledger.note(QStringLiteral("hmi"), QStringLiteral("port error %1").arg(int(error)));
        });
        m_board.onReportAcked = [this](const RandomBoard::Sent& sent) { checkAcknowledgedReport(sent); };
        connect(m_hmi.mcu.mcuDriver()->upppMcu(), &UpppCore::logMessage, this,
                [this](const QString& prompt, const QString& data) {
                    if (prompt != QLatin1String("McuHmi/msg"))
                        return;
                    // Other messages the parser logs under this prompt match no record and are
                    // passed over.
                    if (RandomBoard::Sent* sent = m_board.findStream(data)) {
                        ++sent->parsed;
                        m_ledger.note(QStringLiteral("hmi"),
                                      QStringLiteral("tunnel frame of #%1 parsed").arg(sent->msgCounter),
                                      int(DriverId::Mcu), sent->msgCounter);
                    }
                });
    }

    quint64 seed() const { return m_plan.seed; }
    QString countingText() const
    {
        return m_plan.perDriverCounters ? QStringLiteral("counters per driver") : QStringLiteral("one counter");
    }
    bool isDone() const { return m_finished; }
    const QStringList& failures() const { return m_failures; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    void start()
    {
        // Everything that reads the time, from the ledger to the board, uses this clock, so it
        // starts before the board opens or boots.
        m_clock.start();
        if (!m_board.open()) {
            fail(QStringLiteral("cannot open a pseudo-terminal"), {});
            // Reports the end even though nothing ran, otherwise the test would wait for this
            // schedule forever.
            finish();
            return;
        }
        // A port another program's lock still names opens at the stack's next try.
        if (!m_hmi.stack.openPort(m_board.portName()))
            m_ledger.note(QStringLiteral("hmi"),
                          QStringLiteral("port not open yet: %1").arg(m_hmi.stack.errorString()));
        m_ledger.note(QStringLiteral("board"), QStringLiteral("boots, life 1"));
        m_board.boot();
        // The lambda holds a copy of the step. Its timers are tied to this object and are dropped
        // when the schedule is destroyed.
        for (const Step& step : m_plan.steps)
            QTimer::singleShot(step.atMs, this, [this, step] { run(step); });
        connect(&m_poll, &QTimer::timeout, this, &Schedule::poll);
        m_poll.start(50);
    }

    QString report() const
    {
        // The involved frames are gathered in a list that may hold one frame many times, for
        // instance when it failed two checks; the set brings each down to one.
        QSet<FrameRef> involved;
        for (const FrameRef& frame : m_involved)
            involved.insert(frame);
        const QStringList ledger
            = qEnvironmentVariableIntValue("ZYR_RANDOM_LEDGER") ? m_ledger.all() : m_ledger.excerpt(involved, 120);
        return QStringLiteral("seed %1 (replay: ZYR_RANDOM_SEED=%1)\n  %2\n  plan: %3\n  ledger (the frames named, and "
                              "the board's and the link's events):\n    %4")
            .arg(m_plan.seed)
            .arg(m_failures.join(QStringLiteral("\n  ")))
            .arg(m_plan.describe())
            .arg(ledger.join(QStringLiteral("\n    ")));
    }

private:
    // Passed through in this order and never backwards. Traffic that starts again during Settle
    // does not return the schedule to Drain.
    enum Phase { Events, Drain, Settle, Finished };

    void run(const Step& step)
    {
        switch (step.kind) {
        case Step::Requests:
        case Step::Stream:
            for (int i = 0; i < step.count; ++i) {
                // Used for both kinds. A step that outlasts the start of a restart goes on
                // sending, and the board drops what falls into its silence.
                const auto send = [this, step] { step.kind == Step::Requests ? m_board.request() : m_board.stream(); };
                if (step.spacingMs == 0)
                    send();
                else
                    QTimer::singleShot(i * step.spacingMs, this, send);
            }
            break;
        case Step::Button:
            m_board.toggleButton(step.value < 0);
            break;
        case Step::Sensor:
            m_board.changeSensor(step.driverId, step.value);
            break;
        case Step::Outage:
            m_board.withholdPongs(step.durationMs);
            break;
        case Step::Restart:
            m_board.restart(step.durationMs);
            break;
        case Step::BootLoop:
            // With a silence of 50 ms and a gap of 600 ms the restarts begin at 0, 650 and 1300,
            // so each life has the gap to boot and report in.
            for (int i = 0; i < step.count; ++i)
                QTimer::singleShot(i * (step.gapMs + step.durationMs), this,
                                   [this, step] { m_board.restart(step.durationMs); });
            break;
        }
    }

    void poll()
    {
        const qint64 now = m_clock.elapsed();
        switch (m_phase) {
        case Events:
            // A few milliseconds past the planned end, so timers due at that very moment have
            // their turn before draining begins.
            if (now >= m_plan.endMs + 10) {
                m_phase = Drain;
                m_phaseSinceMs = now;
            }
            break;
        case Drain:
            // A frame may have repeats up to 9.9 s after its first sending, so reaching this point
            // can take some ten seconds after the last step.
            if (isQuiet(now)) {
                // Runs once, when nothing is under way any more. Earlier, a request without an
                // answer would prove nothing.
                checkRequestsAndStreams();
                m_phase = Settle;
                m_phaseSinceMs = now;
            } else if (now - m_phaseSinceMs > DrainLimitMs) {
                // Without a quiet line the request checks are not made, as their results would
                // mean nothing. The text gathers what may still have been waiting on either side.
                fail(QStringLiteral(
                         "the line never became quiet: board %1 (%5), link %2, web queue %3, port %6, HMI queue: %4")
                         .arg(m_board.hasPending() ? QStringLiteral("has frames waiting") : QStringLiteral("idle"))
                         .arg(m_alive ? QStringLiteral("up") : QStringLiteral("down"))
                         .arg(m_hmi.api.queuedRequests())
                         .arg(m_hmi.stack.queueState())
                         .arg(m_board.pingText())
                         .arg(m_hmi.stack.isOpen() ? QStringLiteral("open, %1 bytes unread, %2 buffered, error %3")
                                                         .arg(unread())
                                                         .arg(m_hmi.stack.bytesAvailable())
                                                         .arg(m_hmi.stack.error())
                                                   : QStringLiteral("closed")),
                     {});
                finish();
            }
            break;
        case Settle: {
            QStringList mismatches;
            QSet<FrameRef> involved;
            // Repeated at each poll until the states agree. A mismatch counts as a failure only
            // when it lasts for the whole settling limit.
            compareStates(mismatches, involved);
            if (mismatches.isEmpty()) {
                finish();
            } else if (now - m_phaseSinceMs > SettleLimitMs) {
                fail(QStringLiteral("after a quiet second the drivers do not hold the board's state: %1")
                         .arg(mismatches.join(QStringLiteral("; "))),
                     involved);
                finish();
            }
            break;
        }
        case Finished:
            break;
        }
    }

    int unread() const
    {
        // Bytes waiting in the terminal that the serial port has not read yet; -1 stays if the
        // call fails, for instance on a closed port.
        int waiting = -1;
        ::ioctl(int(m_hmi.stack.handle()), FIONREAD, &waiting);
        return waiting;
    }

    bool isQuiet(qint64 now) const
    {
        // Both ends must be idle at once. The link has to be up as well, since while it is down
        // the HMI may still hold frames to send when it returns.
        return !m_board.isRestarting() && !m_board.isWithholdingPongs() && !m_board.hasPending() && m_alive
            && m_hmi.stack.isAlive() && now - m_board.lastTrafficMs() >= QuietMs && m_hmi.api.queuedRequests() == 0
            && !m_hmi.api.isBusy();
    }

    // The HMI took a sending of this frame (same driver, counter and content) after the
    // board made it: an Ack that came for it answers it, not a frame of an earlier life.
    bool hmiTook(const RandomBoard::Sent& sent) const
    {
        // Example: a report of life 1 was taken at 900, and life 2 makes the same frame at 2000.
        // The time 900 does not count for the new one, even if a late Ack of the old one arrives.
        const QVector<qint64> times = m_received.value(sent.key);
        return std::any_of(times.cbegin(), times.cend(), [&](qint64 at) { return at >= sent.createdMs; });
    }

    // The HMI took its sendings further apart than its repeat window: a second run is its right.
    bool beyondWindow(const RandomBoard::Sent& sent) const
    {
        QVector<qint64> times;
        for (qint64 at : m_received.value(sent.key)) {
            if (at >= sent.createdMs)
                times.append(at);
        }
        // A frame taken once cannot have been run twice because of a late repeat.
        if (times.size() < 2)
            return false;
        const auto range = std::minmax_element(times.cbegin(), times.cend());
        // The times noted here and the HMI's own differ a little, so 200 ms are allowed: with a
        // window of 10000 ms, sendings more than 9800 ms apart pass.
        return *range.second - *range.first > m_hmi.stack.repeatWindowMs() - 200;
    }

    void checkRequestsAndStreams()
    {
        // Covers the frames of all lives, as a frame run twice is wrong in whichever life it was
        // sent.
        for (const auto& pointer : m_board.frames()) {
            const RandomBoard::Sent& sent = *pointer;
            const FrameRef ref{ int(sent.driverId), sent.msgCounter };
            const QString name = QStringLiteral("%1 #%2 of life %3")
                                     .arg(sent.requestType.isEmpty() ? QStringLiteral("tunnel frame")
                                                                     : QStringLiteral("request ") + sent.requestType)
                                     .arg(sent.msgCounter)
                                     .arg(sent.life);
            if (sent.kind == RandomBoard::Kind::Request) {
                QSet<FrameRef> involved{ ref };
                QStringList counters;
                for (quint32 answer : sent.answers) {
                    // Answers bear counters of the HMI, so they are added under those for the
                    // excerpt to show them beside the request.
                    involved.insert({ int(DriverId::HttpServer), answer });
                    counters.append(QStringLiteral("#%1").arg(answer));
                }
                if (sent.answers.size() > 1 && !beyondWindow(sent))
                    fail(QStringLiteral("%1 answered %2 times (%3): it ran more than once")
                             .arg(name)
                             .arg(sent.answers.size())
                             .arg(counters.join(QStringLiteral(", "))),
                         involved);
                // Answers to an earlier life may have met the board while it restarted.
                if (sent.acked && sent.answers.isEmpty() && sent.life == m_board.life() && hmiTook(sent))
                    fail(QStringLiteral("%1 acknowledged, never answered").arg(name), involved);
            } else if (sent.kind == RandomBoard::Kind::Stream) {
                if (sent.parsed > 1 && !beyondWindow(sent))
                    fail(QStringLiteral("%1 ran %2 times").arg(name).arg(sent.parsed), { ref });
                // No life is asked for here, unlike with requests: parsing happens inside the HMI
                // and needs no board that listens.
                if (sent.acked && sent.parsed == 0 && hmiTook(sent))
                    fail(QStringLiteral("%1 acknowledged, never taken").arg(name), { ref });
            }
        }
        for (const auto& stray : m_board.strayAnswers())
            fail(QStringLiteral("answer #%1 matches no request: %2").arg(stray.first).arg(stray.second),
                 { { int(DriverId::HttpServer), stray.first } });
    }

    // The state a driver shows after taking this report, or after the link was lost since.
    QString expectedState(DriverId driverId, const Payload::MessagePayload& payload, bool lost) const
    {
        // Written in the same words as hmiState, since the two texts are compared as a whole. A
        // change to one format must be made in both.
        switch (driverId) {
        case DriverId::StartStopButton: {
            const auto& status = static_cast<const Payload::DiscreteStatus&>(payload);
            if (lost || !status.valid().value())
                return QStringLiteral("Invalid");
            return status.discreteHigh().value() ? QStringLiteral("Released") : QStringLiteral("Pressed");
        }
        case DriverId::NtcTemp: {
            const auto& status = static_cast<const Payload::AdcStatus&>(payload);
            return QStringLiteral("valid %1, %2 degrees")
                .arg(status.valid().value() && !lost)
                .arg(m_hmi.ntc.adcToTemperature(status.adcVoltage().value()));
        }
        case DriverId::At24c16: {
            const auto& status = static_cast<const Payload::EepromStatus&>(payload);
            return QStringLiteral("valid %1, %2 %3")
                .arg(status.valid().value() && !lost)
                .arg(QString::fromLatin1(status.productNo().value()), QString::fromLatin1(status.serialNo().value()));
        }
        case DriverId::AgsaStepperMotor: {
            const auto& status = static_cast<const Payload::StepperMotorStatus&>(payload);
            return QStringLiteral("valid %1, running %2, fault %3")
                .arg(status.valid().value() && !lost)
                .arg(status.motorRunning().value() && !lost)
                .arg(status.faultPinActive().value());
        }
        case DriverId::Wifi: {
            const auto& status = static_cast<const Payload::WifiStatus&>(payload);
            return QStringLiteral("valid %1, %2 %3 %4 %5")
                .arg(status.valid().value() && !lost)
                .arg(QString::fromUtf8(status.apIp().value()), QString::fromUtf8(status.apMac().value()),
                     QString::fromUtf8(status.staIp().value()), QString::fromUtf8(status.staMac().value()));
        }
        case DriverId::System: {
            // The link plays no part here: this driver has no valid mark, so both forms of the
            // expected state are equal.
            const auto& status = static_cast<const Payload::SystemStatus&>(payload);
            return QStringLiteral("heap %1, sent %2")
                .arg(status.freeHeapSize().value())
                .arg(status.messageNumTx().value());
        }
        default:
            return QString();
        }
    }

    QString hmiState(DriverId driverId) const
    {
        // What the real driver shows at this moment, in the format of expectedState. Nothing here
        // is taken from the ledger or the board.
        switch (driverId) {
        case DriverId::StartStopButton:
            return QString::fromLatin1(
                QMetaEnum::fromType<StartStopButtonDriver::ButtonState>().valueToKey(m_hmi.button.buttonState()));
        case DriverId::NtcTemp:
            return QStringLiteral("valid %1, %2 degrees")
                .arg(m_hmi.ntc.isCurrentTempValid())
                .arg(m_hmi.ntc.currentTemp());
        case DriverId::At24c16:
            return QStringLiteral("valid %1, %2 %3")
                .arg(m_hmi.eeprom.isValid())
                .arg(m_hmi.eeprom.productId(), m_hmi.eeprom.serialNumber());
        case DriverId::AgsaStepperMotor:
            return QStringLiteral("valid %1, running %2, fault %3")
                .arg(m_hmi.stepper.isValid())
                .arg(m_hmi.stepper.isRunning())
                .arg(m_hmi.stepper.isFaultPinActive());
        case DriverId::Wifi:
            return QStringLiteral("valid %1, %2 %3 %4 %5")
                .arg(m_hmi.wifi.isValid())
                .arg(m_hmi.wifi.statusApIp(), m_hmi.wifi.statusApMac(), m_hmi.wifi.statusStaIp(),
                     m_hmi.wifi.statusStaMac());
        case DriverId::System:
            return QStringLiteral("heap %1, sent %2")
                .arg(m_hmi.system.freeHeapSize())
                .arg(m_hmi.system.u32MessageNumTx());
        default:
            return QString();
        }
    }

    // A report acknowledged is taken: once the HMI answers the board's newest report of a
    // driver, the driver holds its state (marked invalid if the link was lost since).
    void checkAcknowledgedReport(const RandomBoard::Sent& sent)
    {
        // An older report that is acknowledged late proves nothing, because the driver may already
        // hold a newer state. An Ack without a receipt belongs to a frame of an earlier life.
        if (m_board.lastReport(sent.driverId) != &sent || !hmiTook(sent))
            return;
        const QString actual = hmiState(sent.driverId);
        // The invalid form is accepted only if the link went down at or after the moment the
        // report was made. The plain form passes in either case, as the report may have arrived
        // after the loss.
        if (actual == expectedState(sent.driverId, *sent.payload, false)
            || (m_lastLinkDownMs >= sent.createdMs && actual == expectedState(sent.driverId, *sent.payload, true)))
            return;
        fail(QStringLiteral("report #%1 of life %2 acknowledged, but driver %3 shows \"%4\", not \"%5\"")
                 .arg(sent.msgCounter)
                 .arg(sent.life)
                 .arg(int(sent.driverId))
                 .arg(actual, expectedState(sent.driverId, *sent.payload, false)),
             { { int(sent.driverId), sent.msgCounter } });
    }

    // Each driver holds the state of the board's last report that the HMI acknowledged, or
    // of a later one it took without its Ack getting through; after a lost link, the same
    // marked invalid until the board reports again.
    void compareStates(QStringList& mismatches, QSet<FrameRef>& involved) const
    {
        for (DriverId driverId : m_plan.reportOrder) {
            // Stays in the order of sending, as the frames do, so a higher index means a newer
            // state.
            QVector<const RandomBoard::Sent*> reports;
            for (const auto& sent : m_board.frames()) {
                if (sent->kind == RandomBoard::Kind::Status && sent->driverId == driverId
                    && sent->life == m_board.life())
                    reports.append(sent.get());
            }
            // Ends up at the newest report that was both acknowledged and taken, even if older
            // ones in between were not.
            int lastAcked = -1;
            for (int i = 0; i < reports.size(); ++i) {
                if (reports.at(i)->acked && hmiTook(*reports.at(i)))
                    lastAcked = i;
            }
            // In this life the HMI confirmed nothing for the driver, so no state can be demanded
            // of it.
            if (lastAcked < 0)
                continue;
            const bool lost = m_lastLinkDownMs >= reports.at(lastAcked)->createdMs;
            QStringList acceptable;
            // Example: report 1 was acknowledged, report 2 was taken but its Acks were lost. The
            // board cannot tell whether 2 arrived, so the state of either passes.
            for (int i = lastAcked; i < reports.size(); ++i) {
                acceptable.append(expectedState(driverId, *reports.at(i)->payload, false));
                if (lost)
                    acceptable.append(expectedState(driverId, *reports.at(i)->payload, true));
            }
            const QString actual = hmiState(driverId);
            if (!acceptable.contains(actual)) {
                acceptable.removeDuplicates();
                mismatches.append(QStringLiteral("driver %1 shows \"%2\", the board reported \"%3\" (#%4)")
                                      .arg(int(driverId))
                                      .arg(actual, acceptable.join(QStringLiteral("\" or \"")))
                                      .arg(reports.at(lastAcked)->msgCounter));
                for (int i = lastAcked; i < reports.size(); ++i)
                    involved.insert({ int(driverId), reports.at(i)->msgCounter });
            }
        }

        // The lights as the HMI last set them, once it has greeted the board's last life.
        if (m_lastLinkUpMs <= m_board.lifeStartedMs())
            return;
        // Reached only if the link came up after the current life began. After a restart too short
        // for the link to notice, the lights are not compared.
        const RandomBoard::Light& spot = m_board.spotLight();
        const SpotLightDriver::SpotLightState spotState = m_hmi.spotLight.spotLightState();
        // These two states of the driver mean a lit lamp; the others are compared as dark.
        const bool spotLit = spotState == SpotLightDriver::On || spotState == SpotLightDriver::PostGrind;
        if (spot.known && spot.lit != spotLit)
            mismatches.append(QStringLiteral("spot light %1 on the board, state %2 in the HMI")
                                  .arg(spot.lit ? QStringLiteral("lit") : QStringLiteral("dark"))
                                  .arg(int(spotState)));
        const RandomBoard::Light& startStop = m_board.startStopLight();
        // Compares the duty itself, so a light left at the wrong brightness is found too, not just
        // one that is on or off.
        if (startStop.known && int(startStop.duty) != m_hmi.startStopLight.startStopDutyCycle())
            mismatches.append(QStringLiteral("start/stop light at %1 on the board, %2 in the HMI")
                                  .arg(startStop.duty)
                                  .arg(m_hmi.startStopLight.startStopDutyCycle()));
    }

    // Collects failures and lets the schedule go on, so one report can show several that belong
    // together.
    void fail(const QString& text, const QSet<FrameRef>& involved)
    {
        m_failures.append(text);
        for (const FrameRef& frame : involved)
            m_involved.append(frame);
    }

    void finish()
    {
        // Makes a second call harmless, so the end is announced once.
        if (m_phase == Finished)
            return;
        m_phase = Finished;
        m_finished = true;
        m_poll.stop();
        // Comes last. The callback leads to the destruction of this schedule, which the caller
        // puts off to a later turn of the event loop.
        m_done();
    }

    // Declared ahead of the ledger and the board, which hold references to it and to the plan;
    // members are built in this order and destroyed in reverse.
    QElapsedTimer m_clock;
    Plan m_plan;
    Ledger m_ledger;
    RandomBoard m_board;
    Hmi m_hmi;
    std::function<void()> m_done;
    QTimer m_poll;
    Phase m_phase = Events;
    qint64 m_phaseSinceMs = 0;
    bool m_finished = false;
    bool m_alive = false;
    qint64 m_lastLinkUpMs = -1;
    // With -1 a link that never went down is older than any report, so no invalid state is
    // accepted for it.
    qint64 m_lastLinkDownMs = -1;
    // When the HMI took each frame of the board, by driver, counter and content.
    QHash<QByteArray, QVector<qint64>> m_received;
    QStringList m_failures;
    QVector<FrameRef> m_involved;
};

// Keeps the drivers' and the stack's log lines of thousands of schedules off the output.
class Silence
{
public:
    Silence()
    {
        // The handler holds for the whole process, not for one schedule. The one replaced is kept
        // so that the destructor can put it back.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    }
    ~Silence() { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class TstEspRandomBoard : public QObject
{
    Q_OBJECT

    static constexpr int RowSchedules = 1000;

    // Needs at least one seed, as the first one names the row.
    static void addRow(const QVector<qulonglong>& seeds)
    {
        QTest::newRow(qPrintable(QStringLiteral("%1 schedules from seed %2").arg(seeds.size()).arg(seeds.first())))
            << seeds;
    }

private slots:
    void randomSchedules_data()
    {
        QTest::addColumn<QVector<qulonglong>>("seeds");
        QVector<qulonglong> seeds;
        // A single seed takes precedence over a number of schedules; without either variable the
        // fixed list below is run.
        if (qEnvironmentVariableIsSet("ZYR_RANDOM_SEED")) {
            seeds.append(qgetenv("ZYR_RANDOM_SEED").toULongLong());
        } else if (qEnvironmentVariableIsSet("ZYR_RANDOM_SCHEDULES")) {
            const qulonglong first = qEnvironmentVariableIsSet("ZYR_RANDOM_FIRST_SEED")
                ? qgetenv("ZYR_RANDOM_FIRST_SEED").toULongLong()
                : 1;
            // Rows of a thousand: a line of counts each.
            const int count = qEnvironmentVariableIntValue("ZYR_RANDOM_SCHEDULES");
            for (int i = 0; i < count; ++i) {
                seeds.append(first + qulonglong(i));
                // Closes a row when it is full or the seeds end: 2500 schedules from seed 1 give
                // rows from 1, 1001 and 2001, the last with 500.
                if (seeds.size() == RowSchedules || i == count - 1) {
                    addRow(seeds);
                    seeds.clear();
                }
            }
            return;
        } else {
            for (qulonglong seed = 1; seed <= 32; ++seed)
                seeds.append(seed);
            // Boot loops whose reports came again with the counters and contents of the
            // previous boot's, their first sendings lost.
            seeds << 150 << 375;
        }
        addRow(seeds);
    }

    void randomSchedules()
    {
        QFETCH(QVector<qulonglong>, seeds);
        TestRoot root;
        QVERIFY(root.isValid());
        // At least one, whatever the variable holds: with 0 no schedule would start, the loop
        // would end at once and the test would pass without having run anything.
        const int parallel = qMax(1,
                                  qEnvironmentVariableIsSet("ZYR_RANDOM_PARALLEL")
                                      ? qEnvironmentVariableIntValue("ZYR_RANDOM_PARALLEL")
                                      : 64);

        const int reportLimit
            = qEnvironmentVariableIsSet("ZYR_RANDOM_REPORTS") ? qEnvironmentVariableIntValue("ZYR_RANDOM_REPORTS") : 10;
        QElapsedTimer clock;
        clock.start();
        QStringList reports;
        QStringList summaries;
        int failed = 0;
        int done = 0;
        qint64 longestMs = 0;
        {
            // Declared ahead of the loop and the schedules, so it is destroyed after them and what
            // they log while being destroyed is swallowed too. The summary is printed once the
            // block has ended.
            Silence silence;
            QEventLoop loop;
            std::vector<std::unique_ptr<Schedule>> running;
            int next = 0;
            // Stands apart from its definition because the lambda passes fill on to the schedules
            // it starts, and so has to name itself.
            std::function<void()> fill;
            fill = [&] {
                // Looks at every running schedule, because several may have finished since the
                // last turn. A further call queued by one of them then finds nothing more to
                // clear.
                for (auto it = running.begin(); it != running.end();) {
                    if ((*it)->isDone()) {
                        ++done;
                        longestMs = qMax(longestMs, (*it)->elapsedMs());
                        if (!(*it)->failures().isEmpty()) {
                            ++failed;
                            summaries.append(QStringLiteral("seed %1 (%2): %3")
                                                 .arg((*it)->seed())
                                                 .arg((*it)->countingText())
                                                 .arg((*it)->failures().join(QStringLiteral("; "))));
                            // Full reports are limited in number, the one-line summaries above are
                            // not, so each failed seed can be replayed.
                            if (reports.size() < reportLimit)
                                reports.append((*it)->report());
                        }
                        // Destroys the schedule with its board, port and timers. What is needed of
                        // it has been copied into the lists by now.
                        it = running.erase(it);
                    } else {
                        ++it;
                    }
                }
                while (int(running.size()) < parallel && next < seeds.size()) {
                    // The callback queues fill instead of calling it. Called directly, it would
                    // destroy the schedule while its finish is still running, and change the list
                    // in the middle of this loop.
                    running.push_back(
                        std::make_unique<Schedule>(seeds.at(next++), [&] { QTimer::singleShot(0, &loop, fill); }));
                    // Comes after the schedule is in the list, as start may finish at once when no
                    // terminal can be opened; the queued fill then finds it there.
                    running.back()->start();
                }
                // Nothing is running and no seed is left, since the loop above would have started
                // one.
                if (running.empty())
                    loop.quit();
            };
            // The first call also goes through the event loop, because a quit before exec has no
            // effect and would leave the loop running.
            QTimer::singleShot(0, &loop, fill);
            loop.exec();
        }
        qInfo().noquote() << QStringLiteral("%1 schedules from seed %2: %3 failed, %4 s (longest %5 ms), %6 at once")
                                 .arg(done)
                                 .arg(seeds.first())
                                 .arg(failed)
                                 .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                                 .arg(longestMs)
                                 .arg(parallel);
        // QtTest cuts long messages; a ledger goes out whole.
        for (const QString& report : reports)
            qWarning().noquote() << report;
        if (!summaries.isEmpty())
            qWarning().noquote() << QStringLiteral("failed:\n  ") + summaries.join(QStringLiteral("\n  "));
        // One verdict for the whole row, given after the reports, so a failing schedule does not
        // keep the others from being run.
        QVERIFY2(failed == 0,
                 qPrintable(QStringLiteral("%1 of %2 schedules failed (the first ones above)").arg(failed).arg(done)));
    }
};

int main(int argc, char* argv[])
{
    // Thousands of schedules outlast the five minutes QtTest gives a test function.
    if (qEnvironmentVariableIsSet("ZYR_RANDOM_SCHEDULES") && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(24 * 3600 * 1000));
    // Created after the environment is set and before the test runs, as timers and the event loop
    // need an application object.
    QCoreApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstEspRandomBoard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_esprandomboard.moc"
