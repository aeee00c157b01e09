// Setting properties: start values, the setter rule, limits, index tables, texts and
// temperature conversions; the global enums as QML sees them.
#include "SettingsSerializer.h"
#include "SettingsTestSupport.h"
#include "TestRoot.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <vector>

namespace {

using Getter = std::function<QVariant(const SettingsSerializer&)>;
using Setter = std::function<void(SettingsSerializer&, const QVariant&)>;

// One row holds everything startValueAndSetterRule() needs for a setting. Getter and setter are
// type-erased and exchange QVariant, so bool, int, enum and text settings can share one table and
// one test body.
struct SettingRow
{
    const char* name;
    QVariant startValue;
    QVariant otherValue;
    Getter get;
    Setter set;
    // The string comes from SIGNAL(), so it has to spell the signature with its parameter types,
    // as in displayBrightnessChanged(int). A misspelt one still compiles but gives a spy that
    // counts nothing, and the check for one emission then fails.
    const char* signal; // nullptr: the setter only stores
};

// Both values are forced to bool so that the QVariant comparison is between equal types. The other
// value needs no argument, because a bool has only one value besides its start value.
#define BOOL_ROW(name, start, getter, setter, sig)                                      \
    SettingRow                                                                          \
    {                                                                                   \
        name, QVariant(bool(start)), QVariant(!bool(start)),                            \
            [](const SettingsSerializer& s) { return QVariant(s.getter()); },           \
            [](SettingsSerializer& s, const QVariant& v) { s.setter(v.toBool()); }, sig \
    }
// The getter result is cast to int because the table keeps plain ints, whatever integer type the
// getter returns. The macro parameters getter and setter are replaced even after the dot, so
// s.setter(...) becomes the real member call.
#define INT_ROW(name, start, other, getter, setter, sig)                               \
    SettingRow                                                                         \
    {                                                                                  \
        name, QVariant(int(start)), QVariant(int(other)),                              \
            [](const SettingsSerializer& s) { return QVariant(int(s.getter())); },     \
            [](SettingsSerializer& s, const QVariant& v) { s.setter(v.toInt()); }, sig \
    }
// Enums travel through the table as ints. The setter lambda casts back to the named enum, since
// C++ has no implicit conversion from int to an enum.
#define ENUM_ROW(name, Enum, start, other, getter, setter, sig)                                           \
    SettingRow                                                                                            \
    {                                                                                                     \
        name, QVariant(int(start)), QVariant(int(other)),                                                 \
            [](const SettingsSerializer& s) { return QVariant(int(s.getter())); },                        \
            [](SettingsSerializer& s, const QVariant& v) { s.setter(static_cast<Enum>(v.toInt())); }, sig \
    }
// The conversion to QString matters: a bare string literal would not give the QVariant the same
// type as the getter's QString.
#define TEXT_ROW(name, start, other, getter, setter, sig)                                 \
    SettingRow                                                                            \
    {                                                                                     \
        name, QVariant(QString(start)), QVariant(QString(other)),                         \
            [](const SettingsSerializer& s) { return QVariant(s.getter()); },             \
            [](SettingsSerializer& s, const QVariant& v) { s.setter(v.toString()); }, sig \
    }

// Start values here are those of an object on which only the constructor has run; loadSettings()
// is not called. A new setting needs one row here, and one in qmlPropertyStartValues_data() if it
// is also a property.
const std::vector<SettingRow>& settingRows()
{
    // Built on the first call and then kept for the whole run. The data function and the test
    // therefore see the same rows in the same order, and references into the vector stay valid.
    static const std::vector<SettingRow> rows = {
        BOOL_ROW("timeModeIsEnabled", true, timeModeIsEnabled, setTimeModeIsEnabled,
                 SIGNAL(timeModeIsEnabledChanged())),
        BOOL_ROW("libraryModeIsEnabled", true, libraryModeIsEnabled, setLibraryModeIsEnabled,
                 SIGNAL(libraryModeIsEnabledChanged())),
        BOOL_ROW("agsaEnabled", true, agsaEnabled, setAgsaEnabled, SIGNAL(agsaEnabledChanged())),
        BOOL_ROW("spotLightPermanentEnabled", false, isSpotLightPermanentEnabled, setSpotLightPermanentEnabled,
                 SIGNAL(spotLightPermanentEnabledChanged(bool))),
        INT_ROW("agsaStartDelaySec", 2, 5, agsaStartDelaySec, setAgsaStartDelaySec, SIGNAL(agsaStartDelaySecChanged())),
        BOOL_ROW("agsaPossibleBlockageWarningEnabled", true, agsaPossibleBlockageWarningEnabled,
                 setAgsaPossibleBlockageWarningEnabled, SIGNAL(agsaPossibleBlockageWarningEnabledChanged())),
        INT_ROW("agsaPossibleBlockageWarningThreshold", 100, 250, agsaPossibleBlockageWarningThreshold,
                setAgsaPossibleBlockageWarningThreshold, SIGNAL(agsaPossibleBlockageWarningThresholdChanged())),
        INT_ROW("displayBrightness", 10, 3, displayBrightness, setDisplayBrightness,
                SIGNAL(displayBrightnessChanged(int))),
        INT_ROW("stdbyTimeIndex", 2, 4, stdbyTimeIndex, setStdbyTimeIndex, SIGNAL(stdbyTimeIndexChanged())),
        INT_ROW("settingsModeExitTimeIndex", 4, 6, settingsModeExitTimeIndex, setSettingsModeExitTimeIndex,
                SIGNAL(settingsModeExitTimeIndexChanged())),
        INT_ROW("ddd1CalibrationAngle10thDeg", 0, 1234, ddd1CalibrationAngle10thDeg, setDdd1CalibrationAngle10thDeg,
                nullptr),
        INT_ROW("ddd2CalibrationAngleq10thDeg", 0, -77, ddd2CalibrationAngleq10thDeg, setDdd2CalibrationAngle10thDeg,
                nullptr),
        BOOL_ROW("startOfWeekSun", false, isStartOfWeekSun, setStartOfWeekSunday, SIGNAL(startOfWeekSundayChanged())),
        INT_ROW("statisticsPeriodIndex", 0, 3, statisticsPeriodIndex, setStatisticsPeriodIndex,
                SIGNAL(statisticsPeriodIndexChanged())),
        INT_ROW("discUsageMaxHours", 120, 200, discUsageMaxHours, setDiscUsageMaxHours,
                SIGNAL(discUsageMaxHoursChanged(int))),
        BOOL_ROW("showRpm", true, showRpm, setShowRpm, SIGNAL(showRpmChanged(bool))),
        BOOL_ROW("showTemp", false, showTemp, setShowTemp, SIGNAL(showTempChanged(bool))),
        BOOL_ROW("showTempWarning", true, showTempWarning, setShowTempWarning, SIGNAL(showTempWarningChanged(bool))),
        BOOL_ROW("showSpotLight", true, showSpotLight, setShowSpotLight, SIGNAL(showSpotLightChanged(bool))),
        ENUM_ROW("tempUnit", ZyrGlobals::TempUnit, ZyrGlobals::TEMPUNIT_CELSIUS, ZyrGlobals::TEMPUNIT_FAHRENHEIT,
                 tempUnit, setTempUnit, SIGNAL(tempUnitChanged())),
        INT_ROW("tempThresCelsiusX100", 4500, 5000, tempThresCelsiusX100, setTempThresCelsiusX100,
                SIGNAL(tempThresCelsiusChanged(int))),
        INT_ROW("mcuMaxMotorSpeed", 1500, 900, mcuMaxMotorSpeed, setMcuMaxMotorSpeed,
                SIGNAL(mcuMaxMotorSpeedChanged())),
        INT_ROW("mcuNominalMotorSpeed", 1500, 1200, mcuNominalMotorSpeed, setMcuNominalMotorSpeed,
                SIGNAL(mcuNominalMotorSpeedChanged())),
        INT_ROW("mcuAccelerationTime", 200, 400, mcuAccelerationTime, setMcuAccelerationTime,
                SIGNAL(mcuAccelerationTimeChanged())),
        INT_ROW("mcuDecelerationTime", 200, 300, mcuDecelerationTime, setMcuDecelerationTime,
                SIGNAL(mcuDecelerationTimeChanged())),
        BOOL_ROW("mcuProtocolLoggingEnabled", false, isMcuProtocolLoggingEnabled, setMcuProtocolLoggingEnabled,
                 SIGNAL(mcuProtocolLoggingEnabledChanged(bool))),
        BOOL_ROW("mcuCommunicationEnabled", true, isMcuCommunicationEnabled, setMcuCommunicationEnabled,
                 SIGNAL(mcuCommunicationEnabledChanged(bool))),
        BOOL_ROW("systemSetupDone", false, isSystemSetupDone, setSystemSetupDone, SIGNAL(systemSetupDoneChanged())),
        BOOL_ROW("initialSetupDone", false, isInitialSetupDone, setInitialSetupDone, SIGNAL(initialSetupDoneChanged())),
        BOOL_ROW("pduAcknowledged", false, isPduAcknowledged, setPduAcknowledged, SIGNAL(pduAcknowledgedChanged())),
        ENUM_ROW("currentLoggedInUserRole", ZyrGlobals::UserRole, ZyrGlobals::NoRole, ZyrGlobals::StoreOwner,
                 currentLoggedInUserRole, setCurrentLoggedInUserRole, SIGNAL(currentLoggedInUserRoleChanged())),
        BOOL_ROW("userAutoLogoutEnable", true, isUserAutoLogoutEnabled, setUserAutoLogoutEnable,
                 SIGNAL(userAutoLogoutEnableChanged())),
        TEXT_ROW("userPinForOwner", "5830", "1111", userPinForOwner, setUserPinForOwner, nullptr),
        TEXT_ROW("userPinForTechnician", "6472", "2222", userPinForTechnician, setUserPinForTechnician, nullptr),
        TEXT_ROW("grinderName", "", "Bar One", grinderName, setGrinderName, SIGNAL(grinderNameChanged())),
        ENUM_ROW("wifiMode", ZyrGlobals::WifiMode, ZyrGlobals::MODE_OFF, ZyrGlobals::MODE_AP_STA, wifiMode, setWifiMode,
                 SIGNAL(wifiModeChanged(ZyrGlobals::WifiMode))),
        TEXT_ROW("wifiApSsid", "", "Bar AP", wifiApSsid, setWifiApSsid, SIGNAL(wifiApSsidChanged())),
        TEXT_ROW("wifiApPassword", "", "secretpw", wifiApPassword, setWifiApPassword, SIGNAL(wifiApPasswordChanged())),
        INT_ROW("settingsVersion", 8, 3, settingsVersion, setSettingsVersion, SIGNAL(settingsVersionChanged(int))),
    };
    return rows;
}

} // namespace

// Tests that need a SettingsSerializer create their own, so a value set in one row cannot reach
// the next. The root directory and the defaults file from initTestCase() are the only things they
// share.
class TstSettingsProperties : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test recognises this name and runs it once before the other slots. If a check in it
    // fails, the remaining tests are not run.
    void initTestCase();

    // Qt Test pairs a slot with the one of the same name plus _data: the data slot fills the
    // table, then the test runs once per row. Renaming one of the two breaks the pair.
    void startValueAndSetterRule_data();
    void startValueAndSetterRule();

    void qmlPropertyStartValues_data();
    void qmlPropertyStartValues();

    void limitsAndClamping_data();
    void limitsAndClamping();
    void onlyLastGivenValueCounts_data();
    void onlyLastGivenValueCounts();
    void motorLimitsFollowMaximumSpeed();

    void standbyTable_data();
    void standbyTable();
    void settingsExitTable_data();
    void settingsExitTable();
    void timeChoices_data();
    void timeChoices();

    void temperatureConversions_data();
    void temperatureConversions();
    void temperatureThreshold_data();
    void temperatureThreshold();
    void temperatureLimits_data();
    void temperatureLimits();
    void tempToString_data();
    void tempToString();
    void texts();

    void mcuConfigCarriesTheFourValues();
    void enumsReachableFromQml();

private:
    // Held as a member so that the root outlives initTestCase() and exists for as long as the
    // tests run. A local object would be destroyed before the first test.
    std::unique_ptr<TestRoot> m_root;
};

// The root has to come first, then the defaults file, and both before any SettingsSerializer is
// constructed. The first two arguments reappear as the start values of the two PIN rows in
// settingRows(), so they must be changed together.
void TstSettingsProperties::initTestCase()
{
    m_root = std::make_unique<TestRoot>();
    QVERIFY(m_root->isValid());
    QVERIFY(SettingsTest::writeDefaultsFile(QStringLiteral("5830"), QStringLiteral("6472"), QStringLiteral("brew")));
}

// Only the row's index goes into the test table. A SettingRow with its std::function members would
// need registering as a metatype before it could be a column.
void TstSettingsProperties::startValueAndSetterRule_data()
{
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < settingRows().size(); ++i)
        QTest::newRow(settingRows()[i].name) << int(i);
}

// The setter is called three times: with the start value, with the other value, and with the other
// value again. The last call shows that the comparison is made against the value stored now, not
// against the start value.
void TstSettingsProperties::startValueAndSetterRule()
{
    QFETCH(int, row);
    const SettingRow& r = settingRows()[std::size_t(row)];
    SettingsSerializer s;
    QCOMPARE(r.get(s), r.startValue);

    // A pointer, because the spy exists only for rows that name a signal. Rows with nullptr, such
    // as the calibration angles and the PINs, are checked for the stored value alone.
    std::unique_ptr<QSignalSpy> spy;
    if (r.signal)
        spy = std::make_unique<QSignalSpy>(&s, r.signal);

    r.set(s, r.startValue); // unchanged: nothing announced
    if (spy)
        QCOMPARE(spy->count(), 0);
    r.set(s, r.otherValue); // changed: stored and announced once
    QCOMPARE(r.get(s), r.otherValue);
    if (spy)
        QCOMPARE(spy->count(), 1);
    // For displayBrightness the calls are 10, 3, 3: the count goes 0, 1, 1. Without this rule a
    // QML binding that writes back the same value could keep triggering itself.
    r.set(s, r.otherValue);
    if (spy)
        QCOMPARE(spy->count(), 1);
}

// This table covers the view through the meta-object, which is the one QML uses. The C++ setters
// may allow more: discUsageMaxHours has a setter in settingRows() but is read-only here.
void TstSettingsProperties::qmlPropertyStartValues_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    // True when the property is declared with a write function. It fixes which settings QML may
    // assign, so making one writable has to be a deliberate change in this table as well.
    QTest::addColumn<bool>("writable");

    // Takes the name once and uses it both as row title and as property name. The value keeps the
    // type of the literal, so 2 becomes an int and true a bool.
    const auto row = [](const char* name, QVariant value, bool writable) {
        QTest::newRow(name) << QString::fromLatin1(name) << value << writable;
    };
    row("timeModeIsEnabled", true, true);
    row("libraryModeIsEnabled", true, true);
    row("agsaEnabled", true, true);
    row("spotLightPermanentEnabled", false, true);
    row("agsaStartDelaySec", 2, true);
    row("agsaPossibleBlockageWarningEnabled", true, true);
    row("agsaPossibleBlockageWarningThreshold", 100, true);
    row("displayBrightness", 10, true);
    row("stdbyTimeIndex", 2, true);
    row("settingsModeExitTimeIndex", 4, true);
    row("startOfWeekSun", false, true);
    row("statisticsPeriodIndex", 0, true);
    row("discUsageMaxHours", 120, false);
    row("showRpm", true, false);
    row("showTemp", false, false);
    row("showDosingTime", false, false);
    row("tempUnit", int(ZyrGlobals::TEMPUNIT_CELSIUS), true);
    // This property is given in the current temperature unit, in hundredths of a degree. The start
    // unit is Celsius, so it equals the stored 4500, that is 45 °C.
    row("tempThresValue", 4500, true);
    row("mcuMaxMotorSpeed", 1500, true);
    row("mcuNominalMotorSpeed", 1500, true);
    row("mcuAccelerationTime", 200, true);
    row("mcuDecelerationTime", 200, true);
    row("pduFunctionEnabled", false, false);
    row("pduInstalled", false, false);
    row("systemSetupDone", false, false);
    row("initialSetupDone", false, true);
    row("pduAcknowledged", false, true);
    // The role changes only through the PIN check and the logout, never from QML.
    row("currentLoggedInUserRole", int(ZyrGlobals::NoRole), false);
    row("autoLogoutEnable", true, false);
    row("grinderName", QString(), true);
    row("wifiEnabled", false, false);
    row("wifiApPassword", QString(), true);
    // These limits are for the user interface to read. The upper ones for nominal speed,
    // acceleration and deceleration are 1500 only because the maximum speed starts at 1500;
    // motorLimitsFollowMaximumSpeed() shows them moving.
    row("minMcuMaxMotorSpeed", 500, false);
    row("maxMcuMaxMotorSpeed", 1500, false);
    row("minMcuNominalMotorSpeed", 0, false);
    row("maxMcuNominalMotorSpeed", 1500, false);
    row("minMcuAccelerationTime", 100, false);
    row("maxMcuAccelerationTime", 1500, false);
    row("minMcuDecelerationTime", 100, false);
    row("maxMcuDecelerationTime", 1500, false);
    // The range 50 to 200 is what is offered, not what is enforced: the setter stores 500 as
    // given, as limitsAndClamping() shows.
    row("minAgsaPossibleBlockageWarningThreshold", 50, false);
    row("maxAgsaPossibleBlockageWarningThreshold", 200, false);
    // Whole degrees in the current unit, unlike tempThresValue, which counts hundredths. The
    // limits 30 and 60 correspond to 3000 and 6000 there.
    row("tempThresLowerLimit", 30, false);
    row("tempThresUpperLimit", 60, false);
}

// The property is looked up by name at run time, so a renamed or removed property shows up here as
// a failed row and not as a compile error.
void TstSettingsProperties::qmlPropertyStartValues()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(bool, writable);

    SettingsSerializer s;
    const QMetaObject* mo = s.metaObject();
    // The index is -1 for an unknown name, which has to be caught before mo->property() is used.
    // The check prints the name, since the index alone would not tell which property is gone.
    const int index = mo->indexOfProperty(property.toLatin1().constData());
    QVERIFY2(index >= 0, qPrintable(property));
    const QMetaProperty p = mo->property(index);
    QCOMPARE(p.isWritable(), writable);
    // A QML binding learns of a change only through the notify signal. A property with neither
    // that nor the constant mark would be read once and then go stale, and the engine warns about
    // it.
    QVERIFY(p.hasNotifySignal() || p.isConstant());
    QVariant actual = p.read(&s);
    // Reading an enum property gives a QVariant of the enum's own type. It is turned into an int
    // because the table holds ints for tempUnit and currentLoggedInUserRole.
    if (p.isEnumType())
        actual = actual.toInt();
    QCOMPARE(actual, value);
}

// Each row sets a start value first and then the input. The emissions column counts the signals of
// the second step alone.
void TstSettingsProperties::limitsAndClamping_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("stored");
    // The emissions follow from what ends up stored, not from what was given: an input that leaves
    // the stored value as it was must stay silent.
    QTest::addColumn<int>("emissions");

    // The exit-time index outside 0..6 becomes 0; the standby and statistics indexes are held
    // inside their tables; the disc-usage maximum ignores values below 1.
    QTest::newRow("exit 9 -> 0") << "exit" << 4 << 9 << 0 << 1;
    // The order inside the setter shows here. 9 is first replaced by 0 and then compared with the
    // stored 0, so nothing is announced. Comparing before replacing would give one needless
    // signal.
    QTest::newRow("exit 9 while 0") << "exit" << 0 << 9 << 0 << 0;
    QTest::newRow("exit -1 -> 0") << "exit" << 4 << -1 << 0 << 1;
    QTest::newRow("exit 6") << "exit" << 4 << 6 << 6 << 1;
    // The readers map the indices outside their tables.
    QTest::newRow("standby 9 kept") << "standby" << 2 << 9 << 9 << 1;
    QTest::newRow("standby -1 kept") << "standby" << 2 << -1 << -1 << 1;
    // Because 9 is stored as given, the second 9 is equal to it and stays silent. A stored index
    // may thus lie outside the table, and code that uses it must go through the mapping functions
    // tested in standbyTable().
    QTest::newRow("standby 9 while 9") << "standby" << 9 << 9 << 9 << 0;
    QTest::newRow("period 7 kept") << "period" << 0 << 7 << 7 << 1;
    QTest::newRow("period -5 kept") << "period" << 2 << -5 << -5 << 1;
    QTest::newRow("disc usage 0 ignored") << "disc" << 120 << 0 << 120 << 0;
    QTest::newRow("disc usage -3 ignored") << "disc" << 120 << -3 << 120 << 0;
    // 1 is the smallest value accepted. 0 and -3 leave the former 120 in place and are not raised
    // to 1.
    QTest::newRow("disc usage 1") << "disc" << 120 << 1 << 1 << 1;
    QTest::newRow("brightness not clamped") << "brightness" << 10 << 42 << 42 << 1;
    QTest::newRow("blockage threshold not clamped") << "threshold" << 100 << 500 << 500 << 1;
}

// The setting's name picks a setter, a getter and a signal, after which the same steps serve every
// row.
void TstSettingsProperties::limitsAndClamping()
{
    QFETCH(QString, setting);
    QFETCH(int, start);
    QFETCH(int, input);
    QFETCH(int, stored);
    QFETCH(int, emissions);

    SettingsSerializer s;
    // The lambdas assigned below hold s by reference. This works because s is declared before them
    // in the same scope and is destroyed after them.
    std::function<void(int)> set;
    std::function<int()> get;
    const char* signal = nullptr;
    if (setting == QLatin1String("exit")) {
        set = [&](int v) { s.setSettingsModeExitTimeIndex(v); };
        get = [&] { return s.settingsModeExitTimeIndex(); };
        signal = SIGNAL(settingsModeExitTimeIndexChanged());
    } else if (setting == QLatin1String("standby")) {
        set = [&](int v) { s.setStdbyTimeIndex(v); };
        get = [&] { return s.stdbyTimeIndex(); };
        signal = SIGNAL(stdbyTimeIndexChanged());
    } else if (setting == QLatin1String("period")) {
        set = [&](int v) { s.setStatisticsPeriodIndex(v); };
        get = [&] { return s.statisticsPeriodIndex(); };
        signal = SIGNAL(statisticsPeriodIndexChanged());
    } else if (setting == QLatin1String("disc")) {
        set = [&](int v) { s.setDiscUsageMaxHours(v); };
        get = [&] { return s.discUsageMaxHours(); };
        signal = SIGNAL(discUsageMaxHoursChanged(int));
    } else if (setting == QLatin1String("brightness")) {
        set = [&](int v) { s.setDisplayBrightness(v); };
        get = [&] { return s.displayBrightness(); };
        signal = SIGNAL(displayBrightnessChanged(int));
    } else {
        // The last branch takes every name not matched above, so a new setting in the table needs
        // its own branch before this one, or it would silently test the blockage threshold.
        set = [&](int v) { s.setAgsaPossibleBlockageWarningThreshold(v); };
        get = [&] { return s.agsaPossibleBlockageWarningThreshold(); };
        signal = SIGNAL(agsaPossibleBlockageWarningThresholdChanged());
    }
    set(start);
    QCOMPARE(get(), start);
    // Created only after the start value is set and checked. A spy made earlier would also count
    // that change, for example from the initial 10 when a row starts elsewhere.
    QSignalSpy spy(&s, signal);
    set(input);
    QCOMPARE(get(), stored);
    QCOMPARE(spy.count(), emissions);
}

// The two settings behave alike, so one flag chooses between them and both run through the same
// sequence.
void TstSettingsProperties::onlyLastGivenValueCounts_data()
{
    QTest::addColumn<bool>("dosingTime");
    QTest::newRow("showDosingTime") << true;
    QTest::newRow("pduInstalled") << false;
}

// For these two settings the getter stays false whatever is set, while the signal follows the
// values given. Calling set with true, true, false brings the count to 1, 1, 2.
void TstSettingsProperties::onlyLastGivenValueCounts()
{
    QFETCH(bool, dosingTime);
    SettingsSerializer s;
    // Both branches are plain strings made by SIGNAL(), so they can be chosen at run time.
    // Pointers to the two members could not, as their types differ in the parameter.
    QSignalSpy spy(&s, dosingTime ? SIGNAL(showDosingTimeChanged(bool)) : SIGNAL(pduInstalledChanged()));
    const auto set = [&](bool v) { dosingTime ? s.setShowDosingTime(v) : s.setPduInstalled(v); };
    const auto get = [&] { return dosingTime ? s.showDosingTime() : s.isPduInstalled(); };

    set(true);
    QCOMPARE(get(), false);
    QCOMPARE(spy.count(), 1);
    // Only showDosingTimeChanged carries an argument. It is the value given to the setter, true
    // here, although the getter still answers false.
    if (dosingTime)
        QCOMPARE(spy.at(0).at(0).toBool(), true);
    set(true);
    // The repeat is silent, so the setter compares with the value given last. A comparison with
    // the getter's false would have announced true a second time.
    QCOMPARE(spy.count(), 1);
    set(false);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(get(), false);
    QCOMPARE(s.isPduFunctionEnabled(), false);
}

// The upper limits of the other three motor values are not constants but follow the maximum speed.
// The single mcuMaxMotorSpeedChanged signal has to suffice for refreshing them.
void TstSettingsProperties::motorLimitsFollowMaximumSpeed()
{
    SettingsSerializer s;
    QCOMPARE(s.maxMcuAccelerationTime(), 1500);
    QSignalSpy spy(&s, &SettingsSerializer::mcuMaxMotorSpeedChanged);
    s.setMcuMaxMotorSpeed(900u);
    QCOMPARE(spy.count(), 1);
    // With the maximum lowered from 1500 to 900 all three upper limits read 900, the two times
    // included, while the lower limit stays at 100.
    QCOMPARE(s.property("maxMcuNominalMotorSpeed").toInt(), 900);
    QCOMPARE(s.property("maxMcuAccelerationTime").toInt(), 900);
    QCOMPARE(s.property("maxMcuDecelerationTime").toInt(), 900);
    QCOMPARE(s.property("minMcuAccelerationTime").toInt(), 100);
}

void TstSettingsProperties::standbyTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes");
    QTest::newRow("0") << 0 << "3m" << 3;
    QTest::newRow("1") << 1 << "5m" << 5;
    QTest::newRow("2") << 2 << "10m" << 10;
    QTest::newRow("3") << 3 << "20m" << 20;
    QTest::newRow("4") << 4 << "30m" << 30;
    QTest::newRow("-1") << -1 << "??m" << 5;
    QTest::newRow("5") << 5 << "??m" << 5;
    QTest::newRow("7") << 7 << "??m" << 5;
    QTest::newRow("9") << 9 << "??m" << 5;
}

// Both functions are static and keep no state. They have to cope with any index, because
// setStdbyTimeIndex() stores values outside the table unchanged.
void TstSettingsProperties::standbyTable()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, minutes);
    QCOMPARE(SettingsSerializer::stdbyTimeIndexToString(index), text);
    QCOMPARE(SettingsSerializer::stdbyTimeIndexToStdbyTimeMinutes(index), minutes);
}

// The texts count in minutes except the first, while the values are in seconds: index 2 is "3m"
// and 180. Outside 0 to 6 the time falls back to 30 seconds, the same as index 0.
void TstSettingsProperties::settingsExitTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    QTest::newRow("0") << 0 << "30s" << 30;
    QTest::newRow("1") << 1 << "1m" << 60;
    QTest::newRow("2") << 2 << "3m" << 180;
    QTest::newRow("3") << 3 << "5m" << 300;
    QTest::newRow("4") << 4 << "10m" << 600;
    QTest::newRow("5") << 5 << "20m" << 1200;
    QTest::newRow("6") << 6 << "30m" << 1800;
    QTest::newRow("7") << 7 << "??m" << 30;
    QTest::newRow("9") << 9 << "??m" << 30;
    QTest::newRow("-1") << -1 << "??m" << 30;
}

void TstSettingsProperties::settingsExitTable()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QCOMPARE(SettingsSerializer::settingsModeExitTimeIndexToString(index), text);
    QCOMPARE(SettingsSerializer::settingsModeExitTimeIndexToSeconds(index), seconds);
}

// The number of choices and the stored index belong together: five standby choices make 4 the last
// index and 5 the one after it; seven exit choices make 6 the last, and 7 is stored as 0.
void TstSettingsProperties::timeChoices_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariantList>("minutes");
    QTest::addColumn<QString>("indexProperty");
    QTest::addColumn<int>("storedAfterLast");
    QTest::newRow("standby") << "stdbyTimeMinuteChoices" << QVariantList{ 3, 5, 10, 20, 30 } << "stdbyTimeIndex" << 5;
    // The first choice is half a minute, the 30 seconds of index 0 in settingsExitTable_data(). It
    // makes this list a mix of double and int.
    QTest::newRow("exit") << "settingsModeExitTimeMinuteChoices" << QVariantList{ 0.5, 1, 3, 5, 10, 20, 30 }
                          << "settingsModeExitTimeIndex" << 0;
}

// The time wheels offer these minutes, one per stored index: the last choice's index is
// stored as given; the index after it is kept for the standby time (its readers map it) and
// replaced by the first for the exit time.
void TstSettingsProperties::timeChoices()
{
    QFETCH(QString, property);
    QFETCH(QVariantList, minutes);
    QFETCH(QString, indexProperty);
    QFETCH(int, storedAfterLast);

    SettingsSerializer s;
    const QMetaObject* mo = s.metaObject();
    const int index = mo->indexOfProperty(property.toLatin1().constData());
    QVERIFY2(index >= 0, qPrintable(property));
    // The choices are marked constant, so QML may read them once and needs no notify signal.
    QVERIFY(mo->property(index).isConstant());
    const QVariantList choices = mo->property(index).read(&s).toList();
    QCOMPARE(choices.size(), minutes.size());
    // Compared as doubles because an int 1 and a double 1.0 are the same choice, though their
    // QVariants have different types.
    for (int i = 0; i < choices.size(); ++i)
        QCOMPARE(choices.at(i).toDouble(), minutes.at(i).toDouble());

    // Kept in a named variable because constData() points into it, and the pointer is needed for
    // four calls.
    const QByteArray indexName = indexProperty.toLatin1();
    const int last = int(minutes.size()) - 1;
    QVERIFY(s.setProperty(indexName.constData(), last));
    QCOMPARE(s.property(indexName.constData()).toInt(), last);
    // setProperty() returns true when the property exists and took the call. It does not tell
    // whether the value was kept, so the stored index is read back separately.
    QVERIFY(s.setProperty(indexName.constData(), last + 1));
    QCOMPARE(s.property(indexName.constData()).toInt(), storedAfterLast);
}

// The results are cut toward zero, not rounded. 0 °F is -32 * 5 / 9 = -17.8 and gives -17; 37 °C
// is 333 / 5 = 66.6, cut to 66, plus 32 gives 98.
void TstSettingsProperties::temperatureConversions_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::newRow("F->C 212") << "f2c" << 212 << 100;
    QTest::newRow("F->C 0 truncates toward zero") << "f2c" << 0 << -17;
    QTest::newRow("F->C 33") << "f2c" << 33 << 0;
    QTest::newRow("C->F 100") << "c2f" << 100 << 212;
    QTest::newRow("C->F -40") << "c2f" << -40 << -40;
    QTest::newRow("C->F 37") << "c2f" << 37 << 98;
    // The hundredths variants use 3200 as offset: (11400 - 3200) * 5 / 9 = 4555.6 gives 4555. The
    // way back, 4555 * 9 / 5 + 3200, is 11399, so a round trip can lose one hundredth.
    QTest::newRow("Fx100->Cx100 11400") << "fx2cx" << 11400 << 4555;
    QTest::newRow("Fx100->Cx100 3200") << "fx2cx" << 3200 << 0;
    QTest::newRow("Cx100->Fx100 4555") << "cx2fx" << 4555 << 11399;
    QTest::newRow("Cx100->Fx100 3000") << "cx2fx" << 3000 << 8600;
    QTest::newRow("Cx100->Fx100 6000") << "cx2fx" << 6000 << 14000;
    // The exact result is far above the int range and is held at the largest int.
    QTest::newRow("Cx100->Fx100 huge stays in range") << "cx2fx" << 2147483647 << 2147483647;
    // The result fits into an int but the steps before it do not: subtracting 3200 and multiplying
    // by 5 both leave the 32-bit range. The calculation therefore needs a wider type in between.
    QTest::newRow("Fx100->Cx100 lowest stays in range") << "fx2cx" << (-2147483647 - 1) << -1193048248;
}

// The final else handles "cx2fx" and any unknown operation name, so a new conversion needs a
// branch of its own.
void TstSettingsProperties::temperatureConversions()
{
    QFETCH(QString, op);
    QFETCH(int, input);
    QFETCH(int, output);
    int actual = 0;
    if (op == QLatin1String("f2c"))
        actual = SettingsSerializer::fahrenheitToCelsius(input);
    else if (op == QLatin1String("c2f"))
        actual = SettingsSerializer::celsiusToFahrenheit(input);
    else if (op == QLatin1String("fx2cx"))
        actual = SettingsSerializer::fahrenheitX100ToCelsiusX100(input);
    else
        actual = SettingsSerializer::celsiusX100ToFahrenheitX100(input);
    QCOMPARE(actual, output);
}

// A written value is first rounded to a whole degree in the current unit, then converted to
// Celsius for storing. Reading converts back, so the value read can differ from the one written.
void TstSettingsProperties::temperatureThreshold_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("storedCelsiusX100");
    QTest::addColumn<int>("readBack");
    QTest::newRow("C 4549 rounds down") << int(ZyrGlobals::TEMPUNIT_CELSIUS) << 4549 << 4500 << 4500;
    QTest::newRow("C 4550 rounds up") << int(ZyrGlobals::TEMPUNIT_CELSIUS) << 4550 << 4600 << 4600;
    // 11351 is rounded to 11400, stored as 4555 and read back as 11399. Whoever displays it has to
    // round to whole degrees again to show 114.
    QTest::newRow("F 113.51 -> 114 F -> 45.55 C") << int(ZyrGlobals::TEMPUNIT_FAHRENHEIT) << 11351 << 4555 << 11399;
    QTest::newRow("F 140") << int(ZyrGlobals::TEMPUNIT_FAHRENHEIT) << 14000 << 6000 << 14000;
    QTest::newRow("unknown unit as Celsius") << 7 << 3049 << 3000 << 3000;
}

void TstSettingsProperties::temperatureThreshold()
{
    QFETCH(int, unit);
    QFETCH(int, written);
    QFETCH(int, storedCelsiusX100);
    QFETCH(int, readBack);
    SettingsSerializer s;
    // The unit has to be set before the threshold is written, because it decides how the number is
    // understood: 14000 is a valid 140 °F, stored as 60 °C.
    s.setTempUnit(static_cast<ZyrGlobals::TempUnit>(unit));
    QSignalSpy spy(&s, &SettingsSerializer::tempThresCelsiusChanged);
    // Written through the property, as QML does, since this is where unit and rounding are
    // applied. setTempThresCelsiusX100() takes Celsius directly.
    s.setProperty("tempThresValue", written);
    QCOMPARE(s.tempThresCelsiusX100(), storedCelsiusX100);
    // Announced only when the stored Celsius value really changed (the start value is 4500).
    QCOMPARE(spy.count(), storedCelsiusX100 == 4500 ? 0 : 1);
    if (!spy.isEmpty())
        QCOMPARE(spy.at(0).at(0).toInt(), storedCelsiusX100);
    QCOMPARE(s.property("tempThresValue").toInt(), readBack);
}

// The Fahrenheit limits are the Celsius ones converted exactly: 30 * 9 / 5 + 32 = 86 and 60 * 9 /
// 5 + 32 = 140. A unit that is neither of the two gets the Celsius limits.
void TstSettingsProperties::temperatureLimits_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::newRow("Celsius") << int(ZyrGlobals::TEMPUNIT_CELSIUS) << 30 << 60;
    QTest::newRow("Fahrenheit") << int(ZyrGlobals::TEMPUNIT_FAHRENHEIT) << 86 << 140;
    QTest::newRow("unknown") << 5 << 30 << 60;
}

void TstSettingsProperties::temperatureLimits()
{
    QFETCH(int, unit);
    QFETCH(int, lower);
    QFETCH(int, upper);
    SettingsSerializer s;
    s.setTempUnit(static_cast<ZyrGlobals::TempUnit>(unit));
    QCOMPARE(s.tempThresLowerLimit(), lower);
    QCOMPARE(s.tempThresUpperLimit(), upper);
}

// The input is in hundredths of the current unit and the text shows whole degrees, padded with a
// space to at least two characters.
void TstSettingsProperties::tempToString_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    const int c = ZyrGlobals::TEMPUNIT_CELSIUS;
    QTest::newRow("4549") << c << 4549 << QString::fromUtf8("45°C");
    QTest::newRow("500") << c << 500 << QString::fromUtf8(" 5°C");
    // The results fit adding 50 and then dividing with truncation toward zero: -149 becomes -99 /
    // 100 = 0 and -151 becomes -101 / 100 = -1. Below zero this is not rounding to the nearest
    // degree, which would give -1 and -2.
    QTest::newRow("-149") << c << -149 << QString::fromUtf8(" 0°C");
    QTest::newRow("-151") << c << -151 << QString::fromUtf8("-1°C");
    // The value is taken as already being Fahrenheit; only the sign behind it changes with the
    // unit. Callers must convert beforehand.
    QTest::newRow("F not converted") << int(ZyrGlobals::TEMPUNIT_FAHRENHEIT) << 11300 << QString::fromUtf8("113°F");
    QTest::newRow("unknown unit") << 3 << 2000 << QString::fromUtf8("20 ?");
}

void TstSettingsProperties::tempToString()
{
    QFETCH(int, unit);
    QFETCH(int, value);
    QFETCH(QString, text);
    SettingsSerializer s;
    s.setTempUnit(static_cast<ZyrGlobals::TempUnit>(unit));
    QCOMPARE(s.tempToString(value), text);
}

void TstSettingsProperties::texts()
{
    SettingsSerializer s;
    QCOMPARE(s.micronToString(250), QString::fromUtf8("250µm"));
    QCOMPARE(SettingsSerializer::tempUnitToString(ZyrGlobals::TEMPUNIT_CELSIUS), QString::fromUtf8("°C"));
    QCOMPARE(SettingsSerializer::tempUnitToString(ZyrGlobals::TEMPUNIT_FAHRENHEIT), QString::fromUtf8("°F"));
    // The cast makes a value without a name in the enum, as a damaged or newer setting might. Such
    // values give "?" and not an empty text.
    QCOMPARE(SettingsSerializer::tempUnitToString(static_cast<ZyrGlobals::TempUnit>(2)), QStringLiteral("?"));
    QCOMPARE(SettingsSerializer::userRoleToString(ZyrGlobals::NoRole), QStringLiteral("None"));
    QCOMPARE(SettingsSerializer::userRoleToString(ZyrGlobals::StoreOwner), QStringLiteral("Store Owner"));
    QCOMPARE(SettingsSerializer::userRoleToString(ZyrGlobals::Technician), QStringLiteral("Technician"));
    QCOMPARE(SettingsSerializer::userRoleToString(static_cast<ZyrGlobals::UserRole>(3)), QStringLiteral("?"));
    // The arguments are value, fallback, lower and upper limit, with both limits allowed. The
    // third call tells fallback and clamping apart: -1 gives the fallback 3, not the lower limit
    // 0.
    QCOMPARE(SettingsSerializer::checkRanges(9, 0, 0, 6), 0);
    QCOMPARE(SettingsSerializer::checkRanges(6, 0, 0, 6), 6);
    QCOMPARE(SettingsSerializer::checkRanges(-1, 3, 0, 6), 3);
}

// Four different numbers are used so that two swapped arguments of the signal would be noticed.
void TstSettingsProperties::mcuConfigCarriesTheFourValues()
{
    SettingsSerializer s;
    s.setMcuMaxMotorSpeed(1400u);
    s.setMcuNominalMotorSpeed(1300);
    s.setMcuAccelerationTime(250);
    s.setMcuDecelerationTime(150);
    // Created after the setters, so the count covers only what raiseMcuConfigChanged() itself
    // sends.
    QSignalSpy spy(&s, &SettingsSerializer::mcuConfigChanged);
    // Called by name through the meta-object, which returns false if no such invokable method
    // exists. Within one thread the call is direct, so the signal has already arrived on the next
    // line.
    QVERIFY(QMetaObject::invokeMethod(&s, "raiseMcuConfigChanged"));
    QCOMPARE(spy.count(), 1);
    // The order is maximum speed, nominal speed, acceleration time, deceleration time. Receivers
    // tell the four numbers apart by position only.
    QCOMPARE(spy.at(0), (QVariantList{ 1400, 1300, 250, 150 }));
}

void TstSettingsProperties::enumsReachableFromQml()
{
    // Has to run before the QML text is compiled, or its import fails. Registered as uncreatable,
    // the type gives QML its enum names, while an attempt to create one there ends with the given
    // message.
    qmlRegisterUncreatableType<SettingsSerializer>("ZyrQmlApi", 1, 0, "SettingsSerializer",
                                                   QStringLiteral("cannot register SettingsSerializer"));
    SettingsSerializer s;
    s.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
    s.setTempUnit(ZyrGlobals::TEMPUNIT_FAHRENHEIT);

    // Declared after s and so destroyed before it: the context property is a bare pointer that the
    // engine does not own.
    QQmlEngine engine;
    // The lower-case name is the object, the upper-case one the registered type. The QML text uses
    // both, properties from the first and enum values from the second.
    engine.rootContext()->setContextProperty(QStringLiteral("settingsSerializer"), &s);
    QQmlComponent component(&engine);
    // The two bool properties use ===, which does not convert between types, so they also show
    // that an enum property reaches QML as the same kind of number as the enum value.
    component.setData(
        "import QtQml 2.15\n"
        "import ZyrQmlApi 1.0\n"
        "QtObject {\n"
        "  property int technician: SettingsSerializer.Technician\n"
        "  property int owner: SettingsSerializer.StoreOwner\n"
        "  property int celsius: SettingsSerializer.TEMPUNIT_CELSIUS\n"
        "  property int apSta: SettingsSerializer.MODE_AP_STA\n"
        "  property bool isTechnician: settingsSerializer.currentLoggedInUserRole === SettingsSerializer.Technician\n"
        "  property bool isFahrenheit: settingsSerializer.tempUnit === SettingsSerializer.TEMPUNIT_FAHRENHEIT\n"
        "}\n",
        QUrl());
    // The caller owns the created object. It is null when the text has errors, and errorString()
    // then tells why. Declared last, it is deleted before the component and the engine.
    std::unique_ptr<QObject> obj(component.create());
    QVERIFY2(obj, qPrintable(component.errorString()));
    // These numbers fix the enum values themselves, so reordering the enums makes the test fail.
    QCOMPARE(obj->property("technician").toInt(), 2);
    QCOMPARE(obj->property("owner").toInt(), 1);
    QCOMPARE(obj->property("celsius").toInt(), 0);
    QCOMPARE(obj->property("apSta").toInt(), 2);
    QCOMPARE(obj->property("isTechnician").toBool(), true);
    QCOMPARE(obj->property("isFahrenheit").toBool(), true);
}

// Starts a QCoreApplication without the GUI part, so the test needs no display. That is enough for
// the QML engine here, because QtObject is not a visual type.
QTEST_GUILESS_MAIN(TstSettingsProperties)
#include "tst_settingsproperties.moc"
