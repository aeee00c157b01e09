// The start-up check with a web client that keeps writing the update state and starting
// installations through the simulator's HTTP front the whole time, a driver-board flash
// included: the check ends as its own result says, whatever the client asks.
#include "CurlClient.h"
#include "SimHttpFront.h"
#include "SwUpdateTestSupport.h"

using namespace SwUpdateTest;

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
    // An older driver-board firmware: the check flashes the package's one, large enough
    // that the web client has time for its requests meanwhile.
    writeFile(bench.root().file(QStringLiteral("/usr/local/img/EspFirmware.bin")),
              EspBoardSim::makeFirmwareImage(QByteArray(100000, 'e'), EspExpected));
    ZYR_VERIFY_CALL(bench.attachBoard(QStringLiteral("1.9.0-4"), McuExpected));
    SimHttpFront front(bench.board->esp());
    QVERIFY(front.listen(0));
    // A request the busy link loses (flash, port closed) ends soon, the next one follows.
    front.setTimeoutMs(1000);
    // Slow link polls: the link is up and the client answered for seconds of the check.
    bench.start(1500);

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

    const QList<QJsonObject> writes{
        { { "Process", "Normal" }, { "State", "IDLE" } },
        { { "Process", "Update" }, { "State", "UPLOAD_ABORTED" } },
        { { "Process", "Update" }, { "State", "UPLOAD_COMPLETED" } },
        { { "Process", "Update" }, { "State", "UPLOAD_IN_PROGRESS" }, { "ProgressValue", 5 } },
    };
    const QString out = bench.root().file(QStringLiteral("/tmp/curl.out"));
    int answered = 0;
    QStringList accepted;
    for (int n = 0; !ended() && n < 400; ++n) {
        QJsonObject request;
        if (n % 5 == 4) {
            writeFile(bench.root().file(QStringLiteral("/storage/web.swu")), "package");
            request = { { "msgType", "StartFirmwareUpdate" }, { "swuFile", "web.swu" } };
        } else {
            request = { { "msgType", "SetSoftwareUpdateStatus" }, { "data", writes.at(n % writes.size()) } };
        }
        const bool inCheck = !bench.controller()->isIdle();
        const CurlAnswer answer
            = curlRequest(front.port(), QStringLiteral("/json"),
                          { QStringLiteral("--data-binary"), QString::fromUtf8(QJsonDocument(request).toJson()) }, out);
        const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
        if (answer.status == 200 && inCheck && statesAtEnd.isEmpty()) {
            ++answered;
            if (reply.value(QStringLiteral("success")).toBool())
                accepted << QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
        }
        QTest::qWait(100);
    }
    QVERIFY(ended());
    QVERIFY2(answered >= 3, qPrintable(QString::number(answered)));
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
