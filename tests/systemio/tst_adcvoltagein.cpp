/*
 * Runs AdcVoltageInDriver on sysfs attributes kept as plain files under a TestRoot, with samples
 * pushed by hand in place of the DMA. Each test writes the calibration files, calls create() with
 * poll period 0 and then calls processPollingTimeout() itself wherever it wants a new reading, so
 * no timer affects the result. The files live as long as the test case, so a row has to rewrite or
 * remove what an earlier one left. The last test pushes samples from a second thread while the
 * main thread polls.
 */
#include "AdcVoltageInDriver.h"
#include "EventWait.h"
#include "TestRoot.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using SystemIo::AdcVoltageInDriver;

namespace {

const QString IioDir = QStringLiteral("/sys/bus/platform/devices/48003000.adc:adc@100/iio:device3");

} // namespace

class TestAdcVoltageIn : public QObject
{
    Q_OBJECT

private:
    TestRoot* m_root = nullptr;

    void writeIio(const QString& file, const QByteArray& text)
    {
        QFile f(m_root->file(IioDir + QLatin1Char('/') + file));
        // On failure QVERIFY leaves just this helper, not the test that called it. Truncate makes
        // sure that a shorter text keeps no tail of the previous one.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    void setCalibration(const QByteArray& scale, const QByteArray& offset)
    {
        ZYR_VERIFY_CALL(writeIio(QStringLiteral("in_voltage_scale"), scale));
        ZYR_VERIFY_CALL(writeIio(QStringLiteral("in_voltage_offset"), offset));
    }

private slots:
    void initTestCase()
    {
        m_root = new TestRoot;
        QVERIFY(m_root->isValid());
        QDir().mkpath(m_root->file(IioDir));
    }

    void cleanupTestCase() { delete m_root; }

    void dmaAverage_data()
    {
        QTest::addColumn<QByteArray>("scale");
        QTest::addColumn<QByteArray>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<QVector<int>>("samples");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("mv");

        // The result is (average + offset) * scale: 2000 * 0.5 = 1000 here and (2010 - 10) * 0.5 =
        // 1000 in the next row. Adding the offset after scaling would give 995 there.
        QTest::newRow("scale 0.5, average 2000")
            << QByteArray("0.5\n") << QByteArray("0\n") << 4 << QVector<int>{ 2000, 2000, 2000 } << true << 1000.0;
        QTest::newRow("offset -10, average 2010")
            << QByteArray("0.5\n") << QByteArray("-10\n") << 4 << QVector<int>{ 2010, 2010, 2010 } << true << 1000.0;
        // The average is a whole number: 1 + 2 + 3 + 4 = 10, and 10 / 4 counts as 2, not 2.5.
        QTest::newRow("ring wraps: the last 4 count")
            << QByteArray("1\n") << QByteArray("0\n") << 4 << QVector<int>{ 9, 9, 1, 2, 3, 4 } << true << 2.0;
        QTest::newRow("10 of 800 filled: divided by the fill count")
            << QByteArray("1\n") << QByteArray("0\n") << 800 << QVector<int>(10, 100) << false << 100.0;
        // More than half of the buffer has to arrive within a poll period: 400 of 800 is exactly
        // half and fails, 401 passes. By the same rule three samples are enough for the size of 4.
        QTest::newRow("400 of 800 in a period: invalid")
            << QByteArray("1\n") << QByteArray("0\n") << 800 << QVector<int>(400, 7) << false << 7.0;
        QTest::newRow("401 of 800 in a period: valid")
            << QByteArray("1\n") << QByteArray("0\n") << 800 << QVector<int>(401, 7) << true << 7.0;
        // Three samples of four would be enough, so it is the missing scale that makes this
        // reading invalid.
        QTest::newRow("no scale file") << QByteArray() << QByteArray("0\n") << 4 << QVector<int>{ 5, 5, 5 } << false
                                       << -999999.0;
    }

    void dmaAverage()
    {
        QFETCH(QByteArray, scale);
        QFETCH(QByteArray, offset);
        QFETCH(int, size);
        QFETCH(QVector<int>, samples);
        QFETCH(bool, valid);
        QFETCH(double, mv);

        // An empty scale means "no file", not an empty file. The file has to be removed because
        // earlier rows wrote it.
        if (scale.isEmpty())
            QFile::remove(m_root->file(IioDir + QStringLiteral("/in_voltage_scale")));
        else
            setCalibration(scale, offset);
        ZYR_VERIFY_CALL(writeIio(QStringLiteral("in_voltage11_raw"), "1\n"));

        AdcVoltageInDriver input;
        // An announced message that never comes fails the test, so it is announced just for the
        // row that must produce it.
        if (scale.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read file"));
        // Poll period 0: only the poll inside create() runs; the test polls itself.
        input.create(QStringLiteral("in"), IioDir, QStringLiteral("11"), true, size, 0, false);
        for (int sample : samples)
            input.processDmaValue(sample);
        input.processPollingTimeout();
        QCOMPARE(input.isValid(), valid);
        QCOMPARE(input.voltageMv(), mv);
    }

    void polledRawFile_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("mv");

        QTest::newRow("raw 2048") << QByteArray("2048\n") << true << 1024.0;
        // An unreadable raw value leaves 0.0, unlike a missing scale, which gives -999999.0.
        QTest::newRow("empty raw file") << QByteArray() << false << 0.0;
    }

    void polledRawFile()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, valid);
        QFETCH(double, mv);

        setCalibration("0.5\n", "0\n");
        ZYR_VERIFY_CALL(writeIio(QStringLiteral("in_voltage19_raw"), raw));
        AdcVoltageInDriver input;
        input.create(QStringLiteral("in"), IioDir, QStringLiteral("19"), false, 4, 0, false);
        QCOMPARE(input.isValid(), valid);
        QCOMPARE(input.voltageMv(), mv);
        // Samples are ignored outside DMA mode.
        input.processDmaValue(4000);
        input.processPollingTimeout();
        QCOMPARE(input.voltageMv(), mv);
    }

    void alwaysEmit_data()
    {
        QTest::addColumn<bool>("alwaysEmit");
        QTest::addColumn<int>("emits");

        QTest::newRow("always emit: every poll") << true << 4;
        QTest::newRow("on change only") << false << 1;
    }

    void alwaysEmit()
    {
        QFETCH(bool, alwaysEmit);
        QFETCH(int, emits);

        setCalibration("1\n", "0\n");
        AdcVoltageInDriver input;
        QSignalSpy voltage(&input, &AdcVoltageInDriver::voltageChanged);
        QSignalSpy validity(&input, &AdcVoltageInDriver::validChanged);
        input.create(QStringLiteral("in"), IioDir, QStringLiteral("11"), true, 4, 0, alwaysEmit);
        // Drops what the poll inside create() emitted, so that the counts cover the four polls
        // below.
        voltage.clear();
        validity.clear();
        for (int poll = 0; poll < 4; ++poll) {
            // Three samples of four keep each period valid; the same average of 50 then changes
            // the voltage at the first poll and repeats it at the other three.
            for (int i = 0; i < 3; ++i)
                input.processDmaValue(50);
            input.processPollingTimeout();
        }
        QCOMPARE(voltage.size(), emits);
        QCOMPARE(voltage.last().first().toDouble(), 50.0);
        QCOMPARE(validity.size(), 0); // valid since the first poll
    }

    // The moving average is shared with the acquisition thread.
    void samplesFromAnotherThread()
    {
        setCalibration("1\n", "0\n");
        AdcVoltageInDriver input;
        input.create(QStringLiteral("in"), IioDir, QStringLiteral("11"), true, 800, 0, true);
        QThread* feeder = QThread::create([&input] {
            for (int i = 0; i < 20000; ++i)
                input.processDmaValue(1000);
        });
        feeder->start();
        // wait(1) returns false while the feeder still runs, so polling overlaps the pushes. The
        // loop also ends the thread's use of input before input is destroyed.
        while (!feeder->wait(1))
            input.processPollingTimeout();
        // Gives the final poll at least one sample of its own. All samples are 1000, so any
        // interleaving must average to exactly 1000.
        input.processDmaValue(1000);
        input.processPollingTimeout();
        delete feeder;
        QCOMPARE(input.voltageMv(), 1000.0);
    }
};

QTEST_GUILESS_MAIN(TestAdcVoltageIn)
#include "tst_adcvoltagein.moc"
