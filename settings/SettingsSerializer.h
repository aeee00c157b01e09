#pragma once

#include "SettingsList.h"
#include "SettingsPeers.h"
#include "ZyrGlobals.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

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

    // The stored settings (SettingsList.h) and those whose accessors are written by hand
    ZYR_SETTINGS(ZYR_SETTING_PROPERTY)
    Q_PROPERTY(bool showDosingTime READ showDosingTime NOTIFY showDosingTimeChanged)
    Q_PROPERTY(int tempThresValue READ tempThresUserX100 WRITE setTempThresUserX100 NOTIFY tempThresCelsiusChanged)
    Q_PROPERTY(int mcuMaxMotorSpeed READ mcuMaxMotorSpeed WRITE setMcuMaxMotorSpeed NOTIFY mcuMaxMotorSpeedChanged)
    Q_PROPERTY(bool mcuCommunicationEnabled READ isMcuCommunicationEnabled NOTIFY mcuCommunicationEnabledChanged)
    Q_PROPERTY(bool pduFunctionEnabled READ isPduFunctionEnabled CONSTANT)
    Q_PROPERTY(bool pduInstalled READ isPduInstalled NOTIFY pduInstalledChanged)
    Q_PROPERTY(int settingsVersion READ settingsVersion NOTIFY settingsVersionChanged)
    // Read-only to QML: a role is gained only through the PIN check and lost through logout.
    Q_PROPERTY(
        ZyrGlobals::UserRole currentLoggedInUserRole READ currentLoggedInUserRole NOTIFY currentLoggedInUserRoleChanged)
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
    Q_PROPERTY(QVariantList stdbyTimeMinuteChoices READ stdbyTimeMinuteChoices CONSTANT)
    Q_PROPERTY(QVariantList settingsModeExitTimeMinuteChoices READ settingsModeExitTimeMinuteChoices CONSTANT)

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

    // Setting accessors: the generated ones (SettingsList.h), then those written by hand
    ZYR_SETTINGS(ZYR_SETTING_ACCESSORS)
    bool showDosingTime() const { return false; } // not offered in this product
    void setShowDosingTime(bool bShow);
    int tempThresUserX100() const;
    void setTempThresUserX100(int nTempThresUserX100);
    int tempThresLowerLimit() const;
    int tempThresUpperLimit() const;

    int mcuMaxMotorSpeed() const { return m_mcuMaxMotorSpeed; }
    void setMcuMaxMotorSpeed(unsigned int nSpeed);
    bool isMcuCommunicationEnabled() const { return m_mcuCommunicationEnabled; }
    void setMcuCommunicationEnabled(bool bEnable);

    bool isPduFunctionEnabled() const { return false; }
    bool isPduInstalled() const { return false; } // no PDU in this product
    void setPduInstalled(bool bInstalled);

    // Choices of the time wheels, in minutes, index by index
    QVariantList stdbyTimeMinuteChoices() const;
    QVariantList settingsModeExitTimeMinuteChoices() const;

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

    // Roles, identity, Wi-Fi
    ZyrGlobals::UserRole currentLoggedInUserRole() const { return m_currentLoggedInUserRole; }
    void setCurrentLoggedInUserRole(ZyrGlobals::UserRole nRole);
    QString grinderName() const { return m_grinderName; }
    void setGrinderName(const QString& strName);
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
    ZYR_SETTINGS(ZYR_SETTING_SIGNAL)
    void settingsVersionChanged(int nSettingsVersion);
    void showDosingTimeChanged(bool bShow);
    void tempThresLowerLimitChanged();
    void tempThresUpperLimitChanged();
    void mcuMaxMotorSpeedChanged();
    void mcuConfigChanged(int nMcuMaxMotorSpeed, int nMcuNominalMotorSpeed, int nMcuAccelerationTime,
                          int nMcuDecelerationTime);
    void mcuCommunicationEnabledChanged(bool bEnable);
    void pduInstalledChanged();
    void currentLoggedInUserRoleChanged();
    void grinderNameChanged();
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
    ZYR_SETTINGS(ZYR_SETTING_MEMBER)
    bool m_lastShowDosingTimeGiven = false;
    int m_mcuMaxMotorSpeed{};
    bool m_mcuCommunicationEnabled = true;
    bool m_lastPduInstalledGiven = false;
    ZyrGlobals::UserRole m_currentLoggedInUserRole{};
    QString m_grinderName;
    QString m_wifiApSsid;
    QString m_wifiApPassword;
};
