// The recipe-names query (what RequestRecipeNames answers from) while the quick check of the
// start reads a 200 MB database: each answer's time on the GUI thread, the longest and the
// median, against the same query with no check running.

#include "../BenchmarkMain.h"
#include "BufferedQueryWriter.h"
#include "NotificationCenter.h"
#include "RootPath.h"
#include "SqliteInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Times one query on the calling thread in two phases: while a newly created SqliteInterface still
// has its buffer file on disk, and again after the wait for that file has ended. Seeded sets the
// root and fills the database once, before the measured loop, so that the second SqliteInterface
// starts on a file that is already large. The wait runs the event loop between queries, and the
// samples land in two lists that become the counters.
constexpr qint64 kDatabaseBytes = 200LL * 1024 * 1024;

struct Seeded
{
    QTemporaryDir dir;
    NotificationCenter center;

    Seeded()
    {
        Runel::setRootPath(dir.path());
        QDir().mkpath(dir.path() + "/log");
        QDir().mkpath(dir.path() + "/db_storage");
        center.create();
        auto sqlite = std::make_unique<SqliteInterface>();
        sqlite->setFlushTiming(24 * 3600 * 1000, 24 * 3600);
        sqlite->create(&center);
        sqlite->flushBufferFile();
        const QString file = sqlite->dbFile();
        // The interface is gone before the seed connection opens the same file.
        sqlite.reset();
        {
            // Events of 500 characters: 200 MB of pages for the check to read.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(file);
            db.open();
            QSqlQuery q(db);
            q.prepare(QStringLiteral("with recursive n(i) as ( select 0 union all select i+1 from n where i < :last ) "
                                     "insert into events ( timestamp, event_type_id, recipe_id, notification_type_id, "
                                     "context ) select datetime( 'now' ), 10, 0, 0, printf( '%.500c', 'x' ) from n;"));
            // The recursion counts from 0 up to and including this bound: 209715200 / 520 =
            // 403298, so 403299 rows. The 20 bytes above the text's 500 allow for the other
            // columns.
            q.bindValue(QStringLiteral(":last"), kDatabaseBytes / 520);
            if (!q.exec())
                std::fprintf(stderr, "seeding failed: %s\n", qPrintable(q.lastError().text()));
            db.close();
        }
        // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed, hence the
        // block above that ends their lives first.
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        std::fprintf(stderr, "database of %.0f MB\n", QFileInfo(file).size() / 1048576.0);
    }
    ~Seeded() { Runel::setRootPath(QString()); }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // With an even count this is the upper of the two middle values: 50 samples give index 25.
    return v[v.size() / 2];
}

void BM_RecipeNamesDuringQuickCheck(benchmark::State& state)
{
    Seeded seeded;
    std::vector<double> during;
    std::vector<double> after;
    double checkMs = 0;
    for (auto _ : state) {
        during.clear();
        after.clear();
        // A start: the check begins at once; the buffered start event waits for its verdict.
        auto sqlite = std::make_unique<SqliteInterface>();
        sqlite->setFlushTiming(0, 24 * 3600);
        sqlite->create(&seeded.center);
        const QString buffer = sqlite->bufferedQueryWriter()->bufferFile();
        QElapsedTimer check;
        check.start();
        QElapsedTimer answer;
        // The buffer file has to exist right after create(), or no sample is taken; after 60 s the
        // loop gives up and check_ms shows about 60000.
        while (QFile::exists(buffer) && check.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // Started after the event processing, so a sample holds the query alone.
            answer.start();
            benchmark::DoNotOptimize(sqlite->getRecipeNames());
            during.push_back(answer.nsecsElapsed() / 1e6);
        }
        checkMs = check.elapsed();
        for (int i = 0; i < 50; ++i) {
            answer.start();
            benchmark::DoNotOptimize(sqlite->getRecipeNames());
            after.push_back(answer.nsecsElapsed() / 1e6);
        }
    }
    state.counters["check_ms"] = checkMs;
    state.counters["answers_during"] = double(during.size());
    // Only this list can be empty, when the buffer was already gone at the first test; the other
    // has 50 samples from each pass.
    state.counters["during_max_ms"] = during.empty() ? 0 : *std::max_element(during.begin(), during.end());
    state.counters["during_median_ms"] = median(during);
    state.counters["after_max_ms"] = *std::max_element(after.begin(), after.end());
    state.counters["after_median_ms"] = median(after);
}
BENCHMARK(BM_RecipeNamesDuringQuickCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    keepOnlyCriticalMessages();
    return runBenchmarks(argc, argv);
}
