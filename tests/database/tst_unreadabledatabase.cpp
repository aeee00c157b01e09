// A database that cannot be opened, read or locked for a while is not damaged: it is kept, the
// records wait in the buffer, and it is used again once it can be. A medium that damages every
// database made on it costs one copy, not one a flush.

#include "DatabaseFixture.h"
#include "DbTestUtil.h"
#include "FaultyVfs.h"
#include "RootPath.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using T = ZyrSqliteTypes;
using namespace DbTestUtil;

namespace {

const QString kClassic = QStringLiteral("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f");

QStringList setAside(const TestRoot& root)
{
    return QDir(root.file("/db_storage")).entryList({ "ZyrSqlite.db.broken-*" }, QDir::AllEntries | QDir::System);
}

QString bufferFile()
{
    return Runel::rootedPath("/log/SqlBuffer.sql");
}

int bufferedLines(const QString& text)
{
    QFile file(bufferFile());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count(text.toUtf8()));
}

// A database that holds one grind of 0.25 s, and the program stopped: the database's path,
// empty when that failed.
QString stoppedWithOneGrind(DatabaseFixture& f)
{
    if (!f.root.isValid() || !f.sqlite->addGrind(kClassic, 25) || !f.sqlite->flushBufferFile())
        return QString();
    const QString db = f.db();
    f.sqlite.reset();
    clearNotifications(f.center);
    return db;
}

} // namespace

class TstUnreadableDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FaultyVfs::install("/db_storage/ZyrSqlite.db"); }
    void cleanup() { FaultyVfs::set(FaultyVfs::Fault::None); }

    void unusableDatabaseIsKept_data()
    {
        QTest::addColumn<QString>("fault");
        // Opening fails (as for a file the program may not read).
        QTest::addRow("a directory in its place") << "directory";
        // The medium answers every read of the file with an I/O error.
        QTest::addRow("every read fails") << "read error";
    }

    void unusableDatabaseIsKept()
    {
        QFETCH(QString, fault);
        DatabaseFixture f;
        const QString db = stoppedWithOneGrind(f);
        QVERIFY(!db.isEmpty());
        const QString moved = db + ".elsewhere";
        if (fault == "directory") {
            QVERIFY(QFile::rename(db, moved));
            QVERIFY(QDir().mkdir(db));
        } else {
            FaultyVfs::set(FaultyVfs::Fault::ReadError);
        }

        f.retryMs = 100;
        f.restart(50, 3600);
        QVERIFY(f.sqlite->isDatabaseUnavailable());
        QVERIFY(f.sqlite->addEvent(T::SqliteEventType_OWNER_LOGIN, "while away"));
        QVERIFY(f.sqlite->addDeltaToCounter(T::SqliteCounter_STANDBY_TIME, 60));
        QVERIFY(!f.sqlite->flushBufferFile());
        QCOMPARE(bufferedLines("while away"), 1);
        // Told to the user; neither set aside nor replaced by a new scheme.
        QVERIFY(f.center.isListed(T::SqliteNotificationType_DB_UPDATE_FAILED));
        QVERIFY(!f.center.isListed(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME));
        QVERIFY(!f.center.isListed(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED));
        QCOMPARE(setAside(f.root), QStringList());

        if (fault == "directory") {
            QVERIFY(QDir().rmdir(db));
            QVERIFY(QFile::rename(moved, db));
        } else {
            QVERIFY(FaultyVfs::faultCount() > 0);
            FaultyVfs::set(FaultyVfs::Fault::None);
        }
        // Tried again by itself; the old file takes the records.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(bufferFile()), 20000);
        QVERIFY(!f.sqlite->isDatabaseUnavailable());
        QCOMPARE(setAside(f.root), QStringList());
        QCOMPARE(count(db, "grinds", "where grind_time_100ths = 25"), 1);
        QCOMPARE(count(db, "events", "where context = 'while away'"), 1);
        QCOMPARE(scalar(db, "select value from counters where counter_id = 3;"), QString("60"));
        QCOMPARE(scalar(db, "select value from counters where counter_id = 5;"), QString("1"));
        QVERIFY(!f.center.isListed(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME));
        QCOMPARE(f.sqlite->recipeId(kClassic), 1);
    }

    // Every read of one page comes back damaged, in whichever database is made there.
    void lastingDamageMakesOneCopy()
    {
        DatabaseFixture f;
        QVERIFY(f.root.isValid());
        const QString db = f.db();
        QVERIFY(f.sqlite->flushBufferFile());
        const int page
            = scalar(db, "select rootpage from sqlite_master where type = 'table' and name = 'counters';").toInt();
        QVERIFY(page > 1);
        clearNotifications(f.center);
        FaultyVfs::set(FaultyVfs::Fault::DamagedPage, page);

        for (int i = 0; i < 30; ++i) {
            QVERIFY(f.sqlite->addDeltaToCounter(T::SqliteCounter_STANDBY_TIME, 60));
            QVERIFY(!f.sqlite->flushBufferFile());
        }
        QCOMPARE(setAside(f.root).size(), 1);
        QCOMPARE(bufferedLines("counter_id=3;"), 30);
        QVERIFY(f.center.isListed(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED));

        // Once the medium reads again, the records still waiting arrive, each once.
        FaultyVfs::set(FaultyVfs::Fault::None);
        QVERIFY(f.sqlite->flushBufferFile());
        QCOMPARE(scalar(db, "select value from counters where counter_id = 3;"), QString("1800"));
        QCOMPARE(setAside(f.root).size(), 1);
    }

    // Another process holds the database locked when the program starts.
    void lockedAtStart()
    {
        DatabaseFixture f;
        const QString db = stoppedWithOneGrind(f);
        QVERIFY(!db.isEmpty());

        QProcess holder;
        holder.start("python3",
                     { "-c",
                       "import sqlite3, sys\n"
                       "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                       "c.execute('begin exclusive')\n"
                       "print('locked', flush=True)\n"
                       "sys.stdin.read()\n",
                       db });
        QVERIFY(holder.waitForStarted(20000));
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() != QProcess::Running, 20000);
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

        f.retryMs = 100;
        f.restart(50, 3600);
        QVERIFY(f.sqlite->isDatabaseUnavailable());
        // The GUI thread goes on: its timers fire while the lock is held.
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 20000);
        QVERIFY(f.sqlite->addEvent(T::SqliteEventType_OWNER_LOGIN, "while locked"));
        QVERIFY(holder.state() == QProcess::Running);
        QVERIFY(!f.center.isListed(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME));
        QVERIFY(!f.center.isListed(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED));
        QCOMPARE(setAside(f.root), QStringList());

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(bufferFile()), 20000);
        QCOMPARE(count(db, "events", "where context = 'while locked'"), 1);
        QCOMPARE(count(db, "grinds", "where grind_time_100ths = 25"), 1);
        QVERIFY(!f.center.isListed(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME));
        QVERIFY(!f.center.isListed(T::SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED));
        QCOMPARE(setAside(f.root), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstUnreadableDatabase)
#include "tst_unreadabledatabase.moc"
