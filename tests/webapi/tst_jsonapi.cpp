#include "EventWait.h"
#include "WebApiFixture.h"

#include "../database/DbTestUtil.h"
#include "ProcStatus.h"
#include "RepeatedKeySpellings.h"

#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>

// The JSON command set through the simulated board: dispatch, replies, paging, the
// technician check and the CSV exports, with sqlite3 as the oracle of the exports.
class TstJsonApi : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase() and reset in cleanupTestCase(); the helpers below dereference it
    // without a check, so they work only between those two.
    std::unique_ptr<WebApiLink> m_link;

    // Asked from the link on each call, so the helpers and the sqlite3 tool work on the same
    // database file as the program under test.
    QString db() const { return m_link->sqlite->dbFile(); }

    // Changes the database from outside the API. A failed QVERIFY2 returns from this helper only,
    // which is why callers wrap the call in ZYR_VERIFY_CALL.
    void sql(const QString& statements)
    {
        bool ok = false;
        DbTestUtil::sqlite(db(), statements, &ok);
        QVERIFY2(ok, qPrintable(statements));
    }

    // Gives the bytes an export must have. Only standard output is returned, so a failed run of
    // the tool shows up as missing output; csvMatchesSqliteTool() therefore refuses an empty
    // result.
    QByteArray oracleCsv(const QString& query)
    {
        // The order of the options matters: -csv sets the separator to a comma, and the later
        // -separator turns it into the semicolon that the exports use.
        const auto r = Runel::PlatformRunner::run(QStringLiteral("sqlite3"),
                                                  { QStringLiteral("-csv"), QStringLiteral("-header"),
                                                    QStringLiteral("-separator"), QStringLiteral(";"), db(), query },
                                                  20000);
        return r.standardOutput;
    }

    // Sends the request count times, one after the other, each answered as expected;
    // *growthKiB is what the process's RSS grew meanwhile.
    void requestMany(const QByteArray& json, const QJsonObject& expected, int count, qint64* growthKiB)
    {
        // The figure is the resident size of this whole process, simulated board included, so it
        // can also shrink and make the growth negative.
        const qint64 before = procStatusKiB(QStringLiteral("self"), "VmRSS:");
        for (int i = 0; i < count; ++i) {
            // The board's log of our frames stays short: it is cut at a bound, which a
            // request's wait for its answer must not straddle.
            m_link->esp()->clearReceived();
            // A wrong reply returns from here before *growthKiB is written, so callers start their
            // variable at 0.
            QCOMPARE(m_link->request(json), expected);
        }
        *growthKiB = procStatusKiB(QStringLiteral("self"), "VmRSS:") - before;
    }

    // The text "<missing>" keeps a file that cannot be opened apart from one that is there but
    // empty; both would otherwise compare as an empty array.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private slots:
    // Opens the link and lays down the rows the later tests count on. Events are emptied first, so
    // exactly five fall in March 2026 and one, on 1 April, lies just outside the export period.
    // The values hold a semicolon, double quotes, an apostrophe, a line break, an empty string and
    // a NULL. One grind names recipe 999, which is not inserted here, to exercise the LEFT JOIN of
    // the grind export.
    void initTestCase()
    {
        m_link = std::make_unique<WebApiLink>();
        // The SQL below needs the database file behind the open link, so this comes first; a
        // failure here keeps the test slots from running.
        QVERIFY(m_link->openSettled());
        // Rows that make every quoting rule of the export show.
        ZYR_VERIFY_CALL(sql(QStringLiteral(
            "DELETE FROM events;"
            "INSERT INTO recipes (recipe_id, recipe_uuid, recipe_name, recipe_mode_id) VALUES"
            " (901, 'aaaaaaaa-0000-0000-0000-000000000901', 'Dark; \"roast\" it''s', 3),"
            " (902, 'aaaaaaaa-0000-0000-0000-000000000902', 'Caf\xc3\xa9', 2);"
            "INSERT INTO events (timestamp, event_type_id, recipe_id, notification_type_id, context) VALUES"
            " ('2026-03-01 08:00:00', 7, NULL, 0, 'pin changed'),"
            " ('2026-03-01 09:00:00', 7, NULL, 0, ''),"
            " ('2026-03-02 10:00:00', 7, 901, 0, NULL),"
            " ('2026-03-02 11:00:00', 2, NULL, 1, 'line1\nline2'),"
            " ('2026-03-05 12:00:00', 3, 902, 1, 'a;b'),"
            " ('2026-04-01 12:00:00', 5, 902, 0, 'outside');"
            "INSERT INTO grinds (recipe_id, timestamp, grind_time_100ths) VALUES"
            " (901, '2026-03-01 08:01:00', 250), (901, '2026-03-02 08:01:00', 300),"
            " (902, '2026-03-03 08:01:00', 410), (999, '2026-03-03 09:01:00', 50);")));
    }

    // Takes the link down within the test run instead of leaving it to the destructor of the test
    // object.
    void cleanupTestCase() { m_link.reset(); }

    // Pairs a raw request text with the error text expected in the reply. The texts follow three
    // stages: no usable object, no usable msgType, and a msgType that no command answers to.
    void frameErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("data");
        // An array and a bare number can be valid JSON, yet they are refused like broken text,
        // because a request has to be an object with at least one member.
        QTest::newRow("array") << QByteArray("[1,2]") << "JSON object empty!";
        QTest::newRow("not json") << QByteArray("{msgType: Ping") << "JSON object empty!";
        QTest::newRow("empty object") << QByteArray("{}") << "JSON object empty!";
        QTest::newRow("bare value") << QByteArray("17") << "JSON object empty!";
        // Qt's parser would take the last of them and keep the memory of the others.
        QTest::newRow("repeated key") << QByteArray(R"({"msgType":"Ping","o":{"a":"x"},"o":{"a":"y"}})")
                                      << "JSON object empty!";
        QTest::newRow("key spelled twice")
            << QByteArray("{\"msgType\":\"RequestRecipeModes\",\"\\u006dsgType\":\"Ping\"}") << "JSON object empty!";
        // A msgType of the wrong JSON type gets the same reply as one that is absent.
        QTest::newRow("type not text") << QByteArray(R"({"msgType":5})")
                                       << "msgType not existing or not of type string!";
        QTest::newRow("type missing") << QByteArray(R"({"page":1})") << "msgType not existing or not of type string!";
        // Names are matched with their case: "ping" is not "Ping".
        QTest::newRow("wrong case") << QByteArray(R"({"msgType":"ping"})") << "unknown msgType!";
        QTest::newRow("not yet built") << QByteArray(R"({"msgType":"Reboot"})") << "unknown msgType!";
    }

    // The reply's type is Error here, since no command has been recognised. The failure is told in
    // the JSON only: the answer code for the same counter is still expected to be 0.
    void frameErrors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, data);
        quint32 counter = 0;
        QCOMPARE(m_link->request(text, &counter), reply(QStringLiteral("Error"), false, data));
        QCOMPARE(m_link->answerCode(counter), 0);
    }

    // A thousand requests of 20 KB that repeat a key, in any spelling the parser reads as
    // one name, leave memory where a thousand clean ones of the same size do.
    void repeatedKeysLeaveMemoryAlone()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer holds freed memory back, so RSS tells nothing; LeakSanitizer checks this build");
#endif
        // Large enough that keeping one copy per request adds up to about 20000 KiB over a
        // thousand requests, far above the limit of 1024 KiB checked below.
        const QByteArray filler(20 * 1024, 'x');
        // Builds a Ping with two extra members. Different names, such as o and p, make a request
        // that is answered; two spellings of one name make one that is refused. The filler sits
        // under the first name because that is the value a parser would drop when it takes the
        // later one.
        const auto text = [&](const QByteArray& first, const QByteArray& second) {
            return "{\"msgType\":\"Ping\",\"" + first + "\":{\"a\":\"" + filler + "\"},\"" + second
                + "\":{\"a\":\"y\"}}";
        };
        const QJsonObject pong{ { QStringLiteral("msgType"), QStringLiteral("Pong") } };
        const QJsonObject refused = reply(QStringLiteral("Error"), false, QStringLiteral("JSON object empty!"));
        qint64 clean = 0;
        // The first round brings the link's buffers and the heap to their working size.
        ZYR_VERIFY_CALL(requestMany(text("o", "p"), pong, 1000, &clean));
        // Overwrites the figure of the warm-up round; the growth measured here is the baseline for
        // the rounds with repeated keys.
        ZYR_VERIFY_CALL(requestMany(text("o", "p"), pong, 1000, &clean));
        for (const RepeatedKeySpelling& spelling : repeatedKeySpellings()) {
            qint64 repeated = 0;
            ZYR_VERIFY_CALL(requestMany(text(spelling.first, spelling.second), refused, 1000, &repeated));
            // The limit applies to the difference from the baseline, so growth common to both
            // kinds of request does not count. For example, 300 KiB against a baseline of 100 KiB
            // passes, as 200 is below 1024.
            QVERIFY2(repeated - clean < 1024,
                     qPrintable(QStringLiteral("%1: RSS grew %2 KiB over clean requests, %3 KiB over "
                                               "requests with a repeated key")
                                    .arg(QLatin1String(spelling.kind))
                                    .arg(clean)
                                    .arg(repeated)));
        }
    }

    // The whole object is compared, so Pong must not carry the success, refMsgType or data members
    // of other replies. The unknown member x in the request must not disturb it either.
    void pingAnswersPongOnly()
    {
        quint32 counter = 0;
        const QJsonObject pong = m_link->request(QByteArray(R"({"msgType":"Ping","x":1})"), &counter);
        QCOMPARE(pong, (QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("Pong") } }));
        // Asks by counter, to see that the one request did not bring a second answer.
        QCOMPARE(m_link->jsonAnswers(counter).size(), 1);
    }

    // Sends two frames with the same counter and payload, differing only in the third argument, 0
    // and then 1. Both must be acknowledged, or the board would go on repeating, but the command
    // may answer only once.
    void repeatedFrameRunsOnce()
    {
        // The board missed the Ack and sends the same frame again.
        auto* first = new Payload::JsonMessage;
        first->json().setValue(QByteArray(R"({"msgType":"Ping"})"));
        auto* again = new Payload::JsonMessage;
        again->json().setValue(first->json().value());
        // Chosen here instead of being handed out by a send call, because both frames have to
        // carry the same value.
        const quint32 counter = 0x7fff0001;
        m_link->esp()->sendRawFrame(DriverId::HttpServer, counter, 0, first);
        m_link->esp()->sendRawFrame(DriverId::HttpServer, counter, 1, again);
        ZYR_TRY_VERIFY(m_link->jsonAnswers(counter).size() == 1, 10000);
        // Counts the Acks for this counter only; other traffic on the same driver has its own
        // counters.
        const auto bothRepeatsAcked = [&] {
            int acks = 0;
            for (const EspBoardSim::Frame& f : m_link->esp()->receivedFrames(DriverId::HttpServer, PayloadType::Ack))
                acks += f.msgCounter == counter ? 1 : 0;
            return acks == 2;
        };
        ZYR_TRY_VERIFY(bothRepeatsAcked(), 10000);
        // Serves as a barrier: replies keep their order, so an answer to the repeated frame would
        // have arrived before this Pong. Only then does the count below prove that there is none.
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"Ping"})")).value("msgType").toString(),
                 QStringLiteral("Pong"));
        QCOMPARE(m_link->jsonAnswers(counter).size(), 1);
    }

    // A page holds 20 entries and pages count from 0. In rows that expect a failure, lastPage and
    // firstKey are not looked at.
    void paging_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QJsonValue>("page");
        QTest::addColumn<int>("expectedCount"); // -1: a failure reply
        QTest::addColumn<bool>("lastPage");
        QTest::addColumn<int>("firstKey");
        // The first key is page * 20 + 1: the 45 entries give pages of 20, 20 and 5 that start at
        // keys 1, 21 and 41.
        QTest::newRow("45, page 0") << 45 << QJsonValue(0) << 20 << false << 1;
        QTest::newRow("45, page 1") << 45 << QJsonValue(1) << 20 << false << 21;
        QTest::newRow("45, page 2") << 45 << QJsonValue(2) << 5 << true << 41;
        // A page past the end, a negative one and one far beyond the range of int all fail; none
        // of them is moved to the nearest valid page.
        QTest::newRow("45, page 3") << 45 << QJsonValue(3) << -1 << false << 0;
        QTest::newRow("45, page -1") << 45 << QJsonValue(-1) << -1 << false << 0;
        QTest::newRow("45, page 1e30") << 45 << QJsonValue(1e30) << -1 << false << 0;
        // Text and fractions are not whole JSON numbers and are served as page 0, even though the
        // text "2" would name an existing page.
        QTest::newRow("45, page text") << 45 << QJsonValue(QStringLiteral("2")) << 20 << false << 1;
        QTest::newRow("45, page 1.5") << 45 << QJsonValue(1.5) << 20 << false << 1;
        // The edge of a full page: with exactly 20 entries page 0 is already the last one, and a
        // 21st entry opens page 1 with a single row.
        QTest::newRow("20, page 0") << 20 << QJsonValue(0) << 20 << true << 1;
        QTest::newRow("21, page 1") << 21 << QJsonValue(1) << 1 << true << 21;
    }

    // Replaces the recipes by a numbered set for the length of one data row, so counts and keys do
    // not depend on the rows the database came with.
    void paging()
    {
        QFETCH(int, entries);
        QFETCH(QJsonValue, page);
        QFETCH(int, expectedCount);
        QFETCH(bool, lastPage);
        QFETCH(int, firstKey);
        // arg() fills in all three places of %1 at once: i = 21 gives the row (21, 'u21', 'r21').
        QString rows;
        for (int i = 1; i <= entries; ++i)
            rows += QStringLiteral(
                        "INSERT INTO recipes (recipe_id, recipe_uuid, recipe_name) VALUES (%1, 'u%1', 'r%1');")
                        .arg(i);
        // One transaction covers the copy, the emptying and the filling, so a failing statement
        // does not commit half of it. The copy holds rows but not the constraints of recipes,
        // which is why the rows are later put back into the original table.
        ZYR_VERIFY_CALL(
            sql(QStringLiteral("BEGIN; CREATE TABLE keep_paging AS SELECT * FROM recipes; DELETE FROM recipes;") + rows
                + QStringLiteral("COMMIT;")));

        const QJsonObject request{ { QStringLiteral("msgType"), QStringLiteral("RequestRecipeNames") },
                                   { QStringLiteral("page"), page } };
        // Sent without waiting for the answer, so a request that is never answered, or answered
        // twice, shows in the list read below.
        const quint32 counter = m_link->esp()->sendJsonRequest(QJsonDocument(request).toJson());
        // Replies keep their order: once the Pong is there, the page's answer would be too.
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"Ping"})")).value("msgType").toString(),
                 QStringLiteral("Pong"));
        const QList<QJsonObject> answers = m_link->jsonAnswers(counter);
        if (expectedCount < 0) {
            // Comparing the whole list demands exactly one reply as well as its content.
            QCOMPARE(answers,
                     QList<QJsonObject>{ reply(QStringLiteral("RequestRecipeNames"), false,
                                               QStringLiteral("Error request recipe names!")) });
        } else {
            QCOMPARE(answers.size(), 1);
            const QJsonObject data = answers.first().value("data").toObject();
            QCOMPARE(answers.first().value("success").toBool(), true);
            QCOMPARE(answers.first().value("refMsgType").toString(), QStringLiteral("RequestRecipeNames"));
            const QJsonArray map = data.value("map").toArray();
            // Has to come before first(), which needs a non-empty array; the data rows that get
            // here expect at least one entry.
            QCOMPARE(map.size(), expectedCount);
            QCOMPARE(data.value("lastPage").toBool(), lastPage);
            QCOMPARE(map.first().toObject().value("key").toInt(), firstKey);
            QCOMPARE(map.first().toObject().value("value").toString(), QStringLiteral("r%1").arg(firstKey));
        }
        // Dropping the copy matters too: the next data row creates a table of the same name.
        ZYR_VERIFY_CALL(sql(QStringLiteral(
            "DELETE FROM recipes; INSERT INTO recipes SELECT * FROM keep_paging; DROP TABLE keep_paging;")));
    }

    // A list without entries is reported as a failure, not as a success with an empty map.
    void emptyListFails()
    {
        ZYR_VERIFY_CALL(
            sql(QStringLiteral("CREATE TABLE keep_recipes AS SELECT * FROM recipes; DELETE FROM recipes;")));
        const QJsonObject answer = m_link->request(QByteArray(R"({"msgType":"RequestRecipeNames"})"));
        // The rows go back before the reply is compared, so a wrong reply does not leave the table
        // empty for the tests that follow.
        ZYR_VERIFY_CALL(
            sql(QStringLiteral("INSERT INTO recipes SELECT * FROM keep_recipes; DROP TABLE keep_recipes;")));
        QCOMPARE(answer,
                 reply(QStringLiteral("RequestRecipeNames"), false, QStringLiteral("Error request recipe names!")));
    }

    // Marks type 4 as deprecated just for one request. Finding types 1 and 7 as well shows that
    // the list was really filled and 4 was left out of it.
    void eventTypesLeaveDeprecatedOut()
    {
        ZYR_VERIFY_CALL(sql(QStringLiteral("UPDATE event_types SET deprecated = 1 WHERE event_type_id = 4;")));
        const QJsonObject answer = m_link->request(QByteArray(R"({"msgType":"RequestEventTypes"})"));
        ZYR_VERIFY_CALL(sql(QStringLiteral("UPDATE event_types SET deprecated = 0 WHERE event_type_id = 4;")));
        QCOMPARE(answer.value("success").toBool(), true);
        QSet<int> keys;
        for (const QJsonValue& entry : answer.value("data").toObject().value("map").toArray())
            keys.insert(entry.toObject().value("key").toInt());
        QVERIFY(keys.contains(1));
        QVERIFY(keys.contains(7));
        QVERIFY(!keys.contains(4));
    }

    // Two roles for each of four commands make eight rows: being logged in as the store owner is
    // no more enough than not being logged in.
    void protectedCommandsNeedTechnician_data()
    {
        QTest::addColumn<QString>("msgType");
        QTest::addColumn<int>("role");
        for (const char* type : { "McuProtocolLoggingEnable", "McuCommunicationEnable", "McuProtocolLoggingClear",
                                  "ClearStoragePartition" }) {
            // The role travels as an int, for which the column needs no registered type, and is
            // cast back in the test.
            QTest::newRow(qPrintable(QStringLiteral("%1 nobody").arg(type)))
                << QString::fromLatin1(type) << int(ZyrGlobals::NoRole);
            QTest::newRow(qPrintable(QStringLiteral("%1 owner").arg(type)))
                << QString::fromLatin1(type) << int(ZyrGlobals::StoreOwner);
        }
    }

    // A refused command must not only say so but also leave no trace: settings and started
    // programs are noted before the request and compared after it.
    void protectedCommandsNeedTechnician()
    {
        QFETCH(QString, msgType);
        QFETCH(int, role);
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::UserRole(role));
        const bool communication = m_link->settings.isMcuCommunicationEnabled();
        const bool logging = m_link->settings.isMcuProtocolLoggingEnabled();
        const int calls = m_link->root.calls().size();
        // Has to exist before the request, or the message logged during it would not be captured.
        LogCapture log;
        // "enable" asks for the opposite of the present communication state, so that switch would
        // visibly change if the command ran despite the refusal.
        const QJsonObject answer = m_link->request(
            QJsonObject{ { QStringLiteral("msgType"), msgType }, { QStringLiteral("enable"), !communication } });
        QCOMPARE(answer, reply(msgType, false, QStringLiteral("Access denied")));
        QCOMPARE(m_link->settings.isMcuCommunicationEnabled(), communication);
        QCOMPARE(m_link->settings.isMcuProtocolLoggingEnabled(), logging);
        QCOMPARE(m_link->root.calls().size(), calls);
        // The logged name is put together from the request type, for example
        // JsonApi::jacClearStoragePartition() access denied.
        QVERIFY(log.containsAnywhere("zyr.webapi",
                                     QStringLiteral("JsonApi::jac") + msgType + QStringLiteral("() access denied")));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
    }

    // The counterpart of the refusals above: with the technician role the same switches take
    // effect at once.
    void technicianSwitchesAndSaves()
    {
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        // The switch must start on, or turning it off below would prove nothing.
        QVERIFY(m_link->settings.isMcuCommunicationEnabled());
        // "enable" missing reads as false: the switch goes off.
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"McuCommunicationEnable"})")),
                 reply(QStringLiteral("McuCommunicationEnable"), true, QString()));
        QCOMPARE(m_link->settings.isMcuCommunicationEnabled(), false);
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"McuProtocolLoggingEnable","enable":true})")),
                 reply(QStringLiteral("McuProtocolLoggingEnable"), true, QString()));
        QCOMPARE(m_link->settings.isMcuProtocolLoggingEnabled(), true);
        // The communication switch lives only while the program runs; the logging switch is saved.
        SettingsSerializer reloaded;
        // Read through a second settings object, because the one in the link would show the new
        // value even if nothing had been saved.
        QVERIFY(reloaded.loadSettings());
        QCOMPARE(reloaded.isMcuProtocolLoggingEnabled(), true);
        m_link->settings.setMcuCommunicationEnabled(true);
        m_link->settings.setMcuProtocolLoggingEnabled(false);
        // The logging switch was saved by the command, so its old value has to be saved as well
        // and not merely set.
        m_link->settings.saveSettings();
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
    }

    // Sends one request under two roles. The log file must survive the first and be gone after the
    // second, which ties the deletion to the role.
    void technicianClearsMcuLogs()
    {
        const QString directory = m_link->mcuLogger.logDirectory();
        QVERIFY(QDir().mkpath(directory));
        // An empty file will do, since only its existence is checked.
        QFile log(directory + QStringLiteral("/McuProtocol_1.log"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"McuProtocolLoggingClear"})")),
                 reply(QStringLiteral("McuProtocolLoggingClear"), false, QStringLiteral("Access denied")));
        QVERIFY(log.exists());
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"McuProtocolLoggingClear"})")),
                 reply(QStringLiteral("McuProtocolLoggingClear"), true, QString()));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
        // exists() looks at the disk again on each call, so the object made before the deletion
        // gives the current state.
        QVERIFY(!log.exists());
    }

    // Fills the storage directory with four leftovers, two files to keep and a log directory. The
    // command line passed to rm shows which were chosen, and the order of the sent frames shows
    // that the queue waited.
    void clearStorageRemovesLeftoversOnlyAndKeepsOrder()
    {
        const QString storage = m_link->root.file(QStringLiteral("/storage/"));
        QDir().mkpath(storage + QStringLiteral("DorvaQoSivraAgsaLdtLogs"));
        for (const char* name : { "update.swu", "esp.bin", "DorvaQoSivraDatabase_x_1.zip", "upload.file", "keep.png",
                                  "SoftwareUpdateState.json" }) {
            // Closed by its destructor at the end of each pass, which leaves an empty file under
            // that name.
            QFile file(storage + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A slow cleaning: the Ping behind it must still be answered after it.
        const QString log = m_link->root.file(QStringLiteral("/platform-bin/calls.log"));
        // The stub only waits and writes down its arguments, so nothing is really deleted. The
        // line goes into the log from which root.calls() is read below.
        m_link->root.installStub(QStringLiteral("rm"), QStringLiteral("sleep 0.3; echo \"rm $*\" >> '%1'").arg(log));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        const quint32 clear = m_link->esp()->sendJsonRequest(QByteArray(R"({"msgType":"ClearStoragePartition"})"));
        const quint32 ping = m_link->esp()->sendJsonRequest(QByteArray(R"({"msgType":"Ping"})"));
        // The Ping was sent last, so its answer marks the end of both commands. The role is given
        // back only afterwards, as the clearing still needs it while it runs.
        ZYR_TRY_VERIFY(!m_link->jsonAnswers(ping).isEmpty(), 10000);
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
        QCOMPARE(m_link->jsonAnswers(clear),
                 (QList<QJsonObject>{ reply(QStringLiteral("ClearStoragePartition"), true, QString()) }));
        // Positions among the frames sent to this driver; -1 stands for not found. Other payloads
        // are counted too, which does not alter the order of the two.
        int clearAt = -1, pingAt = -1, i = 0;
        for (const EspBoardSim::Frame& frame : m_link->sent(DriverId::HttpServer)) {
            if (const auto* m = frame.as<Payload::JsonMessage>()) {
                clearAt = m->refMsgCounter().value() == clear ? i : clearAt;
                pingAt = m->refMsgCounter().value() == ping ? i : pingAt;
            }
            ++i;
        }
        // Also proves that the Ping was found: with clearAt at 0 or more, pingAt cannot still be
        // -1.
        QVERIFY(clearAt >= 0 && clearAt < pingAt);
        const QStringList calls = m_link->root.calls();
        // The names come in sorted order with capitals first, and -- keeps rm from reading a name
        // as an option. The kept files and the log directory must not appear.
        QCOMPARE(calls.last(),
                 QStringLiteral("rm -rf -- %1DorvaQoSivraDatabase_x_1.zip %1esp.bin %1update.swu %1upload.file")
                     .arg(storage));
        // The stub left the files in place, so they are removed here for the tests that follow.
        for (const char* name : { "update.swu", "esp.bin", "DorvaQoSivraDatabase_x_1.zip", "upload.file" })
            QFile::remove(storage + QLatin1String(name));
        QFile::remove(storage + QStringLiteral("keep.png"));
        QFile::remove(storage + QStringLiteral("SoftwareUpdateState.json"));
    }

    // A flood while a long command holds the queue: the requests beyond the bound are
    // answered busy at once, each under its own type; those queued are answered once the
    // command ends, and nothing more comes after them.
    void floodBeyondTheBoundIsAnsweredBusy()
    {
        // The blocking program loops until this file exists, so the test itself decides when the
        // queue moves on.
        const QString release = m_link->root.file(QStringLiteral("/tmp/svc-release"));
        m_link->root.installStub(QStringLiteral("svc-wait"),
                                 QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done").arg(release));
        const QStringList allowed = m_link->settings.allowedServicePrograms();
        m_link->settings.setAllowedServicePrograms({ QStringLiteral("/usr/bin/svc-wait") });
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        // Runs on the early returns of failing checks too. It refers to release and allowed, which
        // are declared before it and so outlive it.
        const auto restore = qScopeGuard([&] {
            m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
            m_link->settings.setAllowedServicePrograms(allowed);
            QFile::remove(release);
        });
        const quint32 blocker = m_link->esp()->sendJsonRequest(
            QByteArray(R"({"msgType":"ExecuteSysCommands","sysCommands":["/usr/bin/svc-wait"],"timeout":60000})"));
        // The blocker must already be running: the counts below assume that the whole queue is
        // free for the flood.
        ZYR_TRY_VERIFY(m_link->api.isBusy(), 10000);

        // With a bound of N, the first N requests are queued and the other 2N are refused.
        const int flood = 3 * JsonApi::MaxQueuedRequests;
        QList<quint32> counters;
        QList<QString> types;
        for (int i = 0; i < flood; ++i) {
            // Types alternate, even Recipe Modes and odd Ping, so a busy reply that carried the
            // type of a neighbouring request would be noticed.
            const QString type = i % 2 ? QStringLiteral("Ping") : QStringLiteral("RequestRecipeModes");
            types.append(type);
            counters.append(m_link->esp()->sendJsonRequest(
                QJsonDocument(QJsonObject{ { QStringLiteral("msgType"), type } }).toJson()));
        }
        // Counts requests that have at least one answer, not the answers themselves; doubles are
        // looked for separately.
        const auto answered = [&] {
            int n = 0;
            for (quint32 counter : counters)
                n += m_link->jsonAnswers(counter).isEmpty() ? 0 : 1;
            return n;
        };
        const int refused = flood - JsonApi::MaxQueuedRequests;
        ZYR_TRY_VERIFY(answered() == refused, 10000);
        for (int i = 0; i < flood; ++i) {
            const QList<QJsonObject> answers = m_link->jsonAnswers(counters.at(i));
            // The first ones wait in the queue without an answer, and each later one has exactly
            // one already.
            QCOMPARE(answers.size(), i < JsonApi::MaxQueuedRequests ? 0 : 1);
            if (!answers.isEmpty())
                QCOMPARE(answers.first(), reply(types.at(i), false, QStringLiteral("Busy, please try again later!")));
        }
        // Shows that the refusals came while the long command was still running, not after it had
        // ended.
        QVERIFY(m_link->jsonAnswers(blocker).isEmpty());

        // Creating the file ends the loop in the stub, and with it the blocking command.
        QVERIFY(writeFile(release, ""));
        ZYR_TRY_VERIFY(answered() == flood, 20000);
        QCOMPARE(m_link->jsonAnswers(blocker),
                 (QList<QJsonObject>{ reply(QStringLiteral("ExecuteSysCommands"), true, QString()) }));
        for (int i = 0; i < JsonApi::MaxQueuedRequests; ++i) {
            const QList<QJsonObject> answers = m_link->jsonAnswers(counters.at(i));
            QCOMPARE(answers.size(), 1);
            // A Pong has no success member, which toBool() reads as false; so only the even
            // requests, for the recipe modes, are expected to be true.
            QCOMPARE(answers.first().value("success").toBool(), i % 2 == 0);
            QCOMPARE(answers.first().value(i % 2 ? "msgType" : "refMsgType").toString(),
                     i % 2 ? QStringLiteral("Pong") : QStringLiteral("RequestRecipeModes"));
        }
        // Room again: the next request is served as usual.
        QCOMPARE(m_link->request(QByteArray(R"({"msgType":"Ping"})")).value("msgType").toString(),
                 QStringLiteral("Pong"));
        // Counted after the Pong above, which would have come behind any late answer. The sum
        // equals the number of requests only if none was answered twice.
        int total = 0;
        for (quint32 counter : counters)
            total += m_link->jsonAnswers(counter).size();
        QCOMPARE(total, flood);
    }

    // Gives each export request a query for sqlite3 that must yield the same bytes, and the file
    // the export writes. Column names, their order and the row order are part of the comparison.
    void csvMatchesSqliteTool_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("oracle");
        QTest::addColumn<QString>("file");

        // date() drops the time of day, so the last day counts up to midnight. The LEFT JOINs keep
        // events without a recipe. As WHERE is already in here, further conditions are added with
        // AND.
        const QString events = QStringLiteral(
            " FROM events LEFT JOIN event_types ON events.event_type_id = event_types.event_type_id"
            " LEFT JOIN notification_types ON events.notification_type_id = notification_types.notification_type_id"
            " LEFT JOIN recipes ON events.recipe_id = recipes.recipe_id"
            " WHERE date(events.timestamp) <= '2026-03-31' AND date(events.timestamp) >= '2026-03-01'");
        const QString single
            = QStringLiteral("SELECT events.timestamp, event_types.event_name, notification_types.notification_name,"
                             " recipes.recipe_uuid, recipes.recipe_name, events.context");
        const QString grouped
            = QStringLiteral("SELECT count(*) AS amount, event_types.event_name, notification_types.notification_name");
        const QString groupBy
            = QStringLiteral(" GROUP BY event_types.event_name, notification_types.notification_name");
        // The period stays at March 2026; only the selections vary, and the value "all" adds no
        // condition to the query.
        auto eventRequest = [](const char* group, const char* exclusion, const char* type, const char* notification) {
            return QJsonObject{ { "msgType", "QueryEventStatistics" },
                                { "eventGroupSelection", group },
                                { "eventNotificationExclusionSelection", exclusion },
                                { "eventTypeSelection", type },
                                { "notificationTypeSelection", notification },
                                { "periodStart", "2026-03-01" },
                                { "periodEnd", "2026-03-31" } };
        };
        const QString eventsCsv = QStringLiteral("/tmp/DorvaQoSivraEventStatistics.csv");
        QTest::newRow("events single") << eventRequest("single", "all", "all", "all")
                                       << single + events + " ORDER BY events.timestamp" << eventsCsv;
        QTest::newRow("events group") << eventRequest("group", "all", "all", "all") << grouped + events + groupBy
                                      << eventsCsv;
        // The exclusion "other" adds no condition of its own; the type alone narrows the five
        // March events to three.
        QTest::newRow("event type 7") << eventRequest("single", "other", "7", "all")
                                      << single + events + " AND events.event_type_id = '7' ORDER BY events.timestamp"
                                      << eventsCsv;
        QTest::newRow("only notifications")
            << eventRequest("single", "onlyNotifications", "all", "all")
            << single + events + " AND events.notification_type_id > 0 ORDER BY events.timestamp" << eventsCsv;
        // The three March events without a notification are all of type 7, so they fall into one
        // group with an amount of 3.
        QTest::newRow("without notifications, grouped")
            << eventRequest("group", "withoutNotifications", "all", "all")
            << grouped + events + " AND events.notification_type_id = 0" + groupBy << eventsCsv;
        QTest::newRow("notification 1") << eventRequest("single", "all", "all", "1")
                                        << single + events
                + " AND events.notification_type_id = '1' ORDER BY events.timestamp"
                                        << eventsCsv;

        const QString grinds = QStringLiteral(
            " FROM grinds LEFT JOIN recipes ON grinds.recipe_id = recipes.recipe_id"
            " LEFT JOIN recipe_modes ON recipes.recipe_mode_id = recipe_modes.recipe_mode_id"
            " WHERE date(grinds.timestamp) <= '2026-03-31' AND date(grinds.timestamp) >= '2026-03-01'");
        auto grindRequest = [](const char* group, const char* recipe, const char* mode) {
            return QJsonObject{ { "msgType", "QueryGrindStatistics" }, { "grindGroupSelection", group },
                                { "recipeNameSelection", recipe },     { "recipeModeSelection", mode },
                                { "periodStart", "2026-03-01" },       { "periodEnd", "2026-03-31" } };
        };
        const QString grindsCsv = QStringLiteral("/tmp/DorvaQoSivraGrindStatistics.csv");
        QTest::newRow("grinds single") << grindRequest("single", "all", "all")
                                       << "SELECT grinds.timestamp, recipes.recipe_uuid, recipes.recipe_name,"
                                          " recipe_modes.recipe_mode_name, grinds.grind_time_100ths"
                + grinds + " ORDER BY grinds.timestamp"
                                       << grindsCsv;
        // The heading is Amount with a capital here but amount for events. A column without an
        // alias is headed by its expression as written, so even the blanks inside sum( ) count.
        // For recipe 901 the two inserted grinds add up to 250 + 300 = 550.
        QTest::newRow("grinds group") << grindRequest("group", "all", "all")
                                      << "SELECT count(*) AS Amount, recipes.recipe_uuid, recipes.recipe_name,"
                                         " recipe_modes.recipe_mode_name, sum( grinds.grind_time_100ths )"
                + grinds + " GROUP BY recipes.recipe_uuid, recipes.recipe_name, recipe_modes.recipe_mode_name"
                                      << grindsCsv;
        // The mode belongs to the recipe, not to the grind, so it is filtered through the joined
        // table; recipe 901 was inserted with mode 3.
        QTest::newRow("grinds of recipe 901, mode 3")
            << grindRequest("single", "901", "3")
            << "SELECT grinds.timestamp, recipes.recipe_uuid, recipes.recipe_name,"
               " recipe_modes.recipe_mode_name, grinds.grind_time_100ths"
                + grinds
                + " AND recipe_modes.recipe_mode_id = '3' AND recipes.recipe_id = '901' ORDER BY grinds.timestamp"
            << grindsCsv;
        // This export takes neither a period nor a selection.
        QTest::newRow("counters") << QJsonObject{ { "msgType", "QueryCountersStatistics" } }
                                  << QStringLiteral("SELECT counters.counter_name, counters.value, units.unit_name"
                                                    " FROM counters JOIN units ON counters.unit_id = units.unit_id"
                                                    " ORDER BY counters.counter_name")
                                  << QStringLiteral("/tmp/DorvaQoSivraCountersStatistics.csv");
    }

    // The reply only says that a file was made; the comparison with sqlite3 covers its content,
    // including quoting, NULLs and line ends.
    void csvMatchesSqliteTool()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, oracle);
        QFETCH(QString, file);
        const QString type = request.value("msgType").toString();
        QCOMPARE(m_link->request(request), reply(type, true, QStringLiteral("Csv successfully file created!")));
        const QByteArray expected = oracleCsv(oracle);
        // sqlite3 prints no heading for a query without rows, so an empty oracle would also match
        // an empty export and prove nothing.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(readAll(m_link->root.file(file)), expected);
    }

    // Starts from two complete requests and changes one member at a time, so the reply can be
    // traced to that member.
    void csvFailures_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject events{ { "msgType", "QueryEventStatistics" },
                                  { "eventGroupSelection", "single" },
                                  { "eventNotificationExclusionSelection", "all" },
                                  { "eventTypeSelection", "all" },
                                  { "notificationTypeSelection", "all" },
                                  { "periodStart", "2026-03-01" },
                                  { "periodEnd", "2026-03-31" } };
        const QJsonObject grinds{ { "msgType", "QueryGrindStatistics" }, { "grindGroupSelection", "single" },
                                  { "recipeNameSelection", "all" },      { "recipeModeSelection", "all" },
                                  { "periodStart", "2026-03-01" },       { "periodEnd", "2026-03-31" } };
        // Takes the object by value, so the base requests stay unchanged from row to row. An
        // undefined value means that the member is removed.
        auto with = [](QJsonObject o, const char* key, const QJsonValue& value) {
            if (value.isUndefined())
                o.remove(QLatin1String(key));
            else
                o.insert(QLatin1String(key), value);
            return o;
        };
        const QJsonObject invalid = reply("QueryEventStatistics", false, "JSON object invalid");
        const QJsonObject empty
            = reply("QueryEventStatistics", false, "Result csv file is empty (query has no result)!");
        QTest::newRow("events without periodStart") << with(events, "periodStart", QJsonValue::Undefined) << invalid;
        QTest::newRow("grinds without mode") << with(grinds, "recipeModeSelection", QJsonValue::Undefined) << invalid;
        // The period starts after its end, which is no error of its own: the query runs and finds
        // nothing.
        QTest::newRow("no events in period") << with(events, "periodStart", "2027-01-01") << empty;
        // As a plain value this text matches no event type. Read as SQL it would make the
        // condition true for every event, and the reply would be a success.
        QTest::newRow("quote in selection") << with(events, "eventTypeSelection", "7' OR '1'='1") << empty;
        // Compared as text, the value still ends the period after March: nothing else changes.
        QTest::newRow("statement in period") << with(events, "periodEnd", "2026-03-31'; DROP TABLE events; --")
                                             << reply("QueryEventStatistics", true, "Csv successfully file created!");
        // A member that is present but not text does not count as missing: the reply is that of a
        // query without a result.
        QTest::newRow("period as number") << with(events, "periodEnd", 20260331) << empty;
        // All members are there, but "total" is neither "single" nor "group", so the request fails
        // when the query is put together.
        QTest::newRow("grouping total") << with(grinds, "grindGroupSelection", "total")
                                        << reply("QueryGrindStatistics", false, "Cannot create query");
    }

    void csvFailures()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QJsonObject, expected);
        QCOMPARE(m_link->request(request), expected);
        // The five March events from initTestCase() must still be there, which shows that text
        // inside a request did not change the table.
        QCOMPARE(DbTestUtil::count(db(), QStringLiteral("events"), QStringLiteral("WHERE timestamp LIKE '2026-03-%'")),
                 5);
        // An earlier row may have written this export with content; size 0 means that it has since
        // been emptied or is absent. The replies with this text all belong to the event export.
        if (expected.value("data").toString().startsWith(QLatin1String("Result")))
            QCOMPARE(QFileInfo(m_link->root.file(QStringLiteral("/tmp/DorvaQoSivraEventStatistics.csv"))).size(), 0);
    }

    // Last: the answer is every row of the recipes table, a rename already in it.
    void recipeNamesAreEveryRowRenamedAtOnce()
    {
        const QString espresso = QStringLiteral("e261f9d6-7f4e-11ee-b962-0242ac120002");
        // The rename goes through the program's own database object and not through sql(), so the
        // request that follows must already see what the program itself wrote.
        QVERIFY(m_link->sqlite->changeRecipe(espresso, QStringLiteral("Fresh"), 0,
                                             ZyrSqliteTypes::SqliteRecipeMode_LIBRARY));
        const QJsonObject answer = m_link->request(QByteArray(R"({"msgType":"RequestRecipeNames"})"));
        QCOMPARE(answer.value("success").toBool(), true);
        const QJsonArray listed = answer.value("data").toObject().value("map").toArray();
        // The columns are renamed to key and value so that the rows have the shape of the reply's
        // entries; the order by recipe_id is compared as well.
        QCOMPARE(listed,
                 DbTestUtil::rows(db(),
                                  QStringLiteral("select recipe_id key, recipe_name value from recipes "
                                                 "order by recipe_id;")));
        // The comparison above would also hold if the rename had never reached the table, so the
        // new name is looked for explicitly.
        QVERIFY(listed.contains(QJsonObject{ { "key", 99997 }, { "value", "Fresh" } }));
    }
};

// Runs the tests with a QCoreApplication, which gives them an event loop without needing a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TstJsonApi)
#include "tst_jsonapi.moc"
