// Upload goodput on loopback, per block size: ZyrWsServer (JSON chunk requests, appending
// to the target file, progress in the state file) against a bare Qt WebSockets server that
// pulls the same blocks with the same request and answer pattern and appends them to a file
// in the same directory, which any upload has to do. Both peers and the client run in this
// process, on one thread, as the server does on the board.
//
// Storage as on the grinder: the target and the state file in TMPDIR (on disk unless set
// otherwise, as the grinder's /storage is flash), the state file's lock in a tmpfs
// (/dev/shm), as the grinder's temporary directory is one.
//
// Counters:
//   goodput        file bytes per second through ZyrWsServer
//   bare_goodput   bytes per second through the bare pull of the same blocks
//   ratio          goodput / bare_goodput: the share of the plain pull that the server
//                  keeps (1 would mean the server costs nothing beside transport and file)
//   progress_ms    what the upload's hundred progress writes to the state file cost alone,
//                  timed in the same run and directories: each takes the state file's lock
//                  (a lock file that Qt syncs at every lock) and renames a new file in (not
//                  synced itself: a progress-only rewrite). The server makes them on its
//                  writer thread, beside the chunks, so they show in goodput only where that
//                  thread has to wait for a core or the disc.
#include "BenchmarkMain.h"
#include "RootPath.h"
#include "ZyrWsServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

namespace {

const int uploadSize = 4 * 1024 * 1024;

QByteArray pattern()
{
    QByteArray data(uploadSize, Qt::Uninitialized);
    for (int i = 0; i < uploadSize; ++i)
        data[i] = char(i * 131 + (i >> 9));
    return data;
}

// Answers every RequestChunk with a binary chunk, as the grinder's web page does; ends
// the loop at StopDownload.
void runClient(quint16 port, const QByteArray& data, QEventLoop& loop)
{
    QWebSocket client;
    QObject::connect(&client, &QWebSocket::connected, [&] {
        client.sendTextMessage(QString::fromUtf8(
            QJsonDocument(
                QJsonObject{ { "UploadFile", QJsonObject{ { "Name", "bench.swu" }, { "Size", data.size() } } } })
                .toJson()));
    });
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains("StopDownload")) {
            loop.quit();
            return;
        }
        const QJsonObject request = message.value("RequestChunk").toObject();
        if (request.isEmpty())
            return;
        const qint32 pos = request.value("Pos").toInt();
        QByteArray chunk(4, Qt::Uninitialized);
        qToLittleEndian<qint32>(pos, chunk.data());
        chunk += data.mid(pos, request.value("Size").toInt());
        client.sendBinaryMessage(chunk);
    });
    QObject::connect(&client, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    loop.exec();
    client.close();
}

// The same pull without the server's work: compact requests, each chunk appended to the
// file as it comes.
class BarePull : public QObject
{
public:
    BarePull(int blockSize, const QString& target)
        : m_blockSize(blockSize)
        , m_target(target)
        , m_server(QStringLiteral("bare"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket* socket = m_server.nextPendingConnection();
            connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
                m_size = QJsonDocument::fromJson(text.toUtf8())
                             .object()
                             .value("UploadFile")
                             .toObject()
                             .value("Size")
                             .toInt();
                m_pos = 0;
                m_target.close();
                m_target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
                request(socket);
            });
            connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& chunk) {
                m_target.write(chunk.constData() + 4, chunk.size() - 4);
                m_pos += chunk.size() - 4;
                request(socket);
            });
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void request(QWebSocket* socket)
    {
        if (m_pos >= m_size) {
            m_target.close();
            socket->sendTextMessage(QStringLiteral("{\"StopDownload\":{\"Success\":true}}"));
            return;
        }
        socket->sendTextMessage(QStringLiteral("{\"RequestChunk\":{\"Pos\":%1,\"Size\":%2}}")
                                    .arg(m_pos)
                                    .arg(qMin(m_blockSize, m_size - m_pos)));
    }

    int m_blockSize;
    int m_size = 0;
    int m_pos = 0;
    QFile m_target;
    QWebSocketServer m_server;
};

QString storageBase;

void BM_UploadGoodput(benchmark::State& state)
{
    const int blockSize = int(state.range(0));
    const QByteArray data = pattern();
    QTemporaryDir root(storageBase + QStringLiteral("/bench_wsserver-XXXXXX"));
    Runel::setRootPath(root.path());
    QDir().mkpath(root.path() + "/storage");
    const QString target = root.path() + "/storage/bench.swu";

    ZyrWsServer server;
    if (!server.create(0, root.path() + "/storage", blockSize, 100, QHostAddress::LocalHost)) {
        state.SkipWithError("server does not listen");
        return;
    }
    const QString bareTarget = root.path() + "/storage/bare.swu";
    BarePull bare(blockSize, bareTarget);

    double serverSeconds = 0;
    double bareSeconds = 0;
    double progressSeconds = 0;
    for (auto _ : state) {
        QFile::remove(target);
        QEventLoop loop;
        QElapsedTimer timer;
        timer.start();
        runClient(server.serverPort(), data, loop);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        serverSeconds += seconds;
        if (QFileInfo(target).size() != data.size()) {
            state.SkipWithError("upload incomplete");
            return;
        }

        QEventLoop bareLoop;
        timer.restart();
        runClient(bare.port(), data, bareLoop);
        bareSeconds += timer.nsecsElapsed() / 1e9;
        if (QFileInfo(bareTarget).size() != data.size()) {
            state.SkipWithError("bare upload incomplete");
            return;
        }
        QFile::remove(bareTarget);

        // One write per whole percent, as the upload made them.
        timer.restart();
        for (int percent = 1; percent <= 100; ++percent)
            server.writeSwUpdateStateFile(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"), QString(),
                                          true, percent, SwUpdateStateFile::Durability::Unsynced);
        progressSeconds += timer.nsecsElapsed() / 1e9;
    }
    const double bytes = double(data.size()) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["goodput"]
        = benchmark::Counter(bytes / serverSeconds, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["bare_goodput"]
        = benchmark::Counter(bytes / bareSeconds, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["ratio"] = (bytes / serverSeconds) / (bytes / bareSeconds);
    state.counters["progress_ms"] = progressSeconds * 1000.0 / double(state.iterations());
    Runel::setRootPath(QString());
}

} // namespace

BENCHMARK(BM_UploadGoodput)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    storageBase = QDir::tempPath();
    // One directory for the state file's lock in every run, in RAM where the machine has a
    // tmpfs for it: a lock file on disk would pay a disc sync at every lock, which the
    // grinder does not.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString lockBase = shm.isDir() && shm.isWritable() ? shm.filePath() : storageBase;
    QTemporaryDir tmp(lockBase + QStringLiteral("/bench_wsserver-XXXXXX"));
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    // The server's own log lines would drown the table.
    qputenv("QT_LOGGING_RULES", "zyr.wsserver.info=false;zyr.wsserver.debug=false");
    return runBenchmarks(argc, argv);
}
