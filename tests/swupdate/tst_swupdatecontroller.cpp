#include "AppTestSupport.h"
#include "BoardSimulator.h"
#include "DeviceInfoCollector.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspProtocolStack.h"
#include "McuDriver.h"
#include "SimMcuTunnel.h"
#include "SwUpdateController.h"
#include "SwUpdateStateFile.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

using namespace AppTest;
using MS = MainStatemachine;
using SW = SwUpdateController;
using NT = ZyrSqliteTypes;

namespace {

const QByteArray EspVersion = "2.0.0";
const QByteArray EspBuild = "5";
const QString EspExpected = QStringLiteral("2.0.0-5");
const QString McuExpected = QStringLiteral("3.1.0");
const QByteArray Rootfs = "7-release-a1b2";

} // namespace

// The real composition of ZyrUi on a PC root, with the simulated board where a test needs
// it. Each "start" is a start of the program: construct, then the event loop runs.
class Bench
{
public:
    Bench()
    {
        writeFile(root().file(QStringLiteral("/usr/local/img/EspFirmwareConfig.json")),
                  "{\"VERSION_NO\": \"" + EspVersion + "\", \"BUILD_NO\": \"" + EspBuild
                      + "\", \"FILE\": \"EspFirmware.bin\"}");
        espImage = QByteArray(1200, 'e');
        writeFile(root().file(QStringLiteral("/usr/local/img/EspFirmware.bin")), espImage);
        for (int type = 0; type < 4; ++type) {
            writeFile(root().file(QStringLiteral("/usr/local/img/McuFirmwareConfig%1.json").arg(type)),
                      "{\"SwVersion\": \"" + McuExpected.toUtf8() + "\", \"FirmwareFile\": \"McuFirmware.bin\"}");
        }
        writeFile(root().file(QStringLiteral("/usr/local/img/McuFirmware.bin")), QByteArray(700, 'm'));
        setRootfs(Rootfs, Rootfs);
    }

    const TestRoot& root() const { return frame.root; }

    void setRootfs(const QByteArray& installed, const QByteArray& nominal)
    {
        writeFile(root().file(QStringLiteral("/etc/issue")), "Welcome to QAL_ZYR." + installed + " \\n \\l\n");
        writeFile(root().file(QStringLiteral("/storage/rootfs_version")), "Welcome to QAL_ZYR." + nominal + " \\n \\l\n");
    }

    void writeState(const QString& process, const QString& state, const QString& reason = QString())
    {
        QVERIFY(SwUpdateStateFile::write(SW::stateFilePath(), process, state, reason, false, 0));
    }

    QJsonObject stateFile() const { return readJson(SW::stateFilePath()); }

    // The board answers with the given versions; an empty ESP version keeps it silent.
    void attachBoard(const QString& espVersion, const QString& mcuVersion)
    {
        board.reset(new BoardSimulator);
        QVERIFY(board->open());
        board->esp()->setFirmwareVersion(espVersion);
        board->esp()->setRestartTime(200);
        auto tunnel = std::make_unique<SimMcuTunnel>(board->esp());
        tunnel->mcu()->setProductId(QStringLiteral("MCU-1"), QStringLiteral("42"), QStringLiteral("1"), mcuVersion);
        mcu = tunnel->mcu();
        board->setMcu(std::move(tunnel));
    }

    // Starts the program; the intervals are set before the event loop reads the file.
    MS* start(int pollMs = 10)
    {
        states.clear();
        infos.clear();
        MS* ms = frame.construct();
        SW::Intervals i = Frame::shortSwUpdateIntervals();
        i.interfacePollMs = pollMs;
        // Longer than the board's restart, as on the grinder.
        i.interfaceInterruptMs = 400;
        controller()->setIntervals(i);
        QObject::connect(controller(), &SW::swUpdateStateChanged, controller(),
                         [this] { states << SW::swUpdateStateString(controller()->swUpdateState()); });
        QObject::connect(controller(), &SW::swUpdateInfoChanged, controller(),
                         [this] { infos << controller()->swUpdateInfo(); });
        if (board) {
            EspProtocolStack* stack = ms->espDriver()->protocolStack();
            stack->setPingInterval(50);
            stack->setAliveTimeout(300);
            stack->setAliveDelay(50);
            ms->espDriver()->espMcuDriver()->mcuDriver()->setHmiStatusInterval(50);
            ms->setSerialPort(board->portName());
        }
        return ms;
    }

    void stop()
    {
        if (frame.machine)
            QObject::disconnect(controller(), nullptr, nullptr, nullptr);
        frame.machine.reset();
    }

    SW* controller() const { return frame.machine->swUpdateController(); }
    bool waitForState(SW::SwUpdateStates state, int timeoutMs = 10000)
    {
        return Frame::waitFor([this, state] { return controller()->swUpdateState() == state; }, timeoutMs);
    }
    // Idle again and the program back in a grinding mode.
    bool waitForIdle(int timeoutMs = 10000)
    {
        return Frame::waitFor(
            [this] {
                return controller()->isIdle() && frame.machine->zyrMainstate() != MS::ZYR_SWUPDATE
                    && stateFile().value(QStringLiteral("State")).toString() == QLatin1String("IDLE");
            },
            timeoutMs);
    }
    bool listed(NT::SqliteNotificationType type) const
    {
        return frame.machine->notificationCenter()->isListed(type);
    }

    Frame frame;
    std::unique_ptr<BoardSimulator> board;
    SimMcu* mcu = nullptr;
    QByteArray espImage;
    QStringList states;
    QStringList infos;
};

class TestSwUpdateController : public QObject
{
    Q_OBJECT

private slots:
    void stateNames_data();
    void stateNames();
    void firstStartWithoutFile();
    void startupProcessFromFile_data();
    void startupProcessFromFile();
    void corruptFile();
    void refusedTransitionEndsIdle();
    void unchangedStateOnlyUpdatesProgress();
    void lockedFileIsNotOverwritten();
    void secondProcessDrivesInstallation();
    void silentBoardPlainStart();
    void versionsEqual();
    void espVersionDiffers();
    void mcuVersionDiffers();
    void espUpdateFailures_data();
    void espUpdateFailures();
    void stepTimeouts_data();
    void stepTimeouts();
    void rootfsCheck_data();
    void rootfsCheck();
    void rebootEndsInUpdateCompleted();
    void failedCheckRollsBack_data();
    void failedCheckRollsBack();
    void restartInEveryStateReachesAnEnd_data();
    void restartInEveryStateReachesAnEnd();
    void stalledInstallationFails_data();
    void stalledInstallationFails();
    void acknowledge();
};

void TestSwUpdateController::stateNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("idle") << "IDLE" << int(SW::SWUPDATE_IDLE);
    QTest::newRow("timeout") << "UPDATE_TIMEOUT" << int(SW::SWUPDATE_TIMEOUT);
    QTest::newRow("enumerator name is no file name") << "TIMEOUT" << int(SW::SWUPDATE_INIT);
    QTest::newRow("letter case") << "Idle" << int(SW::SWUPDATE_IDLE + SW::SWUPDATE_INIT);
    QTest::newRow("init") << "INIT" << int(SW::SWUPDATE_INIT);
    QTest::newRow("empty") << "" << int(SW::SWUPDATE_INIT);
}

void TestSwUpdateController::stateNames()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    const int expected = state > SW::SWUPDATE_INIT ? int(SW::SWUPDATE_INIT) : state;
    if (expected == SW::SWUPDATE_INIT)
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("unknown state detected \"%1\"").arg(text)));
    QCOMPARE(int(SW::convertStringToSwUpdateState(text)), expected);
    for (int s = SW::SWUPDATE_IDLE; s <= SW::SWUPDATE_TIMEOUT; ++s)
        QCOMPARE(SW::convertStringToSwUpdateState(SW::swUpdateStateString(SW::SwUpdateStates(s))), SW::SwUpdateStates(s));
    QCOMPARE(SW::convertStringToSwUpdateProcess(QStringLiteral("Rollback")), SW::SWU_PROCESS_ROLLBACK);
    QCOMPARE(SW::convertStringToSwUpdateProcess(QStringLiteral("update")), SW::SWU_PROCESS_NORMAL);
}

void TestSwUpdateController::firstStartWithoutFile()
{
    Bench bench;
    QFile::remove(SW::stateFilePath());
    MS* ms = bench.start();
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_SWUPDATE);
    QVERIFY(!bench.controller()->isIdle());
    QVERIFY(bench.waitForIdle());
    // No board: both links are missing, the plain start goes on to normal operation.
    QCOMPARE(bench.states,
             QStringList({ "ESP_CHECK_INTERFACE", "ESP_INTERFACE_FAILED", "MCU_CHECK_INTERFACE", "MCU_INTERFACE_FAILED",
                           "STARTUP_FAILED", "IDLE" }));
    const QJsonObject file = bench.stateFile();
    QCOMPARE(file.value(QStringLiteral("Process")).toString(), QStringLiteral("Normal"));
    QVERIFY(bench.listed(NT::SqliteNotificationType_ESP_INTERFACE_FAILED));
    QVERIFY(bench.listed(NT::SqliteNotificationType_MCU_INTERFACE_FAILED));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

void TestSwUpdateController::startupProcessFromFile_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("checkProcess");
    QTest::addColumn<QString>("info");
    QTest::newRow("after an installation") << "Update" << "REBOOT" << int(SW::SWU_PROCESS_UPDATE)
                                           << "Continue update after reboot";
    QTest::newRow("after a roll-back") << "Rollback" << "REBOOT" << int(SW::SWU_PROCESS_ROLLBACK)
                                       << "Continue update after reboot";
    QTest::newRow("left by a failed upload") << "Update" << "IDLE" << int(SW::SWU_PROCESS_NORMAL) << "Grinder startup";
    QTest::newRow("unknown process") << "Install" << "REBOOT" << int(SW::SWU_PROCESS_NORMAL) << "Grinder startup";
}

void TestSwUpdateController::startupProcessFromFile()
{
    QFETCH(QString, process);
    QFETCH(QString, state);
    QFETCH(int, checkProcess);
    QFETCH(QString, info);
    Bench bench;
    bench.writeState(process, state);
    bench.start();
    QCOMPARE(bench.controller()->swUpdateState(), SW::SWUPDATE_STARTUP_CHECK);
    QCOMPARE(int(bench.controller()->swUpdateProcess()), checkProcess);
    QCOMPARE(bench.controller()->swUpdateInfo(), info);
    QCOMPARE(bench.controller()->swUpdateHeadline(),
             checkProcess == SW::SWU_PROCESS_UPDATE     ? QStringLiteral("Software update:")
                 : checkProcess == SW::SWU_PROCESS_ROLLBACK ? QStringLiteral("Update roll-back:")
                                                            : QString());
    QVERIFY(!bench.controller()->isUpdateCompScreen());
}

void TestSwUpdateController::corruptFile()
{
    Bench bench;
    writeFile(SW::stateFilePath(), "[]");
    bench.start();
    // No check: the file becomes a plain idle one and INIT goes straight to IDLE.
    QVERIFY(bench.waitForIdle());
    QCOMPARE(bench.states, QStringList({ "IDLE" }));
    QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Normal"));

    // While running: the notification stays until a valid reading.
    writeFile(SW::stateFilePath(), "{");
    QTRY_VERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED));
    QVERIFY(bench.controller()->isIdle());
    bench.writeState(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"));
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_IN_PROGRESS));
    QVERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED));
}

void TestSwUpdateController::refusedTransitionEndsIdle()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    bench.states.clear();
    // REBOOT may not follow IDLE: no reboot, the file is put back to a plain idle.
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    QVERIFY(Frame::waitFor([&] {
        const QJsonObject f = bench.stateFile();
        return f.value(QStringLiteral("State")).toString() == QLatin1String("IDLE")
            && f.value(QStringLiteral("Process")).toString() == QLatin1String("Normal");
    }));
    QVERIFY(bench.controller()->isIdle());
    QVERIFY(bench.states.isEmpty());
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
}

void TestSwUpdateController::unchangedStateOnlyUpdatesProgress()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    QSignalSpy started(bench.controller(), &SW::swUpdateStarted);
    bench.writeState(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"));
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_IN_PROGRESS));
    QTRY_COMPARE(bench.frame.machine->zyrMainstate(), MS::ZYR_SWUPDATE);
    QVERIFY(bench.controller()->progressRequired());
    QVERIFY(SwUpdateStateFile::write(SW::stateFilePath(), QStringLiteral("Update"),
                                     QStringLiteral("UPLOAD_IN_PROGRESS"), QString(), true, 40));
    QTRY_COMPARE(bench.controller()->progressValue(), 40);
    QCOMPARE(started.count(), 1);
}

void TestSwUpdateController::lockedFileIsNotOverwritten()
{
    Bench bench;
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    // Another program holds the lock while we start: the file is read once it is free,
    // not replaced by an idle one.
    QProcess holder;
    holder.start(QStringLiteral(SWUPDATE_WRITER), { QStringLiteral("holdlock"), SW::stateFilePath(), QStringLiteral("1500") });
    QVERIFY(holder.waitForReadyRead(5000));
    bench.start();
    QVERIFY(bench.waitForState(SW::SWUPDATE_ESP_CHECK_INTERFACE, 8000));
    QCOMPARE(bench.controller()->swUpdateProcess(), SW::SWU_PROCESS_UPDATE);
    QTRY_COMPARE(holder.state(), QProcess::NotRunning);
    QCOMPARE(holder.exitCode(), 0);
}

void TestSwUpdateController::secondProcessDrivesInstallation()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    bench.states.clear();
    // What the web API does to install a package: mark the upload and start the script.
    writeFile(bench.root().file(QStringLiteral("/storage/update.swu")), "package");
    bench.controller()->setSwUploadCompletedState();
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_COMPLETED));
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYR_ROOT"), bench.root().path());
    env.insert(QStringLiteral("SWUPDATE_WRITER"), QStringLiteral(SWUPDATE_WRITER));
    env.insert(QStringLiteral("ROOTFS_VERSION"), QString::fromLatin1(Rootfs));
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(FAKE_START_UPDATE),
                 { QStringLiteral("-p"), bench.root().file(QStringLiteral("/storage/update.swu")) });
    QVERIFY(Frame::waitFor([&] { return countCalls(bench.root(), QStringLiteral("reboot")) == 1; }));
    QTRY_COMPARE(script.state(), QProcess::NotRunning);
    QCOMPARE(script.exitCode(), 0);
    QCOMPARE(bench.states,
             QStringList({ "UPLOAD_COMPLETED", "EVALUATE_PACKAGE", "UNPACK_ROOTFS", "UNPACK_APPLICATION", "REBOOT" }));
    QCOMPARE(bench.controller()->swUpdateInfo(), QStringLiteral("Reboot system"));
    QCOMPARE(bench.frame.machine->zyrMainstate(), MS::ZYR_SWUPDATE);

    // The system comes back: the check runs in the update process. Without a board it
    // fails and the previous software is restored.
    bench.stop();
    bench.start();
    QVERIFY(Frame::waitFor([&] { return countCalls(bench.root(), QStringLiteral("reboot")) == 2; }));
    QVERIFY(bench.root().calls().contains(QStringLiteral("rollback app")));
    QVERIFY(!QFile::exists(bench.root().file(QStringLiteral("/storage/update.swu"))));
    QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
}

void TestSwUpdateController::silentBoardPlainStart()
{
    Bench bench;
    bench.attachBoard(QString(), McuExpected);
    bench.board->esp()->setPongsEnabled(false);
    bench.start(50);
    QVERIFY(bench.waitForIdle());
    QVERIFY(bench.states.contains(QStringLiteral("ESP_INTERFACE_FAILED")));
    QVERIFY(bench.states.contains(QStringLiteral("MCU_INTERFACE_FAILED")));
    QVERIFY(bench.listed(NT::SqliteNotificationType_MCU_INTERFACE_FAILED));
    // The grinder is usable: a grinding mode, and the board that wakes up later is used.
    QVERIFY(bench.frame.machine->zyrMainstate() != MS::ZYR_SWUPDATE);
    bench.board->esp()->setPongsEnabled(true);
    QVERIFY(Frame::waitFor([&] { return bench.frame.machine->espDriver()->isConnected(); }));
}

void TestSwUpdateController::versionsEqual()
{
    Bench bench;
    bench.attachBoard(EspExpected, McuExpected);
    bench.start(250);
    QVERIFY(bench.waitForIdle());
    QCOMPARE(bench.states,
             QStringList({ "ESP_CHECK_INTERFACE", "ESP_CHECK_VERSION", "MCU_CHECK_INTERFACE", "MCU_CHECK_VERSION",
                           "CHECK_ROOTFS", "STARTUP_COMPLETED", "IDLE" }));
    QCOMPARE(bench.board->esp()->swUpdate().commandCount, 0);
}

void TestSwUpdateController::espVersionDiffers()
{
    Bench bench;
    bench.attachBoard(QStringLiteral("1.9.0-4"), McuExpected);
    bench.board->esp()->setUpdateVersion(EspExpected);
    bench.start(250);
    QList<int> progress;
    QObject::connect(bench.controller(), &SW::swProgressValueChanged, bench.controller(),
                     [&] { progress << bench.controller()->progressValue(); });
    QVERIFY(bench.waitForIdle(20000));
    QCOMPARE(bench.states,
             QStringList({ "ESP_CHECK_INTERFACE", "ESP_CHECK_VERSION", "ESP_UPDATE_IN_PROGRESS", "ESP_VALIDATE_VERSION",
                           "MCU_CHECK_INTERFACE", "MCU_CHECK_VERSION", "CHECK_ROOTFS", "STARTUP_COMPLETED", "IDLE" }));
    QCOMPARE(bench.board->esp()->swUpdate().firmwareVersion, EspExpected);
    QCOMPARE(bench.frame.machine->deviceInfoCollector()->espSwVersion(), EspExpected);
    QCOMPARE(bench.board->esp()->swUpdate().image, bench.espImage);
    // 1200 bytes: chunks of 500, 500 and 200 bytes.
    QCOMPARE(progress, QList<int>({ 42, 84, 101 }));
    QCOMPARE(bench.frame.query(QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 34")), QStringLiteral("1"));
}

void TestSwUpdateController::mcuVersionDiffers()
{
    Bench bench;
    bench.attachBoard(EspExpected, QStringLiteral("3.0.9"));
    // The simulated MCU runs the image it took after its restart.
    QByteArray received;
    QObject::connect(bench.mcu, &SimMcu::firmwareReceived, bench.mcu, [&](const QByteArray& image) {
        received = image;
        bench.mcu->setProductId(QStringLiteral("MCU-1"), QStringLiteral("42"), QStringLiteral("1"), McuExpected);
    });
    bench.start(250);
    QVERIFY(bench.waitForIdle(20000));
    QCOMPARE(bench.states,
             QStringList({ "ESP_CHECK_INTERFACE", "ESP_CHECK_VERSION", "MCU_CHECK_INTERFACE", "MCU_CHECK_VERSION",
                           "MCU_UPDATE_IN_PROGRESS", "MCU_VALIDATE_VERSION", "CHECK_ROOTFS", "STARTUP_COMPLETED",
                           "IDLE" }));
    QCOMPARE(received, QByteArray(700, 'm'));
    QCOMPARE(bench.frame.machine->deviceInfoCollector()->mcuSwVersion(), McuExpected);
}

void TestSwUpdateController::espUpdateFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("notification");
    QTest::newRow("refused") << "refuse" << int(NT::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_FAILED);
    QTest::newRow("no image") << "noimage" << int(NT::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_TIMEOUT);
    QTest::newRow("wrong version afterwards") << "version"
                                              << int(NT::SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_FAILED);
}

void TestSwUpdateController::espUpdateFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, notification);
    Bench bench;
    bench.attachBoard(QStringLiteral("1.9.0-4"), McuExpected);
    if (fault == QLatin1String("refuse"))
        bench.board->esp()->failNextUpdateCommand();
    else if (fault == QLatin1String("noimage"))
        QFile::remove(bench.root().file(QStringLiteral("/usr/local/img/EspFirmware.bin")));
    else
        bench.board->esp()->setUpdateVersion(QStringLiteral("2.0.0-4"));
    bench.start(250);
    QVERIFY(bench.waitForIdle(20000));
    QVERIFY(bench.states.contains(QStringLiteral("ESP_UPDATE_FAILED")));
    QCOMPARE(bench.states.mid(bench.states.size() - 2), QStringList({ "STARTUP_FAILED", "IDLE" }));
    QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
    QVERIFY(bench.infos.contains(QStringLiteral("Startup failed!\nDriver board update failed")));
    // Every failure leaves the board with an aborted transfer.
    QVERIFY(!bench.board->esp()->swUpdate().inProgress);
}

void TestSwUpdateController::stepTimeouts_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("notification");
    QTest::newRow("ESP version never reported") << "espinfo" << "Timeout: ESP check version"
                                                << int(NT::SqliteNotificationType_STARTUP_ESP_CHECK_VERSION_TIMEOUT);
    QTest::newRow("MCU version never reported") << "mcuinfo" << "Timeout: MCU check version"
                                                << int(NT::SqliteNotificationType_STARTUP_MCU_CHECK_VERSION_TIMEOUT);
    QTest::newRow("MCU silent during its update") << "mcuupdate" << "Timeout: MCU update in progress"
                                                  << int(NT::SqliteNotificationType_SW_UPDATE_MCU_UPDATE_TIMEOUT);
}

void TestSwUpdateController::stepTimeouts()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, notification);
    Bench bench;
    bench.attachBoard(EspExpected, fault == QLatin1String("mcuupdate") ? QStringLiteral("3.0.9") : McuExpected);
    if (fault == QLatin1String("espinfo"))
        bench.board->esp()->setEeprom("P", "S", false);
    else if (fault == QLatin1String("mcuinfo"))
        bench.mcu->setIgnoredRequest(UpppMcu::MsgTypeProductId, true);
    else
        QObject::connect(bench.mcu, &SimMcu::frameReceived, bench.mcu, [&](int type, int, const QByteArray&) {
            if (type == UpppMcu::MsgTypeSwUpdateStart)
                bench.mcu->setSilent(true);
        });
    bench.start(250);
    QVERIFY(bench.waitForIdle(20000));
    QVERIFY(bench.states.contains(QStringLiteral("UPDATE_TIMEOUT")));
    QVERIFY(bench.infos.contains(QStringLiteral("Timeout due to: ") + reason));
    QVERIFY(bench.infos.contains(QStringLiteral("Startup failed!\n") + reason));
    QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
}

void TestSwUpdateController::rootfsCheck_data()
{
    QTest::addColumn<QByteArray>("installed");
    QTest::addColumn<QByteArray>("nominal");
    QTest::addColumn<bool>("passes");
    QTest::newRow("equal") << Rootfs << Rootfs << true;
    QTest::newRow("differ") << Rootfs << QByteArray("7-release-a1b3") << false;
    QTest::newRow("differ in case") << Rootfs << QByteArray("7-release-A1B2") << false;
    QTest::newRow("no match in either") << QByteArray("x") << QByteArray("x") << false;
    QTest::newRow("nominal missing") << Rootfs << QByteArray() << true;
}

void TestSwUpdateController::rootfsCheck()
{
    QFETCH(QByteArray, installed);
    QFETCH(QByteArray, nominal);
    QFETCH(bool, passes);
    Bench bench;
    bench.setRootfs(installed, nominal);
    if (nominal.isEmpty())
        QFile::remove(bench.root().file(QStringLiteral("/storage/rootfs_version")));
    SW controller;
    QCOMPARE(controller.checkRootfs(), passes);
    // A missing nominal version is taken from the installed one.
    QVERIFY(QFile::exists(bench.root().file(QStringLiteral("/storage/rootfs_version"))));
}

void TestSwUpdateController::rebootEndsInUpdateCompleted()
{
    Bench bench;
    bench.attachBoard(EspExpected, McuExpected);
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    writeFile(bench.root().file(QStringLiteral("/usr/local/bin/QAL-ZYR-S01-Version.json")),
              R"({"VERSION_NO": "4.2.0", "BUILD_NO": "17"})");
    bench.start(250);
    QVERIFY(bench.waitForIdle(20000));
    QVERIFY(bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_COMPLETED));
    QCOMPARE(bench.frame.query(QStringLiteral("SELECT context FROM events WHERE event_type_id = 4")),
             QStringLiteral("4.2.0/Build 17"));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

void TestSwUpdateController::failedCheckRollsBack_data()
{
    QTest::addColumn<QString>("rollbackStub");
    QTest::addColumn<QList<int>>("notifications");
    QTest::newRow("roll-back works") << QString() << QList<int>();
    QTest::newRow("app roll-back fails")
        << "[ \"$1\" = app ] && exit 3; exit 0" << QList<int>({ NT::SqliteNotificationType_SW_UPDATE_ROLLBACK_APP_FAILED });
    QTest::newRow("both fail") << "exit 1"
                               << QList<int>({ NT::SqliteNotificationType_SW_UPDATE_ROLLBACK_APP_FAILED,
                                               NT::SqliteNotificationType_SW_UPDATE_ROLLBACK_ROOTFS_FAILED });
}

void TestSwUpdateController::failedCheckRollsBack()
{
    QFETCH(QString, rollbackStub);
    QFETCH(QList<int>, notifications);
    Bench bench;
    if (!rollbackStub.isEmpty())
        bench.root().installStub(QStringLiteral("rollback"), rollbackStub);
    // The new software's root file system is not the one the package announced.
    bench.setRootfs(Rootfs, "7-release-ffff");
    bench.writeState(QStringLiteral("Update"), QStringLiteral("REBOOT"));
    QFile::copy(bench.root().file(QStringLiteral("/usr/local/img/EspFirmwareConfig.json")),
                bench.root().file(QStringLiteral("/config/mcu_ignored")));
    bench.start();
    QVERIFY(Frame::waitFor([&] { return countCalls(bench.root(), QStringLiteral("reboot")) == 1; }));
    if (rollbackStub.isEmpty())
        QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
                 QStringList({ "rollback app", "rollback rootfs" }));
    QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("REBOOT"));
    QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_STARTUP_FAILED));
    QVERIFY(bench.listed(NT::SqliteNotificationType_STARTUP_ROOTFS_VERSION_FAILED));
    for (int n : notifications)
        QVERIFY(bench.listed(NT::SqliteNotificationType(n)));

    // The restored software passes its check and reports the roll-back.
    bench.stop();
    bench.setRootfs(Rootfs, Rootfs);
    bench.start();
    QVERIFY(bench.waitForIdle());
    QVERIFY(bench.states.contains(QStringLiteral("UPDATE_FAILED")));
    QVERIFY(bench.listed(NT::SqliteNotificationType_SW_UPDATE_ROLLED_BACK));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 1);
}

void TestSwUpdateController::restartInEveryStateReachesAnEnd_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("end");
    // The check passes (MCU ignored, no driver board, equal root file systems).
    for (int s = SW::SWUPDATE_IDLE; s <= SW::SWUPDATE_INIT; ++s) {
        const QString name = SW::swUpdateStateString(SW::SwUpdateStates(s));
        const bool checkStep = (s >= SW::SWUPDATE_STARTUP_CHECK && s <= SW::SWUPDATE_STARTUP_FAILED)
            || s == SW::SWUPDATE_TIMEOUT || s == SW::SWUPDATE_REBOOT;
        QTest::newRow(qPrintable(QStringLiteral("Update ") + name))
            << "Update" << name << (checkStep ? "UPDATE_COMPLETED" : "IDLE");
    }
    QTest::newRow("Rollback REBOOT") << "Rollback" << "REBOOT" << "UPDATE_FAILED";
    QTest::newRow("Rollback MCU_CHECK_VERSION") << "Rollback" << "MCU_CHECK_VERSION" << "UPDATE_FAILED";
}

void TestSwUpdateController::restartInEveryStateReachesAnEnd()
{
    QFETCH(QString, process);
    QFETCH(QString, state);
    QFETCH(QString, end);
    Bench bench;
    writeFile(bench.root().file(QStringLiteral("/config/mcu_ignored")), "");
    // The program was killed while the file held this state.
    bench.writeState(process, state);
    bench.start();
    QVERIFY(bench.waitForIdle());
    if (end != QLatin1String("IDLE"))
        QVERIFY2(bench.states.contains(end), qPrintable(bench.states.join(QLatin1Char(' '))));
    else
        QVERIFY(!bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

void TestSwUpdateController::stalledInstallationFails_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("notification");
    QTest::newRow("upload") << "UPLOAD_IN_PROGRESS" << int(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
    QTest::newRow("waiting for the script") << "UPLOAD_COMPLETED" << int(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
    QTest::newRow("evaluation") << "EVALUATE_PACKAGE" << int(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED);
    QTest::newRow("image 1") << "UNPACK_ROOTFS" << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED);
    QTest::newRow("image 2") << "UNPACK_APPLICATION"
                             << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED);
}

void TestSwUpdateController::stalledInstallationFails()
{
    QFETCH(QString, state);
    QFETCH(int, notification);
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    SW::Intervals i = bench.controller()->intervals();
    i.uploadTimeoutMs = 300;
    i.installStepTimeoutMs = 300;
    bench.controller()->setIntervals(i);
    // The road of an installation up to the state that stalls.
    const QStringList road = { "UPLOAD_COMPLETED", "EVALUATE_PACKAGE", "UNPACK_ROOTFS", "UNPACK_APPLICATION" };
    for (const QString& step : road.mid(0, qMax(0, road.indexOf(state)))) {
        bench.writeState(QStringLiteral("Update"), step);
        QVERIFY(bench.waitForState(SW::convertStringToSwUpdateState(step)));
    }
    bench.writeState(QStringLiteral("Update"), state);
    QVERIFY(bench.waitForState(SW::convertStringToSwUpdateState(state)));
    // The uploader or the script is gone: no more words from it.
    QVERIFY(bench.waitForIdle(3000));
    QVERIFY(bench.listed(NT::SqliteNotificationType(notification)));
}

void TestSwUpdateController::acknowledge()
{
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    QTest::ignoreMessage(QtWarningMsg,
                         "SwUpdateController::userAcknowlegeCall() receive acknowledge in illegal state \"IDLE\"");
    bench.controller()->userAcknowlegeCall();
    QCOMPARE(bench.stateFile().value(QStringLiteral("State")).toString(), QStringLiteral("IDLE"));
}

QTEST_MAIN(TestSwUpdateController)
#include "tst_swupdatecontroller.moc"
