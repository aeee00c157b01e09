// Goodput of file transfers through the web tunnel: an HTTP client in this process talks
// to the simulated board's HTTP front, which moves the file as upload or download
// payloads over a pseudo-terminal to the web API (driver 11) on the other end.
//
// Counters:
//   goodput       file bytes per second
//   line_ratio    goodput as a share of the real line, 921600 baud 8N1 = 92,160 bytes/s
// range(0): chunk size in bytes; range(1): paced line (1) or as fast as the pty goes (0).
#include "BoardSimulator.h"
#include "EspProtocolStack.h"
#include "HttpServerDriver.h"
#include "JsonApi.h"
#include "RootPath.h"
#include "SimHttpFront.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

constexpr double LineBytesPerSecond = 92160.0;
constexpr int FileBytes = 96 * 1024;

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000)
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

QByteArray content()
{
    QByteArray bytes(FileBytes, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 256);
    return bytes;
}

struct TunnelPair
{
    TunnelPair(int chunkBytes, bool paced)
    {
        // Names without the cleaning's endings, so no platform program runs.
        Runel::setRootPath(root.path());
        for (const char* dir : { "/storage", "/config", "/tmp" })
            QDir().mkpath(root.path() + QLatin1String(dir));
        qputenv("TMPDIR", QFile::encodeName(root.path() + QStringLiteral("/tmp")));
        http.create(&stack, &api, nullptr, nullptr);
        api.create(&http, nullptr, nullptr, nullptr);
        front.setChunkBytes(chunkBytes);
        ok = sim.open() && front.listen(0);
        sim.line()->setPaced(paced);
        ok = ok && stack.openPort(sim.portName()) && spinUntil([this] { return stack.isAlive(); }, 3000);
        spinUntil([this] { return sim.esp()->statusRequestCount() > 0 && sim.esp()->pendingFrames() == 0; }, 3000);
    }

    // One HTTP exchange; the status code, or 0 when it failed.
    int exchange(const QByteArray& request, QByteArray* body = nullptr)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), front.port());
        if (!socket.waitForConnected(3000))
            return 0;
        socket.write(request);
        QByteArray response;
        if (!spinUntil([&] {
                response += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            }))
            return 0;
        response += socket.readAll();
        const int end = response.indexOf("\r\n\r\n");
        if (body)
            *body = end < 0 ? QByteArray() : response.mid(end + 4);
        return response.mid(9, 3).toInt();
    }

    QTemporaryDir root;
    BoardSimulator sim;
    EspProtocolStack stack;
    JsonApi api;
    HttpServerDriver http;
    SimHttpFront front{ sim.esp() };
    bool ok = false;
};

void report(benchmark::State& state, qint64 bytes, double seconds)
{
    state.counters["goodput"] = benchmark::Counter(double(bytes) / seconds);
    state.counters["line_ratio"] = double(bytes) / seconds / LineBytesPerSecond;
    state.SetBytesProcessed(bytes);
}

void BM_Upload(benchmark::State& state)
{
    TunnelPair pair(int(state.range(0)), state.range(1) != 0);
    if (!pair.ok) {
        state.SkipWithError("link did not come up");
        return;
    }
    const QByteArray file = content();
    const QByteArray request
        = "PUT /upload/bench.dat HTTP/1.1\r\nContent-Length: " + QByteArray::number(file.size()) + "\r\n\r\n" + file;
    qint64 bytes = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        if (pair.exchange(request) != 200) {
            state.SkipWithError("upload failed");
            return;
        }
        bytes += file.size();
    }
    report(state, bytes, double(clock.nsecsElapsed()) / 1e9);
}

void BM_Download(benchmark::State& state)
{
    TunnelPair pair(int(state.range(0)), state.range(1) != 0);
    if (!pair.ok) {
        state.SkipWithError("link did not come up");
        return;
    }
    // Served as it is, without an archive: the transfer alone is measured.
    const QByteArray file = content();
    QFile splash(pair.root.path() + QStringLiteral("/config/custom-splash-screen"));
    if (!splash.open(QIODevice::WriteOnly) || splash.write(file) != file.size()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    splash.close();
    qint64 bytes = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        QByteArray body;
        if (pair.exchange("GET /download/custom-splash-screen HTTP/1.1\r\n\r\n", &body) != 200 || body != file) {
            state.SkipWithError("download failed");
            return;
        }
        bytes += body.size();
    }
    report(state, bytes, double(clock.nsecsElapsed()) / 1e9);
}

void transferArgs(benchmark::internal::Benchmark* b)
{
    // On the paced line a frame longer than the board's 50 ms repeat delay goes out several
    // times, and a 60000-byte chunk outlasts the upload's 1 s watch: larger chunks only unpaced.
    for (int chunk : { 512, 1024, 2048, 4096 })
        b->Args({ chunk, 1 });
    for (int chunk : { 1024, 4096, 16384, 60000 })
        b->Args({ chunk, 0 });
    b->ArgNames({ "chunk", "paced" })->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
}

BENCHMARK(BM_Upload)->Apply(transferArgs);
BENCHMARK(BM_Download)->Apply(transferArgs);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
