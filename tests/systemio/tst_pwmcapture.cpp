/*
 * Checks PwmCaptureDriver, which turns the "period duty" text of a PWM capture file into a
 * frequency and a duty cycle and keeps a failed state with hysteresis. The tests go from the
 * inside out: first the parser alone, then single reads through readPwmDeviceFile(), and last the
 * polling thread with startThread() and stopThread(). A driver needs create() before its reads,
 * and starts out failed with an error count of 10. Most tests rewrite one capture file under a
 * common test root.
 */
#include "PwmCaptureDriver.h"
#include "TestRoot.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using SystemIo::PwmCaptureDriver;

namespace {

// Has to agree with the numbers createByTimerExportsTheChannel() passes to create(): timer address
// 0x44000000 and chip 4.
const QString ChipDir = QStringLiteral("/sys/devices/platform/soc/44000000.timer/44000000.timer:pwm/pwm/pwmchip4");

} // namespace

class TestPwmCapture : public QObject
{
    Q_OBJECT

private:
    // Exists from initTestCase() to cleanupTestCase(), so captureFile() can be used only between
    // these two.
    TestRoot* m_root = nullptr;

    QString captureFile() const { return m_root->file(ChipDir + QStringLiteral("/pwm0/capture")); }

    // In place, as the kernel's attribute changes: the driver keeps the file open.
    void writeCapture(const QByteArray& text, const QString& path = QString())
    {
        QFile f(path.isEmpty() ? captureFile() : path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(text), qint64(text.size()));
        // Cuts off what a longer text left behind: "0 0\n" written over "1000000 250000\n" would
        // otherwise keep the last 11 bytes of the old text.
        QVERIFY(f.resize(text.size()));
    }

private slots:
    void initTestCase()
    {
        m_root = new TestRoot;
        QVERIFY(m_root->isValid());
        QVERIFY(QDir().mkpath(QFileInfo(captureFile()).path()));
    }

    void cleanupTestCase() { delete m_root; }

    void parsesCapture_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("duty");
        QTest::addColumn<QString>("error");

        // Both numbers are in nanoseconds: a period of 1000000 is 1 ms and so 1000 Hz, and 500000
        // of it is 50 %.
        QTest::newRow("50 %") << "1000000 500000" << true << 1000.0 << 50.0 << "";
        QTest::newRow("50 % with line feed") << "1000000 500000\n" << true << 1000.0 << 50.0 << "";
        QTest::newRow("25 %") << "1000000 250000" << true << 1000.0 << 25.0 << "";
        QTest::newRow("period 0") << "0 0" << false << 0.0 << 0.0 << "Error, period is null";
        QTest::newRow("one number") << "1000000" << false << 0.0 << 0.0 << "Error, illegal capture content 1000000";
        // Exactly one blank may separate the numbers; a second one makes the content illegal
        // instead of being skipped.
        QTest::newRow("two blanks") << "1000000  500000" << false << 0.0 << 0.0
                                    << "Error, illegal capture content 1000000  500000";
        // Text that is no number is read as 0, so it ends in the same error as a real period of 0.
        QTest::newRow("no number: period 0") << "x y" << false << 0.0 << 0.0 << "Error, period is null";
    }

    void parsesCapture()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, frequency);
        QFETCH(double, duty);
        QFETCH(QString, error);

        // Starting at -1 shows that a failed parse sets both results to 0 rather than leaving them
        // alone.
        double gotDuty = -1;
        double gotFrequency = -1;
        QString gotError;
        QCOMPARE(PwmCaptureDriver::parseCapture(text, &gotDuty, &gotFrequency, &gotError), ok);
        QCOMPARE(gotFrequency, frequency);
        QCOMPARE(gotDuty, duty);
        QCOMPARE(gotError, error);
    }

    // What a read of the file publishes is what the parser makes of its text, for the
    // usual form and for those the driver does not take the short way for.
    void readsAsTheParserDoes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("usual") << QByteArray("1000000 500000\n");
        QTest::newRow("no line feed") << QByteArray("1000000 250000");
        QTest::newRow("zero padded") << QByteArray("1000000 0050000\n");
        QTest::newRow("carriage return") << QByteArray("1000000 500000\r\n");
        QTest::newRow("exponents") << QByteArray("1e6 7.5e5\n");
        // The duty time is longer than the period here, 2.5e15 against 1e15. The parser sets no
        // upper limit, so this counts as a good read as well.
        QTest::newRow("16 digits") << QByteArray("1000000000000000 2500000000000000\n");
    }

    void readsAsTheParserDoes()
    {
        QFETCH(QByteArray, text);
        double duty = -1;
        double frequency = -1;
        QString error;
        QVERIFY(PwmCaptureDriver::parseCapture(QString::fromLatin1(text), &duty, &frequency, &error));
        writeCapture(text);
        PwmCaptureDriver capture;
        capture.create(QStringLiteral("Same"), captureFile(), 50, 10, 2, true, false);
        capture.readPwmDeviceFile();
        // One good read brings the count from 10 to 9. This proves that the text was accepted,
        // before the values are compared.
        QCOMPARE(capture.errorCount(), 9);
        QCOMPARE(capture.dutyCycle(), duty);
        QCOMPARE(capture.frequency(), frequency);
    }

    // Reads: g = good, e = error. Failed after each read, and the error count.
    void errorHysteresis_data()
    {
        QTest::addColumn<QString>("reads");
        QTest::addColumn<QString>("failed");
        QTest::addColumn<int>("count");

        // Created at 10 errors and failed.
        QTest::newRow("two good reads clear") << "gg"
                                              << "10" << 8;
        QTest::newRow("two errors fail again") << "ggee"
                                               << "1001" << 10;
        QTest::newRow("from 0: nine errors stay good, the tenth fails") << "gggggggggg"
                                                                           "eeeeeeeeee"
                                                                        << "1000000000"
                                                                           "0000000001"
                                                                        << 10;
        // Counts 9, 8, 7, then 8, 9, then 8: once cleared, the state stays good because 10 is not
        // reached.
        QTest::newRow("between the bands nothing changes") << "ggg"
                                                              "ee"
                                                              "g"
                                                           << "100"
                                                              "00"
                                                              "0"
                                                           << 8;
    }

    void errorHysteresis()
    {
        QFETCH(QString, reads);
        QFETCH(QString, failed);
        QFETCH(int, count);

        PwmCaptureDriver capture;
        capture.create(QStringLiteral("Test"), captureFile(), 50, 10, 2, true, false);
        QVERIFY(capture.isFailed());
        QSignalSpy duty(&capture, &PwmCaptureDriver::dutyCycleChanged);
        QString trace;
        bool firstError = true;
        for (const QChar read : reads) {
            const bool good = read == QLatin1Char('g');
            writeCapture(good ? "1000000 250000\n" : "0 0\n");
            // The message has to be announced before the read that causes it, and ignoreMessage()
            // fails the test if it never comes. It is therefore announced only for a first error
            // that meets a count of 0, which happens in the row with ten good reads.
            if (!good && firstError && capture.errorCount() == 0)
                QTest::ignoreMessage(QtCriticalMsg,
                                     "PwmCaptureDriver::readPwmDeviceFile(): \"Test\" : \"Error, period is null\"");
            if (!good)
                firstError = false;
            // At a count of 9 and not yet failed, the coming error is the tenth and flips the
            // state, which is logged once more by setFailed().
            if (!good && capture.errorCount() == 9 && !capture.isFailed())
                QTest::ignoreMessage(QtCriticalMsg,
                                     "PwmCaptureDriver::setFailed(true): \"Test\" : \"Error, period is null\"");
            const int before = duty.size();
            // Called directly, without the thread, so each read is one step and the state can be
            // looked at after it.
            capture.readPwmDeviceFile();
            // An error never reaches the receivers as a reading of 0.
            QCOMPARE(duty.size(), before + (good ? 1 : 0));
            trace += capture.isFailed() ? QLatin1Char('1') : QLatin1Char('0');
        }
        QCOMPARE(trace, failed);
        QCOMPARE(capture.errorCount(), count);
        for (const QList<QVariant>& args : qAsConst(duty))
            QCOMPARE(args.first().toDouble(), 25.0);
    }

    // A capture file that cannot be opened, or opens but cannot be read, is opened anew
    // at the next read, as after the channel was exported again.
    void reopensAfterAFailedRead_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::newRow("missing") << false;
        QTest::newRow("unreadable") << true;
    }

    void reopensAfterAFailedRead()
    {
        QFETCH(bool, directory);
        const QString path = m_root->file(ChipDir + QStringLiteral("/pwm1/capture"));
        // The row before may have left a file or a directory at this path; each of the two calls
        // deals with one kind.
        QFile::remove(path);
        QDir(path).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (directory)
            QVERIFY(QDir().mkpath(path));
        PwmCaptureDriver capture;
        capture.create(QStringLiteral("Reopen"), path, 50, 10, 2, true, false);
        QSignalSpy duty(&capture, &PwmCaptureDriver::dutyCycleChanged);
        capture.readPwmDeviceFile();
        QVERIFY(capture.isFailed());
        QCOMPARE(duty.size(), 0);

        // In the "missing" row there is nothing to remove, and removeRecursively() returns true
        // for that as well.
        QVERIFY(QDir(path).removeRecursively());
        writeCapture("1000000 500000\n", path);
        capture.readPwmDeviceFile();
        // Two good reads are needed to clear the state. That they suffice also shows that the
        // failed read did not raise the count above 10: from 11 they would only reach 9.
        capture.readPwmDeviceFile();
        QVERIFY(!capture.isFailed());
        QCOMPARE(duty.size(), 2);
        QCOMPARE(capture.dutyCycle(), 50.0);
    }

    void createByTimerExportsTheChannel()
    {
        PwmCaptureDriver capture;
        capture.create(QStringLiteral("DddFineDriverPwmCapture"), 0x44000000, 4, 0, 50, 10, 2, true, false);
        QCOMPARE(capture.captureFileName(), captureFile());
        QFile exportFile(m_root->file(ChipDir + QStringLiteral("/export")));
        QVERIFY(exportFile.open(QIODevice::ReadOnly));
        // The channel number is written to the export file although the directory pwm0 already
        // exists here.
        QCOMPARE(exportFile.readAll(), QByteArray("0"));
    }

    void missingCaptureFileEndsTheThread()
    {
        PwmCaptureDriver capture;
        capture.create(QStringLiteral("Gone"), m_root->file(QStringLiteral("/sys/none/capture")), 50, 10, 2, true,
                       false);
        // All three messages are announced before the start, because the thread may log them at
        // any time from then on.
        QTest::ignoreMessage(QtInfoMsg, "PwmCaptureDriver::run() \"Gone\"");
        QTest::ignoreMessage(QtCriticalMsg, "PwmCaptureDriver::run() system file not existing, \"Gone\"");
        QTest::ignoreMessage(QtWarningMsg, "PwmCaptureDriver::run() thread terminated \"Gone\"");
        capture.startThread();
        // Nobody calls stopThread() here, so wait() succeeds only if the thread ends by itself.
        QVERIFY(capture.wait(2000));
        QVERIFY(capture.isFailed());
    }

    // A stop wakes the thread from its poll period at once; twice, or before any start,
    // is harmless, and a restart delivers again. The period is long, so that a stop that
    // waited for its end would be told from a slow machine.
    void stopAndRestart()
    {
        writeCapture("1000000 500000\n");
        PwmCaptureDriver capture;
        capture.stopThread();
        const int pollMs = 60000;
        capture.create(QStringLiteral("Run"), captureFile(), pollMs, 10, 2, true, false);
        // Received on this thread, as the GUI thread receives them.
        QObject receiver;
        QList<double> duties;
        QList<bool> failures;
        connect(&capture, &PwmCaptureDriver::dutyCycleChanged, &receiver, [&duties](double d) { duties << d; });
        connect(&capture, &PwmCaptureDriver::failedChanged, &receiver, [&failures](bool f) { failures << f; });
        for (int round = 1; round <= 2; ++round) {
            capture.startThread();
            // The first reading comes right after the start and the next would follow only after
            // 60 seconds, so each round adds exactly one.
            QTRY_COMPARE(duties.size(), round);
            QCOMPARE(duties.last(), 50.0);
            QElapsedTimer timer;
            timer.start();
            capture.stopThread();
            QVERIFY2(timer.elapsed() < pollMs / 2, qPrintable(QString::number(timer.elapsed())));
            QVERIFY(!capture.isRunning());
            capture.stopThread();
        }
        QCOMPARE(capture.dutyCycle(), 50.0);
        QCOMPARE(capture.frequency(), 1000.0);
        // One good read a round: the second brings the count down to 8 and clears.
        QTRY_COMPARE(failures, QList<bool>{ false });
        QCOMPARE(duties.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPwmCapture)
#include "tst_pwmcapture.moc"
