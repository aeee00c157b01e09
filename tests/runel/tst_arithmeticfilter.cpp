/*
 * Feeds samples to a moving average and checks the value after each one, so a wrong step shows
 * even where the final average is right. Until the window is full, the sum is divided by the
 * samples seen so far; from then on each new sample pushes out the oldest. Further cases check
 * that a new size clears the window, that doubles keep their fraction and that copies share no
 * samples.
 */
#include "ArithmeticFilter.h"

#include <QtTest>

class TstArithmeticFilter : public QObject
{
    Q_OBJECT

private slots:
    void averages_data()
    {
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<QList<int>>("samples");
        QTest::addColumn<QList<int>>("averages"); // after each sample
        QTest::newRow("size 4 filling") << 4u << QList<int>{ 10, 20 } << QList<int>{ 10, 15 };
        // The fifth sample pushes out the 10: (20 + 30 + 40 + 50) / 4 = 35.
        QTest::newRow("size 4 wrapping") << 4u << QList<int>{ 10, 20, 30, 40, 50 } << QList<int>{ 10, 15, 20, 25, 35 };
        // The last window is 60, 70, 80, 0, and 210 / 4 = 52.5 is cut to 52.
        QTest::newRow("size 4 twice around") << 4u << QList<int>{ 10, 20, 30, 40, 50, 60, 70, 80, 0 }
                                             << QList<int>{ 10, 15, 20, 25, 35, 45, 55, 65, 52 };
        QTest::newRow("size 1 follows") << 1u << QList<int>{ 5, -7, 9 } << QList<int>{ 5, -7, 9 };
        QTest::newRow("size 0 ignores") << 0u << QList<int>{ 5, 6 } << QList<int>{ 0, 0 };
        // -7 / 2 is -3.5 and gives -3; rounding down would give -4.
        QTest::newRow("negative truncates toward zero") << 2u << QList<int>{ -3, -4 } << QList<int>{ -3, -3 };
        // The sums are 7, -1, -2 and, once the 7 has left, -11; -11 / 3 gives -3. An unsigned
        // divisor would turn the negative sums into large positive ones.
        QTest::newRow("mixed signs") << 3u << QList<int>{ 7, -8, -1, -2 } << QList<int>{ 7, 0, 0, -3 };
        QTest::newRow("integer division") << 3u << QList<int>{ 1, 1, 2 } << QList<int>{ 1, 1, 1 };
    }
    void averages()
    {
        QFETCH(unsigned, size);
        QFETCH(QList<int>, samples);
        QFETCH(QList<int>, averages);
        Runel::ArithmeticFilter<int> filter;
        QCOMPARE(filter.average(), 0);
        filter.setSize(size);
        QList<int> seen;
        for (int s : samples) {
            filter.addValue(s);
            seen << filter.average();
        }
        QCOMPARE(seen, averages);
    }

    void setSizeStartsOver()
    {
        Runel::ArithmeticFilter<int> filter;
        filter.setSize(4);
        for (int s : { 100, 200, 300 })
            filter.addValue(s);
        QCOMPARE(filter.average(), 200);
        filter.setSize(2);
        QCOMPARE(filter.average(), 0);
        QCOMPARE(filter.count(), 0u);
        filter.addValue(8);
        QCOMPARE(filter.average(), 8);
        filter.addValue(4);
        filter.addValue(2);
        // The 8 has left the window of two: (4 + 2) / 2 = 3.
        QCOMPARE(filter.average(), 3);
    }

    void doubleSamples()
    {
        Runel::ArithmeticFilter<double> filter;
        filter.setSize(2);
        filter.addValue(1.0);
        filter.addValue(2.0);
        QCOMPARE(filter.average(), 1.5);
        filter.addValue(-4.0);
        QCOMPARE(filter.average(), -1.0);
    }

    void copiesAreIndependent()
    {
        Runel::ArithmeticFilter<int> a;
        a.setSize(2);
        a.addValue(10);
        Runel::ArithmeticFilter<int> b = a;
        b.addValue(20);
        a.addValue(0);
        QCOMPARE(a.average(), 5);
        QCOMPARE(b.average(), 15);
    }
};

QTEST_GUILESS_MAIN(TstArithmeticFilter)
#include "tst_arithmeticfilter.moc"
