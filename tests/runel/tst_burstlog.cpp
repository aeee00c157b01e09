/*
 * Drives the log with real timers and checks the lines its callback receives. The first case sends
 * a steady stream of two kinds of events, records each line with its time, and afterwards walks
 * the record to check the order of phases, the spacing of summaries and the totals. The second
 * follows a single event from its first line to the closing one.
 */
#include "BurstLog.h"
#include "EventWait.h"

#include <QElapsedTimer>
#include <QtTest>

using Runel::BurstLog;

// A run of events is logged once as it begins, summarised with its counts at most once each
// summary interval while it goes on, and closed with its counts once it has paused.
class TstBurstLog : public QObject
{
    Q_OBJECT

    struct Line
    {
        BurstLog::Phase phase;
        QVector<qint64> counts;
        qint64 atMs;
    };

private slots:
    void steadyRunIsSummarisedAndClosed()
    {
        // The quiet time is far above the 10 ms between events, so the run goes on while they
        // come. Should a busy machine stall for longer, the run splits in two, which the checks
        // below accept.
        constexpr int QuietMs = 200;
        constexpr int SummaryMs = 300;
        QElapsedTimer clock;
        clock.start();
        QVector<Line> lines;
        BurstLog log(2, [&](BurstLog::Phase phase, const QVector<qint64>& counts) {
            lines.append({ phase, counts, clock.elapsed() });
        });
        log.setQuietMs(QuietMs);
        log.setSummaryIntervalMs(SummaryMs);

        QVector<qint64> sent(2, 0);
        QTimer events;
        connect(&events, &QTimer::timeout, this, [&] {
            // Every third event is of kind 1: the kinds go 0, 0, 1, 0, 0, 1.
            const int kind = int(sent[0] + sent[1]) % 3 == 2 ? 1 : 0;
            ++sent[kind];
            log.note(kind);
            if (clock.elapsed() >= 1500)
                events.stop();
        });
        events.start(10);
        // Waiting for the events to stop is not enough: the closing line comes only after the
        // quiet time has passed.
        ZYR_TRY_VERIFY(!events.isActive() && !log.isRunning(), 10000);

        QVERIFY(!lines.isEmpty());
        QVector<qint64> ended(2, 0);
        int summaries = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const Line& line = lines.at(i);
            switch (line.phase) {
            case BurstLog::Phase::Began:
                // The first event of a run, said at once.
                QVERIFY(i == 0 || lines.at(i - 1).phase == BurstLog::Phase::Ended);
                QCOMPARE(line.counts.at(0) + line.counts.at(1), qint64(1));
                break;
            case BurstLog::Phase::Ongoing:
                ++summaries;
                QVERIFY(i > 0 && lines.at(i - 1).phase != BurstLog::Phase::Ended);
                // Both times are cut to whole milliseconds, so a full interval can look one
                // shorter. The first summary is measured from the opening line.
                QVERIFY2(line.atMs - lines.at(i - 1).atMs >= SummaryMs - 1,
                         qPrintable(QString::number(line.atMs - lines.at(i - 1).atMs)));
                QVERIFY(line.counts.at(0) + line.counts.at(1) > lines.at(i - 1).counts.at(0));
                break;
            case BurstLog::Phase::Ended:
                QVERIFY(i > 0 && lines.at(i - 1).phase != BurstLog::Phase::Ended);
                // Only closing counts are added up, over all runs; they already contain the event
                // that opened the run.
                ended[0] += line.counts.at(0);
                ended[1] += line.counts.at(1);
                break;
            }
        }
        QCOMPARE(lines.last().phase, BurstLog::Phase::Ended);
        // Every event is in the counts of the run it belonged to.
        QCOMPARE(ended, sent);
        QVERIFY(summaries >= 1);
    }

    void singleEventIsSaidAndClosed()
    {
        QVector<BurstLog::Phase> phases;
        QVector<qint64> closed;
        BurstLog log(1, [&](BurstLog::Phase phase, const QVector<qint64>& counts) {
            phases.append(phase);
            if (phase == BurstLog::Phase::Ended)
                closed = counts;
        });
        log.setQuietMs(50);
        log.note();
        // No event loop has run since note(), so the opening line was said within the call itself.
        QCOMPARE(phases, QVector<BurstLog::Phase>{ BurstLog::Phase::Began });
        QVERIFY(log.isRunning());
        ZYR_TRY_VERIFY(!log.isRunning(), 10000);
        QCOMPARE(phases, (QVector<BurstLog::Phase>{ BurstLog::Phase::Began, BurstLog::Phase::Ended }));
        QCOMPARE(closed, QVector<qint64>{ 1 });
        // The next event begins a run of its own.
        log.note();
        QCOMPARE(phases.last(), BurstLog::Phase::Began);
    }
};

QTEST_GUILESS_MAIN(TstBurstLog)
#include "tst_burstlog.moc"
