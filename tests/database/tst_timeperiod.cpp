/*
 * Pins down the texts and date ranges that TimePeriod gives. One data-driven pair reads the texts
 * of a period that has not been updated; the other hands update() a fixed date and compares both
 * ends of the range, so its results do not depend on the day of the run. Qt Test calls a test
 * function once for each row of its _data function, and a QFETCH must name the column and its type
 * exactly. The last test reads the system clock instead.
 */
#include "TimePeriod.h"

#include <QtTest>

class TstTimePeriod : public QObject
{
    Q_OBJECT

private slots:
    void namesAndShortcuts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shortcut");
        // The shortcuts of past periods end in U+2212, the minus sign, which is a different
        // character from the ASCII hyphen.
        const QChar minus(0x2212);
        QTest::newRow("today") << int(TimePeriod::TODAY) << "Today"
                               << "D";
        QTest::newRow("yesterday") << int(TimePeriod::YESTERDAY) << "Yesterday" << QString(QStringLiteral("D") + minus);
        QTest::newRow("current week") << int(TimePeriod::CURRENT_WEEK) << "Current Week"
                                      << "W";
        QTest::newRow("current month") << int(TimePeriod::CURRENT_MONTH) << "Current Month"
                                       << "M";
        QTest::newRow("current year") << int(TimePeriod::CURRENT_YEAR) << "Current Year"
                                      << "Y";
        QTest::newRow("last week") << int(TimePeriod::LAST_WEEK) << "Last Week" << QString(QStringLiteral("W") + minus);
        QTest::newRow("last month") << int(TimePeriod::LAST_MONTH) << "Last Month"
                                    << QString(QStringLiteral("M") + minus);
        QTest::newRow("last year") << int(TimePeriod::LAST_YEAR) << "Last Year" << QString(QStringLiteral("Y") + minus);
        // The type column is an int, so rows can carry values such as 8 and -1, which get the
        // fallback texts.
        QTest::newRow("unknown") << 8 << "Unknown"
                                 << "U";
        QTest::newRow("negative") << -1 << "Unknown"
                                  << "U";
    }

    void namesAndShortcuts()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, shortcut);
        TimePeriod period(static_cast<TimePeriod::TimePeriodType>(type));
        QCOMPARE(period.name(), name);
        QCOMPARE(period.shortcut(), shortcut);
        // Guards the table as well: a hyphen typed into an expected shortcut could match one in
        // the code and pass the comparison above.
        QVERIFY(!period.shortcut().contains(QLatin1Char('-')));
        // Until update() runs, both ends are null dates, whatever the type.
        QCOMPARE(period.fromDate(), QDate());
        QCOMPARE(period.toDate(), QDate());
    }

    void periodDates_data()
    {
        QTest::addColumn<int>("type");
        // True starts the week on Sunday, false on Monday.
        QTest::addColumn<bool>("sunday");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        auto d = [](int y, int m, int day) { return QDate(y, m, day); };

        QTest::newRow("today") << int(TimePeriod::TODAY) << false << d(2024, 5, 17) << d(2024, 5, 17) << d(2024, 5, 17);
        QTest::newRow("yesterday over the year end")
            << int(TimePeriod::YESTERDAY) << false << d(2025, 1, 1) << d(2024, 12, 31) << d(2024, 12, 31);
        QTest::newRow("yesterday on 1 March, leap year")
            << int(TimePeriod::YESTERDAY) << true << d(2024, 3, 1) << d(2024, 2, 29) << d(2024, 2, 29);

        // 2024-03-03 is a Sunday, 2024-03-04 a Monday.
        QTest::newRow("week: Sunday, weeks from Sunday")
            << int(TimePeriod::CURRENT_WEEK) << true << d(2024, 3, 3) << d(2024, 3, 3) << d(2024, 3, 3);
        QTest::newRow("week: Monday, weeks from Monday")
            << int(TimePeriod::CURRENT_WEEK) << false << d(2024, 3, 4) << d(2024, 3, 4) << d(2024, 3, 4);
        // Sunday closes a week that began on Monday, so the start lies six days back: from 3 March
        // to 26 February, across the 29th of a leap year.
        QTest::newRow("week: Sunday, weeks from Monday")
            << int(TimePeriod::CURRENT_WEEK) << false << d(2024, 3, 3) << d(2024, 2, 26) << d(2024, 3, 3);
        QTest::newRow("week: Monday, weeks from Sunday")
            << int(TimePeriod::CURRENT_WEEK) << true << d(2024, 3, 4) << d(2024, 3, 3) << d(2024, 3, 4);
        QTest::newRow("week: Saturday, weeks from Sunday")
            << int(TimePeriod::CURRENT_WEEK) << true << d(2024, 3, 9) << d(2024, 3, 3) << d(2024, 3, 9);
        QTest::newRow("week over the year end")
            << int(TimePeriod::CURRENT_WEEK) << false << d(2025, 1, 1) << d(2024, 12, 30) << d(2025, 1, 1);

        QTest::newRow("month: 29 February")
            << int(TimePeriod::CURRENT_MONTH) << false << d(2024, 2, 29) << d(2024, 2, 1) << d(2024, 2, 29);
        // Current periods end at today and not at the end of the calendar unit: on 1 July the
        // month is one day long.
        QTest::newRow("month: the 1st") << int(TimePeriod::CURRENT_MONTH) << false << d(2024, 7, 1) << d(2024, 7, 1)
                                        << d(2024, 7, 1);
        QTest::newRow("year: 31 December, leap year")
            << int(TimePeriod::CURRENT_YEAR) << false << d(2024, 12, 31) << d(2024, 1, 1) << d(2024, 12, 31);
        QTest::newRow("year: 1 January") << int(TimePeriod::CURRENT_YEAR) << true << d(2025, 1, 1) << d(2025, 1, 1)
                                         << d(2025, 1, 1);

        // Last week is the full seven days before the current week's first day. With Monday weeks,
        // 3 March belongs to the week from 26 February, which leaves 19 to 25 February; with
        // Sunday weeks it opens a new week, which leaves 25 February to 2 March.
        QTest::newRow("last week: Sunday, weeks from Monday")
            << int(TimePeriod::LAST_WEEK) << false << d(2024, 3, 3) << d(2024, 2, 19) << d(2024, 2, 25);
        QTest::newRow("last week: Sunday, weeks from Sunday")
            << int(TimePeriod::LAST_WEEK) << true << d(2024, 3, 3) << d(2024, 2, 25) << d(2024, 3, 2);
        QTest::newRow("last week over the year end")
            << int(TimePeriod::LAST_WEEK) << false << d(2025, 1, 2) << d(2024, 12, 23) << d(2024, 12, 29);

        QTest::newRow("last month on 1 March, leap year")
            << int(TimePeriod::LAST_MONTH) << false << d(2024, 3, 1) << d(2024, 2, 1) << d(2024, 2, 29);
        // 31 March has no counterpart in February, so the end must be the month's own last day,
        // here the 28th.
        QTest::newRow("last month in March, common year")
            << int(TimePeriod::LAST_MONTH) << false << d(2023, 3, 31) << d(2023, 2, 1) << d(2023, 2, 28);
        QTest::newRow("last month over the year end")
            << int(TimePeriod::LAST_MONTH) << true << d(2025, 1, 10) << d(2024, 12, 1) << d(2024, 12, 31);

        QTest::newRow("last year, leap year before")
            << int(TimePeriod::LAST_YEAR) << false << d(2025, 1, 1) << d(2024, 1, 1) << d(2024, 12, 31);
        QTest::newRow("last year on 31 December")
            << int(TimePeriod::LAST_YEAR) << false << d(2024, 12, 31) << d(2023, 1, 1) << d(2023, 12, 31);

        // A type without a range and an invalid date both leave the two ends null.
        QTest::newRow("unknown period") << 42 << false << d(2024, 5, 17) << QDate() << QDate();
        QTest::newRow("invalid today") << int(TimePeriod::TODAY) << false << QDate() << QDate() << QDate();
    }

    void periodDates()
    {
        QFETCH(int, type);
        QFETCH(bool, sunday);
        QFETCH(QDate, today);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        TimePeriod period(static_cast<TimePeriod::TimePeriodType>(type));
        period.update(sunday, today);
        QCOMPARE(period.fromDate(), from);
        QCOMPARE(period.toDate(), to);
    }

    void updateUsesTheLocalDate()
    {
        TimePeriod period(TimePeriod::CURRENT_MONTH);
        // The date is read on both sides of update(), because midnight may pass in between; either
        // day is then accepted.
        const QDate before = QDate::currentDate();
        period.update(false);
        const QDate after = QDate::currentDate();
        QVERIFY(period.toDate() == before || period.toDate() == after);
        // Checked against the period's own end: if the run slips from 31 January to 1 February,
        // the start must fit whichever day update() took.
        QCOMPARE(period.fromDate(), QDate(period.toDate().year(), period.toDate().month(), 1));
    }
};

QTEST_GUILESS_MAIN(TstTimePeriod)
#include "tst_timeperiod.moc"
