// Throughput of the ESP link's CRC-32, serializer and deserializer.
// The UART runs at 921600 baud, 92,160 bytes/s; the "x_uart" counter says how
// many times that rate one core parses. Goals: at least 1000x on 64 KiB frames
// and at least 100x on minimum-size frames.
#include "Deserializer.h"
#include "EspCrc32.h"
#include "Serializer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#ifdef ZYR_BENCH_WITH_ZLIB
#include <zlib.h>
#endif

using namespace ZyrProtocol;
using namespace ZyrProtocol::Payload;

namespace {

// Ten bits go over the wire for each byte: 921600 / 10 = 92160.
constexpr double UartBytesPerSecond = 92160.0;
constexpr int ReadChunk = 4096; // bytes handed over per serial read

// The same n and seed give the same bytes on every run, because the standard fixes the output
// sequence of std::mt19937. The cast to char keeps the low eight bits of each number.
QByteArray randomBytes(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray bytes(n, '\0');
    for (char& c : bytes)
        c = char(rng());
    return bytes;
}

// Takes ownership of payload: the frame's unique_ptr deletes it on return, so callers pass a fresh
// object and must not use it afterwards.
QByteArray serialized(MessagePayload* payload, quint32 counter)
{
    MessageFrame frame;
    frame.driverId().setValue(DriverId::HttpServer);
    frame.msgCounter().setValue(counter);
    frame.payloadRef().setValue(std::unique_ptr<MessagePayload>(payload));
    Serializer serializer;
    serializer.serialize(frame);
    return serializer.serializedData();
}

// A 64 KiB frame: a file upload piece that fills the frame to 65536 bytes.
MessagePayload* uploadPiece()
{
    auto* piece = new FileUploadData;
    piece->chunkNo().setValue(7);
    // The offset is the chunk number times the data size of one chunk: 65536 - 29 = 65507 bytes of
    // data, so chunk 7 starts at 7 * 65507 = 458549.
    piece->chunkOffset().setValue(7 * 65507);
    piece->chunkData().setValue(randomBytes(65536 - 29, 1));
    // The caller owns the returned object; both users hand it straight to a unique_ptr.
    return piece;
}

using Clock = std::chrono::steady_clock;

// x_uart: bytes per second of this loop divided by the UART's bytes per second.
void reportRates(benchmark::State& state, qint64 bytes, Clock::time_point start, double goal)
{
    // The clock is read here, so call this right after the timed loop. As an example, 92,160,000
    // bytes in one second give an x_uart of 1000. The goal is only shown beside the result, not
    // enforced, and a goal of 0 leaves its counter out.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetBytesProcessed(bytes);
    state.counters["x_uart"] = seconds > 0 ? double(bytes) / seconds / UartBytesPerSecond : 0.0;
    if (goal > 0)
        state.counters["goal_x"] = goal;
}

// Feeds the stream in serial-read chunks and parses as the serial driver does.
qint64 parseStream(Deserializer& deserializer, const QByteArray& stream)
{
    qint64 frames = 0;
    for (int at = 0; at < stream.size(); at += ReadChunk) {
        // The last read may be shorter: a stream of 10000 bytes goes in as 4096, 4096 and 1808.
        const int n = qMin(ReadChunk, stream.size() - at);
        deserializer.addStreamData(reinterpret_cast<const unsigned char*>(stream.constData() + at), unsigned(n));
        // One read can complete many small frames, so parsing repeats until no further frame comes
        // out. A 64 KiB frame spans several reads, so the same deserializer has to be kept from
        // one read to the next. Frames with a wrong CRC are counted too and do not end the loop.
        for (;;) {
            const Deserializer::ParseResult result = deserializer.parseData();
            if (result != Deserializer::Valid && result != Deserializer::WrongCrc)
                break;
            ++frames;
        }
    }
    return frames;
}

void BM_EspCrc32(benchmark::State& state)
{
    // Built before the loop, so that generating the data is not timed.
    const QByteArray data = randomBytes(int(state.range(0)), 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            esp_rom_crc32_be(0, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size())));
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
}
BENCHMARK(BM_EspCrc32)->Arg(19)->Arg(65536);

#ifdef ZYR_BENCH_WITH_ZLIB
// Speed yardstick only: zlib computes the reflected CRC-32, not the BZIP2 variant.
void BM_ZlibCrc32(benchmark::State& state)
{
    // Same sizes and seed as in BM_EspCrc32, so both checksums run over identical bytes.
    const QByteArray data = randomBytes(int(state.range(0)), 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
}
BENCHMARK(BM_ZlibCrc32)->Arg(19)->Arg(65536);
#endif

void BM_DeserializeMinimumFrames(benchmark::State& state)
{
    QByteArray stream;
    // Whole frames are appended until the stream reaches 65536 bytes, so it may end slightly above
    // that. Each frame carries its own message counter.
    for (quint32 i = 0; stream.size() < 65536; ++i)
        stream += serialized(new Ping, i);
    Deserializer deserializer;
    qint64 frames = 0;
    const auto start = Clock::now();
    for (auto _ : state)
        frames += parseStream(deserializer, stream);
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    reportRates(state, qint64(state.iterations()) * stream.size(), start, 100);
}
BENCHMARK(BM_DeserializeMinimumFrames);

void BM_Deserialize64KiBFrames(benchmark::State& state)
{
    QByteArray stream;
    for (quint32 i = 0; i < 4; ++i)
        stream += serialized(uploadPiece(), i);
    Deserializer deserializer;
    qint64 frames = 0;
    const auto start = Clock::now();
    for (auto _ : state)
        frames += parseStream(deserializer, stream);
    // The stream holds four complete frames, so each pass must yield four; ten iterations must
    // give 40. Otherwise the run is reported as an error.
    if (frames != qint64(state.iterations()) * 4)
        state.SkipWithError("frames lost");
    reportRates(state, qint64(state.iterations()) * stream.size(), start, 1000);
}
BENCHMARK(BM_Deserialize64KiBFrames);

void BM_DeserializeJunk(benchmark::State& state)
{
    const QByteArray stream = randomBytes(65536, 3);
    Deserializer deserializer;
    const auto start = Clock::now();
    for (auto _ : state) {
        // The frame count is ignored, since random bytes promise no particular number of frames.
        parseStream(deserializer, stream);
        // Each pass should start afresh, not with an unfinished frame left over from the junk
        // before it.
        deserializer.flushStreamData();
    }
    reportRates(state, qint64(state.iterations()) * stream.size(), start, 0);
}
BENCHMARK(BM_DeserializeJunk);

void BM_SerializeMinimumFrame(benchmark::State& state)
{
    MessageFrame frame;
    frame.driverId().setValue(DriverId::System);
    frame.payloadRef().setValue(std::make_unique<Ping>());
    Serializer serializer;
    const auto start = Clock::now();
    for (auto _ : state) {
        serializer.serialize(frame);
        benchmark::DoNotOptimize(serializer.serializedData().constData());
    }
    // Multiplying the final size by the iterations relies on serialize() replacing the previous
    // output and on each pass producing the same length.
    reportRates(state, qint64(state.iterations()) * serializer.serializedData().size(), start, 100);
}
BENCHMARK(BM_SerializeMinimumFrame);

void BM_Serialize64KiBFrame(benchmark::State& state)
{
    MessageFrame frame;
    frame.driverId().setValue(DriverId::HttpServer);
    // The frame owns the piece for the whole run, so only serializing is timed, not building the
    // payload.
    frame.payloadRef().setValue(std::unique_ptr<MessagePayload>(uploadPiece()));
    Serializer serializer;
    const auto start = Clock::now();
    for (auto _ : state) {
        serializer.serialize(frame);
        benchmark::DoNotOptimize(serializer.serializedData().constData());
    }
    reportRates(state, qint64(state.iterations()) * serializer.serializedData().size(), start, 1000);
}
BENCHMARK(BM_Serialize64KiBFrame);

} // namespace

// Defines main(), so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
