// An upload through ZyrWsServer (the program) whose server goes away half-way, or ends while
// another program holds the state file's lock: the controller inside the real composition
// of ZyrUi frees the grinder without waiting for the upload's time-out, and a finished
// upload stays finished.
#include "ChildProgram.h"
#include "StateLockHolder.h"
#include "SwUpdateTestSupport.h"

#include <QRegularExpression>

#include <memory>

#include <signal.h>

using namespace SwUpdateTest;

class TestSwUpdateAbandonedUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverGoneHalfWay_data();
    void serverGoneHalfWay();
    void finishedUploadStaysFinished();
};

namespace {

// The upload's time-out as the grinder has it: only the claim's watch frees the grinder sooner.
constexpr int UploadTimeoutMs = 180000;
constexpr int FileSize = 400000;

int listedCount(const Bench& bench, NT::SqliteNotificationType type)
{
    int count = 0;
    for (const Notification* n : bench.frame.machine->notificationCenter()->notifications())
        count += n->type() == type ? 1 : 0;
    return count;
}

// ZyrWsServer on the bench's root, on a port of its own choosing.
class Server
{
public:
    bool start(const TestRoot& root)
    {
        ChildProgram::start(m_process, QStringLiteral(ZYRWSSERVER_PATH),
                            { "-a", "127.0.0.1", "-p", "0", "-d", "/storage", "-z", "-D", "2" },
                            ChildProgram::environment(&root));
        if (!ChildProgram::waitForOutput(m_process, m_output, "create(): Successful", TestWait::SafetyNetMs))
            return false;
        const QRegularExpressionMatch port
            = QRegularExpression(QStringLiteral("port\\s+(\\d+)")).match(QString::fromUtf8(m_output));
        m_port = quint16(port.captured(1).toUInt());
        return m_port != 0;
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool waitForEnd() { return m_process.waitForFinished(TestWait::SafetyNetMs); }
    quint16 port() const { return m_port; }
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    ~Server()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(TestWait::SafetyNetMs);
        }
    }

private:
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// The Python client uploading the file and halting once holdAfter bytes went out, until the
// hold file exists.
class Client
{
public:
    void start(const Bench& bench, quint16 port, int holdAfter)
    {
        const QString source = bench.root().file(QStringLiteral("/tmp/source.swu"));
        writeFile(source, QByteArray(FileSize, 's'));
        m_hold = bench.root().file(QStringLiteral("/tmp/ws-hold"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        { QStringLiteral(WS_CLIENT_SCRIPT), "--url", QStringLiteral("ws://127.0.0.1:%1").arg(port),
                          "--file", source, "--name", "package.swu", "--hold-after", QString::number(holdAfter),
                          "--hold-file", m_hold, "--timeout", "60" });
    }
    bool isHeld() const { return QFile::exists(m_hold + QStringLiteral(".held")); }
    void release() { writeFile(m_hold, "go"); }
    bool waitForEnd() { return m_process.waitForFinished(TestWait::SafetyNetMs); }
    ~Client()
    {
        release();
        if (!m_process.waitForFinished(TestWait::SafetyNetMs))
            m_process.kill();
        m_process.waitForFinished(TestWait::SafetyNetMs);
    }

private:
    QProcess m_process;
    QString m_hold;
};

void startBench(Bench& bench)
{
    bench.start();
    SW::Intervals intervals = bench.controller()->intervals();
    intervals.uploadTimeoutMs = UploadTimeoutMs;
    bench.controller()->setIntervals(intervals);
}

// The program idle, then an upload through the server that the client holds after holdAfter
// bytes, followed by the program.
void startHeldUpload(Bench& bench, Server& server, Client& client, int holdAfter)
{
    startBench(bench);
    QVERIFY(bench.waitForIdle());
    QVERIFY2(server.start(bench.root()), server.output());
    client.start(bench, server.port(), holdAfter);
    ZYR_TRY_VERIFY(client.isHeld() && bench.controller()->swUpdateState() == SW::SWUPDATE_UPLOAD_IN_PROGRESS,
                   TestWait::SafetyNetMs);
}

} // namespace

void TestSwUpdateAbandonedUpload::initTestCase()
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), { "-c", "import websockets" }) != 0)
        QSKIP("python3-websockets is not installed (tools/setup.sh)");
}

void TestSwUpdateAbandonedUpload::serverGoneHalfWay_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("killed") << int(SIGKILL);
    QTest::newRow("terminated") << int(SIGTERM);
}

// The server ends half-way through an upload and nobody writes its end: the grinder is
// freed at once, with one notification of the failed upload, not after the upload's time-out.
void TestSwUpdateAbandonedUpload::serverGoneHalfWay()
{
    QFETCH(int, signalNumber);
    Bench bench;
    Server server;
    Client client;
    ZYR_VERIFY_CALL(startHeldUpload(bench, server, client, FileSize / 2));

    QElapsedTimer gone;
    gone.start();
    server.signal(signalNumber);
    QVERIFY(server.waitForEnd());
    QVERIFY(bench.waitForIdle(TestWait::SafetyNetMs));
    qInfo() << "grinder free" << gone.elapsed() << "ms after the server was signalled";
    QVERIFY2(gone.elapsed() < UploadTimeoutMs, qPrintable(QString::number(gone.elapsed())));
    QVERIFY(bench.states.contains(QStringLiteral("UPLOAD_FAILED")));
    QCOMPARE(listedCount(bench, NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED), 1);
    QVERIFY(bench.frame.machine->zyrMainstate() != MS::ZYR_SWUPDATE);
}

// The whole file is in, and the server is stopped while another program holds the state
// file's lock longer than the server waits at its end: the upload is still taken as completed.
void TestSwUpdateAbandonedUpload::finishedUploadStaysFinished()
{
    Bench bench;
    Server server;
    Client client;
    ZYR_VERIFY_CALL(startHeldUpload(bench, server, client, FileSize - 1000));
    // The holder gets the lock between the server's progress writes, on a busy machine maybe
    // only at a later try.
    std::unique_ptr<StateLockHolder> holder;
    ZYR_TRY_VERIFY(
        [&] {
            holder = std::make_unique<StateLockHolder>(SW::stateFilePath());
            return holder->isHolding();
        }(),
        TestWait::SafetyNetMs);
    // The last chunk goes out; the server has the whole file and its end waits for the lock.
    client.release();
    QVERIFY(client.waitForEnd());
    QFile::remove(bench.root().file(QStringLiteral("/tmp/ws-hold")));
    server.signal(SIGTERM);
    QVERIFY(server.waitForEnd());
    QVERIFY(holder->release());

    ZYR_TRY_VERIFY(bench.controller()->swUpdateState() == SW::SWUPDATE_UPLOAD_COMPLETED, TestWait::SafetyNetMs);
    ZYR_TRY_VERIFY(bench.stateFile().value(QStringLiteral("State")).toString() == QLatin1String("UPLOAD_COMPLETED"),
                   TestWait::SafetyNetMs);
    QVERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED));
    QVERIFY(!bench.states.contains(QStringLiteral("UPLOAD_FAILED")));
    QCOMPARE(QFileInfo(bench.root().file(QStringLiteral("/storage/package.swu"))).size(), qint64(FileSize));
}

QTEST_MAIN(TestSwUpdateAbandonedUpload)
#include "tst_swupdateabandonedupload.moc"
