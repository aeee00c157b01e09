/*
 * Checks the sidecar that Runel::FileFingerprint keeps beside a target file, named after it plus
 * ".fp", and the one Runel::FingerprintedFile writes along with its data. The tests put raw bytes
 * on disk with writeAll, let the classes hash, store or compare them, and look at the sidecar's
 * bytes with readAll. A check succeeds only once a matching sidecar is there, whether from
 * create(), from FingerprintedFile or laid down by hand. Tests that touch files make their own
 * TestRoot, so they share no state and do not depend on their order.
 */
#include "FileFingerprint.h"
#include "FingerprintedFile.h"
#include "TestRoot.h"

#include <QtTest>

namespace {

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // The length is compared because a short write must fail the test's setup, not show up later
    // as a wrong fingerprint. The file is closed when f goes out of scope, so the bytes can be
    // read by path as soon as this returns.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened looks the same as an empty one here. Where that matters, the
    // tests also call check() or QFileInfo::exists().
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstFileFingerprint : public QObject
{
    Q_OBJECT

private slots:
    void fingerprintOfKnownTexts_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("abc") << QByteArray("abc") << "826841b584f7f48fed12b157cf1e08c9";
        QTest::newRow("empty file") << QByteArray() << "020eb29b524d7ba672d9d48bc72db455";
        // Expected values from the coreutils' md5sum: md5 of h + h, h the md5 (hex) of the text.
        QTest::newRow("settings text") << QByteArray("{\n    \"version\": 3,\n    \"grindSize\": 250\n}\n")
                                       << "2b27118736b20c06eec63819b55d7647";
        QTest::newRow("utf-8 text") << QByteArray("{\"unit\": \"\xc2\xb5m\", \"name\": \"Caf\xc3\xa9\"}")
                                    << "5517245d131eaf5b08dbf3ffc1e6489a";
        // Only the text up to a NUL counts; invalid UTF-8 is hashed as U+FFFD ("a\xef\xbf\xbd" "b").
        QTest::newRow("bytes after NUL") << QByteArray("abc\0xyz", 7) << "826841b584f7f48fed12b157cf1e08c9";
        // The literal is split because a hex escape takes in as many hex digits as follow: "\xffb"
        // would be one escape, not the byte 0xff and a "b".
        QTest::newRow("invalid utf-8") << QByteArray("a\xff"
                                                     "b")
                                       << "2e522644b9f7767f312844052d588974";
    }
    void fingerprintOfKnownTexts()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        TestRoot root;
        const QString target = root.file("/config/ZyrSettings.json");
        QVERIFY(writeAll(target, content));

        Runel::FileFingerprint fp(target);
        QCOMPARE(fp.targetFile(), target);
        QCOMPARE(fp.fingerprintFile(), target + ".fp");
        QCOMPARE(fp.targetFingerprint(), expected);
        QVERIFY(fp.create());
        // Exactly the 32 characters, no line end.
        QCOMPARE(readAll(fp.fingerprintFile()), expected.toLatin1());
        QVERIFY(fp.check());
        QVERIFY(Runel::FileFingerprint(target).check());
    }

    // A writer takes the fingerprint from the bytes it writes, never from reading the file
    // back: the sidecar is the very one the reader's check computes, byte for byte, as in
    // the files already in the field.
    void fingerprintedWriteKeepsTheFormat_data() { fingerprintOfKnownTexts_data(); }
    // Runs on the rows of fingerprintOfKnownTexts, so hashing bytes in memory and hashing the file
    // are held to the same expected values. The last two lines make sure that no ".new" file stays
    // behind after a successful write.
    void fingerprintedWriteKeepsTheFormat()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        TestRoot root;
        const QString target = root.file("/config/ZyrRecipes.json");
        QCOMPARE(Runel::FileFingerprint::fingerprintOf(content), expected);
        QVERIFY(Runel::FingerprintedFile(target).write(content));
        QCOMPARE(readAll(target), content);
        QCOMPARE(readAll(target + ".fp"), expected.toLatin1());
        QVERIFY(Runel::FileFingerprint(target).check());
        QVERIFY(!QFileInfo::exists(target + ".new"));
        QVERIFY(!QFileInfo::exists(target + ".new.fp"));
    }

    void filesDifferingOnlyInInvalidBytesOrAfterNulShareTheFingerprint()
    {
        TestRoot root;
        const QString a = root.file("/config/a.json");
        const QString b = root.file("/config/b.json");
        // Both contents decode to "x", U+FFFD, "y" and then stop at the NUL, though the bytes 0xfe
        // and 0xff and the words behind the NUL differ. The length 8 is the seven bytes spelled
        // out plus the literal's own closing NUL.
        QVERIFY(writeAll(a, QByteArray("x\xfey\0one", 8)));
        QVERIFY(writeAll(b, QByteArray("x\xffy\0two", 8)));
        QCOMPARE(Runel::FileFingerprint(a).targetFingerprint(), Runel::FileFingerprint(b).targetFingerprint());
    }

    void missingTargetWritesNoFingerprint()
    {
        TestRoot root;
        Runel::FileFingerprint fp(root.file("/config/missing.json"));
        // An empty result means there is no file. An existing file of no bytes has a real
        // fingerprint, as the "empty file" row shows.
        QVERIFY(fp.targetFingerprint().isEmpty());
        QVERIFY(!fp.create());
        QVERIFY(!QFileInfo::exists(fp.fingerprintFile()));
        QVERIFY(!fp.check());
    }

    void emptyTarget()
    {
        Runel::FileFingerprint fp;
        QVERIFY(fp.targetFile().isEmpty());
        // Without a target the name stays empty and does not become a bare ".fp", which would be a
        // file in the working directory.
        QVERIFY(fp.fingerprintFile().isEmpty());
        QVERIFY(fp.targetFingerprint().isEmpty());
        QVERIFY(!fp.create());
        QVERIFY(!fp.check());
    }

    void storedFingerprintMustMatchExactly_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("matches");
        const QByteArray good = "826841b584f7f48fed12b157cf1e08c9";
        QTest::newRow("exact") << good << true;
        // The length 5 is given because the array would otherwise end at the leading NUL and the
        // row would repeat "exact".
        QTest::newRow("text after a NUL is ignored") << good + QByteArray("\0junk", 5) << true;
        QTest::newRow("line end") << good + "\n" << false;
        QTest::newRow("trailing blank") << good + " " << false;
        QTest::newRow("upper case") << good.toUpper() << false;
        QTest::newRow("truncated") << good.left(31) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void storedFingerprintMustMatchExactly()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, matches);
        TestRoot root;
        const QString target = root.file("/config/r.json");
        QVERIFY(writeAll(target, "abc"));
        QVERIFY(writeAll(target + ".fp", stored));
        QCOMPARE(Runel::FileFingerprint(target).check(), matches);
    }

    void editingTheTargetBreaksTheCheckUntilCreate()
    {
        TestRoot root;
        const QString target = root.file("/config/ZyrRecipes.json");
        QVERIFY(writeAll(target, "{\"a\": 1}"));
        Runel::FileFingerprint fp(target);
        QVERIFY(fp.create());
        QVERIFY(fp.check());
        // The new text has the same length as the old one, so only its content can give the change
        // away. The same object is asked again, so a fingerprint remembered from create() would
        // wrongly pass.
        QVERIFY(writeAll(target, "{\"a\": 2}"));
        QVERIFY(!fp.check());
        QVERIFY(fp.create());
        QVERIFY(fp.check());
    }

    void missingFingerprintFileFailsTheCheck()
    {
        TestRoot root;
        const QString target = root.file("/config/copied.json");
        QVERIFY(writeAll(target, "{}"));
        Runel::FileFingerprint fp(target);
        QVERIFY(!fp.check());
        QVERIFY(fp.create());
        QVERIFY(fp.remove());
        QVERIFY(!QFileInfo::exists(fp.fingerprintFile()));
        QVERIFY(!fp.check());
        // Removing a sidecar that is already gone reports false, and the target itself is left
        // alone both times.
        QVERIFY(!fp.remove());
        QVERIFY(QFileInfo::exists(target));
    }

    void fingerprintFileThatCannotBeWritten()
    {
        TestRoot root;
        const QString target = root.file("/config/t.json");
        QVERIFY(writeAll(target, "{}"));
        // A directory in the sidecar's place stops the write even when the tests run as root, whom
        // file permissions would not hold back.
        QVERIFY(QDir().mkpath(target + ".fp"));
        QVERIFY(!Runel::FileFingerprint(target).create());
    }
};

QTEST_GUILESS_MAIN(TstFileFingerprint)
#include "tst_filefingerprint.moc"
