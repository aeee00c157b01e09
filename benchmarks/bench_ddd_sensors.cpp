// Cost of the two hot paths of the disc-distance sensors.
//
// Counters:
//   core_%        share of one core the path takes at the board's rate: 32,000 ADC samples
//                 a second (16,000 scans of two channels), or 667 filter steps a second
//                 (two sensors every 3 ms); the goal is below 0.1
//   allocs/op     heap allocations per sample or step; must stay 0
#include "AdcDmaDemuxer.h"
#include "AdcVoltageInDriver.h"
#include "DddDriver.h"
#include "RootPath.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_allocations{ 0 };

constexpr double AdcSamplesPerSecond = 32000.0;
constexpr double FilterStepsPerSecond = 2 * 1000.0 / 3.0;

// Seconds an op times ops a second, in percent of one core.
double coreShare(std::chrono::steady_clock::duration spent, benchmark::State& state, double opsPerSecond)
{
    return std::chrono::duration<double>(spent).count() / double(state.iterations()) * opsPerSecond * 100.0;
}

} // namespace

void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

// One sample: the demuxer's lock and lookup, then the voltage input's lock and average,
// as on the reader thread; a block start every 50 scans as the 200-byte reads give.
static void BM_AdcSampleThroughDemuxer(benchmark::State& state)
{
    QTemporaryDir root;
    Runel::setRootPath(root.path());
    SystemIo::AdcVoltageInDriver fine;
    SystemIo::AdcVoltageInDriver coarse;
    fine.create(QStringLiteral("fine"), QStringLiteral("/iio"), QStringLiteral("19"), true, 800, 0, true);
    coarse.create(QStringLiteral("coarse"), QStringLiteral("/iio"), QStringLiteral("11"), true, 800, 0, true);
    SystemIo::AdcDmaDemuxer demuxer;
    demuxer.addChannel(
        0, [] {}, [&fine](int sample) { fine.processDmaValue(sample); });
    demuxer.addChannel(
        1, [] {}, [&coarse](int sample) { coarse.processDmaValue(sample); });
    demuxer.create(QString(), 2);

    int sample = 0;
    int inBlock = 0;
    const long allocationsBefore = g_allocations.load();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (inBlock == 0)
            demuxer.processStartDmaRead();
        inBlock = (inBlock + 1) % 100;
        demuxer.processAdcValue(sample);
        sample = (sample + 7) & 0xffff;
    }
    state.counters["allocs/op"] = double(g_allocations.load() - allocationsBefore) / double(state.iterations());
    state.counters["core_%"] = coreShare(std::chrono::steady_clock::now() - started, state, AdcSamplesPerSecond);
    Runel::setRootPath(QString());
}
BENCHMARK(BM_AdcSampleThroughDemuxer);

// One history step of a sensor that turns slowly, so smoothing, unwrapping and the hold
// filter all work.
static void BM_DddFilterStep(benchmark::State& state)
{
    SystemIo::DddDriver driver;
    int raw = 0;
    int step = 0;
    const long allocationsBefore = g_allocations.load();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (++step % 8 == 0)
            raw = (raw + 3) % 3600;
        driver.processNewRawAngle(raw);
        driver.updateHistory();
    }
    benchmark::DoNotOptimize(driver.filterAngle10thDeg());
    state.counters["allocs/op"] = double(g_allocations.load() - allocationsBefore) / double(state.iterations());
    state.counters["core_%"] = coreShare(std::chrono::steady_clock::now() - started, state, FilterStepsPerSecond);
}
BENCHMARK(BM_DddFilterStep);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The voltage inputs find no IIO files here; only their sample path is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("zyr.systemio.warning=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
