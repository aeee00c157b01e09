// A database with a damaged table page, as a failing flash card leaves it: found by the quick
// check of the next start or by the next flush that SQLite answers "malformed", it is set aside
// and made anew, and the records still waiting in the buffer reach the new one exactly once.

#include "BufferedQueryWriter.h"
#include "DatabaseFixture.h"
#include "DbTestUtil.h"
#include "RootPath.h"
#include "StatisticsRecord.h"
#include "TimePeriod.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using T = ZyrSqliteTypes;
using namespace DbTestUtil;

namespace {

const QString kClassic = QStringLiteral("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f");
const QString kEspresso = QStringLiteral("1efe7671-b365-4a3c-8cbb-90f0cf6a7baf");

// Random bytes over one page; the same bytes every run.
bool damagePage(const QString& db, int page, quint32 seed)
{
    const int pageSize = scalar(db, "pragma page_size;").toInt();
    if (page < 2 || pageSize < 512)
        return false;
    QRandomGenerator random(seed);
    QByteArray bytes(pageSize, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), pageSize / int(sizeof(quint32)));
    QFile file(db);
    return file.open(QIODevice::ReadWrite) && file.seek(qint64(page - 1) * pageSize) && file.write(bytes) == pageSize;
}

int rootPage(const QString& db, const QString& table)
{
    return scalar(db, QString("select rootpage from sqlite_master where type='table' and name='%1';").arg(table))
        .toInt();
}

// The root page of a table, found through sqlite3.
bool damageTablePage(const QString& db, const QString& table, quint32 seed)
{
    return damagePage(db, rootPage(db, table), seed);
}

// Rows of the original's table that the database holds unchanged, under the same row id.
int rowsKept(const QString& db, const QString& original, const QString& table, const QStringList& columns)
{
    QStringList same;
    for (const QString& column : columns)
        same.append(QString("n.%1 is h.%1").arg(column));
    return scalar(db,
                  QString("attach '%1' as o; select count(*) from o.%2 h join main.%2 n on n.rowid = h.rowid "
                          "where %3;")
                      .arg(original, table, same.join(" and ")))
        .toInt();
}

// The "Shots" counter as the statistics query reads it on its own connection.
int statisticsShots(SqliteInterface& sqlite)
{
    QSignalSpy finished(&sqlite, &SqliteInterface::queryFinished);
    TimePeriod period(TimePeriod::TODAY);
    if (!sqlite.startQueryStatisticsResult(period) || !finished.wait(20000))
        return -1;
    for (const StatisticsRecord& record : sqlite.statisticsResult())
        if (record.name() == "Shots")
            return int(record.shotsNum());
    return -1;
}

QStringList setAside(const TestRoot& root)
{
    return QDir(root.file("/db_storage")).entryList({ "ZyrSqlite.db.broken-*" }, QDir::Files);
}

const QStringList kGrindColumns{ "grind_id", "recipe_id", "timestamp", "grind_time_100ths" };
const QStringList kEventColumns{ "event_id", "timestamp", "event_type_id", "recipe_id", "notification_type_id",
                                 "context" };
const QStringList kRecipeColumns{ "recipe_id", "recipe_uuid", "recipe_name", "recipe_mode_id", "porta_filter_index" };

} // namespace

class TstDamagedDatabase : public QObject
{
    Q_OBJECT

private slots:
    void damagedTablePage_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("atStart");
        for (const char* table : { "grinds", "events", "counters" }) {
            QTest::addRow("%s, next flush", table) << table << false;
            QTest::addRow("%s, next start", table) << table << true;
        }
        // No flush reads it: only the quick check finds it.
        QTest::addRow("units, next start") << "units" << true;
    }

    void damagedTablePage()
    {
        QFETCH(QString, table);
        QFETCH(bool, atStart);
        DatabaseFixture f;
        QVERIFY(f.root.isValid());
        const QString db = f.db();
        // A history in the database that is damaged, and records that wait in the buffer.
        QVERIFY(f.sqlite->flushBufferFile());
        for (unsigned t = 1; t <= 4; ++t)
            QVERIFY(f.sqlite->addGrind(kClassic, t));
        QCOMPARE(statisticsShots(*f.sqlite), 4);
        clearNotifications(f.center);
        QVERIFY(f.sqlite->flushBufferFile());
        QVERIFY(f.sqlite->changeRecipe(kEspresso, "My Espresso", 1, T::SqliteRecipeMode_TIME));
        const int espresso = f.sqlite->recipeId(kEspresso);
        QVERIFY(espresso > 0);
        QVERIFY(f.sqlite->addGrind(kClassic, 111));
        QVERIFY(f.sqlite->addGrind(kEspresso, 222));
        QVERIFY(f.sqlite->addEvent(T::SqliteEventType_OWNER_LOGIN, "waiting"));
        QVERIFY(f.sqlite->addDeltaToCounter(T::SqliteCounter_STANDBY_TIME, 60));

        if (atStart) {
            f.sqlite.reset(); // a stop without flush
            clearNotifications(f.center);
            QVERIFY(damageTablePage(db, table, 89));
            QVERIFY(scalar(db, "pragma quick_check;") != "ok");
            f.restart(50, 3600);
            QTRY_COMPARE_WITH_TIMEOUT(setAside(f.root).size(), 1, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(Runel::rootedPath("/log/SqlBuffer.sql")), 20000);
        } else {
            QVERIFY(damageTablePage(db, table, 89));
            QVERIFY(f.sqlite->flushBufferFile());
            QCOMPARE(setAside(f.root).size(), 1);
        }
        // The notification's own event, and nothing more of the rest.
        QVERIFY(f.sqlite->flushBufferFile());
        QVERIFY(f.sqlite->flushBufferFile());

        QCOMPARE(scalar(db, "pragma integrity_check;"), QString("ok"));
        QCOMPARE(scalar(db, "select value from settings where key='Version';"), QString("28"));
        // What the damaged page held is lost; the rest of the history is kept.
        const bool grindsKept = table != "grinds";
        const bool eventsKept = table != "events";
        QCOMPARE(scalar(db, "select group_concat(grind_time_100ths) from (select * from grinds order by grind_id);"),
                 QString(grindsKept ? "1,2,3,4,111,222" : "111,222"));
        QCOMPARE(scalar(db, "select group_concat(value) from (select * from counters order by counter_id);"),
                 QString(table == "counters" ? "333,333,60,0,2,333" : "343,343,60,0,6,343"));
        QCOMPARE(count(db, "events", "where event_type_id = 10 and context = 'waiting'"), 1);
        QCOMPARE(count(db, "events", "where event_type_id = 1"), (eventsKept ? 1 : 0) + (atStart ? 1 : 0));
        QCOMPARE(count(db, "events",
                       QString("where event_type_id = %1 and notification_type_id = %2")
                           .arg(int(T::SqliteEventType_ERROR_RAISE))
                           .arg(int(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME))),
                 eventsKept ? 2 : 1);
        QVERIFY(f.center.isListed(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME));
        QVERIFY(!QFile::exists(Runel::rootedPath("/log/SqlBuffer.sql")));
        QVERIFY(!QFile::exists(Runel::rootedPath("/log/SqlBuffer.sql.rejected")));

        // The file set aside is the damaged one, kept as it was.
        const QString aside = f.root.file("/db_storage/" + setAside(f.root).first());
        QVERIFY(scalar(aside, "pragma quick_check;") != "ok");

        // The recipe the grinds name comes along, and grinds go on into the new database, each once.
        QCOMPARE(scalar(db,
                        QString("select recipe_name from recipes join grinds using ( recipe_id ) where "
                                "grind_time_100ths = 222 and recipe_id = %1;")
                            .arg(espresso)),
                 QString("My Espresso"));
        QCOMPARE(f.sqlite->recipeId(kEspresso), espresso);
        QVERIFY(f.sqlite->addGrind(kEspresso, 333));
        QVERIFY(f.sqlite->flushBufferFile());
        QCOMPARE(count(db, "grinds", QString("where recipe_id = %1").arg(espresso)), 2);
        QCOMPARE(count(db, "grinds"), grindsKept ? 7 : 3);
        QCOMPARE(statisticsShots(*f.sqlite), table == "counters" ? 3 : 7);
        QCOMPARE(setAside(f.root).size(), 1);
        QVERIFY(!f.center.isListed(T::SqliteNotificationType_DB_ADD_GRIND));
    }

    // A long history with one damaged page: the database made anew keeps every row that can
    // still be read, and the lifetime counters go on from their old values.
    void repairKeepsWhatReads_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addRow("a leaf of the grinds") << "grinds";
        QTest::addRow("the counters") << "counters";
    }

    void repairKeepsWhatReads()
    {
        QFETCH(QString, table);
        DatabaseFixture f;
        QVERIFY(f.root.isValid());
        const QString db = f.db();
        QVERIFY(f.sqlite->flushBufferFile());
        f.sqlite.reset();
        bool ok = false;
        sqlite(db,
               "update counters set value = counter_id * 1000 + 7;"
               "update recipes set recipe_name = 'My Classic' where recipe_id = 1;"
               "insert into recipes ( recipe_uuid, recipe_name, recipe_mode_id, porta_filter_index ) values "
               "( 'b7d5a4f0-0000-4000-8000-000000000001', 'Extra', 1, 0 );"
               "with recursive c(x) as ( select 1 union all select x + 1 from c where x < 5000 ) "
               "insert into grinds ( recipe_id, timestamp, grind_time_100ths ) "
               "select 1 + x % 5, datetime( '2026-01-01', '+' || x || ' minutes' ), x from c;"
               "with recursive c(x) as ( select 1 union all select x + 1 from c where x < 1500 ) "
               "insert into events ( timestamp, event_type_id, recipe_id, notification_type_id, context ) "
               "select datetime( '2026-01-01', '+' || x || ' minutes' ), 10, 0, 0, 'event ' || x from c;",
               &ok);
        QVERIFY(ok);
        const QString original = f.root.file("/original.db");
        QVERIFY(QFile::copy(db, original));

        int page = rootPage(db, table);
        int rowsOnPage = count(db, table);
        if (table == "grinds") {
            page = scalar(db,
                          "select pageno from dbstat where name = 'grinds' and pagetype = 'leaf' order by pageno "
                          "limit 1 offset 4;")
                       .toInt();
            rowsOnPage = scalar(db, QString("select ncell from dbstat where pageno = %1;").arg(page)).toInt();
        }
        QVERIFY(rowsOnPage > 0);
        QVERIFY(damagePage(db, page, 7));
        QVERIFY(scalar(db, "pragma quick_check;") != "ok");

        clearNotifications(f.center);
        f.restart(50, 3600);
        QTRY_COMPARE_WITH_TIMEOUT(setAside(f.root).size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(Runel::rootedPath("/log/SqlBuffer.sql")), 20000);
        QCOMPARE(scalar(db, "pragma integrity_check;"), QString("ok"));

        const int grinds = count(original, "grinds");
        const int events = count(original, "events");
        const int lostGrinds = table == "grinds" ? rowsOnPage : 0;
        QCOMPARE(count(db, "grinds"), grinds - lostGrinds);
        QCOMPARE(rowsKept(db, original, "grinds", kGrindColumns), grinds - lostGrinds);
        QCOMPARE(rowsKept(db, original, "events", kEventColumns), events);
        QCOMPARE(rowsKept(db, original, "recipes", kRecipeColumns), count(original, "recipes"));
        QCOMPARE(scalar(db, "select group_concat(value) from ( select value from counters order by counter_id );"),
                 table == "counters" ? QString("0,0,0,0,0,0") : QString("1007,2007,3007,4007,5007,6007"));
        // The grinds go on after the old ones, and the recipe map names the old rows.
        const QString extra = "b7d5a4f0-0000-4000-8000-000000000001";
        QCOMPARE(QString::number(f.sqlite->recipeId(extra)),
                 scalar(original, QString("select recipe_id from recipes where recipe_uuid = '%1';").arg(extra)));
        QVERIFY(f.sqlite->addGrind(kClassic, 9999));
        QVERIFY(f.sqlite->flushBufferFile());
        QCOMPARE(scalar(db, "select recipe_id || ':' || grind_time_100ths from grinds order by grind_id desc limit 1;"),
                 QString("1:9999"));
        QCOMPARE(scalar(db, "select grind_id > 5000 from grinds where grind_time_100ths = 9999;"), QString("1"));
    }

    // A sound database: the quick check of the start leaves it where it is.
    void soundDatabaseStays()
    {
        DatabaseFixture f;
        QVERIFY(f.root.isValid());
        QVERIFY(f.sqlite->addGrind(kClassic, 5));
        f.restart(50, 3600);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(Runel::rootedPath("/log/SqlBuffer.sql")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.sqlite->isBusy(), 20000);
        QCOMPARE(setAside(f.root).size(), 0);
        QCOMPARE(count(f.db(), "grinds"), 1);
    }
};

QTEST_GUILESS_MAIN(TstDamagedDatabase)
#include "tst_damageddatabase.moc"
