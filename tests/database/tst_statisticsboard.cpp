/*
 * Drives a StatisticsBoard against an SQLite database file and compares the rows it offers to the
 * view with expected text. The tests seed grinds and counters with SQL, pick a period by its
 * index, start the query and let the event loop bring the worker's outcome to the board through
 * the interface's signals. The fixture holds interface and board, makes those connections and
 * reads the rows back as text or by section and key. The order is seed, choose, query, read: until
 * the result arrives the rows carry the previous values. Other tests cover formatting, replaced,
 * refused and aborted queries, and access from QML.
 */
#include "DatabaseFixture.h"
#include "EventWait.h"
#include "RadioButtonMenuItem.h"
#include "SqlQueryWorker.h"
#include "StatisticsBoard.h"
#include "StatisticsTestUtil.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace StatisticsTestUtil;

namespace {

// The board on a fresh database, wired to it as the main state machine does.
struct Fixture : DatabaseFixture
{
    Fixture()
    {
        board.create(sqlite.get());
        // A run ends with either of these two signals, so both are connected; the board hears of
        // the end of its query through these slots.
        QObject::connect(sqlite.get(), &SqliteInterface::queryFinished, &board, &StatisticsBoard::processQueryFinish);
        QObject::connect(sqlite.get(), &SqliteInterface::queryAborted, &board, &StatisticsBoard::processQueryAbort);
    }

    // Runs the board's query to its end.
    bool query()
    {
        // The spy has to exist before the start, because it records only what is emitted after its
        // construction.
        QSignalSpy finished(sqlite.get(), &SqliteInterface::queryFinished);
        board.queryResults();
        // A refused start leaves the board not running, and false comes back at once instead of
        // after the timeout. An aborted run emits no queryFinished, so wait() uses up its 10
        // seconds and gives false as well. The error text is read last, once the result has been
        // delivered.
        return !board.isQueryRunning() ? false : finished.wait(10000) && board.errorText().isEmpty();
    }

    // Flattens each row to "section|key|value|icon", in board order, so one list comparison checks
    // content and order together. Line feeds inside a value stay as they are, for example
    // "LIFETIME|Disc Usage|13h\n-107h|0".
    QStringList rows() const
    {
        QStringList out;
        for (const StatisticsBoardResult* r : board.results())
            out << QStringLiteral("%1|%2|%3|%4").arg(r->sectionTitle(), r->key(), r->value()).arg(r->iconIndex());
        return out;
    }

    // Returns the first row that matches both texts, or nullptr if there is none. The section is
    // needed because keys such as "Shots" occur in several sections. The row belongs to the board.
    const StatisticsBoardResult* row(const QString& section, const QString& key) const
    {
        for (const StatisticsBoardResult* r : board.results())
            if (r->sectionTitle() == section && r->key() == key)
                return r;
        return nullptr;
    }

    // As a member of the derived struct, the board is destroyed before the interface in the base,
    // whose raw pointer it was given in create().
    StatisticsBoard board;
};

// Builds one insert for a grind made now, moved by an SQLite date modifier such as "-1 days". The
// statement ends with a semicolon, so several can be joined into one script. The ids are table
// ids, not the numbers in the recipe names: id 2 is shown as "Recipe 1" and id 3 as "Recipe 2".
QString grindSql(int recipeId, int time100ths, const QString& day = QStringLiteral("0 days"))
{
    // The arg() calls fill the placeholders by number, not by position: %2 is the time and %3 the
    // day, although %3 stands first in the text.
    return QStringLiteral("insert into grinds ( recipe_id, timestamp, grind_time_100ths ) values "
                          "( %1, datetime( 'now', 'localtime', '%3' ), %2 );")
        .arg(recipeId)
        .arg(time100ths)
        .arg(day);
}

// The multiplication sign that follows a shot count, as a code point so that the comparison does
// not depend on the source encoding.
const QChar kTimes(0x00D7);

} // namespace

// QtTest runs the private slots one after the other. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once per table row.
class TstStatisticsBoard : public QObject
{
    Q_OBJECT

private slots:
    void constructionOffersTheFourPeriods()
    {
        StatisticsBoard board;
        QCOMPARE(board.periodChoices().size(), 4);
        QStringList choices;
        for (const RadioButtonMenuItem* c : board.periodChoices()) {
            // The parent makes the board the owner of the items, so they live as long as it does.
            QCOMPARE(c->parent(), &board);
            choices << c->value() + QLatin1Char('/') + c->key();
        }
        QCOMPARE(choices, QStringList({ "Today/D", "Current Week/W", "Current Month/M", "Current Year/Y" }));
        // Index 2 is "Current Month", the period in force before anything is chosen.
        QCOMPARE(board.periodChoicesIndex(), 2);
        QCOMPARE(board.diskUsageMaxHours(), 120);
        QVERIFY(board.results().isEmpty());
        QVERIFY(board.errorText().isEmpty());
        QVERIFY(StatisticsBoard::statisticsBoardResult_typeId >= 0);
        QVERIFY(StatisticsBoard::radioButtonMenuItem_typeId >= 0);
    }

    // Index 2 is the initial value, so setting it again must stay silent, while the move to 0
    // signals once. Index 7 is kept as given, and only the period derived from it falls back to
    // TODAY.
    void periodIndexSignalsOnlyChanges()
    {
        StatisticsBoard board;
        QSignalSpy spy(&board, &StatisticsBoard::periodChoicesIndexChanged);
        board.setPeriodChoicesIndex(2);
        QCOMPARE(spy.count(), 0);
        board.setPeriodChoicesIndex(0);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(board.currentPeriodType(), TimePeriod::TODAY);
        board.setPeriodChoicesIndex(3);
        QCOMPARE(board.currentPeriodType(), TimePeriod::CURRENT_YEAR);
        // A stored index outside the choices asks for the first period.
        board.setPeriodChoicesIndex(7);
        QCOMPARE(board.periodChoicesIndex(), 7);
        QCOMPARE(board.currentPeriodType(), TimePeriod::TODAY);
    }

    // The kind selects the formatter, and the unit of the input goes with it: a plain count for
    // shots, seconds for time, hundredths of a second for disc. An hour of disc usage is therefore
    // 360000, and 4680000 / 360000 = 13. One hundredth more already gives 14, so a started hour
    // counts in full. Expected times begin with a space.
    void formatting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qulonglong>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shots 12") << "shots" << 12ull << QString(QStringLiteral("12") + kTimes);
        QTest::newRow("shots 0") << "shots" << 0ull << QString(QStringLiteral("0") + kTimes);
        // 5000000000 lies above 4294967295, the largest 32-bit value, so a narrower type on the
        // way would change the text.
        QTest::newRow("shots above 32 bits")
            << "shots" << 5000000000ull << QString(QStringLiteral("5000000000") + kTimes);
        QTest::newRow("1h 2m 5s") << "time" << 3725ull << " 1h 2m 5s";
        QTest::newRow("whole hour") << "time" << 3600ull << " 1h 0m 0s";
        QTest::newRow("just under an hour") << "time" << 3599ull << " 59m 59s";
        QTest::newRow("1m 1s") << "time" << 61ull << " 1m 1s";
        QTest::newRow("whole minute") << "time" << 60ull << " 1m 0s";
        QTest::newRow("59s") << "time" << 59ull << " 59s";
        QTest::newRow("0s") << "time" << 0ull << " 0s";
        QTest::newRow("many hours") << "time" << 360000ull << " 100h 0m 0s";
        QTest::newRow("disc hours rounded up") << "disc" << 42912000ull << "120"; // 119.2 h
        QTest::newRow("disc whole hours") << "disc" << 4680000ull << "13";
        QTest::newRow("disc a hundredth over") << "disc" << 4680001ull << "14";
        QTest::newRow("disc zero") << "disc" << 0ull << "0";
    }

    void formatting()
    {
        QFETCH(QString, kind);
        QFETCH(qulonglong, input);
        QFETCH(QString, expected);
        // The last branch takes the disc rows. Their inputs fit into unsigned, so the cast loses
        // nothing, and the hours become text to share the expected column.
        if (kind == QLatin1String("shots"))
            QCOMPARE(StatisticsBoard::formatShots(input), expected);
        else if (kind == QLatin1String("time"))
            QCOMPARE(StatisticsBoard::formatTime(input), expected);
        else
            QCOMPARE(QString::number(StatisticsBoard::discUsageHours(static_cast<unsigned>(input))), expected);
    }

    void discUsageRow_data()
    {
        QTest::addColumn<qlonglong>("counter"); // -1: no counter row
        QTest::addColumn<int>("maxHours");
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("bar");
        // The hours are rounded up before they are used: 119.2 becomes 120, the difference to the
        // maximum is +0 and the bar is 1.0, not 0.993.
        QTest::newRow("119.2 h of 120") << 42912000ll << 120 << "120h\n+0h" << 1.0;
        // Past the maximum the text goes on counting (+5h), but the bar stays at 1.0.
        QTest::newRow("125 h of 120") << 45000000ll << 120 << "125h\n+5h" << 1.0;
        QTest::newRow("10 h of 120") << 3600000ll << 120 << "10h\n-110h" << 10.0 / 120.0;
        QTest::newRow("13 h of 120") << 4680000ll << 120 << "13h\n-107h" << 13.0 / 120.0;
        QTest::newRow("new discs") << 0ll << 120 << "0h\n-120h" << 0.0;
        QTest::newRow("10 h of 20") << 3600000ll << 20 << "10h\n-10h" << 0.5;
        QTest::newRow("no disc usage record") << -1ll << 120 << "" << 0.0;
    }

    void discUsageRow()
    {
        QFETCH(qlonglong, counter);
        QFETCH(int, maxHours);
        QFETCH(QString, value);
        QFETCH(double, bar);
        Fixture f;
        // A negative counter stands for a missing record, so the row is deleted rather than
        // updated. The board must then still show the "Disc Usage" row, with an empty value and a
        // bar at 0.
        QVERIFY(sqlite(
            f.db(),
            counter < 0
                ? QStringLiteral("delete from counters where counter_name='DISC_USAGE_TIME';")
                : QStringLiteral("update counters set value=%1 where counter_name='DISC_USAGE_TIME';").arg(counter)));
        f.board.setDiskUsageMaxHours(maxHours);
        QVERIFY(f.query());
        const StatisticsBoardResult* r = f.row(QStringLiteral("LIFETIME"), QStringLiteral("Disc Usage"));
        QVERIFY(r);
        QCOMPARE(r->value(), value);
        QVERIFY(r->hasBar());
        QCOMPARE(r->barCriticalPercentage(), 0.8);
        // An absolute tolerance also works for the expected 0.0, where the relative comparison of
        // QCOMPARE would accept no deviation.
        QVERIFY(qAbs(r->barCurrentPercentage() - bar) < 1e-9);
        QCOMPARE(r->iconIndex(), 0);
    }

    void rowsBySection()
    {
        Fixture f;
        // The purge grind has no row of its own but counts in the summary: 2 + 3 + 3 shots plus 1
        // make 9, and 15 s + 3686 s + 3 s plus 3 s make 3707 s, shown as 1h 1m 47s. The grind from
        // 400 days ago appears nowhere.
        const QString seed = grindSql(1, 1000) + grindSql(1, 500)                // Classic
            + grindSql(2, 6100)                                                  // Recipe 1, porta-filter 0
            + grindSql(3, 360000) + grindSql(3, 2500)                            // Recipe 2, porta-filter 1
            + grindSql(4, 700, QStringLiteral("-400 days"))                      // Recipe 3, not in the period
            + grindSql(99996, 300)                                               // Purge
            + grindSql(99997, 100) + grindSql(99997, 100) + grindSql(99997, 100) // Espresso
            + QStringLiteral("update counters set value=1234 where counter_name='TOTAL_GRIND_SHOTS';"
                             "update counters set value=987654 where counter_name='TOTAL_GRIND_TIME';"
                             "update counters set value=4680000 where counter_name='DISC_USAGE_TIME';");
        QVERIFY(sqlite(f.db(), seed));
        f.board.setPeriodChoicesIndex(0);
        QVERIFY(f.query());
        const QString x = QString(kTimes);
        // The lifetime rows come from the counters, not from the grinds, hence 1234 shots beside
        // 9. Their time of 987654 hundredths drops the fraction: 9876 s is 2h 44m 36s. Recipe 2
        // carries icon 1, its porta-filter index. The last row has neither key nor value.
        QCOMPARE(f.rows(),
                 QStringList({
                     "LIFETIME|Shots|1234" + x + "|0",
                     "LIFETIME|Grind Time| 2h 44m 36s|0",
                     "LIFETIME|Disc Usage|13h\n-107h|0",
                     "SUMMARY|Shots|9" + x + "|0",
                     "SUMMARY|Grind Time| 1h 1m 47s|0",
                     "CLASSIC MODE|Shots|2" + x + "|0",
                     "CLASSIC MODE|Grind Time| 15s|0",
                     "TIME MODE|Shots|3" + x + "|0",
                     "TIME MODE|Grind Time| 1h 1m 26s|0",
                     "TIME MODE|Recipe 1|1" + x + "\n 1m 1s|0",
                     "TIME MODE|Recipe 2|2" + x + "\n 1h 0m 25s|1",
                     "LIBRARY MODE|Shots|3" + x + "|0",
                     "LIBRARY MODE|Grind Time| 3s|0",
                     "LIBRARY MODE|Espresso|3" + x + "\n 3s|0",
                     "LIBRARY MODE|||0",
                 }));
        for (const StatisticsBoardResult* r : f.board.results()) {
            QVERIFY(!r->isLoading());
            QCOMPARE(r->parent(), &f.board);
            QCOMPARE(r->hasBar(), r->key() == QLatin1String("Disc Usage"));
        }
    }

    // Sections without grinds keep their two total rows, showing zeros, and no recipe rows are
    // added.
    void emptyPeriodShowsZeros()
    {
        Fixture f;
        f.board.setPeriodChoicesIndex(0);
        QVERIFY(f.query());
        for (const char* section : { "SUMMARY", "CLASSIC MODE", "TIME MODE", "LIBRARY MODE" }) {
            QCOMPARE(f.row(section, "Shots")->value(), QString(QStringLiteral("0") + kTimes));
            QCOMPARE(f.row(section, "Grind Time")->value(), QStringLiteral(" 0s"));
        }
        QCOMPARE(f.board.results().size(), 12);
    }

    void rowsWhileLoadingShowThePreviousResult()
    {
        Fixture f;
        QVERIFY(sqlite(f.db(), grindSql(2, 6100)));
        QVERIFY(f.query());
        QSignalSpy rowsChanged(&f.board, &StatisticsBoard::resultsChanged);
        // The new run is checked before control returns to the event loop, so its result cannot
        // have been handled yet. One resultsChanged has announced the old values with the loading
        // mark; the second comes with the result.
        f.board.queryResults();
        QVERIFY(f.board.isQueryRunning());
        QCOMPARE(rowsChanged.count(), 1);
        QCOMPARE(f.row("TIME MODE", "Recipe 1")->value(), QString(QStringLiteral("1") + kTimes + "\n 1m 1s"));
        for (const StatisticsBoardResult* r : f.board.results())
            QVERIFY(r->isLoading());
        QTRY_VERIFY(!f.board.isQueryRunning());
        QCOMPARE(rowsChanged.count(), 2);
        for (const StatisticsBoardResult* r : f.board.results())
            QVERIFY(!r->isLoading());
    }

    // Three starts follow each other without a return to the event loop. The two replaced runs end
    // in queryAborted and the last in queryFinished, and the board must not report the
    // replacements as errors.
    void newPeriodWhileRunningReplacesTheQuery()
    {
        Fixture f;
        QVERIFY(sqlite(f.db(), seedGrindsSql(20000, 400)));
        QSignalSpy errors(&f.board, &StatisticsBoard::errorTextChanged);
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        QSignalSpy aborted(f.sqlite.get(), &SqliteInterface::queryAborted);
        f.board.setPeriodChoicesIndex(0);
        f.board.queryResults();
        f.board.setPeriodChoicesIndex(3);
        f.board.queryResults();
        f.board.setPeriodChoicesIndex(1);
        f.board.queryResults();
        QVERIFY(f.board.isQueryRunning());
        QTRY_VERIFY(!f.board.isQueryRunning());
        // The counts are final only when the thread has ended and its queued events are delivered;
        // a late signal from a replaced run would show up here.
        QTRY_VERIFY(!f.sqlite->queryWorker()->isRunning());
        QCoreApplication::processEvents();
        QCOMPARE(errors.count(), 0);
        QVERIFY(f.board.errorText().isEmpty());
        QCOMPARE(aborted.count(), 2);
        QCOMPARE(finished.count(), 1);

        // The rows are those of the last period chosen.
        TimePeriod week(TimePeriod::CURRENT_WEEK);
        // The period has no dates before update() computes them.
        week.update(false);
        // This is the free function that runs SQL on the file, not Fixture::rows(). Its shots are
        // summed over the returned records, which must equal the summary row.
        const QJsonArray expected
            = rows(f.db(), referenceQuery(week.fromDate().toString("yyyyMMdd"), week.toDate().toString("yyyyMMdd")));
        qulonglong shots = 0;
        for (const QJsonValue& v : expected)
            shots += v.toObject().value("shots_num").toInt();
        QCOMPARE(f.row("SUMMARY", "Shots")->value(), QString::number(shots) + kTimes);
    }

    void indexOutsideTheChoicesQueriesToday_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << -1;
        QTest::newRow("one past the end") << 4;
        QTest::newRow("far out") << 1000;
    }

    void indexOutsideTheChoicesQueriesToday()
    {
        QFETCH(int, index);
        Fixture f;
        // Yesterday's grind for Recipe 2 is the marker: it must be missing from the result, which
        // shows that the query covered today alone.
        QVERIFY(sqlite(f.db(), grindSql(2, 6100) + grindSql(3, 500, QStringLiteral("-1 days"))));
        f.board.setPeriodChoicesIndex(index);
        QCOMPARE(f.board.periodChoicesIndex(), index);
        QCOMPARE(f.board.currentPeriodType(), TimePeriod::TODAY);
        QVERIFY(f.query());
        QVERIFY(f.row("TIME MODE", "Recipe 1"));
        QVERIFY(!f.row("TIME MODE", "Recipe 2"));
    }

    void refusedStartShowsAnError()
    {
        Fixture f;
        // Another caller holds the worker.
        TimePeriod other(TimePeriod::TODAY);
        QSignalSpy otherDone(f.sqlite.get(), &SqliteInterface::queryFinished);
        QVERIFY(f.sqlite->startQueryStatisticsResult(other));
        // The interface refuses the start because it is busy. The board shows that at once and
        // still offers its 12 rows.
        f.board.queryResults();
        QVERIFY(!f.board.isQueryRunning());
        QCOMPARE(f.board.errorText(), QStringLiteral("Error during query!"));
        QCOMPARE(f.board.results().size(), 12);
        // The worker is free once its result is handed over, which may come after its
        // thread ended.
        QTRY_COMPARE(otherDone.size(), 1);
        QTRY_VERIFY(!f.sqlite->queryWorker()->isRunning());

        // The next cycle clears the error.
        QVERIFY(f.query());
        QVERIFY(f.board.errorText().isEmpty());

        // A board without create() has no interface to ask and ends with the same error text.
        StatisticsBoard alone;
        alone.queryResults();
        QCOMPARE(alone.errorText(), QStringLiteral("Error during query!"));
    }

    void abortFromOutsideShowsQueryAborted()
    {
        Fixture f;
        f.board.queryResults();
        QVERIFY(f.board.isQueryRunning());
        // The abort is reported within the call, so the board's state can be checked without
        // running the event loop.
        f.sqlite->abortQueryStatistics();
        QVERIFY(!f.board.isQueryRunning());
        QCOMPARE(f.board.errorText(), QStringLiteral("Query aborted!"));
        for (const StatisticsBoardResult* r : f.board.results())
            QVERIFY(!r->isLoading());
        // Once the thread has ended and pending events are handled, the text must still stand:
        // what the aborted run leaves behind may not replace it.
        QTRY_VERIFY(!f.sqlite->queryWorker()->isRunning());
        QCoreApplication::processEvents();
        QCOMPARE(f.board.errorText(), QStringLiteral("Query aborted!"));
    }

    void qmlReadsTheBoard()
    {
        Fixture f;
        QVERIFY(sqlite(f.db(), grindSql(2, 6100)));
        f.board.setPeriodChoicesIndex(1);
        QVERIFY(f.query());

        QQmlEngine engine;
        QStringList warnings;
        // A binding that fails to read a board property shows up as an engine warning, not as an
        // exception, so the warnings are collected and must be empty at the end.
        connect(&engine, &QQmlEngine::warnings, this, [&warnings](const QList<QQmlError>& list) {
            for (const QQmlError& e : list)
                warnings << e.toString();
        });
        engine.rootContext()->setContextProperty(QStringLiteral("statisticsBoard"), &f.board);
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml 2.15\n"
            "QtObject {\n"
            "  property string periodKey: statisticsBoard.periodChoices[statisticsBoard.periodChoicesIndex].key\n"
            "  property int choices: statisticsBoard.periodChoices.length\n"
            "  property int rows: statisticsBoard.results.length\n"
            "  property string firstRow: statisticsBoard.results[0].sectionTitle + '/' + "
            "statisticsBoard.results[0].key\n"
            "  property bool bar: statisticsBoard.results[2].hasBar\n"
            "  property string error: statisticsBoard.errorText\n"
            "  function choose(i) { statisticsBoard.periodChoicesIndex = i; statisticsBoard.queryResults() }\n"
            "}\n",
            QUrl());
        // create() hands the object to the caller. It is destroyed before the component and the
        // engine, which are declared earlier.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("periodKey").toString(), QStringLiteral("W"));
        QCOMPARE(object->property("choices").toInt(), 4);
        // The 12 rows of an empty period plus one for Recipe 1.
        QCOMPARE(object->property("rows").toInt(), 13);
        QCOMPARE(object->property("firstRow").toString(), QStringLiteral("LIFETIME/Shots"));
        QVERIFY(object->property("bar").toBool());
        QSignalSpy finished(f.sqlite.get(), &SqliteInterface::queryFinished);
        // Untyped parameters of a QML function are passed as QVariant. The call runs directly in
        // this thread, so the binding on the index already gives "Y" in the next line, while the
        // query is still to be waited for.
        QMetaObject::invokeMethod(object.get(), "choose", Q_ARG(QVariant, 3));
        QCOMPARE(object->property("periodKey").toString(), QStringLiteral("Y"));
        ZYR_TRY_VERIFY(finished.count() >= 1, 10000);
        QCOMPARE(object->property("rows").toInt(), 13);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

// A QCoreApplication is enough: it supplies the event loop for the waits and needs no display.
QTEST_GUILESS_MAIN(TstStatisticsBoard)
#include "tst_statisticsboard.moc"
