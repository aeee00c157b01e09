/*
 * Checks SimDiscSensors, in its PWM and its ADC form, against the conversions of PwmCaptureDriver,
 * DddDriver and DddCouple. A disc distance goes in, and what comes out through capture files or a
 * FIFO under a shared TestRoot must match the angles computed for that distance. Two table-driven
 * tests need no files: one turns angles back into a distance, the other moves the discs by motor
 * steps. The file tests each start their own sensors object on the same root, so they share paths
 * but no simulator object.
 */
#include "DddCouple.h"
#include "DddDriver.h"
#include "PwmCaptureDriver.h"
#include "SimDiscSensors.h"
#include "TestRoot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Sensor = SimDiscSensors::Sensor;

class TestSimDiscSensors : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase() and deleted in cleanupTestCase(), so the tests that use files share
    // one directory tree.
    TestRoot* m_root = nullptr;

    QByteArray capture(Sensor sensor) const
    {
        // Opened anew on each call, so a retried comparison sees the present content; a file that
        // cannot be opened reads as empty.
        QFile f(m_root->file(SimDiscSensors::captureFile(sensor)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString captureError(Sensor sensor) const
    {
        double duty = 0;
        double frequency = 0;
        QString error;
        SystemIo::PwmCaptureDriver::parseCapture(QString::fromLatin1(capture(sensor)), &duty, &frequency, &error);
        return error;
    }

    // The angle the product's driver takes from the capture file.
    int capturedAngle(Sensor sensor) const
    {
        double duty = 0;
        double frequency = 0;
        QString error;
        // A failed parse gives -1 instead of an angle, which QTRY_COMPARE treats as not yet equal
        // and tries again.
        if (!SystemIo::PwmCaptureDriver::parseCapture(QString::fromLatin1(capture(sensor)), &duty, &frequency, &error))
            return -1;
        return SystemIo::DddDriver::angleFromDutyCycle(duty);
    }

private slots:
    void initTestCase()
    {
        m_root = new TestRoot;
        QVERIFY(m_root->isValid());
    }

    void cleanupTestCase() { delete m_root; }

    // The sensors' angles read back through the product's conversion give the distance.
    void anglesGiveTheDistance_data()
    {
        QTest::addColumn<double>("distance");
        for (double d : { 0.0, 0.5, 1.0, 55.5, 100.0, 143.9, 250.0, 399.5, 555.0, 700.2, 799.5, 800.0 })
            QTest::newRow(qPrintable(QString::number(d))) << d;
    }

    void anglesGiveTheDistance()
    {
        QFETCH(double, distance);
        // Cut to whole tenths of a degree and wrapped into one turn, so 3600.4 would become 0.
        const int fine = int(SimDiscSensors::fineAngle10thDeg(distance)) % 3600;
        const int coarse = int(SimDiscSensors::coarseAngle10thDeg(distance)) % 3600;
        QVERIFY(std::abs(DddCouple::sensorAngleToDddValue(fine, coarse) - distance) <= 1.0);
    }

    void stepsMoveTheDiscs_data()
    {
        QTest::addColumn<bool>("clockwise");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("distance");

        // At 53.12 steps a unit, 5312 steps are 100 units: 400 - 100 = 300 clockwise, 400 + 100 =
        // 500 the other way.
        QTest::newRow("clockwise closes the gap") << true << 5312 << 300.0;
        QTest::newRow("counter-clockwise opens it") << false << 5312 << 500.0;
        QTest::newRow("one unit") << false << 53 << 400.0 + 53 / 53.12;
    }

    void stepsMoveTheDiscs()
    {
        QFETCH(bool, clockwise);
        QFETCH(int, steps);
        QFETCH(double, distance);

        SimDiscSensors sensors;
        sensors.setDiscDistance(400.0);
        sensors.moveDiscBySteps(clockwise, steps);
        QCOMPARE(sensors.discDistance(), distance);
    }

    void pwmCaptureFiles()
    {
        SimDiscSensors sensors;
        sensors.setDiscDistance(250.0);
        QVERIFY(sensors.start(m_root->path()));
        QCOMPARE(sensors.variant(), SimDiscSensors::Variant::Pwm);
        // There is no retry here: both files must hold a valid capture by the time start()
        // returns.
        QCOMPARE(capturedAngle(Sensor::Fine), int(SimDiscSensors::fineAngle10thDeg(250.0)));
        QCOMPARE(capturedAngle(Sensor::Coarse), int(SimDiscSensors::coarseAngle10thDeg(250.0)));

        // A frozen sensor keeps its angle while the discs move; the other follows.
        sensors.setFrozen(Sensor::Coarse, true);
        sensors.setDiscDistance(300.0);
        QTRY_COMPARE(capturedAngle(Sensor::Fine), int(SimDiscSensors::fineAngle10thDeg(300.0)));
        // Read after the fine file shows 300, so this cannot pass merely because no update had run
        // yet.
        QCOMPARE(capturedAngle(Sensor::Coarse), int(SimDiscSensors::coarseAngle10thDeg(250.0)));

        // A broken sensor gives no pulses: a capture of period 0.
        sensors.setBroken(Sensor::Fine, true);
        QTRY_COMPARE(captureError(Sensor::Fine), QStringLiteral("Error, period is null"));
        sensors.setBroken(Sensor::Fine, false);
        QTRY_COMPARE(capturedAngle(Sensor::Fine), int(SimDiscSensors::fineAngle10thDeg(300.0)));
    }

    // Whole scans, fine sensor first, never faster than the real rate.
    void adcScans()
    {
        const QByteArray fifo = QFile::encodeName(m_root->file(SimDiscSensors::iioDevice()));
        ::unlink(fifo.constData());
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // With O_NONBLOCK the open returns at once though nothing writes yet, and a reader is in
        // place before start().
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);

        SimDiscSensors sensors;
        sensors.setDiscDistance(100.0);
        QVERIFY(sensors.start(m_root->path(), SimDiscSensors::Variant::Adc));
        QElapsedTimer timer;
        timer.start();
        QByteArray bytes;
        char buffer[4096];
        while (bytes.size() < 4 * 4000 && !timer.hasExpired(5000)) {
            // Runs the event loop between reads, as the sensors object lives in this same thread.
            QTest::qWait(10);
            ssize_t n;
            // Ends on 0 (no writer) as well as on -1 (nothing to read now); the outer loop then
            // tries again.
            while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, int(n));
        }
        const qint64 elapsedMs = timer.elapsed();
        ::close(reader);
        QCOMPARE(bytes.size() % 4, 0);
        QVERIFY(bytes.size() >= 4 * 4000);
        // An upper bound with slack: after 1000 ms it allows 1.02 times AdcScanRate plus 1000
        // scans.
        QVERIFY2(bytes.size() / 4 <= SimDiscSensors::AdcScanRate * (elapsedMs + 20) / 1000 + 1000,
                 qPrintable(QStringLiteral("%1 scans in %2 ms").arg(bytes.size() / 4).arg(elapsedMs)));

        // 0.805664062 mV a unit; 125 mV at 0 and 2375 mV at 360 degrees.
        const auto expected = [](double angle10thDeg) {
            // Worked values: 0 gives 155, 1800 (half a turn) gives 1250 mV or 1552, and 3600 gives
            // 2948.
            return int(std::lround((125.0 + angle10thDeg / 3600.0 * 2250.0) / 0.805664062));
        };
        // A scan is two little-endian 16-bit values. The quint8 casts keep a low byte such as 0x9B
        // from being sign-extended.
        const int fine = quint8(bytes[0]) | (quint8(bytes[1]) << 8);
        const int coarse = quint8(bytes[2]) | (quint8(bytes[3]) << 8);
        QCOMPARE(fine, expected(SimDiscSensors::fineAngle10thDeg(100.0)));
        QCOMPARE(coarse, expected(SimDiscSensors::coarseAngle10thDeg(100.0)));
    }
};

QTEST_GUILESS_MAIN(TestSimDiscSensors)
#include "tst_simdiscsensors.moc"
