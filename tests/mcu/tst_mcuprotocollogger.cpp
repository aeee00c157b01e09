/*
 * Runs the MCU protocol logger in a TestRoot directory with a replaced clock and a df stub, and
 * judges it by the CSV files it leaves in the log directory. init() puts the stub and its
 * free-space figure on disk, then creates the SystemState that reads them; each test makes its own
 * logger through makeLogger() and feeds it prompt and data text. File names and time stamps both
 * follow m_now, so a test moves time by changing that member. Buffered lines reach the disk
 * through the flush timer, a direct call of processFlushTimeout, disabling, or destruction, and
 * the tests pick among these to control when a write happens.
 */
#include "EventWait.h"
#include "McuProtocolLogger.h"
#include "SystemState.h"
#include "TestRoot.h"
#include "UpppMcu.h"
#include "UpppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using UpppTest::writeFile;

namespace {

// First line of a new log file. Its 25 characters also enter the size calculation of the 1 MiB
// test.
const QString Header = QStringLiteral("Timestamp;Direction;Data\n");
// Month, day and second have one digit, so the expected name 20240503_140509 also shows the zero
// padding. The milliseconds are zero, hence the .000 in the expected lines.
const QDateTime Start(QDate(2024, 5, 3), QTime(14, 5, 9));

// A file that cannot be opened gives the same empty array as an empty file. Callers compare with
// non-empty content, so both cases fail there.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so no row sees
// the log files of another.
class TstMcuProtocolLogger : public QObject
{
    Q_OBJECT

private:
    // Holds the directory tree with the df stub and the logs; it has to exist before the
    // SystemState and goes after it.
    std::unique_ptr<TestRoot> m_root;
    // Loggers get the raw pointer only, so this object must live longer than the logger of a test.
    // It is still null during the first setFreeSpace() call in init().
    QSharedPointer<SystemState> m_systemState;
    // The logger's clock reads this at each call, so a new value counts from the next time stamp
    // or file name on.
    QDateTime m_now;

    QString logDir() const { return m_root->file("/log/DorvaQoSivraMcuProtocolLogs"); }
    // Directories are left out. The date part has a fixed width, so for one serial number the
    // order by name is also the order by time.
    QStringList logFiles() const { return QDir(logDir()).entryList(QDir::Files, QDir::Name); }
    // The serial number goes in unchanged; the filtering of characters is covered by literal names
    // in enablingCreatesFileWithHeader_data().
    QString fileAt(const QDateTime& t, const QString& serial = "1234") const
    {
        return QString("DorvaQoSivraMcuProtocolLog_%1_%2.csv").arg(serial, t.toString("yyyyMMdd_hhmmss"));
    }

    // The figures come from the df stub, so the tests can set the free space.
    static bool dfProbe(const QString& path, LinuxCmds::dfData_t& data) { return LinuxCmds::df(path, data); }

    // What df reports for "/log"; the probe reads it at once.
    void setFreeSpace(int kib)
    {
        // QString::arg() does not treat a doubled percent sign as an escape, so the pairs are
        // reduced to one sign after the figure is in place. A failing QVERIFY leaves only this
        // helper, which is why callers wrap it in ZYR_VERIFY_CALL.
        QVERIFY(writeFile(m_root->file("/platform-bin/df.out"),
                          QString("Filesystem     1K-blocks    Used Available Use%% Mounted on\n"
                                  "/dev/mmcblk0p7     65536   1000 %1  2%% /log\n")
                              .arg(kib)
                              .replace("%%", "%")
                              .toLatin1()));
        // Without this the state would go on with the figure it read before. The check for null is
        // for init(), which writes the first figure before the state exists.
        if (m_systemState)
            m_systemState->processTimeoutDfDataUpdate();
    }

    // The clock and the serial number are set before anyone enables the logger, because enabling
    // builds the file name from both. The clock function captures this object, and the loggers are
    // locals of the tests, so they are gone before cleanup() frees the state.
    std::unique_ptr<McuProtocolLogger> makeLogger(const QString& serial = "1234")
    {
        auto logger = std::make_unique<McuProtocolLogger>();
        logger->setClock([this] { return m_now; });
        logger->create(m_systemState.data());
        logger->setDeviceSerialNo(serial);
        return logger;
    }

    // Takes the stamp from m_now at the moment of this call, not from when the message was logged.
    // Build the expected line before moving the clock.
    QString line(const QString& prompt, const QString& data) const
    {
        return QString("%1;%2;%3\n").arg(m_now.toString("yyyy-MM-dd hh:mm:ss.zzz"), prompt, data);
    }

private slots:
    void init()
    {
        m_root = std::make_unique<TestRoot>();
        QVERIFY(m_root->isValid());
        // The stub finds df.out beside itself through $0, so a later setFreeSpace() only rewrites
        // that file and the stub stays installed.
        m_root->installStub("df", "cat \"$(dirname \"$0\")/df.out\"");
        ZYR_VERIFY_CALL(setFreeSpace(500000));
        m_systemState = QSharedPointer<SystemState>::create(nullptr, 3600000, dfProbe);
        QVERIFY(QDir().mkpath(logDir()));
        m_now = Start;
    }

    void cleanup()
    {
        m_systemState.reset();
        m_root.reset();
    }

    // The serial number becomes part of a path. The rows show that letters, digits and the dash
    // stay, while dots, slashes, blanks and semicolons go: "../../etc/x 1;2" ends as "etcx12". An
    // empty number leaves two underscores side by side.
    void enablingCreatesFileWithHeader_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("fileName");

        QTest::newRow("plain") << "1234"
                               << "DorvaQoSivraMcuProtocolLog_1234_20240503_140509.csv";
        QTest::newRow("empty") << ""
                               << "DorvaQoSivraMcuProtocolLog__20240503_140509.csv";
        QTest::newRow("letters digits dash") << "AB-12cd"
                                             << "DorvaQoSivraMcuProtocolLog_AB-12cd_20240503_140509.csv";
        QTest::newRow("path parts dropped") << "../../etc/x 1;2"
                                            << "DorvaQoSivraMcuProtocolLog_etcx12_20240503_140509.csv";
    }

    void enablingCreatesFileWithHeader()
    {
        QFETCH(QString, serial);
        QFETCH(QString, fileName);

        auto logger = makeLogger(serial);
        QVERIFY(!logger->isLogging());
        // Has to stand before the call that logs; Qt Test also fails the test if the announced
        // message never comes.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("McuProtocolLogger::createLogFile\\(\\) create new log file .*"));
        logger->setEnabled(true);
        QVERIFY(logger->isEnabled());
        QVERIFY(logger->isLogging());
        QCOMPARE(logFiles(), QStringList{ fileName });
        // Read straight after enabling, with no turn of the event loop: the header does not wait
        // for the flush timer.
        QCOMPARE(readAll(logDir() + "/" + fileName), Header.toLatin1());
    }

    // The first read comes before the event loop has run, so the timer cannot have fired and only
    // the header is there. Lines are stamped on arrival: the second comes 1234 ms later and reads
    // 14:05:10.234 while the first keeps 14:05:09.000, though both are written together.
    void linesAreWrittenInBatches()
    {
        auto logger = makeLogger();
        logger->setFlushInterval(200);
        logger->setEnabled(true);
        const QString path = logDir() + "/" + fileAt(Start);

        logger->processLogMessage("HmiMcu/msg", "5a a5 00 01 01 00 00 ");
        m_now = m_now.addMSecs(1234);
        logger->processLogMessage("McuHmi/err.crc", "5a a5 00 ");
        QCOMPARE(readAll(path), Header.toLatin1());

        QTRY_COMPARE(readAll(path),
                     (Header + "2024-05-03 14:05:09.000;HmiMcu/msg;5a a5 00 01 01 00 00 \n"
                      + "2024-05-03 14:05:10.234;McuHmi/err.crc;5a a5 00 \n")
                         .toLatin1());
    }

    void framesOfARealStackAreLogged()
    {
        auto logger = makeLogger();
        logger->setEnabled(true);
        UpppMcu stack;
        stack.openStreamInterface();
        // The signal carries the prompt and the hex text that the other tests pass by hand.
        connect(&stack, &UpppCore::logMessage, logger.get(), &McuProtocolLogger::processLogMessage);

        stack.sendAck(7);
        stack.inputFromStream(UpppTest::hex("01 02 03") + UpppTest::frame(1, 9));
        logger->setEnabled(false);

        const QString text = readAll(logDir() + "/" + fileAt(Start));
        const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        // The header and three messages: the sent ACK, the three junk bytes, and the frame that
        // follows them.
        QCOMPARE(lines.size(), 4);
        // 5a a5 is the preamble, then type 01, transaction 07 and length 00 00. The two CRC bytes
        // are taken from the end of the reference frame.
        QCOMPARE(lines.at(1),
                 QString("2024-05-03 14:05:09.000;HmiMcu/msg;5a a5 01 07 00 00 %1")
                     .arg(UpppCoreMsg::debugData(UpppTest::frame(1, 7).right(2))));
        QCOMPARE(lines.at(2), QString("2024-05-03 14:05:09.000;McuHmi/trash.data;01 02 03 "));
        QVERIFY(lines.at(3).startsWith("2024-05-03 14:05:09.000;McuHmi/msg;5a a5 01 09 00 00 "));
        QVERIFY(!text.contains('\r'));
    }

    void disablingFlushesAndLaterLinesAreDropped()
    {
        auto logger = makeLogger();
        logger->setEnabled(true);
        logger->processLogMessage("HmiMcu/msg", "01 ");
        logger->setEnabled(false);
        QVERIFY(!logger->isLogging());
        const QString first = logDir() + "/" + fileAt(Start);
        const QByteArray firstContent = (Header + line("HmiMcu/msg", "01 ")).toLatin1();
        QCOMPARE(readAll(first), firstContent);

        // Arrives while logging is off, so it may show up neither in the first file nor in the one
        // opened five seconds later.
        logger->processLogMessage("HmiMcu/msg", "02 ");
        m_now = m_now.addSecs(5);
        logger->setEnabled(true);
        logger->setEnabled(false);
        QCOMPARE(logFiles(), (QStringList{ fileAt(Start), fileAt(m_now) }));
        QCOMPARE(readAll(logDir() + "/" + fileAt(m_now)), Header.toLatin1());
        QCOMPARE(readAll(first), firstContent);
    }

    void enablingTwiceKeepsOneFile()
    {
        auto logger = makeLogger();
        logger->setEnabled(true);
        // A second file made now would carry another name and be counted. With the clock standing
        // still it would hide behind the first name.
        m_now = m_now.addSecs(3);
        logger->setEnabled(true);
        QCOMPARE(logFiles().size(), 1);
    }

    void destructionFlushes()
    {
        auto logger = makeLogger();
        logger->setEnabled(true);
        logger->processLogMessage("HmiMcu/msg", "aa ");
        // The event loop has not run since the line was logged, so only the destructor can have
        // written it.
        logger.reset();
        QCOMPARE(readAll(logDir() + "/" + fileAt(Start)), (Header + line("HmiMcu/msg", "aa ")).toLatin1());
    }

    // The two rows lie on either side of the limit: 1048576 bytes still fit, 1048577 call for a
    // new file.
    void fileAboveOneMebibyteIsFollowedByNewOne_data()
    {
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<bool>("newFile");

        QTest::newRow("exactly 1 MiB") << qint64(1048576) << false;
        QTest::newRow("one byte more") << qint64(1048577) << true;
    }

    void fileAboveOneMebibyteIsFollowedByNewOne()
    {
        QFETCH(qint64, fileSize);
        QFETCH(bool, newFile);

        auto logger = makeLogger();
        logger->setFlushInterval(50);
        logger->setEnabled(true);
        // Gives a following file a name of its own, since the name resolves to seconds.
        m_now = m_now.addSecs(10);
        // Header, then one line: time-stamp (23), ";P;", the data and the line feed.
        const int dataSize = int(fileSize - Header.size() - 23 - 3 - 1);
        // For the 1 MiB row this is 1048576 - 25 - 23 - 3 - 1 = 1048524 characters, which brings
        // the file to exactly the wanted size.
        logger->processLogMessage("P", QString(dataSize, QChar('x')));

        const QString first = logDir() + "/" + fileAt(Start);
        QTRY_COMPARE(QFileInfo(first).size(), fileSize);
        if (newFile) {
            QTRY_COMPARE(logFiles(), (QStringList{ fileAt(Start), fileAt(m_now) }));
            // The size is judged after the write, so the long line stays whole in the first file
            // and the new one begins with the header alone.
            QCOMPARE(readAll(logDir() + "/" + fileAt(m_now)), Header.toLatin1());
        } else {
            // Disabling ends the logging before the files are listed, so no later flush could
            // still add one.
            logger->setEnabled(false);
            QCOMPARE(logFiles(), QStringList{ fileAt(Start) });
        }
    }

    void fullFileOfTheSameNameIsNotFollowedEndlessly()
    {
        // The clock stands where it stood when a full file got its name (set back, or
        // the same start time after a reboot): the new file has that name again.
        const QString path = logDir() + "/" + fileAt(Start);
        QVERIFY(writeFile(path, QByteArray(1048577, 'x')));

        auto logger = makeLogger();
        logger->setEnabled(true);
        QVERIFY(logger->isLogging());
        QCOMPARE(logFiles(), QStringList{ fileAt(Start) });
        // The header at the end shows that the existing file was appended to and not truncated.
        QVERIFY(readAll(path).endsWith(Header.toLatin1()));

        // Once the clock has moved on, the full file is followed by a new one.
        m_now = m_now.addSecs(10);
        logger->processLogMessage("HmiMcu/msg", "01 ");
        // Calls the timer's slot by name, which makes the flush happen here instead of after the
        // interval.
        QVERIFY(QMetaObject::invokeMethod(logger.get(), "processFlushTimeout"));
        QCOMPARE(logFiles(), (QStringList{ fileAt(Start), fileAt(m_now) }));
        QCOMPARE(readAll(logDir() + "/" + fileAt(m_now)), Header.toLatin1());
    }

    // The stub keeps printing 1000 KiB even after a file has gone, yet exactly one of the three
    // 200 KiB files may be removed, and it has to be the oldest.
    void startDeletesOldestFilesWhenSpaceIsShort()
    {
        const QStringList old{ "DorvaQoSivraMcuProtocolLog_1234_20240101_000000.csv",
                               "DorvaQoSivraMcuProtocolLog_1234_20240102_000000.csv",
                               "DorvaQoSivraMcuProtocolLog_1234_20240103_000000.csv" };
        for (const QString& name : old)
            QVERIFY(writeFile(logDir() + "/" + name, QByteArray(200 * 1024, 'x')));
        ZYR_VERIFY_CALL(setFreeSpace(1000));

        auto logger = makeLogger();
        QTest::ignoreMessage(QtInfoMsg,
                             "McuProtocolLogger::removeOldLogFiles() remove log file "
                             "DorvaQoSivraMcuProtocolLog_1234_20240101_000000.csv");
        logger->setEnabled(true);
        QCOMPARE(logFiles(), (QStringList{ old.at(1), old.at(2), fileAt(Start) }));
    }

    void flushWithoutSpaceStartsNewFile()
    {
        auto logger = makeLogger();
        logger->setEnabled(true);
        logger->processLogMessage("HmiMcu/msg", "01 ");
        // Lowered only after enabling, so the start finds enough space and it is the flush that
        // meets the shortage.
        ZYR_VERIFY_CALL(setFreeSpace(19));
        m_now = m_now.addSecs(10);

        QTest::ignoreMessage(QtCriticalMsg, "McuProtocolLogger::flushBuffer() no space available");
        logger->setEnabled(false);
        // Space is short: the old file went, the buffered line with it, and the new file
        // holds only its header.
        QCOMPARE(logFiles(), QStringList{ fileAt(m_now) });
        QCOMPARE(readAll(logDir() + "/" + fileAt(m_now)), Header.toLatin1());
    }

    void unknownFreeSpaceDeletesNothing()
    {
        m_root->installStub("df", "exit 1");
        // The state from init() already holds a valid figure, so a new one is created that has
        // only known the failing stub. This must come before makeLogger(), which takes the
        // pointer.
        m_systemState = QSharedPointer<SystemState>::create(nullptr, 3600000, dfProbe);
        const QString old = logDir() + "/DorvaQoSivraMcuProtocolLog_1234_20240101_000000.csv";
        QVERIFY(writeFile(old, "Timestamp;Direction;Data\n"));

        auto logger = makeLogger();
        logger->setEnabled(true);
        logger->processLogMessage("HmiMcu/msg", "01 ");
        logger->setEnabled(false);
        QVERIFY(QFile::exists(old));
        QCOMPARE(readAll(logDir() + "/" + fileAt(Start)), (Header + line("HmiMcu/msg", "01 ")).toLatin1());
    }

    void unopenableFileKeepsLinesForNextFlush()
    {
        auto logger = makeLogger();
        logger->setEnabled(true);
        const QString path = logDir() + "/" + fileAt(Start);
        // A directory now takes the place and name of the log file, which makes opening it fail
        // whatever rights the test runs with.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));

        // The periodic flush, now: the path cannot be opened as a file.
        logger->processLogMessage("HmiMcu/msg", "01 ");
        QVERIFY(QMetaObject::invokeMethod(logger.get(), "processFlushTimeout"));
        QVERIFY(QFileInfo(path).isDir());

        QVERIFY(QDir().rmdir(path));
        logger->processLogMessage("HmiMcu/msg", "02 ");
        QVERIFY(QMetaObject::invokeMethod(logger.get(), "processFlushTimeout"));
        // Both lines come out in their original order. There is no header, because the flush
        // recreates the file and writes just the buffered lines.
        QCOMPARE(readAll(path), (line("HmiMcu/msg", "01 ") + line("HmiMcu/msg", "02 ")).toLatin1());
    }

    void clearLogs_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }

    // Clearing empties the whole directory, foreign files and subdirectories included, and
    // discards the buffered line. An enabled logger goes on in a new file named after the moved
    // clock; a disabled one leaves nothing behind.
    void clearLogs()
    {
        QFETCH(bool, enabled);

        QVERIFY(writeFile(logDir() + "/other.csv", "x"));
        QVERIFY(QDir().mkpath(logDir() + "/sub"));
        QVERIFY(writeFile(logDir() + "/sub/deep.csv", "y"));
        auto logger = makeLogger();
        logger->setEnabled(enabled);
        logger->processLogMessage("HmiMcu/msg", "01 ");
        m_now = m_now.addSecs(2);

        logger->clearLogs();
        // Lists directories too, unlike logFiles(), so a leftover "sub" would be noticed.
        QCOMPARE(QDir(logDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 enabled ? QStringList{ fileAt(m_now) } : QStringList());
        if (enabled)
            QCOMPARE(readAll(logDir() + "/" + fileAt(m_now)), Header.toLatin1());
        QCOMPARE(logger->isLogging(), enabled);
    }
};

// Provides an event loop without a display; the flush timer needs the loop.
QTEST_GUILESS_MAIN(TstMcuProtocolLogger)
#include "tst_mcuprotocollogger.moc"
