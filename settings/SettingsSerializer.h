#pragma once

#include "SettingsPeers.h"
#include "ZyrGlobals.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class AcyclicNotification;
class NotificationCenter;
class SqliteInterface;

// The settings store: every user and service setting as a property, kept in the
// fingerprinted, versioned file "/config/ZyrSettings.json".
class SettingsSerializer : public QObject
{
    Q_OBJECT

    // Modes, AGSA and display
    Q_PROPERTY(bool timeModeIsEnabled READ timeModeIsEnabled WRITE setTimeModeIsEnabled NOTIFY timeModeIsEnabledChanged)
    Q_PROPERTY(bool libraryModeIsEnabled READ libraryModeIsEnabled WRITE setLibraryModeIsEnabled NOTIFY
                   libraryModeIsEnabledChanged)
    Q_PROPERTY(bool agsaEnabled READ agsaEnabled WRITE setAgsaEnabled NOTIFY agsaEnabledChanged)
    Q_PROPERTY(bool spotLightPermanentEnabled READ isSpotLightPermanentEnabled WRITE setSpotLightPermanentEnabled NOTIFY
                   spotLightPermanentEnabledChanged)
    Q_PROPERTY(int agsaStartDelaySec READ agsaStartDelaySec WRITE setAgsaStartDelaySec NOTIFY agsaStartDelaySecChanged)
    Q_PROPERTY(bool agsaPossibleBlockageWarningEnabled READ agsaPossibleBlockageWarningEnabled WRITE
                   setAgsaPossibleBlockageWarningEnabled NOTIFY agsaPossibleBlockageWarningEnabledChanged)
    Q_PROPERTY(int agsaPossibleBlockageWarningThreshold READ agsaPossibleBlockageWarningThreshold WRITE
                   setAgsaPossibleBlockageWarningThreshold NOTIFY agsaPossibleBlockageWarningThresholdChanged)
    Q_PROPERTY(int displayBrightness READ displayBrightness WRITE setDisplayBrightness NOTIFY displayBrightnessChanged)
    Q_PROPERTY(int stdbyTimeIndex READ stdbyTimeIndex WRITE setStdbyTimeIndex NOTIFY stdbyTimeIndexChanged)
    Q_PROPERTY(int settingsModeExitTimeIndex READ settingsModeExitTimeIndex WRITE setSettingsModeExitTimeIndex NOTIFY
                   settingsModeExitTimeIndexChanged)
    Q_PROPERTY(bool startOfWeekSun READ isStartOfWeekSun WRITE setStartOfWeekSunday NOTIFY startOfWeekSundayChanged)
    Q_PROPERTY(int statisticsPeriodIndex READ statisticsPeriodIndex WRITE setStatisticsPeriodIndex NOTIFY
                   statisticsPeriodIndexChanged)
    Q_PROPERTY(int discUsageMaxHours READ discUsageMaxHours NOTIFY discUsageMaxHoursChanged)
    Q_PROPERTY(bool showRpm READ showRpm NOTIFY showRpmChanged)
    Q_PROPERTY(bool showTemp READ showTemp NOTIFY showTempChanged)
    Q_PROPERTY(bool showTempWarning READ showTempWarning NOTIFY showTempWarningChanged)
    Q_PROPERTY(bool showSpotLight READ showSpotLight NOTIFY showSpotLightChanged)
    Q_PROPERTY(bool showDosingTime READ showDosingTime NOTIFY showDosingTimeChanged)
    Q_PROPERTY(ZyrGlobals::TempUnit tempUnit READ tempUnit WRITE setTempUnit NOTIFY tempUnitChanged)
    Q_PROPERTY(int tempThresValue READ tempThresUserX100 WRITE setTempThresUserX100 NOTIFY tempThresCelsiusChanged)

    // Motor
    Q_PROPERTY(int mcuMaxMotorSpeed READ mcuMaxMotorSpeed WRITE setMcuMaxMotorSpeed NOTIFY mcuMaxMotorSpeedChanged)
    Q_PROPERTY(int mcuNominalMotorSpeed READ mcuNominalMotorSpeed WRITE setMcuNominalMotorSpeed NOTIFY
                   mcuNominalMotorSpeedChanged)
    Q_PROPERTY(
        int mcuAccelerationTime READ mcuAccelerationTime WRITE setMcuAccelerationTime NOTIFY mcuAccelerationTimeChanged)
    Q_PROPERTY(
        int mcuDecelerationTime READ mcuDecelerationTime WRITE setMcuDecelerationTime NOTIFY mcuDecelerationTimeChanged)
    Q_PROPERTY(bool mcuProtocolLoggingEnabled READ isMcuProtocolLoggingEnabled NOTIFY mcuProtocolLoggingEnabledChanged)
    Q_PROPERTY(bool mcuCommunicationEnabled READ isMcuCommunicationEnabled NOTIFY mcuCommunicationEnabledChanged)

    // PDU and set-up
    Q_PROPERTY(bool pduFunctionEnabled READ isPduFunctionEnabled CONSTANT)
    Q_PROPERTY(bool pduInstalled READ isPduInstalled NOTIFY pduInstalledChanged)
    Q_PROPERTY(bool systemSetupDone READ isSystemSetupDone NOTIFY systemSetupDoneChanged)
    Q_PROPERTY(bool initialSetupDone READ isInitialSetupDone WRITE setInitialSetupDone NOTIFY initialSetupDoneChanged)
    Q_PROPERTY(bool pduAcknowledged READ isPduAcknowledged WRITE setPduAcknowledged NOTIFY pduAcknowledgedChanged)
    Q_PROPERTY(int settingsVersion READ settingsVersion NOTIFY settingsVersionChanged)

    // Roles, identity and Wi-Fi (the PINs are never offered to QML)
    // Read-only to QML: a role is gained only through the PIN check and lost through logout.
    Q_PROPERTY(
        ZyrGlobals::UserRole currentLoggedInUserRole READ currentLoggedInUserRole NOTIFY currentLoggedInUserRoleChanged)
    Q_PROPERTY(bool autoLogoutEnable READ isUserAutoLogoutEnabled NOTIFY userAutoLogoutEnableChanged)
    Q_PROPERTY(QString grinderName READ grinderName WRITE setGrinderName NOTIFY grinderNameChanged)
    Q_PROPERTY(bool wifiEnabled READ isWifiEnabled NOTIFY wifiModeChanged)
    Q_PROPERTY(QString wifiApPassword READ wifiApPassword WRITE setWifiApPassword NOTIFY wifiApPasswordChanged)

    // Limits offered to the settings screens
    Q_PROPERTY(int minMcuMaxMotorSpeed READ minMcuMaxMotorSpeed CONSTANT)
    Q_PROPERTY(int maxMcuMaxMotorSpeed READ maxMcuMaxMotorSpeed CONSTANT)
    Q_PROPERTY(int minMcuNominalMotorSpeed READ minMcuNominalMotorSpeed CONSTANT)
    Q_PROPERTY(int maxMcuNominalMotorSpeed READ maxMcuNominalMotorSpeed NOTIFY mcuMaxMotorSpeedChanged)
    Q_PROPERTY(int minMcuAccelerationTime READ minMcuAccelerationTime CONSTANT)
    Q_PROPERTY(int maxMcuAccelerationTime READ maxMcuAccelerationTime NOTIFY mcuMaxMotorSpeedChanged)
    Q_PROPERTY(int minMcuDecelerationTime READ minMcuDecelerationTime CONSTANT)
    Q_PROPERTY(int maxMcuDecelerationTime READ maxMcuDecelerationTime NOTIFY mcuMaxMotorSpeedChanged)
    Q_PROPERTY(int minAgsaPossibleBlockageWarningThreshold READ minAgsaPossibleBlockageWarningThreshold CONSTANT)
    Q_PROPERTY(int maxAgsaPossibleBlockageWarningThreshold READ maxAgsaPossibleBlockageWarningThreshold CONSTANT)
    Q_PROPERTY(int tempThresLowerLimit READ tempThresLowerLimit NOTIFY tempThresLowerLimitChanged)
    Q_PROPERTY(int tempThresUpperLimit READ tempThresUpperLimit NOTIFY tempThresUpperLimitChanged)

public:
    // What setting the clock came to. The hardware clock is written only after the system
    // clock was set; when that fails the clock is set all the same, until the next power cut.
    enum ClockResult {
        CLOCK_NOT_SET = 0,
        CLOCK_SET = 1,
        CLOCK_SET_HWCLOCK_NOT_WRITTEN = 2,
    };
    Q_ENUM(ClockResult)

    static constexpr int CurrentSettingsVersion = 8;
    // One row of the table of stored settings (SettingsTable.h).
    struct Setting;

    // Product values used when the image's defaults file does not provide them.
    static const char* const BuiltInOwnerPin;
    static const char* const BuiltInTechnicianPin;
    static const char* const BuiltInApPasswordWord;

    explicit SettingsSerializer(QObject* parent = nullptr);
    ~SettingsSerializer() override;

    // Peers are not owned; any of them may be null.
    void create(NotificationCenter* notificationCenter, SqliteInterface* sqliteInterface,
                SettingsPduMotorPeer* pduMotorDriver, SettingsAgsaPeer* agsaControl,
                SettingsDeviceInfoPeer* deviceInfoCollector, SettingsWifiPeer* wifiDriver);

    // Files (below the root path)
    static QString settingsFilePath();
    static QString defaultsFilePath();

    // Persistence
    Q_INVOKABLE bool saveSettings();
    bool loadSettings();
    bool setDefaultSettings();
    void oneTimeConverter();
    bool factoryReset();
    Q_INVOKABLE bool confirmSystemSetup();

    int settingsVersion() const { return m_settingsVersion; }
    void setSettingsVersion(int nSettingsVersion);

    // Setting accessors
    bool timeModeIsEnabled() const { return m_timeModeIsEnabled; }
    void setTimeModeIsEnabled(bool bEnabled);
    bool libraryModeIsEnabled() const { return m_libraryModeIsEnabled; }
    void setLibraryModeIsEnabled(bool bEnabled);
    bool agsaEnabled() const { return m_agsaEnabled; }
    void setAgsaEnabled(bool bEnabled);
    bool isSpotLightPermanentEnabled() const { return m_spotLightPermanentEnabled; }
    void setSpotLightPermanentEnabled(bool bEnabled);
    int agsaStartDelaySec() const { return m_agsaStartDelaySec; }
    void setAgsaStartDelaySec(int nSeconds);
    bool agsaPossibleBlockageWarningEnabled() const { return m_agsaPossibleBlockageWarningEnabled; }
    void setAgsaPossibleBlockageWarningEnabled(bool bEnabled);
    int agsaPossibleBlockageWarningThreshold() const { return m_agsaPossibleBlockageWarningThreshold; }
    void setAgsaPossibleBlockageWarningThreshold(int nMicron);
    int displayBrightness() const { return m_displayBrightness; }
    void setDisplayBrightness(int nBrightness);
    int stdbyTimeIndex() const { return m_stdbyTimeIndex; }
    void setStdbyTimeIndex(int nIndex);
    int settingsModeExitTimeIndex() const { return m_settingsModeExitTimeIndex; }
    void setSettingsModeExitTimeIndex(int nIndex);
    int ddd1CalibrationAngle10thDeg() const { return m_ddd1CalibrationAngle10thDeg; }
    void setDdd1CalibrationAngle10thDeg(int nAngle10thDeg);
    int ddd2CalibrationAngleq10thDeg() const { return m_ddd2CalibrationAngle10thDeg; }
    void setDdd2CalibrationAngle10thDeg(int nAngle10thDeg);
    bool isStartOfWeekSun() const { return m_startOfWeekSun; }
    void setStartOfWeekSunday(bool bSunday);
    int statisticsPeriodIndex() const { return m_statisticsPeriodIndex; }
    void setStatisticsPeriodIndex(int nIndex);
    int discUsageMaxHours() const { return m_discUsageMaxHours; }
    void setDiscUsageMaxHours(int nHours);
    bool showRpm() const { return m_showRpm; }
    void setShowRpm(bool bShow);
    bool showTemp() const { return m_showTemp; }
    void setShowTemp(bool bShow);
    bool showTempWarning() const { return m_showTempWarning; }
    void setShowTempWarning(bool bShow);
    bool showSpotLight() const { return m_showSpotLight; }
    void setShowSpotLight(bool bShow);
    bool showDosingTime() const { return false; } // not offered in this product
    void setShowDosingTime(bool bShow);
    ZyrGlobals::TempUnit tempUnit() const { return m_tempUnit; }
    void setTempUnit(ZyrGlobals::TempUnit nTempUnit);
    int tempThresCelsiusX100() const { return m_tempThresCelsiusX100; }
    void setTempThresCelsiusX100(int nTempThresCelsiusX100);
    int tempThresUserX100() const;
    void setTempThresUserX100(int nTempThresUserX100);
    int tempThresLowerLimit() const;
    int tempThresUpperLimit() const;

    int mcuMaxMotorSpeed() const { return m_mcuMaxMotorSpeed; }
    void setMcuMaxMotorSpeed(unsigned int nSpeed);
    int mcuNominalMotorSpeed() const { return m_mcuNominalMotorSpeed; }
    void setMcuNominalMotorSpeed(int nSpeed);
    int mcuAccelerationTime() const { return m_mcuAccelerationTime; }
    void setMcuAccelerationTime(int nMs);
    int mcuDecelerationTime() const { return m_mcuDecelerationTime; }
    void setMcuDecelerationTime(int nMs);
    bool isMcuProtocolLoggingEnabled() const { return m_mcuProtocolLoggingEnabled; }
    void setMcuProtocolLoggingEnabled(bool bEnable);
    bool isMcuCommunicationEnabled() const { return m_mcuCommunicationEnabled; }
    void setMcuCommunicationEnabled(bool bEnable);

    bool isPduFunctionEnabled() const { return false; }
    bool isPduInstalled() const { return false; } // no PDU in this product
    void setPduInstalled(bool bInstalled);
    bool isSystemSetupDone() const { return m_systemSetupDone; }
    void setSystemSetupDone(bool bDone);
    bool isInitialSetupDone() const { return m_initialSetupDone; }
    void setInitialSetupDone(bool bDone);
    bool isPduAcknowledged() const { return m_pduAcknowledged; }
    void setPduAcknowledged(bool bAcknowledged);
    // Absolute paths of the programs the web API's service commands may start.
    QStringList allowedServicePrograms() const { return m_allowedServicePrograms; }
    void setAllowedServicePrograms(const QStringList& programs) { m_allowedServicePrograms = programs; }

    // Limits
    // The maxima of the three other motor values follow the maximum speed.
    int minMcuMaxMotorSpeed() const;
    int maxMcuMaxMotorSpeed() const;
    int minMcuNominalMotorSpeed() const;
    int maxMcuNominalMotorSpeed() const { return m_mcuMaxMotorSpeed; }
    int minMcuAccelerationTime() const;
    int maxMcuAccelerationTime() const { return m_mcuMaxMotorSpeed; }
    int minMcuDecelerationTime() const;
    int maxMcuDecelerationTime() const { return m_mcuMaxMotorSpeed; }
    int minAgsaPossibleBlockageWarningThreshold() const;
    int maxAgsaPossibleBlockageWarningThreshold() const;

    // Roles, PINs, identity, Wi-Fi
    ZyrGlobals::UserRole currentLoggedInUserRole() const { return m_currentLoggedInUserRole; }
    void setCurrentLoggedInUserRole(ZyrGlobals::UserRole nRole);
    bool isUserAutoLogoutEnabled() const { return m_userAutoLogoutEnabled; }
    void setUserAutoLogoutEnable(bool bEnable);
    QString userPinForOwner() const { return m_userPinForOwner; }
    void setUserPinForOwner(const QString& strPin);
    QString userPinForTechnician() const { return m_userPinForTechnician; }
    void setUserPinForTechnician(const QString& strPin);
    QString grinderName() const { return m_grinderName; }
    void setGrinderName(const QString& strName);
    ZyrGlobals::WifiMode wifiMode() const { return m_wifiMode; }
    void setWifiMode(ZyrGlobals::WifiMode nWifiMode);
    bool isWifiEnabled() const { return m_wifiMode != ZyrGlobals::MODE_OFF; }
    QString wifiApSsid() const { return m_wifiApSsid; }
    void setWifiApSsid(const QString& strSsid);
    QString wifiApPassword() const { return m_wifiApPassword; }
    void setWifiApPassword(const QString& strPassword);
    SettingsWifiPeer* wifiDriver() const { return m_wifiDriver; }
    void applyWifiSettingsToDriver();
    void userAutoLogout();

    // The clock. The programs run in the background, one request after the other, and the
    // result comes by machineDateResult or machineTimeResult, never inside the call. The audit
    // event is written once whenever the system clock was set.
    Q_INVOKABLE void setMachineDate(QString strDate);
    Q_INVOKABLE void setMachineTime(QString strTime);

    // Texts and conversions
    Q_INVOKABLE void raiseMcuConfigChanged();
    Q_INVOKABLE QString tempToString(int nTemp) const;
    Q_INVOKABLE QString micronToString(int nMicron) const;
    static int checkRanges(int nValue, int nDefault, int nMin, int nMax);
    static QString tempUnitToString(ZyrGlobals::TempUnit nTempUnit);
    static QString userRoleToString(ZyrGlobals::UserRole nRole);
    static QString stdbyTimeIndexToString(int nIndex);
    static int stdbyTimeIndexToStdbyTimeMinutes(int nIndex);
    static QString settingsModeExitTimeIndexToString(int nIndex);
    static int settingsModeExitTimeIndexToSeconds(int nIndex);
    static int fahrenheitToCelsius(int nFahrenheit);
    static int celsiusToFahrenheit(int nCelsius);
    static int fahrenheitX100ToCelsiusX100(int nFahrenheitX100);
    static int celsiusX100ToFahrenheitX100(int nCelsiusX100);

public slots:
    bool updateStandardGrinderData();

signals:
    void settingsVersionChanged(int nSettingsVersion);
    void timeModeIsEnabledChanged();
    void libraryModeIsEnabledChanged();
    void agsaEnabledChanged();
    void spotLightPermanentEnabledChanged(bool bEnabled);
    void agsaStartDelaySecChanged();
    void agsaPossibleBlockageWarningEnabledChanged();
    void agsaPossibleBlockageWarningThresholdChanged();
    void displayBrightnessChanged(int displayBrightness);
    void stdbyTimeIndexChanged();
    void settingsModeExitTimeIndexChanged();
    void startOfWeekSundayChanged();
    void statisticsPeriodIndexChanged();
    void discUsageMaxHoursChanged(int newValue);
    void showRpmChanged(bool bShow);
    void showTempChanged(bool bShow);
    void showTempWarningChanged(bool bShow);
    void showSpotLightChanged(bool bShow);
    void showDosingTimeChanged(bool bShow);
    void tempUnitChanged();
    void tempThresCelsiusChanged(int nTempThreshCelsiusX100);
    void tempThresLowerLimitChanged();
    void tempThresUpperLimitChanged();
    void mcuMaxMotorSpeedChanged();
    void mcuNominalMotorSpeedChanged();
    void mcuAccelerationTimeChanged();
    void mcuDecelerationTimeChanged();
    void mcuConfigChanged(int nMcuMaxMotorSpeed, int nMcuNominalMotorSpeed, int nMcuAccelerationTime,
                          int nMcuDecelerationTime);
    void mcuProtocolLoggingEnabledChanged(bool bEnable);
    void mcuCommunicationEnabledChanged(bool bEnable);
    void pduInstalledChanged();
    void systemSetupDoneChanged();
    void initialSetupDoneChanged();
    void pduAcknowledgedChanged();
    void currentLoggedInUserRoleChanged();
    void userAutoLogoutEnableChanged();
    void grinderNameChanged();
    void wifiModeChanged(ZyrGlobals::WifiMode nWifiMode);
    void wifiApSsidChanged();
    void wifiApPasswordChanged();
    void machineDateResult(SettingsSerializer::ClockResult result);
    void machineTimeResult(SettingsSerializer::ClockResult result);

private:
    struct ProductDefaults
    {
        QString ownerPin;
        QString technicianPin;
        QString apPasswordWord;
    };
    static ProductDefaults readProductDefaults();

    static const std::vector<Setting>& settingsTable();
    static const Setting& setting(const char* key);
    // value after the limit rule of the setting under key; current is the value held.
    static int limited(const char* key, int value, int current);
    // Every setting to its default; with bKeepKept those that a reset keeps are left alone.
    void applyTableDefaults(bool bKeepKept);
    QJsonObject toJson() const;
    void readJson(const QJsonObject& obj);
    bool writeSettingsFiles(const QByteArray& content);
    void completeInterruptedSave();
    void setLoadFailed(bool bFailed);
    void setSaveFailed(bool bFailed);
    void addRoleEvent(int nEventId);
    void addClockEvent(int nEventId, const QString& strContext);
    // A date or a time to set, as the screen gave it.
    struct ClockRequest
    {
        bool bDate = true;
        QString strText;
    };
    void queueClockRequest(const ClockRequest& request);
    void startClockRequest();
    void writeHardwareClock(const char* method, int nEventId, const QString& strContext);
    void finishClockRequest(ClockResult result);

    NotificationCenter* m_notificationCenter = nullptr;
    SqliteInterface* m_sqliteInterface = nullptr;
    SettingsPduMotorPeer* m_pduMotorDriver = nullptr;
    SettingsAgsaPeer* m_agsaControl = nullptr;
    SettingsDeviceInfoPeer* m_deviceInfoCollector = nullptr;
    SettingsWifiPeer* m_wifiDriver = nullptr;
    std::unique_ptr<AcyclicNotification> m_saveFailedNotification;
    std::unique_ptr<AcyclicNotification> m_loadFailedNotification;
    // Clock requests in the order asked; the first one runs. Two at once would overwrite
    // each other's clock.
    QList<ClockRequest> m_clockRequests;

    ProductDefaults m_productDefaults;

    int m_settingsVersion = CurrentSettingsVersion;
    // The stored settings; the table sets them to their defaults on construction.
    bool m_timeModeIsEnabled{};
    bool m_libraryModeIsEnabled{};
    bool m_agsaEnabled{};
    bool m_spotLightPermanentEnabled{};
    int m_agsaStartDelaySec{};
    bool m_agsaPossibleBlockageWarningEnabled{};
    int m_agsaPossibleBlockageWarningThreshold{};
    int m_displayBrightness{};
    int m_stdbyTimeIndex{};
    int m_settingsModeExitTimeIndex{};
    int m_ddd1CalibrationAngle10thDeg{};
    int m_ddd2CalibrationAngle10thDeg{};
    bool m_startOfWeekSun{};
    int m_statisticsPeriodIndex{};
    int m_discUsageMaxHours{};
    bool m_showRpm{};
    bool m_showTemp{};
    bool m_showTempWarning{};
    bool m_showSpotLight{};
    bool m_lastShowDosingTimeGiven = false;
    ZyrGlobals::TempUnit m_tempUnit{};
    int m_tempThresCelsiusX100{};
    int m_mcuMaxMotorSpeed{};
    int m_mcuNominalMotorSpeed{};
    int m_mcuAccelerationTime{};
    int m_mcuDecelerationTime{};
    bool m_mcuProtocolLoggingEnabled{};
    bool m_mcuCommunicationEnabled = true;
    bool m_lastPduInstalledGiven = false;
    bool m_systemSetupDone{};
    bool m_initialSetupDone{};
    bool m_pduAcknowledged{};
    QStringList m_allowedServicePrograms;

    ZyrGlobals::UserRole m_currentLoggedInUserRole{};
    bool m_userAutoLogoutEnabled{};
    QString m_userPinForOwner;
    QString m_userPinForTechnician;
    QString m_grinderName;
    ZyrGlobals::WifiMode m_wifiMode{};
    QString m_wifiApSsid;
    QString m_wifiApPassword;
};
