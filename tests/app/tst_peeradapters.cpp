// The program's adapters to the libraries' narrow views: the main mode the grinding
// components see, and the settings store reaching the real drivers through them.
#include "AppTestSupport.h"

#include "AgsaControl.h"
#include "AgsaLongDurationTest.h"
#include "DeviceInfoCollector.h"
#include "EspDcHallMotorDriver.h"
#include "EspDriver.h"
#include "PeerAdapters.h"
#include "SettingsSerializer.h"
#include "WifiDriver.h"

using namespace AppTest;
using MS = MainStatemachine;

class TstPeerAdapters : public QObject
{
    Q_OBJECT

private slots:
    void mainModes_data();
    void mainModes();
    void settingsReachTheDrivers();
};

// Builds one row for each number from ZYR_UNKNOWN to ZYR_LAST, named after its enumerator. The
// range must have no gaps: valueToKey gives null for a number without an enumerator, and a row
// needs a name.
void TstPeerAdapters::mainModes_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("mode");
    const QMetaEnum names = QMetaEnum::fromType<MS::ZyrMainstates>();
    // States missing from this table are expected to map to Other, so a new state inside the range
    // is tested at once and fails if mainModeOf gives it a mode of its own.
    const QHash<int, MainMode> modes = {
        { MS::ZYR_CLASSIC_MODE, MainMode::Classic }, { MS::ZYR_TIME_MODE, MainMode::Time },
        { MS::ZYR_LIBRARY_MODE, MainMode::Library }, { MS::ZYR_SETTINGS_MODE, MainMode::Settings },
        { MS::ZYR_PURGE_MODE, MainMode::Purge },
    };
    for (int state = MS::ZYR_UNKNOWN; state <= MS::ZYR_LAST; ++state)
        QTest::newRow(names.valueToKey(state)) << state << int(modes.value(state, MainMode::Other));
}

void TstPeerAdapters::mainModes()
{
    QFETCH(int, state);
    // QTEST compares with the "mode" column of the current row, which is why both enums travel as
    // int.
    QTEST(int(mainModeOf(MS::ZyrMainstates(state))), "mode");
}

// Defaults go out to the drivers at start, the drivers' values come back on a save.
void TstPeerAdapters::settingsReachTheDrivers()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    SettingsSerializer* settings = ms->settingsSerializer();
    EspDcHallMotorDriver* pdu = ms->espDriver()->pduDcHallMotorDriver();
    AgsaLongDurationTest* ldt = ms->agsaControl()->longDurationTest();
    WifiDriver* wifi = ms->espDriver()->wifiDriver();

    // The default name is built from the serial number the device collector found, so the expected
    // text is derived the same way. The access point then has to carry that name as its SSID.
    QCOMPARE(settings->grinderName(), QStringLiteral("QO-Sivra-") + ms->deviceInfoCollector()->zyrUiSerialNo());
    QCOMPARE(wifi->apSsid(), settings->grinderName());
    QCOMPARE(wifi->apIp(), QStringLiteral("192.168.4.1"));
    QVERIFY(wifi->staDhcp());
    QCOMPARE(pdu->steps(), 4000);
    QCOMPARE(pdu->pwmFrequency(), 8000);
    QCOMPARE(ms->agsaControl()->runFrequency(), 10000);
    QCOMPARE(ldt->manualStopDddValue(), 795);
    QCOMPARE(ldt->testSteps(), 1000);

    // The new values are set on the drivers and not on the settings store, so 42 and 777 can reach
    // the file only if the save reads them back from the drivers.
    ldt->setManualCyclesNum(42);
    pdu->setPwmDuty10th(777);
    QVERIFY(settings->saveSettings());
    const QJsonObject saved = readJson(SettingsSerializer::settingsFilePath());
    QCOMPARE(saved.value(QStringLiteral("agsaLdtCyclesNum")).toInt(), 42);
    QCOMPARE(saved.value(QStringLiteral("pduDcHallPwmDuty10th")).toInt(), 777);
}

QTEST_MAIN(TstPeerAdapters)
#include "tst_peeradapters.moc"
