#include "BufferedQueryWriter.h"
#include "DatabaseFixture.h"
#include "DbTestUtil.h"
#include "EventWait.h"
#include "RootPath.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <cstdio>

#include <csignal>
#include <sys/resource.h>

using T = ZyrSqliteTypes;
using namespace DbTestUtil;

namespace {

QString bufferPath()
{
    return Runel::rootedPath("/log/SqlBuffer.sql");
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

// The records of the buffer file, without the line that names the batch.
QByteArray records(const QString& path)
{
    QByteArray content = readFile(path);
    if (content.startsWith("-- SqlBuffer batch "))
        content.remove(0, content.indexOf('\n') + 1);
    return content;
}

// Fails the given step with an errno, as a full or read-only "/log" would.
BufferedQueryWriter::FaultPoint g_failPoint = BufferedQueryWriter::FlushRemove;
int g_failErrno = 0;
int failStep(BufferedQueryWriter::FaultPoint point, const QString&)
{
    return point == g_failPoint ? g_failErrno : 0;
}

// Room for 100 more bytes in the buffer file, for the time of one append's write; the
// database's own writes are not limited.
int g_limitedWrites = 0;
int limitAppendWrite(BufferedQueryWriter::FaultPoint point, const QString& path)
{
    static struct rlimit previous;
    if (point == BufferedQueryWriter::AppendWrite) {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        struct rlimit limit = previous;
        limit.rlim_cur = rlim_t(QFileInfo(path).size() + 100);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ++g_limitedWrites;
    } else if (point == BufferedQueryWriter::AppendWritten || point == BufferedQueryWriter::AppendCutBack) {
        ::setrlimit(RLIMIT_FSIZE, &previous);
    }
    return 0;
}

// Child mode of the kill test: appends numbered statements and reports each one after its
// append returned, until it is killed.
int appendChild(const QString& bufferFile, qint64 firstId)
{
    BufferedQueryWriter writer;
    writer.create(bufferFile, nullptr, 3600, 3600 * 1000);
    const QString padding(1500, QLatin1Char('p'));
    for (qint64 id = firstId;; ++id) {
        writer.prepareQuery("insert into k ( id, pad ) values ( :id, :pad );");
        writer.bindValue(":id", id);
        writer.bindValue(":pad", padding + "'\n;--");
        if (!writer.addQuery())
            return 1;
        std::printf("%lld\n", static_cast<long long>(id));
        std::fflush(stdout);
    }
}

} // namespace

class TstBufferedQueryWriter : public QObject
{
    Q_OBJECT

    std::unique_ptr<DatabaseFixture> m_fixture;

    BufferedQueryWriter* writer() { return m_fixture->sqlite->bufferedQueryWriter(); }

    // Neither "/log" nor the database takes records: the next ones are held in memory.
    void breakLogAndDatabase()
    {
        const QString log = m_fixture->root.file("/log");
        QVERIFY(QDir(log).removeRecursively());
        writeFile(log, "not a folder");
        const QString db = m_fixture->db();
        QVERIFY(QFile::rename(db, db + ".away"));
        QVERIFY(QDir().mkpath(db));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot append SQL to buffer file"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot open database"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("neither buffer file nor database takes records"));
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<DatabaseFixture>();
        QVERIFY(m_fixture->root.isValid());
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        bool ok = false;
        sqlite(m_fixture->db(), "create table k ( id integer, pad text );", &ok);
        QVERIFY(ok);
    }

    void cleanup()
    {
        BufferedQueryWriter::setFaultHook(nullptr);
        m_fixture.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void literals_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("literal");
        QTest::newRow("true") << QVariant(true) << "1";
        QTest::newRow("false") << QVariant(false) << "0";
        QTest::newRow("int") << QVariant(-42) << "-42";
        QTest::newRow("uint") << QVariant(4294967295u) << "4294967295";
        QTest::newRow("int64") << QVariant(qint64(-9000000000LL)) << "-9000000000";
        QTest::newRow("uint64") << QVariant(quint64(18000000000ULL)) << "18000000000";
        QTest::newRow("double") << QVariant(1234567.0) << "1.23457e+06";
        QTest::newRow("small double") << QVariant(0.5) << "0.5";
        QTest::newRow("nan") << QVariant(qQNaN()) << "NULL";
        QTest::newRow("text") << QVariant("it's") << "'it''s'";
        QTest::newRow("empty text") << QVariant(QString("")) << "''";
        QTest::newRow("line breaks") << QVariant("a\nb\r") << "'a'||char(10)||'b'||char(13)||''";
        QTest::newRow("control chars, a NUL left out") << QVariant(QString::fromUtf8("a\0b\x01\x1b\x7f"
                                                                                     "c",
                                                                                     7))
                                                       << QString::fromUtf8("'ab\x01\x1b\x7f"
                                                                            "c'");
    }

    void literals()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, literal);
        bool ok = false;
        QCOMPARE(BufferedQueryWriter::sqlLiteral(value, &ok), literal);
        QVERIFY(ok);
    }

    void unsupportedTypeLeavesPlaceholder()
    {
        writer()->prepareQuery("update k set id=:id;");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("bindValue\\(\\) unsupported value type"));
        writer()->bindValue(":id", QVariantList{ 1, 2 });
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("unbound placeholder"));
        QVERIFY(!writer()->addQuery());
        QVERIFY(!QFile::exists(bufferPath()));
    }

    void placeholdersOnlyInTemplate()
    {
        writer()->prepareQuery("insert into k ( id, pad ) values ( :id_long, :id );");
        writer()->bindValue(":id", 7);
        writer()->bindValue(":id_long", 8);
        QVERIFY(writer()->addQuery());
        writer()->prepareQuery("insert into k ( pad, id ) values ( :pad, :id );");
        writer()->bindValue(":pad", ":id :pad");
        writer()->bindValue(":id", 9);
        QVERIFY(writer()->addQuery());
        QCOMPARE(records(bufferPath()),
                 QByteArray("insert into k ( id, pad ) values ( 8, 7 );\n"
                            "insert into k ( pad, id ) values ( ':id :pad', 9 );\n"));
    }

    void blankStatementNotWritten()
    {
        QVERIFY(writer()->addSql("x;"));
        QVERIFY(!writer()->addSql("   "));
        QVERIFY(!writer()->addRecord({ " ", "" }));
        QCOMPARE(records(bufferPath()), QByteArray("x;\n"));
    }

    void hostileTextsComeBackVerbatim()
    {
        const QString longText(100000, QLatin1Char('L'));
        const QStringList hostile{
            "'; drop table grinds; --",
            "a'b''c'''",
            "\"quoted\" `tick`",
            "x;y;",
            "-- comment",
            "/* c */ */ /*",
            "line1\nline2\r\nline3\n",
            QString::fromUtf8("nul\0byte\x01\x7f", 11),
            ":name :recipe_uuid :context",
            "'||char(10)||'",
            QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                              "e \xe2\x98\x95"),
            longText,
        };
        int i = 0;
        for (const QString& text : hostile) {
            const QString uuid = QString("00000000-0000-0000-0000-%1").arg(i++, 12, 10, QLatin1Char('0'));
            QVERIFY(m_fixture->sqlite->changeRecipe(uuid, "first " + text, 1,
                                                    T::SqliteRecipeMode_TIME));                // immediate insert
            QVERIFY(m_fixture->sqlite->changeRecipe(uuid, text, 2, T::SqliteRecipeMode_TIME)); // buffered rename
            QVERIFY(m_fixture->sqlite->addEvent(T::SqliteEventType_RECIPE_CHANGE, uuid,
                                                T::SqliteNotificationType_UNKNOWN, text));
        }
        QVERIFY(m_fixture->sqlite->flushBufferFile());

        const QJsonArray recipes
            = rows(m_fixture->db(),
                   "select recipe_name, porta_filter_index from recipes where recipe_id >= 100000 order by recipe_id;");
        const QJsonArray events
            = rows(m_fixture->db(), "select context, recipe_id from events where event_type_id = 5 order by event_id;");
        QCOMPARE(recipes.size(), hostile.size());
        QCOMPARE(events.size(), hostile.size());
        for (int n = 0; n < hostile.size(); ++n) {
            const QString expected = QString(hostile.at(n)).remove(QChar(0));
            QCOMPARE(recipes.at(n).toObject().value("recipe_name").toString(), expected);
            QCOMPARE(recipes.at(n).toObject().value("porta_filter_index").toInt(), 2);
            QCOMPARE(events.at(n).toObject().value("context").toString(), expected);
            QCOMPARE(events.at(n).toObject().value("recipe_id").toInt(), 100000 + n);
        }
        QCOMPARE(scalar(m_fixture->db(), "select value from settings where key='Version';"), QString("28"));
        QCOMPARE(count(m_fixture->db(), "grinds"), 0);
        QCOMPARE(count(m_fixture->db(), "recipes"), 11 + hostile.size());
        QCOMPARE(count(m_fixture->db(), "sqlite_master", "where type='table'"), 12); // 10 tables, k, sqlite_sequence
        QCOMPARE(count(m_fixture->db(), "events"), 1 + 1 + hostile.size());          // restart, raise of "new database"
        QCOMPARE(count(m_fixture->db(), "counters", "where value <> 0"), 0);
    }

    void flushWithNothingBuffered()
    {
        QVERIFY(!QFile::exists(bufferPath()));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
    }

    void failingStatementIsSkipped()
    {
        for (int i = 1; i <= 10; ++i)
            QVERIFY(writer()->addSql(i == 6 ? QString("insert into nowhere values (6);")
                                            : QString("insert into k ( id ) values ( %1 );").arg(i)));
        QVERIFY(!m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3,4,5,7,8,9,10"));
        QVERIFY(!QFile::exists(bufferPath()));
    }

    void recordIsAllOrNothing_data()
    {
        QTest::addColumn<bool>("straight");
        QTest::newRow("through the buffer file") << false;
        QTest::newRow("straight to the database") << true;
    }

    // A record whose statement fails leaves nothing of itself behind; the records around it
    // are applied.
    void recordIsAllOrNothing()
    {
        QFETCH(bool, straight);
        if (straight) {
            const QString log = m_fixture->root.file("/log");
            QVERIFY(QDir(log).removeRecursively());
            writeFile(log, "not a folder");
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot append SQL to buffer file"));
        }
        QVERIFY(writer()->addRecord({ "insert into k ( id ) values ( 1 );" }));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("skipped record,.*no such table: nowhere.* in insert into k"));
        writer()->addRecord({ "insert into k ( id ) values ( 2 );", "insert into nowhere values ( 2 );",
                              "update counters set value=value+2 where counter_id=1;" });
        QVERIFY(writer()->addRecord({ "insert into k ( id ) values ( 3 );" }));
        if (!straight)
            QVERIFY(!m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,3"));
        QCOMPARE(scalar(m_fixture->db(), "select value from counters where counter_id = 1;"), QString("0"));
    }

    // In a file of an earlier version a text literal keeps its line breaks: the file is one
    // script, so text that looks like statements stays text.
    void earlierFormatTextWithLineBreak()
    {
        QVERIFY(m_fixture->sqlite->addGrind("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f", 500));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(count(m_fixture->db(), "grinds"), 1);
        writeFile(bufferPath(),
                  "insert into events ( timestamp, event_type_id, recipe_id, notification_type_id, context ) values "
                  "( '2026-01-01 10:00:00', 10, 0, 0, 'first\n''; delete from grinds; select ''' );\n"
                  "update counters set value=value+60 where counter_id=4;\n");
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(count(m_fixture->db(), "grinds"), 1);
        const QJsonArray events = rows(m_fixture->db(), "select context from events where event_type_id = 10;");
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).toObject().value("context").toString(),
                 QString("first\n'; delete from grinds; select '"));
        QCOMPARE(scalar(m_fixture->db(), "select value from counters where counter_id = 4;"), QString("60"));
    }

    // The statements of one record share a line; the file stays a script of statements.
    void recordIsOneLine()
    {
        QVERIFY(writer()->addRecord({ "insert into k ( id, pad ) values ( 1, 'a;b' );",
                                      "insert into k ( id ) values ( 2 )", " insert into k ( id ) values ( 3 ); " }));
        QCOMPARE(records(bufferPath()),
                 QByteArray("insert into k ( id, pad ) values ( 1, 'a;b' ); insert into k ( id ) "
                            "values ( 2 ); insert into k ( id ) values ( 3 );\n"));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id || pad, ',') from k;"), QString("1a;b"));
        QCOMPARE(count(m_fixture->db(), "k"), 3);
    }

    // A line cut short by a power cut is cut off by the next append, so no part of a record
    // is ever applied and the next record starts on a line of its own.
    void tornLineIsCutOffAndNextAppendStartsFresh()
    {
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        const QByteArray whole = readFile(bufferPath());
        writeFile(bufferPath(), whole + "insert into k ( id ) values ( 2 ); insert into k ( id ) values ( 3 );");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cut off a torn line of 69 bytes"));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 5 );"));
        QCOMPARE(readFile(bufferPath()), whole + "insert into k ( id ) values ( 5 );\n");
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,5"));

        // Found by the flush (nothing appended since): skipped, the file goes.
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 7 );"));
        writeFile(bufferPath(), readFile(bufferPath()) + "insert into k ( id ) values ( 8 );");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("skipped a torn last line of 34 bytes"));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,5,7"));
        QVERIFY(!QFile::exists(bufferPath()));
    }

    void unreachableDatabaseKeepsStatements()
    {
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        const QString db = m_fixture->db();
        QVERIFY(QFile::rename(db, db + ".away"));
        QVERIFY(QDir().mkpath(db)); // a directory cannot be opened as the database
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot open database"));
        QVERIFY(!m_fixture->sqlite->flushBufferFile());
        QVERIFY(QFile::exists(bufferPath()));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 2 );"));
        QVERIFY(QDir(db).removeRecursively());
        QVERIFY(QFile::rename(db + ".away", db));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2"));
        QVERIFY(!QFile::exists(bufferPath()));
    }

    // The file comes back after its batch was committed (a cut before it was removed, or a
    // "/log" where it cannot be removed): what the database holds of it is never run again,
    // what was appended since is run once.
    void appliedBatchIsNeverRunTwice()
    {
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        QVERIFY(writer()->addRecord({ "insert into k ( id ) values ( 2 );", "insert into k ( id ) values ( 3 );" }));
        const QByteArray batch = readFile(bufferPath());
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        writeFile(bufferPath(), batch);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3"));

        writeFile(bufferPath(), batch);
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 4 );"));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3,4"));

        // A new batch after that is a batch of its own, even with the same statements.
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        QVERIFY(readFile(bufferPath()).left(36) != batch.left(36));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3,4,1"));
    }

    // "/log" where files can be written but not removed: the flush applies the file, says it
    // failed, and the next one applies only what was appended since.
    void fileThatCannotBeRemovedIsAppliedOnce()
    {
        g_failPoint = BufferedQueryWriter::FlushRemove;
        g_failErrno = EROFS;
        BufferedQueryWriter::setFaultHook(failStep);
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot remove SQL buffer file"));
        QVERIFY(!m_fixture->sqlite->flushBufferFile());
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_UPDATE_FAILED));
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1"));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 2 );"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot remove SQL buffer file"));
        QVERIFY(!m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2"));

        BufferedQueryWriter::setFaultHook(nullptr);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QVERIFY(!QFile::exists(bufferPath()));
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2"));
    }

    // Files an earlier version left: the buffer, and the buffer it had moved aside to run.
    // Each is run once, the older first, also when it comes back after the commit.
    void filesOfEarlierVersionAppliedOnce()
    {
        const QByteArray flushing = "insert into k ( id ) values ( 1 );\ninsert into k ( id ) values ( 2 );\n";
        const QByteArray buffer = "insert into k ( id ) values ( 3 );\nupdate k set id=id+1\n";
        writeFile(writer()->flushingFile(), flushing);
        writeFile(bufferPath(), buffer);
        QVERIFY(!m_fixture->sqlite->flushBufferFile()); // the torn update of the old format is skipped
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3"));
        QVERIFY(!QFile::exists(writer()->flushingFile()));
        QVERIFY(!QFile::exists(bufferPath()));

        writeFile(bufferPath(), buffer);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3"));
    }

    void filesOfEarlierVersionThatStartAlike_data()
    {
        const QByteArray minute = "update counters set value=value+60 where counter_id=4;\n";
        QTest::addColumn<QByteArray>("flushing");
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QByteArray>("later"); // a buffer an earlier version leaves after that flush
        QTest::addColumn<QString>("ids");
        QTest::newRow("moved-aside and buffer") << minute + "insert into k ( id ) values ( 1 );\n"
                                                << minute + "insert into k ( id ) values ( 2 );\n"
                                                << QByteArray() << "1,2";
        QTest::newRow("buffer, then another one")
            << QByteArray() << minute + "insert into k ( id ) values ( 1 );\n"
            << minute + "insert into k ( id ) values ( 2 );\ninsert into k ( id ) values ( 3 );\n"
            << "1,2,3";
    }

    // Their first lines are often the same counter minute: each file is a batch of its own
    // and is run whole, once.
    void filesOfEarlierVersionThatStartAlike()
    {
        QFETCH(QByteArray, flushing);
        QFETCH(QByteArray, buffer);
        QFETCH(QByteArray, later);
        QFETCH(QString, ids);
        if (!flushing.isEmpty())
            writeFile(writer()->flushingFile(), flushing);
        writeFile(bufferPath(), buffer);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        if (!later.isEmpty()) {
            writeFile(bufferPath(), later);
            QVERIFY(m_fixture->sqlite->flushBufferFile());
        }
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), ids);
        QCOMPARE(scalar(m_fixture->db(), "select value from counters where counter_id = 4;"), QString("120"));
        QVERIFY(!QFile::exists(writer()->flushingFile()));
        QVERIFY(!QFile::exists(bufferPath()));
    }

    void appendsDuringFlushAreKeptAndMerged()
    {
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        int polls = 0;
        bool merged = true;
        m_fixture->sqlite->setBusyPollIntervalMs(1);
        m_fixture->sqlite->setBusyCheck([&] { return ++polls < 5; });
        // runs while the flush waits for the database
        QTimer::singleShot(0, this, [&] {
            QVERIFY(writer()->addSql("insert into k ( id ) values ( 2 );"));
            merged = m_fixture->sqlite->flushBufferFile();
        });
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QVERIFY(!merged); // the nested request was handed to the running flush
        m_fixture->sqlite->setBusyCheck({});
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2"));
        QVERIFY(!QFile::exists(bufferPath()));
    }

    // "/log" is a file instead of a folder: every record goes straight to the database, the
    // user is told at the first failure; once "/log" is back the file takes over again.
    void brokenLogFolderWritesStraightToDatabase()
    {
        clearNotifications(m_fixture->center);
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        const QString log = m_fixture->root.file("/log");
        QVERIFY(QDir(log).removeRecursively()); // with the buffered record: lost with "/log"
        writeFile(log, "not a folder");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot append SQL to buffer file"));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 2 );"));
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("2"));
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_UPDATE_FAILED));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 3 );"));
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("2,3"));
        QCOMPARE(writer()->heldRecordCount(), 0);

        QVERIFY(QFile::remove(log));
        QVERIFY(QDir().mkpath(log));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 4 );"));
        QVERIFY(QFile::exists(bufferPath()));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("2,3,4"));
    }

    // A record that comes while the database is awaited for the ones the file did not take
    // goes in with the next round.
    void recordDuringDirectWriteIsKept()
    {
        const QString log = m_fixture->root.file("/log");
        QVERIFY(QDir(log).removeRecursively());
        writeFile(log, "not a folder");
        int polls = 0;
        m_fixture->sqlite->setBusyPollIntervalMs(1);
        m_fixture->sqlite->setBusyCheck([&] { return ++polls < 5; });
        QTimer::singleShot(0, this, [&] { QVERIFY(writer()->addSql("insert into k ( id ) values ( 2 );")); });
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        m_fixture->sqlite->setBusyCheck({});
        QCOMPARE(writer()->heldRecordCount(), 0);
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2"));
    }

    // A full disc, made by a file-size limit for the append's write alone: the failed append
    // leaves no half line behind; the file so far and the record go to the database at once.
    void fullDiscLosesNothing()
    {
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        const QString big = QString("insert into k ( id, pad ) values ( %1, '") + QString(4000, 'x') + "' );";
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        BufferedQueryWriter::setFaultHook(limitAppendWrite);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot append SQL to buffer file"));
        const bool added2 = writer()->addSql(big.arg(2));
        const bool cutBack = !QFile::exists(bufferPath()) || records(bufferPath()).isEmpty();
        const QString inDatabase = scalar(m_fixture->db(), "select group_concat(id) from k;");
        const bool added3 = writer()->addSql(big.arg(3));
        BufferedQueryWriter::setFaultHook(nullptr);
        ::signal(SIGXFSZ, oldHandler);

        QVERIFY(added2 && added3);
        QVERIFY(g_limitedWrites >= 2);
        QVERIFY(cutBack);
        QCOMPARE(inDatabase, QString("1,2"));
        QCOMPARE(writer()->heldRecordCount(), 0);
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_UPDATE_FAILED));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3"));
    }

    // Neither the file nor the database takes records: they wait in memory, the user is told,
    // and beyond the limit the oldest go, with a count in the log.
    void heldRecordsAreReportedAndBounded()
    {
        writer()->setMaxHeldRecords(3);
        QSignalSpy lost(writer(), &BufferedQueryWriter::recordsLost);
        QSignalSpy failed(writer(), &BufferedQueryWriter::bufferFailed);
        const QString db = m_fixture->db();
        ZYR_VERIFY_CALL(breakLogAndDatabase());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("SQL buffer full, 1 oldest records dropped"));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        QVERIFY(failed.count() >= 1);
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_UPDATE_FAILED));
        for (int id = 2; id <= 5; ++id) {
            QVERIFY(writer()->addSql(QString("insert into k ( id ) values ( %1 );").arg(id)));
            QVERIFY(writer()->heldRecordCount() <= 3);
        }
        // The notification's own audit event queues up behind the records too.
        QVERIFY(lost.count() >= 2);
        QVERIFY(QDir(db).removeRecursively());
        QVERIFY(QFile::rename(db + ".away", db));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        const QString kept = scalar(m_fixture->db(), "select group_concat(id) from k;");
        QVERIFY2(kept == "3,4,5" || kept == "4,5", qPrintable(kept));
    }

    void damagedFirstLineCostsNothing_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("partlyApplied");
        // "-- SqlBuffer batch " + 16 hex digits of the name + " " + 8 of its check
        const QList<QPair<const char*, int>> places{
            { "comment mark", 0 },      { "word SqlBuffer", 5 }, { "name, first digit", 19 },
            { "name, last digit", 34 }, { "blank", 35 },         { "check", 40 }
        };
        for (const auto& place : places) {
            QTest::addRow("%s", place.first) << place.second << false;
            QTest::addRow("%s, batch partly applied", place.first) << place.second << true;
        }
    }

    // The first line only names the batch: a byte changed there loses no record, and what the
    // database holds of the batch already is not run again.
    void damagedFirstLineCostsNothing()
    {
        QFETCH(int, at);
        QFETCH(bool, partlyApplied);
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        QVERIFY(writer()->addRecord({ "insert into k ( id ) values ( 2 );", "insert into k ( id ) values ( 3 );" }));
        QString expected = "1,2,3";
        if (partlyApplied) {
            g_failPoint = BufferedQueryWriter::FlushRemove;
            g_failErrno = EROFS;
            BufferedQueryWriter::setFaultHook(failStep);
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot remove SQL buffer file"));
            QVERIFY(!m_fixture->sqlite->flushBufferFile());
            BufferedQueryWriter::setFaultHook(nullptr);
            QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), expected);
            QVERIFY(writer()->addSql("insert into k ( id ) values ( 4 );"));
            expected += ",4";
        }
        QByteArray file = readFile(bufferPath());
        QVERIFY(file.startsWith("-- SqlBuffer batch "));
        QCOMPARE(file.indexOf('\n'), 44);
        file[at] = char(file.at(at) ^ 0x04);
        writeFile(bufferPath(), file);

        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), expected);
        QVERIFY(!QFile::exists(bufferPath()));
        QVERIFY(!QFile::exists(bufferPath() + ".rejected"));

        // The same file once more, as a cut before its removal leaves it: nothing runs twice.
        writeFile(bufferPath(), file);
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 5 );"));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), expected + ",5");
    }

    void recordsDroppedAtExitAreCounted_data()
    {
        QTest::addColumn<bool>("logBack");
        QTest::newRow("nothing writable at exit") << false;
        QTest::newRow("log writable again at exit") << true;
    }

    // Records held only in memory at a clean stop: those the buffer file still cannot take are
    // counted in one line; those it takes run with the next start.
    void recordsDroppedAtExitAreCounted()
    {
        QFETCH(bool, logBack);
        const QString log = m_fixture->root.file("/log");
        const QString db = m_fixture->db();
        ZYR_VERIFY_CALL(breakLogAndDatabase());
        for (int id = 1; id <= 3; ++id)
            QVERIFY(writer()->addSql(QString("insert into k ( id ) values ( %1 );").arg(id)));
        const int held = writer()->heldRecordCount();
        QVERIFY(held >= 3);
        if (logBack) {
            QVERIFY(QFile::remove(log));
            QVERIFY(QDir().mkpath(log));
        } else {
            QTest::ignoreMessage(
                QtCriticalMsg,
                QRegularExpression(QString("^BufferedQueryWriter: dropped %1 records at exit").arg(held)));
        }
        m_fixture->sqlite.reset();
        QCOMPARE(QFile::exists(bufferPath()), logBack);

        QVERIFY(QDir(db).removeRecursively());
        QVERIFY(QFile::rename(db + ".away", db));
        QVERIFY(QFile::remove(log) || logBack);
        QVERIFY(QDir().mkpath(log));
        m_fixture->restart(3600 * 1000, 3600);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(db, "select group_concat(id) from k;"), logBack ? QString("1,2,3") : QString());
    }

    void replayedByNextStart()
    {
        QVERIFY(m_fixture->sqlite->addEvent(T::SqliteEventType_OWNER_LOGIN, "a"));
        QVERIFY(m_fixture->sqlite->addEvent(T::SqliteEventType_OWNER_LOGOUT, "b"));
        QVERIFY(m_fixture->sqlite->addDeltaToCounter(T::SqliteCounter_STANDBY_TIME, 60));
        m_fixture->restart(50, 3600); // a stop without flush
        QCOMPARE(count(m_fixture->db(), "events", "where event_type_id in (9, 10)"), 0);
        QTRY_COMPARE(count(m_fixture->db(), "events", "where event_type_id in (9, 10)"), 2);
        QCOMPARE(scalar(m_fixture->db(), "select value from counters where counter_id = 3;"), QString("60"));
        QCOMPARE(count(m_fixture->db(), "events", "where event_type_id = 1"), 2); // both starts
    }

    void periodicFlush()
    {
        m_fixture->restart(3600 * 1000, 1);
        QVERIFY(m_fixture->sqlite->addEvent(T::SqliteEventType_OWNER_LOGIN, "x"));
        QTRY_COMPARE_WITH_TIMEOUT(count(m_fixture->db(), "events", "where event_type_id = 10"), 1,
                                  TestWait::SafetyNetMs);
    }

    // Fifty rounds in rows of ten: each append syncs, so the rounds take their time.
    void killedAppender_data()
    {
        QTest::addColumn<int>("firstRound");
        for (int first = 0; first < 50; first += 10)
            QTest::newRow(qPrintable(QStringLiteral("rounds-%1-%2")
                                         .arg(first, 2, 10, QLatin1Char('0'))
                                         .arg(first + 9, 2, 10, QLatin1Char('0'))))
                << first;
    }

    // A child appending statements is killed at random moments; every append that returned
    // reaches the database exactly once.
    void killedAppender()
    {
        QFETCH(int, firstRound);
        QRandomGenerator rng(20261214 + firstRound);
        qint64 expectedRows = 0;
        for (int round = firstRound; round < firstRound + 10; ++round) {
            const qint64 firstId = qint64(round) * 1000000;
            QProcess child;
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments({ "--append-child", bufferPath(), QString::number(firstId) });
            child.start();
            QVERIFY(child.waitForStarted());
            const int killAfter = int(rng.bounded(1, 60));
            QList<qint64> reported;
            QByteArray pending;
            while (reported.size() < killAfter && child.state() == QProcess::Running) {
                child.waitForReadyRead(5000);
                pending += child.readAllStandardOutput();
                int nl;
                while ((nl = pending.indexOf('\n')) >= 0) {
                    reported.append(pending.left(nl).toLongLong());
                    pending.remove(0, nl + 1);
                }
            }
            child.kill();
            QVERIFY(child.waitForFinished(5000));
            pending += child.readAllStandardOutput();
            for (const QByteArray& line : pending.split('\n'))
                if (line.size())
                    reported.append(line.toLongLong());
            QVERIFY(!reported.isEmpty());

            m_fixture->sqlite->flushBufferFile();
            const QString where = QString("where id >= %1 and id < %2").arg(firstId).arg(firstId + 1000000);
            const qint64 last = reported.last();
            // everything reported, nothing twice, at most the one append whose report was lost
            QCOMPARE(count(m_fixture->db(), "(select id from k " + where + " group by id having count(*) > 1)"), 0);
            QCOMPARE(count(m_fixture->db(), "k", where + QString(" and id <= %1").arg(last)), reported.size());
            QVERIFY(count(m_fixture->db(), "k", where + QString(" and id > %1").arg(last + 1)) == 0);
            expectedRows += reported.size();
        }
        QVERIFY(count(m_fixture->db(), "k") >= expectedRows);
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--append-child") == 0) {
        QCoreApplication app(argc, argv);
        return appendChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    }
    QCoreApplication app(argc, argv);
    TstBufferedQueryWriter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bufferedquerywriter.moc"
