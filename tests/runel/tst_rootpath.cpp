#include "PlatformRunner.h"
#include "RootPath.h"
#include "TestRoot.h"

#include <QFileInfo>
#include <QtTest>

class TstRootPath : public QObject
{
    Q_OBJECT

private slots:
    void rootedPathPrefixesTheRoot()
    {
        TestRoot root;
        QVERIFY(root.isValid());
        QCOMPARE(Runel::rootedPath("/config/LastState.json"), root.path() + "/config/LastState.json");
        QVERIFY(Runel::isRootConfigured());
    }

    void ensureExistingDirectoryCreatesParentsButNotTheFile()
    {
        TestRoot root;
        const QString file = Runel::rootedPath("/a/b/c/file.json");
        QVERIFY(Runel::ensureExistingDirectory(file));
        QVERIFY(QFileInfo(root.file("/a/b/c")).isDir());
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(Runel::ensureExistingDirectory(file));
    }

    void ensureExistingDirectoryFailsWhereNothingCanBeCreated()
    {
        TestRoot root;
        QFile blocker(root.file("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!Runel::ensureExistingDirectory(root.file("/blocker/sub/file")));
    }

    void runnerStartsStubsUnderTheRootWithArgumentLists()
    {
        TestRoot root;
        const auto result = Runel::PlatformRunner::run("reboot", { "now", "a b; rm -rf /" });
        QVERIFY(result.succeeded());
        QCOMPARE(root.calls(), QStringList{ "reboot now a b; rm -rf /" });
    }

    void runnerKillsAHangingProgram()
    {
        TestRoot root;
        root.installStub("df", "exec sleep 30");
        const auto result = Runel::PlatformRunner::run("df", { "/log" }, 200);
        QVERIFY(result.started);
        QVERIFY(!result.finished);
        QVERIFY(!result.succeeded());
    }

    void runnerReportsAMissingProgram()
    {
        TestRoot root;
        const auto result = Runel::PlatformRunner::run("no-such-program", {}, 1000);
        QVERIFY(!result.started);
    }
};

QTEST_GUILESS_MAIN(TstRootPath)
#include "tst_rootpath.moc"
