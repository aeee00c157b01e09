/*
 * Checks the disc usage counter, its warning limits and its reset against a real SQLite database
 * that init() builds anew for each test. A test typically writes counter row 2 directly, binds a
 * DiskUsageTime to the fixture's database interface and compares what the object reads back.
 * Values count hundredths of a second, so one hour is 360000. Grinds and events pass through a
 * buffer file first, so tests that look for them flush it before reading.
 */
#include "DatabaseFixture.h"
#include "DbTestUtil.h"
#include "DiskUsageTime.h"
#include "EventWait.h"

#include <QSignalSpy>
#include <QtTest>

using T = ZyrSqliteTypes;
using namespace DbTestUtil;

class TstDiskUsageTime : public QObject
{
    Q_OBJECT

    std::unique_ptr<DatabaseFixture> m_fixture;
    // Returned by the role getter in resetByRole(); init() sets it back to 0, which stands for no
    // role.
    int m_role = 0;

    // A failing QVERIFY returns only from this helper, so the tests call it through
    // ZYR_VERIFY_CALL.
    void setCounter(qint64 value)
    {
        bool ok = false;
        sqlite(m_fixture->db(), QString("update counters set value = %1 where counter_id = 2;").arg(value), &ok);
        QVERIFY(ok);
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<DatabaseFixture>();
        QVERIFY(m_fixture->root.isValid());
        // Empties the buffer of whatever start-up put there, so that a later flush carries only
        // the test's own records.
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        m_role = 0;
    }

    void cleanup()
    {
        m_fixture.reset();
        // No event loop runs between tests, so objects left to deleteLater() are deleted here,
        // after the fixture has gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void thresholds_data()
    {
        QTest::addColumn<qint64>("counter");
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<int>("read");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<bool>("preWarning");
        QTest::newRow("just below 120 h") << qint64(43199999) << 120 << 43199999 << false << true;
        // 120 h * 360000 = 43200000: the limit itself already warns, one unit less gives only the
        // pre-warning.
        QTest::newRow("exactly 120 h") << qint64(43200000) << 120 << 43200000 << true << true;
        QTest::newRow("just below 96 h") << qint64(34559999) << 120 << 34559999 << false << false;
        // 96 h * 360000 = 34560000 is where the pre-warning starts for a lifetime of 120 h.
        QTest::newRow("exactly 96 h") << qint64(34560000) << 120 << 34560000 << false << true;
        // With a lifetime of 1 h the pre-warning is on even at a counter of 0.
        QTest::newRow("lifetime 1, new discs") << qint64(0) << 1 << 0 << false << true;
        // The column is 64 bits wide but the result is an int, so 3000000000 reads as the largest
        // int instead of wrapping to a negative value.
        QTest::newRow("beyond the int range") << qint64(3000000000LL) << 120 << 2147483647 << true << true;
        QTest::newRow("no counter row") << qint64(-1) << 120 << -1 << false << false;
    }

    void thresholds()
    {
        QFETCH(qint64, counter);
        QFETCH(int, lifetime);
        QFETCH(int, read);
        QFETCH(bool, warning);
        QFETCH(bool, preWarning);
        // A negative counter is the data table's mark for a missing row; the read then gives -1
        // and neither warning is active.
        if (counter < 0) {
            bool ok = false;
            sqlite(m_fixture->db(), "delete from counters where counter_id = 2;", &ok);
        } else {
            ZYR_VERIFY_CALL(setCounter(counter));
        }
        DiskUsageTime disc;
        disc.create(m_fixture->sqlite.get());
        disc.setMaxDiscUsageTimeHours(lifetime);
        QCOMPARE(disc.readDiscUsageTimeX100Secs(), read);
        QCOMPARE(disc.isWarningActive(), warning);
        QCOMPARE(disc.isPreWarningActive(), preWarning);
    }

    void lifetimeSetter()
    {
        DiskUsageTime disc;
        QCOMPARE(disc.maxDiscUsageTimeHours(), 120);
        QSignalSpy spy(&disc, &DiskUsageTime::maxDiscUsageTimeHoursChanged);
        disc.setMaxDiscUsageTimeHours(0);
        disc.setMaxDiscUsageTimeHours(-5);
        disc.setMaxDiscUsageTimeHours(120);
        // Zero, a negative value and the value already set emit nothing.
        QCOMPARE(spy.count(), 0);
        disc.setMaxDiscUsageTimeHours(200);
        disc.setMaxDiscUsageTimeHours(200);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(disc.maxDiscUsageTimeHours(), 200);
    }

    void resetByRole_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no role") << 0 << false;
        QTest::newRow("store owner") << 1 << true;
        QTest::newRow("technician") << 2 << true;
        QTest::newRow("unknown role") << 7 << false;
    }

    void resetByRole()
    {
        QFETCH(int, role);
        QFETCH(bool, allowed);
        ZYR_VERIFY_CALL(setCounter(5000000));
        // a grind still in the buffer belongs to the old discs
        QVERIFY(m_fixture->sqlite->addGrind("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f", 300));
        m_role = role;
        DiskUsageTime disc;
        disc.create(m_fixture->sqlite.get(), [this] { return m_role; });
        if (!allowed)
            QTest::ignoreMessage(QtWarningMsg,
                                 "DiskUsageTime::reset() refused, no store owner or technician logged in");
        QCOMPARE(disc.reset(), allowed);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        // An allowed reset also covers the buffered 300, so the later flush must not add them to
        // the zeroed counter. A refused one leaves 5000000 + 300 = 5000300.
        QCOMPARE(disc.readDiscUsageTimeX100Secs(), allowed ? 0 : 5000300);
        QCOMPARE(count(m_fixture->db(), "events", "where event_type_id = 12"), allowed ? 1 : 0);
    }

    void resetWithoutRoleGetterIsRefused()
    {
        ZYR_VERIFY_CALL(setCounter(100));
        DiskUsageTime disc;
        // Without a role getter the reset is refused just as for role 0.
        disc.create(m_fixture->sqlite.get());
        QTest::ignoreMessage(QtWarningMsg, "DiskUsageTime::reset() refused, no store owner or technician logged in");
        QVERIFY(!disc.reset());
        QCOMPARE(disc.readDiscUsageTimeX100Secs(), 100);
    }

    void failedResetStillLogsTheEvent()
    {
        ZYR_VERIFY_CALL(setCounter(100));
        bool ok = false;
        // The trigger makes each update of the counters table abort, so the reset fails in the
        // database although role 2 is allowed.
        sqlite(m_fixture->db(),
               "create trigger refuse before update on counters begin select raise(abort, 'refused'); end;", &ok);
        QVERIFY(ok);
        DiskUsageTime disc;
        disc.create(m_fixture->sqlite.get(), [] { return 2; });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("resetCounter\\(\\): failed to update counter"));
        QVERIFY(!disc.reset());
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_RESET_COUNTER));
        // Dropped before the flush, since the trigger would also abort counter updates coming from
        // the buffer.
        sqlite(m_fixture->db(), "drop trigger refuse;", &ok);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(count(m_fixture->db(), "events", "where event_type_id = 12"), 1);
        QCOMPARE(disc.readDiscUsageTimeX100Secs(), 100);
    }
};

QTEST_GUILESS_MAIN(TstDiskUsageTime)
#include "tst_diskusagetime.moc"
