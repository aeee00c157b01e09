// Resident memory of ZyrUi while outside peers go on raising notifications, the whole program
// on the simulated board (ZyrBoardSim with its HTTP front) and ZyrWsServer beside it, on a root
// of a grinder in use. Run by hand:
//   bm_zyrui_soak pairs [count]     a web client's UPLOAD_COMPLETED/UPLOAD_FAILED pairs (default
//                                   2000) through SetSoftwareUpdateStatus, each raising
//                                   notification 13: RSS before and after, per pair, and the
//                                   ERROR_RAISE rows of type 13 the database got
//   bm_zyrui_soak soak [minutes] [ingredients]
//                                   (default 30) web requests every second, a grind every 30 s,
//                                   the board restarted every 2 minutes (notification 3), an
//                                   upload every minute through ZyrWsServer that the web client
//                                   then reports failed (notification 13): RSS every minute and
//                                   its slope after the first five, and RssAnon's lowest reading
//                                   of each minute (read every second): what stays once the
//                                   program's own upkeep gave back a minute's passing blocks.
//                                   Ingredients, a comma list of web, grinds, restarts and
//                                   uploads (default all of them, or none), run one part alone,
//                                   to tell which one grows the heap.
// RSS is given as VmRSS and as RssAnon (heap and stacks); a loaded machine takes mapped files
// back from VmRSS, so a leak shows in RssAnon. Offscreen and software-rendered unless
// QT_QPA_PLATFORM is set. Goal: RSS flat, no growth per pair beyond noise and none per minute
// once the first minutes are over.

#include "InUseRoot.h"
#include "ProcStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <signal.h>

namespace {

// Set by SIGINT or SIGTERM: the run ends and the programs it started are stopped.
volatile sig_atomic_t g_stop = 0;

void requestStop(int)
{
    g_stop = 1;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs || g_stop)
            return false;
        pause(50);
    }
    return true;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(15000))
        process.kill();
}

// The three programs on one root, and the web client of the board's HTTP front.
class Grinder
{
public:
    bool start()
    {
        if (!m_dir.isValid() || !makeRoot(root()) || !startBoard())
            return false;
        // The first start fills the root (database, settings, recipes); the grinder in use
        // is past its system setup, which would hold every notification back.
        if (!startUi() || !waitUntilAnswering()
            || !waitUntil([&] { return QFile::exists(file("/config/ZyrSettings.json")); }, 60000))
            return fail("ZyrUi's first start did not answer on the web");
        stopProcess(m_ui);
        if (!markSetUp(root()) || !startUi() || !waitUntilAnswering())
            return fail("ZyrUi did not start on the root of a grinder in use");
        m_ws.setProcessEnvironment(programEnvironment(root()));
        m_ws.setStandardOutputFile(file("/tmp/ZyrWsServer.log"));
        m_ws.setStandardErrorFile(file("/tmp/ZyrWsServer.log"), QIODevice::Append);
        m_wsPort = freePort();
        m_ws.start(
            QStringLiteral(ZYRWSSERVER_PATH),
            { QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_wsPort) });
        return m_ws.waitForStarted(10000) || fail("ZyrWsServer did not start");
    }

    ~Grinder()
    {
        stopProcess(m_ws);
        stopProcess(m_ui);
        if (m_board.state() != QProcess::NotRunning) {
            m_board.write("quit\n");
            if (!m_board.waitForFinished(10000))
                m_board.kill();
        }
    }

    QString root() const { return m_dir.path(); }
    QString file(const char* path) const { return root() + QLatin1String(path); }
    // VmRSS, or RssAnon: the heap and stacks, which a leak grows; the mapped files a loaded
    // machine takes back and pages in again move VmRSS alone.
    qint64 uiKiB(const char* field) const { return procStatusKiB(QString::number(m_ui.processId()), field); }
    qint64 uiPid() const { return m_ui.processId(); }
    bool uiRunning() const { return m_ui.state() == QProcess::Running; }
    quint16 wsPort() const { return m_wsPort; }
    void board(const QByteArray& command) { m_board.write(command + '\n'); }

    // The HMI's answer to a JSON request, empty when none came.
    QJsonObject post(const QJsonObject& request)
    {
        QNetworkRequest http(QUrl(QStringLiteral("http://127.0.0.1:%1/json").arg(m_httpPort)));
        http.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        http.setTransferTimeout(20000);
        std::unique_ptr<QNetworkReply> reply(
            m_network.post(http, QJsonDocument(request).toJson(QJsonDocument::Compact)));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    // A web client's state write, sent again until the controller takes it ("Ok!"): a
    // failure is accepted only once the completed upload is the controller's state.
    bool setUpdateState(const char* process, const char* state, int timeoutMs = 20000)
    {
        const QJsonObject request{ { QStringLiteral("msgType"), QStringLiteral("SetSoftwareUpdateStatus") },
                                   { QStringLiteral("data"),
                                     QJsonObject{ { QStringLiteral("Process"), QLatin1String(process) },
                                                  { QStringLiteral("State"), QLatin1String(state) } } } };
        QElapsedTimer timer;
        timer.start();
        while (post(request).value(QLatin1String("data")).toString() != QLatin1String("Ok!")) {
            if (timer.elapsed() > timeoutMs || g_stop)
                return false;
            pause(5);
        }
        return true;
    }

    // ERROR_RAISE events of a notification type in the database, after a flush.
    int raisedEvents(int notificationType)
    {
        post({ { QStringLiteral("msgType"), QStringLiteral("FlushSqlBufferFile") } });
        QProcess sqlite;
        sqlite.start(
            QStringLiteral("sqlite3"),
            { file("/db_storage/ZyrSqlite.db"),
              QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 2 AND notification_type_id = %1")
                  .arg(notificationType) });
        sqlite.waitForFinished(30000);
        return sqlite.readAllStandardOutput().trimmed().toInt();
    }

    // Keeps the root and its logs for a look.
    bool fail(const char* what)
    {
        std::fprintf(stderr, "%s (logs in %s/tmp)\n", what, qPrintable(root()));
        m_dir.setAutoRemove(false);
        return false;
    }

private:
    bool startBoard()
    {
        m_httpPort = freePort();
        m_board.setStandardOutputFile(file("/tmp/ZyrBoardSim.log"));
        m_board.setStandardErrorFile(file("/tmp/ZyrBoardSim.log"), QIODevice::Append);
        m_board.start(QStringLiteral(ZYRBOARDSIM_PATH),
                      { QStringLiteral("--root"), root(), QStringLiteral("--pty-file"), file("/tmp/ZyrBoardSim.pty"),
                        QStringLiteral("--http-port"), QString::number(m_httpPort) });
        QFile ptyFile(file("/tmp/ZyrBoardSim.pty"));
        if (!waitUntil([&] { return ptyFile.size() > 0; }, 20000))
            return fail("the simulated board gave no pseudo-terminal");
        ptyFile.open(QIODevice::ReadOnly);
        m_pty = QString::fromLocal8Bit(ptyFile.readLine().trimmed());
        // The firmware that the package on the root describes: the start-up check finds
        // nothing to update.
        QFile config(file("/usr/local/img/EspFirmwareConfig.json"));
        if (!config.open(QIODevice::ReadOnly))
            return fail("the root has no firmware description");
        const QJsonObject esp = QJsonDocument::fromJson(config.readAll()).object();
        board("firmware " + esp.value(QStringLiteral("VERSION_NO")).toString().toUtf8() + '-'
              + esp.value(QStringLiteral("BUILD_NO")).toString().toUtf8());
        return true;
    }

    bool startUi()
    {
        m_ui.setProcessEnvironment(programEnvironment(root()));
        m_ui.setStandardOutputFile(file("/tmp/ZyrUi.log"), QIODevice::Append);
        m_ui.setStandardErrorFile(file("/tmp/ZyrUi.log"), QIODevice::Append);
        m_ui.start(QStringLiteral(ZYRUI_PATH), { QStringLiteral("-p"), m_pty, QStringLiteral("-z") });
        return m_ui.waitForStarted(10000);
    }

    bool waitUntilAnswering()
    {
        const QJsonObject ping{ { QStringLiteral("msgType"), QStringLiteral("Ping") } };
        return waitUntil(
            [&] {
                return uiRunning() && post(ping).value(QLatin1String("msgType")).toString() == QLatin1String("Pong");
            },
            120000);
    }

    QTemporaryDir m_dir;
    QProcess m_board;
    QProcess m_ui;
    QProcess m_ws;
    QString m_pty;
    quint16 m_httpPort = 0;
    quint16 m_wsPort = 0;
    QNetworkAccessManager m_network;
};

int runPairs(Grinder& grinder, int count)
{
    const int warmUp = 200;
    QElapsedTimer timer;
    qint64 before = 0;
    qint64 beforeAnon = 0;
    for (int i = 0; i < warmUp + count; ++i) {
        if (i == warmUp) {
            before = grinder.uiKiB("VmRSS:");
            beforeAnon = grinder.uiKiB("RssAnon:");
            timer.start();
        }
        // A loaded machine may hold the board's link up for a while: the client tries on.
        if (!grinder.setUpdateState("Update", "UPLOAD_COMPLETED", 120000)
            || !grinder.setUpdateState("Update", "UPLOAD_FAILED", 120000)) {
            grinder.fail(qPrintable(QStringLiteral("pair %1 was not taken").arg(i)));
            return 1;
        }
    }
    const double seconds = timer.elapsed() / 1000.0;
    // The last pair's notification work settles before the reading.
    pause(2000);
    const qint64 after = grinder.uiKiB("VmRSS:");
    const qint64 afterAnon = grinder.uiKiB("RssAnon:");
    std::printf("pairs %d (after %d to warm up) in %.1f s\n", count, warmUp, seconds);
    std::printf("ZyrUi VmRSS %lld KiB before, %lld KiB after: %+.3f KiB a pair\n", before, after,
                double(after - before) / count);
    std::printf("ZyrUi RssAnon %lld KiB before, %lld KiB after: %+.3f KiB a pair\n", beforeAnon, afterAnon,
                double(afterAnon - beforeAnon) / count);
    std::printf("ERROR_RAISE events of notification 13 in the database: %d\n", grinder.raisedEvents(13));
    return 0;
}

// Least-squares slope of RSS over the minutes from `from` on.
double slopePerMinute(const std::vector<qint64>& rss, int from)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int m = from; m < int(rss.size()); ++m) {
        n += 1;
        sx += m;
        sy += double(rss[m]);
        sxx += double(m) * m;
        sxy += double(m) * double(rss[m]);
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

// The heap's share of RssAnon: the main arena ("[heap]"), the rest being thread arenas, the
// JavaScript engine's pages and stacks.
qint64 heapKiB(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    bool inHeap = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's first line starts with its address range, its fields with "Name:".
        const int dash = line.indexOf('-');
        if (dash > 0 && dash < line.indexOf(' '))
            inHeap = line.endsWith("[heap]");
        else if (inHeap && line.startsWith("Rss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

int runSoak(Grinder& grinder, int minutes, const QStringList& ingredients)
{
    const bool web = ingredients.contains(QLatin1String("web"));
    const bool grinding = ingredients.contains(QLatin1String("grinds"));
    const bool restarting = ingredients.contains(QLatin1String("restarts"));
    const bool uploading = ingredients.contains(QLatin1String("uploads"));
    std::printf("ingredients: %s\n",
                qPrintable(ingredients.isEmpty() ? QStringLiteral("none") : ingredients.join(',')));

    const QString package = grinder.file("/tmp/soak-package.swu");
    {
        QFile f(package);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(256 * 1024, 'z'));
    }
    const QList<QJsonObject> requests{
        { { QStringLiteral("msgType"), QStringLiteral("Ping") } },
        { { QStringLiteral("msgType"), QStringLiteral("RequestSystemStatus") } },
        { { QStringLiteral("msgType"), QStringLiteral("RequestSoftwareUpdateStatus") } },
        { { QStringLiteral("msgType"), QStringLiteral("RequestEventTypes") }, { QStringLiteral("page"), 0 } },
        { { QStringLiteral("msgType"), QStringLiteral("RequestNotificationTypes") }, { QStringLiteral("page"), 1 } },
    };
    QProcess upload;
    upload.setStandardOutputFile(grinder.file("/tmp/ws_client.log"), QIODevice::Append);
    upload.setStandardErrorFile(grinder.file("/tmp/ws_client.log"), QIODevice::Append);
    int uploads = 0, uploadsReported = 0, grinds = 0, restarts = 0, webRequests = 0;
    std::vector<qint64> rss{ grinder.uiKiB("VmRSS:") };
    std::vector<qint64> anon{ grinder.uiKiB("RssAnon:") };
    std::vector<qint64> heap{ heapKiB(grinder.uiPid()) };
    std::vector<qint64> anonLow{ anon.back() };
    qint64 minuteLow = anon.back();
    std::printf("minute  VmRSS KiB  RssAnon KiB  lowest  [heap] KiB  uploads(failed reported)  grinds  board restarts  "
                "web requests\n");
    std::printf("%6d  %9lld  %11lld  %6lld  %10lld\n", 0, rss.back(), anon.back(), anonLow.back(), heap.back());
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    int second = 0;
    while (second < minutes * 60 && !g_stop) {
        if (!grinder.uiRunning()) {
            std::fprintf(stderr, "ZyrUi ended at second %d\n", second);
            return 1;
        }
        if (web) {
            grinder.post(requests.at(second % requests.size()));
            ++webRequests;
        }
        if (grinding && second % 30 == 5) {
            grinder.board("click");
            ++grinds;
        }
        if (grinding && second % 30 == 8)
            grinder.board("click");
        if (restarting && second % 120 == 60) {
            grinder.board("restart");
            ++restarts;
        }
        if (uploading && second % 60 == 15 && upload.state() == QProcess::NotRunning) {
            upload.start(QStringLiteral("/usr/bin/python3"),
                         { QStringLiteral(WS_CLIENT_SCRIPT), QStringLiteral("--url"),
                           QStringLiteral("ws://127.0.0.1:%1").arg(grinder.wsPort()), QStringLiteral("--file"), package,
                           QStringLiteral("--name"), QStringLiteral("soak.swu"), QStringLiteral("--clear"),
                           QStringLiteral("soak.swu"), QStringLiteral("--timeout"), QStringLiteral("40") });
            ++uploads;
        }
        if (upload.state() == QProcess::NotRunning && uploads > uploadsReported) {
            // The web client reports the upload failed: the grinder back in its mode,
            // notification 13 raised.
            uploadsReported = uploads;
            if (!grinder.setUpdateState("Update", "UPLOAD_FAILED", 10000))
                std::fprintf(stderr, "second %d: the upload's failure was not taken\n", second);
        }
        ++second;
        const qint64 anonNow = grinder.uiKiB("RssAnon:");
        minuteLow = qMin(minuteLow, anonNow);
        if (second % 60 == 0) {
            rss.push_back(grinder.uiKiB("VmRSS:"));
            anon.push_back(anonNow);
            heap.push_back(heapKiB(grinder.uiPid()));
            anonLow.push_back(minuteLow);
            minuteLow = anonNow;
            std::printf("%6d  %9lld  %11lld  %6lld  %10lld  %7d(%d)  %16d  %6d  %14d\n", second / 60, rss.back(),
                        anon.back(), anonLow.back(), heap.back(), uploads, uploadsReported, grinds, restarts,
                        webRequests);
            std::fflush(stdout);
        }
        const qint64 wait = qint64(second) * 1000 - clock.elapsed();
        if (wait > 0)
            pause(int(wait));
    }
    upload.waitForFinished(60000);
    const int settled = qMin(5, int(rss.size()) - 1);
    std::printf("From minute %d: VmRSS %lld to %lld KiB, slope %+.1f KiB a minute; RssAnon %lld to %lld KiB, "
                "slope %+.1f KiB a minute; [heap] %lld to %lld KiB, slope %+.1f KiB a minute\n",
                settled, rss.at(settled), rss.back(), slopePerMinute(rss, settled), anon.at(settled), anon.back(),
                slopePerMinute(anon, settled), heap.at(settled), heap.back(), slopePerMinute(heap, settled));
    std::printf("RssAnon's lowest of each minute from minute %d: %lld to %lld KiB, slope %+.1f KiB a minute\n", settled,
                anonLow.at(settled), anonLow.back(), slopePerMinute(anonLow, settled));
    std::printf("ERROR_RAISE events in the database: notification 13 %d, notification 3 %d\n", grinder.raisedEvents(13),
                grinder.raisedEvents(3));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    signal(SIGINT, requestStop);
    signal(SIGTERM, requestStop);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode != QLatin1String("pairs") && mode != QLatin1String("soak")) {
        std::fprintf(stderr,
                     "usage: bm_zyrui_soak pairs [count] | soak [minutes] [web,grinds,restarts,uploads|none]\n");
        return 2;
    }
    Grinder grinder;
    if (!grinder.start())
        return 1;
    if (mode == QLatin1String("pairs"))
        return runPairs(grinder, args.value(1, QStringLiteral("2000")).toInt());
    const QString ingredients = args.value(2, QStringLiteral("web,grinds,restarts,uploads"));
    return runSoak(grinder, args.value(1, QStringLiteral("30")).toInt(),
                   ingredients == QLatin1String("none") ? QStringList() : ingredients.split(QLatin1Char(',')));
}
