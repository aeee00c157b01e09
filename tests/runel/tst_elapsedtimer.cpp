/*
 * Checks a timer that reports its elapsed value through signals, at a set interval or on every
 * pass of the event loop. A table of call sequences pins down when the running state is signalled:
 * only when it changes. The other cases let the event loop run until the value has moved and then
 * check stopping, restarting and changing the interval.
 */
#include "ElapsedTimer.h"

#include <QSignalSpy>
#include <QtTest>

class TstElapsedTimer : public QObject
{
    Q_OBJECT

private slots:
    void startsStopped()
    {
        ElapsedTimer t;
        QVERIFY(!t.running());
        QCOMPARE(t.elapsed(), 0);
        QCOMPARE(t.reportInterval(), 0);
        QCOMPARE(t.property("running").toBool(), false);
    }

    // Each row drives the timer through calls and lists the signals that must follow.
    void signalSequences_data()
    {
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("runningSignals");
        QTest::newRow("start") << QStringList{ "start" } << QStringList{ "true" };
        QTest::newRow("start twice") << QStringList{ "start", "start" } << QStringList{ "true" };
        // A restart does not pass through the stopped state, so no "false" and second "true"
        // appear.
        QTest::newRow("restart while running") << QStringList{ "start", "restart" } << QStringList{ "true" };
        QTest::newRow("restart from stopped") << QStringList{ "restart" } << QStringList{ "true" };
        QTest::newRow("start stop") << QStringList{ "start", "stop" } << QStringList{ "true", "false" };
        QTest::newRow("stop when stopped") << QStringList{ "stop" } << QStringList{};
        QTest::newRow("setRunning") << QStringList{ "setRunning(true)", "setRunning(true)", "setRunning(false)" }
                                    << QStringList{ "true", "false" };
    }
    void signalSequences()
    {
        QFETCH(QStringList, calls);
        QFETCH(QStringList, runningSignals);
        ElapsedTimer t;
        QSignalSpy spy(&t, &ElapsedTimer::runningChanged);
        for (const QString& call : calls) {
            if (call == QLatin1String("start"))
                t.start();
            else if (call == QLatin1String("restart"))
                t.restart();
            else if (call == QLatin1String("stop"))
                t.stop();
            else
                t.setRunning(call.contains(QLatin1String("true")));
        }
        QStringList seen;
        for (const auto& args : spy)
            seen << (args.at(0).toBool() ? "true" : "false");
        QCOMPARE(seen, runningSignals);
        // For an empty list value(-1) gives an empty string, so the row without signals expects a
        // stopped timer.
        QCOMPARE(t.running(), runningSignals.value(runningSignals.size() - 1) == QLatin1String("true"));
    }

    void elapsedFollowsWhileRunning()
    {
        ElapsedTimer t;
        t.setReportInterval(10);
        QSignalSpy spy(&t, &ElapsedTimer::elapsedChanged);
        t.start();
        QTRY_VERIFY(t.elapsed() >= 30);
        QVERIFY(spy.count() >= 1);
        // The value last signalled and the one returned agree, so a listener and a caller see the
        // same number.
        QCOMPARE(spy.last().at(0).toInt(), t.elapsed());
    }

    void intervalZeroReportsOnEveryLoopPass()
    {
        ElapsedTimer t;
        t.start();
        // No interval is set, so this runs with the default of 0.
        QTRY_VERIFY(t.elapsed() >= 5);
    }

    void stopResetsElapsedBeforeRunningChanged()
    {
        ElapsedTimer t;
        t.setReportInterval(5);
        t.start();
        // The value has to leave 0 first, so that the reset on stop is a change to be signalled.
        QTRY_VERIFY(t.elapsed() > 0);

        QStringList order;
        // Connected only after the wait, so that the list holds nothing but the signals of stop().
        connect(&t, &ElapsedTimer::elapsedChanged, this, [&](int v) { order << QStringLiteral("elapsed %1").arg(v); });
        connect(&t, &ElapsedTimer::runningChanged, this, [&](bool r) { order << QStringLiteral("running %1").arg(r); });
        t.stop();
        QCOMPARE(order, (QStringList{ "elapsed 0", "running 0" }));
        QCOMPARE(t.elapsed(), 0);
        QVERIFY(!t.running());
    }

    void restartCountsFromZeroAgain()
    {
        ElapsedTimer t;
        t.setReportInterval(5);
        t.start();
        // Waiting for 50 first is what makes the check for less than 50 after the restart prove
        // that counting began anew.
        QTRY_VERIFY(t.elapsed() >= 50);
        QSignalSpy running(&t, &ElapsedTimer::runningChanged);
        t.restart();
        QVERIFY(t.elapsed() < 50);
        QCOMPARE(running.count(), 0);
        QVERIFY(t.running());
    }

    void reportIntervalSignalsOnlyChanges()
    {
        ElapsedTimer t;
        QSignalSpy spy(&t, &ElapsedTimer::reportIntervalChanged);
        t.setReportInterval(33);
        t.setReportInterval(33);
        // Sets the interval by its property name; of the three calls only the first and this one
        // change the value.
        QVERIFY(t.setProperty("reportInterval", 100));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), 33);
        QCOMPARE(spy.at(1).at(0).toInt(), 100);
        QCOMPARE(t.reportInterval(), 100);
    }

    void changingTheIntervalWhileRunningKeepsReporting()
    {
        ElapsedTimer t;
        // This interval is far longer than QTRY_VERIFY waits, so the value can move in time only
        // if the new interval takes effect on the running timer.
        t.setReportInterval(1000000);
        t.start();
        const int first = t.elapsed();
        t.setReportInterval(5);
        QTRY_VERIFY(t.elapsed() > first + 10);
    }
};

QTEST_GUILESS_MAIN(TstElapsedTimer)
#include "tst_elapsedtimer.moc"
