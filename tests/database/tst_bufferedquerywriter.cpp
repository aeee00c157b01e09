#include "BufferedQueryWriter.h"
#include "DatabaseFixture.h"
#include "DbTestUtil.h"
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
        QTest::newRow("control chars") << QVariant(QString::fromUtf8("a\0b\x01\x1b\x7f"
                                                                     "c",
                                                                     7))
                                       << "'abc'";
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
        QCOMPARE(readFile(bufferPath()),
                 QByteArray("insert into k ( id, pad ) values ( 8, 7 );\n"
                            "insert into k ( pad, id ) values ( ':id :pad', 9 );\n"));
    }

    void blankStatementNotWritten()
    {
        QVERIFY(writer()->addSql("x;"));
        QVERIFY(!writer()->addSql("   "));
        QCOMPARE(readFile(bufferPath()), QByteArray("x;\n"));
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
            const QString expected = BufferedQueryWriter::sanitizedText(hostile.at(n));
            QVERIFY(!expected.contains(QChar(0)));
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
        QVERIFY(!QFile::exists(writer()->flushingFile()));
    }

    void tornLineIsDroppedAndNextAppendStartsFresh()
    {
        writeFile(bufferPath(), "insert into k ( id ) values ( 1 );\nupdate k set id=id+1");
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 5 );"));
        QCOMPARE(readFile(bufferPath()),
                 QByteArray(
                     "insert into k ( id ) values ( 1 );\nupdate k set id=id+1\ninsert into k ( id ) values ( 5 );\n"));
        QVERIFY(!m_fixture->sqlite->flushBufferFile()); // the torn update is skipped: no "ids + 1"
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,5"));

        writeFile(bufferPath(), "insert into k ( id ) values ( 7 );\nupdate k set id=id+1");
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,5,7"));
    }

    void unreachableDatabaseKeepsStatements()
    {
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        const QString db = m_fixture->db();
        QVERIFY(QFile::rename(db, db + ".away"));
        QVERIFY(QDir().mkpath(db)); // a directory cannot be opened as the database
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot open database"));
        QVERIFY(!m_fixture->sqlite->flushBufferFile());
        QVERIFY(QFile::exists(writer()->flushingFile()));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 2 );"));
        QVERIFY(QDir(db).removeRecursively());
        QVERIFY(QFile::rename(db + ".away", db));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2"));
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

    // "/log" is a file instead of a folder: statements wait in memory, in their order, and
    // reach the database at the next flush; once "/log" is back the file takes over again.
    void brokenLogFolderKeepsStatementsInMemory()
    {
        const QString log = m_fixture->root.file("/log");
        QVERIFY(QDir(log).removeRecursively());
        writeFile(log, "not a folder");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot append SQL to buffer file"));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 2 );"));
        QCOMPARE(writer()->heldStatementCount(), 2);

        QVERIFY(QFile::remove(log));
        QVERIFY(QDir().mkpath(log));
        // Still behind the held ones, so the order stays.
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 3 );"));
        QVERIFY(!QFile::exists(bufferPath()));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3"));
        QCOMPARE(writer()->heldStatementCount(), 0);

        QVERIFY(writer()->addSql("insert into k ( id ) values ( 4 );"));
        QVERIFY(QFile::exists(bufferPath()));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3,4"));
    }

    // A full disc, made by a file-size limit: the failed append leaves no half line behind,
    // and nothing is lost once there is room again.
    void fullDiscLosesNothing()
    {
        QVERIFY(writer()->addSql("insert into k ( id ) values ( 1 );"));
        const qint64 size = QFileInfo(bufferPath()).size();
        const QString big = QString("insert into k ( id, pad ) values ( %1, '") + QString(4000, 'x') + "' );";
        struct rlimit previous;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = previous;
        limit.rlim_cur = rlim_t(size + 100);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot append SQL to buffer file"));
        const bool added2 = writer()->addSql(big.arg(2));
        const bool added3 = writer()->addSql(big.arg(3));
        const QByteArray afterFailure = readFile(bufferPath());
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &previous), 0);
        ::signal(SIGXFSZ, oldHandler);

        QVERIFY(added2 && added3);
        QCOMPARE(afterFailure, QByteArray("insert into k ( id ) values ( 1 );\n"));
        QCOMPARE(writer()->heldStatementCount(), 2);
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        QCOMPARE(scalar(m_fixture->db(), "select group_concat(id) from k;"), QString("1,2,3"));
    }

    // Beyond the limit the oldest held statements go, with a count in the log and a
    // notification for the user.
    void heldStatementsAreBounded()
    {
        writer()->setMaxHeldStatements(3);
        QSignalSpy lost(writer(), &BufferedQueryWriter::statementsLost);
        const QString log = m_fixture->root.file("/log");
        QVERIFY(QDir(log).removeRecursively());
        writeFile(log, "not a folder");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot append SQL to buffer file"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("SQL buffer full, 1 oldest statements dropped"));
        for (int id = 1; id <= 5; ++id) {
            QVERIFY(writer()->addSql(QString("insert into k ( id ) values ( %1 );").arg(id)));
            QVERIFY(writer()->heldStatementCount() <= 3);
        }
        // The notification's own audit event queues up behind the statements too.
        QVERIFY(lost.count() >= 2);
        QVERIFY(m_fixture->center.isListed(T::SqliteNotificationType_DB_UPDATE_FAILED));
        QVERIFY(m_fixture->sqlite->flushBufferFile());
        const QString kept = scalar(m_fixture->db(), "select group_concat(id) from k;");
        QVERIFY2(kept == "3,4,5" || kept == "4,5", qPrintable(kept));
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
        QTRY_COMPARE_WITH_TIMEOUT(count(m_fixture->db(), "events", "where event_type_id = 10"), 1, 5000);
    }

    // A child appending statements is killed at random moments; every append that returned
    // reaches the database exactly once.
    void killedAppender()
    {
        QRandomGenerator rng(20261214);
        qint64 expectedRows = 0;
        for (int round = 0; round < 50; ++round) {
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
        QVERIFY(!QFile::exists(writer()->flushingFile()));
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
