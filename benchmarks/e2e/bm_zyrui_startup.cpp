// Start-up of the whole program as a person starts it on a PC: ZyrUi on the simulated board
// (ZyrBoardSim on a pseudo-terminal), on a root laid out by make-pc-root.sh --full.
//   BM_ZyrUiFirstFrame/0   time from starting the process to its first frame, fresh root
//                          (database, settings and recipes are created first)
//   BM_ZyrUiFirstFrame/1   the same on a root that an earlier start has filled
//   BM_ZyrUiResidentAfter30s  resident memory 30 s after the start, with both links up
// The first frame is seen from outside, through Qt Quick's own render-loop timing messages.
// Offscreen and software-rendered unless QT_QPA_PLATFORM is set (e.g. xcb under xvfb-run).
// Goal on a PC: first frame under 500 ms, resident memory under 120 MiB.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include <signal.h>

namespace {

const double GoalFirstFrameMs = 500;
const double GoalResidentMiB = 120;

bool makeRoot(const QString& path)
{
    return QProcess::execute(QStringLiteral("/bin/bash"),
                             { QStringLiteral(ZYR_PC_ROOT_SCRIPT), QStringLiteral("--full"), path })
        == 0;
}

// Reads a process's output until a line holds the text or the time is up.
bool readUntil(QProcess& process, QByteArray& output, const QByteArray& text, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text)) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || process.state() == QProcess::NotRunning)
            return false;
        if (process.waitForReadyRead(int(left)))
            output += process.readAll();
    }
    return true;
}

// The simulated board, one for all starts of a benchmark.
class Board
{
public:
    bool start()
    {
        if (!m_dir.isValid() || !makeRoot(m_dir.path()))
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(ZYRBOARDSIM_PATH), { QStringLiteral("--root"), m_dir.path() });
        QByteArray output;
        if (!m_process.waitForStarted(5000) || !readUntil(m_process, output, "\ncontrol ", 5000))
            return false;
        const int at = output.indexOf("pty ");
        m_pty = QString::fromLocal8Bit(output.mid(at + 4, output.indexOf('\n', at) - at - 4));
        // The firmware that the package on a root describes.
        QFile config(m_dir.path() + QStringLiteral("/usr/local/img/EspFirmwareConfig.json"));
        if (!config.open(QIODevice::ReadOnly))
            return false;
        const QJsonObject esp = QJsonDocument::fromJson(config.readAll()).object();
        m_process.write("firmware " + esp.value(QStringLiteral("VERSION_NO")).toString().toUtf8() + '-'
                        + esp.value(QStringLiteral("BUILD_NO")).toString().toUtf8() + '\n');
        return readUntil(m_process, output, "reply ok", 5000);
    }
    ~Board()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }
    QString pty() const { return m_pty; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_pty;
};

// One ZyrUi on the board, on the given root.
class Ui
{
public:
    Ui(const QString& root, const QString& pty)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZYR_ROOT"), root);
        env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        }
        // Of all debug lines only the render loop's frame timing.
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("*.debug=false;qt.scenegraph.time.renderloop.debug=true"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_timer.start();
        m_process.start(QStringLiteral(ZYRUI_PATH), { QStringLiteral("-p"), pty, QStringLiteral("-D"),
                                                       QStringLiteral("3"), QStringLiteral("-z") });
    }
    ~Ui() { stop(); }

    // Milliseconds from the start to the first frame; negative when none came.
    double waitForFirstFrame()
    {
        if (!readUntil(m_process, m_output, "Frame rendered", 20000))
            return -1;
        return m_timer.nsecsElapsed() / 1e6;
    }
    bool waitForText(const QByteArray& text, int timeoutMs)
    {
        return readUntil(m_process, m_output, text, timeoutMs);
    }
    // Keeps reading the output until the process has run for the given time.
    void runUntil(qint64 ms)
    {
        while (m_timer.elapsed() < ms && m_process.state() == QProcess::Running) {
            if (m_process.waitForReadyRead(int(ms - m_timer.elapsed())))
                m_output += m_process.readAll();
        }
    }
    // VmRSS or VmHWM of the process in KiB.
    qint64 memoryKiB(const char* field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }
    // The last lines of its output, for a report of what went wrong.
    std::string tail() const
    {
        const QList<QByteArray> lines = m_output.split('\n');
        return lines.mid(qMax(0, lines.size() - 12)).join('\n').toStdString();
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

private:
    QProcess m_process;
    QElapsedTimer m_timer;
    QByteArray m_output;
};

void BM_ZyrUiFirstFrame(benchmark::State& state)
{
    const bool reuseRoot = state.range(0) == 1;
    Board board;
    if (!board.start()) {
        state.SkipWithError("the simulated board did not start");
        return;
    }
    QTemporaryDir dir;
    int starts = 0;
    double totalMs = 0;
    double worstMs = 0;
    if (reuseRoot) {
        // The earlier start that fills the root.
        if (!makeRoot(dir.path())) {
            state.SkipWithError("cannot lay out a PC root");
            return;
        }
        Ui first(dir.path(), board.pty());
        first.waitForFirstFrame();
    }
    for (auto _ : state) {
        QString root = dir.path();
        if (!reuseRoot) {
            root = dir.path() + QStringLiteral("/root%1").arg(starts);
            if (!makeRoot(root)) {
                state.SkipWithError("cannot lay out a PC root");
                return;
            }
        }
        Ui ui(root, board.pty());
        const double ms = ui.waitForFirstFrame();
        if (ms < 0) {
            state.SkipWithError("ZyrUi drew no frame");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        worstMs = qMax(worstMs, ms);
        ++starts;
    }
    state.counters["first_frame_ms"] = starts > 0 ? totalMs / starts : 0;
    state.counters["first_frame_worst_ms"] = worstMs;
    state.counters["goal_ms"] = GoalFirstFrameMs;
}

void BM_ZyrUiResidentAfter30s(benchmark::State& state)
{
    Board board;
    QTemporaryDir dir;
    if (!board.start() || !makeRoot(dir.path())) {
        state.SkipWithError("the simulated board or the root did not come up");
        return;
    }
    for (auto _ : state) {
        Ui ui(dir.path(), board.pty());
        const double firstFrameMs = ui.waitForFirstFrame();
        const bool espUp = ui.waitForText("EspProtocolStack::delayedAliveChanged()", 10000);
        const bool mcuUp = ui.waitForText("McuDriver::updateMcuAlive() MCU alive!", 10000);
        if (firstFrameMs < 0 || !espUp || !mcuUp) {
            state.SkipWithError("ZyrUi did not come up on the simulated board");
            return;
        }
        ui.runUntil(30000);
        const qint64 rss = ui.memoryKiB("VmRSS:");
        const qint64 peak = ui.memoryKiB("VmHWM:");
        if (rss < 0) {
            std::fprintf(stderr, "%s\n", ui.tail().c_str());
            state.SkipWithError("ZyrUi ended before 30 s");
            return;
        }
        state.SetIterationTime(30.0);
        state.counters["first_frame_ms"] = firstFrameMs;
        state.counters["rss_MiB"] = rss / 1024.0;
        state.counters["rss_peak_MiB"] = peak / 1024.0;
        state.counters["goal_MiB"] = GoalResidentMiB;
    }
}

} // namespace

BENCHMARK(BM_ZyrUiFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ZyrUiResidentAfter30s)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
