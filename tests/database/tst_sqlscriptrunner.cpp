/*
 * Checks how SqliteInterface cuts an SQL script into statements and runs them, from a string or
 * from a file. The splitting tests need no database. The others build one under a temporary
 * TestRoot, at the path SqliteInterface opens, run a script and read the tables back through the
 * test helpers. Their main concern is which rows survive a failure, given that statements outside
 * an explicit BEGIN are grouped into an implicit transaction.
 */
#include "DbTestUtil.h"
#include "SqliteInterface.h"
#include "TestRoot.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

using namespace DbTestUtil;

class TstSqlScriptRunner : public QObject
{
    Q_OBJECT

private slots:
    // Statements come back without their closing semicolon and without outer blanks. A semicolon
    // inside quotes, backticks, a block comment or a comment line does not split.
    void split_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("blanks and comments") << "  \n\t/* a\n b */\n-- line; comment\n  " << QStringList{};
        QTest::newRow("two statements") << "select 1;\nselect 2;" << QStringList{ "select 1", "select 2" };
        QTest::newRow("no final semicolon") << "select 1" << QStringList{ "select 1" };
        QTest::newRow("semicolon in literal")
            << "insert into t values ('a;b');select 2;" << QStringList{ "insert into t values ('a;b')", "select 2" };
        // The doubled quote closes the literal and opens it again at once, so the semicolon after
        // it still counts as quoted.
        QTest::newRow("doubled quote") << "insert into t values ('it''s;x');"
                                       << QStringList{ "insert into t values ('it''s;x')" };
        QTest::newRow("double quotes and backticks")
            << "select \"a;b\", `c;d`;" << QStringList{ "select \"a;b\", `c;d`" };
        QTest::newRow("comment markers in literal")
            << "insert into t values ('--x /* y */');" << QStringList{ "insert into t values ('--x /* y */')" };
        QTest::newRow("line break in literal kept")
            << "insert into t values ('a\nb');" << QStringList{ "insert into t values ('a\nb')" };
        QTest::newRow("tabs and breaks blanked") << "select\t1\n,\n2;" << QStringList{ "select 1 , 2" };
        // The comment is replaced by one blank, which with the blanks on either side makes three.
        QTest::newRow("block comment between") << "select /* ; */ 1;" << QStringList{ "select   1" };
        // Hyphens count as a comment only at the start of a line. Here they stay in the statement,
        // and the semicolon after them still ends it.
        QTest::newRow("hyphens not at line start") << "select 1 -- x;\n" << QStringList{ "select 1 -- x" };
    }

    void split()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QCOMPARE(SqliteInterface::splitSqlScript(script), statements);
    }

    // The rows column lists what must be stored at the end as id|v pairs in id order. Modes travel
    // as int and are cast back in execute().
    void execute_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("rows");
        const int cont = SqliteInterface::ContinueAfterFailure;
        const int stop = SqliteInterface::StopAtFirstFailure;
        QTest::newRow("implicit transaction")
            << "insert into t values (1,'a');insert into t values (2,'b');" << cont << true << "1|a,2|b";
        QTest::newRow("explicit begin commit")
            << "BEGIN TRANSACTION;insert into t values (1,'a');COMMIT;" << cont << true << "1|a";
        QTest::newRow("lower case begin")
            << "begin transaction;insert into t values (1,'a');commit;" << cont << true << "1|a";
        // SQLite rejects a BEGIN inside an open transaction, so the runner must deal with the
        // implicit one that the first insert started. All three rows are kept and the script
        // succeeds.
        QTest::newRow("begin inside the implicit transaction")
            << "insert into t values (1,'a');BEGIN TRANSACTION;insert into t values (2,'b');COMMIT;insert into t "
               "values (3,'c');"
            << cont << true << "1|a,2|b,3|c";
        QTest::newRow("literal with commit word")
            << "insert into t values (1,'commit; -- /*');" << cont << true << "1|commit; -- /*";
        // The failure also undoes row 1, which shared the implicit transaction. The statements
        // after it run in a new one, so 3 and 4 are stored while the result stays false.
        QTest::newRow("failure continues outside transaction")
            << "insert into t values (1,'a');insert into nope values (1);insert into t values (3,'c');insert into t "
               "values (4,'d');"
            << cont << false << "3|c,4|d";
        // The duplicate id 1 rolls back everything since BEGIN. Row 3 then runs outside that
        // transaction and is kept.
        QTest::newRow("failure rolls back explicit transaction")
            << "BEGIN TRANSACTION;insert into t values (1,'a');insert into t values (1,'dup');insert into t values "
               "(3,'c');COMMIT;"
            << cont << false << "3|c";
        // Row 1 is rolled back and row 3 is never run, so the table ends up empty.
        QTest::newRow("stop at first failure")
            << "insert into t values (1,'a');insert into nope values (1);insert into t values (3,'c');" << stop << false
            << "";
        QTest::newRow("empty") << "  /* nothing */ " << cont << true << "";
    }

    void execute()
    {
        QFETCH(QString, script);
        QFETCH(int, mode);
        QFETCH(bool, result);
        QFETCH(QString, rows);
        TestRoot root;
        const QString db = root.file("/db_storage/ZyrSqlite.db");
        bool ok = false;
        // Has to come before the local variable named sqlite, which hides this helper for the rest
        // of the function.
        sqlite(db, "create table t ( id integer primary key, v text );", &ok);
        QVERIFY(ok);
        SqliteInterface sqlite;
        QCOMPARE(sqlite.executeSqlString(script, SqliteInterface::ScriptMode(mode)), result);
        QCOMPARE(scalar(db, "select group_concat(id || '|' || v) from (select * from t order by id);"), rows);
    }

    // SQLite refuses the commit while a deferred foreign key is still broken: nothing of the
    // transaction is stored, and the runner must not report success.
    void refusedCommitIsAFailure_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("parents");
        const int cont = SqliteInterface::ContinueAfterFailure;
        const int stop = SqliteInterface::StopAtFirstFailure;
        // Child 1 points to parent 99, which does not exist, so the COMMIT is refused. SQLite
        // leaves the transaction open after that, so it must be rolled back before parent 2 can be
        // stored on its own; in stop mode parent 2 is not reached.
        const QString explicitCommit
            = "BEGIN TRANSACTION;insert into parent values (1);insert into child values (1, 99);COMMIT;"
              "insert into parent values (2);";
        // There is no COMMIT here: the refusal comes when the runner ends its own transaction,
        // after the last statement, so both modes leave the table empty.
        const QString implicitCommit = "insert into parent values (1);insert into child values (1, 99);";
        QTest::newRow("explicit commit, continue") << explicitCommit << cont << "2";
        QTest::newRow("explicit commit, stop") << explicitCommit << stop << "";
        QTest::newRow("implicit commit, continue") << implicitCommit << cont << "";
        QTest::newRow("implicit commit, stop") << implicitCommit << stop << "";
    }

    void refusedCommitIsAFailure()
    {
        QFETCH(QString, script);
        QFETCH(int, mode);
        QFETCH(QString, parents);
        TestRoot root;
        const QString db = root.file("/db_storage/ZyrSqlite.db");
        bool ok = false;
        sqlite(db,
               "create table parent ( id integer primary key );"
               "create table child ( id integer primary key, parent_id integer references parent ( id ) "
               "deferrable initially deferred );",
               &ok);
        QVERIFY(ok);
        SqliteInterface sqlite;
        // The runner shares this open connection, on which foreign keys are enforced.
        SqliteInterface::SqliteDatabase scope(&sqlite);
        // The setting belongs to one connection and has no effect inside a transaction, so it is
        // made before the script runs and the scope stays open throughout. On a connection without
        // it the broken reference would be committed.
        QVERIFY(QSqlQuery(scope.database()).exec("pragma foreign_keys = on;"));
        QVERIFY(!sqlite.executeSqlString(script, SqliteInterface::ScriptMode(mode)));
        QCOMPARE(scalar(db, "select count(*) from child;"), QString("0"));
        QCOMPARE(scalar(db, "select group_concat(id) from parent;"), parents);
    }

    // A file that cannot be opened gives false and a critical message that names the path.
    void missingFile()
    {
        TestRoot root;
        SqliteInterface sqlite;
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable("executeSqlFile(): error opening SQL file " + root.file("/nope.sql")));
        QVERIFY(!sqlite.executeSqlFile(root.file("/nope.sql")));
    }

    // Text after a NUL byte is ignored: only the first insert runs, and the result is still true.
    void fileReadUpToNul()
    {
        TestRoot root;
        const QString db = root.file("/db_storage/ZyrSqlite.db");
        bool ok = false;
        sqlite(db, "create table t ( id integer primary key, v text );", &ok);
        QFile f(root.file("/script.sql"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first statement takes 29 bytes, so the NUL sits at offset 29. The explicit length
        // carries the array past it; without one, QByteArray would stop at the NUL and the second
        // insert would never reach the file.
        f.write(QByteArray("insert into t values (1,'a');\0insert into t values (2,'b');", 58));
        f.close();
        SqliteInterface sqlite;
        QVERIFY(sqlite.executeSqlFile(f.fileName()));
        QCOMPARE(scalar(db, "select count(*) from t;"), QString("1"));
    }

    void unopenableDatabaseFailsEveryStatement()
    {
        TestRoot root;
        // Creates a directory where the database file should be, which SQLite cannot open. The
        // statement itself is valid, so the false result comes from the connection alone.
        QVERIFY(QDir().mkpath(root.file("/db_storage/ZyrSqlite.db/x")));
        SqliteInterface sqlite;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^SqliteDatabase\\(\\): cannot open database, error"));
        QVERIFY(!sqlite.executeSqlString("select 1;"));
    }
};

QTEST_GUILESS_MAIN(TstSqlScriptRunner)
#include "tst_sqlscriptrunner.moc"
