/*
 * Checks how JsonHelper reads single values out of a JSON object and how it reads and writes whole
 * JSON files. The value tests run rows of key, default and expected result against one sample
 * object, and also look at the flag that tells whether the default was used. The file tests
 * prefill their outputs with stale data or put an old file in place, so that a result left
 * untouched is noticed. Failures must be logged as well as returned, so the expected message is
 * announced with ignoreMessage before the call, or looked for in the error output of a child
 * process.
 */
#include "EventWait.h"
#include "JsonHelper.h"
#include "TestRoot.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

namespace {

// Keys are chosen to sit on the edges of the types: "str" holds a digit but is a string, "zero" is
// a number but no bool, "intMaxPlus" is one above the largest int. Changing a value here changes
// the meaning of the rows that name its key.
const char* sampleJson = R"({
    "num": 7.5, "int": 42, "half": 2.5, "negHalf": -2.5, "big": 1e12,
    "intMax": 2147483647, "intMaxPlus": 2147483648, "intMin": -2147483648, "neg": -3,
    "str": "7", "t": true, "f": false, "zero": 0, "null": null,
    "arr": [1], "obj": {}, "text": "hello", "empty": ""
})";

QJsonObject sample()
{
    // A syntax error in the sample would give an empty object, and the rows that expect a stored
    // value would then fail as if their keys were missing.
    return QJsonDocument::fromJson(sampleJson).object();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

class TstJsonHelper : public QObject
{
    Q_OBJECT

private slots:
    void readDouble_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("defaultValue");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("defaultUsed");
        QTest::newRow("number") << "num" << 1.0 << 7.5 << false;
        QTest::newRow("whole number") << "int" << 1.0 << 42.0 << false;
        QTest::newRow("missing") << "nope" << 1.5 << 1.5 << true;
        QTest::newRow("string") << "str" << 1.5 << 1.5 << true;
        QTest::newRow("null") << "null" << 1.5 << 1.5 << true;
        QTest::newRow("bool") << "t" << 1.5 << 1.5 << true;
        QTest::newRow("array") << "arr" << 1.5 << 1.5 << true;
    }
    void readDouble()
    {
        QFETCH(QString, key);
        QFETCH(double, defaultValue);
        QFETCH(double, expected);
        QFETCH(bool, defaultUsed);
        // The flag starts as the opposite of what is expected, so the row fails if read() leaves
        // it unwritten. That covers both directions: it must be cleared for a value found and set
        // for a default.
        bool used = !defaultUsed;
        QCOMPARE(JsonHelper::read(sample(), key, defaultValue, &used), expected);
        QCOMPARE(used, defaultUsed);
        QCOMPARE(JsonHelper::read(sample(), key, defaultValue), expected);
    }

    void readInt_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("defaultValue");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("defaultUsed");
        QTest::newRow("whole number") << "int" << 7 << 42 << false;
        QTest::newRow("negative") << "neg" << 7 << -3 << false;
        QTest::newRow("zero") << "zero" << 7 << 0 << false;
        // A number that is no whole int counts as found: 2.5 gives 0, neither 2 nor the default 7,
        // and the flag stays false. A caller that must tell such a value from a real 0 cannot do
        // so by the flag.
        QTest::newRow("fraction reads 0") << "half" << 7 << 0 << false;
        QTest::newRow("negative fraction reads 0") << "negHalf" << 7 << 0 << false;
        QTest::newRow("too big reads 0") << "big" << 7 << 0 << false;
        QTest::newRow("int max") << "intMax" << 7 << 2147483647 << false;
        QTest::newRow("int max + 1 reads 0") << "intMaxPlus" << 7 << 0 << false;
        // Written as a difference because 2147483648 does not fit an int, so the plain negative
        // literal would have a wider type.
        QTest::newRow("int min") << "intMin" << 7 << int(-2147483647 - 1) << false;
        // The default equals the digit in the string, so the value alone proves nothing. Only the
        // flag shows that "7" was not converted to a number.
        QTest::newRow("string holding 7") << "str" << 7 << 7 << true;
        QTest::newRow("missing") << "nope" << 7 << 7 << true;
        QTest::newRow("bool") << "f" << 7 << 7 << true;
        QTest::newRow("null") << "null" << 7 << 7 << true;
        QTest::newRow("object") << "obj" << 7 << 7 << true;
    }
    void readInt()
    {
        QFETCH(QString, key);
        QFETCH(int, defaultValue);
        QFETCH(int, expected);
        QFETCH(bool, defaultUsed);
        bool used = !defaultUsed;
        QCOMPARE(JsonHelper::read(sample(), key, defaultValue, &used), expected);
        QCOMPARE(used, defaultUsed);
        QCOMPARE(JsonHelper::read(sample(), key, defaultValue), expected);
    }

    void readBool_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("defaultUsed");
        QTest::newRow("true") << "t" << false << true << false;
        QTest::newRow("false") << "f" << true << false << false;
        // The default is true on purpose: if 0 were converted, the result would be false.
        QTest::newRow("number 0 is no bool") << "zero" << true << true << true;
        QTest::newRow("string") << "str" << false << false << true;
        QTest::newRow("missing") << "nope" << true << true << true;
        QTest::newRow("null") << "null" << true << true << true;
    }
    void readBool()
    {
        QFETCH(QString, key);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        QFETCH(bool, defaultUsed);
        bool used = !defaultUsed;
        QCOMPARE(JsonHelper::read(sample(), key, defaultValue, &used), expected);
        QCOMPARE(used, defaultUsed);
    }

    void readString_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("defaultUsed");
        QTest::newRow("string") << "text"
                                << "Invalid"
                                << "hello" << false;
        // A string that is present but empty is a value of its own and must not be replaced by the
        // default.
        QTest::newRow("empty string is read") << "empty"
                                              << "Invalid"
                                              << "" << false;
        QTest::newRow("number") << "int"
                                << "Invalid"
                                << "Invalid" << true;
        QTest::newRow("missing") << "nope"
                                 << "Invalid"
                                 << "Invalid" << true;
        QTest::newRow("null") << "null"
                              << "Invalid"
                              << "Invalid" << true;
        // The default is three bytes but two characters. Taken as Latin-1 in the C-string call it
        // would become three characters and fail the comparison.
        QTest::newRow("utf-8 default") << "nope" << QString::fromUtf8("\xc2\xb5m") << QString::fromUtf8("\xc2\xb5m")
                                       << true;
    }
    void readString()
    {
        QFETCH(QString, key);
        QFETCH(QString, defaultValue);
        QFETCH(QString, expected);
        QFETCH(bool, defaultUsed);
        bool used = !defaultUsed;
        QCOMPARE(JsonHelper::read(sample(), key, defaultValue, &used), expected);
        QCOMPARE(used, defaultUsed);

        // The C-string overload takes its default as UTF-8.
        const QByteArray utf8 = defaultValue.toUtf8();
        // Set back, since the call before has already left the expected value in it.
        used = !defaultUsed;
        QCOMPARE(JsonHelper::read(sample(), key, utf8.constData(), &used), expected);
        QCOMPARE(used, defaultUsed);
    }

    void readStringWithNullCStringDefault()
    {
        bool used = false;
        // A null default must be bearable and reads as an empty string, still reported as a
        // default. The cast gives the argument the type const char*, so this goes to the C-string
        // overload.
        const QString value
            = JsonHelper::read(sample(), QStringLiteral("nope"), static_cast<const char*>(nullptr), &used);
        QVERIFY(value.isEmpty());
        QVERIFY(used);
        // A literal picks the C-string overload.
        QCOMPARE(JsonHelper::read(sample(), "nope", "Invalid"), QStringLiteral("Invalid"));
    }

    void readJsonFileObject()
    {
        TestRoot root;
        const QString path = root.file("/config/a.json");
        QVERIFY(writeAll(path, sampleJson));
        // The stale key must be gone afterwards: reading replaces the object and does not merge
        // into it.
        QJsonObject obj{ { "stale", 1 } };
        QVERIFY(JsonHelper::readJsonFile(path, obj));
        QCOMPARE(obj, sample());
    }

    void readJsonFileTopLevelArrayGivesEmptyObject()
    {
        TestRoot root;
        const QString path = root.file("/config/a.json");
        QVERIFY(writeAll(path, "[1, 2, 3]"));
        QJsonObject obj{ { "stale", 1 } };
        // Valid JSON of the wrong shape is a success with an empty object, so callers cannot take
        // true to mean that an object was in the file. The document overload below keeps the
        // array.
        QVERIFY(JsonHelper::readJsonFile(path, obj));
        QVERIFY(obj.isEmpty());
        QJsonDocument doc;
        QVERIFY(JsonHelper::readJsonFile(path, doc));
        QCOMPARE(doc.array().size(), 3);
    }

    void readJsonFileMissing()
    {
        TestRoot root;
        const QString path = root.file("/config/missing.json");
        // This has to come before the call. It also makes the message compulsory: the test fails
        // if exactly this text is not logged.
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("JsonHelper::readJsonFile() can't open Json file \"%1\"").arg(path)));
        QJsonObject obj{ { "stale", 1 } };
        QVERIFY(!JsonHelper::readJsonFile(path, obj));
        // A failed read empties the object too, so no caller goes on with old values by mistake.
        QVERIFY(obj.isEmpty());
    }

    void readJsonFileParseError_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("no json");
        QTest::newRow("truncated") << QByteArray("{\"a\": 1, \"b\": [1, 2");
        // A file of no bytes is a parse error, not an empty object.
        QTest::newRow("empty file") << QByteArray();
    }
    void readJsonFileParseError()
    {
        QFETCH(QByteArray, content);
        TestRoot root;
        const QString path = root.file("/config/bad.json");
        QVERIFY(writeAll(path, content));
        QJsonParseError error;
        // The same bytes are parsed here first to get Qt's own error text, so the expected message
        // does not depend on how Qt words it.
        QJsonDocument::fromJson(content, &error);
        QVERIFY(error.error != QJsonParseError::NoError);
        QTest::ignoreMessage(
            QtCriticalMsg,
            qPrintable(
                QStringLiteral("JsonHelper::readJsonFile() error while parsing,  \"%1\"").arg(error.errorString())));
        QJsonObject obj{ { "stale", 1 } };
        QVERIFY(!JsonHelper::readJsonFile(path, obj));
        QVERIFY(obj.isEmpty());
        QJsonDocument doc = QJsonDocument::fromJson("{\"x\": 1}");
        // One ignoreMessage covers one message, so the second read needs its own. The document
        // starts out filled to show that a failed read makes it null.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("error while parsing"));
        QVERIFY(!JsonHelper::readJsonFile(path, doc));
        QVERIFY(doc.isNull());
    }

    void writeJsonFileWritesIndentedJsonAndReplacesTheOldFile()
    {
        TestRoot root;
        const QString path = root.file("/config/out.json");
        // The old content is longer than the new one, so a write over it without cutting the rest
        // off would leave a tail and fail the byte comparison.
        QVERIFY(writeAll(path, "{\"old\": true, \"padding\": \"a much longer old content than the new one\"}"));
        const QJsonObject obj{ { "version", 3 }, { "name", "x" } };
        QVERIFY(JsonHelper::writeJsonFile(path, obj));
        QCOMPARE(readAll(path), QJsonDocument(obj).toJson(QJsonDocument::Indented));
        QJsonObject back;
        QVERIFY(JsonHelper::readJsonFile(path, back));
        QCOMPARE(back, obj);
        // No temporary file is left beside it.
        QCOMPARE(QDir(root.file("/config")).entryList(QDir::Files), QStringList{ "out.json" });
    }

    void writeJsonFileDocumentOverloadCreatesTheFile()
    {
        TestRoot root;
        const QString path = root.file("/storage/new.json");
        const QJsonDocument doc(QJsonArray{ 1, 2 });
        QVERIFY(JsonHelper::writeJsonFile(path, doc));
        QCOMPARE(readAll(path), doc.toJson(QJsonDocument::Indented));
    }

    void writeJsonFileIntoMissingDirectoryFails()
    {
        TestRoot root;
        // The write must not create the missing folder, and it fails at opening, with nothing left
        // at the path.
        const QString path = root.file("/nodir/out.json");
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("JsonHelper::writeJsonFile() can't open Json file \"%1\"").arg(path)));
        QVERIFY(!JsonHelper::writeJsonFile(path, QJsonObject{ { "a", 1 } }));
        QVERIFY(!QFileInfo::exists(path));
    }

    void writeJsonFileOntoADirectoryFailsAndKeepsIt()
    {
        TestRoot root;
        const QString path = root.file("/config/dir.json");
        // A directory bearing the target's name must survive: replacing the old file may not
        // remove whatever stands there.
        QVERIFY(QDir().mkpath(path));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^JsonHelper::writeJsonFile\\(\\) can't open Json file"));
        QVERIFY(!JsonHelper::writeJsonFile(path, QJsonObject{ { "a", 1 } }));
        QVERIFY(QFileInfo(path).isDir());
    }

    // A write that runs out of space (here: the file size limit of a child process)
    // must report failure and leave the old file as it was.
    void writeJsonFileThatCannotBeWrittenWholeKeepsTheOldFile_data()
    {
        // The limits hit different stages: 0 lets no byte through, 100 stops early, and 4000 stops
        // late. The 400 items take more than 4000 bytes, as an indented item has a line of its own
        // with at least eight blanks, a character and a line end.
        QTest::addColumn<QString>("limitBytes");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("room enough") << "1000000" << true;
        QTest::newRow("cut after 100 bytes") << "100" << false;
        QTest::newRow("cut after 4000 bytes") << "4000" << false;
        QTest::newRow("no byte") << "0" << false;
    }
    void writeJsonFileThatCannotBeWrittenWholeKeepsTheOldFile()
    {
        QFETCH(QString, limitBytes);
        QFETCH(bool, succeeds);
        TestRoot root;
        const QString path = root.file("/config/ZyrSettings.json");
        const QByteArray old = "{\n    \"old\": true\n}\n";
        QVERIFY(writeAll(path, old));

        // The size limit holds for a whole process, so it is put on a child and the test's own
        // writes stay free of it.
        QProcess child;
        child.start(RUNEL_HELPER, { "writejson", path, limitBytes });
        QVERIFY(child.waitForFinished(TestWait::SafetyNetMs));
        // Passing a file size limit raises SIGXFSZ, which ends a process by default. A normal exit
        // with code 1 shows that the write came back as an error and was reported.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), succeeds ? 0 : 1);
        if (succeeds) {
            QJsonObject back;
            QVERIFY(JsonHelper::readJsonFile(path, back));
            QCOMPARE(back.value("items").toArray().size(), 400);
        } else {
            // The message says "can't write", not "can't open": even with a limit of 0 bytes the
            // file opens and the failure comes later. The old file must then be unchanged to the
            // byte, not cut short.
            QVERIFY(child.readAllStandardError().contains("JsonHelper::writeJsonFile() can't write Json file"));
            QCOMPARE(readAll(path), old);
        }
        QCOMPARE(QDir(root.file("/config")).entryList(QDir::Files), QStringList{ "ZyrSettings.json" });
    }
};

// The guiless main runs the slots under a QCoreApplication, so no display is needed. The moc file
// is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstJsonHelper)
#include "tst_jsonhelper.moc"
