/*
 * Tests how SqliteInterface builds, upgrades or replaces its database. Each test puts a database
 * file in a known state under its own TestRoot, or leaves it missing, then lets create() or a
 * single script run on it. The result is read back with the sqlite3 helpers of DbTestUtil, and the
 * rows are compared with a reference database that sqlite3 itself builds from the master script.
 * That reference is made once, before the first test, and is the only state the tests share. The
 * notifications listed afterwards show which way create() took.
 */
#include "DbTestUtil.h"
#include "NotificationCenter.h"
#include "SqliteInterface.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using T = ZyrSqliteTypes;
using namespace DbTestUtil;
// QTest data columns need a type known to the meta-type system; migration_data() has columns of
// this one.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// A database as versions 1 and 2 knew it: no notification tables yet, error_types, events
// with an error id, event_types without "deprecated".
const char* kVersion2Schema = R"SQL(
CREATE TABLE "counters" ( "counter_id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "counter_name" VARCHAR(20) NOT NULL UNIQUE, "unit_id" INTEGER NOT NULL, "value" BIGINT NOT NULL );
CREATE TABLE "units" ( "unit_id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "unit_name" VARCHAR(20) NOT NULL UNIQUE, "label" VARCHAR(20) NOT NULL );
CREATE TABLE "recipe_modes" ( "recipe_mode_id" INTEGER NOT NULL, "recipe_mode_name" VARCHAR(20) NOT NULL UNIQUE, "description" VARCHAR(30), PRIMARY KEY("recipe_mode_id") );
CREATE TABLE "recipes" ( "recipe_id" INTEGER NOT NULL, "recipe_uuid" VARCHAR(37) NOT NULL UNIQUE, "recipe_name" VARCHAR(30) NOT NULL, "recipe_mode_id" INTEGER(1) NOT NULL DEFAULT 2, "porta_filter_index" INTEGER(1), PRIMARY KEY("recipe_id" AUTOINCREMENT) );
CREATE TABLE "grinds" ( "grind_id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "recipe_id" INTEGER NOT NULL, "timestamp" DATETIME NOT NULL, "grind_time_100ths" BIGINT NOT NULL );
CREATE TABLE "settings" ( "key" varchar(30) NOT NULL UNIQUE, "value" varchar(30), PRIMARY KEY("key") );
CREATE TABLE "event_types" ( "event_type_id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "event_name" VARCHAR(20) NOT NULL UNIQUE, "description" VARCHAR(255) );
CREATE TABLE "error_types" ( "error_type_id" INTEGER NOT NULL PRIMARY KEY, "error_name" VARCHAR(30) NOT NULL UNIQUE, "description" VARCHAR(255) );
CREATE TABLE "events" ( "event_id" INTEGER PRIMARY KEY AUTOINCREMENT, "timestamp" DATETIME NOT NULL, "event_type_id" INTEGER NOT NULL, "error_type_id" INTEGER, "context" VARCHAR(50) );
INSERT INTO settings VALUES ('Version', '2');
INSERT INTO units VALUES (1,'MILLISECONDS','[ms]'), (2,'SECONDS','[s]'), (4,'100TH_SECONDS','[1/100s]'), (5,'AMOUNT','[x]');
INSERT INTO counters VALUES (1,'TOTAL_MOTOR_ON_TIME',4,1234), (2,'DISC_USAGE_TIME',4,1000), (3,'STANDBY_TIME',2,60), (4,'SYSTEM_ON_TIME',2,120), (5,'TOTAL_GRIND_SHOTS',5,7), (6,'TOTAL_GRIND_TIME',4,1234);
INSERT INTO recipe_modes VALUES (0,'CLASSIC','CLASSIC MODE'), (1,'TIME','TIME MODE'), (2,'LIBRARY','LIBRARY MODE');
INSERT INTO recipes VALUES (1,'52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f','Classic',0,NULL), (2,'1efe7671-b365-4a3c-8cbb-90f0cf6a7baf','My Espresso',1,0);
INSERT INTO grinds (recipe_id, timestamp, grind_time_100ths) VALUES (1,'2020-01-02 10:00:00',250), (2,'2020-01-03 11:00:00',300);
INSERT INTO event_types (event_type_id, event_name) VALUES (1,'SYSTEM_RESTART'), (2,'ERROR_RAISE'), (3,'ERROR_GONE'), (22,'CHANGE_SHOW_DDD'), (41,'CHANGE_MCU_DECELERATION_TIME');
INSERT INTO error_types VALUES (1,'GRINDER_CHAMBER_OPENED',NULL), (2,'HOPPER_DISMOUNTED',NULL), (3,'ESP_INTERFACE_FAILED',NULL);
INSERT INTO events (timestamp, event_type_id, error_type_id, context) VALUES ('2020-01-02 09:00:00',1,0,'');
)SQL";

} // namespace

// Qt Test runs initTestCase() first, and fills the rows of a test from the slot of the same name
// with "_data" added.
class TstDatabaseMigration : public QObject
{
    Q_OBJECT

    QString m_reference; // a database built by sqlite3 from the master script

    // The path where create() looks for its database, so a file planted here beforehand is what it
    // finds.
    QString dbFile(const TestRoot& root) const { return root.file("/db_storage/ZyrSqlite.db"); }

    // Sorted, so that a comparison does not depend on the order in which the center lists its
    // notifications. The expected lists are compared as written and must therefore be in ascending
    // order of id.
    static QList<int> listed(const NotificationCenter& center)
    {
        QList<int> out;
        for (const Notification* n : center.notifications())
            out.append(n->typeId());
        std::sort(out.begin(), out.end());
        return out;
    }

private slots:
    void initTestCase()
    {
        // Static, because m_reference points into this directory and later tests still read it
        // after this function has returned.
        static TestRoot referenceRoot;
        QVERIFY(referenceRoot.isValid());
        m_reference = referenceRoot.file("/reference.db");
        QVERIFY(readScript(m_reference, masterScript()));
    }

    void freshDatabase()
    {
        // Locals are destroyed in reverse order: the SqliteInterface goes before the center whose
        // pointer it holds, and both go before the root with the files.
        TestRoot root;
        NotificationCenter center;
        center.create();
        SqliteInterface sqlite;
        // Set before create(), and far longer than a test runs, so that no timed flush gets in
        // between: the events table must still count 0 below, until flushBufferFile() is called.
        sqlite.setFlushTiming(3600 * 1000, 3600);
        sqlite.create(&center);
        const QString db = dbFile(root);
        QCOMPARE(scalar(db, "select value from settings where key='Version';"), QString("28"));
        QCOMPARE(count(db, "counters"), 6);
        QCOMPARE(count(db, "counters", "where value = 0"), 6);
        QCOMPARE(count(db, "event_types"), 49);
        QCOMPARE(scalar(db, "select group_concat(event_type_id) from event_types where deprecated = 1;"),
                 QString("22"));
        QCOMPARE(count(db, "notification_types"), 73);
        QCOMPARE(count(db, "notification_classes"), 4);
        QCOMPARE(count(db, "recipe_modes"), 4);
        QCOMPARE(count(db, "recipes"), 11);
        QCOMPARE(count(db, "units"), 5);
        QCOMPARE(count(db, "events"), 0);
        QCOMPARE(count(db, "grinds"), 0);
        // Finds the index by the text of its SQL, so its name does not matter. The helper returns
        // the count as text, hence the string "1".
        QCOMPARE(scalar(db,
                        "select count(*) from sqlite_master where type='index' and tbl_name='grinds' and sql like "
                        "'%timestamp%';"),
                 QString("1"));
        QCOMPARE(listed(center), QList<int>({ T::SqliteNotificationType_DB_CREATE_NEW_SCHEME }));
        // every table equals the one sqlite3 builds from the same script
        for (const char* table : { "counters", "event_types", "notification_types", "notification_classes",
                                   "recipe_modes", "recipes", "settings", "units" }) {
            // Sorting by the first column gives both databases the same row order, whatever order
            // the rows were inserted in.
            const QString sql = QString("select * from %1 order by 1;").arg(table);
            QCOMPARE(rows(db, sql), rows(m_reference, sql));
        }
        // the buffered restart event and the notification events reach the database with a flush
        QVERIFY(sqlite.flushBufferFile());
        QCOMPARE(count(db, "events", "where event_type_id = 1"), 1);
        QCOMPARE(count(db, "events", "where event_type_id = 2 and notification_type_id = 48"), 1);
    }

    // The second run works on tables that are already there and must report failure. The return
    // value alone would not show whether seed rows were doubled, so the counts are compared with
    // those of a fresh database.
    void masterTwiceAddsNothing()
    {
        TestRoot root;
        QVERIFY(readScript(dbFile(root), masterScript()));
        SqliteInterface sqlite;
        QVERIFY(!sqlite.executeSqlFile(":/DatabaseUpgrades/ZyrSqliteMaster.sql"));
        QCOMPARE(count(dbFile(root), "recipes"), 11);
        QCOMPARE(count(dbFile(root), "notification_types"), 73);
    }

    // The seed reaches up to recipe id 99999, and AUTOINCREMENT continues after the highest id, so
    // the first recipe added by a user gets 100000.
    void recipeInsertedAfterSeedGetsNextId()
    {
        TestRoot root;
        QVERIFY(readScript(dbFile(root), masterScript()));
        QCOMPARE(scalar(dbFile(root),
                        "insert into recipes (recipe_uuid, recipe_name) values ('u', 'n'); select max(recipe_id) from "
                        "recipes;"),
                 QString("100000"));
    }

    // Each row gives the state of the file before create(), the notifications already raised,
    // those listed afterwards, and whether the old file is set aside under a "broken" name.
    void migration_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QList<int>>("preRaised");
        QTest::addColumn<QList<int>>("expectedListed");
        QTest::addColumn<bool>("movedAside");
        const int created = T::SqliteNotificationType_DB_CREATE_NEW_SCHEME;
        const int createFailed = T::SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED;
        const int updateFailed = T::SqliteNotificationType_DB_UPDATE_FAILED;
        QTest::newRow("missing file") << "missing" << QList<int>{} << QList<int>{ created } << false;
        QTest::newRow("version 28") << "v28" << QList<int>{} << QList<int>{} << false;
        // Newer than the 28 that the scripts lead to: create() reports failure and leaves the
        // stored version at 29.
        QTest::newRow("version 29") << "v29" << QList<int>{} << QList<int>{ createFailed } << false;
        // The failure raised beforehand stands for an earlier attempt; an upgrade that succeeds
        // must take it off the list.
        QTest::newRow("version 27") << "v27" << QList<int>{ updateFailed } << QList<int>{} << false;
        QTest::newRow("version 2") << "v2" << QList<int>{} << QList<int>{} << false;
        // The ids stand in ascending order because listed() sorts its result.
        QTest::newRow("version 1") << "v1" << QList<int>{} << QList<int>{ updateFailed, createFailed } << false;
        QTest::newRow("garbage file") << "garbage" << QList<int>{} << QList<int>{ created } << true;
        QTest::newRow("truncated header") << "short" << QList<int>{} << QList<int>{ created } << true;
        // Cannot be opened: kept, and tried again later (the records wait in the buffer).
        QTest::newRow("directory") << "directory" << QList<int>{} << QList<int>{ updateFailed } << false;
    }

    void migration()
    {
        QFETCH(QString, setup);
        QFETCH(QList<int>, preRaised);
        QFETCH(QList<int>, expectedListed);
        QFETCH(bool, movedAside);
        TestRoot root;
        const QString db = dbFile(root);
        // Versions 1, 27, 28 and 29 are a current database with only the Version setting changed:
        // "v27" gives "27" through mid(1). Version 2 needs its real old tables, which the scripts
        // then convert.
        if (setup.startsWith("v") && setup != "v2") {
            QVERIFY(readScript(db, masterScript()));
            const QString version = setup.mid(1);
            bool ok = false;
            sqlite(db, QString("update settings set value='%1' where key='Version';").arg(version), &ok);
            QVERIFY(ok);
            if (setup == "v27") // what script 28 mends
                sqlite(db, "update notification_types set flags = 0 where notification_type_id = 70;", &ok);
        } else if (setup == "v2") {
            bool ok = false;
            sqlite(db, QString::fromUtf8(kVersion2Schema), &ok);
            QVERIFY(ok);
        } else if (setup == "garbage" || setup == "short") {
            // Leaving this block closes the file, which writes out the buffered bytes before
            // create() opens it. Six bytes are less than the header string of an SQLite file.
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(setup == "garbage" ? QByteArray(4096, 'x') : QByteArray("SQLite"));
        } else if (setup == "directory") {
            // A directory at the database's path exists but cannot be opened as a file.
            QVERIFY(QDir().mkpath(db));
        }

        NotificationCenter center;
        center.create();
        // Raised before create(), so that the upgrade finds them listed.
        for (int t : preRaised)
            center.raiseNotification(T::SqliteNotificationType(t));
        SqliteInterface sqlite;
        sqlite.setFlushTiming(3600 * 1000, 3600);
        sqlite.create(&center);

        QCOMPARE(listed(center), expectedListed);
        const QStringList aside = QDir(root.file("/db_storage")).entryList({ "ZyrSqlite.db.broken-*" });
        QCOMPARE(aside.size(), movedAside ? 1 : 0);
        // The file set aside must hold the same bytes as before. first() has an entry here because
        // the size was compared just above.
        if (setup == "garbage") {
            QFile f(root.file("/db_storage/" + aside.first()));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray(4096, 'x'));
        }
        if (setup == "directory") {
            QVERIFY(QFileInfo(db).isDir());
            return;
        }
        // Neither case is upgraded: the stored version must be the one written during setup, and
        // comparing the tables would say nothing more.
        if (setup == "v29" || setup == "v1") {
            QCOMPARE(scalar(db, "select value from settings where key='Version';"), setup.mid(1));
            return;
        }
        QCOMPARE(scalar(db, "select value from settings where key='Version';"), QString("28"));
        // Recipes and counters are not in this list: in the version 2 case they hold their own
        // values, such as 1234 in counter 1, and would differ from the reference.
        for (const char* table :
             { "event_types", "notification_types", "notification_classes", "recipe_modes", "units" }) {
            // The version 2 schema has four units, without id 3, while a fresh database has five.
            if (setup == "v2" && QString(table) == "units")
                continue; // rows no script touches stay as they were
            const QString sql = QString("select * from %1 order by 1;").arg(table);
            QCOMPARE(rows(db, sql), rows(m_reference, sql));
        }
        // An upgrade must keep the history and the renamed recipe. The old schema has only recipes
        // 1 and 2, so the four from 99996 upwards come from the scripts.
        if (setup == "v2") {
            QCOMPARE(count(db, "grinds"), 2);
            QCOMPARE(scalar(db, "select value from counters where counter_id = 1;"), QString("1234"));
            QCOMPARE(scalar(db, "select recipe_name from recipes where recipe_id = 2;"), QString("My Espresso"));
            QCOMPARE(count(db, "recipes", "where recipe_id >= 99996"), 4);
            QCOMPARE(count(db, "sqlite_master", "where name = 'error_types'"), 0);
        }
    }

    // Both rows start from version 2, which has no notification_types table, so row 74 must come
    // from a script up to 26. One script further, it must be gone.
    void scriptSteps_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("row74");
        QTest::newRow("up to 26 has row 74") << 2 << 26 << 1;
        QTest::newRow("27 removes it") << 2 << 27 << 0;
    }

    // Runs the scripts of a version-2 database up to a given version by hand.
    void scriptSteps()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, row74);
        TestRoot root;
        const QString db = dbFile(root);
        bool ok = false;
        sqlite(db, QString::fromUtf8(kVersion2Schema), &ok);
        QVERIFY(ok);
        SqliteInterface sqlite;
        // Script n leads from version n - 1 to n, so 2 to 26 runs scripts 3 to 26. create() is not
        // called, as it would run the upgrade through to 28. The number in the message tells which
        // script failed.
        for (int n = from + 1; n <= to; ++n)
            QVERIFY2(sqlite.executeSqlFile(QString(":/DatabaseUpgrades/db_upgrade_%1.sql").arg(n),
                                           SqliteInterface::StopAtFirstFailure),
                     qPrintable(QString::number(n)));
        QCOMPARE(scalar(db, "select value from settings where key='Version';"), QString::number(to));
        QCOMPARE(count(db, "notification_types", "where notification_type_id = 74"), row74);
    }

    // In SQLite, raise(abort) undoes only the statement that failed; earlier statements of a
    // transaction stay until it is rolled back. A Version still at 27 therefore shows that the
    // whole script was undone.
    void failingUpgradeScriptIsAllOrNothing()
    {
        TestRoot root;
        const QString db = dbFile(root);
        QVERIFY(readScript(db, masterScript()));
        bool ok = false;
        // a trigger refuses script 28's row: its Version update must not stick either
        sqlite(db,
               "update settings set value='27' where key='Version'; "
               "create trigger refuse before insert on notification_types begin select raise(abort, 'refused'); end;",
               &ok);
        QVERIFY(ok);
        NotificationCenter center;
        center.create();
        SqliteInterface sqlite;
        sqlite.setFlushTiming(3600 * 1000, 3600);
        // create() finds version 27 and already tries the upgrade against the trigger. The direct
        // call below tries once more, to check the return value, and must fail in the same way.
        sqlite.create(&center);
        QVERIFY(!sqlite.doDatabaseUpdate(27));
        QVERIFY(center.isListed(T::SqliteNotificationType_DB_UPDATE_FAILED));
        QCOMPARE(scalar(db, "select value from settings where key='Version';"), QString("27"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstDatabaseMigration)
#include "tst_databasemigration.moc"
