/*
 * Checks that a LockableFile guards its data file through a separate .lock file in the temp
 * directory, by watching when that file appears, shuts out another opener and goes away. The tests
 * build a TestRoot before any LockableFile, because the expected lock path lies under that root's
 * /tmp. Most then seed the data file with writeAll(), since opening a missing file takes no lock,
 * and look for lockFile() before and after close(), unlock(), remove() or destruction. A refusal
 * is announced beforehand with ignoreMessage() and the text from lockMessage(), so a test also
 * fails when the expected message does not come.
 */
#include "HelperProcess.h"
#include "LockableFile.h"
#include "TestRoot.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

namespace {

// write() returns -1 on error or the number of bytes taken, so a short write counts as failure
// too. Empty data gives 0 == 0 and succeeds, which is how the empty lock file further down is
// made. The destructor of f closes the file on return.
bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// ignoreMessage() compares the whole text, so this has to match the critical message of
// LockableFile::lock() character by character. Both paths go into one arg() call, so a %2 inside
// the first path is not replaced by the second.
QString lockMessage(const QString& file, const QString& lock)
{
    return QStringLiteral("LockableFile::lock() cannot retrieve lock for file \"%1\" on \"%2\"").arg(file, lock);
}

} // namespace

class TstLockableFile : public QObject
{
    Q_OBJECT

private slots:
    void lockFileIsNamedAfterTheBaseNameInTheTempDirectory_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("lockName");
        QTest::newRow("last state") << "/config/LastState.json"
                                    << "LastState.lock";
        QTest::newRow("update state") << "/storage/SoftwareUpdateState.json"
                                      << "SoftwareUpdateState.lock";
        // The name is cut at the first dot, not the last: pkg.tar.gz gives pkg.lock, where cutting
        // at the last would give pkg.tar.lock.
        QTest::newRow("everything from the first dot") << "/storage/pkg.tar.gz"
                                                       << "pkg.lock";
        QTest::newRow("no extension") << "/log/plain"
                                      << "plain.lock";
    }
    void lockFileIsNamedAfterTheBaseNameInTheTempDirectory()
    {
        QFETCH(QString, file);
        QFETCH(QString, lockName);
        TestRoot root;
        LockableFile f(root.file(file));
        QCOMPARE(f.fileName(), root.file(file));
        QCOMPARE(f.lockFile(), root.file("/tmp/") + lockName);
        QCOMPARE(QDir::tempPath(), root.file("/tmp"));
    }

    // Neither directory nor extension enters the lock name: all these paths map to State.lock, so
    // two different files exclude each other.
    void sameBaseNameSharesTheLock_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("other directory") << "/config/State.json"
                                         << "/storage/State.json";
        QTest::newRow("other extension") << "/config/State.json"
                                         << "/config/State.txt";
    }
    void sameBaseNameSharesTheLock()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        TestRoot root;
        QVERIFY(writeAll(root.file(first), "1"));
        QVERIFY(writeAll(root.file(second), "2"));
        LockableFile a(root.file(first));
        LockableFile b(root.file(second));
        QCOMPARE(a.lockFile(), b.lockFile());

        QVERIFY(a.open(QIODevice::ReadOnly));
        // b keeps the default wait here, so this refusal takes about a second. Both objects live
        // in one process, which shows that the lock also works between objects and not just
        // between processes.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(lockMessage(b.fileName(), b.lockFile())));
        QVERIFY(!b.open(QIODevice::ReadOnly));
        QVERIFY(!b.isOpen());
        a.close();
        QVERIFY(b.open(QIODevice::ReadOnly));
        // The files hold "1" and "2", so this shows that b reads its own file although it shares
        // the lock of a.
        QCOMPARE(b.readAll(), QByteArray("2"));
        b.close();
    }

    void missingFileOpensWithoutLock()
    {
        TestRoot root;
        const QString path = root.file("/config/LastState.json");
        LockableFile f(path);
        QElapsedTimer timer;
        timer.start();
        // Read-only: no lock is tried and the open fails at once.
        QVERIFY(!f.open(QIODevice::ReadOnly));
        // The limit stays under the default wait of about a second, so an open that sat out that
        // wait would be noticed.
        QVERIFY(timer.elapsed() < 900);
        QVERIFY(!QFileInfo::exists(f.lockFile()));

        // Writing creates the file; the first writer of a new file takes no lock.
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(!QFileInfo::exists(f.lockFile()));
        QCOMPARE(f.write("x"), 1);
        f.close();
        QVERIFY(QFileInfo::exists(path));
    }

    void openHoldsTheLockUntilClose()
    {
        TestRoot root;
        const QString path = root.file("/config/LastState.json");
        // The file has to exist first, otherwise open() would take no lock and the check for the
        // lock file would fail.
        QVERIFY(writeAll(path, "{}"));
        LockableFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(QFileInfo::exists(f.lockFile()));
        // ReadWrite does not truncate and starts at position 0, so these 7 bytes cover the 2 bytes
        // of "{}" and nothing old is left behind them.
        QCOMPARE(f.write("{\"a\":1}"), 7);
        f.close();
        QVERIFY(!QFileInfo::exists(f.lockFile()));
        // close() flushed what was written.
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("{\"a\":1}"));
    }

    void lockLeftEmptyIsTakenOver_data()
    {
        QTest::addColumn<bool>("held"); // by a live holder, else left empty by a killed writer
        QTest::newRow("left empty") << false;
        QTest::newRow("held for long") << true;
    }

    // A lock file older than a second: taken over when nobody holds it, never from a holder.
    void lockLeftEmptyIsTakenOver()
    {
        QFETCH(bool, held);
        TestRoot root;
        const QString path = root.file("/storage/SoftwareUpdateState.json");
        QVERIFY(writeAll(path, "{}"));
        LockableFile holder(path);
        if (held)
            QVERIFY(holder.open(QIODevice::ReadOnly));
        else
            QVERIFY(writeAll(holder.lockFile(), QByteArray()));
        QFile lock(holder.lockFile());
        // An open handle is needed to set the file time, and ReadWrite keeps the content, where
        // WriteOnly would empty the lock file of a live holder. Nothing is written, so close()
        // leaves the time set here in place.
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime));
        lock.close();
        LockableFile other(path);
        other.setLockWait(300);
        if (held)
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(lockMessage(path, other.lockFile())));
        // The row with a holder expects false: a lock file ten seconds old still belongs to an
        // object that has it locked. Without a holder the same age lets the second object in
        // within its 300 ms.
        QCOMPARE(other.open(QIODevice::ReadOnly), !held);
    }

    void destructorReleasesTheLock()
    {
        TestRoot root;
        const QString path = root.file("/config/LastState.json");
        QVERIFY(writeAll(path, "{}"));
        // Declared outside the block because the path is checked after f is gone.
        QString lockPath;
        {
            LockableFile f(path);
            lockPath = f.lockFile();
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(QFileInfo::exists(lockPath));
        }
        QVERIFY(!QFileInfo::exists(lockPath));
        LockableFile g(path);
        QVERIFY(g.open(QIODevice::ReadOnly));
    }

    void failedOpenDoesNotKeepTheLock()
    {
        TestRoot root;
        // Exists, so the lock is taken, but cannot be opened for writing.
        const QString path = root.file("/config/Busy.json");
        // mkpath() makes a directory named Busy.json, which passes for an existing path but cannot
        // be opened as a file.
        QVERIFY(QDir().mkpath(path));
        LockableFile f(path);
        QVERIFY(!f.open(QIODevice::WriteOnly));
        QVERIFY(!QFileInfo::exists(f.lockFile()));
        // Same base name, hence the same lock, so success shows that the failed open gave it back.
        // /storage/Busy.json is not created here: lock() called directly works without a data
        // file, while open() locks just an existing one.
        LockableFile other(root.file("/storage/Busy.json"));
        QVERIFY(other.lock());
        other.unlock();
    }

    // The default waits about a second; a caller on the GUI thread sets no wait and is
    // refused at once. Either way the holder keeps the file.
    void lockHeldByAnotherProcess_data()
    {
        QTest::addColumn<int>("lockWait");
        QTest::addColumn<bool>("waits");
        // A test row checks the type of a streamed value against its column, so the constant is
        // passed as int.
        QTest::newRow("default wait") << int(LockableFile::DefaultLockWaitMs) << true;
        QTest::newRow("no wait") << 0 << false;
    }
    void lockHeldByAnotherProcess()
    {
        QFETCH(int, lockWait);
        QFETCH(bool, waits);
        TestRoot root;
        const QString path = root.file("/storage/SoftwareUpdateState.json");
        QVERIFY(writeAll(path, "{\"state\": 0}"));
        LockHolder holder;
        // The lock must already be held when start() returns true, or f could get it first.
        QVERIFY(holder.start(path));

        LockableFile f(path);
        f.setLockWait(lockWait);
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(lockMessage(path, f.lockFile())));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!f.open(QIODevice::ReadOnly));
        // 900 ms allows for a timer that ends a little early, and 500 ms leaves a slow machine
        // room without reaching the default wait. The measured time is printed on failure.
        QVERIFY2(waits ? timer.elapsed() >= 900 : timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!f.isOpen());

        // remove() of a file whose lock is held elsewhere leaves it.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(lockMessage(path, f.lockFile())));
        QVERIFY(!f.remove());
        QVERIFY(QFileInfo::exists(path));

        QVERIFY(holder.release());
        // A refusal does not spoil the object: the same f opens normally once the other process
        // has let go.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("{\"state\": 0}"));
        f.close();
    }

    // remove() takes the lock itself, deletes the data file and goes on holding the lock. The
    // caller has to end it with close(), which works here although f was not opened.
    void removeKeepsTheLockUntilClose()
    {
        TestRoot root;
        const QString path = root.file("/config/LastState.json");
        QVERIFY(writeAll(path, "{}"));
        LockableFile f(path);
        QVERIFY(f.remove());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(f.lockFile()));
        f.close();
        QVERIFY(!QFileInfo::exists(f.lockFile()));
    }

    // Removing through an open object closes it but keeps the lock taken by open(). Here unlock()
    // releases it, as there is no open file left to close.
    void removeOfAnOpenFile()
    {
        TestRoot root;
        const QString path = root.file("/config/LastState.json");
        QVERIFY(writeAll(path, "{}"));
        LockableFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.remove());
        QVERIFY(!f.isOpen());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(f.lockFile()));
        f.unlock();
        QVERIFY(!QFileInfo::exists(f.lockFile()));
    }

    // The static form leaves the caller no object to close, so the lock must be gone on return.
    // The temporary LockableFile just supplies the lock path, and a second removal reports false
    // because the file no longer exists.
    void staticRemove()
    {
        TestRoot root;
        const QString path = root.file("/config/LastState.json");
        QVERIFY(writeAll(path, "broken"));
        QVERIFY(LockableFile::remove(path));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(LockableFile(path).lockFile()));
        QVERIFY(!LockableFile::remove(path));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include has to follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstLockableFile)
#include "tst_lockablefile.moc"
