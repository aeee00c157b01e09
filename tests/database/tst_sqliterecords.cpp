/*
 * Runs the record keeping of SqliteInterface against a database built afresh for each test and
 * checks both ends of its path: the SQL text waiting in the buffer file and the rows found after
 * flushBufferFile(). Grinds, events and changes to known recipes wait in the buffer, while a new
 * recipe reaches its table at once. Several tests count buffer lines or expect an empty
 * notification center, so they rely on init() leaving both empty. Failures are provoked with
 * triggers and with renamed or dropped tables, then followed through return values, log messages
 * and notifications.
 */
#include "BufferedQueryWriter.h"
#include "DatabaseFixture.h"
#include "DbTestUtil.h"

#include <QFile>
#include <QtTest>

using T = ZyrSqliteTypes;
using namespace DbTestUtil;

namespace {
// UUIDs of two recipes that a fresh database already holds, so addGrind() accepts them; kEspresso
// resolves to recipe id 99997.
const QString kClassic = "52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f";
const QString kEspresso = "e261f9d6-7f4e-11ee-b962-0242ac120002";
} // namespace

// Events, grinds, counters, recipes and lookup lists against a real database.
class TstSqliteRecords : public QObject
{
    Q_OBJECT

    std::unique_ptr<DatabaseFixture> m_fixture;

    // Returns the records still waiting in the buffer file. The filter keeps lines that do not
    // start with a hyphen, which drops the batch line. A file that cannot be opened gives an empty
    // list, so callers cannot tell it from a buffer with no records.
    QStringList bufferLines() const
    {
        QFile f(m_fixture->root.file("/log/SqlBuffer.sql"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // One record a line; the first line names the batch.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^[^-]"));
    }

    // Reads the stored value as text, straight from the table. Increments still in the buffer do
    // not show here, so flush before calling it.
    QString counter(int id) const
    {
        return scalar(m_fixture->db(), QString("select value from counters where counter_id = %1;").arg(id));
    }

private slots:
    // The second flush covers whatever removing the notification adds to the buffer. Without it
    // the tests that expect an exact number of buffered lines could count records from the setup.
    void init()
    {
        m_fixture = std::make_unique<DatabaseFixture>();
        QVERIFY(m_fixture->root.isValid());
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        m_fixture->center.removeNotification(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
    }

    // Objects released with deleteLater() are destroyed here, before the next init() builds
    // another fixture, instead of whenever an event loop next runs.
    void cleanup()
    {
        m_fixture.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Follows one grind through both stages. A time of 250 adds 250 to counters 1, 2 and 6, while
    // counter 5 goes up by 1 because it counts grinds, not time.
    void grindOfKnownRecipe()
    {
        QVERIFY(m_fixture->sqlite->addGrind(kEspresso, 250));
        // The grind and its four counters in this order, as one record: one line, one write.
        const QStringList lines = bufferLines();
        QCOMPARE(lines.size(), 1);
        // The lookbehind splits at a space that follows a semicolon and leaves the semicolon on
        // its statement, so the comparisons below include it.
        const QStringList statements = lines.at(0).split(QRegularExpression("(?<=;) "));
        QCOMPARE(statements.size(), 5);
        QVERIFY(statements.at(0).startsWith(
            "insert into grinds ( recipe_id, timestamp, grind_time_100ths ) values ( 99997, '"));
        QVERIFY(statements.at(0).endsWith("', 250 );"));
        QCOMPARE(statements.at(1), QString("update counters set value=value+250 where counter_id=1;"));
        QCOMPARE(statements.at(2), QString("update counters set value=value+250 where counter_id=2;"));
        QCOMPARE(statements.at(3), QString("update counters set value=value+1 where counter_id=5;"));
        QCOMPARE(statements.at(4), QString("update counters set value=value+250 where counter_id=6;"));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(count(m_fixture->db(), "grinds", "where recipe_id = 99997 and grind_time_100ths = 250"), 1);
        // A date and time down to the second takes 19 characters: 10 for the date, 1 separator and
        // 8 for the time. No where clause is needed because this grind is the only row.
        QCOMPARE(scalar(m_fixture->db(), "select timestamp from grinds;").size(), 19);
        QCOMPARE(counter(1), QString("250"));
        QCOMPARE(counter(2), QString("250"));
        QCOMPARE(counter(5), QString("1"));
        QCOMPARE(counter(6), QString("250"));
        QVERIFY(m_fixture->center.isEmpty());
    }

    // An unknown UUID resolves to recipe id 0. addGrind() then returns false and writes no grinds
    // row, yet the counters still advance, so false does not mean that nothing was recorded.
    void grindOfUnknownRecipe()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("illegal recipe ID 0 for UUID"));
        QVERIFY(!m_fixture->sqlite->addGrind("00000000-0000-0000-0000-000000000000", 300));
        const QStringList lines = bufferLines();
        QCOMPARE(lines.filter(QRegularExpression("^update counters")).size(), 1);
        // The four updates share one line, so the line count above is 1 and the statements have to
        // be counted inside it.
        QCOMPARE(lines.filter(QRegularExpression("^update counters")).at(0).count("update counters"), 4);
        QVERIFY(lines.filter("grinds").isEmpty());
        // The values at the end are event type 2, recipe 0, notification 44 and the context.
        // events() shows the same type 2 for a raised notification.
        QCOMPARE(lines.filter(QRegularExpression("^insert into events .*, 2, 0, 44, '' \\);$")).size(), 1);
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_ADD_GRIND));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(count(m_fixture->db(), "grinds"), 0);
        QCOMPARE(counter(5), QString("1"));
        QCOMPARE(counter(6), QString("300"));
    }

    void grindNotBuffered_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<uint>("time");
        QTest::newRow("empty uuid") << QString() << 100u;
        QTest::newRow("zero time") << kClassic << 0u;
    }

    // Unlike an unknown recipe, these inputs are refused outright: not even the counter updates
    // reach the buffer. The warning is announced for the empty UUID only, because QTest fails a
    // test whose ignored message never arrives.
    void grindNotBuffered()
    {
        QFETCH(QString, uuid);
        QFETCH(uint, time);
        if (uuid.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "addGrind(): skip illegal empty recipe UUID");
        QVERIFY(!m_fixture->sqlite->addGrind(uuid, time));
        QVERIFY(bufferLines().isEmpty());
    }

    // An unknown UUID does not stop an event: it is stored with recipe id 0. The overload that
    // takes only a type stores 0 for both recipe and notification.
    void events()
    {
        QVERIFY(m_fixture->sqlite->addEvent(T::SqliteEventType_RECIPE_CHANGE, kEspresso,
                                            T::SqliteNotificationType_UNKNOWN, "x"));
        QVERIFY(m_fixture->sqlite->addEvent(T::SqliteEventType_RECIPE_DELETE, "not-a-recipe",
                                            T::SqliteNotificationType_UNKNOWN, ""));
        QVERIFY(m_fixture->sqlite->addEvent(int(T::SqliteEventType_CHANGE_BRIGHTNESS)));
        QVERIFY(m_fixture->sqlite->raiseNotification(T::SqliteNotificationType_DDD1_FAILED, "c"));
        QVERIFY(m_fixture->sqlite->removeNotification(T::SqliteNotificationType_DDD1_FAILED, ""));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        // Each event becomes type:recipe:notification:context, so raising notification 5 with
        // context c reads 2:0:5:c and removing it gives type 3. The where clause leaves out event
        // type 1 and notification 48, so only the five events written above are compared, in
        // event_id order.
        QCOMPARE(scalar(m_fixture->db(),
                        "select group_concat(event_type_id || ':' || recipe_id || ':' || notification_type_id || ':' "
                        "|| context, ' ') "
                        "from (select * from events where event_type_id <> 1 and notification_type_id <> 48 order by "
                        "event_id);"),
                 QString("5:99997:0:x 14:0:0: 19:0:0: 2:0:5:c 3:0:5:"));
    }

    // Each call adds 60, so the counters hold seconds: two calls give 120 and one gives 60.
    void minuteCounters()
    {
        m_fixture->sqlite->incrementSystemOnTimeCounterByMinute();
        m_fixture->sqlite->incrementSystemOnTimeCounterByMinute();
        m_fixture->sqlite->incrementStandbyTimeCounterByMinute();
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(counter(4), QString("120"));
        QCOMPARE(counter(3), QString("60"));
    }

    // queryCounter() reads the table only. The buffered 500 stays invisible until the flush, so
    // callers that need the current total must flush first.
    void queryCounterDoesNotFlush()
    {
        unsigned int value = 0;
        QVERIFY(m_fixture->sqlite->addGrind(kClassic, 500));
        QVERIFY(m_fixture->sqlite->queryCounter(T::SqliteCounter_DISC_USAGE_TIME, value));
        QCOMPARE(value, 0u);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QVERIFY(m_fixture->sqlite->queryCounter(T::SqliteCounter_DISC_USAGE_TIME, value));
        QCOMPARE(value, 500u);
    }

    // A missing row returns false and sets the value to 0xFFFFFFFF, but raises no notification;
    // that is kept for a query that fails.
    void queryCounterWithoutRow()
    {
        unsigned int value = 0;
        QVERIFY(!m_fixture->sqlite->queryCounter(T::SqliteCounter_UNKNOWN, value));
        QCOMPARE(value, 0xFFFFFFFFu);
        QVERIFY(m_fixture->center.isEmpty());
    }

    // The pending +700 must be written before the counter is zeroed. If the reset came first, the
    // later flush would add 700 to the new zero. Counter 1 and the grind itself keep their values.
    void resetCounterFlushesFirst()
    {
        QVERIFY(m_fixture->sqlite->addGrind(kClassic, 700));
        QVERIFY(m_fixture->sqlite->resetCounter(T::SqliteCounter_DISC_USAGE_TIME));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(counter(2), QString("0"));
        QCOMPARE(counter(1), QString("700"));
        QCOMPARE(count(m_fixture->db(), "grinds"), 1);
    }

    // A failed reset or query raises its own notification, and the next success of the same call
    // removes it again.
    void counterFailuresRaiseAndClear()
    {
        bool ok = false;
        sqlite(m_fixture->db(),
               "create trigger refuse before update on counters begin select raise(abort, 'refused'); end;", &ok);
        QVERIFY(ok);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("resetCounter\\(\\): failed to update counter"));
        QVERIFY(!m_fixture->sqlite->resetCounter(T::SqliteCounter_DISC_USAGE_TIME));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("resetCounter\\(\\): failed to update counter"));
        QVERIFY(!m_fixture->sqlite->resetCounter(T::SqliteCounter_DISC_USAGE_TIME));
        // Two failures in a row leave one entry, so a repeated notification is not listed twice.
        QCOMPARE(m_fixture->center.notifications().size(), 1);
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_RESET_COUNTER));
        sqlite(m_fixture->db(), "drop trigger refuse;", &ok);
        QVERIFY(m_fixture->sqlite->resetCounter(T::SqliteCounter_DISC_USAGE_TIME));
        QVERIFY(m_fixture->center.isEmpty());

        unsigned int value = 0;
        // With the table out of the way the query itself fails, which is a different case from a
        // missing row.
        sqlite(m_fixture->db(), "alter table counters rename to counters_away;", &ok);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("queryCounter\\(\\): failed to read counter"));
        QVERIFY(!m_fixture->sqlite->queryCounter(T::SqliteCounter_DISC_USAGE_TIME, value));
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_QUERY_COUNTER));
        sqlite(m_fixture->db(), "alter table counters_away rename to counters;", &ok);
        QVERIFY(m_fixture->sqlite->queryCounter(T::SqliteCounter_DISC_USAGE_TIME, value));
        QVERIFY(m_fixture->center.isEmpty());
    }

    // An unknown UUID is inserted directly, since its new id is needed at once; a known one is
    // updated through the buffer.
    void changeRecipe()
    {
        const QString uuid = "11111111-2222-3333-4444-555555555555";
        QVERIFY(m_fixture->sqlite->changeRecipe(uuid, "New", 1, T::SqliteRecipeMode_TIME));
        QCOMPARE(m_fixture->sqlite->recipeId(uuid), 100000);
        QCOMPARE(scalar(m_fixture->db(),
                        "select recipe_name || ':' || porta_filter_index || ':' || recipe_mode_id from recipes where "
                        "recipe_id = 100000;"),
                 QString("New:1:1"));
        QVERIFY(bufferLines().isEmpty());
        QVERIFY(m_fixture->sqlite->changeRecipe(uuid, "Renamed", 2, T::SqliteRecipeMode_LIBRARY));
        QCOMPARE(bufferLines().size(), 1);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        // Name and filter index change, but the mode stays 1 although LIBRARY was passed: the mode
        // is set on insert only.
        QCOMPARE(scalar(m_fixture->db(),
                        "select recipe_name || ':' || porta_filter_index || ':' || recipe_mode_id from recipes where "
                        "recipe_id = 100000;"),
                 QString("Renamed:2:1"));

        bool ok = false;
        sqlite(m_fixture->db(),
               "create trigger refuse before insert on recipes begin select raise(abort, 'refused'); end;", &ok);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("changeRecipe\\(\\): failed to insert new recipe"));
        QVERIFY(!m_fixture->sqlite->changeRecipe("other", "Other", 0, T::SqliteRecipeMode_TIME));
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_INSERT_RECIPE));
        QCOMPARE(m_fixture->sqlite->recipeId("other"), 0);
        sqlite(m_fixture->db(), "drop trigger refuse;", &ok);
        QVERIFY(m_fixture->sqlite->changeRecipe("other", "Other", 0, T::SqliteRecipeMode_TIME));
        QVERIFY(!m_fixture->center.isListed(T::SqliteNotificationType_DB_INSERT_RECIPE));
        // The refused insert used up no id, so the retry gets 100001, the one after 100000.
        QCOMPARE(m_fixture->sqlite->recipeId("other"), 100001);
    }

    // The list is the recipes table, every row of it: rows are never deleted, so a recipe
    // that has gone stays listed under its last name, and a new one adds a row.
    void recipeNamesAreEveryRow()
    {
        SqliteInterface& sqlite = *m_fixture->sqlite;
        const QMap<int, QString> factory = sqlite.getRecipeNames();
        QCOMPARE(factory.size(), 11);
        QCOMPARE(factory.value(1), QString("Classic"));
        QCOMPARE(factory.value(7), QString("Recipe 6"));

        const QString added = "11111111-2222-3333-4444-555555555555";
        QVERIFY(sqlite.changeRecipe(added, "New", 1, T::SqliteRecipeMode_TIME));
        // This UUID belongs to recipe 2, so the call renames a row instead of adding one. No flush
        // follows, yet the list read below must already show the new name.
        QVERIFY(sqlite.changeRecipe("1efe7671-b365-4a3c-8cbb-90f0cf6a7baf", "Lungo", 0, T::SqliteRecipeMode_TIME));
        QMap<int, QString> expected = factory;
        expected.insert(100000, "New");
        expected.insert(2, "Lungo");
        QCOMPARE(sqlite.getRecipeNames(), expected);
        QCOMPARE(count(m_fixture->db(), "recipes"), 12);
    }

    // The flag of getEventTypes() decides whether type 22 is included, which accounts for 48
    // entries against 49.
    void lookupLists()
    {
        QCOMPARE(m_fixture->sqlite->getEventTypes(false).size(), 48);
        QVERIFY(!m_fixture->sqlite->getEventTypes(false).contains(22));
        QCOMPARE(m_fixture->sqlite->getEventTypes(true).size(), 49);
        QCOMPARE(m_fixture->sqlite->getEventTypes(true).value(22), QString("CHANGE_SHOW_DDD"));
        const auto types = m_fixture->sqlite->getNotificationTypes();
        QCOMPARE(types.size(), 73);
        QCOMPARE(types.firstKey(), 1);
        QCOMPARE(types.value(73), QString("MOTOR_TIMEOUT"));
        QCOMPARE(m_fixture->sqlite->getRecipeNames().value(99999), QString("Turkish"));
        QCOMPARE(m_fixture->sqlite->getRecipeNames().size(), 11);
        QCOMPARE(m_fixture->sqlite->getRecipeModes(),
                 (QMap<int, QString>{ { 0, "CLASSIC" }, { 1, "TIME" }, { 2, "LIBRARY" }, { 3, "PURGE" } }));
        bool ok = false;
        // A failed lookup query logs a warning and returns an empty map, so callers cannot tell it
        // from an empty table.
        sqlite(m_fixture->db(), "drop table recipe_modes;", &ok);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^getRecipeModes\\(\\): query failed"));
        QVERIFY(m_fixture->sqlite->getRecipeModes().isEmpty());
    }

    // While the busy check returns true, opening the connection polls it again and keeps handling
    // events in between.
    void scopedConnectionWaitsForTheWorker()
    {
        int polls = 0;
        bool timerRan = false;
        m_fixture->sqlite->setBusyPollIntervalMs(1);
        // Returns true for polls 1 to 9 and false on the 10th, which ends the wait; the final
        // count of 10 shows that polling stops there.
        m_fixture->sqlite->setBusyCheck([&] { return ++polls < 10; });
        // A zero timer fires only when events are processed, so it proves that the wait does not
        // block the thread.
        QTimer::singleShot(0, this, [&] { timerRan = true; });
        unsigned int value = 0;
        QVERIFY(m_fixture->sqlite->queryCounter(T::SqliteCounter_SYSTEM_ON_TIME, value));
        QVERIFY(timerRan); // events ran during the wait
        QCOMPARE(polls, 10);
    }
};

// Supplies main() with a QCoreApplication, which the timer and the posted events need. The moc
// include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstSqliteRecords)
#include "tst_sqliterecords.moc"
