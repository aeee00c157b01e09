/*
 * Runs a helper program once per case with command line options and a message type, and compares
 * its two output streams and its way of ending with what the table expects. Debug, info and
 * warning belong on standard output, critical and fatal on standard error. Expected texts are
 * written with short markers for colours and time stamps, which pattern() turns into a regular
 * expression for the whole stream. The last two cases cover messages sent before the options are
 * processed and the help text.
 */
#include "EventWait.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// The handler replaces the process's message output, so every case runs in a child.
namespace {

struct ChildResult
{
    QByteArray out;
    QByteArray err;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
};

// Runs the helper to its end and collects both streams, the exit status and the exit code. A child
// that hangs is killed after the safety time, so that it cannot block the whole test run.
ChildResult runHelper(const QStringList& args)
{
    ChildResult r;
    QProcess child;
    child.start(RUNEL_HELPER, args);
    if (!child.waitForFinished(TestWait::SafetyNetMs)) {
        child.kill();
        // The second wait lets the killed process end before its output and status are read.
        child.waitForFinished();
    }
    r.out = child.readAllStandardOutput();
    r.err = child.readAllStandardError();
    r.status = child.exitStatus();
    r.exitCode = child.exitCode();
    return r;
}

// Patterns: "T " stands for the time stamp "hh:mm:ss.zzz ", "{c}" for the colour
// start of the level, "{0}" for the reset sequence.
QString pattern(QString expected)
{
    expected = QRegularExpression::escape(expected);
    expected.replace(QLatin1String("\\{g\\}"), QLatin1String("\\x1b\\[0;32m"));
    expected.replace(QLatin1String("\\{y\\}"), QLatin1String("\\x1b\\[0;33m"));
    expected.replace(QLatin1String("\\{r\\}"), QLatin1String("\\x1b\\[0;31m"));
    expected.replace(QLatin1String("\\{0\\}"), QLatin1String("\\x1b\\[0m"));
    // The marker in the tables is TIME: "(D) TIME 50%" matches "(D) 12:34:56.789 50%".
    expected.replace(QLatin1String("TIME\\ "), QLatin1String("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} "));
    // Unlike $, \z does not match before a final newline, so a line break too many fails. An empty
    // expectation becomes ^\z and matches only an empty stream.
    return QLatin1Char('^') + expected + QLatin1String("\\z");
}

} // namespace

class TstColoredMessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void linePerLevel_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        // Without options the level is 0 and colours are on: only critical and fatal messages come
        // out, in red.
        const QStringList none;
        QTest::newRow("default debug") << none << "debug"
                                       << ""
                                       << "";
        QTest::newRow("default info") << none << "info"
                                      << ""
                                      << "";
        QTest::newRow("default warning") << none << "warning"
                                         << ""
                                         << "";
        QTest::newRow("default critical") << none << "critical"
                                          << ""
                                          << "{r}(C) 50% done %s{0}\n";
        QTest::newRow("default fatal") << none << "fatal"
                                       << ""
                                       << "{r}(F) 50% done %s (:0, ){0}\n";

        // Level 3 lets every type through; -t adds the time stamp and -z removes the colours, the
        // reset sequence included.
        const QStringList all{ "-D", "3", "-t", "-z" };
        QTest::newRow("-D 3 -t -z debug") << all << "debug"
                                          << "(D) TIME 50% done %s\n"
                                          << "";
        QTest::newRow("-D 3 -t -z info") << all << "info"
                                         << "(I) TIME 50% done %s\n"
                                         << "";
        QTest::newRow("-D 3 -t -z warning") << all << "warning"
                                            << "(W) TIME 50% done %s\n"
                                            << "";
        QTest::newRow("-D 3 -t -z critical") << all << "critical"
                                             << ""
                                             << "(C) TIME 50% done %s\n";
        QTest::newRow("-D 3 -t -z fatal") << all << "fatal"
                                          << ""
                                          << "(F) TIME 50% done %s (:0, )\n";
        // The type fatalctx is a fatal message that carries a source position.
        QTest::newRow("-D 3 -z fatal with source") << QStringList{ "-D", "3", "-z" } << "fatalctx"
                                                   << ""
                                                   << "(F) 50% done %s (src/file.cpp:42, void f())\n";

        const QStringList colored{ "-D", "3" };
        QTest::newRow("colour debug: no start, but reset") << colored << "debug"
                                                           << "(D) 50% done %s{0}\n"
                                                           << "";
        QTest::newRow("colour info green") << colored << "info"
                                           << "{g}(I) 50% done %s{0}\n"
                                           << "";
        QTest::newRow("colour warning yellow") << colored << "warning"
                                               << "{y}(W) 50% done %s{0}\n"
                                               << "";
        QTest::newRow("colour critical red") << colored << "critical"
                                             << ""
                                             << "{r}(C) 50% done %s{0}\n";
        QTest::newRow("colour fatal with source") << colored << "fatalctx"
                                                  << ""
                                                  << "{r}(F) 50% done %s (src/file.cpp:42, void f()){0}\n";
        QTest::newRow("colour and time stamp") << QStringList{ "-D", "1", "-t" } << "warning"
                                               << "{y}(W) TIME 50% done %s{0}\n"
                                               << "";

        // From here on the rows probe the threshold of each type: debug needs level 3, info 2,
        // warning 1, critical and fatal 0.
        QTest::newRow("level 2 drops debug") << QStringList{ "-D", "2", "-z" } << "debug"
                                             << ""
                                             << "";
        QTest::newRow("level 2 prints info") << QStringList{ "-D", "2", "-z" } << "info"
                                             << "(I) 50% done %s\n"
                                             << "";
        QTest::newRow("level 1 drops info") << QStringList{ "-D", "1", "-z" } << "info"
                                            << ""
                                            << "";
        QTest::newRow("level 1 warning on stdout") << QStringList{ "-D", "1", "-z" } << "warning"
                                                   << "(W) 50% done %s\n"
                                                   << "";
        QTest::newRow("level 0 critical") << QStringList{ "-D", "0", "-z" } << "critical"
                                          << ""
                                          << "(C) 50% done %s\n";
        // Below zero even critical and fatal messages are silent, though a fatal one still ends
        // the process.
        QTest::newRow("negative level drops critical") << QStringList{ "-D", "-1" } << "critical"
                                                       << ""
                                                       << "";
        QTest::newRow("negative level drops fatal") << QStringList{ "-D", "-1" } << "fatal"
                                                    << ""
                                                    << "";
        // This row and the next belong together: the warning is dropped and the critical message
        // printed, which is the behaviour of level 0.
        QTest::newRow("not a number is level 0") << QStringList{ "-D", "abc", "-z" } << "warning"
                                                 << ""
                                                 << "";
        QTest::newRow("not a number, critical") << QStringList{ "-D", "abc", "-z" } << "critical"
                                                << ""
                                                << "(C) 50% done %s\n";
        QTest::newRow("long options") << QStringList{ "--debuglevel=3", "--timestamps", "--no-color" } << "debug"
                                      << "(D) TIME 50% done %s\n"
                                      << "";
    }
    void linePerLevel()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, type);
        QFETCH(QString, out);
        QFETCH(QString, err);

        // The text holds a percent sign and %s on purpose: used as a format string on its way, it
        // would not come out unchanged.
        const ChildResult r = runHelper(options + QStringList{ "log", type, "50% done %s" });
        const bool fatal = type.startsWith(QLatin1String("fatal"));
        // Qt aborts after a fatal message, whether it was printed or not.
        QCOMPARE(r.status, fatal ? QProcess::CrashExit : QProcess::NormalExit);
        // Latin-1 maps each byte to one character, so no byte is lost before matching. On failure
        // the output is shown percent-encoded, which makes escape sequences and line breaks
        // visible.
        QVERIFY2(QRegularExpression(pattern(out)).match(QString::fromLatin1(r.out)).hasMatch(),
                 r.out.toPercentEncoding().constData());
        QVERIFY2(QRegularExpression(pattern(err)).match(QString::fromLatin1(r.err)).hasMatch(),
                 r.err.toPercentEncoding().constData());
    }

    void messagesBeforeTheOptionsAreProcessedUseLevelZero()
    {
        const ChildResult r = runHelper({ "-D", "3", "-z", "before" });
        QCOMPARE(r.status, QProcess::NormalExit);
        // The same run shows both states: the warning needs at least level 1 and has no colour, so
        // -D 3 and -z are in force by then.
        QCOMPARE(r.out, QByteArray("(W) late warning\n"));
        // Still red in spite of -z, because this message came before the options were processed.
        QCOMPARE(r.err, QByteArray("\x1b[0;31m(C) early critical\x1b[0m\n"));
    }

    void optionsInTheHelpText()
    {
        const ChildResult r = runHelper({ "options" });
        QCOMPARE(r.exitCode, 0);
        const QString help = QString::fromUtf8(r.out);
        // The column padding may vary, hence " +" between option and description; the full stop
        // after the default is optional.
        QVERIFY2(
            QRegularExpression(QStringLiteral("-D, --debuglevel <debuglevel> +debug level \\(default: 0\\)\\.?\\n"))
                .match(help)
                .hasMatch(),
            qPrintable(help));
        QVERIFY(QRegularExpression(QStringLiteral("-t, --timestamps +use timestamps for debug output\\n"))
                    .match(help)
                    .hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("-z, --no-color +switch of debug colored output\\n"))
                    .match(help)
                    .hasMatch());
        // In the order they were added.
        QVERIFY(help.indexOf("--debuglevel") < help.indexOf("--timestamps"));
        // Together with the check before, this fixes the order of all three options.
        QVERIFY(help.indexOf("--timestamps") < help.indexOf("--no-color"));
    }
};

QTEST_GUILESS_MAIN(TstColoredMessageHandler)
#include "tst_coloredmessagehandler.moc"
