/*
 * Checks how paths are placed below a configured root and how external programs are run there,
 * both blocking and asynchronously. A TestRoot sets up the root and supplies stub scripts, so
 * names such as reboot and df start stubs instead of the system's programs. The asynchronous tests
 * gather results in a callback and spin the event loop until one arrives. The context object given
 * to runAsync() bounds the run: once it is destroyed the program is killed and the callback is
 * dropped, which the last test follows through a pid that the stub writes to a file.
 */
#include "ColoredMessageHandler.h"
#include "PlatformRunner.h"
#include "ProgramFrame.h"
#include "RootPath.h"
#include "TestRoot.h"
#include "EventWait.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <csignal>

class TstRootPath : public QObject
{
    Q_OBJECT

private slots:
    void rootedPathPrefixesTheRoot()
    {
        TestRoot root;
        QVERIFY(root.isValid());
        // The path keeps its leading slash and is simply appended, so a root /r would give
        // /r/config/LastState.json.
        QCOMPARE(Runel::rootedPath("/config/LastState.json"), root.path() + "/config/LastState.json");
        QVERIFY(Runel::isRootConfigured());
    }

    void serialPortDefaultsUnderTheRoot()
    {
        TestRoot root;
        QCommandLineParser parser;
        // The handler installs itself; the test's own must come back.
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        Runel::ColoredMessageHandler messageHandler;
        qInstallMessageHandler(testHandler);
        const QCommandLineOption port = Runel::addProgramOptions(parser, messageHandler);
        // parse() skips the first entry as the program name, so this is a command line without
        // options and value() falls back to the default.
        QVERIFY(parser.parse({ "ZyrUi" }));
        QCOMPARE(parser.value(port), root.file("/dev/ttySTM2"));
        // Just the default is placed under the root; a port given by the user is taken as it
        // stands.
        QVERIFY(parser.parse({ "ZyrUi", "-p", "/dev/pts/9" }));
        QCOMPARE(parser.value(port), QString("/dev/pts/9"));
    }

    // The argument is a file path and its parent is what gets created: /a/b/c/file.json makes
    // /a/b/c. The repeated call shows that an existing directory counts as success.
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
        // A plain file sits where a directory would be needed, so creating "sub" below it fails
        // even for a superuser, which missing permissions would not ensure.
        QFile blocker(root.file("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!Runel::ensureExistingDirectory(root.file("/blocker/sub/file")));
    }

    void runnerStartsStubsUnderTheRootWithArgumentLists()
    {
        TestRoot root;
        // The arguments go to the program without a shell in between. The semicolon arrives as
        // plain text and the log holds one call, so no second command was started.
        const auto result = Runel::PlatformRunner::run("reboot", { "now", "a b; rm -rf /" });
        QVERIFY(result.succeeded());
        QCOMPARE(root.calls(), QStringList{ "reboot now a b; rm -rf /" });
    }

    void runnerKillsAHangingProgram()
    {
        TestRoot root;
        // exec replaces the shell with sleep, so the kill hits sleep itself. Otherwise sleep could
        // outlive its shell and keep the output pipe open.
        root.installStub("df", "exec sleep 30");
        const auto result = Runel::PlatformRunner::run("df", { "/log" }, 200);
        // A timeout is told apart from a failed start by started staying true while finished is
        // false.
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

    // The asynchronous form reports once and only from the event loop, with the same result.
    void asyncRunnerReportsTheEnd_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("stub");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("ends") << "df"
                              << "echo used; exit 0" << 10000 << true << true << false << 0 << QByteArray("used\n");
        // A program that ends with code 3 still counts as finished; the exit code alone shows the
        // failure. Where there is no exit code, as in the next two rows, -1 is expected.
        QTest::newRow("fails") << "df"
                               << "exit 3" << 10000 << true << true << false << 3 << QByteArray();
        // $$ is the shell's pid and exec keeps it, so df.pid names the sleeping process. dirname
        // of $0 is the stub's own folder, where the test looks for the file.
        QTest::newRow("hangs") << "df"
                               << "echo $$ > \"$(dirname \"$0\")/df.pid\"; exec sleep 30" << 200 << true << false
                               << true << -1 << QByteArray();
        QTest::newRow("missing") << "no-such-program" << QString() << 10000 << false << false << false << -1
                                 << QByteArray();
    }
    void asyncRunnerReportsTheEnd()
    {
        QFETCH(QString, program);
        QFETCH(QString, stub);
        QFETCH(int, timeoutMs);
        TestRoot root;
        if (!stub.isEmpty())
            root.installStub(program, stub);
        QObject context;
        QList<Runel::PlatformRunner::Result> results;
        Runel::PlatformRunner::runAsync(&context, program, {}, timeoutMs,
                                        [&results](const Runel::PlatformRunner::Result& r) { results.append(r); });
        // A result at this point would mean the callback ran inside runAsync(). This holds for the
        // missing program too, although its failure could be known at once.
        QVERIFY(results.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        const auto& r = results.first();
        QTEST(r.started, "started");
        QTEST(r.finished, "finished");
        QTEST(r.timedOut, "timedOut");
        QTEST(r.exitCode, "exitCode");
        QTEST(r.standardOutput, "output");
        // A killed program is reaped (kill(pid, 0) still finds a zombie), and nothing is
        // reported twice.
        QFile pidFile(root.file("/platform-bin/df.pid"));
        // Just the row that hangs writes this file; for the others the check is skipped.
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
            QVERIFY(pid > 0);
            ZYR_TRY_VERIFY(::kill(pid, 0) != 0, 10000);
        }
        // Helper objects of the run hang below the context. Waiting until they are deleted gives a
        // late second report time to arrive before the count is compared again.
        QTRY_VERIFY_WITH_TIMEOUT(context.children().isEmpty(), 10000);
        QCOMPARE(results.size(), 1);
    }

    // Relative names given to a program (zip's entries) are read from the folder asked for.
    void asyncRunnerRunsInTheWorkingDirectory()
    {
        TestRoot root;
        // pwd -P prints the folder with symbolic links resolved, so it is compared with
        // canonicalPath(). The folder must exist by then, as canonicalPath() is empty for a
        // missing one.
        root.installStub("zip", "pwd -P");
        const QString folder = root.file("/storage");
        QVERIFY(QDir().mkpath(folder));
        QObject context;
        QList<Runel::PlatformRunner::Result> results;
        Runel::PlatformRunner::runAsync(
            &context, "zip", {}, 10000, [&results](const Runel::PlatformRunner::Result& r) { results.append(r); },
            folder);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        QCOMPARE(QString::fromUtf8(results.first().standardOutput.trimmed()), QDir(folder).canonicalPath());
    }

    // A context that goes kills its program at once; the program is reaped later from the
    // event loop (no zombie left), without a warning of a process object destroyed while it
    // runs, and nobody is called.
    void asyncRunnerCallsNothingOnceTheContextIsGone()
    {
        TestRoot root;
        const QString pidFile = root.file("/tmp/df.pid");
        root.installStub("df", QStringLiteral("echo $$ > '%1'; exec sleep 30").arg(pidFile));
        bool called = false;
        destroyedWhileRunning = false;
        qint64 pid = 0;
        QtMessageHandler previous = nullptr;
        {
            QObject context;
            Runel::PlatformRunner::runAsync(&context, "df", {}, 10000, [&called](const auto&) { called = true; });
            // Waits for content and not just for the file, because the shell creates it before
            // echo has written the pid.
            ZYR_TRY_VERIFY(QFile(pidFile).size() > 0, 10000);
            QFile file(pidFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            pid = file.readAll().trimmed().toLongLong();
            QVERIFY(pid > 0);
            // Not even a context whose connections were all dropped (as a test bench does)
            // leaves the program to the process object's destructor.
            QObject::disconnect(&context, nullptr, nullptr, nullptr);
            // Installed just before the context is destroyed at the end of the block and restored
            // right after it. No QVERIFY stands in between: a failing one returns from the
            // function and would leave this handler in place.
            previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                if (text.contains(QLatin1String("Destroyed while process")))
                    destroyedWhileRunning = true;
            });
        }
        qInstallMessageHandler(previous);
        QVERIFY(!destroyedWhileRunning);
        // kill(pid, 0) still finds a zombie: the pid is gone only once the program is reaped.
        ZYR_TRY_VERIFY(::kill(pid_t(pid), 0) != 0, 10000);
        // Checked after the program has been reaped through the event loop, when a late report
        // would already have come.
        QVERIFY(!called);
    }

private:
    // Static because a message handler is a plain function pointer, so its lambda cannot capture a
    // local variable. The test resets it before use.
    static bool destroyedWhileRunning;
};

bool TstRootPath::destroyedWhileRunning = false;

QTEST_GUILESS_MAIN(TstRootPath)
#include "tst_rootpath.moc"
