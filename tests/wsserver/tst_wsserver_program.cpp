// ZyrWsServer as a program on a PC root: its command line, an upload from Python's
// websockets client and one from headless Chromium through a small page of ours, its
// orderly end on SIGTERM, and a descriptor table filled by idle connections.
#include "ChildProgram.h"
#include "ProcStatus.h"
#include "RepeatedKeySpellings.h"
#include "TestRoot.h"
#include "WsTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A child whose descriptor table is cut to a limit before it runs.
class LimitedProcess : public QProcess
{
public:
    void setDescriptorLimit(rlim_t limit) { m_limit = limit; }

protected:
    void setupChildProcess() override
    {
        if (m_limit > 0) {
            const rlimit limit{ m_limit, m_limit };
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

private:
    rlim_t m_limit = 0;
};

// The program with its merged output collected while the test waits.
class ServerProcess : public QObject
{
public:
    ServerProcess()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        connect(&m_process, &QProcess::readyRead, this, [this] { m_output += m_process.readAll(); });
    }
    ~ServerProcess() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void start(const QStringList& args, const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(ZYRWSSERVER_PATH), args);
    }
    bool waitForOutput(const QByteArray& text, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return m_output.contains(text) || m_process.state() == QProcess::NotRunning; },
                               timeoutMs)
            && m_output.contains(text);
    }
    bool waitForEnd(int timeoutMs = 10000)
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        QSignalSpy finished(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        return finished.wait(timeoutMs);
    }
    LimitedProcess& process() { return m_process; }
    const QByteArray& output() const { return m_output; }

private:
    LimitedProcess m_process;
    QByteArray m_output;
};

// Serves our upload page and takes the result that the page posts back.
class PageServer : public QObject
{
    Q_OBJECT

public:
    explicit PageServer(const QByteArray& page)
        : m_page(page)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

signals:
    void resultPosted(const QByteArray& body);

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray head = buffer.left(headerEnd);
        const QRegularExpressionMatch length
            = QRegularExpression(QStringLiteral("(?i)content-length:\\s*(\\d+)")).match(QString::fromLatin1(head));
        const int bodySize = length.hasMatch() ? length.captured(1).toInt() : 0;
        if (buffer.size() < headerEnd + 4 + bodySize)
            return;
        const QByteArray body = buffer.mid(headerEnd + 4, bodySize);
        m_buffers.remove(socket);
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray method = requestLine.value(0);
        const QByteArray path = requestLine.value(1);
        if (method == "GET" && path.startsWith("/upload.html"))
            reply(socket, "200 OK", "text/html", m_page);
        else if (method == "POST" && path == "/result") {
            reply(socket, "200 OK", "text/plain", "ok");
            emit resultPosted(body);
        } else
            reply(socket, "404 Not Found", "text/plain", "");
    }
    static void reply(QTcpSocket* socket, const QByteArray& status, const QByteArray& type, const QByteArray& body)
    {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_page;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// Every descriptor below the limit is open: the next one the process asks for fails. (It
// may hold more above the limit, inherited from its parent.)
bool isDescriptorTableFull(qint64 pid, int limit)
{
    const QStringList open = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return std::count_if(open.begin(), open.end(), [limit](const QString& fd) { return fd.toInt() < limit; }) == limit;
}

// TCP connections to the server that never start a handshake. Told to, it opens a new one
// for each that the server closes, as a client that wants to keep the server full does.
class IdleConnections : public QObject
{
public:
    IdleConnections(quint16 port, bool reopen)
        : m_port(port)
        , m_reopen(reopen)
    {
    }
    ~IdleConnections() override { closeAll(); }

    void open(int count)
    {
        for (int i = 0; i < count; ++i)
            openOne();
    }
    bool allConnected() const
    {
        return std::all_of(m_sockets.begin(), m_sockets.end(),
                           [](const QTcpSocket* s) { return s->state() == QAbstractSocket::ConnectedState; });
    }
    int count() const { return m_sockets.size(); }
    int reopened() const { return m_reopened; }
    void closeAll()
    {
        m_reopen = false;
        // A socket deleted while connected says it was disconnected: nothing of it is taken here.
        const QList<QTcpSocket*> sockets = std::exchange(m_sockets, {});
        for (QTcpSocket* socket : sockets) {
            socket->disconnect(this);
            delete socket;
        }
    }

private:
    void openOne()
    {
        auto* socket = new QTcpSocket(this);
        m_sockets << socket;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_sockets.removeOne(socket);
            socket->deleteLater();
            if (!m_reopen)
                return;
            ++m_reopened;
            openOne();
        });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    bool m_reopen;
    int m_reopened = 0;
    QList<QTcpSocket*> m_sockets;
};

QByteArray pageBytes(int size)
{
    // The page's pattern: (i * 131 + (i >>> 9)) & 255.
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + (i >> 9)) & 255);
    return data;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The Python client uploads the source, holding back its first chunk until the hold file
// exists; it makes the hold file's ".held" when it starts to wait.
void startHeldClient(QProcess& client, quint16 port, const QString& source, const QString& name, const QString& hold,
                     const QStringList& extraArgs = {})
{
    client.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{ QStringLiteral(WS_CLIENT_SCRIPT), "--url", QStringLiteral("ws://127.0.0.1:%1").arg(port),
                              "--file", source, "--name", name, "--hold-after", "0", "--hold-file", hold }
                     + extraArgs);
}

QString chromium()
{
    if (QFile::exists(QStringLiteral("/usr/lib/chromium/chromium")))
        return QStringLiteral("/usr/lib/chromium/chromium");
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

} // namespace

class TestWsServerProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refusesToStart_data();
    void refusesToStart();
    void uploadsAndEndsOnSigterm();
    void uploadFromChromium();
    void repeatedKeyIsInvalidJson_data();
    void repeatedKeyIsInvalidJson();
    void repeatedKeysLeaveMemoryAlone();
    void waitsOutFullDescriptorTable_data();
    void waitsOutFullDescriptorTable();
    void closesOnlyUnfinishedHandshakes();

private:
    QProcessEnvironment environment() const;
    QStringList serverArgs(quint16 port) const;
    bool startServer(ServerProcess& server, quint16 port, const QStringList& args = {});
    QJsonObject flood(quint16 port, const QByteArray& text, int count);

    std::unique_ptr<TestRoot> m_root;
};

void TestWsServerProgram::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    m_root = std::make_unique<TestRoot>();
    QVERIFY(m_root->isValid());
}

QProcessEnvironment TestWsServerProgram::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYR_ROOT"), m_root->path());
    env.insert(QStringLiteral("TMPDIR"), m_root->file("/tmp"));
    return env;
}

QStringList TestWsServerProgram::serverArgs(quint16 port) const
{
    return { "-a", "127.0.0.1", "-p", QString::number(port), "-d", "/storage", "-z", "-D", "2" };
}

void TestWsServerProgram::refusesToStart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withRoot");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("block size 0") << QStringList{ "-b", "0" } << true << 255 << "create(): failed, block size 0";
    QTest::newRow("block size no number")
        << QStringList{ "-b", "many" } << true << 255 << "create(): failed, block size 0";
    QTest::newRow("bad address") << QStringList{ "-a", "no.where" } << true << 255 << "invalid address";
    QTest::newRow("no root") << QStringList{} << false << 1 << "ZYR_ROOT is not set";
}

void TestWsServerProgram::refusesToStart()
{
    QFETCH(QStringList, args);
    QFETCH(bool, withRoot);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QProcessEnvironment env = environment();
    if (!withRoot)
        env.remove(QStringLiteral("ZYR_ROOT"));
    ServerProcess server;
    server.start(QStringList{ "-a", "127.0.0.1", "-p", QString::number(freePort()) } + args, env);
    QVERIFY(server.waitForEnd());
    QCOMPARE(server.process().exitCode(), exitCode);
    QVERIFY2(server.output().contains(message.toUtf8()), server.output());
}

void TestWsServerProgram::uploadsAndEndsOnSigterm()
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), { "-c", "import websockets" }) != 0)
        QSKIP("python3-websockets is not installed (tools/setup.sh)");
    const quint16 port = freePort();
    ServerProcess server;
    server.start(serverArgs(port), environment());
    QVERIFY2(server.waitForOutput("create(): Successful"), server.output());
    QVERIFY(server.output().contains("Version 01.01 from "));
    QVERIFY(server.output().contains(QByteArray(51, '=')));

    const QByteArray data = pageBytes(300000);
    const QString source = m_root->file("/tmp/program-source.bin");
    QVERIFY(writeFile(source, data));
    // The client holds back its first chunk until told. The server has written its start
    // state before it asked for that chunk, and rests in it meanwhile.
    StateFileRecorder recorder(m_root->file(QString::fromLatin1(SwUpdateStateFile::Path)));
    const QString hold = m_root->file("/tmp/program-hold");
    QProcess client;
    startHeldClient(client, port, source, "program.swu", hold, { "--mode", "base64" });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hold + ".held"), 30000);
    const QJsonObject started{ { "Process", "Update" },
                               { "State", "UPLOAD_IN_PROGRESS" },
                               { "ErrorReason", "" },
                               { "ProgressRequired", true },
                               { "ProgressValue", 0 } };
    QJsonObject atFirstRequest;
    QCOMPARE(SwUpdateStateFile::read(recorder.path(), &atFirstRequest), SwUpdateStateFile::ReadStatus::Ok);
    QCOMPARE(atFirstRequest, started);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.last(), started, 30000);
    QVERIFY(writeFile(hold, {}));
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 60000);
    const QJsonObject out = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    QVERIFY2(out.value("stops").toArray().first().toObject().value("Success").toBool(), client.readAllStandardError());
    QCOMPARE(fileSha256(m_root->file("/storage/program.swu")), sha256(data));
    QTRY_COMPARE(recorder.last().value("State").toString(), QStringLiteral("UPLOAD_COMPLETED"));
    const QString fault = completedUploadFault(recorder);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    ::kill(server.process().processId(), SIGTERM);
    QVERIFY(server.waitForEnd());
    QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process().exitCode(), 0);
    QVERIFY2(server.output().contains("Exit server!"), server.output());
}

void TestWsServerProgram::uploadFromChromium()
{
    const QString browser = chromium();
    if (browser.isEmpty())
        QSKIP("chromium is not installed (tools/setup.sh)");
    QFile pageFile(QStringLiteral(WS_UPLOAD_PAGE));
    QVERIFY(pageFile.open(QIODevice::ReadOnly));
    PageServer page(pageFile.readAll());
    QVERIFY(page.listen());
    QSignalSpy posted(&page, &PageServer::resultPosted);

    const quint16 port = freePort();
    ServerProcess server;
    server.start(serverArgs(port), environment());
    QVERIFY2(server.waitForOutput("create(): Successful"), server.output());
    // Not the completion an earlier upload left: what the recorder sees is this upload's.
    const QString stateFile = m_root->file(QString::fromLatin1(SwUpdateStateFile::Path));
    QVERIFY(SwUpdateStateFile::write(stateFile, QStringLiteral("Normal"), QStringLiteral("IDLE"), QString(), false, 0));
    StateFileRecorder recorder(stateFile);

    const int size = 1024 * 1024 + 17;
    QProcess browserProcess;
    browserProcess.setProcessChannelMode(QProcess::MergedChannels);
    // Nothing of the browser's lands in the home of whoever runs the test.
    QProcessEnvironment browserEnv = QProcessEnvironment::systemEnvironment();
    browserEnv.insert(QStringLiteral("HOME"), m_root->file("/tmp/chromium-home"));
    browserEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root->file("/tmp/chromium-home/.config"));
    browserEnv.insert(QStringLiteral("XDG_CACHE_HOME"), m_root->file("/tmp/chromium-home/.cache"));
    browserProcess.setProcessEnvironment(browserEnv);
    browserProcess.start(browser,
                         { "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                           "--user-data-dir=" + m_root->file("/tmp/chromium"),
                           QStringLiteral("http://127.0.0.1:%1/upload.html?port=%2&size=%3&name=browser.swu")
                               .arg(page.port())
                               .arg(port)
                               .arg(size) });
    const bool done = posted.wait(60000);
    browserProcess.terminate();
    if (!browserProcess.waitForFinished(10000)) {
        browserProcess.kill();
        browserProcess.waitForFinished(5000);
    }
    QVERIFY2(done, browserProcess.readAll());

    const QJsonObject result = QJsonDocument::fromJson(posted.first().first().toByteArray()).object();
    QCOMPARE(result.value("stop").toObject().value("Success").toBool(), true);
    QCOMPARE(result.value("statistic").toObject().value("ReceivedDataSize").toInt(), size);
    QCOMPARE(fileSha256(m_root->file("/storage/browser.swu")), sha256(pageBytes(size)));
    // An upload of a thousand chunks passes its states faster than a reader samples them:
    // whatever was seen must be in the order the server writes them, ending completed.
    QTRY_COMPARE(recorder.last().value("State").toString(), QStringLiteral("UPLOAD_COMPLETED"));
    const QString fault = completedUploadFault(recorder);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

bool TestWsServerProgram::startServer(ServerProcess& server, quint16 port, const QStringList& args)
{
    server.start(serverArgs(port) + args, environment());
    return server.waitForOutput("create(): Successful");
}

// The client sends the text count times, each followed by an UploadFile that the server
// refuses; its answer tells that the text before it was read.
QJsonObject TestWsServerProgram::flood(quint16 port, const QByteArray& text, int count)
{
    const QString file = m_root->file("/tmp/flood.json");
    if (!writeFile(file, text))
        return {};
    return runWsClient(port, { "--flood", file, "--count", QString::number(count) });
}

// An object that names a member twice, in any spelling some view of it reads as one name,
// is no JSON to the server: ignored as any text that does not parse, not taken with one of
// its values.
void TestWsServerProgram::repeatedKeyIsInvalidJson_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::newRow("plain") << QByteArray("UploadFile");
    QTest::newRow("byte-order mark before the first") << QByteArray("\xEF\xBB\xBFUploadFile");
}

void TestWsServerProgram::repeatedKeyIsInvalidJson()
{
    QFETCH(QByteArray, first);
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), { "-c", "import websockets" }) != 0)
        QSKIP("python3-websockets is not installed (tools/setup.sh)");
    const quint16 port = freePort();
    ServerProcess server;
    QVERIFY2(startServer(server, port), server.output());
    const QJsonObject out
        = flood(port, "{\"" + first + R"(":{"Name":"a.swu","Size":10},"UploadFile":{"Name":"b.swu","Size":10}})", 1);
    QCOMPARE(out.value("positions").toArray(), QJsonArray());
    const QJsonObject refused{ { "Success", false }, { "Reason", "invalid file name" } };
    QCOMPARE(out.value("stops").toArray(), QJsonArray{ refused });
    QVERIFY(!QFile::exists(m_root->file("/storage/a.swu")));
    QVERIFY(!QFile::exists(m_root->file("/storage/b.swu")));
}

// A thousand texts of 20 KB that repeat a key, in any spelling the parser reads as one
// name, leave the server's memory where a thousand clean ones of the same size do.
void TestWsServerProgram::repeatedKeysLeaveMemoryAlone()
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), { "-c", "import websockets" }) != 0)
        QSKIP("python3-websockets is not installed (tools/setup.sh)");
    const quint16 port = freePort();
    ServerProcess server;
    // Blocks large enough for texts of 20 KB: the server takes no text larger than a chunk.
    QVERIFY2(startServer(server, port, { "-b", "20000" }), server.output());
    const QString pid = QString::number(server.process().processId());
    const QByteArray filler(20 * 1024, 'x');
    const auto text = [&](const QByteArray& first, const QByteArray& second) {
        return "{\"" + first + "\":{\"a\":\"" + filler + "\"},\"" + second + "\":{\"a\":\"y\"}}";
    };
    // How far the server's RSS grew while it read the text count times; nothing when the
    // client did not get every answer.
    const auto growth = [&](const QByteArray& json, int count) -> std::optional<qint64> {
        const qint64 before = procStatusKiB(pid, "VmRSS:");
        if (flood(port, json, count).value("stops").toArray().size() != count)
            return std::nullopt;
        return procStatusKiB(pid, "VmRSS:") - before;
    };
    // The first round brings the server's buffers and heap to their working size.
    QVERIFY(growth(text("o", "p"), 1000));
    const std::optional<qint64> clean = growth(text("o", "p"), 1000);
    QVERIFY(clean);
    for (const RepeatedKeySpelling& spelling : repeatedKeySpellings()) {
        if (!spelling.utf8)
            continue; // a text frame is UTF-8: no client can send it
        const std::optional<qint64> repeated = growth(text(spelling.first, spelling.second), 1000);
        QVERIFY2(repeated, spelling.kind);
        QVERIFY2(*repeated - *clean < 1024,
                 qPrintable(QStringLiteral("%1: RSS grew %2 KiB over clean texts, %3 KiB over "
                                           "texts with a repeated key")
                                .arg(QLatin1String(spelling.kind))
                                .arg(*clean)
                                .arg(*repeated)));
    }
}

void TestWsServerProgram::waitsOutFullDescriptorTable_data()
{
    QTest::addColumn<bool>("reopen");
    QTest::newRow("idle") << false;
    // The server gives up an unfinished handshake after 10 s; each closed one comes back.
    QTest::newRow("reopened") << true;
}

// Idle connections fill the server's descriptor table, and more wait in the listen queue:
// the server rests instead of asking for a connection it cannot take, and serves again
// once they close.
void TestWsServerProgram::waitsOutFullDescriptorTable()
{
    QFETCH(bool, reopen);
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), { "-c", "import websockets" }) != 0)
        QSKIP("python3-websockets is not installed (tools/setup.sh)");
    const int limit = 64;
    const quint16 port = freePort();
    ServerProcess server;
    server.process().setDescriptorLimit(limit);
    QVERIFY2(startServer(server, port), server.output());
    const qint64 pid = server.process().processId();

    IdleConnections idle(port, reopen);
    // Beyond the table: the rest stays queued at the listening socket, which reads ready.
    idle.open(limit + 16);
    QTRY_VERIFY_WITH_TIMEOUT(idle.allConnected(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(isDescriptorTableFull(pid, limit), 20000);

    const qint64 ticksBefore = ChildProgram::cpuTicks(pid);
    QElapsedTimer wall;
    wall.start();
    if (reopen) {
        // Over the handshakes given up and the table filled again by the new connections.
        QTRY_VERIFY_WITH_TIMEOUT(idle.reopened() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(isDescriptorTableFull(pid, limit), 10000);
    } else {
        QTest::qWait(2000);
        // Still full: the whole time measured lay within it.
        QVERIFY(isDescriptorTableFull(pid, limit));
    }
    const qint64 spentMs = (ChildProgram::cpuTicks(pid) - ticksBefore) * 1000 / ::sysconf(_SC_CLK_TCK);
    const qint64 wallMs = wall.elapsed();
    QVERIFY2(spentMs * 10 < wallMs,
             qPrintable(QStringLiteral("%1 ms of CPU in %2 ms, %3 connections re-opened\n%4")
                            .arg(spentMs)
                            .arg(wallMs)
                            .arg(idle.reopened())
                            .arg(QString::fromUtf8(server.output().right(2000)))));

    idle.closeAll();
    const QByteArray data = pageBytes(20000);
    const QString source = m_root->file("/tmp/after-full-table.bin");
    QVERIFY(writeFile(source, data));
    const QString name = QStringLiteral("after-full-table-%1.swu").arg(QTest::currentDataTag());
    const QJsonObject out = runWsClient(port, { "--file", source, "--name", name });
    QVERIFY2(out.value("stops").toArray().first().toObject().value("Success").toBool(), server.output().right(2000));
    QCOMPARE(fileSha256(m_root->file("/storage/" + name)), sha256(data));
}

// A connection that never starts its handshake is closed after the server's handshake
// time-out; a session whose handshake was over before goes on, silent meanwhile.
void TestWsServerProgram::closesOnlyUnfinishedHandshakes()
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), { "-c", "import websockets" }) != 0)
        QSKIP("python3-websockets is not installed (tools/setup.sh)");
    const quint16 port = freePort();
    ServerProcess server;
    QVERIFY2(startServer(server, port), server.output());
    const QByteArray data = pageBytes(20000);
    const QString source = m_root->file("/tmp/handshake-source.bin");
    QVERIFY(writeFile(source, data));
    const QString hold = m_root->file("/tmp/handshake-hold");
    QProcess client;
    startHeldClient(client, port, source, "handshake.swu", hold);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hold + ".held"), 30000);

    // Opened after the session: its time-out runs out after the session's would.
    IdleConnections idle(port, false);
    idle.open(1);
    QTRY_VERIFY_WITH_TIMEOUT(idle.allConnected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 0, 30000);

    QVERIFY(writeFile(hold, {}));
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 60000);
    const QJsonObject out = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    QVERIFY2(out.value("stops").toArray().first().toObject().value("Success").toBool(), client.readAllStandardError());
    QCOMPARE(fileSha256(m_root->file("/storage/handshake.swu")), sha256(data));
}

QTEST_GUILESS_MAIN(TestWsServerProgram)
#include "tst_wsserver_program.moc"
