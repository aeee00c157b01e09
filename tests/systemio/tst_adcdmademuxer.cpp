#include "AdcDmaDemuxer.h"
#include "TestRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using SystemIo::AdcDmaDemuxer;
using SystemIo::AdcDmaReader;

namespace {

// Collects the log lines of every thread while it lives.
class ThreadLogCapture
{
public:
    ThreadLogCapture()
    {
        s_capture = this;
        m_previous = qInstallMessageHandler(&ThreadLogCapture::handler);
    }
    ~ThreadLogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_capture = nullptr;
    }
    int count(const QString& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const QString& line : m_lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QString all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.join(QLatin1Char('\n'));
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (ThreadLogCapture* capture = s_capture) {
            std::lock_guard<std::mutex> lock(capture->m_mutex);
            capture->m_lines.append(message);
        }
    }

    static inline std::atomic<ThreadLogCapture*> s_capture{ nullptr };
    mutable std::mutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// What the channel callbacks saw, on the reader thread.
class Recorder
{
public:
    void sample(int channel, int value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples.emplace_back(channel, value);
    }
    void blockStart(int channel)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_blockStarts[channel];
    }
    // Made anew here: no Qt container is shared with the reader thread.
    QStringList samples() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const auto& sample : m_samples)
            out << QStringLiteral("%1:%2").arg(sample.first).arg(sample.second);
        return out;
    }
    int blockStarts(int channel) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_blockStarts.find(channel);
        return it == m_blockStarts.end() ? 0 : it->second;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_samples;
    std::map<int, int> m_blockStarts;
};

void addRecordedChannel(AdcDmaDemuxer& demuxer, Recorder& recorder, int channel)
{
    demuxer.addChannel(
        channel, [&recorder, channel] { recorder.blockStart(channel); },
        [&recorder, channel](int value) { recorder.sample(channel, value); });
}

QByteArray scans(int count, int channels)
{
    QByteArray bytes;
    for (int i = 0; i < count * channels; ++i) {
        bytes.append(char(i & 0xff));
        bytes.append(char(0x10 + (i % channels)));
    }
    return bytes;
}

// Expected "channel:value" of the samples in bytes, dealt from channel 0 at each block.
QStringList dealt(const QByteArray& bytes, int channels, const QList<int>& registered)
{
    QStringList out;
    for (int block = 0; block < bytes.size(); block += AdcDmaDemuxer::BlockBytes) {
        const QByteArray b = bytes.mid(block, AdcDmaDemuxer::BlockBytes);
        for (int i = 0; i + 1 < b.size(); i += 2) {
            const int channel = (i / 2) % channels;
            if (registered.contains(channel))
                out << QStringLiteral("%1:%2").arg(channel).arg(quint8(b[i]) | (quint8(b[i + 1]) << 8));
        }
    }
    return out;
}

} // namespace

class TestAdcDmaDemuxer : public QObject
{
    Q_OBJECT

private:
    TestRoot* m_root = nullptr;
    int m_fileNo = 0;

    // A regular file under the root: read in blocks of 200 bytes, then end of file.
    QString deviceWith(const QByteArray& bytes)
    {
        const QString name = QStringLiteral("/dev/adc-%1").arg(++m_fileNo);
        QFile file(m_root->file(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(bytes);
        return name;
    }

    QString fifo()
    {
        const QString name = QStringLiteral("/dev/adc-fifo-%1").arg(++m_fileNo);
        ::mkfifo(QFile::encodeName(m_root->file(name)).constData(), 0600);
        return name;
    }

private slots:
    void initTestCase()
    {
        m_root = new TestRoot;
        QVERIFY(m_root->isValid());
    }

    void cleanupTestCase() { delete m_root; }

    void dealsSamples_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<int>>("registered");
        QTest::addColumn<QStringList>("expected");

        const QByteArray full = scans(50, 2);
        QTest::newRow("200 bytes: 50 scans of 2") << full << 2 << QList<int>{ 0, 1 } << dealt(full, 2, { 0, 1 });
        const QByteArray twoBlocks = scans(51, 2).left(206);
        QTest::newRow("206 bytes: the 6 left start again at channel 0")
            << twoBlocks << 2 << QList<int>{ 0, 1 } << dealt(twoBlocks, 2, { 0, 1 });
        QTest::newRow("5 bytes: the odd byte is dropped")
            << QByteArray("\x01\x00\x02\x00\x03", 5) << 2 << QList<int>{ 0, 1 } << QStringList{ "0:1", "1:2" };
        QTest::newRow("CR LF pass unchanged")
            << QByteArray("\x0d\x0a\x0a\x0d", 4) << 2 << QList<int>{ 0, 1 } << QStringList{ "0:2573", "1:3338" };
        QTest::newRow("only channel 1 registered") << full << 2 << QList<int>{ 1 } << dealt(full, 2, { 1 });
        QTest::newRow("3 channels, index 2 unregistered")
            << scans(10, 3) << 3 << QList<int>{ 0, 1 } << dealt(scans(10, 3), 3, { 0, 1 });
    }

    void dealsSamples()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, channels);
        QFETCH(QList<int>, registered);
        QFETCH(QStringList, expected);

        Recorder recorder;
        AdcDmaDemuxer demuxer;
        for (int channel : registered)
            addRecordedChannel(demuxer, recorder, channel);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("AdcDmaReader::run\\(\\) no samples from"));
        demuxer.create(deviceWith(bytes), channels);
        QTRY_COMPARE(recorder.samples(), expected);
        // Every read starts a block for every channel, the final empty one too.
        const int reads = (bytes.size() + AdcDmaDemuxer::BlockBytes - 1) / AdcDmaDemuxer::BlockBytes + 1;
        QTRY_VERIFY(recorder.blockStarts(registered.first()) >= reads);
        demuxer.stopThread();
    }

    void addChannelReplacesCallbacks()
    {
        Recorder first;
        Recorder second;
        AdcDmaDemuxer demuxer;
        addRecordedChannel(demuxer, first, 0);
        addRecordedChannel(demuxer, second, 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no samples from"));
        demuxer.create(deviceWith(QByteArray("\x05\x00\x06\x00", 4)), 2);
        QTRY_COMPARE(second.samples(), QStringList{ "0:5" });
        QTRY_VERIFY(second.blockStarts(0) >= 2);
        QCOMPARE(first.samples(), QStringList());
        QCOMPARE(first.blockStarts(0), 0);
    }

    void missingDeviceIsReported()
    {
        AdcDmaDemuxer demuxer;
        // Received on this thread, as the GUI thread receives it.
        QObject receiver;
        int failed = 0;
        connect(&demuxer, &AdcDmaDemuxer::openDmaDeviceFileFailed, &receiver, [&failed] { ++failed; });
        QTest::ignoreMessage(QtCriticalMsg,
                             "AdcDmaReader::run() can't open file \"/dev/none\" No such file or directory");
        demuxer.create(QStringLiteral("/dev/none"), 2);
        QTRY_COMPARE(failed, 1);
        QVERIFY(demuxer.wait(2000));
    }

    // Once its writer has gone a FIFO reads end of file at once: the loop must rest, not spin.
    void endOfFileDoesNotSpin()
    {
        Recorder recorder;
        AdcDmaDemuxer demuxer;
        demuxer.setIdleBackoffMs(50);
        addRecordedChannel(demuxer, recorder, 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("AdcDmaReader::run\\(\\) no samples from"));
        const QString name = fifo();
        demuxer.create(name, 2);
        const int writer = ::open(QFile::encodeName(m_root->file(name)).constData(), O_WRONLY);
        QVERIFY(writer >= 0);
        QCOMPARE(::write(writer, "\x01\x00\x02\x00", 4), ssize_t(4));
        QTRY_COMPARE(recorder.samples().size(), 1);
        ::close(writer);
        QTRY_VERIFY(recorder.blockStarts(0) >= 2);
        // Resting 50 ms a read gives about six reads in 300 ms; a spinning loop, thousands.
        // Counted against the time that really passed: a busy machine may return late.
        const int before = recorder.blockStarts(0);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(300);
        const int reads = recorder.blockStarts(0) - before;
        const qint64 elapsedMs = clock.elapsed();
        QVERIFY2(reads <= 2 + elapsedMs / 50 * 3,
                 qPrintable(QStringLiteral("%1 reads in %2 ms").arg(reads).arg(elapsedMs)));
    }

    // The reader waits for data in poll(); a stop wakes it at once, twice is harmless and
    // a new create() delivers again. Unwoken, the reader would wait for data that never
    // comes: the bound tells that from a slow machine.
    void stopAndRestart()
    {
        const QString name = fifo();
        const QByteArray path = QFile::encodeName(m_root->file(name));
        Recorder recorder;
        AdcDmaDemuxer demuxer;
        addRecordedChannel(demuxer, recorder, 0);
        addRecordedChannel(demuxer, recorder, 1);

        for (int round = 0; round < 2; ++round) {
            demuxer.create(name, 2);
            // Holding a writer open keeps the reader waiting for data, not at end of file.
            const int writer = ::open(path.constData(), O_WRONLY);
            QVERIFY(writer >= 0);
            const QByteArray scan("\x07\x00\x08\x00", 4);
            QCOMPARE(::write(writer, scan.constData(), scan.size()), ssize_t(scan.size()));
            QTRY_COMPARE(recorder.samples().size(), 2 * (round + 1));
            QVERIFY(demuxer.isRunning());

            QElapsedTimer timer;
            timer.start();
            demuxer.stopThread();
            QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
            QVERIFY(!demuxer.isRunning());
            demuxer.stopThread();
            ::close(writer);
        }

        // disable() leaves it stopped.
        demuxer.create(name, 2);
        demuxer.disable();
        QVERIFY(!demuxer.isRunning());
        QCOMPARE(demuxer.deviceFileName(), QString());
    }

    // A failing poll() pauses the loop with one warning naming the error; the reader
    // keeps trying and delivers once poll() works again.
    void pollErrorIsLoggedAndReadingResumes()
    {
        const QString name = fifo();
        Recorder recorder;
        AdcDmaDemuxer demuxer;
        demuxer.setIdleBackoffMs(20);
        addRecordedChannel(demuxer, recorder, 0);
        std::atomic<int> failuresLeft{ 5 };
        demuxer.setPollFunction([&failuresLeft](pollfd* fds, nfds_t count, int timeoutMs) {
            if (failuresLeft.fetch_sub(1) > 0) {
                errno = ENOMEM;
                return -1;
            }
            return ::poll(fds, count, timeoutMs);
        });
        ThreadLogCapture log;
        demuxer.create(name, 2);
        const int writer = ::open(QFile::encodeName(m_root->file(name)).constData(), O_WRONLY);
        QVERIFY(writer >= 0);
        QCOMPARE(::write(writer, "\x01\x00\x02\x00", 4), ssize_t(4));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.samples(), (QStringList{ "0:1" }), 10000);
        QVERIFY(demuxer.isRunning());
        demuxer.stopThread();
        ::close(writer);
        QCOMPARE(log.count(QStringLiteral("AdcDmaReader::run() poll failed on")), 1);
        QVERIFY2(log.count(QString::fromLocal8Bit(std::strerror(ENOMEM))) == 1, qPrintable(log.all()));
    }

    // The warning names the read's own error, not what the block-start callbacks left in
    // errno. A directory opens but fails every read.
    void readErrorNamesItsErrno()
    {
        const QString name = QStringLiteral("/dev/adc-dir");
        QVERIFY(QDir().mkpath(m_root->file(name)));
        AdcDmaDemuxer demuxer;
        demuxer.setIdleBackoffMs(20);
        std::atomic<int> blockStarts{ 0 };
        demuxer.addChannel(
            0,
            [&blockStarts] {
                errno = ENOENT;
                ++blockStarts;
            },
            [](int) {});
        ThreadLogCapture log;
        demuxer.create(name, 2);
        QTRY_VERIFY(blockStarts.load() >= 2);
        demuxer.stopThread();
        const QString expected
            = QStringLiteral("no samples from \"%1\" %2").arg(name, QString::fromLocal8Bit(std::strerror(EISDIR)));
        QVERIFY2(log.count(expected) == 1, qPrintable(log.all()));
    }

    // With no eventfd nothing wakes poll() for a stop: it times out in time instead.
    void stopWithoutEventFd()
    {
        const QString name = fifo();
        AdcDmaReader reader(nullptr, [](unsigned int, int) {
            errno = EMFILE;
            return -1;
        });
        std::atomic<int> samples{ 0 };
        reader.create(
            name, [] {}, [&samples](int) { ++samples; });
        // A writer that sends nothing keeps the reader waiting for data.
        const int writer = ::open(QFile::encodeName(m_root->file(name)).constData(), O_WRONLY);
        QVERIFY(writer >= 0);
        QCOMPARE(::write(writer, "\x01\x00", 2), ssize_t(2));
        QTRY_COMPARE(samples.load(), 1);

        QElapsedTimer timer;
        timer.start();
        reader.stopThread();
        QVERIFY(!reader.isRunning());
        // create() and the destructor wait this long for the thread.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        ::close(writer);
    }
};

QTEST_GUILESS_MAIN(TestAdcDmaDemuxer)
#include "tst_adcdmademuxer.moc"
