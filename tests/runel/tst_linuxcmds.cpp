/*
 * Tests how LinuxCmds reads the usage of a file system, and SystemState, which keeps such a record
 * for the log and the storage partition. df() starts an external program, replaced here by a
 * script in a TestRoot that prints a prepared file; diskUsage() is compared with the host's df.
 * Where SystemState is given dfProbe, those files decide its figures: a test writes them, lets the
 * object probe, then looks at its records, its signals or the log of calls.
 */
#include "EventWait.h"
#include "LinuxCmds.h"
#include "SystemState.h"
#include "TestRoot.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QProcess>
#include <QtTest>

Q_DECLARE_METATYPE(LinuxCmds::dfData_t*)

namespace {

// Ends in a line feed, so printed alone it splits into this line and an empty second one. That is
// why the header-only row fails on its columns and not on the number of lines.
const QByteArray header = "Filesystem     1K-blocks  Used Available Use% Mounted on\n";

// The file is closed as f goes out of scope, so the stub finds the whole content once this has
// returned.
bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// SystemState probing through the df stub below, so tests can set the figures.
const SystemState::Probe dfProbe
    = [](const QString& path, LinuxCmds::dfData_t& data) { return LinuxCmds::df(path, data); };

// df answers with the content of <root>/df-<base name of its argument> and exit code.
void installDf(const TestRoot& root, int exitCode = 0)
{
    // arg() fills %1 and %2 at installation, the shell fills $1 at each call. The answer file is
    // read anew each time, so a test changes the figures by rewriting it, without installing the
    // stub again.
    root.installStub("df",
                     QStringLiteral("echo \"df $*\" >> '%1/platform-bin/calls.log'\n"
                                    "cat \"%1/df-$(basename \"$1\")\"\n"
                                    "exit %2")
                         .arg(root.path())
                         .arg(exitCode));
}

LinuxCmds::dfData_t record(const QString& fs, int blocks, int used, int available, int percent, const QString& mount)
{
    LinuxCmds::dfData_t d;
    d.fileSystem = fs;
    d.blocks1K = blocks;
    d.used = used;
    d.available = available;
    d.usePercent = percent;
    d.mountedOn = mount;
    return d;
}

} // namespace

class TstLinuxCmds : public QObject
{
    Q_OBJECT

private slots:
    void dfParsesItsAnswer_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message"); // regular expression of the critical message
        QTest::addColumn<LinuxCmds::dfData_t>("expected");

        const auto logRecord = record("/dev/root", 900, 54, 846, 6, "/log");
        QTest::newRow("usual answer") << header + "/dev/root            900    54       846   6% /log\n"
                                      << 0 << true << "" << logRecord;
        QTest::newRow("no final line feed") << header + "/dev/root 900 54 846 6% /log" << 0 << true << "" << logRecord;
        // The size is given because the NUL would otherwise end the array after 29 bytes, and the
        // second record would not be in the test at all.
        QTest::newRow("text after a NUL is ignored")
            << header + QByteArray("/dev/root 900 54 846 6% /log\n\0/dev/x 1 2 3 4% /y\n", 50) << 0 << true << ""
            << logRecord;
        QTest::newRow("exit status is not examined") << header + "/dev/root 900 54 846 6% /log\n"
                                                     << 1 << true << "" << logRecord;
        QTest::newRow("further lines are ignored") << header + "/dev/root 900 54 846 6% /log\n/dev/other 1 2 3 4% /x\n"
                                                   << 0 << true << "" << logRecord;
        // Six columns make the line valid: abc, - and -% turn into 0, while the 54 among them is
        // kept.
        QTest::newRow("a column that is no number gives 0")
            << header + "tmpfs abc 54 - -% /storage\n"
            << 0 << true << "" << record("tmpfs", 0, 54, 0, 0, "/storage");
        QTest::newRow("100 percent") << header + "/dev/mmcblk0p7 1024 1024 0 100% /storage\n"
                                     << 0 << true << "" << record("/dev/mmcblk0p7", 1024, 1024, 0, 100, "/storage");

        // Must equal the record dfParsesItsAnswer() starts with: the failing rows use it to show
        // that df() leaves the caller's data alone.
        const LinuxCmds::dfData_t untouched = record("keep", 1, 2, 3, 4, "/keep");
        // Columns are split at blanks, so this mount point makes seven of them and the line is
        // refused, not cut short.
        QTest::newRow("mount point with a blank")
            << header + "/dev/root 900 54 846 6% /log dir\n"
            << 0 << false
            << "^LinuxCmds::df\\(\\) illegal output params, expected 6 columns, </dev/root 900 54 846 6% /log dir>$"
            << untouched;
        // Just the second line is read as the record. With the name wrapped it holds one column,
        // and the figures on the third line are not joined to it.
        QTest::newRow("long device name wrapped")
            << header + "/dev/a-very-long-device-name\n  900 54 846 6% /log\n"
            << 0 << false
            << "^LinuxCmds::df\\(\\) illegal output params, expected 6 columns, </dev/a-very-long-device-name>$"
            << untouched;
        QTest::newRow("header only") << header << 0 << false
                                     << "^LinuxCmds::df\\(\\) illegal output params, expected 6 columns, <>$"
                                     << untouched;
        QTest::newRow("one line") << QByteArray("Filesystem 1K-blocks") << 0 << false
                                  << "^LinuxCmds::df\\(\\) illegal output line num != 2\\n"
                                  << untouched;
        QTest::newRow("nothing") << QByteArray() << 1 << false << "^LinuxCmds::df\\(\\) illegal output line num != 2\\n"
                                 << untouched;
    }
    void dfParsesItsAnswer()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(LinuxCmds::dfData_t, expected);

        TestRoot root;
        installDf(root, exitCode);
        QVERIFY(writeAll(root.file("/df-log"), output));
        // Has to come before the call. Qt Test fails a test whose announced message does not
        // appear, so this checks the text as well as silencing it.
        if (!message.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(message));

        LinuxCmds::dfData_t data = record("keep", 1, 2, 3, 4, "/keep");
        QCOMPARE(LinuxCmds::df(root.file("/log"), data), ok);
        QCOMPARE(data, expected);
        // One path argument, no options.
        QCOMPARE(root.calls(), QStringList{ "df " + root.file("/log") });
    }

    void dfThatHangsIsKilledAfterItsTimeout()
    {
        TestRoot root;
        // exec lets sleep take over the shell's process id, so df.pid names the process that df()
        // must kill.
        root.installStub("df", QStringLiteral("echo $$ > '%1/df.pid'\nexec sleep 30").arg(root.path()));
        QTest::ignoreMessage(QtCriticalMsg, "LinuxCmds::df() QProcess failed or timed out");
        LinuxCmds::dfData_t data = record("keep", 1, 2, 3, 4, "/keep");
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!LinuxCmds::df(root.file("/log"), data, 300));
        // Well above the 300 ms timeout, to allow for a slow host, yet far below the 30 s the stub
        // sleeps.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(data, record("keep", 1, 2, 3, 4, "/keep"));

        // The hanging process is gone.
        QFile pidFile(root.file("/df.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const QByteArray pid = pidFile.readAll().trimmed();
        // With an empty id the path below would be /proc/ itself, which exists.
        QVERIFY(!pid.isEmpty());
        // A killed process keeps its /proc entry until it is reaped, so the check is repeated for
        // a while.
        QTRY_VERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
    }

    void dfThatDoesNotStart()
    {
        TestRoot root;
        // With the stub gone there is nothing to start; df() reports that with the same message as
        // a timeout.
        QVERIFY(QFile::remove(root.file("/platform-bin/df")));
        QTest::ignoreMessage(QtCriticalMsg, "LinuxCmds::df() QProcess failed or timed out");
        LinuxCmds::dfData_t data;
        QVERIFY(!LinuxCmds::df(root.file("/log"), data));
        QCOMPARE(data, LinuxCmds::dfData_t());
    }

    // The host's own df is the oracle; sizes may move a little while other programs write.
    void diskUsageGivesWhatDfPrints()
    {
        TestRoot root;
        for (const QString& dir : { root.file("/log"), root.file("/storage"), QStringLiteral("/proc") }) {
            QProcess df;
            // -P keeps a record on one line even when the device name is long, so the second line
            // holds the six columns.
            df.start(QStringLiteral("df"), { QStringLiteral("-P"), dir });
            QVERIFY(df.waitForFinished(TestWait::SafetyNetMs));
            const QStringList lines = QString::fromLocal8Bit(df.readAllStandardOutput()).split('\n');
            QVERIFY2(lines.size() >= 2, qPrintable(lines.join('|')));
            const QStringList columns = lines.at(1).split(' ', Qt::SkipEmptyParts);
            QCOMPARE(columns.size(), 6);

            LinuxCmds::dfData_t data;
            QVERIFY(LinuxCmds::diskUsage(dir, data));
            QCOMPARE(data.fileSystem, columns.at(0));
            QCOMPARE(data.mountedOn, columns.at(5));
            QCOMPARE(data.blocks1K, columns.at(1).toInt());
            // One percent of the size plus one block: 2000 blocks allow a difference of 21. The
            // added one leaves some room for small or empty file systems too.
            const int slack = data.blocks1K / 100 + 1;
            QVERIFY(qAbs(data.used - columns.at(2).toInt()) <= slack);
            QVERIFY(qAbs(data.available - columns.at(3).toInt()) <= slack);
            // chopped(1) drops the percent sign. Where df prints a lone -, as for a file system of
            // zero blocks, the rest is empty and toInt() gives 0.
            QVERIFY(qAbs(data.usePercent - columns.at(4).chopped(1).toInt()) <= 1);
        }
    }

    void diskUsageOfAMissingPathKeepsTheRecord()
    {
        LinuxCmds::dfData_t data = record("keep", 1, 2, 3, 4, "/keep");
        QVERIFY(!LinuxCmds::diskUsage(QStringLiteral("/nonexistent/zyr/path"), data));
        QCOMPARE(data, record("keep", 1, 2, 3, 4, "/keep"));
    }

    // The default probe starts no process: the df stub is never called.
    void systemStateStartsNoProcess()
    {
        TestRoot root;
        installDf(root);
        SystemState state;
        QVERIFY(!state.dfDataLog().mountedOn.isEmpty());
        QVERIFY(state.dfDataStorage().blocks1K > 0);
        state.processTimeoutDfDataUpdate();
        QCOMPARE(root.calls(), QStringList());
    }

    void systemStateProbesBothPartitionsAtOnce()
    {
        TestRoot root;
        installDf(root);
        QVERIFY(writeAll(root.file("/df-log"), header + "/dev/root 900 54 846 6% /log\n"));
        QVERIFY(writeAll(root.file("/df-storage"), header + "/dev/sto 2000 1000 1000 50% /storage\n"));
        // The constructor probes both partitions itself, log first, as the call list below shows.
        // The long interval of 10000 keeps timed probes out of the test.
        SystemState state(nullptr, 10000, dfProbe);
        QCOMPARE(state.dfDataLog(), record("/dev/root", 900, 54, 846, 6, "/log"));
        QCOMPARE(state.dfDataStorage(), record("/dev/sto", 2000, 1000, 1000, 50, "/storage"));
        QCOMPARE(root.calls(), (QStringList{ "df " + root.file("/log"), "df " + root.file("/storage") }));
    }

    void systemStateSignalsOnlyChanges()
    {
        TestRoot root;
        installDf(root);
        QVERIFY(writeAll(root.file("/df-log"), header + "/dev/root 900 54 846 6% /log\n"));
        QVERIFY(writeAll(root.file("/df-storage"), header + "/dev/sto 2000 1000 1000 50% /storage\n"));
        SystemState state(nullptr, 10000, dfProbe);
        // Created after the constructor's probe, so the spies count changes from here on. The
        // first update reads the same figures and signals nothing.
        QSignalSpy logSpy(&state, &SystemState::dfDataLogChanged);
        QSignalSpy storageSpy(&state, &SystemState::dfDataStorageChanged);

        state.processTimeoutDfDataUpdate();
        QCOMPARE(logSpy.count(), 0);
        QCOMPARE(storageSpy.count(), 0);

        QVERIFY(writeAll(root.file("/df-log"), header + "/dev/root 900 60 840 7% /log\n"));
        state.processTimeoutDfDataUpdate();
        QCOMPARE(logSpy.count(), 1);
        QCOMPARE(logSpy.at(0).at(0).value<LinuxCmds::dfData_t>(), record("/dev/root", 900, 60, 840, 7, "/log"));
        QCOMPARE(storageSpy.count(), 0);
        QCOMPARE(state.dfDataLog(), record("/dev/root", 900, 60, 840, 7, "/log"));
    }

    void systemStateKeepsTheLastRecordWhenAProbeFails()
    {
        TestRoot root;
        installDf(root);
        QVERIFY(writeAll(root.file("/df-log"), header + "/dev/root 900 54 846 6% /log\n"));
        // "/storage" never answers properly: its record stays empty.
        QVERIFY(writeAll(root.file("/df-storage"), header));
        // The constructor already probes, so the message for the header-only storage file must be
        // announced before the object exists.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("expected 6 columns"));
        SystemState state(nullptr, 10000, dfProbe);
        QCOMPARE(state.dfDataStorage(), LinuxCmds::dfData_t());
        QCOMPARE(state.dfDataStorage().fileSystem, QString(""));

        QSignalSpy logSpy(&state, &SystemState::dfDataLogChanged);
        QVERIFY(writeAll(root.file("/df-log"), "garbage"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("illegal output line num"));
        // One update probes both partitions and both fail: the log file lacks a second line, the
        // storage file still has an empty one.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("expected 6 columns"));
        state.processTimeoutDfDataUpdate();
        QCOMPARE(logSpy.count(), 0);
        QCOMPARE(state.dfDataLog(), record("/dev/root", 900, 54, 846, 6, "/log"));
    }

    void systemStatePollsWithItsTimer()
    {
        TestRoot root;
        installDf(root);
        QVERIFY(writeAll(root.file("/df-log"), header + "/dev/root 900 54 846 6% /log\n"));
        QVERIFY(writeAll(root.file("/df-storage"), header + "/dev/sto 2000 1000 1000 50% /storage\n"));
        SystemState state(nullptr, 50, dfProbe);
        QSignalSpy storageSpy(&state, &SystemState::dfDataStorageChanged);
        // Written after the constructor has read 50%. The test does not ask for an update itself,
        // so the 75% has to arrive through the timer while the macro below waits.
        QVERIFY(writeAll(root.file("/df-storage"), header + "/dev/sto 2000 1500 500 75% /storage\n"));
        ZYR_TRY_VERIFY(storageSpy.count() >= 1, 10000);
        QCOMPARE(state.dfDataStorage().usePercent, 75);
    }
};

QTEST_GUILESS_MAIN(TstLinuxCmds)
#include "tst_linuxcmds.moc"
