/*
 * Pins down how the software update state file is written, read and peeked at, and which state,
 * process and storage file names are accepted. The file tests make a TestRoot of their own and
 * work on paths inside it, so they don't depend on one another's files. Content gets there through
 * SwUpdateStateFile::write or, when it has to be malformed, as raw bytes through stateFileWith. A
 * LockHolder plays the other party that holds the lock. Where a test has a _data function, that
 * runs first and QFETCH picks the row's columns by name.
 */
#include "HelperProcess.h"
#include "LockableFile.h"
#include "StorageFileName.h"
#include "SwUpdateStateFile.h"
#include "TestRoot.h"

#include <QtTest>

class TstSwUpdateStateFile : public QObject
{
    Q_OBJECT

    // The state file of the root, holding exactly content; empty when it cannot be written.
    static QString stateFileWith(const TestRoot& root, const QByteArray& content)
    {
        // Goes past SwUpdateStateFile::write, so that a row can hold cut, oversized or wrong JSON.
        // Opening with WriteOnly truncates, and empty content counts as written, since 0 of 0
        // bytes were taken; the "emptied" row of the peek test relies on that.
        const QString path = root.file(QString::fromLatin1(SwUpdateStateFile::Path));
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() ? path : QString();
    }

private slots:
    void writesTheFiveMembersIndented()
    {
        TestRoot root;
        const QString path = root.file(QString::fromLatin1(SwUpdateStateFile::Path));
        QVERIFY(SwUpdateStateFile::write(path, "Update", "UPLOAD_IN_PROGRESS", "", true, 42));
        // The second write has to replace the first one whole: neither the progress of 42 nor the
        // earlier state may show up in the bytes compared below.
        QVERIFY(SwUpdateStateFile::write(path, "Update", "UPLOAD_FAILED", "session timeout", true, 0));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte, which fixes the four-blank indentation, the final newline and
        // the order of the members. That order is QJsonObject's, sorted by key, not the order of
        // the arguments.
        QCOMPARE(f.readAll(),
                 QByteArray("{\n"
                            "    \"ErrorReason\": \"session timeout\",\n"
                            "    \"Process\": \"Update\",\n"
                            "    \"ProgressRequired\": true,\n"
                            "    \"ProgressValue\": 0,\n"
                            "    \"State\": \"UPLOAD_FAILED\"\n"
                            "}\n"));
        // Renamed into place: no temporary file is left beside it.
        QCOMPARE(QDir(root.file("/storage")).entryList({ "SoftwareUpdateState*" }, QDir::Files),
                 QStringList{ "SoftwareUpdateState.json" });
    }

    void writeWaitsForTheLockAndGivesUp()
    {
        TestRoot root;
        const QString path = root.file(QString::fromLatin1(SwUpdateStateFile::Path));
        QVERIFY(SwUpdateStateFile::write(path, "Normal", "IDLE", "", false, 0));
        // Taken before the lock is held. A failed open gives an empty array, which the comparison
        // at the end would then report.
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        LockHolder holder;
        QVERIFY(holder.start(path));
        // ignoreMessage also demands the message: the test fails if no critical line with this
        // text arrives.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot retrieve lock"));
        QElapsedTimer timer;
        timer.start();
        // With the lock held elsewhere, write() blocks its caller for a while and then returns
        // false. The lower bound of 900 ms tells this wait apart from giving up at the first try.
        QVERIFY(!SwUpdateStateFile::write(path, "Update", "UPLOAD_IN_PROGRESS", "", true, 0));
        QVERIFY(timer.elapsed() >= 900);
        QVERIFY(holder.release());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Giving up has to leave the old content as it was, not an emptied or half-written file.
        QCOMPARE(f.readAll(), before);
    }

    void readIsBounded_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("state");
        // Length as QString::size() counts it: in UTF-16 units, not in bytes.
        QTest::addColumn<int>("reasonChars");
        // The statuses travel as int because the column is declared so; the test casts the result
        // of read() in the same way before comparing.
        const int ok = int(SwUpdateStateFile::ReadStatus::Ok);
        const int unreadable = int(SwUpdateStateFile::ReadStatus::Unreadable);
        QTest::newRow("plain") << QByteArray("{\"State\": \"REBOOT\", \"ErrorReason\": \"x\"}") << ok << "REBOOT" << 1;
        // 5000 letters come back as 1024: an overlong reason is shortened and the read still
        // counts as Ok.
        QTest::newRow("long reason") << "{\"State\": \"REBOOT\", \"ErrorReason\": \"" + QByteArray(5000, 'r') + "\"}"
                                     << ok << "REBOOT" << 1024;
        // U+1F600 takes two units: a cut between them would leave half a character.
        QTest::newRow("character across the bound")
            << "{\"State\": \"REBOOT\", \"ErrorReason\": \"" + QByteArray(1023, 'r') + "\xf0\x9f\x98\x80tail\"}" << ok
            << "REBOOT" << 1023;
        // 1022 letters and the two units of the character make exactly 1024, so it stays whole and
        // just the tail is dropped. The tail must not begin with a hex digit such as a or f, or
        // the compiler would read it as part of the \x80 escape.
        QTest::newRow("character at the bound")
            << "{\"State\": \"REBOOT\", \"ErrorReason\": \"" + QByteArray(1022, 'r') + "\xf0\x9f\x98\x80tail\"}" << ok
            << "REBOOT" << 1024;
        // The length is given because the text would otherwise end at the NUL: 17 bytes of JSON,
        // the NUL and 7 bytes of garbage make 25. The reader takes what stands before the NUL.
        QTest::newRow("text after a NUL") << QByteArray("{\"State\": \"IDLE\"}\0garbage", 25) << ok << "IDLE" << 0;
        // 10 << 20 is 10485760 letters. Here the read fails and nothing is taken, in contrast to
        // the 5000-letter reason, which is merely cut.
        QTest::newRow("10 MB") << "{\"State\": \"REBOOT\", \"ErrorReason\": \"" + QByteArray(10 << 20, 'r') + "\"}"
                               << unreadable << "" << 0;
    }

    // Whatever lies in the file, a reader takes at most a bounded part of it.
    void readIsBounded()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, state);
        QFETCH(int, reasonChars);
        TestRoot root;
        const QString path = stateFileWith(root, content);
        QVERIFY(!path.isEmpty());
        QJsonObject object;
        QCOMPARE(int(SwUpdateStateFile::read(path, &object)), status);
        // An absent member reads as an empty string, which is what the unreadable row expects of
        // an object that was not filled.
        QCOMPARE(object.value("State").toString(), state);
        QCOMPARE(object.value("ErrorReason").toString().size(), reasonChars);
    }

    void everyReaderReadsUtf8_data()
    {
        QTest::addColumn<QString>("reason");
        // The rows need two, three and four bytes for a character in UTF-8. A reader that took the
        // bytes for Latin-1 would return more characters than were written.
        QTest::newRow("umlaut") << QStringLiteral("\u00dcbertragung fehlgeschlagen");
        QTest::newRow("accents") << QStringLiteral("\u00e9chec du t\u00e9l\u00e9versement");
        QTest::newRow("three-byte letters") << QStringLiteral("\u8ee2\u9001\u5931\u6557");
        QTest::newRow("outside the basic plane") << QStringLiteral("upload \U0001F4A5");
    }

    // A reason in any script comes back as written, whichever way the file is read.
    void everyReaderReadsUtf8()
    {
        QFETCH(QString, reason);
        TestRoot root;
        const QString path = root.file(QString::fromLatin1(SwUpdateStateFile::Path));
        QVERIFY(SwUpdateStateFile::write(path, QStringLiteral("Update"), QStringLiteral("UPLOAD_FAILED"), reason, false,
                                         0));
        QJsonObject locked;
        QCOMPARE(int(SwUpdateStateFile::read(path, &locked)), int(SwUpdateStateFile::ReadStatus::Ok));
        QCOMPARE(locked.value("ErrorReason").toString(), reason);
        // One LockableFile serves tryRead and, further down, peek, so the first call has to leave
        // it usable for the second.
        LockableFile file(path);
        QJsonObject tried;
        QCOMPARE(int(SwUpdateStateFile::tryRead(file, &tried)), int(SwUpdateStateFile::ReadStatus::Ok));
        QCOMPARE(tried.value("ErrorReason").toString(), reason);
        QJsonObject unlocked;
        QCOMPARE(int(SwUpdateStateFile::readUnlocked(path, &unlocked)), int(SwUpdateStateFile::ReadStatus::Ok));
        QCOMPARE(unlocked.value("ErrorReason").toString(), reason);
        QJsonObject peeked;
        QCOMPARE(int(SwUpdateStateFile::peek(file, &peeked)), int(SwUpdateStateFile::PeekStatus::Whole));
        QCOMPARE(peeked.value("ErrorReason").toString(), reason);
    }

    void folderIsUnreadable()
    {
        TestRoot root;
        const QString path = root.file(QString::fromLatin1(SwUpdateStateFile::Path));
        // A folder at the file's path exists but can't be read as a file. read() has to report
        // that as Unreadable, apart from the Missing it gives where nothing lies at the path.
        QVERIFY(QDir().mkpath(path));
        QJsonObject object;
        QCOMPARE(SwUpdateStateFile::read(path, &object), SwUpdateStateFile::ReadStatus::Unreadable);
        QVERIFY(!SwUpdateStateFile::write(path, "Normal", "IDLE", "", false, 0));
        QCOMPARE(SwUpdateStateFile::read(root.file("/storage/none.json"), &object),
                 SwUpdateStateFile::ReadStatus::Missing);
    }

    void peekTellsAWriteInPlaceFromGarbage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("status");
        const QByteArray whole("{\n    \"Process\": \"Update\",\n    \"State\": \"EVALUATE_PACKAGE\"\n}\n");
        // The text is 61 bytes long, so this is its first 30: the Process member is complete, but
        // State and the closing brace are missing, as in a file caught in the middle of a write in
        // place.
        const QByteArray half = whole.left(whole.size() / 2);
        const int wholeStatus = int(SwUpdateStateFile::PeekStatus::Whole);
        const int partial = int(SwUpdateStateFile::PeekStatus::Partial);
        const int garbage = int(SwUpdateStateFile::PeekStatus::Garbage);
        QTest::newRow("whole") << whole << false << wholeStatus;
        QTest::newRow("whole, lock held") << whole << true << wholeStatus;
        QTest::newRow("half, lock held") << half << true << partial;
        // A file emptied for rewriting looks like this until the first bytes arrive, so under a
        // held lock it counts as a write under way.
        QTest::newRow("emptied, lock held") << QByteArray() << true << partial;
        QTest::newRow("half, lock free") << half << false << garbage;
        // Parsing is not enough: the top level has to be an object.
        QTest::newRow("array, lock free") << QByteArray("[]") << false << garbage;
        // 100 << 10 is 102400 letters. The text is a well-formed object, so it is the size that
        // makes it garbage.
        QTest::newRow("too large, lock free")
            << "{\"State\": \"" + QByteArray(100 << 10, 's') + "\"}" << false << garbage;
    }

    // A reading that cannot wait takes the file as it is: a whole object whoever holds the
    // lock; text that does not parse is a write in place under way while another party holds
    // the lock, and garbage when nobody does.
    void peekTellsAWriteInPlaceFromGarbage()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, held);
        QFETCH(int, status);
        TestRoot root;
        const QString path = stateFileWith(root, content);
        QVERIFY(!path.isEmpty());
        LockHolder holder;
        if (held)
            QVERIFY(holder.start(path));
        // Opened apart from the holder, so that peek() meets a lock that belongs to somebody else.
        LockableFile file(path);
        QJsonObject object;
        QCOMPARE(int(SwUpdateStateFile::peek(file, &object)), status);
        // Nothing of a partial or garbage file may reach the caller's object. The "too large" row
        // does have a State, and it must not show up either.
        QCOMPARE(object.value("State").toString(),
                 status == int(SwUpdateStateFile::PeekStatus::Whole) ? QStringLiteral("EVALUATE_PACKAGE") : QString());
        // The reading took no lock away from its holder and left none behind.
        if (held)
            QVERIFY(holder.release());
        // file is still alive here, so its destructor can't have hidden a lock that peek() kept; a
        // second LockableFile on the same path would then fail to get it.
        LockableFile next(path);
        QVERIFY(next.tryLock());
    }

    // peek() answers Missing in both cases: when there is no file, and when a folder lies in its
    // place, which read() calls Unreadable.
    void peekMissing()
    {
        TestRoot root;
        const QString path = root.file(QString::fromLatin1(SwUpdateStateFile::Path));
        LockableFile missing(path);
        QJsonObject object;
        QCOMPARE(SwUpdateStateFile::peek(missing, &object), SwUpdateStateFile::PeekStatus::Missing);
        QVERIFY(QDir().mkpath(path));
        LockableFile folder(path);
        QCOMPARE(SwUpdateStateFile::peek(folder, &object), SwUpdateStateFile::PeekStatus::Missing);
    }

    void stateNames_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("idle") << int(SwUpdateStateFile::Idle) << "IDLE";
        QTest::newRow("upload aborted") << int(SwUpdateStateFile::UploadAborted) << "UPLOAD_ABORTED";
        QTest::newRow("reboot") << int(SwUpdateStateFile::Reboot) << "REBOOT";
        QTest::newRow("update failed") << int(SwUpdateStateFile::UpdateFailed) << "UPDATE_FAILED";
        // Unlike the other rows, this name is not the enumerator in capitals: Timeout is stored as
        // UPDATE_TIMEOUT.
        QTest::newRow("timeout") << int(SwUpdateStateFile::Timeout) << "UPDATE_TIMEOUT";
        QTest::newRow("init") << int(SwUpdateStateFile::Init) << "INIT";
    }

    // One row checks both directions, so number and name have to lead back to each other.
    void stateNames()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        QCOMPARE(SwUpdateStateFile::stateName(state), name);
        QCOMPARE(SwUpdateStateFile::stateFromName(name), state);
    }

    // An unknown name gives -1, and so does a known one in the wrong case. StateCount is no state,
    // so it has an empty name.
    void namesAreCaseSensitive()
    {
        QCOMPARE(SwUpdateStateFile::stateFromName("upload_failed"), -1);
        QCOMPARE(SwUpdateStateFile::stateFromName("SWUPDATE_TIMEOUT"), -1);
        QCOMPARE(SwUpdateStateFile::stateName(SwUpdateStateFile::StateCount), QString());
        QCOMPARE(SwUpdateStateFile::processFromName("Rollback"), int(SwUpdateStateFile::Rollback));
        QCOMPARE(SwUpdateStateFile::processFromName("update"), -1);
        QCOMPARE(SwUpdateStateFile::processName(SwUpdateStateFile::Normal), QStringLiteral("Normal"));
    }

    void storageFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("package") << "zyr-update-2.3.swu" << true;
        QTest::newRow("blank inside") << "my package.swu" << true;
        QTest::newRow("255 bytes") << QString(255, QLatin1Char('a')) << true;
        QTest::newRow("256 bytes") << QString(256, QLatin1Char('a')) << false;
        // The limit counts UTF-8 bytes, not characters: 128 letters of two bytes each make 256
        // bytes, one too many.
        QTest::newRow("256 bytes of two-byte letters") << QString(128, QChar(0xe4)) << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("hidden") << ".profile" << false;
        QTest::newRow("parent") << "../config/ZyrSettings.json" << false;
        QTest::newRow("folder") << "sub/file" << false;
        QTest::newRow("trailing slash") << "file/" << false;
        QTest::newRow("newline") << "a\nb" << false;
        QTest::newRow("escape") << "a\x1b[2Jb" << false;
        // The explicit length keeps the text behind the NUL in the name; without it the row would
        // test a plain a.swu.
        QTest::newRow("NUL") << QString::fromUtf8("a.swu\0.png", 11) << false;
        // U+202E reverses the display order of what follows it, so this name would be shown as
        // pkguws.png.
        QTest::newRow("right-to-left override") << QString::fromUtf8("pkg\u202Egnp.swu") << false;
        QTest::newRow("left-to-right isolate") << QString::fromUtf8("pkg\u2066.swu") << false;
        QTest::newRow("right-to-left mark") << QString::fromUtf8("pkg\u200F.swu") << false;
        // Right-to-left letters are fine; the three rows above are refused for their invisible
        // direction controls.
        QTest::newRow("letters of another script") << QString::fromUtf8("\u05d0\u05d1.swu") << true;
        // This name and the next are well formed and refused for what they stand for: this one is
        // the state file itself.
        QTest::newRow("state file") << "SoftwareUpdateState.json" << false;
        QTest::newRow("rootfs version") << "rootfs_version" << false;
    }

    void storageFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, acceptable);
        QCOMPARE(StorageFileName::isAcceptable(name), acceptable);
    }
};

// Runs without a GUI. The moc file is included below because the Q_OBJECT class is defined in this
// .cpp and not in a header.
QTEST_GUILESS_MAIN(TstSwUpdateStateFile)
#include "tst_swupdatestatefile.moc"
