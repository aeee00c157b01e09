#include "BufferedQueryWriter.h"
#include "DbTestUtil.h"
#include "EventWait.h"
#include "NotificationCenter.h"
#include "RootPath.h"
#include "SqliteInterface.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

using T = ZyrSqliteTypes;
using namespace DbTestUtil;

// The SQL buffer cut at every step of its appends and flushes (the program killed there), and
// run with a "/log" that is full, read-only or missing: after a restart the database holds
// every record that was reported written exactly once, and no part of any other.
namespace {

const QString kClassic = QStringLiteral("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f");
// A cut run records two rounds and flushes after the second, a run with a failing "/log"
// records four and flushes after the second and the fourth.
constexpr int kCutRounds = 2;
constexpr int kFaultRounds = 4;
constexpr int kLegacyGrindTime = 5000;

// Child side ----------------------------------------------------------------------------------

// The database side of a start of the program on the current root; only the test flushes.
struct ProgramStart
{
    ProgramStart()
    {
        center.create();
        sqlite.setFlushTiming(3600 * 1000, 3600);
        sqlite.create(&center);
    }
    NotificationCenter center;
    SqliteInterface sqlite;
};

int g_killAt = -1; // the step at which the child dies; -1: never
int g_steps = 0;
bool g_trace = false;
QString g_fault; // how "/log" fails once the fault is on
bool g_faultOn = false;

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int childHook(BufferedQueryWriter::FaultPoint point, const QString& path)
{
    if (g_trace)
        say("step " + QByteArray(QMetaEnum::fromType<BufferedQueryWriter::FaultPoint>().valueToKey(point)));
    if (g_steps++ == g_killAt)
        ::kill(::getpid(), SIGKILL);
    if (!g_faultOn)
        return 0;
    using W = BufferedQueryWriter;
    if (g_fault == "full")
        return point == W::AppendWrite ? ENOSPC : 0;
    if (g_fault == "read-only") // mounted read-only: nothing in "/log" changes
        return point == W::AppendOpen || point == W::AppendRepair || point == W::AppendCutBack
                || point == W::FlushRemove
            ? EROFS
            : 0;
    if (g_fault == "read-only folder") // files can be written, but not made or removed
        return (point == W::AppendOpen && !QFile::exists(path)) || point == W::FlushRemove ? EACCES : 0;
    return 0;
}

// Records grinds, events and counter minutes, flushing now and then, and reports each record
// once its call returned; the notification state after each with the fault mode.
int recordChild(const QString& root, int killAt, bool trace, const QString& fault)
{
    Runel::setRootPath(root);
    g_killAt = killAt;
    g_trace = trace;
    g_fault = fault;
    BufferedQueryWriter::setFaultHook(childHook);
    ProgramStart program;
    NotificationCenter& center = program.center;
    SqliteInterface& sqlite = program.sqlite;
    const auto listed = [&] {
        if (!g_fault.isEmpty())
            say(center.isListed(T::SqliteNotificationType_DB_UPDATE_FAILED) ? "listed 1" : "listed 0");
    };
    const int rounds = g_fault.isEmpty() ? kCutRounds : kFaultRounds;
    for (int round = 1; round <= rounds; ++round) {
        if (round == 2 && !g_fault.isEmpty()) {
            if (g_fault == "missing") {
                // Gone while empty: what it held is not the writer's to keep.
                sqlite.flushBufferFile();
                QDir(Runel::rootedPath("/log")).removeRecursively();
            }
            say("fault");
            g_faultOn = true;
        }
        if (sqlite.addGrind(kClassic, unsigned(100 + round)))
            say("grind " + QByteArray::number(100 + round));
        listed();
        const QString context = QStringLiteral("e%1").arg(round);
        if (sqlite.addEvent(T::SqliteEventType_OWNER_LOGIN, QString(), T::SqliteNotificationType_UNKNOWN, context))
            say("event " + context.toUtf8());
        listed();
        sqlite.incrementSystemOnTimeCounterByMinute();
        say("minute");
        listed();
        if (round % 2 == 0) {
            say(sqlite.flushBufferFile() ? "flush 1" : "flush 0");
            listed();
        }
    }
    say("done");
    if (!g_fault.isEmpty())
        ::kill(::getpid(), SIGKILL); // a cut, not an orderly end
    return 0;
}

// Parent side ---------------------------------------------------------------------------------

// The buffer file as a flush found it when its commit was through: what a cut right after
// the commit leaves behind.
QByteArray g_committedFile;
int keepCommittedFile(BufferedQueryWriter::FaultPoint point, const QString& path)
{
    if (point == BufferedQueryWriter::FlushCommitted) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            g_committedFile = file.readAll();
    }
    return 0;
}

// The file without its last count lines (and part of the line before, if partly).
QByteArray withoutLastLines(const QByteArray& file, int count, bool partly = false)
{
    int end = file.size();
    for (int i = 0; i < count; ++i)
        end = file.lastIndexOf('\n', end - 2) + 1;
    if (partly)
        end -= (end - file.lastIndexOf('\n', end - 2) - 1) / 2;
    return file.left(end);
}

struct ChildRun
{
    QStringList lines;
    bool killed = false;
};

ChildRun runChild(const TestRoot& root, int killAt, bool trace, const QString& fault = QString())
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({ "--record-child", root.path(), QString::number(killAt), trace ? "trace" : "-", fault });
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    ChildRun run;
    if (!child.waitForStarted(20000) || !child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.killed = child.exitStatus() == QProcess::CrashExit;
    return run;
}

// What an earlier version left: the buffer it had moved aside to run, and the buffer, each
// line a statement, a grind as five lines.
void writeLegacyFiles(const TestRoot& root)
{
    QFile flushing(root.file("/log/SqlBuffer.sql.flushing"));
    QVERIFY(flushing.open(QIODevice::WriteOnly));
    flushing.write("insert into events ( timestamp, event_type_id, recipe_id, notification_type_id, context ) values ( "
                   "'2026-01-01 10:00:00', 10, 0, 0, 'legacy-f' );\n"
                   "insert into grinds ( recipe_id, timestamp, grind_time_100ths ) values ( 1, '2026-01-01 10:00:01', "
                   "5000 );\n"
                   "update counters set value=value+5000 where counter_id=1;\n"
                   "update counters set value=value+5000 where counter_id=2;\n"
                   "update counters set value=value+1 where counter_id=5;\n"
                   "update counters set value=value+5000 where counter_id=6;\n");
    QFile buffer(root.file("/log/SqlBuffer.sql"));
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    buffer.write("insert into events ( timestamp, event_type_id, recipe_id, notification_type_id, context ) values ( "
                 "'2026-01-01 10:00:02', 10, 0, 0, 'legacy-b' );\n"
                 "update counters set value=value+7 where counter_id=3;\n");
}

// The database as the sqlite3 tool reads it: integrity, grind times, event contexts, counters.
struct Contents
{
    QString integrity;
    QMap<QString, int> grinds;
    QMap<QString, int> events;
    QList<qint64> counters; // by counter id, from 1
};

Contents readContents(const QString& db)
{
    const QStringList out
        = QString::fromUtf8(sqlite(db,
                                   "pragma integrity_check;"
                                   "select 'g' || coalesce(group_concat(grind_time_100ths), '') from grinds;"
                                   "select 'e' || coalesce(group_concat(context), '') from events "
                                   "where event_type_id = 10;"
                                   "select 'c' || group_concat(value) from "
                                   "(select value from counters order by counter_id);"))
              .split('\n', Qt::SkipEmptyParts);
    Contents contents;
    if (out.size() != 4)
        return contents;
    contents.integrity = out.at(0);
    for (const QString& t : out.at(1).mid(1).split(',', Qt::SkipEmptyParts))
        ++contents.grinds[t];
    for (const QString& c : out.at(2).mid(1).split(',', Qt::SkipEmptyParts))
        ++contents.events[c];
    contents.counters.append(0);
    for (const QString& v : out.at(3).mid(1).split(',', Qt::SkipEmptyParts))
        contents.counters.append(v.toLongLong());
    return contents;
}

} // namespace

class TstSqlBufferCuts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestRoot> m_seedRoot;
    QString m_seed;

    // A root with a copy of the seeded database.
    bool prepare(const TestRoot& root, bool legacy)
    {
        if (!QDir().mkpath(root.file("/db_storage")) || !QDir().mkpath(root.file("/log")))
            return false;
        if (!QFile::copy(m_seed, root.file("/db_storage/ZyrSqlite.db")))
            return false;
        if (legacy)
            writeLegacyFiles(root);
        return !QTest::currentTestFailed();
    }

    // A new start on the root: the first flush runs what the cut left.
    void restart(const TestRoot& root)
    {
        Runel::setRootPath(root.path());
        ProgramStart program;
        QVERIFY(program.sqlite.flushBufferFile());
    }

    // Every reported record once, every other one at most once, and each grind together with
    // its counters.
    void verifyRecords(const TestRoot& root, const QStringList& reported, bool legacy, bool allReported)
    {
        const Contents db = readContents(root.file("/db_storage/ZyrSqlite.db"));
        QCOMPARE(db.integrity, QString("ok"));
        QCOMPARE(db.counters.size(), 7);
        QVERIFY(!QFile::exists(root.file("/log/SqlBuffer.sql")));
        QVERIFY(!QFile::exists(root.file("/log/SqlBuffer.sql.flushing")));
        const QMap<QString, int>& grinds = db.grinds;
        const QMap<QString, int>& events = db.events;
        qint64 grindTime = 0;
        int grindCount = 0;
        for (auto it = grinds.cbegin(); it != grinds.cend(); ++it) {
            QVERIFY2(it.value() == 1, qPrintable("grind twice: " + it.key()));
            grindTime += it.key().toLongLong();
            ++grindCount;
        }
        for (auto it = events.cbegin(); it != events.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable("event twice: " + it.key()));

        int grindsReported = 0;
        int eventsReported = 0;
        int minutes = 0;
        for (const QString& line : reported) {
            if (line.startsWith("grind ")) {
                QVERIFY2(grinds.contains(line.mid(6)), qPrintable("missing " + line));
                ++grindsReported;
            } else if (line.startsWith("event ")) {
                QVERIFY2(events.contains(line.mid(6)), qPrintable("missing " + line));
                ++eventsReported;
            } else if (line == "minute") {
                ++minutes;
            }
        }
        // Only the record in flight at the cut may be missing from the report.
        QVERIFY(grindCount - (legacy ? 1 : 0) <= grindsReported + 1);
        QVERIFY(events.size() - (legacy ? 2 : 0) <= eventsReported + 1);
        if (allReported) {
            QCOMPARE(grindCount - (legacy ? 1 : 0), grindsReported);
            QCOMPARE(events.size() - (legacy ? 2 : 0), eventsReported);
        }
        if (legacy) {
            QCOMPARE(grinds.value(QString::number(kLegacyGrindTime)), 1);
            QCOMPARE(events.value("legacy-f"), 1);
            QCOMPARE(events.value("legacy-b"), 1);
        }
        QCOMPARE(db.counters.at(T::SqliteCounter_STANDBY_TIME), legacy ? 7 : 0);
        QCOMPARE(db.counters.at(T::SqliteCounter_TOTAL_MOTOR_ON_TIME), grindTime);
        QCOMPARE(db.counters.at(T::SqliteCounter_DISC_USAGE_TIME), grindTime);
        QCOMPARE(db.counters.at(T::SqliteCounter_TOTAL_GRIND_TIME), grindTime);
        QCOMPARE(db.counters.at(T::SqliteCounter_TOTAL_GRIND_SHOTS), qint64(grindCount));
        const qint64 systemOn = db.counters.at(T::SqliteCounter_SYSTEM_ON_TIME);
        QCOMPARE(systemOn % 60, 0);
        QVERIFY2(systemOn / 60 >= minutes && systemOn / 60 <= minutes + 1, qPrintable(QString::number(systemOn)));
        if (allReported)
            QCOMPARE(systemOn / 60, qint64(minutes));
    }

    void addStepRows(bool legacy)
    {
        QTest::addColumn<int>("killAt");
        TestRoot root;
        QVERIFY(prepare(root, legacy));
        const ChildRun dry = runChild(root, -1, true);
        QVERIFY(dry.lines.contains("done"));
        int step = 0;
        for (const QString& line : dry.lines) {
            if (!line.startsWith("step "))
                continue;
            QTest::addRow("%02d %s", step, qPrintable(line.mid(5))) << step;
            ++step;
        }
    }

    void cutAtStep(bool legacy)
    {
        QFETCH(int, killAt);
        TestRoot root;
        QVERIFY(prepare(root, legacy));
        const ChildRun run = runChild(root, killAt, false);
        QVERIFY(run.killed);
        QVERIFY(!run.lines.contains("done"));
        ZYR_VERIFY_CALL(restart(root));
        ZYR_VERIFY_CALL(verifyRecords(root, run.lines, legacy, false));
    }

private slots:
    void initTestCase()
    {
        m_seedRoot = std::make_unique<TestRoot>();
        QVERIFY(m_seedRoot->isValid());
        m_seed = m_seedRoot->file("/seed.db");
        QVERIFY(readScript(m_seed, masterScript()));
    }

    // One row per step the writer takes in a run: a new run, and one that finds the files of an
    // earlier version (two functions, so that each ctest entry stays short).
    void cutNewRunAtEveryStep_data() { addStepRows(false); }
    void cutNewRunAtEveryStep() { cutAtStep(false); }
    void cutLegacyRunAtEveryStep_data() { addStepRows(true); }
    void cutLegacyRunAtEveryStep() { cutAtStep(true); }

    void appliedFileComesBack_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("appended");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("cut by one line") << "cut" << false << false;
        QTest::newRow("cut mid-line") << "cut mid-line" << false << false;
        QTest::newRow("cut, then a grind appended") << "cut" << true << false;
        QTest::newRow("byte changed in the header") << "header" << false << false;
        // Damage inside what the database holds: known by the lines it applied, wherever it lies.
        QTest::newRow("byte changed in a line") << "line" << false << false;
        QTest::newRow("byte changed in a line, then a grind appended") << "line" << true << false;
        QTest::newRow("first half zeroed, then a grind appended") << "zeroed" << true << false;
        QTest::newRow("first line lost, then a grind appended") << "first line lost" << true << false;
    }

    // The flush commits four grinds and four events and the program is cut before the file
    // goes; the file comes back changed (a power cut that took appends the commit counted,
    // or damage). The next start applies every record once, or keeps the file aside and says so.
    void appliedFileComesBack()
    {
        QFETCH(QString, change);
        QFETCH(bool, appended);
        QFETCH(bool, keptAside);
        TestRoot root;
        QVERIFY(prepare(root, false));
        Runel::setRootPath(root.path());
        QStringList reported;
        {
            ProgramStart program;
            SqliteInterface& sqlite = program.sqlite;
            QVERIFY(sqlite.flushBufferFile());
            for (int round = 1; round <= 4; ++round) {
                QVERIFY(sqlite.addGrind(kClassic, unsigned(100 + round)));
                reported << QString("grind %1").arg(100 + round);
                QVERIFY(sqlite.addEvent(T::SqliteEventType_OWNER_LOGIN, QString(), T::SqliteNotificationType_UNKNOWN,
                                        QString("e%1").arg(round)));
                reported << QString("event e%1").arg(round);
            }
            g_committedFile.clear();
            BufferedQueryWriter::setFaultHook(keepCommittedFile);
            QVERIFY(sqlite.flushBufferFile());
            BufferedQueryWriter::setFaultHook(nullptr);
        }
        QByteArray file = g_committedFile;
        QCOMPARE(file.count('\n'), 9);
        if (change == "cut") {
            file = withoutLastLines(file, 1);
        } else if (change == "zeroed") {
            file.replace(0, file.size() / 2, QByteArray(file.size() / 2, '\0'));
        } else if (change == "first line lost") {
            file.remove(0, file.indexOf('\n') + 1);
        } else if (change == "cut mid-line") {
            file = withoutLastLines(file, 1, true);
        } else if (change == "header") {
            file[20] = file.at(20) == '0' ? '1' : '0';
        } else {
            const int at = file.indexOf("101, ") >= 0 ? file.indexOf("101, ") : file.indexOf("101 );");
            QVERIFY(at > 0);
            file[at + 2] = '9';
        }
        QFile buffer(root.file("/log/SqlBuffer.sql"));
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QCOMPARE(buffer.write(file), qint64(file.size()));
        buffer.close();

        ProgramStart program;
        NotificationCenter& center = program.center;
        SqliteInterface& sqlite = program.sqlite;
        if (appended) {
            QVERIFY(sqlite.addGrind(kClassic, 105));
            reported << "grind 105";
        }
        if (keptAside)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("SqlBuffer.sql not run.*kept as"));
        QCOMPARE(sqlite.flushBufferFile(), !keptAside);
        QCOMPARE(center.isListed(T::SqliteNotificationType_DB_UPDATE_FAILED), keptAside);
        QCOMPARE(QFile::exists(root.file("/log/SqlBuffer.sql.rejected")), keptAside);
        if (keptAside) {
            QFile rejected(root.file("/log/SqlBuffer.sql.rejected"));
            QVERIFY(rejected.open(QIODevice::ReadOnly));
            QVERIFY(rejected.readAll().startsWith(file));
            QVERIFY(sqlite.flushBufferFile()); // the notification's own event
        } else {
            // Both starts, each once.
            QCOMPARE(count(root.file("/db_storage/ZyrSqlite.db"), "events",
                           QString("where event_type_id = %1").arg(int(T::SqliteEventType_SYSTEM_RESTART))),
                     2);
        }
        ZYR_VERIFY_CALL(verifyRecords(root, reported, false, true));
    }

    void logFails_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("flushSucceeds");
        QTest::addColumn<bool>("appendsFail");
        QTest::newRow("full") << "full" << true << true;
        QTest::newRow("read-only") << "read-only" << false << true;
        QTest::newRow("read-only folder") << "read-only folder" << false << false;
        QTest::newRow("missing") << "missing" << true << true;
    }

    // From the second round on "/log" fails; the run ends in a cut.
    void logFails()
    {
        QFETCH(QString, fault);
        QFETCH(bool, flushSucceeds);
        QFETCH(bool, appendsFail);
        TestRoot root;
        QVERIFY(prepare(root, false));
        const ChildRun run = runChild(root, -1, false, fault);
        QVERIFY(run.killed);
        QVERIFY(run.lines.contains("done"));
        const int faultAt = run.lines.indexOf("fault");
        QVERIFY(faultAt > 0);
        QVERIFY(!run.lines.mid(0, faultAt).contains("listed 1"));
        // Told at the first failure: the first record, or the first flush that cannot remove the file.
        const int firstListed = run.lines.indexOf("listed 1");
        const int firstFailure = appendsFail ? faultAt + 2 : run.lines.indexOf(QRegularExpression("flush .")) + 1;
        QCOMPARE(firstListed, firstFailure);
        const QStringList flushes = run.lines.filter(QRegularExpression("^flush "));
        QCOMPARE(flushes.size(), 2);
        for (const QString& line : flushes)
            QCOMPARE(line, flushSucceeds ? QString("flush 1") : QString("flush 0"));
        ZYR_VERIFY_CALL(restart(root));
        ZYR_VERIFY_CALL(verifyRecords(root, run.lines, false, true));
    }
};

int main(int argc, char** argv)
{
    if (argc == 6 && qstrcmp(argv[1], "--record-child") == 0) {
        qputenv("QT_LOGGING_RULES", "zyr.*=false");
        QCoreApplication app(argc, argv);
        return recordChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), qstrcmp(argv[4], "trace") == 0,
                           QString::fromLocal8Bit(argv[5]));
    }
    QCoreApplication app(argc, argv);
    TstSqlBufferCuts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sqlbuffercuts.moc"
