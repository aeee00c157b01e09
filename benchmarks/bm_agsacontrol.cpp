// The AGSA loop on the simulated board.
//
// BM_ControlStepPerDddUpdate: one disc-distance update through the couple into AgsaControl
// while it moves to a target: both sensors' raw and filtered angles change, the couple
// scales them, the loop picks its rate band and, where the band changes, sends the new run
// rate to the stepper. The updates sweep 100..499 towards the target 500, so each sweep
// crosses the run, middle and approach bands once.
//   ns/update        CPU time per update (the benchmark's own time column)
//   commands/update  stepper commands an update caused on average
//
// BM_DddChangeToStepperCommand: from the filtered disc distance changing at the HMI (read
// from the simulated sensors' capture files) to the stepper's new run rate arriving at the
// simulated board, for a change that moves the loop into another rate band.
//   latency_ms   mean time from the change to the command at the board
//   frame_bytes  the command frame's length on the wire
//   wire_ms      that frame's time on the real line, 921,600 baud 8N1 = 92,160 bytes/s
//   ratio        latency_ms / wire_ms
// The "paced" runs hold the simulated line to 92,160 bytes/s, as on the board.
#include "AgsaTestSupport.h"
#include "BenchmarkMain.h"
#include "SimDiscSensors.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <limits>

namespace {

constexpr double LineBytesPerSecond = 92160.0;
constexpr int PingBytes = 19;
constexpr int Target = 500;
// Guards that never trip while the benchmark holds the disc still.
const AgsaControl::Intervals QuietGuards{ 3600000, 3600000 };

struct Angles
{
    int coarse;
    int fine;
};

Angles anglesAt(int ddd)
{
    return { int(std::lround(SimDiscSensors::coarseAngle10thDeg(ddd))),
             int(std::lround(SimDiscSensors::fineAngle10thDeg(ddd))) };
}

// A new reading of both sensors, raw and filtered, as the sensor drivers report it.
void feed(SystemIo::DddDriver* coarse, SystemIo::DddDriver* fine, const Angles& a)
{
    coarse->processNewRawAngle(a.coarse);
    fine->processNewRawAngle(a.fine);
    coarse->setRawAngle10thDeg(a.coarse);
    fine->setRawAngle10thDeg(a.fine);
    coarse->setFilterAngle10thDeg(a.coarse);
    fine->setFilterAngle10thDeg(a.fine);
}

void BM_ControlStepPerDddUpdate(benchmark::State& state)
{
    AgsaTest::Rig rig;
    if (!rig.open()) {
        state.SkipWithError("link did not come up");
        return;
    }
    rig.esp.protocolStack()->setPingInterval(500);
    // Sensor drivers of its own, fed directly: no polling between the updates.
    SystemIo::DddDriver coarse;
    SystemIo::DddDriver fine;
    DddCouple couple;
    AgsaTest::connectDddCouple(&coarse, &fine, &couple);
    coarse.setFailed(false);
    fine.setFailed(false);

    std::vector<Angles> sweep;
    for (int ddd = 100; ddd < Target; ++ddd)
        sweep.push_back(anglesAt(ddd));
    feed(&coarse, &fine, sweep.front());
    // The angles in whole tenths of a degree may put the value one unit off.
    if (std::abs(couple.dddValue() - 100) > 1 || couple.rawDddValue() != couple.dddValue()) {
        state.SkipWithError("the couple does not read the sensors' angles back");
        return;
    }
    auto agsa = rig.makeAgsa(QuietGuards, &couple);
    agsa->moveToDddValue(Target);

    int commands = 0;
    QObject::connect(rig.stepper(), &EspStepperMotorDriver::runFrequencyChanged, agsa.get(),
                     [&commands] { ++commands; });
    size_t next = 1;
    for (auto _ : state) {
        feed(&coarse, &fine, sweep[next]);
        if (++next == sweep.size()) {
            // The move starts over at the sweep's start; the link drains what it sent.
            state.PauseTiming();
            agsa->stopAgsaControl();
            feed(&coarse, &fine, sweep.front());
            agsa->moveToDddValue(Target);
            QCoreApplication::processEvents();
            next = 1;
            state.ResumeTiming();
        }
    }
    if (agsa->isFailed() || agsa->movingMode() != AgsaControl::MoveToDdd) {
        state.SkipWithError("the loop left its move");
        return;
    }
    state.counters["commands/update"] = benchmark::Counter(double(commands) / double(state.iterations()));
    agsa->stopAgsaControl();
}

// range(0): paced line.
void BM_DddChangeToStepperCommand(benchmark::State& state)
{
    const bool paced = state.range(0) != 0;
    state.SetLabel(paced ? "paced" : "");
    AgsaTest::Rig rig;
    if (!rig.open()) {
        state.SkipWithError("link did not come up");
        return;
    }
    // The system's own link upkeep, not the tests' quick one.
    rig.esp.protocolStack()->setPingInterval(500);
    rig.board.line()->setPaced(paced);
    // The disc moves only where the benchmark puts it.
    rig.board.esp()->setStepperBlocked(true);

    QElapsedTimer clock;
    clock.start();
    const SimChannel* out = rig.board.line()->fromHmi();
    // Where the line and the clock stood at a change of the filtered value.
    struct Mark
    {
        qint64 ns = 0;
        quint64 bytes = 0;
        int pings = 0;
    };
    Mark change;
    Mark command;
    bool armed = false;
    // Before the loop's own connection, so the mark is taken ahead of its step.
    QObject::connect(&rig.couple, &DddCouple::dddValueChanged, &rig.couple, [&] {
        change = { clock.nsecsElapsed(), out->bytesIn(),
                   rig.board.esp()->receivedCount(ZyrProtocol::Payload::PayloadType::Ping) };
    });
    auto agsa = rig.makeAgsa(QuietGuards);
    // The change whose step sent the new rate.
    QObject::connect(rig.stepper(), &EspStepperMotorDriver::runFrequencyChanged, agsa.get(), [&] {
        if (armed) {
            command = change;
            armed = false;
        }
    });

    bool arrived = false;
    double latencyNs = 0;
    quint64 frameBytes = std::numeric_limits<quint64>::max();
    QObject::connect(rig.board.esp(), &EspBoardSim::frameReceived, agsa.get(), [&](int driverId, int type) {
        if (arrived || armed || driverId != int(ZyrProtocol::DriverId::AgsaStepperMotor)
            || type != int(ZyrProtocol::Payload::PayloadType::StepperMotorChangeRunFrequency))
            return;
        arrived = true;
        latencyNs = double(clock.nsecsElapsed() - command.ns);
        const int pings = rig.board.esp()->receivedCount(ZyrProtocol::Payload::PayloadType::Ping) - command.pings;
        frameBytes = qMin(frameBytes, out->bytesIn() - command.bytes - quint64(pings * PingBytes));
    });

    // From the run band into the middle band and back: each change asks for a new rate.
    const double runBand = Target - 200.0;
    const double middleBand = Target - 30.0;
    if (!rig.reset(runBand)) {
        state.SkipWithError("the disc did not settle");
        return;
    }
    rig.board.esp()->setStepperBlocked(true);
    agsa->moveToDddValue(Target);
    bool toMiddle = true;
    double totalMs = 0;
    for (auto _ : state) {
        arrived = false;
        armed = true;
        const double distance = toMiddle ? middleBand : runBand;
        rig.board.setDiscDistance(distance);
        if (!AgsaTest::Rig::waitFor([&] { return arrived; })) {
            state.SkipWithError("no stepper command");
            return;
        }
        state.SetIterationTime(latencyNs / 1e9);
        totalMs += latencyNs / 1e6;
        // The next change starts from a settled reading.
        state.PauseTiming();
        if (!AgsaTest::Rig::waitFor([&] { return rig.settled(distance); })) {
            state.SkipWithError("the reading did not settle");
            return;
        }
        state.ResumeTiming();
        toMiddle = !toMiddle;
    }
    agsa->stopAgsaControl();
    const double latencyMs = totalMs / double(state.iterations());
    const double wireMs = double(frameBytes) / LineBytesPerSecond * 1000.0;
    state.counters["latency_ms"] = latencyMs;
    state.counters["frame_bytes"] = double(frameBytes);
    state.counters["wire_ms"] = wireMs;
    state.counters["ratio"] = latencyMs / wireMs;
}

} // namespace

BENCHMARK(BM_ControlStepPerDddUpdate);
BENCHMARK(BM_DddChangeToStepperCommand)->Arg(0)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    keepOnlyCriticalMessages();
    return runBenchmarks(argc, argv);
}
