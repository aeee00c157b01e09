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

// Random bytes over the root page of a table, found through sqlite3; the same bytes every run.
bool damageTablePage(const QString& db, const QString& table, quint32 seed)
{
    const int page
        = scalar(db, QString("select rootpage from sqlite_master where type='table' and name='%1';").arg(table))
              .toInt();
    const int pageSize = scalar(db, "pragma page_size;").toInt();
    if (page < 2 || pageSize < 512)
        return false;
    QRandomGenerator random(seed);
    QByteArray bytes(pageSize, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), pageSize / int(sizeof(quint32)));
    QFile file(db);
    return file.open(QIODevice::ReadWrite) && file.seek(qint64(page - 1) * pageSize) && file.write(bytes) == pageSize;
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
        QCOMPARE(scalar(db, "select group_concat(grind_time_100ths) from (select * from grinds order by grind_id);"),
                 QString("111,222"));
        QCOMPARE(scalar(db, "select group_concat(value) from (select * from counters order by counter_id);"),
                 QString("333,333,60,0,2,333"));
        QCOMPARE(count(db, "events", "where event_type_id = 10 and context = 'waiting'"), 1);
        QCOMPARE(count(db, "events", "where event_type_id = 1"), atStart ? 1 : 0);
        QCOMPARE(count(db, "events",
                       QString("where event_type_id = %1 and notification_type_id = %2")
                           .arg(int(T::SqliteEventType_ERROR_RAISE))
                           .arg(int(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME))),
                 1);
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
        QCOMPARE(count(db, "grinds"), 3);
        QCOMPARE(statisticsShots(*f.sqlite), 3);
        QCOMPARE(setAside(f.root).size(), 1);
        QVERIFY(!f.center.isListed(T::SqliteNotificationType_DB_ADD_GRIND));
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
