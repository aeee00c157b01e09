/*
 * Checks the temperature log that HmiTempDriver writes: one CSV file a day, with a header and one
 * line per sample. The input is a sensor file and a serial number under the test root;
 * DeviceInfoCollector supplies the serial number, which becomes part of the log's name. setClock()
 * has to come before create(), because create() already takes the first sample and stamps it.
 * Later samples come from processLogTimeout(), called by hand, or from the timer.
 */
#include "EventWait.h"
#include "DeviceInfoCollector.h"
#include "HmiTempDriver.h"
#include "SystemIoTestSupport.h"
#include "TestRoot.h"

#include <QtTest>

using namespace SystemIoTest;

class TestHmiTempDriver : public QObject
{
    Q_OBJECT

    TestRoot m_root;
    // The driver's time. The clock lambdas read this field at each call, so changing it moves a
    // running driver to another moment or day.
    QDateTime m_now;

    QString sensorBase() const
    {
        return m_root.file(QStringLiteral("/sys/devices/platform/soc/40012000.i2c/i2c-0/0-0040/"));
    }
    QString logDir() const { return m_root.file(QStringLiteral("/log/DorvaQoSivraTempLogs")); }
    QString logFile(const QString& day) const
    {
        return logDir() + QStringLiteral("/DorvaQoSivraTempLog_001A2B_") + day + QStringLiteral(".csv");
    }

    void collect(DeviceInfoCollector& info)
    {
        // The length is given because the text ends in a NUL that belongs to the content: eight
        // characters and the NUL make 9. The log name carries the same number as 001A2B, without
        // colons or NUL.
        writeFile(m_root.file(QStringLiteral("/proc/device-tree/bxq/sernr")), QByteArray("00:1A:2B\0", 9));
        info.create(true, nullptr, nullptr, nullptr);
    }

private slots:
    void init()
    {
        // Log files would otherwise gather lines from one data row to the next, and a second
        // sensor directory would stay behind for later tests.
        QDir(sensorBase()).removeRecursively();
        QDir(logDir()).removeRecursively();
        writeFile(sensorBase() + QStringLiteral("iio:device0/in_temp_raw"), "26000\n");
        m_now = QDateTime(QDate(2026, 3, 14), QTime(12, 0, 5));
    }

    void temperatureOfTheRawValue_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("line");
        // The expected values fit raw * 165 / 65536 - 40 with the fraction dropped: 26000 gives
        // 25.46 and is logged as 25, and 65535 gives 124.99 and is logged as 124. Text that is no
        // number counts as raw 0, hence -40 and still valid; only a sensor that cannot be read
        // gives 9999 with a 0 in the last column.
        QTest::newRow("raw 0") << QByteArray("0\n") << "2026-03-14 12:00:05;-40;1";
        QTest::newRow("raw 65535") << QByteArray("65535\n") << "2026-03-14 12:00:05;124;1";
        QTest::newRow("raw 26000") << QByteArray("26000\n") << "2026-03-14 12:00:05;25;1";
        QTest::newRow("no number") << QByteArray("abc") << "2026-03-14 12:00:05;-40;1";
        QTest::newRow("unreadable sensor") << QByteArray("<missing>") << "2026-03-14 12:00:05;9999;0";
    }
    void temperatureOfTheRawValue()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, line);
        // "<missing>" is a marker for this test and never reaches the sensor file.
        if (raw == "<missing>")
            QDir(sensorBase()).removeRecursively();
        else
            writeFile(sensorBase() + QStringLiteral("iio:device0/in_temp_raw"), raw);

        DeviceInfoCollector info;
        collect(info);
        HmiTempDriver driver;
        driver.setClock([this] { return m_now; });
        driver.create(&info);
        QCOMPARE(driver.logFilename(), QStringLiteral("DorvaQoSivraTempLog_001A2B_20260314.csv"));
        QCOMPARE(QString::fromUtf8(readFile(logFile("20260314"))),
                 QStringLiteral("Timestamp;Temperature;Valid\n") + line + "\n");
    }

    void firstSensorDirectoryInNameOrder()
    {
        // The two raw values lie at opposite ends of the range, so the logged temperature tells
        // which directory was used: 124 for device0, -40 for device1.
        writeFile(sensorBase() + QStringLiteral("iio:device1/in_temp_raw"), "0\n");
        writeFile(sensorBase() + QStringLiteral("iio:device0/in_temp_raw"), "65535\n");
        DeviceInfoCollector info;
        collect(info);
        HmiTempDriver driver;
        driver.setClock([this] { return m_now; });
        driver.create(&info);
        QVERIFY(readFile(logFile("20260314")).endsWith(";124;1\n"));
    }

    void headerOnceAndNewFileAfterMidnight()
    {
        DeviceInfoCollector info;
        collect(info);
        HmiTempDriver driver;
        m_now = QDateTime(QDate(2026, 3, 14), QTime(23, 59, 30));
        driver.setClock([this] { return m_now; });
        // Nothing is logged before the serial number is known.
        driver.processLogTimeout();
        QVERIFY(!QFile::exists(logFile("20260314")));

        driver.create(&info);
        // create() has logged the 26000 from init() as 25; the new raw value shows up only in the
        // next sample.
        writeFile(sensorBase() + QStringLiteral("iio:device0/in_temp_raw"), "0\n");
        m_now = m_now.addSecs(20);
        driver.processLogTimeout();
        QCOMPARE(readFile(logFile("20260314")),
                 QByteArray("Timestamp;Temperature;Valid\n2026-03-14 23:59:30;25;1\n2026-03-14 23:59:50;-40;1\n"));

        // From 23:59:50 to 00:00:10 the next day. The name follows the clock at once, before
        // anything is logged, and the new file gets its own header while the old one keeps its
        // three lines.
        m_now = m_now.addSecs(20);
        QCOMPARE(driver.logFilename(), QStringLiteral("DorvaQoSivraTempLog_001A2B_20260315.csv"));
        driver.processLogTimeout();
        QCOMPARE(readFile(logFile("20260315")), QByteArray("Timestamp;Temperature;Valid\n2026-03-15 00:00:10;-40;1\n"));
        QCOMPARE(readFile(logFile("20260314")).count('\n'), 3);
    }

    void keepsTheNewestFiles()
    {
        QDir().mkpath(logDir());
        // Based on the real clock, not on m_now: the file system stamps the new log with real
        // time, so the old files must lie in the real past to count as older.
        const QDateTime base = QDateTime::currentDateTime().addDays(-30);
        for (int i = 1; i <= 25; ++i) {
            const QString path = logDir() + QStringLiteral("/old%1.csv").arg(i, 2, 10, QLatin1Char('0'));
            writeFile(path, "x\n");
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Set one minute apart, as files written in a quick loop could share a time and leave
            // their order open.
            QVERIFY(file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime));
        }
        DeviceInfoCollector info;
        collect(info);
        HmiTempDriver driver;
        driver.setClock([this] { return m_now; });
        driver.create(&info);

        QStringList expected{ QStringLiteral("DorvaQoSivraTempLog_001A2B_20260314.csv") };
        // 25 old files and the new log make 26; 20 are kept, so the six oldest, old01 to old06,
        // go.
        for (int i = 7; i <= 25; ++i)
            expected << QStringLiteral("old%1.csv").arg(i, 2, 10, QLatin1Char('0'));
        QStringList kept = QDir(logDir()).entryList(QDir::Files);
        kept.sort();
        expected.sort();
        QCOMPARE(kept, expected);
    }

    void samplesFollowTheTimer()
    {
        DeviceInfoCollector info;
        collect(info);
        HmiTempDriver driver(nullptr, 20);
        driver.setClock([this] { return m_now; });
        driver.create(&info);
        // Four line feeds are the header and three samples. create() accounts for one of these, so
        // the timer has to deliver at least two.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile("20260314")).count('\n') >= 4, TestWait::SafetyNetMs);
        QCOMPARE(readFile(logFile("20260314")).count("Timestamp"), 1);
    }
};

QTEST_GUILESS_MAIN(TestHmiTempDriver)
#include "tst_hmitempdriver.moc"
