/*
 * Builds one database from the master script, then compares its rows with the tables and enums
 * compiled into ZyrSqliteTypes. initTestCase() has to fill m_db before query() can be used; each
 * query() starts the sqlite3 tool again and hands the rows back as JSON objects. The tests only
 * select from the file, so they can share it. The expected row counts are written out, so a new
 * type has to be entered here too.
 */
#include "PlatformRunner.h"
#include "TestRoot.h"
#include "ZyrSqliteTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QtTest>

// The type registry against the database the master script builds, read back with the
// real sqlite3 tool: both must carry the same ids, names, texts, classes and flags.
class TstZyrSqliteTypes : public QObject
{
    Q_OBJECT

    TestRoot* m_root = nullptr;
    QString m_db;

    // Gives one object per row, keyed by column name or alias. A failed run only warns, and output
    // that is not JSON parses to an empty array, so callers check the number of rows before they
    // look at the content.
    QJsonArray query(const QString& sql)
    {
        const auto r = Runel::PlatformRunner::run("sqlite3", { "-json", m_db, sql });
        if (!r.succeeded())
            qWarning() << r.standardError;
        return QJsonDocument::fromJson(r.standardOutput).array();
    }

private slots:
    void initTestCase()
    {
        m_root = new TestRoot;
        QVERIFY(m_root->isValid());
        m_db = m_root->file("/db_storage/types.db");
        const QString master = TestRoot::sourceDir() + "/resources/DatabaseUpgrades/ZyrSqliteMaster.sql";
        const auto r = Runel::PlatformRunner::run("sqlite3", { m_db, ".read " + master });
        QVERIFY2(r.succeeded(), r.standardError.constData());
    }

    void cleanupTestCase() { delete m_root; }

    void notificationRowsEqualTheDatabase()
    {
        const QJsonArray rows = query("select * from notification_types order by notification_type_id;");
        // Also keeps rows.at(i - 1) in range: the ids run from 1 to 73 without a gap, so id 1 is
        // at index 0 and id 73 at index 72.
        QCOMPARE(rows.size(), 73);
        for (int i = 1; i <= 73; ++i) {
            const QJsonObject row = rows.at(i - 1).toObject();
            const auto* def = ZyrSqliteTypes::notificationDefinition(i);
            QVERIFY(def);
            QCOMPARE(def->id, i);
            QCOMPARE(row.value("notification_type_id").toInt(), i);
            QCOMPARE(row.value("notification_name").toString(), def->name);
            QCOMPARE(row.value("description").toString(), def->description);
            QCOMPARE(row.value("short_info").toString(), def->shortInfo);
            QCOMPARE(row.value("long_info").toString(), def->longInfo);
            QCOMPARE(row.value("flags").toInt(), def->flags);
            QCOMPARE(row.value("notification_class_id").toInt(), def->classId);
            QCOMPARE(ZyrSqliteTypes::notificationName(i), def->name);
            // Compares addresses: the definition is the array's own element, and the id is its
            // index.
            QCOMPARE(&ZyrSqliteTypes::m_theNotifications[i], def);
        }
    }

    void flagsUsedByTheTable()
    {
        for (int i = 1; i <= 73; ++i) {
            const int flags = ZyrSqliteTypes::notificationDefinition(i)->flags;
            // 3 is 2 with bit 0 added, so this refuses bit 0 on its own; on failure the message
            // names the id.
            QVERIFY2(flags == 0 || flags == 2 || flags == 3, qPrintable(QString::number(i)));
            const bool recoverable = flags & ZyrSqliteTypes::NotificationFlag_RECOVERABLE;
            // Works both ways: these four ids must have the flag and the others must not.
            QCOMPARE(recoverable, i == 3 || i == 4 || i == 10 || i == 40);
        }
    }

    void eventTypesEqualTheDatabase()
    {
        const QJsonArray rows = query("select * from event_types order by event_type_id;");
        QCOMPARE(rows.size(), 49);
        for (const auto& v : rows) {
            const QJsonObject row = v.toObject();
            const int id = row.value("event_type_id").toInt();
            // Id 22 keeps its row in the database, marked deprecated, while the code gives it no
            // name. It has to skip the checks below, which expect deprecated to be 0.
            if (id == 22) {
                QCOMPARE(row.value("event_name").toString(), QString("CHANGE_SHOW_DDD"));
                QCOMPARE(row.value("deprecated").toInt(), 1);
                QVERIFY(ZyrSqliteTypes::eventName(22).isEmpty());
                continue;
            }
            QCOMPARE(row.value("deprecated").toInt(), 0);
            QCOMPARE(ZyrSqliteTypes::eventName(id), row.value("event_name").toString());
        }
        QCOMPARE(int(ZyrSqliteTypes::SqliteEventType_LAST), 50);
    }

    void smallTablesEqualTheEnums_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("enumName");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("rowCount");
        // The aliases id and name let one test function read tables whose columns are named
        // differently.
        QTest::newRow("counters") << "select counter_id id, counter_name name from counters order by 1;"
                                  << "SqliteCounters"
                                  << "SqliteCounter_" << 6;
        QTest::newRow("recipe_modes") << "select recipe_mode_id id, recipe_mode_name name from recipe_modes order by 1;"
                                      << "SqliteRecipeModes"
                                      << "SqliteRecipeMode_" << 4;
        QTest::newRow("classes")
            << "select notification_class_id id, notification_class name from notification_classes order by 1;"
            << "SqliteNotificationClass"
            << "" << 4;
    }

    void smallTablesEqualTheEnums()
    {
        QFETCH(QString, sql);
        QFETCH(QString, enumName);
        QFETCH(QString, prefix);
        QFETCH(int, rowCount);
        const QMetaObject& mo = ZyrSqliteTypes::staticMetaObject;
        const QMetaEnum me = mo.enumerator(mo.indexOfEnumerator(enumName.toLatin1()));
        // An unknown enum name gives index -1 and with it an invalid QMetaEnum.
        QVERIFY(me.isValid());
        const QJsonArray rows = query(sql);
        QCOMPARE(rows.size(), rowCount);
        for (const auto& v : rows) {
            const QJsonObject row = v.toObject();
            // valueToKey() returns null for an id without an enumerator; that becomes an empty
            // string, which fails against the row's name.
            QCOMPARE(prefix + row.value("name").toString(),
                     QString::fromLatin1(me.valueToKey(row.value("id").toInt())));
        }
    }

    void unknownTypesHaveNoDefinition_data()
    {
        QTest::addColumn<int>("type");
        // 0 and 74 lie directly outside the valid ids 1 to 73.
        QTest::newRow("unknown") << 0;
        QTest::newRow("last") << 74;
        QTest::newRow("negative") << -1;
        QTest::newRow("far") << 1000;
    }

    void unknownTypesHaveNoDefinition()
    {
        QFETCH(int, type);
        QVERIFY(!ZyrSqliteTypes::notificationDefinition(type));
    }

    void rowZeroIsUnknown()
    {
        // Slot 0 holds a filled row even though notificationDefinition(0) gives null, so it is
        // read from the array directly.
        const auto& row = ZyrSqliteTypes::m_theNotifications[0];
        QCOMPARE(row.id, 0);
        QCOMPARE(row.name, QString("UNKNOWN"));
        QCOMPARE(row.flags, 0);
        QCOMPARE(row.classId, int(ZyrSqliteTypes::None));
    }

    void metaEnumNames()
    {
        QCOMPARE(QString(QMetaEnum::fromType<ZyrSqliteTypes::SqliteNotificationType>().name()),
                 QString("SqliteNotificationType"));
        QCOMPARE(QString(QMetaEnum::fromType<ZyrSqliteTypes::SqliteNotificationType>().valueToKey(5)),
                 QString("SqliteNotificationType_DDD1_FAILED"));
    }
};

QTEST_GUILESS_MAIN(TstZyrSqliteTypes)
#include "tst_zyrsqlitetypes.moc"
