// Start-up of the HMI's QML shell as a process of its own: the time from starting the
// process to the first frame on screen, and the resident memory at that frame. The child
// does what the program's main does (fonts, QML types, quick view, the real main state
// machine on a PC root, the root QML file) and reports at its first frame.
// Goal on a PC: first frame under 300 ms, resident memory under 80 MiB.
//   bm_shell_startup                    the benchmark (offscreen and software-rendered unless
//                                       QT_QPA_PLATFORM is set, e.g. xcb under xvfb-run)
//   bm_shell_startup --child <root>     one start, used by the benchmark

#include "MainStatemachine.h"
#include "ProcStatus.h"
#include "QmlTypes.h"
#include "ZyrQuickView.h"
#include "ZyrResources.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int runChild(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ZyrResources::initResources();
    ZyrResources::loadApplicationFonts();
    QmlTypes::registerTypes();

    std::unique_ptr<ZyrQuickView> view(new ZyrQuickView);
    std::unique_ptr<MainStatemachine> machine(new MainStatemachine(view->engine()));
    view->setMainStatemachine(machine.get());
    QObject::connect(
        view.get(), &QQuickWindow::frameSwapped, &app,
        [&app] {
            std::printf("first-frame rss-kib=%lld\n",
                        static_cast<long long>(procStatusKiB(QStringLiteral("self"), "VmRSS:")));
            std::fflush(stdout);
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        },
        Qt::QueuedConnection);
    view->setSource(QUrl(QStringLiteral("qrc:/QmlComponents/ZyrUi.qml")));
    view->show();
    const int result = app.exec();
    view.reset();
    machine.reset();
    return result;
}

// A PC root with the board identity of the device tree.
bool makeRoot(const QString& path)
{
    if (QProcess::execute(QStringLiteral("bash"), { QStringLiteral(ZYR_PC_ROOT_SCRIPT), path }) != 0)
        return false;
    QDir().mkpath(path + QStringLiteral("/proc/device-tree/bxq"));
    const QList<QPair<QString, QByteArray>> files = { { QStringLiteral("bname"), "P01Q" },
                                                      { QStringLiteral("brev"), "2" },
                                                      { QStringLiteral("sernr"), "00:1A:2B" } };
    for (const auto& entry : files) {
        QFile file(path + QStringLiteral("/proc/device-tree/bxq/") + entry.first);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(entry.second + '\0');
    }
    return true;
}

QString g_program;

void BM_ShellFirstFrame(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/root");
    if (!dir.isValid() || !makeRoot(root)) {
        state.SkipWithError("cannot lay out a PC root");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZYR_ROOT"), root);
    environment.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        // Without a display: offscreen, drawn by the software renderer.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    }
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false;*.debug=false"));

    qint64 rssKiB = 0;
    double totalMs = 0;
    double worstMs = 0;
    int runs = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        child.start(g_program, { QStringLiteral("--child"), root });
        bool reported = false;
        QByteArray output;
        while (!reported && child.waitForReadyRead(10000)) {
            output += child.readAllStandardOutput();
            const int at = output.indexOf("first-frame rss-kib=");
            if (at >= 0 && output.indexOf('\n', at) > at) {
                reported = true;
                const double ms = timer.nsecsElapsed() / 1e6;
                state.SetIterationTime(ms / 1000.0);
                totalMs += ms;
                worstMs = qMax(worstMs, ms);
                rssKiB = qMax(rssKiB, output.mid(at + 20, output.indexOf('\n', at) - at - 20).toLongLong());
                ++runs;
            }
        }
        child.waitForFinished(10000);
        if (!reported) {
            state.SkipWithError("the child drew no frame");
            return;
        }
    }
    state.counters["first_frame_ms"] = runs > 0 ? totalMs / runs : 0;
    state.counters["first_frame_worst_ms"] = worstMs;
    state.counters["rss_MiB"] = rssKiB / 1024.0;
    state.counters["goal_ms"] = 300;
    state.counters["goal_MiB"] = 80;
}

} // namespace

BENCHMARK(BM_ShellFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        qputenv("ZYR_ROOT", argv[2]);
        return runChild(argc, argv);
    }
    g_program = QString::fromLocal8Bit(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
