/*
 * Writes files below a scratch root and checks from outside what is left on disk: content, mode,
 * links and directory entries. Each write goes to a temporary beside the target that is renamed
 * into place, so most cases also list the folder to show that nothing extra stays. The last case
 * creates leftovers by hand and has them cleaned up.
 */
#include "AtomicFile.h"
#include "TestRoot.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// An unreadable file and an empty one both give an empty array, so callers compare with content
// that is not empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives the nine permission bits of the file, following symbolic links; -1 on failure, which
// equals no real mode.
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
        // The enum travels through the table as an int and is cast back in the test, so it needs
        // no metatype of its own.
        QTest::addColumn<int>("durability");
        QTest::newRow("synced") << int(Runel::AtomicFile::Durability::Synced);
        QTest::newRow("unsynced") << int(Runel::AtomicFile::Durability::Unsynced);
    }
    void replacesTheContentAndLeavesNoTemporary()
    {
        QFETCH(int, durability);
        TestRoot root;
        const QString path = root.file("/config/LastState.json");
        // The old content is the longer one, so that overwriting in place without truncating would
        // leave a tail behind "new" and fail the comparison.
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

        // A file renamed into place brings its own mode, so 0640 survives the next write, which
        // passes no permissions, only if it is carried over from the old file.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        QCOMPARE(Runel::AtomicFile::write(path, "{ }"), Runel::AtomicFile::Result::Written);
        QCOMPARE(modeOf(path), 0640);
        QCOMPARE(readAll(path), QByteArray("{ }"));
    }

    void failuresLeaveTheTargetAlone()
    {
        TestRoot root;
        // A missing folder is reported and not created on the way.
        QCOMPARE(Runel::AtomicFile::write(root.file("/nodir/x.json"), "x"), Runel::AtomicFile::Result::CannotCreate);
        QVERIFY(!QFileInfo::exists(root.file("/nodir")));

        // A folder in the target's place is not replaced by a file.
        const QString folder = root.file("/config/dir.json");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(Runel::AtomicFile::write(folder, "x"), Runel::AtomicFile::Result::CannotCreate);
        QVERIFY(QFileInfo(folder).isDir());
        // Only files are listed here, so the folder itself does not show and an empty list means
        // that no temporary was left.
        QCOMPARE(QDir(root.file("/config")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    // A configuration file that is a symbolic link (to another partition, say) keeps being one:
    // the content goes to where it points, also along a relative or a dangling link.
    void writesThroughSymbolicLinks_data()
    {
        QTest::addColumn<QString>("linkTarget");
        QTest::addColumn<QString>("written");
        // The test replaces %1 by the path of the root, which is known only once the row runs.
        QTest::newRow("absolute") << "%1/data/real.json"
                                  << "/data/real.json";
        // A relative target counts from the folder of the link: /config/../data/real.json.
        QTest::newRow("relative") << "../data/real.json"
                                  << "/data/real.json";
        QTest::newRow("dangling") << "%1/data/new.json"
                                  << "/data/new.json";
    }
    void writesThroughSymbolicLinks()
    {
        QFETCH(QString, linkTarget);
        QFETCH(QString, written);
        TestRoot root;
        QVERIFY(QDir().mkpath(root.file("/data")));
        // The dangling row has this file too, but its link points to new.json, which the write has
        // to create.
        QCOMPARE(Runel::AtomicFile::write(root.file("/data/real.json"), "old"), Runel::AtomicFile::Result::Written);
        const QString link = root.file("/config/LastState.json");
        QVERIFY(QFile::link(QString(linkTarget).replace("%1", root.path()), link));
        QCOMPARE(Runel::AtomicFile::write(link, "new"), Runel::AtomicFile::Result::Written);
        // A rename onto the link itself would have put a plain file in its place.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(root.file(written)), QByteArray("new"));
        QCOMPARE(readAll(link), QByteArray("new"));
        // QDir::System makes the listing include links that lead nowhere.
        QCOMPARE(QDir(root.file("/config")).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{ "LastState.json" });
    }

    // Temporaries of writes cut before their rename go at the next start; nothing else does.
    void removeTemporariesOfCutWrites()
    {
        TestRoot root;
        const QString path = root.file("/config/LastState.json");
        // A temporary is the target's name, a dot and six characters, so aB3dE9 and Zz0zz0 go. The
        // endings with three, five and seven characters stay, and so does the one that belongs to
        // Other.json.
        for (const char* name :
             { "LastState.json", "LastState.json.aB3dE9", "LastState.json.Zz0zz0", "LastState.json.new",
               "LastState.json.aB3dE", "LastState.json.aB3dE9x", "Other.json.aB3dE9" })
            QCOMPARE(Runel::AtomicFile::write(root.file(QStringLiteral("/config/") + name), "x"),
                     Runel::AtomicFile::Result::Written);
        QCOMPARE(Runel::AtomicFile::removeTemporaries(path), 2);
        QCOMPARE(QDir(root.file("/config")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({ "LastState.json", "LastState.json.aB3dE", "LastState.json.aB3dE9x", "LastState.json.new",
                               "Other.json.aB3dE9" }));
        QCOMPARE(Runel::AtomicFile::removeTemporaries(path), 0);
    }
};

QTEST_GUILESS_MAIN(TstAtomicFile)
#include "tst_atomicfile.moc"
