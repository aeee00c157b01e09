/*
 * Checks the statistics query of the SQLite interface, which runs on a worker thread, by comparing
 * its records with those of a separate reference query on the same file. A test opens a database,
 * starts a query for a TimePeriod, waits in the event loop for queryFinished or queryAborted and
 * then reads the result. The start fills in the dates of the period, so the reference is built
 * after it. Records from both sides are turned into the same text form, with counters kept apart
 * from recipes. Further tests cover refusal, abort, restart, failures on the worker and
 * destruction during a run.
 */
#include "DatabaseFixture.h"
#include "EventWait.h"
#include "SqlQueryWorker.h"
#include "StatisticsRecord.h"
#include "StatisticsTestUtil.h"
#include "TimePeriod.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace StatisticsTestUtil;

namespace {

// Recipe ids in the form addGrind() takes. The grinds stored under them come back as "Recipe 1" in
// mode TIME and "Classic" in mode CLASSIC.
const QString kTimeRecipe1 = QStringLiteral("1efe7671-b365-4a3c-8cbb-90f0cf6a7baf");
const QString kClassic = QStringLiteral("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f");

// Gives "name|mode|porta-filter|shots|time", for example "Recipe 1|TIME|0|2|400", with the time in
// hundredths of a second. referenceRecords() uses the same layout, and the two must change
// together.
QString describe(const StatisticsRecord& r)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(r.name(), r.modeName())
        .arg(r.portaFilterIndex())
        .arg(r.shotsNum())
        .arg(r.grindTime100ths());
}

// Whether this process holds a read lock on the file, as SQLite does while a statement reads.
// Looked up in the kernel's lock table: a probe through SQLite would take locks of its own
// that can hold the reader back, and an own descriptor on the file would drop SQLite's locks
// when closed.
bool holdsReadLock(const QString& file)
{
    // The lock table names files by device and inode, not by path, so the inode is looked up
    // first. stat() opens no descriptor on the file.
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    // Without a readable lock table the answer is false, and a caller waiting for a reader runs
    // into its timeout.
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    // The leading colon makes the whole inode number match: ":5678" fits "08:01:5678" but not
    // "08:01:15678".
    const QByteArray inodeSuffix = ':' + QByteArray::number(quint64(st.st_ino));
    // "1: POSIX  ADVISORY  READ 1234 08:01:5678 1073741826 1073742335"
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // simplified() reduces the padding between the columns to single blanks, so the indexes
        // hold: 1 is the lock class, 3 the kind, 4 the process and 5 the file. The size check
        // comes first because the last line of the table is empty.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) == "POSIX" && fields.at(3) == "READ" && fields.at(4) == pid
            && fields.at(5).endsWith(inodeSuffix))
            return true;
    }
    return false;
}

// Leaves out the counter records and keeps the order of the rest, so a comparison also checks the
// sorting.
QStringList recipeRecords(const QList<StatisticsRecord>& records)
{
    QStringList out;
    for (const StatisticsRecord& r : records)
        if (r.modeName() != QLatin1String("COUNTERS"))
            out << describe(r);
    return out;
}

// The counterpart of recipeRecords(): the records in mode COUNTERS, which do not depend on the
// period.
QStringList counterRecords(const QList<StatisticsRecord>& records)
{
    QStringList out;
    for (const StatisticsRecord& r : records)
        if (r.modeName() == QLatin1String("COUNTERS"))
            out << describe(r);
    return out;
}

// Takes the dates from the period, so the period must already have gone through a start that set
// them. The text has the layout of describe().
QStringList referenceRecords(const QString& db, const TimePeriod& period)
{
    QStringList out;
    const QJsonArray result = rows(db,
                                   referenceQuery(period.fromDate().toString(QStringLiteral("yyyyMMdd")),
                                                  period.toDate().toString(QStringLiteral("yyyyMMdd"))));
    for (const QJsonValue& v : result) {
        const QJsonObject o = v.toObject();
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(o.value("recipe_name").toString(), o.value("recipe_mode_name").toString())
                   .arg(o.value("porta_filter_index").toInt())
                   .arg(o.value("shots_num").toInt())
                   .arg(o.value("grind_time").toInt());
    }
    return out;
}

} // namespace

class TstStatisticsQuery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_seedDir;
    // Lies inside m_seedDir and disappears with it.
    QString m_seedFile;

private slots:
    void initTestCase()
    {
        // One seeded database; every test works on its own copy.
        QVERIFY(m_seedDir.isValid());
        m_seedFile = m_seedDir.filePath(QStringLiteral("seeded.db"));
        DatabaseFixture f;
        QVERIFY(f.root.isValid());
        QVERIFY(sqlite(f.db(), seedGrindsSql(20000, 400)));
        // The id in the sum gives the counters different values, so a mix-up would be noticed:
        // 4244 belongs to id 2, 4247 to id 5 and 4248 to id 6.
        QVERIFY(sqlite(f.db(), QStringLiteral("update counters set value = 4242 + counter_id;")));
        QVERIFY(QFile::copy(f.db(), m_seedFile));
    }

    void resultsEqualTheReference_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("sunday");
        // Relies on the period types being consecutive numbers from TODAY to LAST_YEAR; a type
        // added outside that range would not be tested.
        for (int type = TimePeriod::TODAY; type <= TimePeriod::LAST_YEAR; ++type) {
            for (bool sunday : { false, true }) {
                const QString name
                    = TimePeriod::name(TimePeriod::TimePeriodType(type)) + (sunday ? " (Sunday)" : " (Monday)");
                QTest::newRow(qPrintable(name)) << type << sunday;
            }
        }
    }

    void resultsEqualTheReference()
    {
        QFETCH(int, type);
        QFETCH(bool, sunday);
        DatabaseFixture f(m_seedFile);
        // Set before the start, which works out the dates of the period.
        f.startOfWeekSunday = sunday;
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        QSignalSpy aborted(f.sqlite.get(), &SqliteInterface::queryAborted);

        TimePeriod period(static_cast<TimePeriod::TimePeriodType>(type));
        QVERIFY(f.sqlite->startQueryStatisticsResult(period));
        QVERIFY(period.fromDate().isValid());
        ZYR_TRY_VERIFY(finished.count() >= 1, 10000);
        QCOMPARE(aborted.count(), 0);

        const QStringList expected = referenceRecords(f.db(), period);
        // Without this check, two empty lists would compare as equal and prove nothing.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(recipeRecords(f.sqlite->statisticsResult()), expected);
        QCOMPARE(
            counterRecords(f.sqlite->statisticsResult()),
            QStringList({ "Disc Usage|COUNTERS|0|0|4244", "Shots|COUNTERS|0|4247|0", "Grind Time|COUNTERS|0|0|4248" }));
        QVERIFY(!f.center.isListed(ZyrSqliteTypes::SqliteNotificationType_DB_QUERY_STATISTICS_RESULT));
    }

    // Refusal is checked at both levels, first on the worker itself and then on the interface. The
    // first run must go on undisturbed and deliver the records of its own period.
    void secondStartWhileRunningIsRefused()
    {
        DatabaseFixture f(m_seedFile);
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        TimePeriod first(TimePeriod::CURRENT_YEAR);
        TimePeriod second(TimePeriod::TODAY);
        QVERIFY(f.sqlite->startQueryStatisticsResult(first));
        // Has to precede the call. It keeps the expected message out of the log, and the test
        // fails if the message does not come.
        QTest::ignoreMessage(QtCriticalMsg, "execThreaded(): thread is already running");
        QVERIFY(!f.sqlite->queryWorker()->execThreaded(QStringLiteral("select 1;")));
        QVERIFY(!f.sqlite->startQueryStatisticsResult(second));
        QVERIFY(second.fromDate().isNull()); // refused before anything else happened
        QVERIFY(!f.center.isListed(ZyrSqliteTypes::SqliteNotificationType_DB_QUERY_STATISTICS_RESULT));
        ZYR_TRY_VERIFY(finished.count() >= 1, 10000);
        QTRY_VERIFY(!f.sqlite->queryWorker()->isRunning());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(recipeRecords(f.sqlite->statisticsResult()), referenceRecords(f.db(), first));
    }

    void abortReportsAtOnceAndDropsTheRun()
    {
        DatabaseFixture f(m_seedFile);
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        QSignalSpy aborted(f.sqlite.get(), &SqliteInterface::queryAborted);
        TimePeriod period(TimePeriod::CURRENT_YEAR);
        QVERIFY(f.sqlite->startQueryStatisticsResult(period));
        f.sqlite->abortQueryStatistics();
        // No event loop has run since the abort, so the signal was emitted within the call.
        QCOMPARE(aborted.count(), 1);
        // The run is given time to end and its queued events are delivered. After that there must
        // still be no queryFinished, no second queryAborted and no records.
        QTRY_VERIFY(!f.sqlite->queryWorker()->isRunning());
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(aborted.count(), 1);
        QVERIFY(f.sqlite->statisticsResult().isEmpty());

        // The next start runs normally.
        QVERIFY(f.sqlite->startQueryStatisticsResult(period));
        ZYR_TRY_VERIFY(finished.count() >= 1, 10000);
        QCOMPARE(recipeRecords(f.sqlite->statisticsResult()), referenceRecords(f.db(), period));
    }

    void abortStopsARunningStatementAndANewStartFollows()
    {
        DatabaseFixture f(m_seedFile);
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        QSignalSpy aborted(f.sqlite.get(), &SqliteInterface::queryAborted);
        SqlQueryWorker* worker = f.sqlite->queryWorker();

        // Would run for days: a triple cross join of the grinds.
        QVERIFY(
            worker->execThreaded(QStringLiteral("select count(*) as shots_num from grinds a, grinds b, grinds c;")));

        // The statement holds its read lock while it runs.
        const QString db = f.db();
        auto readerActive = [&db] { return holdsReadLock(db); };
        // Waits until the statement is really reading. An abort before that would not show that a
        // running statement can be stopped.
        ZYR_TRY_VERIFY(readerActive(), 10000);

        // A new period replaces the running query: abort, then start at once.
        f.sqlite->abortQueryStatistics();
        QCOMPARE(aborted.count(), 1);
        TimePeriod period(TimePeriod::LAST_MONTH);
        QElapsedTimer clock;
        clock.start();
        // The thread may still be busy with the old statement here, yet the start has to succeed.
        // The clock covers both the stopping and the new query.
        QVERIFY(f.sqlite->startQueryStatisticsResult(period));
        ZYR_TRY_VERIFY(finished.count() >= 1, 10000);
        QVERIFY2(clock.elapsed() < 5000, "the aborted statement was not stopped");
        // The counts show that the old statement reported its abort once and added no finish of
        // its own.
        QCOMPARE(aborted.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(recipeRecords(f.sqlite->statisticsResult()), referenceRecords(f.db(), period));
        QVERIFY(!readerActive());
    }

    // Reading a counter from this thread returns only after the worker has ended, which the check
    // right after it confirms. The value is 4242 + 5.
    void guiAccessWaitsForTheWorker()
    {
        DatabaseFixture f(m_seedFile);
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        TimePeriod period(TimePeriod::CURRENT_YEAR);
        QVERIFY(f.sqlite->startQueryStatisticsResult(period));
        unsigned value = 0;
        QVERIFY(f.sqlite->queryCounter(ZyrSqliteTypes::SqliteCounter_TOTAL_GRIND_SHOTS, value));
        QVERIFY(!f.sqlite->queryWorker()->isRunning());
        QCOMPARE(value, 4247u);
        // The thread has ended, but its result still arrives through the event loop, so the signal
        // is waited for.
        QTRY_COMPARE(finished.count(), 1);
    }

    // A new database has no grinds, so no recipe record is produced, but the three counters are
    // still reported with 0.
    void emptyPeriodGivesTheCountersOnly()
    {
        DatabaseFixture f;
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        TimePeriod period(TimePeriod::LAST_YEAR);
        QVERIFY(f.sqlite->startQueryStatisticsResult(period));
        ZYR_TRY_VERIFY(finished.count() >= 1, 10000);
        QVERIFY(recipeRecords(f.sqlite->statisticsResult()).isEmpty());
        QCOMPARE(counterRecords(f.sqlite->statisticsResult()),
                 QStringList({ "Disc Usage|COUNTERS|0|0|0", "Shots|COUNTERS|0|0|0", "Grind Time|COUNTERS|0|0|0" }));
    }

    // Grinds added just before the start must be part of the result. Recipe 1 has two shots with
    // 250 + 150 = 400, and Disc Usage and Grind Time both grow by the sum of the three grinds,
    // 499.
    void bufferedGrindsAreCounted()
    {
        DatabaseFixture f;
        QVERIFY(f.sqlite->addGrind(kTimeRecipe1, 250));
        QVERIFY(f.sqlite->addGrind(kTimeRecipe1, 150));
        QVERIFY(f.sqlite->addGrind(kClassic, 99));
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        TimePeriod period(TimePeriod::TODAY);
        QVERIFY(f.sqlite->startQueryStatisticsResult(period));
        QCOMPARE(period.fromDate(), QDate::currentDate());
        ZYR_TRY_VERIFY(finished.count() >= 1, 10000);
        QCOMPARE(recipeRecords(f.sqlite->statisticsResult()),
                 QStringList({ "Classic|CLASSIC|0|1|99", "Recipe 1|TIME|0|2|400" }));
        QCOMPARE(counterRecords(f.sqlite->statisticsResult()),
                 QStringList({ "Disc Usage|COUNTERS|0|0|499", "Shots|COUNTERS|0|3|0", "Grind Time|COUNTERS|0|0|499" }));
    }

    // The damage is an SQL script or the word "directory". A failing period query aborts the run,
    // while a failing counter query still finishes it and merely leaves the counter records out.
    void failuresOnTheWorker_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("finishes");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("period query fails") << "drop table recipe_modes;" << false << QStringList();
        QTest::newRow("counter query fails")
            << "drop table counters;" << true << QStringList({ "Recipe 1|TIME|0|1|300" });
        QTest::newRow("database cannot be opened") << "directory" << false << QStringList();
    }

    void failuresOnTheWorker()
    {
        QFETCH(QString, damage);
        QFETCH(bool, finishes);
        QFETCH(QStringList, records);
        DatabaseFixture f;
        QVERIFY(sqlite(f.db(),
                       QStringLiteral("insert into grinds ( recipe_id, timestamp, grind_time_100ths ) "
                                      "values ( 2, datetime('now','localtime'), 300 );")));
        if (damage == QLatin1String("directory")) {
            // A directory under the file's name makes SQLite fail to open the database.
            QVERIFY(QFile::remove(f.db()));
            QVERIFY(QDir().mkpath(f.db()));
        } else {
            QVERIFY(sqlite(f.db(), damage));
        }
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        QSignalSpy aborted(f.sqlite.get(), &SqliteInterface::queryAborted);
        TimePeriod period(TimePeriod::TODAY);
        // The start succeeds even with a damaged database, because the failure comes up later on
        // the worker.
        QVERIFY(f.sqlite->startQueryStatisticsResult(period));
        // The sum must be 1: the run ends with one of the two signals, and the next line tells
        // which.
        QTRY_COMPARE(finished.count() + aborted.count(), 1);
        QCOMPARE(finished.count(), finishes ? 1 : 0);
        QCOMPARE(recipeRecords(f.sqlite->statisticsResult()), records);
        QVERIFY(counterRecords(f.sqlite->statisticsResult()).isEmpty());
        QVERIFY(!f.center.isListed(ZyrSqliteTypes::SqliteNotificationType_DB_QUERY_STATISTICS_RESULT));
        QTRY_VERIFY(!f.sqlite->queryWorker()->isRunning());
    }

    // The fixture is held by a pointer so that its destruction can be timed. It has to stop the
    // statement on the worker; waiting for the triple join to end would exceed the limit.
    void destroyingTheInterfaceStopsARunningQuery()
    {
        auto f = std::make_unique<DatabaseFixture>();
        QVERIFY(sqlite(f->db(), seedGrindsSql(2000, 10)));
        QVERIFY(f->sqlite->queryWorker()->execThreaded(
            QStringLiteral("select count(*) from grinds a, grinds b, grinds c;")));
        QElapsedTimer clock;
        clock.start();
        f.reset();
        QVERIFY2(clock.elapsed() < 5000, "the running statement was not stopped");
    }
};

// The waits need the event loop of a QCoreApplication, but no display.
QTEST_GUILESS_MAIN(TstStatisticsQuery)
#include "tst_statisticsquery.moc"
