// The update controller's record in the state file, over the real file and its lock.
#include "EventWait.h"
#include "SwUpdateStateFile.h"
#include "StateLockHolder.h"
#include "SwUpdateStateRecord.h"
#include "TestFiles.h"
#include "WrittenStates.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace TestFiles;
using Reading = SwUpdateStateRecord::StartupReading;

Q_DECLARE_METATYPE(SwUpdateStateRecord::StartupReading)

namespace {

QJsonObject stateFile()
{
    QJsonObject content;
    SwUpdateStateFile::read(SwUpdateStateRecord::path(), &content);
    return content;
}

int asideCount()
{
    return QDir(QFileInfo(SwUpdateStateRecord::path()).path())
        .entryList({ QStringLiteral("SoftwareUpdateState.json.broken-*") }, QDir::AllEntries)
        .size();
}

// The file's bytes without its lock: readable while another program holds it.
QString stateInFile()
{
    QFile file(SwUpdateStateRecord::path());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("State")).toString();
}

bool writeState(const QString& process, const QString& state, int progress = 0)
{
    return SwUpdateStateFile::write(SwUpdateStateRecord::path(), process, state, QString(), false, progress);
}

// Another program writes the state file, as the update script does.
bool writeByAnotherProgram(const QString& process, const QString& state)
{
    QProcess writer;
    writer.start(QStringLiteral(SWUPDATE_WRITER), { SwUpdateStateRecord::path(), process, state });
    return writer.waitForFinished(TestWait::SafetyNetMs) && writer.exitStatus() == QProcess::NormalExit
        && writer.exitCode() == 0;
}

// A record written while /storage takes none lands in the second place.
void recordInSecondPlace(SwUpdateStateRecord& record, const QString& process, const QString& state)
{
    qputenv("ZYR_STATE_FILE_FAULT", "readonly");
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("writeSwUpdateStateFile\\(\\): cannot write")));
    QVERIFY(!record.write(process, state, QString(), false, 0));
    qunsetenv("ZYR_STATE_FILE_FAULT");
    QVERIFY(record.isRecorded());
    QVERIFY(QFileInfo::exists(SwUpdateStateRecord::secondPath()));
}

} // namespace

class TestSwUpdateStateRecord : public QObject
{
    Q_OBJECT

private slots:
    void startupReading_data();
    void startupReading();
    void secondPlaceTakesTheRecord();
    void busyFileIsReadLater();
    void heldLockRetriesBackOff();
    void lockHeldTooLongDecidesNothing();
    void newerStateFileOutranksTheSecond_data();
    void newerStateFileOutranksTheSecond();
    void newerStateFileRemovesTheSecondWhileRunning();
    void heldLockWritesMergeIntoTheLast();
    void runningReading_data();
    void runningReading();
    void writeFaultSaidOnce();
};

void TestSwUpdateStateRecord::startupReading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<int>("aside");
    QTest::addColumn<QString>("state");

    QTest::newRow("none") << QByteArray() << Reading::Fresh << 0 << "IDLE";
    QTest::newRow("folder") << QByteArray("<folder>") << Reading::Fresh << 1 << "IDLE";
    QTest::newRow("oversized") << QByteArray(SwUpdateStateFile::MaxFileBytes + 1, ' ') << Reading::Fresh << 1 << "IDLE";
    // Text that holds no object is kept: the controller ends it by its own IDLE.
    QTest::newRow("no object") << QByteArray("[]") << Reading::Corrupt << 0 << "<none>";
    QTest::newRow("reboot") << QByteArray(R"({"Process": "Update", "State": "REBOOT"})") << Reading::Content << 0
                            << "REBOOT";
}

// A file that cannot be read is moved aside for a look; a plain start's record takes its place.
void TestSwUpdateStateRecord::startupReading()
{
    QFETCH(QByteArray, file);
    QFETCH(Reading, reading);
    QFETCH(int, aside);
    QFETCH(QString, state);
    TestRoot root;
    const QString path = SwUpdateStateRecord::path();
    if (file == "<folder>")
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inner")));
    else if (!file.isEmpty())
        QVERIFY(writeFile(path, file));
    if (aside)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("state file unreadable, moved aside")));

    SwUpdateIntervals intervals;
    SwUpdateStateRecord record(intervals);
    QJsonObject content;
    QCOMPARE(record.readAtStartup(&content), reading);
    QCOMPARE(asideCount(), aside);
    if (reading == Reading::Content)
        QCOMPARE(content.value(QStringLiteral("State")).toString(), state);
    else
        QCOMPARE(stateFile().value(QStringLiteral("State")).toString(QStringLiteral("<none>")), state);
    if (reading == Reading::Fresh)
        QCOMPARE(stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Normal"));
}

// Another program holds the lock: the start waits for its content instead of replacing it.
void TestSwUpdateStateRecord::busyFileIsReadLater()
{
    TestRoot root;
    QVERIFY(writeState(QStringLiteral("Update"), QStringLiteral("REBOOT")));
    QProcess holder;
    holder.start(QStringLiteral(SWUPDATE_WRITER),
                 { QStringLiteral("holdlock"), SwUpdateStateRecord::path(), QStringLiteral("1500") });
    QVERIFY(holder.waitForReadyRead(TestWait::SafetyNetMs));

    SwUpdateIntervals intervals;
    intervals.lockRetryMs = 100;
    SwUpdateStateRecord record(intervals);
    QSignalSpy retries(&record, &SwUpdateStateRecord::retryDue);
    QJsonObject content;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("state file busy")));
    QCOMPARE(record.readAtStartup(&content), Reading::Later);
    QVERIFY(retries.wait(5000));
    QVERIFY(holder.waitForFinished(TestWait::SafetyNetMs));
    QCOMPARE(record.readAtStartup(&content), Reading::Content);
    QCOMPARE(content.value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
}

// A lock held for a while is tried again later each time, not every 20 ms; the reading
// still follows within a try of the lock's release.
void TestSwUpdateStateRecord::heldLockRetriesBackOff()
{
    TestRoot root;
    QVERIFY(writeState(QStringLiteral("Normal"), QStringLiteral("IDLE")));
    StateLockHolder holder(SwUpdateStateRecord::path());
    QVERIFY(holder.isHolding());
    SwUpdateIntervals intervals;
    SwUpdateStateRecord record(intervals);
    QSignalSpy retries(&record, &SwUpdateStateRecord::retryDue);
    QObject::connect(&record, &SwUpdateStateRecord::retryDue, &record, [&record] {
        QJsonObject content;
        record.readAtStartup(&content);
    });
    QJsonObject content;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("state file busy")));
    QCOMPARE(record.readAtStartup(&content), Reading::Later);
    QElapsedTimer held;
    held.start();
    QTRY_VERIFY_WITH_TIMEOUT(held.elapsed() >= 2500, TestWait::SafetyNetMs);
    // 20, 40, 80 ... 1000 ms apart: a late timer only makes it fewer.
    QVERIFY2(retries.count() <= 10, qPrintable(QString::number(retries.count())));
    QVERIFY(holder.release());
    QVERIFY(retries.wait(TestWait::SafetyNetMs));
}

// Another program holds the lock too long: the start goes on from what the file holds,
// and a record that then waits for the lock goes beside the settings, so a roll-back or
// reboot waiting for it goes ahead. Once the lock is free the file takes the record.
void TestSwUpdateStateRecord::lockHeldTooLongDecidesNothing()
{
    TestRoot root;
    QVERIFY(writeState(QStringLiteral("Update"), QStringLiteral("REBOOT")));
    StateLockHolder holder(SwUpdateStateRecord::path());
    QVERIFY(holder.isHolding());
    SwUpdateIntervals intervals;
    intervals.heldRecordWaitMs = 300;
    SwUpdateStateRecord record(intervals);
    QSignalSpy retries(&record, &SwUpdateStateRecord::retryDue);
    QElapsedTimer waited;
    waited.start();
    QJsonObject content;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("state file busy")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("state file held by another program for")));
    const QDeadlineTimer deadline(TestWait::SafetyNetMs);
    Reading reading = record.readAtStartup(&content);
    while (reading == Reading::Later && !deadline.hasExpired() && retries.wait(TestWait::SafetyNetMs))
        reading = record.readAtStartup(&content);
    QCOMPARE(reading, Reading::Content);
    QVERIFY(waited.elapsed() >= intervals.heldRecordWaitMs);
    QVERIFY(holder.isRunning());
    QCOMPARE(content.value(QStringLiteral("Process")).toString(), QStringLiteral("Update"));
    QCOMPARE(content.value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("state file busy, writing")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("recording in")));
    QVERIFY(!record.write(QStringLiteral("Rollback"), QStringLiteral("REBOOT"), QString(), false, 0));
    // A step waiting for the record (the reboot) goes ahead at once.
    int steps = 0;
    record.whenRecorded([&steps](bool recorded) { steps += recorded ? 1 : 100; });
    QCOMPARE(steps, 1);
    QVERIFY(record.isRecorded());
    QVERIFY(record.isWritePending());
    QVERIFY(!record.isRecordWaiting());
    QJsonObject second;
    QCOMPARE(SwUpdateStateFile::read(SwUpdateStateRecord::secondPath(), &second), SwUpdateStateFile::ReadStatus::Ok);
    QCOMPARE(second.value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
    QCOMPARE(stateInFile(), QStringLiteral("REBOOT"));
    // Cut off here, the next start goes on as the record says, not as the older file does.
    {
        SwUpdateStateRecord next(intervals);
        QSignalSpy nextRetries(&next, &SwUpdateStateRecord::retryDue);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("state file busy")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("state file held by another program")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("starting from the record in")));
        const QDeadlineTimer nextDeadline(TestWait::SafetyNetMs);
        reading = next.readAtStartup(&content);
        while (reading == Reading::Later && !nextDeadline.hasExpired() && nextRetries.wait(TestWait::SafetyNetMs))
            reading = next.readAtStartup(&content);
        QCOMPARE(reading, Reading::Content);
        QCOMPARE(content.value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
        QVERIFY(holder.isRunning());
    }

    QVERIFY(holder.release());
    QTRY_VERIFY_WITH_TIMEOUT(!record.isWritePending(), TestWait::SafetyNetMs);
    QCOMPARE(stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
    QVERIFY(!QFileInfo::exists(SwUpdateStateRecord::secondPath()));
}

void TestSwUpdateStateRecord::newerStateFileOutranksTheSecond_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("state");

    QTest::newRow("nothing written after") << ""
                                           << "IDLE";
    QTest::newRow("script wrote after") << "REBOOT"
                                        << "REBOOT";
    // The user set the clock back in between: the order of writes still counts.
    QTest::newRow("script wrote after, clock set back") << "REBOOT backdated"
                                                        << "REBOOT";
    // Cut off in place: no record, the second place has the newer one.
    QTest::newRow("cut off after") << "{\"Process\": \"Upd"
                                   << "IDLE";
}

// The second place took the record while /storage took none; the update script then wrote
// the state file. The next start follows the newer record and removes the outranked one.
void TestSwUpdateStateRecord::newerStateFileOutranksTheSecond()
{
    QFETCH(QString, after);
    QFETCH(QString, state);
    TestRoot root;
    QVERIFY(writeState(QStringLiteral("Update"), QStringLiteral("UNPACK_APPLICATION")));
    SwUpdateIntervals intervals;
    {
        SwUpdateStateRecord cutOff(intervals);
        recordInSecondPlace(cutOff, QStringLiteral("Normal"), QStringLiteral("IDLE"));
    }
    if (after.startsWith(QLatin1String("REBOOT"))) {
        QVERIFY(writeByAnotherProgram(QStringLiteral("Update"), QStringLiteral("REBOOT")));
    } else if (!after.isEmpty()) {
        QFile file(SwUpdateStateRecord::path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.write(after.toUtf8()) > 0);
        QVERIFY(file.resize(after.toUtf8().size()));
    }
    if (after.endsWith(QLatin1String("backdated"))) {
        QFile file(SwUpdateStateRecord::path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    SwUpdateStateRecord record(intervals);
    QJsonObject content;
    const bool second = state == QLatin1String("IDLE");
    if (second)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("starting from the record in")));
    QCOMPARE(record.readAtStartup(&content), Reading::Content);
    QCOMPARE(content.value(QStringLiteral("State")).toString(), state);
    QCOMPARE(QFileInfo::exists(SwUpdateStateRecord::secondPath()), second);
}

// While the program runs, the update script's write after the second record removes it;
// a reading of the older file does not.
void TestSwUpdateStateRecord::newerStateFileRemovesTheSecondWhileRunning()
{
    TestRoot root;
    QVERIFY(writeState(QStringLiteral("Update"), QStringLiteral("UNPACK_APPLICATION")));
    SwUpdateIntervals intervals;
    SwUpdateStateRecord record(intervals);
    recordInSecondPlace(record, QStringLiteral("Normal"), QStringLiteral("IDLE"));
    QJsonObject content;
    QVERIFY(record.readRequest(&content));
    QVERIFY(QFileInfo::exists(SwUpdateStateRecord::secondPath()));
    QVERIFY(writeByAnotherProgram(QStringLiteral("Update"), QStringLiteral("REBOOT")));
    QVERIFY(record.readRequest(&content));
    QCOMPARE(content.value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
    QVERIFY(!QFileInfo::exists(SwUpdateStateRecord::secondPath()));
}

// Another program holds the lock while the controller writes: the GUI thread goes on, the
// last write takes the place of the one that waits (the file is replaced whole) and lands
// once the lock is free, and a reading in between waits behind it instead of taking the
// old record for a request.
void TestSwUpdateStateRecord::heldLockWritesMergeIntoTheLast()
{
    TestRoot root;
    SwUpdateIntervals intervals;
    intervals.lockRetryMs = 20;
    SwUpdateStateRecord record(intervals);
    QVERIFY(record.write(QStringLiteral("Normal"), QStringLiteral("IDLE"), QString(), false, 0));
    QProcess holder;
    holder.start(QStringLiteral(SWUPDATE_WRITER), { QStringLiteral("holdlock"), SwUpdateStateRecord::path(), "-" });
    QVERIFY(holder.waitForReadyRead(TestWait::SafetyNetMs));

    WrittenStates written;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("state file busy, writing")));
    QVERIFY(!record.write(QStringLiteral("Update"), QStringLiteral("UPLOAD_COMPLETED"), QString(), false, 0));
    QVERIFY(!record.write(QStringLiteral("Update"), QStringLiteral("EVALUATE_PACKAGE"), QString(), false, 0));
    QVERIFY(record.isWritePending());
    QTimer ticker;
    QSignalSpy ticks(&ticker, &QTimer::timeout);
    ticker.start(10);
    QTRY_VERIFY(ticks.count() >= 5);
    QSignalSpy retries(&record, &SwUpdateStateRecord::retryDue);
    QJsonObject content;
    QVERIFY(!record.readRequest(&content));
    QTRY_VERIFY(ticks.count() >= 10);
    QCOMPARE(holder.state(), QProcess::Running);
    QCOMPARE(stateInFile(), QStringLiteral("IDLE"));
    QVERIFY(written.states().isEmpty());

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(TestWait::SafetyNetMs));
    QCOMPARE(holder.exitCode(), 0);
    QVERIFY(retries.wait(5000));
    QVERIFY(!record.isWritePending());
    QCOMPARE(written.states(), QStringList({ "EVALUATE_PACKAGE" }));
    QCOMPARE(stateInFile(), QStringLiteral("EVALUATE_PACKAGE"));
    // What the reading then finds is the record itself, no request.
    QVERIFY(!record.readRequest(&content));
}

void TestSwUpdateStateRecord::runningReading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("request");
    QTest::addColumn<int>("ownRecordWanted");

    QTest::newRow("own record back") << QByteArray("<own>") << false << 0;
    QTest::newRow("progress") << QByteArray(R"({"Process": "Update", "State": "UPLOAD_IN_PROGRESS",
                                             "ProgressValue": 30})")
                              << true << 0;
    QTest::newRow("request") << QByteArray(R"({"Process": "Update", "State": "UPLOAD_COMPLETED"})") << true << 0;
    QTest::newRow("missing") << QByteArray() << false << 1;
    QTest::newRow("no object") << QByteArray("{") << false << 1;
    QTest::newRow("oversized") << QByteArray(SwUpdateStateFile::MaxFileBytes + 1, ' ') << false << 1;
    // A folder is left alone: replacing it would fail and bring the next change at once.
    QTest::newRow("folder") << QByteArray("<folder>") << false << 0;
}

// A change of the file is a request only when it is not the record coming back; a missing
// file or garbage asks for the record to be written again.
void TestSwUpdateStateRecord::runningReading()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, request);
    QFETCH(int, ownRecordWanted);
    TestRoot root;
    SwUpdateIntervals intervals;
    SwUpdateStateRecord record(intervals);
    QVERIFY(record.write(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"), QString(), true, 10));
    const QString path = SwUpdateStateRecord::path();
    if (file == "<folder>") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inner")));
    } else if (file.isEmpty()) {
        QVERIFY(QFile::remove(path));
    } else if (file != "<own>") {
        QVERIFY(writeFile(path, file));
    }
    QSignalSpy wanted(&record, &SwUpdateStateRecord::ownRecordWanted);
    QJsonObject content;
    QCOMPARE(record.readRequest(&content), request);
    QCOMPARE(wanted.count(), ownRecordWanted);
}

// A file that cannot be written is reported once; the record still says what the file
// should, and garbage is not replaced while writing fails.
void TestSwUpdateStateRecord::writeFaultSaidOnce()
{
    TestRoot root;
    SwUpdateIntervals intervals;
    SwUpdateStateRecord record(intervals);
    QVERIFY(record.write(QStringLiteral("Normal"), QStringLiteral("IDLE"), QString(), false, 0));

    qputenv("ZYR_STATE_FILE_FAULT", "full");
    struct Unset
    {
        ~Unset() { qunsetenv("ZYR_STATE_FILE_FAULT"); }
    } unset;
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("writeSwUpdateStateFile\\(\\): cannot write")));
    QVERIFY(!record.write(QStringLiteral("Update"), QStringLiteral("UPLOAD_COMPLETED"), QString(), false, 0));
    QVERIFY(!record.write(QStringLiteral("Update"), QStringLiteral("EVALUATE_PACKAGE"), QString(), false, 0));
    QCOMPARE(stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("IDLE"));

    QSignalSpy wanted(&record, &SwUpdateStateRecord::ownRecordWanted);
    QJsonObject content;
    QVERIFY(writeFile(SwUpdateStateRecord::path(), "{"));
    QVERIFY(!record.readRequest(&content));
    QCOMPARE(wanted.count(), 0);
    // What the file should say is the last record, not what it says.
    QVERIFY(writeFile(SwUpdateStateRecord::path(), R"({"Process": "Update", "State": "EVALUATE_PACKAGE"})"));
    QVERIFY(!record.readRequest(&content));

    qunsetenv("ZYR_STATE_FILE_FAULT");
    QVERIFY(record.write(QStringLiteral("Normal"), QStringLiteral("IDLE"), QString(), false, 0));
    QVERIFY(writeFile(SwUpdateStateRecord::path(), "{"));
    QVERIFY(!record.readRequest(&content));
    QCOMPARE(wanted.count(), 1);
}

// While the file cannot be written the record lands beside the settings; the next start
// reads it there, and the first write that lands in the file again removes it. A foreign
// content that the failed writes leave in the file asks once.
void TestSwUpdateStateRecord::secondPlaceTakesTheRecord()
{
    TestRoot root;
    SwUpdateIntervals intervals;
    QVERIFY(writeState(QStringLiteral("Update"), QStringLiteral("REBOOT")));
    {
        SwUpdateStateRecord record(intervals);
        qputenv("ZYR_STATE_FILE_FAULT", "readonly");
        struct Unset
        {
            ~Unset() { qunsetenv("ZYR_STATE_FILE_FAULT"); }
        } unset;
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("writeSwUpdateStateFile\\(\\): cannot write")));
        QVERIFY(!record.write(QStringLiteral("Rollback"), QStringLiteral("REBOOT"), QString(), false, 0));
        QVERIFY(record.isRecorded());
        QJsonObject content;
        QCOMPARE(SwUpdateStateFile::read(SwUpdateStateRecord::secondPath(), &content),
                 SwUpdateStateFile::ReadStatus::Ok);
        QCOMPARE(content.value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
        QVERIFY(record.readRequest(&content));
        QCOMPARE(content.value(QStringLiteral("Process")).toString(), QStringLiteral("Update"));
        QVERIFY(!record.readRequest(&content));
    }
    SwUpdateStateRecord next(intervals);
    QJsonObject content;
    QCOMPARE(next.readAtStartup(&content), Reading::Content);
    QCOMPARE(content.value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
    QCOMPARE(content.value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
    QVERIFY(next.write(QStringLiteral("Rollback"), QStringLiteral("STARTUP_CHECK"), QString(), false, 0));
    QVERIFY(!QFileInfo::exists(SwUpdateStateRecord::secondPath()));
    QCOMPARE(stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("STARTUP_CHECK"));
}

QTEST_GUILESS_MAIN(TestSwUpdateStateRecord)
#include "tst_swupdatestaterecord.moc"
