#include "AtomicFile.h"
#include "TestRoot.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int modeOf(const QString& path)
{
    struct stat st
    { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class TstAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesTheContentAndLeavesNoTemporary_data()
    {
        QTest::addColumn<int>("durability");
        QTest::newRow("synced") << int(Runel::AtomicFile::Durability::Synced);
        QTest::newRow("unsynced") << int(Runel::AtomicFile::Durability::Unsynced);
    }
    void replacesTheContentAndLeavesNoTemporary()
    {
        QFETCH(int, durability);
        TestRoot root;
        const QString path = root.file("/config/LastState.json");
        QCOMPARE(Runel::AtomicFile::write(path, "old content, longer than the new"),
                 Runel::AtomicFile::Result::Written);
        QCOMPARE(Runel::AtomicFile::write(path, "new", {}, Runel::AtomicFile::Durability(durability)),
                 Runel::AtomicFile::Result::Written);
        QCOMPARE(readAll(path), QByteArray("new"));
        QCOMPARE(QDir(root.file("/config")).entryList(QDir::Files | QDir::Hidden), QStringList{ "LastState.json" });
    }

    // A file that holds PINs must never be readable by others, not even while it is written;
    // a file without a wish keeps what its owner gave it.
    void permissions()
    {
        TestRoot root;
        const QString path = root.file("/config/ZyrSettings.json");
        QCOMPARE(Runel::AtomicFile::write(path, "{}", QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                 Runel::AtomicFile::Result::Written);
        QCOMPARE(modeOf(path), 0600);

        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        QCOMPARE(Runel::AtomicFile::write(path, "{ }"), Runel::AtomicFile::Result::Written);
        QCOMPARE(modeOf(path), 0640);
        QCOMPARE(readAll(path), QByteArray("{ }"));
    }

    void failuresLeaveTheTargetAlone()
    {
        TestRoot root;
        QCOMPARE(Runel::AtomicFile::write(root.file("/nodir/x.json"), "x"), Runel::AtomicFile::Result::CannotCreate);
        QVERIFY(!QFileInfo::exists(root.file("/nodir")));

        // A folder in the target's place is not replaced by a file.
        const QString folder = root.file("/config/dir.json");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(Runel::AtomicFile::write(folder, "x"), Runel::AtomicFile::Result::CannotCreate);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QDir(root.file("/config")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstAtomicFile)
#include "tst_atomicfile.moc"
