// From the start/stop button pressed at the simulated board to the motor's start command
// arriving at the simulated MCU: the ESP button report, the button driver, the grind
// controller, in classic mode the motor configuration and its acknowledgement through the
// MCU tunnel, and the start command back down.
//
// Counters:
//   latency_ms   mean time from the press to the start command at the MCU
//   floor_ms     wire time of the frames that crossed the line meanwhile (both directions,
//                Ping and Pong excluded) at 921,600 baud 8N1 = 92,160 bytes/s
//   ratio        latency_ms / floor_ms
// The "paced" runs hold the simulated line to 92,160 bytes/s, as on the board.
#include "GrindTestSupport.h"
#include "BenchmarkMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr double LineBytesPerSecond = 92160.0;
constexpr int PingOrPongBytes = 19;
constexpr int MsgTypeMotorActuation = UpppMcu::MsgTypeMotorActuation;

// range(0): 0 classic (configuration first), 1 purge (start at once); range(1): paced line.
void BM_ButtonToStartCommand(benchmark::State& state)
{
    const bool purge = state.range(0) != 0;
    const bool paced = state.range(1) != 0;
    state.SetLabel(std::string(purge ? "purge" : "classic") + (paced ? " paced" : ""));

    GrindTest::Rig rig;
    if (!rig.open()) {
        state.SkipWithError("link did not come up");
        return;
    }
    // The system's own link upkeep, not the tests' quick one.
    rig.esp.protocolStack()->setPingInterval(500);
    rig.mcu()->setHmiStatusInterval(McuDriver::DefaultHmiStatusIntervalMs);
    rig.board.line()->setPaced(paced);
    rig.frame.currentMode = purge ? GrindFramePeer::Mode::Purge : GrindFramePeer::Mode::Classic;

    bool started = false;
    QObject::connect(rig.simMcu(), &SimMcu::frameReceived, &rig.grind,
                     [&started](int msgType, int, const QByteArray& payload) {
                         if (msgType == MsgTypeMotorActuation && payload.size() == 1 && payload.at(0) != 0)
                             started = true;
                     });
    int pongs = 0;
    QObject::connect(rig.board.esp(), &EspBoardSim::pongSent, &rig.grind, [&pongs] { ++pongs; });

    const SimChannel* out = rig.board.line()->fromHmi();
    const SimChannel* in = rig.board.line()->toHmi();
    double latencyMs = 0;
    double floorMs = 0;
    for (auto _ : state) {
        if (!GrindTest::waitUntil([&] { return rig.grind.isGrindState(GrindController::Idle); })) {
            state.SkipWithError("grind did not end");
            return;
        }
        started = false;
        const quint64 bytesStart = out->bytesIn() + in->bytesIn();
        const int pingsStart = rig.board.esp()->receivedCount(ZyrProtocol::Payload::PayloadType::Ping);
        const int pongsStart = pongs;
        QElapsedTimer clock;
        clock.start();
        rig.board.esp()->setButtonPressed(true);
        if (!GrindTest::waitUntil([&] { return started; })) {
            state.SkipWithError("no start command");
            return;
        }
        const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(elapsedMs / 1000.0);
        const int upkeep
            = rig.board.esp()->receivedCount(ZyrProtocol::Payload::PayloadType::Ping) - pingsStart + pongs - pongsStart;
        const quint64 bytes = out->bytesIn() + in->bytesIn() - bytesStart - quint64(upkeep * PingOrPongBytes);
        latencyMs += elapsedMs;
        floorMs += double(bytes) / LineBytesPerSecond * 1000.0;

        rig.board.esp()->setButtonPressed(false);
        GrindTest::waitUntil([&] { return rig.grind.isGrindState(GrindController::Running); });
        rig.grind.stopGrind(true);
    }
    const double n = double(state.iterations());
    state.counters["latency_ms"] = latencyMs / n;
    state.counters["floor_ms"] = floorMs / n;
    state.counters["ratio"] = latencyMs / floorMs;
}

} // namespace

BENCHMARK(BM_ButtonToStartCommand)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    keepOnlyCriticalMessages();
    return runBenchmarks(argc, argv);
}
