// Cost of the SQL buffer: appending one grind (the grind row and four counter increments)
// and flushing batches of buffered statements into the database.

#include "BufferedQueryWriter.h"
#include "NotificationCenter.h"
#include "RootPath.h"
#include "SqliteInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Measures the two halves of the buffer's work separately: BM_AppendGrind only adds statements,
// BM_Flush only writes them out. Each run builds its own Fixture, a temporary root with a flushed
// SqliteInterface, and keeps the preparation between measurements outside the timed part.
const QString kClassic = QStringLiteral("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f");

struct Fixture
{
    QTemporaryDir dir;
    NotificationCenter center;
    std::unique_ptr<SqliteInterface> sqlite;

    Fixture()
    {
        Runel::setRootPath(dir.path());
        QDir().mkpath(dir.path() + "/log");
        QDir().mkpath(dir.path() + "/db_storage");
        center.create();
        sqlite = std::make_unique<SqliteInterface>();
        // Day-long timings leave flushing to the explicit calls, so no timed flush falls into a
        // measurement.
        sqlite->setFlushTiming(24 * 3600 * 1000, 24 * 3600);
        sqlite->create(&center);
        sqlite->flushBufferFile();
    }
    ~Fixture()
    {
        // Closed while the root it writes under is still set.
        sqlite.reset();
        Runel::setRootPath(QString());
    }
};

void BM_AppendGrind(benchmark::State& state)
{
    Fixture f;
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.sqlite->addGrind(kClassic, 250));
        // Keeps the buffer file from growing with the iteration count: it is deleted after appends
        // 5000, 10000 and so on, with the clock stopped.
        if (++n % 5000 == 0) {
            state.PauseTiming();
            QFile::remove(f.sqlite->bufferedQueryWriter()->bufferFile());
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendGrind)->Unit(benchmark::kMicrosecond);

void BM_Flush(benchmark::State& state)
{
    Fixture f;
    const int statements = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < statements; ++i)
            f.sqlite->addEvent(ZyrSqliteTypes::SqliteEventType_CHANGE_BRIGHTNESS, QStringLiteral("context"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.sqlite->flushBufferFile());
    }
    // Items are statements, not flushes: 10 iterations at 1000 count as 10000.
    state.SetItemsProcessed(state.iterations() * statements);
}
BENCHMARK(BM_Flush)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object, as Qt reads its logging rules during start-up.
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
