/*
 * Describes each setting once as a macro row and derives the matching pieces of a class from it.
 * ZYR_SETTINGS applies the macro passed as X to the rows in turn; each such macro takes all eleven
 * columns and pastes the kind onto its own name to pick a variant. Row order matters beyond the
 * file: wifiApSsid follows wifiMode and wifiApPassword, so its hook finds them loaded, and
 * mcuDecelerationTime closes the motor rows for the same reason. A default with bare commas needs
 * parentheses around it, as in allowedServicePrograms, because braces do not shield commas from
 * the preprocessor.
 */
#pragma once

// The settings the store keeps in its file, one row each, in file order: loading runs the
// setters in this order, so each real change is announced. A new setting is one row here
// (and its test); the store's class, its setters and its table are expanded from the rows.
//
// kind      Rw, Ro  a QML property, writable or read-only, with its change signal
//           Hidden  no QML property, a change signal
//           Silent  no QML property, no signal: the setter only stores
//           Custom  only the table row; accessors, signal and member are written by hand
//                   because the setter does more (peers, events, units)
// name      the member m_<name> and, for Rw and Ro, the QML property
// limit     what the setter does with a value outside [min, max] (SettingsTable.h):
//           NoLimit, Offered(min, max) (not enforced; offered to the settings screens),
//           OutsideGivesMin(min, max), BelowMinIgnored(min)
// options   for the table: .kept() (a reset to defaults keeps the value),
//           .then(&SettingsSerializer::hook) (runs right after the value was loaded),
//           .fromProductDefaults(&ProductDefaults::member) (the default comes from the image)
//
// The setters of the other kinds store the value after its limit rule, and all but
// Silent ones announce a real change.

#include <type_traits>

// clang-format off
#define ZYR_SETTINGS(X) \
  /* kind    type                  name                                  key in the file                         default                       limit                  getter                                setter                                   change signal                                (its parameters)                  options */ \
    X(Custom, QString,              grinderName,                          "grinderName",                          QString(),                    NoLimit,               grinderName,                          setGrinderName,                          grinderNameChanged,                          (), ) \
    X(Rw,     bool,                 timeModeIsEnabled,                    "timeModeIsEnabled",                    true,                         NoLimit,               timeModeIsEnabled,                    setTimeModeIsEnabled,                    timeModeIsEnabledChanged,                    (), ) \
    X(Rw,     bool,                 libraryModeIsEnabled,                 "libraryModeIsEnabled",                 true,                         NoLimit,               libraryModeIsEnabled,                 setLibraryModeIsEnabled,                 libraryModeIsEnabledChanged,                 (), ) \
    X(Rw,     bool,                 spotLightPermanentEnabled,            "spotLightPermanentEnabled",            false,                        NoLimit,               isSpotLightPermanentEnabled,          setSpotLightPermanentEnabled,            spotLightPermanentEnabledChanged,            (bool bEnabled),                  .kept()) \
    X(Rw,     bool,                 agsaEnabled,                          "agsaEnabled",                          true,                         NoLimit,               agsaEnabled,                          setAgsaEnabled,                          agsaEnabledChanged,                          (), ) \
    X(Rw,     int,                  agsaStartDelaySec,                    "agsaStartDelaySec",                    2,                            NoLimit,               agsaStartDelaySec,                    setAgsaStartDelaySec,                    agsaStartDelaySecChanged,                    (), ) \
    X(Rw,     bool,                 agsaPossibleBlockageWarningEnabled,   "agsaPossibleBlockageWarningEnabled",   true,                         NoLimit,               agsaPossibleBlockageWarningEnabled,   setAgsaPossibleBlockageWarningEnabled,   agsaPossibleBlockageWarningEnabledChanged,   (), ) \
    X(Rw,     int,                  agsaPossibleBlockageWarningThreshold, "agsaPossibleBlockageWarningThreshold", 100,                          Offered(50, 200),      agsaPossibleBlockageWarningThreshold, setAgsaPossibleBlockageWarningThreshold, agsaPossibleBlockageWarningThresholdChanged, (), ) \
    X(Rw,     int,                  displayBrightness,                    "displayBrightness",                    10,                           NoLimit,               displayBrightness,                    setDisplayBrightness,                    displayBrightnessChanged,                    (int displayBrightness), ) \
    /* The indices select rows of the time tables and the statistics board's periods; their readers map an index outside them. */ \
    X(Rw,     int,                  stdbyTimeIndex,                       "standbyTimeIndex",                     2,                            NoLimit,               stdbyTimeIndex,                       setStdbyTimeIndex,                       stdbyTimeIndexChanged,                       (), ) \
    X(Rw,     int,                  settingsModeExitTimeIndex,            "settingsModeExitTimeIndex",            4,                            OutsideGivesMin(0, 6), settingsModeExitTimeIndex,            setSettingsModeExitTimeIndex,            settingsModeExitTimeIndexChanged,            (), ) \
    X(Silent, int,                  ddd1CalibrationAngle10thDeg,          "ddd1CalibrationAngleDeg",              0,                            NoLimit,               ddd1CalibrationAngle10thDeg,          setDdd1CalibrationAngle10thDeg,          -,                                           -,                                .kept()) \
    X(Silent, int,                  ddd2CalibrationAngle10thDeg,          "ddd2CalibrationAngleDeg",              0,                            NoLimit,               ddd2CalibrationAngleq10thDeg,         setDdd2CalibrationAngle10thDeg,          -,                                           -,                                .kept()) \
    X(Rw,     bool,                 startOfWeekSun,                       "startOfWeekIsSunNotMon",               false,                        NoLimit,               isStartOfWeekSun,                     setStartOfWeekSunday,                    startOfWeekSundayChanged,                    (), ) \
    X(Rw,     int,                  statisticsPeriodIndex,                "statisticsPeriodIndex",                0,                            NoLimit,               statisticsPeriodIndex,                setStatisticsPeriodIndex,                statisticsPeriodIndexChanged,                (), ) \
    X(Ro,     int,                  discUsageMaxHours,                    "discUsageMaxHours",                    120,                          BelowMinIgnored(1),    discUsageMaxHours,                    setDiscUsageMaxHours,                    discUsageMaxHoursChanged,                    (int newValue), ) \
    X(Ro,     bool,                 showRpm,                              "showRpm",                              true,                         NoLimit,               showRpm,                              setShowRpm,                              showRpmChanged,                              (bool bShow), ) \
    X(Ro,     bool,                 showTemp,                             "showTemp",                             false,                        NoLimit,               showTemp,                             setShowTemp,                             showTempChanged,                             (bool bShow), ) \
    X(Ro,     bool,                 showTempWarning,                      "showTempWarning",                      true,                         NoLimit,               showTempWarning,                      setShowTempWarning,                      showTempWarningChanged,                      (bool bShow), ) \
    X(Custom, bool,                 showDosingTime,                       "showDosingTime",                       false,                        NoLimit,               showDosingTime,                       setShowDosingTime,                       showDosingTimeChanged,                       (bool bShow), ) \
    X(Ro,     bool,                 showSpotLight,                        "showSpotlight",                        true,                         NoLimit,               showSpotLight,                        setShowSpotLight,                        showSpotLightChanged,                        (bool bShow), ) \
    X(Rw,     ZyrGlobals::TempUnit, tempUnit,                             "tempUnit",                             ZyrGlobals::TEMPUNIT_CELSIUS, NoLimit,               tempUnit,                             setTempUnit,                             tempUnitChanged,                             (), ) \
    X(Hidden, int,                  tempThresCelsiusX100,                 "tempThresholdCelsiusX100",             4500,                         NoLimit,               tempThresCelsiusX100,                 setTempThresCelsiusX100,                 tempThresCelsiusChanged,                     (int nTempThreshCelsiusX100), ) \
    X(Custom, ZyrGlobals::UserRole, currentLoggedInUserRole,              "userAutoLoginAs",                      ZyrGlobals::NoRole,           NoLimit,               currentLoggedInUserRole,              setCurrentLoggedInUserRole,              currentLoggedInUserRoleChanged,              (), ) \
    X(Ro,     bool,                 autoLogoutEnable,                     "userAutoLogoutEnable",                 true,                         NoLimit,               isUserAutoLogoutEnabled,              setUserAutoLogoutEnable,                 userAutoLogoutEnableChanged,                 (), ) \
    X(Silent, QString,              userPinForOwner,                      "userPinForOwner",                      QString(),                    NoLimit,               userPinForOwner,                      setUserPinForOwner,                      -,                                           -,                                .fromProductDefaults(&ProductDefaults::ownerPin)) \
    X(Silent, QString,              userPinForTechnician,                 "userPinForTechnician",                 QString(),                    NoLimit,               userPinForTechnician,                 setUserPinForTechnician,                 -,                                           -,                                .fromProductDefaults(&ProductDefaults::technicianPin)) \
    X(Hidden, ZyrGlobals::WifiMode, wifiMode,                             "wifiMode",                             ZyrGlobals::MODE_OFF,         NoLimit,               wifiMode,                             setWifiMode,                             wifiModeChanged,                             (ZyrGlobals::WifiMode nWifiMode), ) \
    X(Custom, QString,              wifiApPassword,                       "wifiApPassword",                       QString(),                    NoLimit,               wifiApPassword,                       setWifiApPassword,                       wifiApPasswordChanged,                       (), ) \
    X(Custom, QString,              wifiApSsid,                           "wifiApSsid",                           QString(),                    NoLimit,               wifiApSsid,                           setWifiApSsid,                           wifiApSsidChanged,                           (),                               .then(&SettingsSerializer::applyWifiSettingsToDriver)) \
    /* The maximum speed bounds the other three on the settings screens. */ \
    X(Custom, int,                  mcuMaxMotorSpeed,                     "mcuMaxMotorSpeed",                     1500,                         Offered(500, 1500),    mcuMaxMotorSpeed,                     setMcuMaxMotorSpeed,                     mcuMaxMotorSpeedChanged,                     (), ) \
    X(Rw,     int,                  mcuNominalMotorSpeed,                 "mcuNominalMotorSpeed",                 1500,                         Offered(0, 1500),      mcuNominalMotorSpeed,                 setMcuNominalMotorSpeed,                 mcuNominalMotorSpeedChanged,                 (), ) \
    X(Rw,     int,                  mcuAccelerationTime,                  "mcuAccelerationTime",                  200,                          Offered(100, 1500),    mcuAccelerationTime,                  setMcuAccelerationTime,                  mcuAccelerationTimeChanged,                  (), ) \
    X(Rw,     int,                  mcuDecelerationTime,                  "mcuDecelerationTime",                  200,                          Offered(100, 1500),    mcuDecelerationTime,                  setMcuDecelerationTime,                  mcuDecelerationTimeChanged,                  (),                               .then(&SettingsSerializer::raiseMcuConfigChanged)) \
    X(Ro,     bool,                 mcuProtocolLoggingEnabled,            "mcuProtocolLoggingEnabled",            false,                        NoLimit,               isMcuProtocolLoggingEnabled,          setMcuProtocolLoggingEnabled,            mcuProtocolLoggingEnabledChanged,            (bool bEnable), ) \
    X(Custom, bool,                 pduInstalled,                         "pduInstalled",                         false,                        NoLimit,               isPduInstalled,                       setPduInstalled,                         pduInstalledChanged,                         (), ) \
    X(Ro,     bool,                 systemSetupDone,                      "systemSetupDone",                      false,                        NoLimit,               isSystemSetupDone,                    setSystemSetupDone,                      systemSetupDoneChanged,                      (),                               .kept()) \
    X(Rw,     bool,                 initialSetupDone,                     "initialSetupDone",                     false,                        NoLimit,               isInitialSetupDone,                   setInitialSetupDone,                     initialSetupDoneChanged,                     (), ) \
    X(Rw,     bool,                 pduAcknowledged,                      "pduAcknowledged",                      false,                        NoLimit,               isPduAcknowledged,                    setPduAcknowledged,                      pduAcknowledgedChanged,                      (), ) \
    /* Absolute paths of the programs a technician may start from the web: flushing the file systems and restarting. */ \
    X(Silent, QStringList,          allowedServicePrograms,               "allowedServicePrograms",               (QStringList{ QStringLiteral("/bin/sync"), QStringLiteral("/sbin/reboot") }), NoLimit,               allowedServicePrograms,               setAllowedServicePrograms,               -,                                           -, )

// What each row becomes in the class (SettingsSerializer.h); the setters are expanded in
// SettingsSerializerProperties.cpp, the table rows in SettingsTable.cpp.
#define ZYR_SETTING_PROPERTY(kind, Type, name, key, defaultValue, limit, getter, setter, signal, parameters, options) \
    ZYR_SETTING_PROPERTY_##kind(Type, name, getter, setter, signal)
// The displayBrightness row becomes Q_PROPERTY(int displayBrightness READ displayBrightness WRITE
// setDisplayBrightness NOTIFY displayBrightnessChanged). The property takes the name column, not
// the key: stdbyTimeIndex is what QML sees, while the file says "standbyTimeIndex". Renaming the
// first breaks QML users, renaming the second loses stored values. Getter and setter need not
// follow the name either, as startOfWeekSun shows with isStartOfWeekSun and setStartOfWeekSunday.
#define ZYR_SETTING_PROPERTY_Rw(Type, name, getter, setter, signal) Q_PROPERTY(Type name READ getter WRITE setter NOTIFY signal)
// Without WRITE, QML cannot assign to the property, but the setter is still declared for C++ code.
// For showRpm, QML follows showRpmChanged while only C++ calls setShowRpm. The setter argument is
// accepted and dropped so that all variants can be called alike.
#define ZYR_SETTING_PROPERTY_Ro(Type, name, getter, setter, signal) Q_PROPERTY(Type name READ getter NOTIFY signal)
// Expands to nothing, but has to exist: without it the pasted name would remain in the class body
// as an unknown identifier. wifiMode is such a row, so QML has no property for it although C++ can
// connect to its signal.
#define ZYR_SETTING_PROPERTY_Hidden(Type, name, getter, setter, signal)
// The signal argument is the placeholder "-" here, which is harmless only because this variant
// discards it. The PIN rows are of this kind, so the generated code gives QML no property that
// shows them.
#define ZYR_SETTING_PROPERTY_Silent(Type, name, getter, setter, signal)
// A property for such a row has to stand in the class itself. Turning an Rw row into Custom takes
// away its property, accessors, signal and member together, as each of the four families has an
// empty Custom variant.
#define ZYR_SETTING_PROPERTY_Custom(Type, name, getter, setter, signal)

// Takes the full set of columns because ZYR_SETTINGS calls every X with the same eleven arguments,
// then hands on the four that matter here. A new column therefore has to be added to the parameter
// list of each macro used as X. The limit and the default are not used, so a declaration shows
// nothing of them; a reader has to look at the row. The last argument may be empty, which is why
// rows without options still end in a comma.
#define ZYR_SETTING_ACCESSORS(kind, Type, name, key, defaultValue, limit, getter, setter, signal, parameters, options) \
    ZYR_SETTING_ACCESSORS_##kind(Type, name, getter, setter)
// For displayBrightness this gives an inline getter returning m_displayBrightness and the
// declaration void setDisplayBrightness(SettingArgument<int> value). Getters return by value, so a
// caller never holds a reference into the store. SettingArgument may be defined further down
// because a macro body is looked at only where it is expanded. It yields const QString& for a
// QString row and plain int, bool or enum values for the rest, and the setter's definition must
// use the same form. A type with a comma in it, such as a map, needs an alias first, or the
// preprocessor splits it into two columns.
#define ZYR_SETTING_ACCESSORS_GENERATED(Type, name, getter, setter) \
    Type getter() const { return m_##name; } \
    void setter(SettingArgument<Type> value);
// An alias without a parameter list: the pasted name is replaced by the GENERATED one, and the
// preprocessor then scans on and finds the argument list behind it. Giving it parameters would
// only add a place to keep in step.
#define ZYR_SETTING_ACCESSORS_Rw ZYR_SETTING_ACCESSORS_GENERATED
// The same pair as for Rw: read-only limits QML, not C++.
#define ZYR_SETTING_ACCESSORS_Ro ZYR_SETTING_ACCESSORS_GENERATED
// Hidden settings such as tempThresCelsiusX100 are reached from C++ through this pair alone.
#define ZYR_SETTING_ACCESSORS_Hidden ZYR_SETTING_ACCESSORS_GENERATED
// The declaration looks like that of the announcing kinds; a caller cannot tell from it that no
// signal will follow.
#define ZYR_SETTING_ACCESSORS_Silent ZYR_SETTING_ACCESSORS_GENERATED
// Leaves room for hand-written accessors of the same names; generating them here as well would
// declare them twice.
#define ZYR_SETTING_ACCESSORS_Custom(Type, name, getter, setter)

// The parameters column carries its own parentheses, so a list travels through the macros as one
// argument. The expansion holds no access specifier: it has to stand in the signals section of the
// class for moc to treat the functions as signals.
#define ZYR_SETTING_SIGNAL(kind, Type, name, key, defaultValue, limit, getter, setter, signal, parameters, options) \
    ZYR_SETTING_SIGNAL_##kind(signal, parameters)
// Signal and parameters simply follow each other: timeModeIsEnabledChanged and () give void
// timeModeIsEnabledChanged();, and displayBrightnessChanged with its list gives void
// displayBrightnessChanged(int displayBrightness);. As these are NOTIFY signals, Qt allows them at
// most one parameter, the new value.
#define ZYR_SETTING_SIGNAL_Rw(signal, parameters) void signal parameters;
// Needed although QML cannot write: bindings to showRpm are evaluated again only when its NOTIFY
// signal fires.
#define ZYR_SETTING_SIGNAL_Ro(signal, parameters) void signal parameters;
// No property refers to this signal, so its name is free: tempThresCelsiusX100 is announced by
// tempThresCelsiusChanged.
#define ZYR_SETTING_SIGNAL_Hidden(signal, parameters) void signal parameters;
// Both arguments are "-" in these rows. Expanding them as the other kinds do would give void - -;,
// which does not compile, so a row that changes to Hidden needs a real signal and list first.
#define ZYR_SETTING_SIGNAL_Silent(signal, parameters)
// The row still names signal and parameters, but the declaration beside the hand-written setter is
// the one that counts; keep the two alike.
#define ZYR_SETTING_SIGNAL_Custom(signal, parameters)

// Members are declared in row order, and C++ initialises them in that order too. Moving a row thus
// moves its member in the class layout as well as its place in the file.
#define ZYR_SETTING_MEMBER(kind, Type, name, key, defaultValue, limit, getter, setter, signal, parameters, options) \
    ZYR_SETTING_MEMBER_##kind(Type, name)
// The braces give a fresh object defined values: 0, false, an empty string, or the enumerator
// numbered 0. The default column is not used here, so m_displayBrightness starts as 0 and not as
// the 10 of its row, and m_discUsageMaxHours starts below its own minimum of 1. Code that reads a
// setting before defaults or the file were applied sees these values.
#define ZYR_SETTING_MEMBER_GENERATED(Type, name) Type m_##name{};
#define ZYR_SETTING_MEMBER_Rw ZYR_SETTING_MEMBER_GENERATED
#define ZYR_SETTING_MEMBER_Ro ZYR_SETTING_MEMBER_GENERATED
#define ZYR_SETTING_MEMBER_Hidden ZYR_SETTING_MEMBER_GENERATED
#define ZYR_SETTING_MEMBER_Silent ZYR_SETTING_MEMBER_GENERATED
// The getter, setter and member of a Custom row are free to differ from the generated pattern, for
// instance in how the value is kept.
#define ZYR_SETTING_MEMBER_Custom(Type, name)
// clang-format on

// Setters take scalars by value and everything else by reference.
template <class T>
using SettingArgument = std::conditional_t<std::is_class_v<T>, const T&, T>;
