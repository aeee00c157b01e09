// The statistics query of SqliteInterface: hand-over to the worker thread and its results.

#include "DatabaseLog.h"
#include "SqliteInterface.h"

#include "SqlQueryWorker.h"
#include "StatisticsRecord.h"
#include "TimePeriod.h"

namespace {

// Grinds of the period grouped by recipe. The time stamps are local time as text
// "yyyy-MM-dd hh:mm:ss", so the calendar days from the first to the last day are the
// text range [first day, day after the last day): a range on the indexed column instead
// of a computed value per row. The days are bound values.
// The cross joins fix the order: recipes in id order, each with its grinds of the period
// from the index on ( recipe_id, timestamp, grind_time_100ths ), so the groups come out
// in recipe order without sorting the grinds.
const QString kPeriodQuery
    = QStringLiteral("select recipes.recipe_name, "
                     "recipes.porta_filter_index, "
                     "recipe_modes.recipe_mode_name, "
                     "count(*) as shots_num, "
                     "sum( grinds.grind_time_100ths ) as grind_time "
                     "from recipes "
                     "cross join recipe_modes on recipes.recipe_mode_id=recipe_modes.recipe_mode_id "
                     "cross join grinds on grinds.recipe_id=recipes.recipe_id "
                     "where grinds.timestamp >= :first_day "
                     "and grinds.timestamp < :after_last_day "
                     "group by recipes.recipe_id;");

const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

QString SqliteInterface::statisticsPeriodQuery()
{
    return kPeriodQuery;
}

void SqliteInterface::createQueryWorker()
{
    m_pQueryWorker = std::make_unique<SqlQueryWorker>(this);
    connect(m_pQueryWorker.get(), &SqlQueryWorker::queryFinished, this, &SqliteInterface::processQueryFinished);
    connect(m_pQueryWorker.get(), &SqlQueryWorker::queryAborted, this, &SqliteInterface::processQueryAborted);
    // The GUI thread's connection waits while the worker's thread is alive.
    m_busyCheck = [this] { return m_pQueryWorker && m_pQueryWorker->isRunning(); };
}

bool SqliteInterface::startQueryStatisticsResult(TimePeriod& period)
{
    if (m_pQueryWorker->isQueryBusy())
        return false;

    // Buffered grinds first. This waits, too, for an aborted run that is still leaving SQLite.
    flushBufferFile();

    period.update(m_isStartOfWeekSun ? m_isStartOfWeekSun() : false);
    QVariantMap days;
    days.insert(QStringLiteral(":first_day"), period.fromDate().toString(kDayFormat));
    days.insert(QStringLiteral(":after_last_day"), period.toDate().addDays(1).toString(kDayFormat));

    if (m_pQueryWorker->execThreaded(kPeriodQuery, days)) {
        remove(ZyrSqliteTypes::SqliteNotificationType_DB_QUERY_STATISTICS_RESULT);
        return true;
    }
    qCWarning(lcDb) << "SqliteInterface::startQueryStatisticsResult(): failed to query statistics";
    raise(ZyrSqliteTypes::SqliteNotificationType_DB_QUERY_STATISTICS_RESULT);
    return false;
}

void SqliteInterface::abortQueryStatistics()
{
    m_pQueryWorker->abort();
}

const QList<StatisticsRecord>& SqliteInterface::statisticsResult() const
{
    return m_pQueryWorker->statisticsResult();
}

void SqliteInterface::processQueryFinished()
{
    qCInfo(lcDb) << "processQueryFinished()";
    for (const StatisticsRecord& record : m_pQueryWorker->statisticsResult())
        qCInfo(lcDb) << "    Record" << record.name() << record.modeName() << record.grindTime100ths()
                     << record.shotsNum();
    emit queryFinished();
}

void SqliteInterface::processQueryAborted()
{
    emit queryAborted();
}
