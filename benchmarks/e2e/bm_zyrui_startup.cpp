// Start-up of the whole program as a person starts it on a PC: ZyrUi on the simulated board
// (ZyrBoardSim on a pseudo-terminal), on a root laid out by make-pc-root.sh --full.
//   BM_ZyrUiFirstFrame/0   time from starting the process to its first frame, fresh root
//                          (database, settings and recipes are created first)
//   BM_ZyrUiFirstFrame/1   the same on a root that an earlier start has filled, the system
//                          setup not yet done: every start shows it until it is confirmed
//   BM_ZyrUiFirstFrame/2   the start of a grinder in use: a filled root whose system setup and
//                          first tutorial are done, so the start shows the mode carousel
//   BM_ZyrUiResidentAfter60s  resident memory 60 s after the start, with both links up
//   BM_ZyrUiAgainstBaseline   in one run beside a minimal QQuickView of ours (this program with
//                          --baseline-view): ratios of first frame and resident memory, and the
//                          CPU share of both over 40 s of doing nothing, on the root of a
//                          grinder in use; the first frame of a start that shows the system
//                          setup is reported beside it (setup_*). The idle share is split
//                          into the GUI thread and the disc sensors' capture threads (each reads
//                          its capture file every 50 ms). Beside them the toolkit floor
//                          (--toolkit-view): the same view with the Qt Quick modules the shell
//                          is built of loaded and one of each of their items the shell uses.
//                          And the duty floor (--duty-floor): the periodic work the HMI must do
//                          while idle and nothing else, written plainly: two threads that read a
//                          capture file every 50 ms, and a main thread that writes a ping every
//                          500 ms and a status every 1 s to a pseudo-terminal, renews a watchdog
//                          file every 1 s and reads the link as the HMI must: a process of its
//                          own answers as the simulated board does (a pong to each ping, to the
//                          status an acknowledgement and the MCU's two frames, which the floor
//                          acknowledges and answers, an acknowledgement to that answer). Where
//                          a thread lands moves its idle cost by up to a quarter on a virtual
//                          machine, even between identical processes: two duty floors run side
//                          by side (the floor is their mean), and memory and idle CPU are
//                          measured in five rounds of fresh processes, the median round
//                          reported with the lowest and highest idle ratio. Idle CPU is judged
//                          against that floor, first frame and memory against the toolkit floor.
// The first frame is seen from outside, through Qt Quick's own render-loop timing messages.
// Offscreen and software-rendered unless QT_QPA_PLATFORM is set (e.g. xcb under xvfb-run).
// Goal on a PC: first frame under 500 ms, resident memory under 120 MiB; against the
// floors: first frame at most 2x and memory at most 1.4x the toolkit floor, idle CPU at most
// 1.2x the duty floor (far inside the HMI's budget of 2 % of one core while nothing happens).

#include <benchmark/benchmark.h>

#include "InUseRoot.h"
#include "ProcStatus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

const double GoalFirstFrameMs = 500;
const double GoalResidentMiB = 120;
const double GoalFirstFrameRatio = 2.0;
const double GoalResidentRatio = 1.4;
const double GoalIdleCpuRatio = 1.2;
const int IdleRounds = 5;
const int IdleWindowMs = 40000;

// The floor of a Qt Quick program: one view of the same size with one rectangle.
const char* const BaselineQml = R"(import QtQuick 2.15
Rectangle { width: 480; height: 360; color: "black" }
)";

// The floor of the modules the shell is built of: the carousel, the page stack and the
// colour overlay of the status icons, empty, and one line of text, as every screen draws
// text (the first one brings up the font database and the text shaping).
const char* const ToolkitQml = R"(import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15
Rectangle {
    width: 480; height: 360; color: "black"
    SwipeView { anchors.fill: parent; Item {} Item {} }
    StackView { anchors.fill: parent }
    ColorOverlay { width: 10; height: 10; color: "white" }
    Text { text: "Classic"; color: "white" }
}
)";

int runView(int argc, char** argv, const char* qml)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl(QStringLiteral("qrc:/view.qml")));
    view.setContent(component.url(), &component, component.create());
    view.show();
    return app.exec();
}

// The duty floor's clock: absolute deadlines, so the periods do not drift.
void addMs(timespec& t, int ms)
{
    t.tv_nsec += long(ms) * 1000000L;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

int msUntil(const timespec& deadline)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
    return ns <= 0 ? 0 : int((ns + 999999) / 1000000);
}

// One capture reader: the file kept open, read from offset 0 and parsed every 50 ms.
void readCaptureEvery50Ms(const std::string& path, const std::atomic<bool>& stop, std::atomic<long long>& sink)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stop.load(std::memory_order_relaxed)) {
        char text[64];
        const ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
        if (n > 0) {
            text[n] = '\0';
            char* end = nullptr;
            const double period = std::strtod(text, &end);
            const double duty = std::strtod(end, nullptr);
            if (period > 0)
                sink.fetch_add((long long)(duty / period * 100.0), std::memory_order_relaxed);
        }
        addMs(next, 50);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) { }
    }
    if (fd >= 0)
        ::close(fd);
}

// The frames of the duty floor's link: the sizes of the real ones, laid out plainly as
// start byte, length, kind, filler and end byte.
enum FloorFrame : char { Ping = 1, Pong, Status, Ack, McuData, McuAnswer };

std::string floorFrame(FloorFrame kind, int length)
{
    std::string frame(size_t(length), '\x55');
    frame[0] = '\x02';
    frame[1] = char(length);
    frame[2] = kind;
    frame[size_t(length) - 1] = '\x03';
    return frame;
}

// Takes the whole frames off the front of pending and calls onFrame with each kind.
template <typename OnFrame>
void takeFloorFrames(std::string& pending, OnFrame onFrame)
{
    size_t at = 0;
    while (pending.size() - at >= 3 && pending.size() - at >= size_t(static_cast<unsigned char>(pending[at + 1]))) {
        onFrame(FloorFrame(pending[at + 2]));
        at += size_t(static_cast<unsigned char>(pending[at + 1]));
    }
    pending.erase(0, at);
}

// The board's side of the link in a process of its own, whose time does not count: it
// answers as the simulated board does while the HMI idles. A pong to each ping; to the
// HMI status an acknowledgement and the motor MCU's two frames through the tunnel; an
// acknowledgement to the HMI's answer to those.
[[noreturn]] void answerAsBoard(int master)
{
    std::string pending;
    for (;;) {
        char bytes[512];
        const ssize_t n = ::read(master, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(0); // the HMI side has closed
        pending.append(bytes, size_t(n));
        std::string answer;
        takeFloorFrames(pending, [&](FloorFrame kind) {
            if (kind == Ping)
                answer += floorFrame(Pong, 19);
            else if (kind == Status)
                answer += floorFrame(Ack, 19) + floorFrame(McuData, 29) + floorFrame(McuData, 31);
            else if (kind == McuAnswer)
                answer += floorFrame(Ack, 19);
        });
        if (!answer.empty())
            (void)!::write(master, answer.data(), answer.size());
    }
}

// The periodic work of an idle HMI and nothing else; runs until SIGTERM. The link is read
// as the HMI's must be: the board's pongs and acknowledgements come after the frame went
// out, each a wake-up of its own, and the MCU's frames are acknowledged, with one answer
// to them, in one write.
int runDutyFloor(const char* root)
{
    static std::atomic<bool> stop{ false };
    ::signal(SIGTERM, [](int) { stop.store(true); });

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return 1;
    // The board before any thread or other file exists: it holds the master side only.
    const pid_t board = ::fork();
    if (board < 0)
        return 1;
    if (board == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        answerAsBoard(master);
    }
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::close(master);
    termios raw;
    if (terminal < 0 || ::tcgetattr(terminal, &raw) != 0)
        return 1;
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal, TCSANOW, &raw);
    const std::string watchdogPath = std::string(root) + "/tmp/duty-floor-watchdog" + std::to_string(::getpid());
    const int watchdog = ::open(watchdogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (watchdog < 0)
        return 1;

    const std::string chip
        = std::string(root) + "/sys/devices/platform/soc/44000000.timer/44000000.timer:pwm/pwm/pwmchip4";
    std::atomic<long long> sink{ 0 };
    std::thread fine(readCaptureEvery50Ms, chip + "/pwm0/capture", std::cref(stop), std::ref(sink));
    std::thread coarse(readCaptureEvery50Ms, chip + "/pwm3/capture", std::cref(stop), std::ref(sink));

    const std::string ping = floorFrame(Ping, 19);
    const std::string status = floorFrame(Status, 30);
    std::string received;
    timespec nextPing;
    clock_gettime(CLOCK_MONOTONIC, &nextPing);
    timespec nextSecond = nextPing;
    while (!stop.load()) {
        const timespec& next = before(nextPing, nextSecond) ? nextPing : nextSecond;
        pollfd pfd{ terminal, POLLIN, 0 };
        if (::poll(&pfd, 1, msUntil(next)) > 0) {
            char bytes[512];
            const ssize_t n = ::read(terminal, bytes, sizeof bytes);
            if (n > 0) {
                received.append(bytes, size_t(n));
                std::string answer;
                takeFloorFrames(received, [&](FloorFrame kind) {
                    if (kind == McuData)
                        answer += floorFrame(Ack, 19);
                });
                if (!answer.empty()) {
                    answer += floorFrame(McuAnswer, 29);
                    (void)!::write(terminal, answer.data(), answer.size());
                }
            }
            continue;
        }
        if (msUntil(nextSecond) == 0) {
            (void)!::write(terminal, status.data(), status.size());
            (void)!::pwrite(watchdog, "1", 1, 0);
            addMs(nextSecond, 1000);
        }
        if (msUntil(nextPing) == 0) {
            (void)!::write(terminal, ping.data(), ping.size());
            addMs(nextPing, 500);
        }
    }
    fine.join();
    coarse.join();
    ::close(watchdog);
    ::close(terminal);
    ::unlink(watchdogPath.c_str());
    return sink.load() < 0 ? 1 : 0;
}

// CPU time used so far by a process's threads, in ns, from the scheduler's own accounting
// (/proc/<pid>/task/<tid>/schedstat): clock ticks are too coarse for an idle of a few ms a second.
struct CpuTime
{
    qint64 all = 0;
    qint64 guiThread = 0;
    qint64 pwmCapture = 0; // the capture threads of the disc-distance sensors
    // Times the main thread went to sleep: its wake-ups, a figure the machine does not move.
    qint64 mainSleeps = 0;
};

CpuTime cpuTime(qint64 pid)
{
    // A thread's name is its class name cut to 15 characters.
    static const QByteArray captureThread = QByteArrayLiteral("SystemIo::PwmCa");
    CpuTime time;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (!schedstat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue; // the thread has just ended
        const qint64 ns = schedstat.readAll().split(' ').value(0).toLongLong();
        time.all += ns;
        if (tid.toLongLong() == pid) {
            time.guiThread += ns;
            QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
            if (status.open(QIODevice::ReadOnly)) {
                static const QByteArray key = QByteArrayLiteral("\nvoluntary_ctxt_switches:");
                const QByteArray text = status.readAll();
                const int from = text.indexOf(key) + key.size();
                if (from >= key.size())
                    time.mainSleeps = text.mid(from, text.indexOf('\n', from) - from).trimmed().toLongLong();
            }
        } else if (comm.readAll().startsWith(captureThread))
            time.pwmCapture += ns;
    }
    return time;
}

// One round of the idle measurement: ZyrUi, the two duty floors and the views side by side.
struct IdleRound
{
    qint64 uiRss = 0;
    qint64 baseRss = 0;
    qint64 toolkitRss = 0;
    double ui = 0; // percent of one core
    double guiThread = 0;
    double pwmCapture = 0;
    double guiWakeups = 0;       // per second
    double floorMainWakeups = 0; // per second, the two floors' mean
    double base = 0;
    double firstFloor = 0;
    double secondFloor = 0;
    double floor() const { return (firstFloor + secondFloor) / 2; }
    double ratio() const { return ui / floor(); }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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
        // ZyrUi reaches the board through its link; the board runs the firmware that the
        // package on the root describes.
        m_pty = m_dir.path() + QStringLiteral("/dev/ttySTM2");
        m_process.start(QStringLiteral(ZYRBOARDSIM_PATH),
                        { QStringLiteral("--root"), m_dir.path(), QStringLiteral("--link"), m_pty,
                          QStringLiteral("--package-firmware") });
        QByteArray output;
        return m_process.waitForStarted(5000) && readUntil(m_process, output, "\ncontrol ", 5000);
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
        : Ui(root, QStringLiteral(ZYRUI_PATH),
             { QStringLiteral("-p"), pty, QStringLiteral("-D"), QStringLiteral("3"), QStringLiteral("-z") })
    {
    }
    // The baseline and toolkit views, started and watched in the same way.
    static QStringList baselineArguments() { return { QStringLiteral("--baseline-view") }; }
    static QStringList toolkitArguments() { return { QStringLiteral("--toolkit-view") }; }
    static QStringList dutyFloorArguments(const QString& root) { return { QStringLiteral("--duty-floor"), root }; }

    Ui(const QString& root, const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment env = programEnvironment(root);
        // Of all debug lines only the render loop's frame timing.
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("*.debug=false;qt.scenegraph.time.renderloop.debug=true"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_timer.start();
        m_process.start(program, arguments);
    }
    qint64 pid() const { return m_process.processId(); }
    ~Ui() { stop(); }

    // Milliseconds from the start to the first frame; negative when none came.
    double waitForFirstFrame()
    {
        if (!readUntil(m_process, m_output, "Frame rendered", 20000))
            return -1;
        return m_timer.nsecsElapsed() / 1e6;
    }
    bool waitForText(const QByteArray& text, int timeoutMs) { return readUntil(m_process, m_output, text, timeoutMs); }
    // Keeps reading the output until the process has run for the given time.
    void runUntil(qint64 ms)
    {
        while (m_timer.elapsed() < ms && m_process.state() == QProcess::Running) {
            if (m_process.waitForReadyRead(int(ms - m_timer.elapsed())))
                m_output += m_process.readAll();
        }
    }
    // VmRSS or VmHWM of the process in KiB.
    qint64 memoryKiB(const char* field) const { return procStatusKiB(QString::number(m_process.processId()), field); }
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

// A root as every start but the first finds it: laid out and filled by an earlier start
// (database, settings, recipes), and with setUp also past the system setup and the first
// tutorial, as on a grinder in use.
bool fillRoot(const QString& root, const QString& pty, bool setUp)
{
    if (!makeRoot(root))
        return false;
    {
        Ui first(root, pty);
        if (first.waitForFirstFrame() < 0)
            return false;
    }
    return !setUp || markSetUp(root);
}

void BM_ZyrUiFirstFrame(benchmark::State& state)
{
    const bool reuseRoot = state.range(0) >= 1;
    Board board;
    if (!board.start()) {
        state.SkipWithError("the simulated board did not start");
        return;
    }
    QTemporaryDir dir;
    int starts = 0;
    double totalMs = 0;
    double worstMs = 0;
    if (reuseRoot && !fillRoot(dir.path(), board.pty(), state.range(0) == 2)) {
        state.SkipWithError("cannot lay out and fill a PC root");
        return;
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

void BM_ZyrUiResidentAfter60s(benchmark::State& state)
{
    Board board;
    QTemporaryDir dir;
    if (!board.start() || !fillRoot(dir.path(), board.pty(), true)) {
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
        ui.runUntil(60000);
        const qint64 rss = ui.memoryKiB("VmRSS:");
        const qint64 peak = ui.memoryKiB("VmHWM:");
        if (rss < 0) {
            std::fprintf(stderr, "%s\n", ui.tail().c_str());
            state.SkipWithError("ZyrUi ended before 60 s");
            return;
        }
        state.SetIterationTime(60.0);
        state.counters["first_frame_ms"] = firstFrameMs;
        state.counters["rss_MiB"] = rss / 1024.0;
        state.counters["rss_peak_MiB"] = peak / 1024.0;
        state.counters["goal_MiB"] = GoalResidentMiB;
    }
}

void BM_ZyrUiAgainstBaseline(benchmark::State& state)
{
    Board board;
    QTemporaryDir dir;
    QTemporaryDir setupDir;
    if (!board.start() || !fillRoot(dir.path(), board.pty(), true) || !fillRoot(setupDir.path(), board.pty(), false)) {
        state.SkipWithError("the simulated board or the roots did not come up");
        return;
    }
    const QString self = QCoreApplication::applicationFilePath();
    for (auto _ : state) {
        std::vector<double> uiMs;
        std::vector<double> setupMs;
        std::vector<double> baseMs;
        std::vector<double> toolkitMs;
        for (int i = 0; i < 5; ++i) {
            Ui base(dir.path(), self, Ui::baselineArguments());
            baseMs.push_back(base.waitForFirstFrame());
            Ui toolkit(dir.path(), self, Ui::toolkitArguments());
            toolkitMs.push_back(toolkit.waitForFirstFrame());
            Ui ui(dir.path(), board.pty());
            uiMs.push_back(ui.waitForFirstFrame());
            Ui setup(setupDir.path(), board.pty());
            setupMs.push_back(setup.waitForFirstFrame());
        }
        const auto anyFailed
            = [](const std::vector<double>& ms) { return *std::min_element(ms.begin(), ms.end()) < 0; };
        if (anyFailed(uiMs) || anyFailed(setupMs) || anyFailed(baseMs) || anyFailed(toolkitMs)) {
            state.SkipWithError("ZyrUi or a baseline drew no frame");
            return;
        }
        state.SetIterationTime(median(uiMs) / 1000.0);
        state.counters["first_frame_ms"] = median(uiMs);
        state.counters["baseline_first_frame_ms"] = median(baseMs);
        state.counters["first_frame_ratio"] = median(uiMs) / median(baseMs);
        state.counters["toolkit_first_frame_ms"] = median(toolkitMs);
        state.counters["toolkit_first_frame_ratio"] = median(uiMs) / median(toolkitMs);
        state.counters["setup_first_frame_ms"] = median(setupMs);
        state.counters["setup_toolkit_first_frame_ratio"] = median(setupMs) / median(toolkitMs);
        state.counters["goal_toolkit_first_frame_ratio"] = GoalFirstFrameRatio;

        // Memory and idle CPU side by side, in rounds of fresh processes: where a thread lands
        // on this machine moves its idle cost by a quarter, so the median round counts.
        std::vector<IdleRound> rounds;
        for (int round = 0; round < IdleRounds; ++round) {
            Ui base(dir.path(), self, Ui::baselineArguments());
            Ui toolkit(dir.path(), self, Ui::toolkitArguments());
            Ui floor(dir.path(), self, Ui::dutyFloorArguments(dir.path()));
            Ui secondFloor(dir.path(), self, Ui::dutyFloorArguments(setupDir.path()));
            Ui ui(dir.path(), board.pty());
            const bool up = base.waitForFirstFrame() > 0 && toolkit.waitForFirstFrame() > 0
                && ui.waitForFirstFrame() > 0 && ui.waitForText("EspProtocolStack::delayedAliveChanged()", 10000)
                && ui.waitForText("McuDriver::updateMcuAlive() MCU alive!", 10000);
            if (!up) {
                state.SkipWithError("ZyrUi or a baseline did not come up");
                return;
            }
            ui.runUntil(15000); // start-up work done: links up, first flushes behind
            IdleRound measured;
            measured.uiRss = ui.memoryKiB("VmRSS:");
            measured.baseRss = base.memoryKiB("VmRSS:");
            measured.toolkitRss = toolkit.memoryKiB("VmRSS:");
            const CpuTime uiBefore = cpuTime(ui.pid());
            const CpuTime baseBefore = cpuTime(base.pid());
            const CpuTime floorBefore = cpuTime(floor.pid());
            const CpuTime secondFloorBefore = cpuTime(secondFloor.pid());
            QElapsedTimer idle;
            idle.start();
            ui.runUntil(15000 + IdleWindowMs);
            const CpuTime uiAfter = cpuTime(ui.pid());
            const CpuTime baseAfter = cpuTime(base.pid());
            const CpuTime floorAfter = cpuTime(floor.pid());
            const CpuTime secondFloorAfter = cpuTime(secondFloor.pid());
            if (floorAfter.all <= floorBefore.all || secondFloorAfter.all <= secondFloorBefore.all) {
                state.SkipWithError("a duty floor did not run");
                return;
            }
            const double idleNs = double(idle.nsecsElapsed());
            const auto percent
                = [idleNs](qint64 before, qint64 after) { return 100.0 * double(after - before) / idleNs; };
            measured.ui = percent(uiBefore.all, uiAfter.all);
            measured.guiThread = percent(uiBefore.guiThread, uiAfter.guiThread);
            measured.pwmCapture = percent(uiBefore.pwmCapture, uiAfter.pwmCapture);
            measured.base = percent(baseBefore.all, baseAfter.all);
            measured.firstFloor = percent(floorBefore.all, floorAfter.all);
            measured.secondFloor = percent(secondFloorBefore.all, secondFloorAfter.all);
            const auto perSecond
                = [idleNs](qint64 before, qint64 after) { return double(after - before) * 1e9 / idleNs; };
            measured.guiWakeups = perSecond(uiBefore.mainSleeps, uiAfter.mainSleeps);
            measured.floorMainWakeups = (perSecond(floorBefore.mainSleeps, floorAfter.mainSleeps)
                                         + perSecond(secondFloorBefore.mainSleeps, secondFloorAfter.mainSleeps))
                / 2;
            rounds.push_back(measured);
        }
        std::sort(rounds.begin(), rounds.end(),
                  [](const IdleRound& a, const IdleRound& b) { return a.ratio() < b.ratio(); });
        const IdleRound& mid = rounds[rounds.size() / 2];

        state.counters["rss_MiB"] = mid.uiRss / 1024.0;
        state.counters["baseline_rss_MiB"] = mid.baseRss / 1024.0;
        state.counters["rss_ratio"] = double(mid.uiRss) / double(mid.baseRss);
        state.counters["toolkit_rss_MiB"] = mid.toolkitRss / 1024.0;
        state.counters["toolkit_rss_ratio"] = double(mid.uiRss) / double(mid.toolkitRss);
        state.counters["goal_toolkit_rss_ratio"] = GoalResidentRatio;
        state.counters["idle_cpu_percent"] = mid.ui;
        state.counters["idle_cpu_gui_thread_percent"] = mid.guiThread;
        state.counters["idle_cpu_pwm_capture_percent"] = mid.pwmCapture;
        state.counters["idle_gui_thread_wakeups_per_s"] = mid.guiWakeups;
        state.counters["duty_floor_main_wakeups_per_s"] = mid.floorMainWakeups;
        state.counters["baseline_idle_cpu_percent"] = mid.base;
        state.counters["duty_floor_idle_cpu_percent"] = mid.floor();
        state.counters["duty_floor_1_idle_cpu_percent"] = mid.firstFloor;
        state.counters["duty_floor_2_idle_cpu_percent"] = mid.secondFloor;
        state.counters["idle_cpu_ratio"] = mid.ratio();
        state.counters["idle_cpu_ratio_lowest"] = rounds.front().ratio();
        state.counters["idle_cpu_ratio_highest"] = rounds.back().ratio();
        state.counters["goal_idle_cpu_ratio"] = GoalIdleCpuRatio;
    }
}

} // namespace

BENCHMARK(BM_ZyrUiFirstFrame)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ZyrUiResidentAfter60s)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ZyrUiAgainstBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--baseline-view") == 0)
        return runView(argc, argv, BaselineQml);
    if (argc > 1 && std::strcmp(argv[1], "--toolkit-view") == 0)
        return runView(argc, argv, ToolkitQml);
    if (argc > 2 && std::strcmp(argv[1], "--duty-floor") == 0)
        return runDutyFloor(argv[2]);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
