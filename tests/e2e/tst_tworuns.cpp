// Two PC runs on one machine, each a ZyrUi on its own simulated board: a board that ends,
// in order or killed, takes its way with it. Its ZyrUi never reaches the pseudo-terminal
// that another program gets under the same number, nor another root's board that gets its
// pid, and finds its board again when a new one comes up on the same root; the other run
// goes on untouched.
#include "ChildProcess.h"
#include "TestRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr int Soon = 30000;
// ZyrUi looks for a lost board once a second: this many tries meet the other program's pty.
constexpr int TriesWatchedMs = 3000;

// Another program's pseudo-terminal: the master end, opened until it carries the number
// wanted (the kernel hands out the lowest free one).
class ForeignPty
{
public:
    ~ForeignPty()
    {
        release();
        if (m_master >= 0)
            ::close(m_master);
    }

    bool take(const QString& slavePath)
    {
        return QTest::qWaitFor(
                   [&] {
                       const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                       if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
                           return false;
                       char name[128] = {};
                       if (::ptsname_r(master, name, sizeof name) == 0 && slavePath == QLatin1String(name)) {
                           m_master = master;
                           return true;
                       }
                       // The number is not free yet (the old owner's HMI still holds it) or lies
                       // above ones that are: keep this one so the next try goes further.
                       m_others.push_back(master);
                       return m_others.size() > 200;
                   },
                   Soon)
            && m_master >= 0;
    }
    void release()
    {
        for (int fd : m_others)
            ::close(fd);
        m_others.clear();
    }

private:
    int m_master = -1;
    std::vector<int> m_others;
};

// Whether the process has the file open. The pty's bytes would not tell: on a busy machine
// another test's program may still try the number it once had.
bool holdsFile(qint64 pid, const QString& path)
{
    const QString fds = QStringLiteral("/proc/%1/fd/").arg(pid);
    const QStringList names = QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(names.cbegin(), names.cend(), [&](const QString& name) {
        char target[PATH_MAX] = {};
        const ssize_t length = ::readlink(QFile::encodeName(fds + name).constData(), target, sizeof target - 1);
        return length > 0 && QFile::decodeName(QByteArray(target, int(length))) == path;
    });
}

// Counts the openings of one file of a directory, as a program's tries to reach it.
class OpenWatch
{
public:
    OpenWatch(const QString& directory, const QString& name)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(QFile::encodeName(name))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(directory).constData(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int count()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while (m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                m_count += event->len > 0 && m_name == event->name ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }

private:
    int m_fd;
    QByteArray m_name;
    int m_count = 0;
};

} // namespace

class TestTwoRuns : public QObject
{
    Q_OBJECT

private slots:
    void endedBoardLeavesNoWayToAnotherPty_data();
    void endedBoardLeavesNoWayToAnotherPty();
    void killedBoardsPidTakenByAnotherBoard();

private:
    struct Run
    {
        std::unique_ptr<TestRoot> root;
        std::unique_ptr<Child> sim;
        std::unique_ptr<Child> ui;
        QString link() const { return root->file(QStringLiteral("/dev/ttySTM2")); }
        // Ended in order, so that ZyrUi removes its serial port's lock file.
        ~Run()
        {
            if (ui && ui->process().state() != QProcess::NotRunning) {
                ui->process().terminate();
                ui->finished(Soon);
            }
        }
    };
    bool startRun(Run& run);
    bool startSim(Run& run);
    bool startSimWithPid(Run& run, qint64 pid);
    // A new board on the run's root, which its ZyrUi finds through the link and pings.
    bool reachesNewBoard(Run& run, int fromLine);
    static QProcessEnvironment environment(const Run& run);
    static QJsonObject boardState(Run& run);
};

// The board's own view, asked on its standard input.
QJsonObject TestTwoRuns::boardState(Run& run)
{
    const QString reply = QStringLiteral("reply {");
    const int before = run.sim->countStartingWith(reply);
    run.sim->process().write("state\n");
    if (!QTest::qWaitFor([&] { return run.sim->countStartingWith(reply) > before; }, Soon))
        return {};
    QString last;
    for (const QString& line : run.sim->lines()) {
        if (line.startsWith(reply))
            last = line;
    }
    return QJsonDocument::fromJson(last.mid(reply.size() - 1).toUtf8()).object();
}

QProcessEnvironment TestTwoRuns::environment(const Run& run)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYR_ROOT"), run.root->path());
    env.insert(QStringLiteral("TMPDIR"), run.root->file(QStringLiteral("/tmp")));
    // Not about the links' supervision: a busy machine must not end the untouched run's link.
    env.insert(QStringLiteral("ZYR_LOAD_PROOF_LINKS"), QStringLiteral("1"));
    return env;
}

bool TestTwoRuns::startSim(Run& run)
{
    run.sim.reset(new Child(QStringLiteral("ZyrBoardSim")));
    run.sim->process().setProcessEnvironment(environment(run));
    run.sim->process().start(QStringLiteral(ZYRBOARDSIM_PATH),
                             { QStringLiteral("--root"), run.root->path(), QStringLiteral("--link"), run.link(),
                               QStringLiteral("--package-firmware"), QStringLiteral("-z") });
    return run.sim->process().waitForStarted(Soon)
        && QTest::qWaitFor([&run] { return !run.sim->lineStartingWith(QStringLiteral("pty ")).isEmpty(); }, Soon);
}

bool TestTwoRuns::startRun(Run& run)
{
    run.root.reset(new TestRoot(TestRoot::Board));
    if (!run.root->isValid() || !startSim(run))
        return false;
    run.ui.reset(new Child(QStringLiteral("ZyrUi")));
    run.ui->process().setProcessEnvironment(environment(run));
    run.ui->process().start(
        QStringLiteral(ZYRUI_PATH),
        { QStringLiteral("-p"), run.link(), QStringLiteral("-D"), QStringLiteral("2"), QStringLiteral("-z") });
    return run.ui->process().waitForStarted(Soon);
}

void TestTwoRuns::endedBoardLeavesNoWayToAnotherPty_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("ended") << false;
    QTest::newRow("killed") << true;
}

void TestTwoRuns::endedBoardLeavesNoWayToAnotherPty()
{
    QFETCH(bool, killed);
    const QString alive = QStringLiteral("McuDriver::updateMcuAlive() MCU alive!");
    Run first;
    Run second;
    QVERIFY(startRun(first));
    QVERIFY(startRun(second));
    const auto tails = [&] {
        return first.ui->tail() + QLatin1Char('\n') + second.ui->tail() + QLatin1Char('\n') + first.sim->tail(10);
    };
    QVERIFY2(QTest::qWaitFor([&] { return first.ui->has(alive) && second.ui->has(alive); }, Soon), qPrintable(tails()));

    // The first board ends; its link leads nowhere from then on.
    const QString number = first.sim->lineStartingWith(QStringLiteral("pty "));
    const qint64 firstUi = first.ui->process().processId();
    // What is asked of the first HMI below, while its board lives.
    QVERIFY(holdsFile(firstUi, number));
    // The HMI took the terminal's lock under the terminal's own name, not the link's: it is
    // not opened a second time under that name.
    QSerialPort again(number);
    QVERIFY(!again.open(QIODevice::ReadWrite));
    QCOMPARE(again.error(), QSerialPort::PermissionError);
    int mark = first.ui->lineCount();
    if (killed) {
        first.sim->process().kill();
    } else {
        first.sim->process().terminate();
    }
    QVERIFY(first.sim->finished(Soon));
    QCOMPARE(QFileInfo(first.link()).isSymLink(), killed);
    QVERIFY(!QFileInfo::exists(first.link()));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return first.ui->has(QStringLiteral("EspSerialDriver::processError() device lost"), mark); }, Soon),
        qPrintable(tails()));

    // Another program gets the board's pty number while the first ZyrUi looks for its board.
    // On a busy machine another process may get the number first: it is as foreign.
    ForeignPty foreign;
    if (!foreign.take(number))
        qInfo() << "another process took" << number << "first";
    foreign.release();
    QTest::qWait(TriesWatchedMs);
    QVERIFY(!holdsFile(firstUi, number));
    QVERIFY2(!first.ui->has(QStringLiteral("reopened"), mark), qPrintable(tails()));

    // A new board on the first root: the first ZyrUi finds it through the link and pings it.
    QVERIFY2(reachesNewBoard(first, mark), qPrintable(tails()));
    QVERIFY(!holdsFile(firstUi, number));

    // The second run never noticed.
    QVERIFY2(!second.ui->has(QStringLiteral("device lost")), qPrintable(tails()));
    QVERIFY2(!second.ui->has(QStringLiteral("MCU died")), qPrintable(tails()));
}

bool TestTwoRuns::reachesNewBoard(Run& run, int fromLine)
{
    return startSim(run)
        && QTest::qWaitFor(
               [&] {
                   return run.ui->has(QStringLiteral("EspSerialDriver::processReopenTimeout() reopened"), fromLine);
               },
               Soon)
        && QTest::qWaitFor([&] { return boardState(run).value(QStringLiteral("pings")).toInt() > 0; }, Soon);
}

// The next process of the namespace gets the pid, unless another one (a thread of a
// running program, say) comes first: then the board tries again.
bool TestTwoRuns::startSimWithPid(Run& run, qint64 pid)
{
    for (int tries = 0; tries < 100; ++tries) {
        QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
        if (!lastPid.open(QIODevice::WriteOnly) || lastPid.write(QByteArray::number(pid - 1)) <= 0)
            return false;
        lastPid.close();
        if (!startSim(run))
            return false;
        if (run.sim->process().processId() == pid)
            return true;
        run.sim->process().kill();
        run.sim->finished(Soon);
    }
    return false;
}

void TestTwoRuns::killedBoardsPidTakenByAnotherBoard()
{
    // Pids are steered only in a pid namespace of the test's own, where it is the first
    // process: never the host's.
    if (qEnvironmentVariable("ZYR_OWN_PID_NAMESPACE") != QLatin1String("1") || ::getpid() != 1)
        QSKIP("runs in a pid namespace of its own (ctest: tst_tworuns_pidreuse)");
    const QString alive = QStringLiteral("McuDriver::updateMcuAlive() MCU alive!");
    Run first;
    Run other;
    QVERIFY(startRun(first));
    other.root.reset(new TestRoot(TestRoot::Board));
    QVERIFY(other.root->isValid());
    const auto tails = [&] {
        return first.ui->tail() + QLatin1Char('\n') + first.sim->tail(10)
            + (other.sim ? QLatin1Char('\n') + other.sim->tail(10) : QString());
    };
    QVERIFY2(QTest::qWaitFor([&] { return first.ui->has(alive); }, Soon), qPrintable(tails()));

    const qint64 boardPid = first.sim->process().processId();
    const qint64 firstUi = first.ui->process().processId();
    const int mark = first.ui->lineCount();
    first.sim->process().kill();
    QVERIFY(first.sim->finished(Soon));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return first.ui->has(QStringLiteral("EspSerialDriver::processError() device lost"), mark); }, Soon),
        qPrintable(tails()));

    // Another root's board gets the pid, its pty under the same descriptor: the link left
    // behind leads to that pty now.
    QVERIFY2(startSimWithPid(other, boardPid), qPrintable(QString::number(boardPid)));
    const QString foreign = other.sim->lineStartingWith(QStringLiteral("pty "));
    QCOMPARE(QFileInfo(first.link()).canonicalFilePath(), foreign);

    // The first ZyrUi looks for its board a few times meanwhile.
    OpenWatch tries(QFileInfo(first.link()).absolutePath(), QFileInfo(first.link()).fileName() + ".owner");
    QVERIFY2(
        QTest::qWaitFor([&] { return tries.count() >= 3 || first.ui->has(QStringLiteral("reopened"), mark); }, Soon),
        qPrintable(tails()));
    QVERIFY2(!first.ui->has(QStringLiteral("reopened"), mark), qPrintable(tails()));
    QVERIFY(!holdsFile(firstUi, foreign));
    QCOMPARE(boardState(other).value(QStringLiteral("pings")).toInt(), 0);

    // Its own board back on its root: found through the link.
    QVERIFY2(reachesNewBoard(first, mark), qPrintable(tails()));
    QCOMPARE(boardState(other).value(QStringLiteral("pings")).toInt(), 0);
    QVERIFY(!holdsFile(firstUi, foreign));
}

QTEST_GUILESS_MAIN(TestTwoRuns)
#include "tst_tworuns.moc"
