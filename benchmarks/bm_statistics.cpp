// The statistics period query on grind tables of 10k to 4M rows: time from the start on the
// GUI thread to the finish report, and the longest stall of the GUI thread's event loop
// meanwhile (the start itself runs on the GUI thread, the query on the worker thread).
// For comparison, the query with one strftime per row, as the period query was first written.

#include "NotificationCenter.h"
#include "RootPath.h"
#include "SqlQueryWorker.h"
#include "SqliteInterface.h"
#include "TimePeriod.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// A database of N grinds spread over four years up to now, over the eleven seed recipes.
struct Seeded
{
    explicit Seeded(qint64 grinds)
        : grinds(grinds)
    {
        Runel::setRootPath(dir.path());
        QDir().mkpath(dir.path() + "/log");
        QDir().mkpath(dir.path() + "/db_storage");
        center.create();
        sqlite = std::make_unique<SqliteInterface>();
        sqlite->setFlushTiming(24 * 3600 * 1000, 24 * 3600);
        sqlite->create(&center);
        sqlite->flushBufferFile();

        QElapsedTimer clock;
        clock.start();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(sqlite->dbFile());
            db.open();
            QSqlQuery q(db);
            // Seeded without the index; the program's start-up below builds it.
            q.exec(QStringLiteral("drop index if exists grinds_recipe_timestamp_idx;"));
            q.prepare(QStringLiteral(
                "with recursive n(i) as ( select 0 union all select i+1 from n where i < :last ) "
                "insert into grinds ( recipe_id, timestamp, grind_time_100ths ) "
                "select case i % 11 when 0 then 1 when 1 then 2 when 2 then 3 when 3 then 4 when 4 then 5 "
                "when 5 then 6 when 6 then 7 when 7 then 99996 when 8 then 99997 when 9 then 99998 else 99999 end, "
                "datetime( :now, printf( '-%d seconds', ( i * 2654435761 ) % ( 4 * 365 * 86400 ) ) ), "
                "200 + i % 700 from n;"));
            q.bindValue(QStringLiteral(":last"), grinds - 1);
            q.bindValue(QStringLiteral(":now"),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            if (!q.exec())
                std::fprintf(stderr, "seeding failed: %s\n", qPrintable(q.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        sqlite->initDatabase();
        std::fprintf(stderr, "seeded %lld grinds in %.1f s\n", static_cast<long long>(grinds),
                     clock.elapsed() / 1000.0);
    }
    ~Seeded()
    {
        sqlite.reset();
        Runel::setRootPath(QString());
    }

    qint64 grinds;
    QTemporaryDir dir;
    NotificationCenter center;
    std::unique_ptr<SqliteInterface> sqlite;
};

std::unique_ptr<Seeded> g_seeded;

SqliteInterface* database(qint64 grinds)
{
    if (!g_seeded || g_seeded->grinds != grinds) {
        g_seeded.reset();
        g_seeded = std::make_unique<Seeded>(grinds);
    }
    return g_seeded->sqlite.get();
}

// Runs one query from start to finish report; returns the time, records the longest gap
// between two turns of the GUI event loop (checked by a 1 ms timer) in stallNs.
template <typename Start>
qint64 timedQuery(SqliteInterface* sqlite, Start start, qint64& stallNs)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        stallNs = std::max(stallNs, now - last);
        last = now;
    });
    QObject::connect(sqlite, &SqliteInterface::queryFinished, &loop, &QEventLoop::quit);
    QObject::connect(sqlite, &SqliteInterface::queryAborted, &loop, &QEventLoop::quit);
    QObject::connect(sqlite->queryWorker(), &SqlQueryWorker::queryFinished, &loop, &QEventLoop::quit);
    QObject::connect(sqlite->queryWorker(), &SqlQueryWorker::queryAborted, &loop, &QEventLoop::quit);

    clock.start();
    ticker.start();
    if (!start())
        return -1;
    // The start runs on the GUI thread: it counts as a stall of its own.
    stallNs = std::max(stallNs, clock.nsecsElapsed() - last);
    last = clock.nsecsElapsed();
    loop.exec();
    const qint64 elapsed = clock.nsecsElapsed();
    stallNs = std::max(stallNs, elapsed - last);
    ticker.stop();
    // Let the thread end before the next start.
    while (sqlite->queryWorker()->isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return elapsed;
}

qint64 grindsInResult(SqliteInterface* sqlite)
{
    qint64 shots = 0;
    for (const StatisticsRecord& r : sqlite->statisticsResult())
        if (r.modeName() != QLatin1String("COUNTERS"))
            shots += r.shotsNum();
    return shots;
}

void BM_PeriodQuery(benchmark::State& state)
{
    SqliteInterface* sqlite = database(state.range(0));
    const auto type = static_cast<TimePeriod::TimePeriodType>(state.range(1));
    state.SetLabel(TimePeriod::name(type).toStdString());
    qint64 stallNs = 0;
    for (auto _ : state) {
        TimePeriod period(type);
        const qint64 ns = timedQuery(
            sqlite, [&] { return sqlite->startQueryStatisticsResult(period); }, stallNs);
        if (ns < 0) {
            state.SkipWithError("query refused");
            break;
        }
        state.SetIterationTime(ns / 1e9);
    }
    state.counters["gui_stall_ms"] = stallNs / 1e6;
    state.counters["grinds_in_period"] = double(grindsInResult(sqlite));
}

// The floor: the same statement on a connection kept open on the calling thread, with no
// hand-over, as a shell on the same file would run it.
void BM_PeriodQueryKeptConnection(benchmark::State& state)
{
    SqliteInterface* sqlite = database(state.range(0));
    const auto type = static_cast<TimePeriod::TimePeriodType>(state.range(1));
    state.SetLabel(TimePeriod::name(type).toStdString() + " (floor)");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
    db.setDatabaseName(sqlite->dbFile());
    db.open();
    {
        QSqlQuery q(db);
        for (auto _ : state) {
            TimePeriod period(type);
            period.update(false);
            q.prepare(SqliteInterface::statisticsPeriodQuery());
            q.bindValue(QStringLiteral(":first_day"), period.fromDate().toString(QStringLiteral("yyyy-MM-dd")));
            q.bindValue(QStringLiteral(":after_last_day"),
                        period.toDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
            if (!q.exec()) {
                state.SkipWithError("query failed");
                break;
            }
            int rows = 0;
            while (q.next())
                ++rows;
            benchmark::DoNotOptimize(rows);
        }
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
}

// The period query as first written: strftime per row, so every grind is read.
void BM_PeriodQueryPerRowStrftime(benchmark::State& state)
{
    SqliteInterface* sqlite = database(state.range(0));
    const auto type = static_cast<TimePeriod::TimePeriodType>(state.range(1));
    state.SetLabel(TimePeriod::name(type).toStdString() + " (strftime per row)");
    qint64 stallNs = 0;
    for (auto _ : state) {
        TimePeriod period(type);
        period.update(false);
        const QString text = QStringLiteral(
            "select recipes.recipe_name, recipes.porta_filter_index, recipe_modes.recipe_mode_name, "
            "count(*) as shots_num, sum( grinds.grind_time_100ths ) as grind_time from grinds "
            "inner join recipes on recipes.recipe_id=grinds.recipe_id "
            "inner join recipe_modes on recipes.recipe_mode_id=recipe_modes.recipe_mode_id "
            "where strftime( '%Y%m%d', grinds.timestamp ) >= :from and strftime( '%Y%m%d', grinds.timestamp ) <= :to "
            "group by recipes.recipe_id;");
        QVariantMap days;
        days.insert(QStringLiteral(":from"), period.fromDate().toString(QStringLiteral("yyyyMMdd")));
        days.insert(QStringLiteral(":to"), period.toDate().toString(QStringLiteral("yyyyMMdd")));
        const qint64 ns = timedQuery(
            sqlite, [&] { return sqlite->queryWorker()->execThreaded(text, days); }, stallNs);
        if (ns < 0) {
            state.SkipWithError("query refused");
            break;
        }
        state.SetIterationTime(ns / 1e9);
    }
    state.counters["gui_stall_ms"] = stallNs / 1e6;
}

void periodArgs(benchmark::internal::Benchmark* b)
{
    for (qint64 grinds : { 10000, 100000, 1000000, 4000000 })
        for (int type :
             { TimePeriod::TODAY, TimePeriod::CURRENT_WEEK, TimePeriod::CURRENT_MONTH, TimePeriod::CURRENT_YEAR })
            b->Args({ grinds, type });
}

} // namespace

BENCHMARK(BM_PeriodQuery)->Apply(periodArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PeriodQueryKeptConnection)
    ->Args({ 1000000, TimePeriod::TODAY })
    ->Args({ 1000000, TimePeriod::CURRENT_YEAR })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeriodQueryPerRowStrftime)
    ->Args({ 1000000, TimePeriod::TODAY })
    ->Args({ 1000000, TimePeriod::CURRENT_YEAR })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_seeded.reset();
    benchmark::Shutdown();
    return 0;
}
