// The start-up check with a web client that keeps writing the update state and starting
// installations through the simulator's HTTP front the whole time, a driver-board flash
// included: each request is refused while the check runs, and the check ends as its own
// result says, whatever the client asks.
#include "CurlClient.h"
#include "SimHttpFront.h"
#include "SwUpdateTestSupport.h"

using namespace SwUpdateTest;
using SwUpdateCmd = ZyrProtocol::Payload::SwUpdateCmd;

class TestSwUpdateWebCheck : public QObject
{
    Q_OBJECT

private slots:
    void webWritesDuringCheck_data();
    void webWritesDuringCheck();
};

void TestSwUpdateWebCheck::webWritesDuringCheck_data()
{
    addCheckOutcomeRows();
}

void TestSwUpdateWebCheck::webWritesDuringCheck()
{
    QFETCH(QString, process);
    QFETCH(QString, state);
    QFETCH(bool, rootfsOk);
    Bench bench;
    if (!rootfsOk)
        bench.setRootfs(Rootfs, "7-release-ffff");
    bench.writeState(process, state);
    // An older driver-board firmware: the check flashes the package's one. The board holds
    // its answer to Finish (the image is being checked) until the web client has had its
    // answers meanwhile.
    ZYR_VERIFY_CALL(bench.attachBoard(QStringLiteral("1.9.0-4"), McuExpected));
    EspBoardSim* esp = bench.board->esp();
    esp->holdUpdateAnswers(SwUpdateCmd::Finish);
    SimHttpFront front(esp);
    QVERIFY(front.listen(0));
    // A request the busy link loses (port closed for the board's restart) ends soon, the
    // next one follows.
    front.setTimeoutMs(1000);
    // Slow link polls: the link has seconds to come up on a busy machine.
    bench.start(1500);
    // The grinder's own waits for the held answer and the new version after it: deadlines
    // only, the test releases the answer.
    SW::Intervals intervals = bench.controller()->intervals();
    intervals.espFinishMs = SW::Intervals().espFinishMs;
    intervals.transferTimeoutMs = SW::Intervals().transferTimeoutMs;
    intervals.versionTimeoutMs = SW::Intervals().versionTimeoutMs;
    bench.controller()->setIntervals(intervals);

    QStringList statesAtEnd;
    bool completedAtEnd = true;
    QList<int> processes;
    QObject::connect(bench.controller(), &SW::swuProcessChanged, bench.controller(),
                     [&] { processes << bench.controller()->swUpdateProcess(); });
    QList<int> processesAtEnd;
    auto ended
        = [&] { return rootfsOk ? !statesAtEnd.isEmpty() : countCalls(bench.root(), QStringLiteral("reboot")) > 0; };
    QObject::connect(bench.controller(), &SW::swUpdateStateChanged, bench.controller(), [&] {
        if (bench.controller()->isIdle() && statesAtEnd.isEmpty()) {
            statesAtEnd = bench.states;
            processesAtEnd = processes;
            completedAtEnd = bench.listed(NT::SqliteNotificationType_SW_UPDATE_COMPLETED);
        }
    });

    // Every write a web client may make, and a start of an installation.
    const QList<QJsonObject> requests{
        { { "msgType", "SetSoftwareUpdateStatus" },
          { "data", QJsonObject{ { "Process", "Normal" }, { "State", "IDLE" } } } },
        { { "msgType", "SetSoftwareUpdateStatus" },
          { "data", QJsonObject{ { "Process", "Update" }, { "State", "UPLOAD_ABORTED" } } } },
        { { "msgType", "SetSoftwareUpdateStatus" },
          { "data", QJsonObject{ { "Process", "Update" }, { "State", "UPLOAD_COMPLETED" } } } },
        { { "msgType", "SetSoftwareUpdateStatus" },
          { "data",
            QJsonObject{ { "Process", "Update" }, { "State", "UPLOAD_IN_PROGRESS" }, { "ProgressValue", 5 } } } },
        { { "msgType", "StartFirmwareUpdate" }, { "swuFile", "web.swu" } },
    };
    const QString out = bench.root().file(QStringLiteral("/tmp/curl.out"));
    QStringList accepted;
    // Replies to each request while the board held the flash at Finish.
    QMap<int, QString> duringFlash;
    for (int n = 0; !ended() && n < 400; ++n) {
        const int kind = n % requests.size();
        const QJsonObject request = requests.at(kind);
        if (request.contains(QLatin1String("swuFile")))
            writeFile(bench.root().file(QStringLiteral("/storage/web.swu")), "package");
        const bool inCheck = !bench.controller()->isIdle();
        const bool flashHeld = !esp->swUpdate().heldAnswers.isEmpty();
        const CurlAnswer answer
            = curlRequest(front.port(), QStringLiteral("/json"),
                          { QStringLiteral("--data-binary"), QString::fromUtf8(QJsonDocument(request).toJson()) }, out);
        const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
        if (answer.status == 200 && inCheck && statesAtEnd.isEmpty() && reply.value(QStringLiteral("success")).toBool())
            accepted << QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
        // Only the test releases the hold, so an answer to a request sent during it came
        // while the controller waited for Finish.
        if (answer.status == 200 && flashHeld) {
            duringFlash.insert(kind, reply.value(QStringLiteral("data")).toString());
            if (duringFlash.size() == requests.size())
                esp->releaseUpdateAnswers();
        }
    }
    QVERIFY(ended());
    QCOMPARE(duringFlash.size(), int(requests.size()));
    for (int kind = 0; kind < requests.size(); ++kind) {
        QCOMPARE(duringFlash.value(kind),
                 kind == requests.size() - 1 ? QStringLiteral("Update not possible now!")
                                             : QStringLiteral("JSON data not allowed!"));
    }
    QVERIFY2(bench.states.contains(QStringLiteral("ESP_UPDATE_IN_PROGRESS")), qPrintable(bench.states.join(' ')));
    QVERIFY2(accepted.isEmpty(), qPrintable(accepted.join(' ')));
    if (rootfsOk) {
        QCOMPARE(statesAtEnd.last(), QStringLiteral("IDLE"));
        QVERIFY2(statesAtEnd.contains(QStringLiteral("ESP_VALIDATE_VERSION")), qPrintable(statesAtEnd.join(' ')));
        QVERIFY2(!statesAtEnd.contains(QStringLiteral("UPDATE_COMPLETED")), qPrintable(statesAtEnd.join(' ')));
        QVERIFY(!processesAtEnd.contains(SW::SWU_PROCESS_UPDATE));
        QVERIFY(!completedAtEnd);
        QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
    } else {
        QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
                 QStringList({ "rollback app", "rollback rootfs" }));
        QVERIFY2(!bench.states.contains(QStringLiteral("IDLE")), qPrintable(bench.states.join(' ')));
        QVERIFY(!bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));
        QCOMPARE(bench.states.last(), QStringLiteral("REBOOT"));
        QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
    }
}

QTEST_MAIN(TestSwUpdateWebCheck)
#include "tst_swupdatewebcheck.moc"
