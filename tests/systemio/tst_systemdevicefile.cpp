/*
 * Checks the helpers that read and write single values in device files, and the GPIO output built
 * on top of them. Plain files in a temporary directory take the place of the device files:
 * fileWith() prepares the content, contentOf() reads back what was written. The cases fix what
 * callers get for empty, missing, non-numeric or cut content, and that a write leaves nothing of
 * the old text.
 */
#include "SystemDeviceFile.h"

#include <QTemporaryDir>
#include <QtTest>

using SystemIo::GpioOut;
using SystemIo::SystemDeviceFile;

class TestSystemDeviceFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Uses the same path each time and truncates it, so a second call replaces the content of the
    // first.
    QString fileWith(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("value"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return path;
    }

    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private slots:
    void readsNumbers_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("intValue");
        QTest::addColumn<double>("doubleValue");
        QTest::addColumn<QString>("text");

        QTest::newRow("sysfs number") << QByteArray("1234\n") << true << 1234 << 1234.0 << "1234\n";
        // An empty file is a failure for numbers but not for text: both numbers become 0 with
        // false, while the text read returns true. Letters, by contrast, count as a successful
        // read of 0.
        QTest::newRow("empty") << QByteArray() << false << 0 << 0.0 << "";
        QTest::newRow("letters") << QByteArray("abc") << true << 0 << 0.0 << "abc";
        QTest::newRow("scale") << QByteArray(" 0.805664062\n") << true << 0 << 0.805664062 << " 0.805664062\n";
        // The length of 7 is needed to get the bytes after the NUL into the file; without it the
        // array would end at "42".
        QTest::newRow("cut at NUL") << QByteArray("42\0junk", 7) << true << 42 << 42.0 << "42";
    }

    void readsNumbers()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(int, intValue);
        QFETCH(double, doubleValue);
        QFETCH(QString, text);

        SystemDeviceFile file(fileWith(content));
        // Neither start value is an expected result, so a number left untouched would be noticed.
        int i = -1;
        double d = -1;
        QString s;
        QCOMPARE(file.readFile(i), ok);
        QCOMPARE(i, intValue);
        QCOMPARE(file.readFile(d), ok);
        QCOMPARE(d, doubleValue);
        QVERIFY(file.readFile(s));
        QCOMPARE(s, text);
        QVERIFY(!file.isOpen());
    }

    void missingFileFailsAndKeepsText()
    {
        SystemDeviceFile file(m_dir.filePath(QStringLiteral("missing/value")));
        QString s = QStringLiteral("kept");
        int i = -1;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SystemDeviceFile::readFile\\(\\) cannot read file"));
        QVERIFY(!file.readFile(s));
        QCOMPARE(s, QStringLiteral("kept"));
        // One ignoreMessage() covers one message, so the second read needs its own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SystemDeviceFile::readFile\\(\\) cannot read file"));
        QVERIFY(!file.readFile(i));
        // Unlike the text, which keeps its old value, the number is set to 0 on failure.
        QCOMPARE(i, 0);
    }

    void writesWholeText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("0.1") << 0.1 << QByteArray("0.1");
        // Six significant digits are written, so 1234567 loses its last digit and takes the
        // exponent form.
        QTest::newRow("1234567") << 1234567.0 << QByteArray("1.23457e+06");
    }

    void writesWholeText()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, written);
        const QString path = fileWith("255 and more");
        SystemDeviceFile file(path);
        QVERIFY(file.writeFile(value));
        QCOMPARE(contentOf(path), written);
        // A short text over a longer one: "7" must not be followed by the rest of "1.23457e+06".
        QVERIFY(file.writeFile(7u));
        QCOMPARE(contentOf(path), QByteArray("7"));
    }

    void gpioRemembersLevelWhenWriteFails()
    {
        const QString missing = m_dir.filePath(QStringLiteral("gpio9/value"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SystemDeviceFile::writeFile\\(\\) cannot write file"));
        // The constructor already writes the initial level, which is why a warning is expected
        // before any setter is called. The level is remembered in the object and not read back
        // from the file, so it follows setHigh() even though the write fails.
        GpioOut line(missing, false);
        QVERIFY(line.isLow());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SystemDeviceFile::writeFile\\(\\) cannot write file"));
        line.setHigh();
        QVERIFY(line.isHigh());
        QVERIFY(line.level());
    }

    void gpioWritesLevel()
    {
        const QString path = fileWith("");
        GpioOut line(path, true);
        QCOMPARE(contentOf(path), QByteArray("1"));
        line.setLow();
        QCOMPARE(contentOf(path), QByteArray("0"));
    }
};

QTEST_GUILESS_MAIN(TestSystemDeviceFile)
#include "tst_systemdevicefile.moc"
