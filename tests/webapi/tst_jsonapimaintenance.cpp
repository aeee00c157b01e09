/*
 * Sends maintenance commands as JSON requests to one shared WebApiLink and compares the whole
 * answer with the expected reply, then looks at what the command left behind: program calls, files
 * under the simulated root, database rows and log messages. Stub programs append a line to
 * calls.log when they run, so a test notes the length of the call list first and judges just the
 * lines added after that. The link, its settings and its files live from initTestCase() to
 * cleanupTestCase(), so whatever a test changes carries over to the next unless it is put back.
 * cleanup() resets the user role after every data row.
 */
#include "WebApiFixture.h"

#include "../database/DbTestUtil.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>

// The maintenance commands through the simulated board: service programs, clearing the log
// partition and the custom splash screen, with the platform programs played by stubs.
class TstJsonApiMaintenance : public QObject
{
    Q_OBJECT

private:
    // How long the hanging service program runs if nothing ends it.
    static constexpr int HangSeconds = 30;

    // Created in initTestCase() and released in cleanupTestCase(); the helpers below dereference
    // it without a check, so they may be used only between the two.
    std::unique_ptr<WebApiLink> m_link;

    // Turns a path as the board sees it into the matching path below the simulated root, so that
    // tests name files the way the board does.
    QString file(const QString& path) const { return m_link->root.file(path); }
    QString splash() const { return file(QStringLiteral("/config/custom-splash-screen")); }

    // Encodes a one-colour picture in memory. The content is decided by the format argument alone,
    // so a row can pair any file name with any encoding.
    static QByteArray image(int width, int height, const char* format)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, format);
        return bytes;
    }

    // Builds a request from the extra keys plus msgType and returns the answer. msgType is
    // inserted last, so it would replace an entry of the same name in keys.
    QJsonObject command(const QString& type, const QJsonObject& keys = {})
    {
        QJsonObject request = keys;
        request.insert(QStringLiteral("msgType"), type);
        return m_link->request(request);
    }

    // The calls the stubs recorded since the list had `before` lines.
    QStringList callsSince(int before) const { return m_link->root.calls().mid(before); }

private slots:
    void initTestCase()
    {
        m_link = std::make_unique<WebApiLink>();
        m_link->api.setUpdateTimings(2000, 10);
        QVERIFY(m_link->openSettled());
        // The list holds full board paths, while the stubs below are installed by bare name. The
        // rows of serviceCommands() depend on this difference.
        m_link->settings.setAllowedServicePrograms({ QStringLiteral("/usr/bin/svc-ok"),
                                                     QStringLiteral("/usr/bin/svc-fail"),
                                                     QStringLiteral("/usr/bin/svc-hang") });
        // The stubs write to the same log that the rm and splash screen stubs use, which keeps
        // calls of different programs in one ordered list.
        const QString calls = file(QStringLiteral("/platform-bin/calls.log"));
        m_link->root.installStub(QStringLiteral("svc-ok"), QStringLiteral("echo \"svc-ok $*\" >> '%1'").arg(calls));
        // The call is recorded before the exit, so a failing command still shows up in the list.
        m_link->root.installStub(QStringLiteral("svc-fail"),
                                 QStringLiteral("echo \"svc-fail $*\" >> '%1'; exit 1").arg(calls));
        // With exec the sleep takes the place of the shell, so ending the started process ends the
        // sleep as well. Without it, the sleep could outlive its killed shell for the rest of the
        // 30 seconds.
        m_link->root.installStub(
            QStringLiteral("svc-hang"),
            QStringLiteral("echo \"svc-hang $*\" >> '%1'; exec sleep %2").arg(calls).arg(HangSeconds));
    }

    void cleanupTestCase() { m_link.reset(); }

    // QtTest runs this after each data row, including failed ones, so a technician login from one
    // row cannot give rights to the next.
    void cleanup() { m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole); }

    // Crosses both commands with two roles that are too low: nobody logged in, and the store
    // owner.
    void maintenanceNeedsTechnician_data()
    {
        QTest::addColumn<QString>("msgType");
        QTest::addColumn<int>("role");
        for (const char* type : { "ExecuteSysCommands", "ClearLogPartition" }) {
            QTest::newRow(qPrintable(QStringLiteral("%1 nobody").arg(type)))
                << QString::fromLatin1(type) << int(ZyrGlobals::NoRole);
            QTest::newRow(qPrintable(QStringLiteral("%1 owner").arg(type)))
                << QString::fromLatin1(type) << int(ZyrGlobals::StoreOwner);
        }
    }

    // A refused command must leave no trace but a log message: no stub is called and the file in
    // the log folder stays. Both commands get the same request, with a program that is on the
    // allowed list, so the role is what causes the refusal.
    void maintenanceNeedsTechnician()
    {
        QFETCH(QString, msgType);
        QFETCH(int, role);
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::UserRole(role));
        QVERIFY(writeFile(file(QStringLiteral("/log/keep.log")), "log"));
        // Has to be read before the request, since callsSince() skips this many lines.
        const int before = m_link->root.calls().size();
        LogCapture log;
        QCOMPARE(
            command(msgType, { { QStringLiteral("sysCommands"), QJsonArray{ QStringLiteral("/usr/bin/svc-ok") } } }),
            reply(msgType, false, QStringLiteral("Access denied")));
        QCOMPARE(callsSince(before), QStringList());
        QVERIFY(QFile::exists(file(QStringLiteral("/log/keep.log"))));
        // The logged function name is "jac" followed by the message type, for example
        // JsonApi::jacClearLogPartition() access denied.
        QVERIFY(log.containsAnywhere("zyr.webapi",
                                     QStringLiteral("JsonApi::jac") + msgType + QStringLiteral("() access denied")));
    }

    // Each row gives the request values, the expected success flag and the exact lines the stubs
    // should record, in order.
    void serviceCommands_data()
    {
        QTest::addColumn<QJsonValue>("commands");
        QTest::addColumn<QJsonValue>("timeout");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QStringList>("calls");
        // An undefined value stands for a key that is left out of the request, which differs from
        // a key that holds null.
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("all run in order") << QJsonValue(QJsonArray{ "/usr/bin/svc-ok a", "/usr/bin/svc-ok b" }) << none
                                          << true << QStringList{ "svc-ok a", "svc-ok b" };
        // The second command exits with 1, so the third must not run, though it is allowed and
        // would succeed.
        QTest::newRow("failure ends the list")
            << QJsonValue(QJsonArray{ "/usr/bin/svc-ok 1", "/usr/bin/svc-fail 2", "/usr/bin/svc-ok 3" }) << none
            << false << QStringList{ "svc-ok 1", "svc-fail 2" };
        // The stub gets a|b, >, out and $HOME;x as separate arguments and echoes them unchanged.
        // If a shell read the command, it would pipe, redirect and expand them, and the recorded
        // line would differ.
        QTest::newRow("shell characters are plain arguments")
            << QJsonValue(QJsonArray{ "/usr/bin/svc-ok a|b > out $HOME;x" }) << none << true
            << QStringList{ "svc-ok a|b > out $HOME;x" };
        // The two spaces are the proof: $* joins arguments with one space, so unquoted words would
        // be recorded as "x y", while one grouped argument keeps "x  y".
        QTest::newRow("quotes group words")
            << QJsonValue(QJsonArray{ "/usr/bin/svc-ok \"x  y\"" }) << none << true << QStringList{ "svc-ok x  y" };
        // An allowed program given as an argument does not help; the program started is /bin/sh,
        // which is not on the list.
        QTest::newRow("program not allowed")
            << QJsonValue(QJsonArray{ "/bin/sh -c /usr/bin/svc-ok" }) << none << false << QStringList();
        // On a PC both paths lead to the same stub: only the path as written counts.
        QTest::newRow("allowed name, other folder")
            << QJsonValue(QJsonArray{ "/usr/local/bin/svc-ok", "/usr/bin/svc-ok" }) << none << false << QStringList();
        QTest::newRow("name without folder") << QJsonValue(QJsonArray{ "svc-ok" }) << none << false << QStringList();
        // In this row and the next the bad entry comes first, and the allowed command after it
        // must not run either.
        QTest::newRow("entry not text") << QJsonValue(QJsonArray{ 5, "/usr/bin/svc-ok" }) << none << false
                                        << QStringList();
        QTest::newRow("empty entry") << QJsonValue(QJsonArray{ "", "/usr/bin/svc-ok" }) << none << false
                                     << QStringList();
        // The limit of 200 ms is far below the 30 seconds of the stub. The expected line ends in a
        // space because the stub prints its name, a space and then an empty argument list.
        QTest::newRow("runs too long") << QJsonValue(QJsonArray{ "/usr/bin/svc-hang", "/usr/bin/svc-ok" })
                                       << QJsonValue(200) << false << QStringList{ "svc-hang " };
        // Fills the list exactly to the limit. The number in each command makes a skipped,
        // repeated or swapped call visible.
        QJsonArray sixteen;
        QStringList sixteenCalls;
        for (int i = 0; i < JsonApi::MaxServiceCommands; ++i) {
            sixteen.append(QStringLiteral("/usr/bin/svc-ok %1").arg(i));
            sixteenCalls.append(QStringLiteral("svc-ok %1").arg(i));
        }
        QTest::newRow("longest list") << QJsonValue(sixteen) << none << true << sixteenCalls;
        // One entry more than the limit refuses the list as a whole: no call is expected, not even
        // for the first commands.
        QJsonArray seventeen = sixteen;
        seventeen.append(QStringLiteral("/usr/bin/svc-ok 16"));
        QTest::newRow("list too long") << QJsonValue(seventeen) << none << false << QStringList();
        QTest::newRow("no commands") << none << none << false << QStringList();
        QTest::newRow("empty list") << QJsonValue(QJsonArray()) << none << false << QStringList();
        QTest::newRow("commands not a list") << QJsonValue("/usr/bin/svc-ok") << none << false << QStringList();
    }

    // Sends one row as a technician and checks the answer, the recorded calls and, for failed
    // lists of a valid length, the log.
    void serviceCommands()
    {
        QFETCH(QJsonValue, commands);
        QFETCH(QJsonValue, timeout);
        QFETCH(bool, success);
        QFETCH(QStringList, calls);
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        QJsonObject keys;
        // Keys with undefined values are left out here, so the rows without commands or timeout
        // test a request that lacks the key.
        if (!commands.isUndefined())
            keys.insert(QStringLiteral("sysCommands"), commands);
        if (!timeout.isUndefined())
            keys.insert(QStringLiteral("timeout"), timeout);
        const int before = m_link->root.calls().size();
        LogCapture log;
        QCOMPARE(command(QStringLiteral("ExecuteSysCommands"), keys),
                 reply(QStringLiteral("ExecuteSysCommands"), success, QString()));
        if (timeout.isUndefined()) {
            QCOMPARE(callsSince(before), calls);
        } else {
            // A loaded machine may end the hung command before it has noted its start; what
            // follows it never runs.
            const QStringList ran = callsSince(before);
            QVERIFY2(ran.isEmpty() || ran == calls, qPrintable(ran.join(QLatin1Char('|'))));
        }
        // toArray() gives an empty array for a value that is missing or not a list, so such rows
        // count as 0 entries and skip the log check, as does a list over the limit.
        const int entries = commands.toArray().size();
        if (!success && entries > 0 && entries <= JsonApi::MaxServiceCommands) {
            // The message names the limit in force, whatever made the list fail: "runs too long"
            // expects 200 msec, while "failure ends the list" expects the default
            // ServiceTimeoutMs.
            const int ms = timeout.isUndefined() ? JsonApi::ServiceTimeoutMs : timeout.toInt();
            QVERIFY(log.containsAnywhere(
                "zyr.webapi", QStringLiteral("JsonApi::jacExecuteSysCommands() timeout after %1 msec").arg(ms)));
        }
    }

    void flushSqlBufferFile_data()
    {
        QTest::addColumn<bool>("unflushable");
        QTest::newRow("flushed") << false;
        QTest::newRow("buffer not flushed") << true;
    }

    // Success only when the buffered records are in the database.
    void flushSqlBufferFile()
    {
        // No role is set in this test, so the command is expected to work without a technician
        // login.
        QFETCH(bool, unflushable);
        const QString log = file(QStringLiteral("/log"));
        const QString flushing = log + QStringLiteral("/SqlBuffer.sql.flushing");
        if (unflushable)
            QVERIFY(QDir().mkpath(flushing)); // what an earlier version left, and cannot be read
        // The row name makes the event findable in the database. The prefix keeps it apart from
        // clearLogPartition(), which also has a row called "buffer not flushed" and uses the bare
        // name as its context.
        const QString context = QStringLiteral("flush ") + QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(m_link->sqlite->addEvent(7, context));
        QCOMPARE(command(QStringLiteral("FlushSqlBufferFile")),
                 reply(QStringLiteral("FlushSqlBufferFile"), !unflushable, QString()));
        // Compares the answer with the facts: one matching row after success, none after failure.
        QCOMPARE(DbTestUtil::count(m_link->sqlite->dbFile(), QStringLiteral("events"),
                                   QStringLiteral("WHERE context = '%1'").arg(context)),
                 unflushable ? 0 : 1);
        // Clears the obstacle first and then flushes, so that the event held back in the failing
        // row does not wait in the buffer for later tests.
        QDir(flushing).removeRecursively();
        QVERIFY(m_link->sqlite->flushBufferFile());
    }

    // The time limit holds for the whole list, whatever each command may take.
    void serviceCommandsBoundedInAll()
    {
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        // The total is cut to 500 ms while the request asks for the longest time per command, so
        // the limit on the whole list is what should end the hanging stub.
        m_link->api.setServiceTotalMs(500);
        const int before = m_link->root.calls().size();
        QElapsedTimer clock;
        clock.start();
        const QJsonObject answer
            = command(QStringLiteral("ExecuteSysCommands"),
                      { { QStringLiteral("sysCommands"),
                          QJsonArray{ "/usr/bin/svc-ok", "/usr/bin/svc-hang", "/usr/bin/svc-ok" } },
                        { QStringLiteral("timeout"), JsonApi::MaxServiceTimeoutMs } });
        // Restored before the first check, because a failed check leaves the function at once and
        // the shared link would keep the short limit.
        m_link->api.setServiceTotalMs(JsonApi::MaxServiceTotalMs);
        // Staying below the 30 seconds of the stub shows that the hang was cut off; a tighter
        // bound would depend on the speed of the machine.
        QVERIFY(clock.elapsed() < HangSeconds * 1000);
        QCOMPARE(answer, reply(QStringLiteral("ExecuteSysCommands"), false, QString()));
        // A busy machine may use the whole limit before the hanging command has started, or
        // even before the first has recorded its call: what counts is that the hang is not
        // waited out and nothing after it runs.
        const QStringList calls = callsSince(before);
        const QStringList order{ "svc-ok ", "svc-hang " };
        // Accepts any beginning of the expected order: no call, the first, or both. A third call
        // fails, since mid() cannot return more than the two entries of the list.
        QVERIFY2(calls == order.mid(0, calls.size()), qPrintable(calls.join(QLatin1Char('|'))));
    }

    // The rows cover the ways the command can end: rm succeeds, rm exits with an error, rm does
    // not return in time, and the flush before it fails.
    void clearLogPartition_data()
    {
        QTest::addColumn<QString>("rmExit");   // what the rm stub does after recording its call
        QTest::addColumn<bool>("unflushable"); // the SQL buffer cannot reach the database
        QTest::addColumn<QJsonObject>("answer");
        const QString type = QStringLiteral("ClearLogPartition");
        QTest::newRow("removed") << "exit 0" << false
                                 << reply(type, true, QStringLiteral("Log files removed, please restart grinder now!"));
        QTest::newRow("rm fails") << "exit 1" << false
                                  << reply(type, false,
                                           QStringLiteral("Cannot remove log files partition, reason rm exit code 1"));
        QTest::newRow("rm hangs") << "exec sleep 30" << false
                                  << reply(type, false,
                                           QStringLiteral("Cannot remove log files partition, reason Process "
                                                          "operation timed out"));
        // The rm stub would succeed here, so the failure can come only from the flush, which has
        // to stop the command before rm is started.
        QTest::newRow("buffer not flushed")
            << "exit 0" << true << reply(type, false, QStringLiteral("Cannot flush SQL buffer file, log files kept!"));
    }

    // Fills the log folder, buffers an event, runs the command with a recording rm and checks that
    // the flush comes before the removal and that a failed flush keeps the logs.
    void clearLogPartition()
    {
        QFETCH(QString, rmExit);
        QFETCH(bool, unflushable);
        QFETCH(QJsonObject, answer);
        const QString log = file(QStringLiteral("/log"));
        // A plain file, a folder with content and a hidden file: the first two should be passed to
        // rm, the folder as one entry, and the hidden file should not.
        QVERIFY(writeFile(log + QStringLiteral("/a.log"), "a"));
        QVERIFY(writeFile(log + QStringLiteral("/folder/b.log"), "b"));
        QVERIFY(writeFile(log + QStringLiteral("/.hidden"), "h"));
        const QString flushing = log + QStringLiteral("/SqlBuffer.sql.flushing");
        // A folder with this name stands where the flush needs a file, which makes the flush fail.
        if (unflushable)
            QVERIFY(QDir().mkpath(flushing));
        const QString context = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(m_link->sqlite->addEvent(7, context));
        // Makes sure the event is still in the buffer file; otherwise finding it in the database
        // later would prove nothing about the flush.
        QVERIFY(QFile::exists(log + QStringLiteral("/SqlBuffer.sql")));
        // This rm records its arguments and deletes nothing. The files therefore stay in place,
        // and the test can list them afterwards to work out which arguments were expected.
        m_link->root.installStub(
            QStringLiteral("rm"),
            QStringLiteral("echo \"rm $*\" >> '%1'\n%2").arg(file(QStringLiteral("/platform-bin/calls.log")), rmExit));
        const int before = m_link->root.calls().size();

        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        LogCapture capture;
        QCOMPARE(command(QStringLiteral("ClearLogPartition")), answer);
        QVERIFY(capture.containsAnywhere("zyr.webapi", QStringLiteral("JsonApi::jacClearLogPartition()")));

        if (unflushable) {
            QCOMPARE(callsSince(before), QStringList());
            QVERIFY(QFile::exists(log + QStringLiteral("/SqlBuffer.sql")));
        } else {
            // The buffered event reached the database before the folder was emptied, and
            // every entry but the hidden one went to rm.
            QCOMPARE(DbTestUtil::count(m_link->sqlite->dbFile(), QStringLiteral("events"),
                                       QStringLiteral("WHERE context = '%1'").arg(context)),
                     1);
            // As the rm stub deletes nothing, the buffer file can be gone only because the flush
            // used it up.
            QVERIFY(!QFile::exists(log + QStringLiteral("/SqlBuffer.sql")));
            QStringList entries;
            // Without QDir::Hidden the listing leaves out .hidden, and sorting by name gives the
            // order expected on the command line. Listing the folder also takes in files that
            // earlier tests left there, such as keep.log.
            for (const QString& name : QDir(log).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
                entries << log + QLatin1Char('/') + name;
            // Guards the comparison below: expected list and command could otherwise agree while
            // both miss folders.
            QVERIFY(entries.contains(log + QStringLiteral("/folder")));
            QCOMPARE(callsSince(before), QStringList{ QStringLiteral("rm -rf -- ") + entries.join(QLatin1Char(' ')) });
        }
        // The link is shared, so a folder left here would make later flushes fail too.
        QDir(flushing).removeRecursively();
    }

    // Rows for accepted images, for each refusal and for names that lead to no usable file in
    // /storage.
    void deploySplashScreen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // of /storage/<name>; empty: no such file
        QTest::addColumn<QJsonObject>("answer");
        const QString type = QStringLiteral("DeploySplashScreen");
        const QJsonObject accepted = reply(type, true, QStringLiteral("Splash screen successfully uploaded!"));
        const QJsonObject missing = reply(type, false, QStringLiteral("Splash screen file doesn't exist!"));
        const QJsonObject unreadable = reply(type, false, QStringLiteral("Splash screen image cannot be loaded!"));
        const QJsonObject tooLarge
            = reply(type, false, QStringLiteral("Splash screen image size is not compatible (max. 480x360px)!"));
        // The limit of 480x360 is inclusive: this size passes, while 481x360 and 480x361 below are
        // refused, so width and height are each tested one pixel over.
        QTest::newRow("png of the display's size") << "logo.png" << image(480, 360, "PNG") << accepted;
        QTest::newRow("small jpeg") << "logo.jpg" << image(200, 100, "JPEG") << accepted;
        QTest::newRow("one column too wide") << "wide.png" << image(481, 360, "PNG") << tooLarge;
        QTest::newRow("one row too high") << "high.jpg" << image(480, 361, "JPEG") << tooLarge;
        QTest::newRow("text file") << "notes.png" << QByteArray("not an image\n") << unreadable;
        // A valid picture, but BMP gets the same answer as a file that is no image at all.
        QTest::newRow("other image format") << "logo.bmp" << image(20, 20, "BMP") << unreadable;
        // The picture measures just 10x10 and is a proper PNG; the 4 MiB of zero bytes behind it
        // make the file too big, so the file size must be what refuses it.
        QTest::newRow("file too big") << "padded.png" << image(10, 10, "PNG") + QByteArray(4 * 1024 * 1024, '\0')
                                      << unreadable;
        QTest::newRow("no such file") << "none.png" << QByteArray() << missing;
        // The name climbs out of /storage to a path in /config and must get the same answer as a
        // missing file, so the answer does not tell whether the target exists.
        QTest::newRow("outside storage") << "../config/ZyrSettings.json" << QByteArray() << missing;
        QTest::newRow("no name") << "" << QByteArray() << missing;
    }

    // Starts from an installed splash screen and checks that it is replaced completely on success
    // and left untouched on failure.
    void deploySplashScreen()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QJsonObject, answer);
        // At 300x200 the old picture differs from every picture in the rows, so comparing bytes
        // shows which one is installed.
        const QByteArray old = image(300, 200, "PNG");
        QVERIFY(writeFile(splash(), old));
        const QString source = file(QStringLiteral("/storage/") + name);
        if (!content.isEmpty())
            QVERIFY(writeFile(source, content));
        const int before = m_link->root.calls().size();
        QCOMPARE(command(QStringLiteral("DeploySplashScreen"), { { QStringLiteral("splashScreenFile"), name } }),
                 answer);
        // Success means that the bytes arrive unchanged, the source leaves /storage, the script is
        // restarted once and the system status reports a custom splash screen.
        if (answer.value("success").toBool()) {
            QCOMPARE(readFile(splash()), content);
            QVERIFY(!QFile::exists(source));
            QCOMPARE(callsSince(before), QStringList{ QStringLiteral("S01splashscreen restart") });
            QCOMPARE(command(QStringLiteral("RequestSystemStatus"))
                         .value("data")
                         .toObject()
                         .value("customSplashScreenExisting")
                         .toBool(),
                     true);
        } else {
            QCOMPARE(readFile(splash()), old);
            QCOMPARE(callsSince(before), QStringList());
            // A refused file stays in /storage and is removed here. Rows without content must skip
            // this: for "outside storage" the source path points to the settings file in /config.
            if (!content.isEmpty())
                QFile::remove(source);
        }
    }

    // The script either exits with 2 or outlasts the time the API gives it; the second column is
    // the end of the message expected in each case.
    void splashScriptFailure_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("reason");
        QTest::newRow("ends with an error") << "exit 2"
                                            << "exit code 2";
        QTest::newRow("hangs") << "exec sleep 30"
                               << "Process operation timed out";
    }

    // A failing script makes both commands report failure, but the file change made before it
    // remains: deploying leaves the new image and removing leaves none.
    void splashScriptFailure()
    {
        QFETCH(QString, script);
        QFETCH(QString, reason);
        m_link->root.installStub(QStringLiteral("S01splashscreen"), script);
        const QByteArray picture = image(48, 36, "PNG");
        QVERIFY(writeFile(file(QStringLiteral("/storage/s.png")), picture));
        const QString failure = QStringLiteral("Cannot apply splash screen script, reason ") + reason;
        LogCapture log;
        QCOMPARE(command(QStringLiteral("DeploySplashScreen"),
                         { { QStringLiteral("splashScreenFile"), QStringLiteral("s.png") } }),
                 reply(QStringLiteral("DeploySplashScreen"), false, failure));
        // The new image stays in place for the next boot.
        QCOMPARE(readFile(splash()), picture);
        // The answer to RemoveSplashScreen carries the type DeploySplashScreen, here and in
        // removeSplashScreen(), so a client sees the same type for both commands.
        QCOMPARE(command(QStringLiteral("RemoveSplashScreen")),
                 reply(QStringLiteral("DeploySplashScreen"), false, failure));
        QVERIFY(!QFile::exists(splash()));
        // The answers to both commands are identical, so the function names in the log are what
        // tells the two failures apart.
        QVERIFY(log.containsAnywhere(
            "zyr.webapi", QStringLiteral("JsonApi::jacDeploySplashScreen() Cannot apply splash screen script")));
        QVERIFY(log.containsAnywhere(
            "zyr.webapi", QStringLiteral("JsonApi::jacRemoveSplashScreen() Cannot apply splash screen script")));
        // Brings back a stub that records and succeeds; removeSplashScreen() runs next on the same
        // link and counts its calls.
        m_link->root.installStub(
            QStringLiteral("S01splashscreen"),
            QStringLiteral("echo \"S01splashscreen $*\" >> '%1'").arg(file(QStringLiteral("/platform-bin/calls.log"))));
    }

    // Removes an existing splash screen, then tries again with none there.
    void removeSplashScreen()
    {
        QVERIFY(writeFile(splash(), image(10, 10, "PNG")));
        const int before = m_link->root.calls().size();
        QCOMPARE(command(QStringLiteral("RemoveSplashScreen")),
                 reply(QStringLiteral("DeploySplashScreen"), true, QStringLiteral("Splash screen removed!")));
        QVERIFY(!QFile::exists(splash()));
        QCOMPARE(callsSince(before), QStringList{ QStringLiteral("S01splashscreen restart") });
        QCOMPARE(command(QStringLiteral("RemoveSplashScreen")),
                 reply(QStringLiteral("DeploySplashScreen"), false, QStringLiteral("Cannot remove splash screen")));
        // Still the one call from the first removal: with no file to remove, the script is not
        // restarted.
        QCOMPARE(callsSince(before).size(), 1);
    }
};

// Runs without a GUI application, which is enough because QImage can draw, encode and decode
// without one. The moc include below is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(TstJsonApiMaintenance)
#include "tst_jsonapimaintenance.moc"
