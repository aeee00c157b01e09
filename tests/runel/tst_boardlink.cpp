// The board link of a PC run: ZyrUi opens what it leads to only while the board that made it
// runs, and under the one name of the terminal.
#include "BoardLink.h"
#include "RootPath.h"

#include "TestRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestBoardLink : public QObject
{
    Q_OBJECT

private slots:
    void terminalOf_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("leadsToTerminal");
        QTest::newRow("board runs") << "runs" << true;
        // Killed: its owner file stays, unlocked.
        QTest::newRow("board gone, link left") << "killed" << false;
        // The link leads to another terminal than the board's (a pid taken over).
        QTest::newRow("link leads elsewhere") << "elsewhere" << false;
        QTest::newRow("board ended in order") << "ended" << false;
        // No board link: any device, resolved.
        QTest::newRow("plain link to a device") << "plain" << true;
    }

    void terminalOf()
    {
        QFETCH(QString, state);
        QFETCH(bool, leadsToTerminal);
        TestRoot root;
        const QString terminal = root.file(QStringLiteral("/pts/3"));
        const QString other = root.file(QStringLiteral("/pts/4"));
        for (const QString& path : { terminal, other }) {
            QVERIFY(Runel::ensureExistingDirectory(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString link = root.file(QStringLiteral("/dev/ttySTM2"));
        Runel::BoardLink::Owner owner;
        if (state == QLatin1String("plain")) {
            QVERIFY(Runel::ensureExistingDirectory(link));
            QVERIFY(QFile::link(terminal, link));
        } else {
            QVERIFY(owner.claim(link, terminal, terminal));
            QCOMPARE(QFileInfo(link).symLinkTarget(), terminal);
        }
        if (state == QLatin1String("killed")) {
            // What a killed board leaves: the link and its owner file, nobody holding it.
            const QByteArray left = [&] {
                QFile file(Runel::BoardLink::ownerPath(link));
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }();
            QVERIFY(!left.isEmpty());
            owner.release();
            QFile file(Runel::BoardLink::ownerPath(link));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(left);
            file.close();
            QVERIFY(QFile::link(terminal, link));
        } else if (state == QLatin1String("elsewhere")) {
            QVERIFY(QFile::remove(link));
            QVERIFY(QFile::link(other, link));
        } else if (state == QLatin1String("ended")) {
            owner.release();
            QVERIFY(!QFileInfo(link).isSymLink());
            QVERIFY(!QFileInfo::exists(Runel::BoardLink::ownerPath(link)));
        }
        const QString opened = Runel::BoardLink::terminalOf(link);
        if (leadsToTerminal)
            QCOMPARE(opened, QFileInfo(terminal).canonicalFilePath());
        else if (state != QLatin1String("ended"))
            QCOMPARE(opened, QString());
        else
            QVERIFY(!QFileInfo::exists(opened));
    }

    // A board started on the link while another runs takes it over; the older one's end
    // leaves the newer's link and owner file in place.
    void laterBoardTakesTheLinkOver()
    {
        TestRoot root;
        const QString link = root.file(QStringLiteral("/dev/ttySTM2"));
        const QString first = root.file(QStringLiteral("/pts/3"));
        const QString second = root.file(QStringLiteral("/pts/5"));
        for (const QString& path : { first, second }) {
            QVERIFY(Runel::ensureExistingDirectory(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Runel::BoardLink::Owner older;
        QVERIFY(older.claim(link, first, first));
        {
            Runel::BoardLink::Owner newer;
            QVERIFY(newer.claim(link, second, second));
            QCOMPARE(Runel::BoardLink::terminalOf(link), second);
            older.release();
            QCOMPARE(Runel::BoardLink::terminalOf(link), second);
        }
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(Runel::BoardLink::ownerPath(link)));
    }
};

QTEST_GUILESS_MAIN(TestBoardLink)
#include "tst_boardlink.moc"
