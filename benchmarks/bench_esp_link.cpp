// Frames per second through the whole ESP link: EspProtocolStack on one end of a
// pseudo-terminal, the simulated board on the other, both in this process.
//
// Counters:
//   cmds/s            commands acknowledged per second
//   frames/s          frames on the wire per second, both directions (commands, Acks, the
//                     reports a command causes and their Acks, Ping and Pong)
//   wire_out/cmd      bytes HMI -> board per command: the frame, plus the Acks of the
//                     reports it causes; Ping excluded
//   wire_in/cmd       bytes board -> HMI per command: its Ack, plus those reports; Pong
//                     excluded
//   line_cmds/s       what the real line (921600 baud 8N1 = 92,160 bytes/s) carries at
//                     most of this command, limited by the busier direction
//   line_use          share of the real line that the measured command rate would take
//                     (above 1: faster than the board's UART could carry it)
// The "paced" runs hold the simulated line to 92,160 bytes/s, as on the board.
//
// BM_WebFloodOnPacedLine: web requests at range(0) a second for range(1) seconds on the
// paced line with the board's small buffer, each answered with about 2 KB, as
// RequestEventTypes is; the web side refuses requests while answers wait for the line.
//   answers/s         answers that reached the board per second
//   busy/s            requests refused at the tunnel per second
//   ack_late_max_ms   longest time from a request leaving the board to its Ack or Nack
//   ack_late_mean_ms  mean of the same
//   alive_late_ms     how much longer than the 500 ms ping interval the longest gap
//                     between two Pings at the board was
//   link_died         times the link was declared dead (should be 0)
#include "BoardSimulator.h"
#include "BenchmarkMain.h"
#include "EspDeviceDriver.h"
#include "EspProtocolStack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

using ZyrProtocol::DriverId;
namespace Payload = ZyrProtocol::Payload;

namespace {

constexpr double LineBytesPerSecond = 92160.0;

class CountingStack : public EspProtocolStack
{
public:
    int acked = 0;
    int givenUp = 0;

protected:
    void frameAcked(quint32) override { ++acked; }
    void frameNacked(quint32, Payload::Nack::NackReason) override { ++givenUp; }
};

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Acknowledges whatever the board reports, as the real drivers do.
class Acknowledger : public EspDeviceDriver
{
public:
    explicit Acknowledger(DriverId id)
        : EspDeviceDriver(id)
    {
    }
    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override
    {
        ++handled;
        ackFrame(frame);
    }
    int handled = 0;
};

// The web end: each JSON request acknowledged and answered with about 2 KB, or left
// unanswered while answers wait for the line.
class WebAnswerer : public EspDeviceDriver
{
public:
    WebAnswerer()
        : EspDeviceDriver(DriverId::HttpServer)
    {
    }
    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override
    {
        ackFrame(frame);
        if (protocolStack()->isWebBacklogFull())
            return;
        auto answer = std::make_unique<Payload::JsonMessage>();
        answer->json().setValue(QByteArray(2150, ' '));
        answer->refMsgCounter().setValue(frame.msgCounter().value());
        send(std::move(answer));
    }
};

struct LinkPair
{
    explicit LinkPair(bool paced)
    {
        for (int id = 1; id <= 12; ++id) {
            drivers.emplace_back(new Acknowledger(DriverId(id)));
            drivers.back()->create(&stack);
        }
        ok = sim.open();
        sim.line()->setPaced(paced);
        ok = ok && stack.openPort(sim.portName()) && spinUntil([this] { return stack.isAlive(); }, 3000);
        // Let the link-up status reports pass.
        spinUntil([this] { return sim.esp()->statusRequestCount() > 0 && sim.esp()->pendingFrames() == 0; }, 3000);
    }

    BoardSimulator sim;
    CountingStack stack;
    std::vector<std::unique_ptr<Acknowledger>> drivers;
    bool ok = false;
};

struct Command
{
    const char* name;
    DriverId driverId;
    std::function<Payload::MessagePayload*()> make;
};

const Command Commands[] = {
    { "PwmSetDuty", DriverId::SpotLight,
      [] {
          auto* p = new Payload::PwmSetDuty;
          p->pwmDuty().setValue(150);
          return p;
      } },
    { "StepperMotorStartSteps", DriverId::AgsaStepperMotor,
      [] {
          auto* p = new Payload::StepperMotorStartSteps;
          p->steps().setValue(0);
          p->runFrequency().setValue(1000);
          return p;
      } },
    { "McuCommand16", DriverId::Mcu,
      [] {
          auto* p = new Payload::McuCommand;
          p->command().setValue(QByteArray(16, '\x5a'));
          return p;
      } },
    { "WifiConfig", DriverId::Wifi,
      [] {
          auto* p = new Payload::WifiConfig;
          p->wifiMode().setValue(Payload::WifiMode::MODE_AP);
          p->apSsid().setValue("qo-sivra-0123456789");
          p->apPassword().setValue("0123456789ab");
          p->apIp().setValue("192.168.4.1");
          p->staDhcp().setValue(true);
          return p;
      } },
};

// range(0): command; range(1): commands in flight per round; range(2): paced line.
void BM_CommandsThroughStack(benchmark::State& state)
{
    const Command& command = Commands[state.range(0)];
    const int window = int(state.range(1));
    const bool paced = state.range(2) != 0;
    state.SetLabel(std::string(command.name) + (paced ? " paced" : ""));
    LinkPair pair(paced);
    if (!pair.ok) {
        state.SkipWithError("link did not come up");
        return;
    }

    const SimChannel* out = pair.sim.line()->fromHmi();
    const SimChannel* in = pair.sim.line()->toHmi();
    const quint64 outStart = out->bytesIn();
    const quint64 inStart = in->bytesIn();
    const EspBoardSim* esp = pair.sim.esp();
    const int pingStart = esp->receivedCount(Payload::PayloadType::Ping);
    const quint64 framesStart = esp->framesReceived() + esp->framesSent();
    qint64 commands = 0;
    QElapsedTimer clock;
    clock.start();

    for (auto _ : state) {
        const int target = pair.stack.acked + window;
        for (int i = 0; i < window; ++i)
            pair.stack.queueMessageFrame(command.driverId, pair.stack.incMsgCounter(), 0,
                                         std::unique_ptr<Payload::MessagePayload>(command.make()));
        if (!spinUntil([&] { return pair.stack.acked + pair.stack.givenUp >= target; })) {
            state.SkipWithError("commands were not acknowledged");
            return;
        }
        commands += window;
    }

    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // Link upkeep (Ping and Pong, 19 bytes each) is not the command's.
    const quint64 pings = quint64(esp->receivedCount(Payload::PayloadType::Ping) - pingStart);
    const double outPerCommand = double(out->bytesIn() - outStart - pings * 19) / double(commands);
    const double inPerCommand = double(in->bytesIn() - inStart - pings * 19) / double(commands);
    const double lineCommands = LineBytesPerSecond / std::max(outPerCommand, inPerCommand);
    const double frames = double(esp->framesReceived() + esp->framesSent() - framesStart);
    state.counters["cmds/s"] = benchmark::Counter(double(commands), benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["wire_out/cmd"] = outPerCommand;
    state.counters["wire_in/cmd"] = inPerCommand;
    state.counters["line_cmds/s"] = lineCommands;
    state.counters["line_use"] = double(commands) / seconds / lineCommands;
    state.counters["given_up"] = pair.stack.givenUp;
}

// Status reports of the board through the stack to a driver that acknowledges them.
void BM_ReportsThroughStack(benchmark::State& state)
{
    const int window = int(state.range(0));
    LinkPair pair(false);
    if (!pair.ok) {
        state.SkipWithError("link did not come up");
        return;
    }
    qint64 reports = 0;
    for (auto _ : state) {
        const int target = pair.sim.esp()->ackedFrames().size() + window;
        for (int i = 0; i < window; ++i)
            pair.sim.esp()->setNtcReading(quint32(2000 + i));
        if (!spinUntil([&] { return pair.sim.esp()->ackedFrames().size() >= target; })) {
            state.SkipWithError("reports were not acknowledged");
            return;
        }
        reports += window;
    }
    state.counters["reports/s"] = benchmark::Counter(double(reports), benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(double(reports) * 2, benchmark::Counter::kIsRate);
}

void BM_WebFloodOnPacedLine(benchmark::State& state)
{
    const int perSecond = int(state.range(0));
    const int seconds = int(state.range(1));
    LinkPair pair(true);
    WebAnswerer web;
    web.create(&pair.stack);
    int died = 0;
    QObject::connect(&pair.stack, &EspProtocolStack::aliveChanged, [&died](bool alive) { died += alive ? 0 : 1; });
    if (!pair.ok) {
        state.SkipWithError("link did not come up");
        return;
    }
    SimWebFlood* flood = pair.sim.webFlood();
    for (auto _ : state) {
        flood->start(perSecond, seconds, QByteArrayLiteral("{\"msgType\":\"RequestEventTypes\",\"page\":0}"));
        spinUntil([&] { return !flood->isRunning(); }, (seconds + 10) * 1000);
        spinUntil([&] { return flood->stats().value(QStringLiteral("pending")).toInt() == 0; }, 10000);
    }
    const QJsonObject stats = flood->stats();
    const double span = double(seconds) * double(state.iterations());
    state.counters["answers/s"] = stats.value(QStringLiteral("answersPerSecond")).toDouble();
    state.counters["busy/s"] = stats.value(QStringLiteral("busy")).toDouble() / span;
    state.counters["nacks"] = stats.value(QStringLiteral("nacks")).toDouble();
    state.counters["ack_late_max_ms"] = stats.value(QStringLiteral("ackLateMaxMs")).toDouble();
    state.counters["ack_late_mean_ms"] = stats.value(QStringLiteral("ackLateMeanMs")).toDouble();
    state.counters["alive_late_ms"] = stats.value(QStringLiteral("pingGapMaxMs")).toDouble() - 500.0;
    state.counters["unanswered"] = stats.value(QStringLiteral("unanswered")).toDouble();
    state.counters["link_died"] = died;
}

} // namespace

BENCHMARK(BM_WebFloodOnPacedLine)
    ->Args({ 50, 10 })
    ->Args({ 200, 10 })
    ->Args({ 1000, 10 })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandsThroughStack)
    ->ArgsProduct({ { 0, 1, 2, 3 }, { 1, 32 }, { 0 } })
    ->Args({ 0, 8, 1 })
    ->Args({ 3, 8, 1 })
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportsThroughStack)->Arg(1)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One directory for the lock files of every run: a run's own would be gone, and with
    // it TMPDIR, before the next run starts.
    QTemporaryDir tmp;
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    keepOnlyCriticalMessages();
    return runBenchmarks(argc, argv);
}
