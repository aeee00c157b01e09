// Scripted sessions of the simulated factory test client against ZyrKTest's state machine:
// each test step and test command, its answer, its result and the view it leaves.

#include "KTestStation.h"

#include "AgsaLongDurationTest.h"
#include "DddDriver.h"
#include "DeviceInfoCollector.h"
#include "DisplayController.h"
#include "EspDeviceDriver.h"
#include "EspTestSupport.h"
#include "FileFingerprint.h"
#include "SettingsSerializer.h"
#include "SimControl.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

using namespace KTestSupport;
using MS = KTest::MainStatemachine;

namespace {

// An int like the answers it is compared with, as QCOMPARE wants the same type on both sides.
const int Ack = SimKtestClient::Ack;

// A file that is missing or can't be opened gives an empty array, so a before-and-after comparison
// also works where there is no file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Missing or malformed JSON gives an empty object rather than an error.
QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

// Each test function and each data row gets a fresh Station and a fresh result spy from init(), so
// no view, count or calibration carries over. Steps go through the simulated client and the link;
// the tests then compare what the client received with what the state machine shows.
class TestKtestSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUp();
    void deviceInformation();
    void dddValue_data();
    void dddValue();
    void calibration_data();
    void calibration();
    void viewsAndVerdicts_data();
    void viewsAndVerdicts();
    void userDialogAndManualMove();
    void clientLoss_data();
    void clientLoss();
    void boardSimulatorCommands();
    void noClientAtStart();

private:
    std::unique_ptr<Station> m_station;
    // Results that reached the client since start-up; tests count on it starting at zero.
    std::unique_ptr<QSignalSpy> m_results;
};

void TestKtestSession::init()
{
    m_station = std::make_unique<Station>();
    // Starts with the discs at 100, the value boardSimulatorCommands() reads back. A failure here
    // ends the test before its body runs.
    QVERIFY(m_station->start(100));
    m_results = std::make_unique<QSignalSpy>(m_station->client.get(), &SimKtestClient::resultReceived);
}

void TestKtestSession::cleanup()
{
    // The spy watches the client that belongs to the station, so it goes first.
    m_results.reset();
    m_station.reset();
}

void TestKtestSession::startUp()
{
    MS* ms = m_station->ms.get();
    QCOMPARE(ms->testState(), MS::Unknown);
    QCOMPARE(ms->infoText(), QStringLiteral("QAL-ZYR-K01\nK-Test Software.\nWarte auf Testkommando!"));
    QCOMPARE(ms->userDialog(), QStringLiteral("Test Text!"));
    QCOMPARE(ms->positiveConfirmationText(), QStringLiteral("Ja"));
    QCOMPARE(ms->negativeConfirmationText(), QStringLiteral("Nein"));
    QCOMPARE(ms->displayController()->brightness(), 10);
    QVERIFY(!ms->agsaLongDurationTest()->loggingEnabled());
    QVERIFY(QFileInfo(m_station->root.file("/log/DorvaQoSivraAgsaLdtLogs")).isDir());
    QVERIFY(QFileInfo(m_station->root.file("/storage/DorvaQoSivraAgsaLdtLogs")).isDir());
    // No web tunnel at the station: frames for driver 11 find no driver.
    QVERIFY(!ms->espDriver()->httpServerDriver());
    QVERIFY(!ms->espDriver()->protocolStack()->registeredDriver(ZyrProtocol::DriverId::HttpServer));

    // A repeated state still notifies, so the screen resets its view.
    QSignalSpy stateChanged(ms, &MS::testStateChanged);
    // The value is the one already set; a setter that skipped unchanged values would emit nothing
    // and leave the count at 0.
    ms->setTestState(MS::Unknown);
    QCOMPARE(stateChanged.count(), 1);

    // The context properties the screen uses, published by a station with an engine.
    QQmlEngine engine;
    // A second state machine on the same root, this time with an engine. Being declared after the
    // engine, it is destroyed before it.
    MS withEngine(&engine);
    QQmlContext* context = engine.rootContext();
    const QList<QPair<const char*, QObject*>> expected = {
        { "mainStatemachine", &withEngine },
        { "dddCouple", withEngine.dddCouple() },
        { "ddd1Driver", withEngine.dddCoarseDriver() },
        { "ddd2Driver", withEngine.dddFineDriver() },
        { "deviceInfoCollector", withEngine.deviceInfoCollector() },
        { "displayController", withEngine.displayController() },
        { "agsaControl", withEngine.agsaControl() },
        { "agsaLongDurationTest", withEngine.agsaLongDurationTest() },
        { "mcuDriver", withEngine.mcuDriver() },
    };
    // Compares identity, not just presence: each name must lead to the object this very instance
    // owns and not to one of m_station's.
    for (const auto& entry : expected)
        QCOMPARE(context->contextProperty(QLatin1String(entry.first)).value<QObject*>(), entry.second);
    // For these names it is enough that some object is published.
    for (const char* name : { "pduDcHallMotorDriver", "agsaStepperMotorDriver", "ntcTempDriver", "wifiDriver",
                              "at24c16Driver", "spotLightDriver", "startStopLightDriver" })
        QVERIFY2(context->contextProperty(QLatin1String(name)).value<QObject*>(), name);
}

// Step 4 is answered with a message of its own. It neither changes the view nor sends a result, as
// the last two checks show.
void TestKtestSession::deviceInformation()
{
    Station& s = *m_station;
    QSignalSpy info(s.client.get(), &SimKtestClient::deviceInfoReceived);
    QCOMPARE(s.step(4), Ack);
    ZYR_TRY_VERIFY(info.count() > 0, 10000);
    DeviceInfoCollector* collector = s.ms->deviceInfoCollector();
    QCOMPARE(info.at(0).at(0).toString(), collector->zyrUiHwVersion());
    // Texts longer than their field (the serial's is 10 bytes) come whole.
    QCOMPARE(info.at(0).at(1).toString(), collector->zyrUiSerialNo());
    QCOMPARE(info.at(0).at(2).toString(), QStringLiteral("01.03"));
    QCOMPARE(info.at(0).at(3).toString(), collector->packageSwVersion());
    // Were the collector to hold its placeholder, the comparison above would pass with a
    // meaningless text, so a real serial is required.
    QVERIFY(collector->zyrUiSerialNo() != DeviceInfoCollector::c_strInvalid);
    QCOMPARE(s.ms->testState(), MS::Unknown);
    QVERIFY(m_results->isEmpty());
}

void TestKtestSession::dddValue_data()
{
    // The number of the sensor to break, or -1 for none.
    QTest::addColumn<int>("broken");
    QTest::addColumn<bool>("fineFailed");
    QTest::addColumn<bool>("coarseFailed");
    QTest::newRow("healthy") << -1 << false << false;
    QTest::newRow("fine sensor broken") << int(SimDiscSensors::Sensor::Fine) << true << false;
    QTest::newRow("coarse sensor broken") << int(SimDiscSensors::Sensor::Coarse) << false << true;
}

void TestKtestSession::dddValue()
{
    QFETCH(int, broken);
    QFETCH(bool, fineFailed);
    QFETCH(bool, coarseFailed);
    Station& s = *m_station;
    s.board.setDiscDistance(321);
    // The reading follows the simulated discs with a delay. Breaking a sensor or asking for the
    // value before it has settled would test an intermediate value.
    ZYR_TRY_VERIFY(s.settled(321), 10000);
    if (broken >= 0) {
        s.board.discSensors()->setBroken(SimDiscSensors::Sensor(broken), true);
        // The failure has to be noticed before the step is sent, or the answer would still carry
        // the healthy value.
        ZYR_TRY_VERIFY(s.ms->dddCouple()->isDddFailed(), 10000);
    }

    QSignalSpy ddd(s.client.get(), &SimKtestClient::dddValueReceived);
    QCOMPARE(s.step(9), Ack);
    ZYR_TRY_VERIFY(ddd.count() > 0, 10000);
    // The value as the couple has it (0 while a sensor has failed; the reading may move by
    // one unit), then the fine and the coarse sensor's failure.
    if (broken < 0)
        QVERIFY(std::abs(ddd.at(0).at(0).toInt() - 321) <= 1);
    else
        QCOMPARE(ddd.at(0).at(0).toInt(), 0);
    // With the fine sensor broken the client gets 0, true, false; with the coarse one 0, false,
    // true. This catches swapped flags.
    QCOMPARE(ddd.at(0).at(1).toBool(), fineFailed);
    QCOMPARE(ddd.at(0).at(2).toBool(), coarseFailed);
    QVERIFY(m_results->isEmpty());
}

void TestKtestSession::calibration_data()
{
    // "store" and "broken" select a branch in calibration(); "none" matches neither, so no file is
    // written.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("sensorBroken");
    QTest::newRow("settings of ZyrUi") << "store" << false;
    QTest::newRow("no settings file") << "none" << false;
    QTest::newRow("unreadable settings file") << "broken" << false;
    QTest::newRow("failed sensor") << "store" << true;
}

// Three endings: a failed sensor refuses the calibration and returns early; an unreadable file
// still gives a pass but is left alone; otherwise the angles are merged into the file, which is
// then checked key by key, through the settings store and through a re-read by the station.
void TestKtestSession::calibration()
{
    QFETCH(QString, settings);
    QFETCH(bool, sensorBroken);
    Station& s = *m_station;
    MS* ms = s.ms.get();
    const QString path = s.root.file(QStringLiteral("/config/ZyrSettings.json"));
    if (settings == QLatin1String("store")) {
        SettingsSerializer store;
        store.create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        QVERIFY(store.setDefaultSettings());
        // A value to recognise later: it must survive the station's writing of its two keys.
        store.setDisplayBrightness(77);
        QVERIFY(store.saveSettings());
    } else if (settings == QLatin1String("broken")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The closing brace is missing, so the text can't be parsed, though a person could still
        // rescue the values in it.
        f.write("{\"version\": 7, \"displayBrightness\": 77,");
    }
    // Kept in two forms: the bytes prove that a file was not touched, the object allows a
    // comparison without the calibration keys. Both must be read before the step is sent.
    const QByteArray before = readFile(path);
    const QJsonObject beforeObj = readJson(path);

    // Far from zero, so that the later reading of at most 1 can only come from the new zero point.
    s.board.setDiscDistance(250);
    ZYR_TRY_VERIFY(s.settled(250), 10000);
    if (sensorBroken) {
        s.board.discSensors()->setBroken(SimDiscSensors::Sensor::Coarse, true);
        ZYR_TRY_VERIFY(ms->dddCouple()->isDddFailed(), 10000);
    }
    // Has to capture before the step, since the message about the file is logged while the step is
    // handled.
    LogCapture log;
    QCOMPARE(s.step(10), Ack);
    QTRY_COMPARE(m_results->count(), 1);
    if (sensorBroken) {
        // Refused: the board is not calibrated, and the settings stay as they were.
        QCOMPARE(m_results->at(0).at(0).toBool(), false);
        QCOMPARE(ms->testState(), MS::InfoText);
        QCOMPARE(ms->infoText(), QStringLiteral("Kalibrierung DDD\nfehlgeschlagen!"));
        // Compared byte for byte; in this row the file was written by the store.
        QCOMPARE(readFile(path), before);
        return;
    }
    // The pass goes out whatever becomes of the file.
    QCOMPARE(m_results->at(0).at(0).toBool(), true);
    QCOMPARE(ms->testState(), MS::InfoText);
    QCOMPARE(ms->infoText(), QString::fromUtf8("Kalibrierung DDD\nausgeführt!"));
    // The discs' position is the new zero point.
    ZYR_TRY_VERIFY(ms->dddCouple()->dddValue() <= 1, 10000);

    const int coarse = ms->dddCoarseDriver()->calibrationAngle10thDeg();
    const int fine = ms->dddFineDriver()->calibrationAngle10thDeg();
    // One of the angles may happen to be 0, but not both: the re-read at the end would then prove
    // nothing.
    QVERIFY(coarse != 0 || fine != 0);
    if (settings == QLatin1String("broken")) {
        // ZyrUi's other settings are not thrown away for two keys.
        QCOMPARE(readFile(path), before);
        QCOMPARE(log.count("zyr.ktest", QStringLiteral("MainStatemachine::writeConfigData() cannot write config file")),
                 1);
        return;
    }

    // A missing key or a value that is no integer reads as -1 below, so it can't pass for an angle
    // of 0.
    QJsonObject written = readJson(path);
    QCOMPARE(written.value(QStringLiteral("ddd1CalibrationAngleDeg")).toInt(-1), coarse);
    QCOMPARE(written.value(QStringLiteral("ddd2CalibrationAngleDeg")).toInt(-1), fine);
    // The fingerprint must fit the new contents, so it has to be renewed with the file.
    QVERIFY(Runel::FileFingerprint(path).check());
    // Neither the group nor others may have read permission; the mask leaves the owner's bits out
    // of the comparison.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The two angles are taken out of both objects and the rest must be equal. Without a file
    // before, beforeObj is empty, so this also shows that nothing but the two keys was written.
    written.remove(QStringLiteral("ddd1CalibrationAngleDeg"));
    written.remove(QStringLiteral("ddd2CalibrationAngleDeg"));
    QJsonObject rest = beforeObj;
    rest.remove(QStringLiteral("ddd1CalibrationAngleDeg"));
    rest.remove(QStringLiteral("ddd2CalibrationAngleDeg"));
    QCOMPARE(written, rest);

    if (settings == QLatin1String("store")) {
        // ZyrUi's settings store takes the file as its own on its next start.
        SettingsSerializer store;
        store.create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // A load that succeeds shows that the store accepts what another program has written.
        QVERIFY(store.loadSettings());
        QCOMPARE(store.ddd1CalibrationAngle10thDeg(), coarse);
        QCOMPARE(store.ddd2CalibrationAngleq10thDeg(), fine);
        QCOMPARE(store.displayBrightness(), 77);
    }

    // The next start of the station reads the angles back.
    ms->dddCoarseDriver()->setCalibrationAngle10thDeg(0);
    ms->dddFineDriver()->setCalibrationAngle10thDeg(0);
    ms->readConfigData();
    QCOMPARE(ms->dddCoarseDriver()->calibrationAngle10thDeg(), coarse);
    QCOMPARE(ms->dddFineDriver()->calibrationAngle10thDeg(), fine);
}

void TestKtestSession::viewsAndVerdicts_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("state");
    // Steps that wait for the operator or just report have -1; switching the light on passes by
    // itself.
    QTest::addColumn<QString>("text");
    // -1: no result; else the result the step itself sends.
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("spotLightLit");

    // The null QString() means that the info text must stay as it was; viewsAndVerdicts() tests it
    // with isNull().
    QTest::newRow("test image") << 2 << int(MS::TestImage) << QString() << -1 << false;
    QTest::newRow("touch test") << 3 << int(MS::TouchTest) << QString() << -1 << false;
    QTest::newRow("spot light on") << 6 << int(MS::InfoText) << "Auslaufbeleuchtung an!" << 1 << true;
    QTest::newRow("time-out") << 8 << int(MS::InfoText)
                              << QString::fromUtf8("Abbruch Test\naufgrund\nZeitüberschreitung!") << -1 << false;
}

void TestKtestSession::viewsAndVerdicts()
{
    QFETCH(int, step);
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(bool, spotLightLit);
    Station& s = *m_station;
    // Taken before the step, for the rows that expect the text to be left alone.
    const QString idleText = s.ms->infoText();

    QCOMPARE(s.step(step), Ack);
    QTRY_COMPARE(int(s.ms->testState()), state);
    QCOMPARE(s.ms->infoText(), text.isNull() ? idleText : text);
    if (result >= 0) {
        QTRY_COMPARE(m_results->count(), 1);
        QCOMPARE(m_results->at(0).at(0).toBool(), result == 1);
    }
    if (spotLightLit)
        QTRY_VERIFY(s.board.esp()->spotLight().lit);

    // The operator's verdict (or a second one) goes out as it is.
    const int before = m_results->count();
    // False, because a result the step sent itself was true; the two can't be mistaken for each
    // other.
    s.ms->confirmTestStep(false);
    QTRY_COMPARE(m_results->count(), before + 1);
    QCOMPARE(m_results->last().at(0).toBool(), false);
    // A verdict reports to the client and leaves the view; the next step changes it.
    QCOMPARE(int(s.ms->testState()), state);
    if (spotLightLit) {
        // Sent while the light is on, to show that it goes out. For this row the results are then
        // the step's pass, the verdict and this pass, three in all.
        QCOMPARE(s.step(7), Ack);
        QTRY_COMPARE(m_results->count(), before + 2);
        QCOMPARE(m_results->last().at(0).toBool(), true);
        QCOMPARE(s.ms->infoText(), QStringLiteral("Auslaufbeleuchtung aus!"));
        QTRY_VERIFY(!s.board.esp()->spotLight().lit);
    }
}

void TestKtestSession::userDialogAndManualMove()
{
    Station& s = *m_station;
    // exchange() runs the sending lambda and returns the client's answer. An ACK just means that
    // the message was taken, so the view is waited for separately.
    QCOMPARE(s.exchange([&] { s.client->sendUserDialog(QString::fromUtf8("Mahlwerk läuft ruhig?")); }), Ack);
    QTRY_COMPARE(s.ms->testState(), MS::UserDialog);
    QCOMPARE(s.ms->userDialog(), QString::fromUtf8("Mahlwerk läuft ruhig?"));

    QCOMPARE(s.exchange([&] { s.client->sendMoveManual(412); }), Ack);
    QTRY_COMPARE(s.ms->testState(), MS::MoveManual);
    QCOMPARE(s.ms->targetDddValue(), ushort(412));
    // Nothing moves: the operator turns the adjustment and confirms on the screen.
    QVERIFY(!s.ms->agsaControl()->isRunning());
    // Neither the dialog nor the manual move may report a result before the operator has decided.
    QVERIFY(m_results->isEmpty());
}

void TestKtestSession::clientLoss_data()
{
    QTest::addColumn<bool>("productionTest");
    QTest::addColumn<QString>("text");
    QTest::newRow("in the user dialog") << false
                                        << QStringLiteral(
                                               "Test abgebrochen!\nKommunikation zum\nK-Test Client verloren.");
    QTest::newRow("in the production test")
        << true << QString::fromUtf8("AGSA Test\nfehlgeschlagen!\nFrühzeitiger Abbruch.");
}

// In both rows the client falls silent during a running test. The production test has its own text
// for an early end, which must not be replaced by the general one about the lost connection.
void TestKtestSession::clientLoss()
{
    QFETCH(bool, productionTest);
    QFETCH(QString, text);
    Station& s = *m_station;
    MS* ms = s.ms.get();
    // Shortens the wait for the loss.
    ms->mcuDriver()->setAliveTimeout(500);
    MS::Intervals intervals = Station::shortIntervals();
    // Five minutes, so that the production test can't reach its limit and pass before the loss is
    // noticed.
    intervals.productionTestLimitMs = 300000;
    ms->setIntervals(intervals);

    if (productionTest) {
        QCOMPARE(s.step(15), Ack);
        QTRY_COMPARE(ms->testState(), MS::AgsaTest);
    } else {
        QCOMPARE(s.exchange([&] { s.client->sendUserDialog(QStringLiteral("OK?")); }), Ack);
        QTRY_COMPARE(ms->testState(), MS::UserDialog);
    }
    // Created with the link up, so the first entry is the loss.
    QSignalSpy alive(ms->mcuDriver(), &McuDriver::mcuAliveChanged);
    s.mcu->setSilent(true);
    ZYR_TRY_VERIFY(!alive.isEmpty(), 10000);

    // Checked without waiting: the view has to change in the same handling as the loss.
    QCOMPARE(ms->testState(), MS::InfoText);
    QCOMPARE(ms->infoText(), text);
    QVERIFY(!ms->agsaLongDurationTest()->isRunning());
    // The motor is stopped through the simulated board, so its state may follow a little later
    // than the test's own.
    QTRY_VERIFY(!ms->agsaControl()->isRunning());
    QVERIFY(!ms->progressTimer().isActive());
    // An aborted test must not reach the client as a result.
    QVERIFY(m_results->isEmpty());
}

// A person drives the station of a PC run through ZyrBoardSim's control channel.
void TestKtestSession::boardSimulatorCommands()
{
    Station& s = *m_station;
    SimControl control(&s.board);
    s.tunnel->addControlCommands(&control);
    // Asks anew on each call and parses the JSON reply. A key that has not arrived yet reads as an
    // empty value, so the waits below can simply poll it.
    const auto state = [&control] {
        return QJsonDocument::fromJson(control.execute(QStringLiteral("ktest-state")).toUtf8()).object();
    };

    // "ok" just says that the command was accepted; the station's answer turns up later in the
    // state.
    QCOMPARE(control.execute(QStringLiteral("ktest-step 9")), QStringLiteral("ok"));
    ZYR_TRY_VERIFY(state().contains(QStringLiteral("dddValue")), 10000);
    // The discs are where init() put them, at 100, give or take one unit.
    QVERIFY(std::abs(state().value(QStringLiteral("dddValue")).toObject().value(QStringLiteral("value")).toInt() - 100)
            <= 1);
    QCOMPARE(state().value(QStringLiteral("answer")).toObject().value(QStringLiteral("answer")).toInt(), Ack);

    // The text contains a space, so the whole rest of the line has to count as one argument.
    QCOMPARE(control.execute(QStringLiteral("ktest-dialog Alles gut?")), QStringLiteral("ok"));
    QTRY_COMPARE(s.ms->userDialog(), QStringLiteral("Alles gut?"));
    // The largest target that fits the message's 16 bits.
    QCOMPARE(control.execute(QStringLiteral("ktest-manual 65535")), QStringLiteral("ok"));
    QTRY_COMPARE(s.ms->targetDddValue(), ushort(65535));
    // Takes the operator's place; the verdict comes back to the control channel as result.
    s.ms->confirmTestStep(true);
    ZYR_TRY_VERIFY(state().value(QStringLiteral("result")).toBool(), 10000);

    QCOMPARE(control.execute(QStringLiteral("ktest-step 0")), QStringLiteral("ok"));
    // The state still holds the ACK of an earlier message, so it waits for the value 99 and not
    // just for an answer.
    ZYR_TRY_VERIFY(state().value(QStringLiteral("answer")).toObject().value(QStringLiteral("answer")).toInt() == 99,
                   10000);
    // 256 doesn't fit the one byte of a step and 65536 not the two of a position. Cut to size they
    // would turn into 0, so the command has to refuse them itself.
    QVERIFY(control.execute(QStringLiteral("ktest-step 256")).startsWith(QLatin1String("error")));
    QVERIFY(control.execute(QStringLiteral("ktest-agsa 65536")).startsWith(QLatin1String("error")));
}

void TestKtestSession::noClientAtStart()
{
    // A second station on the root, whose link never comes up.
    MS lonely(nullptr);
    // Connected before the event loop runs, so the first report can't be missed.
    QSignalSpy alive(lonely.mcuDriver(), &McuDriver::mcuAliveChanged);
    // Shortens the wait for the first check of the link.
    lonely.mcuDriver()->setStartupCheckInterval(50);
    ZYR_TRY_VERIFY(!alive.isEmpty(), 10000);
    // A link that was never up is still reported as down, and just once.
    QCOMPARE(alive.count(), 1);
    QCOMPARE(alive.at(0).at(0).toBool(), false);
    // Unlike in clientLoss(), no test was running, so the station keeps its waiting text and shows
    // no abort.
    QCOMPARE(lonely.testState(), MS::Unknown);
    QCOMPARE(lonely.infoText(), QStringLiteral("QAL-ZYR-K01\nK-Test Software.\nWarte auf Testkommando!"));
}

QTEST_MAIN(TestKtestSession)
#include "tst_ktestsession.moc"
