// The PC root has one description (sim/pc-root.layout) and two builders: make-pc-root.sh
// for the PC run and TestRoot for the tests. Running the script is the point here: it is
// the oracle for what TestRoot lays out in-process.
#include "PcRootLayout.h"
#include "PlatformRunner.h"
#include "TestRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

bool runScript(const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("/bin/bash"),
            QStringList{ TestRoot::sourceDir() + QStringLiteral("/sim/make-pc-root.sh") } + arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every entry under the root: its kind, mode and size, its content or link target. The
// random MCU firmware images are compared by size only.
QMap<QString, QString> describe(const QString& root)
{
    QMap<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size());
        struct stat st
        { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            tree.insert(relative, QStringLiteral("unreadable"));
            continue;
        }
        QString d = QStringLiteral("mode %1 size %2").arg(st.st_mode, 0, 8).arg(qint64(st.st_size));
        if (S_ISLNK(st.st_mode))
            d += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
        else if (S_ISREG(st.st_mode) && !relative.contains(QLatin1String("/McuFirmware"))
                 && relative != QLatin1String("/dev/mem"))
            d += QStringLiteral(" ") + QString::fromLatin1(readFile(path).toHex());
        tree.insert(relative, d);
    }
    return tree;
}

} // namespace

class TstPcRoot : public QObject
{
    Q_OBJECT

private slots:
    void scriptAndTestRootLayOutTheSameRoot_data()
    {
        QTest::addColumn<bool>("board");
        QTest::addColumn<bool>("added");
        QTest::newRow("base") << false << false;
        QTest::newRow("board (--full)") << true << false;
        QTest::newRow("board added to a base root") << true << true;
    }
    void scriptAndTestRootLayOutTheSameRoot()
    {
        QFETCH(bool, board);
        QFETCH(bool, added);
        // Made first: a TestRoot points TMPDIR into itself.
        QTemporaryDir scripted;
        TestRoot inProcess(board && !added ? TestRoot::Board : TestRoot::Base);
        QVERIFY(inProcess.isValid());
        if (added)
            QVERIFY(inProcess.addBoard());
        QVERIFY(runScript(board ? QStringList{ QStringLiteral("--full"), scripted.path() }
                                : QStringList{ scripted.path() }));

        const QMap<QString, QString> expected = describe(scripted.path());
        const QMap<QString, QString> actual = describe(inProcess.path());
        QCOMPARE(actual.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(it.key() + QLatin1String(": ") + actual.value(it.key()),
                     it.key() + QLatin1String(": ") + it.value());
        QCOMPARE(expected.contains(QStringLiteral("/proc/device-tree/bxq/sernr")), board);
        // The images are of the sizes the firmware descriptions expect, and not blank.
        if (board)
            QVERIFY(readFile(inProcess.file(QStringLiteral("/usr/local/img/McuFirmware1.bin"))).count('\0') < 1000);
    }

    void stubsRecordEachCallOnOneLine()
    {
        TestRoot root;
        QVERIFY(root.isValid());
        QVERIFY(Runel::PlatformRunner::run(QStringLiteral("fw_setenv"),
                                           { QStringLiteral("upgrade_available"), QStringLiteral("1") })
                    .succeeded());
        QVERIFY(Runel::PlatformRunner::run(QStringLiteral("/sbin/reboot"), {}).succeeded());
        QVERIFY(Runel::PlatformRunner::run(QStringLiteral("date"),
                                           { QStringLiteral("-s"), QStringLiteral("2026-01-02 03:04:05") })
                    .succeeded());
        QCOMPARE(root.calls(),
                 (QStringList{ QStringLiteral("fw_setenv upgrade_available 1"), QStringLiteral("reboot"),
                               QStringLiteral("date -s 2026-01-02 03:04:05") }));
    }

    void secretsAreTheOwnersOnly()
    {
        TestRoot root;
        const QString defaults = root.file(QStringLiteral("/usr/local/etc/ZyrDefaults.json"));
        struct stat st
        { };
        QCOMPARE(::stat(QFile::encodeName(defaults).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        const QJsonObject values = QJsonDocument::fromJson(readFile(defaults)).object();
        QCOMPARE(values.value(QStringLiteral("userPinForOwner")).toString(), QStringLiteral("5830"));
    }

    // The PC run lays out its root again at every start: what the last run changed stays.
    void layingOutAgainKeepsWhatChanged_data()
    {
        QTest::addColumn<bool>("script");
        QTest::newRow("make-pc-root.sh") << true;
        QTest::newRow("in-process") << false;
    }
    void layingOutAgainKeepsWhatChanged()
    {
        QFETCH(bool, script);
        TestRoot root(TestRoot::Board);
        const QString brightness = root.file(QStringLiteral("/sys/class/backlight/backlight/brightness"));
        const QString issue = root.file(QStringLiteral("/etc/issue"));
        const QByteArray issueText = readFile(issue);
        QVERIFY(writeFile(brightness, "40\n"));
        QVERIFY(QFile::remove(issue));
        root.installStub(QStringLiteral("reboot"), QStringLiteral("exit 3"));

        if (script) {
            QVERIFY(runScript({ QStringLiteral("--full"), root.path() }));
        } else {
            QVERIFY(root.addBoard());
        }
        QCOMPARE(readFile(brightness), QByteArray("40\n"));
        QCOMPARE(readFile(issue), issueText);
        QCOMPARE(Runel::PlatformRunner::run(QStringLiteral("reboot"), {}).exitCode, 3);
    }

    void escapesAsPrintfGivesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << "1000000 500000" << true << QByteArray("1000000 500000");
        QTest::newRow("newline") << "a\\nb\\n" << true << QByteArray("a\nb\n");
        QTest::newRow("NUL at the end") << "P01Q\\0" << true << QByteArray("P01Q\0", 5);
        QTest::newRow("NUL with octal digits") << "\\0101\\0" << true << QByteArray("A\0", 2);
        QTest::newRow("backslash before n") << "\\\\n \\\\l" << true << QByteArray("\\n \\l");
        QTest::newRow("tab is not known") << "a\\tb" << false << QByteArray();
        QTest::newRow("lone backslash at the end") << "a\\" << false << QByteArray();
    }
    void escapesAsPrintfGivesThem()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        QByteArray out;
        QCOMPARE(PcRootLayout::unescape(text, &out), valid);
        if (valid)
            QCOMPARE(out, bytes);
    }
};

QTEST_GUILESS_MAIN(TstPcRoot)
#include "tst_pcroot.moc"
