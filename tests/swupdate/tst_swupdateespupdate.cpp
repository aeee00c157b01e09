// The driver-board firmware transfer against the simulated board: refusals, damaged or
// missing images, lost answers and a wrong version afterwards.
#include "SwUpdateTestSupport.h"

using namespace SwUpdateTest;
using SwUpdateCmd = ZyrProtocol::Payload::SwUpdateCmd;

// Qt Test pairs each test with the slot of the same name ending in _data and runs it once per row.
// Every run builds its own Bench, sets up the fault, starts the controller and judges the result
// once it is idle.
class TestSwUpdateEspUpdate : public QObject
{
    Q_OBJECT

private slots:
    void espUpdateFailures_data();
    void espUpdateFailures();
    void lostAnswers_data();
    void lostAnswers();
};

void TestSwUpdateEspUpdate::espUpdateFailures_data()
{
    // The test compares this key as text and has no check for unknown ones: a key other than
    // refuse, noimage or damaged runs as the wrong-version case.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("notification");
    QTest::newRow("refused") << "refuse" << int(NT::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_FAILED);
    QTest::newRow("no image") << "noimage" << int(NT::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_TIMEOUT);
    QTest::newRow("image damaged") << "damaged" << int(NT::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_FAILED);
    QTest::newRow("wrong version afterwards")
        << "version" << int(NT::SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_FAILED);
}

void TestSwUpdateEspUpdate::espUpdateFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, notification);
    Bench bench;
    ZYR_VERIFY_CALL(bench.attachBoard(QStringLiteral("1.9.0-4"), McuExpected));
    // The fault must be in place before the start below. The damaged image differs by one byte at
    // offset 600 and keeps its length; it is made from a copy, so bench.espImage stays intact.
    if (fault == QLatin1String("refuse"))
        bench.board->esp()->failNextUpdateCommand();
    else if (fault == QLatin1String("noimage"))
        QFile::remove(bench.root().file(QStringLiteral("/usr/local/img/EspFirmware.bin")));
    else if (fault == QLatin1String("damaged"))
        writeFile(bench.root().file(QStringLiteral("/usr/local/img/EspFirmware.bin")),
                  QByteArray(bench.espImage).replace(600, 1, "x"));
    else
        writeFile(bench.root().file(QStringLiteral("/usr/local/img/EspFirmware.bin")),
                  EspBoardSim::makeFirmwareImage("body", QStringLiteral("2.0.0-4")));
    bench.start(250);
    if (fault == QLatin1String("noimage")) {
        // Nothing is sent: the step's time-out ends it.
        SW::Intervals i = bench.controller()->intervals();
        // 1.5 seconds ends the step well inside the 20-second wait for idle.
        i.transferTimeoutMs = 1500;
        bench.controller()->setIntervals(i);
    }
    QVERIFY(bench.waitForIdle(20000));
    QVERIFY(bench.states.contains(QStringLiteral("ESP_UPDATE_FAILED")));
    // Failing the driver board also fails the startup before the controller returns to idle; only
    // the last two states are compared, whatever came before.
    QCOMPARE(bench.states.mid(bench.states.size() - 2), QStringList({ "STARTUP_FAILED", "IDLE" }));
    QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
    QVERIFY(bench.infos.contains(QStringLiteral("Startup failed!\nDriver board update failed")));
    // Every failure leaves the board with an aborted transfer.
    QVERIFY(!bench.board->esp()->swUpdate().inProgress);
}

void TestSwUpdateEspUpdate::lostAnswers_data()
{
    QTest::addColumn<int>("lost");
    QTest::addColumn<bool>("updated");
    // Repeats count too: 1 + 2 + 1 + 1 + 1 + 1 = 7, and 1 + 11 + 1 = 13. An image of more than
    // three chunks would raise the first total but not the second.
    QTest::addColumn<int>("commands");
    // Begin, Data 0 twice, Data 1, Data 2, Finish, Restart.
    QTest::newRow("one answer lost") << 1 << true << 7;
    // Begin, Data 0 sent eleven times, Abort.
    QTest::newRow("never answered") << 1000 << false << 13;
}

void TestSwUpdateEspUpdate::lostAnswers()
{
    QFETCH(int, lost);
    QFETCH(bool, updated);
    QFETCH(int, commands);
    Bench bench;
    ZYR_VERIFY_CALL(bench.attachBoard(QStringLiteral("1.9.0-4"), McuExpected));
    bench.board->esp()->dropUpdateAnswers(SwUpdateCmd::Data, lost);
    bench.start(250);
    // As on the grinder: ten repeats of a chunk end before the step timeout does.
    SW::Intervals i = bench.controller()->intervals();
    // Both values go back to their defaults together, because whichever limit is reached first
    // decides which notification is listed.
    i.espDataMs = SW::Intervals().espDataMs;
    i.transferTimeoutMs = SW::Intervals().transferTimeoutMs;
    bench.controller()->setIntervals(i);
    QVERIFY(bench.waitForIdle(20000));
    QCOMPARE(bench.states.contains(QStringLiteral("ESP_UPDATE_FAILED")), !updated);
    QCOMPARE(bench.board->esp()->swUpdate().commandCount, commands);
    if (updated) {
        // The repeated chunk was written once.
        QCOMPARE(bench.board->esp()->swUpdate().image, bench.espImage);
        QCOMPARE(bench.board->esp()->swUpdate().firmwareVersion, EspExpected);
    } else {
        QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_FAILED));
        // Shows that the repeat limit ended the transfer, not the step's time-out.
        QVERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_TIMEOUT));
    }
}

QTEST_MAIN(TestSwUpdateEspUpdate)
#include "tst_swupdateespupdate.moc"
