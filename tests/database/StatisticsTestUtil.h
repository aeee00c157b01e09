#pragma once

#include "PlatformRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

// The real sqlite3 tool seeds the statistics databases and computes the reference results.
namespace StatisticsTestUtil {

inline bool sqlite(const QString& db, const QString& sql)
{
    return Runel::PlatformRunner::run(QStringLiteral("sqlite3"), { db, sql }, 60000).succeeded();
}

inline QJsonArray rows(const QString& db, const QString& sql)
{
    const auto r = Runel::PlatformRunner::run(QStringLiteral("sqlite3"), { QStringLiteral("-json"), db, sql }, 60000);
    return QJsonDocument::fromJson(r.standardOutput).array();
}

// Grinds of a spread of recipes over the days [-days, +days] around today, each day also with
// one grind at its first and one at its last second. Recipes cycle through the seed rows, a
// recipe whose mode has no row (100000) and a recipe id without recipe row (424242).
inline QString seedGrindsSql(int grinds, int days)
{
    return QStringLiteral(
               "insert into recipes ( recipe_id, recipe_uuid, recipe_name, recipe_mode_id, porta_filter_index ) "
               "values ( 100000, 'aaaaaaaa-0000-4000-8000-000000000000', 'No Mode', 9, 1 );"
               "create temp table ids ( k integer primary key, id integer );"
               "insert into ids values (0,1),(1,2),(2,3),(3,4),(4,5),(5,6),(6,7),(7,99996),(8,99997),(9,99998),"
               "(10,99999),(11,100000),(12,424242);"
               "with recursive n(i) as ( select 0 union all select i+1 from n where i < %1 ) "
               "insert into grinds ( recipe_id, timestamp, grind_time_100ths ) "
               "select ( select id from ids where k = i % 13 ), "
               "datetime( date('now','localtime'), printf('%+d seconds', ( i * 7919 ) % ( %2 * 2 * 86400 ) - %2 * "
               "86400 ) ), "
               "100 + ( i * 37 ) % 900 from n;"
               "with recursive d(j) as ( select -%2 union all select j+1 from d where j < %2 ) "
               "insert into grinds ( recipe_id, timestamp, grind_time_100ths ) "
               "select ( select id from ids where k = ( j + 1000 ) % 13 ), "
               "datetime( date('now','localtime'), printf('%+d days', j) ), 111 from d "
               "union all select ( select id from ids where k = ( j + 1005 ) % 13 ), "
               "datetime( date('now','localtime'), printf('%+d days', j), '+86399 seconds' ), 222 from d;")
        .arg(grinds - 1)
        .arg(days);
}

// The period query as first written: one strftime per row, days as "yyyyMMdd" literals.
inline QString referenceQuery(const QString& fromDay, const QString& toDay)
{
    return QStringLiteral("select recipes.recipe_name, recipes.porta_filter_index, recipe_modes.recipe_mode_name, "
                          "count(*) as shots_num, sum( grinds.grind_time_100ths ) as grind_time from grinds "
                          "inner join recipes on recipes.recipe_id=grinds.recipe_id "
                          "inner join recipe_modes on recipes.recipe_mode_id=recipe_modes.recipe_mode_id "
                          "where strftime( '%Y%m%d', grinds.timestamp ) >= '%1' "
                          "and strftime( '%Y%m%d', grinds.timestamp ) <= '%2' "
                          "group by recipes.recipe_id;")
        .arg(fromDay, toDay);
}

} // namespace StatisticsTestUtil
