// The settings file: loading with its refusal rules, older versions, saving, defaults,
// factory reset and the start-up sequence.
#include "SettingsSerializer.h"

#include "FileFingerprint.h"
#include "FingerprintedFile.h"
#include "JsonHelper.h"
#include "NotificationCenter.h"
#include "PlatformRunner.h"
#include "RootPath.h"
#include "SqliteInterface.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

const char* const SettingsSerializer::BuiltInOwnerPin = "5830";
const char* const SettingsSerializer::BuiltInTechnicianPin = "6472";
const char* const SettingsSerializer::BuiltInApPasswordWord = "brew";

namespace {

const char* const SettingsFile = "/config/ZyrSettings.json";
const char* const DefaultsFile = "/usr/local/etc/ZyrDefaults.json";

bool isPin(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}")));
    return pattern.match(text).hasMatch();
}

bool isPasswordWord(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z]{4}")));
    return pattern.match(text).hasMatch();
}

} // namespace

SettingsSerializer::SettingsSerializer(QObject* parent)
    : QObject(parent)
    , m_saveFailedNotification(std::make_unique<AcyclicNotification>())
    , m_loadFailedNotification(std::make_unique<AcyclicNotification>())
    , m_productDefaults(readProductDefaults())
{
    m_userPinForOwner = m_productDefaults.ownerPin;
    m_userPinForTechnician = m_productDefaults.technicianPin;
    Runel::ensureExistingDirectory(settingsFilePath());
}

SettingsSerializer::~SettingsSerializer() = default;

QString SettingsSerializer::settingsFilePath()
{
    return Runel::rootedPath(QLatin1String(SettingsFile));
}

QString SettingsSerializer::defaultsFilePath()
{
    return Runel::rootedPath(QLatin1String(DefaultsFile));
}

// The built-in secrets of the product come from the image, not from the program; the
// program's own values only stand in when the image lacks them. Values are never logged.
SettingsSerializer::ProductDefaults SettingsSerializer::readProductDefaults()
{
    ProductDefaults defaults{QLatin1String(BuiltInOwnerPin), QLatin1String(BuiltInTechnicianPin),
                             QLatin1String(BuiltInApPasswordWord)};
    const QString path = defaultsFilePath();
    if (!QFileInfo::exists(path)) {
        qWarning() << "SettingsSerializer: no product defaults file" << path << "- using built-in defaults";
        return defaults;
    }
    QJsonObject obj;
    if (!JsonHelper::readJsonFile(path, obj)) {
        qWarning() << "SettingsSerializer: product defaults file" << path << "unreadable - using built-in defaults";
        return defaults;
    }
    const auto take = [&](const char* key, QString& value, bool (*valid)(const QString&)) {
        bool missing = true;
        const QString text = JsonHelper::read(obj, QLatin1String(key), QString(), &missing);
        if (!missing && valid(text))
            value = text;
        else
            qWarning() << "SettingsSerializer: product defaults file lacks a valid" << key << "- using the built-in one";
    };
    take("userPinForOwner", defaults.ownerPin, isPin);
    take("userPinForTechnician", defaults.technicianPin, isPin);
    take("wifiApPasswordWord", defaults.apPasswordWord, isPasswordWord);
    return defaults;
}

void SettingsSerializer::create(NotificationCenter* notificationCenter, SqliteInterface* sqliteInterface,
                                SettingsPduMotorPeer* pduMotorDriver, SettingsAgsaPeer* agsaControl,
                                SettingsDeviceInfoPeer* deviceInfoCollector, SettingsWifiPeer* wifiDriver)
{
    m_notificationCenter = notificationCenter;
    m_sqliteInterface = sqliteInterface;
    m_pduMotorDriver = pduMotorDriver;
    m_agsaControl = agsaControl;
    m_deviceInfoCollector = deviceInfoCollector;
    m_wifiDriver = wifiDriver;

    if (m_notificationCenter) {
        m_saveFailedNotification->create(m_notificationCenter, ZyrSqliteTypes::SqliteNotificationType_SAVE_SETTINGS_FAILED);
        m_loadFailedNotification->create(m_notificationCenter, ZyrSqliteTypes::SqliteNotificationType_LOAD_SETTINGS_FAILED);
    }

    if (!loadSettings())
        setDefaultSettings();
    if (updateStandardGrinderData())
        saveSettings();
    userAutoLogout();
}

void SettingsSerializer::setLoadFailed(bool bFailed)
{
    if (m_notificationCenter)
        m_loadFailedNotification->setActive(bFailed);
}

void SettingsSerializer::setSaveFailed(bool bFailed)
{
    if (m_notificationCenter)
        m_saveFailedNotification->setActive(bFailed);
}

// A save cut between its two renames is completed before the file is checked.
void SettingsSerializer::completeInterruptedSave()
{
    const QString path = settingsFilePath();
    if (Runel::FingerprintedFile(path).completeInterruptedWrite())
        qWarning() << "SettingsSerializer::loadSettings(): completed an interrupted save of" << path;
}

bool SettingsSerializer::loadSettings()
{
    const QString path = settingsFilePath();
    completeInterruptedSave();

    if (!Runel::FileFingerprint(path).check()) {
        qWarning() << "SettingsSerializer::loadSettings(): fingerprint doesn't match" << path;
        setLoadFailed(true);
        return false;
    }

    QJsonObject obj;
    if (!JsonHelper::readJsonFile(path, obj)) {
        qWarning() << "SettingsSerializer::loadSettings(): Could not open" << path;
        setLoadFailed(true);
        return false;
    }

    if (!obj.contains(QLatin1String("version"))) {
        qWarning() << "SettingsSerializer::loadSettings() can't load settings, no valid version";
        setLoadFailed(true);
        return false;
    }

    const int nVersion = JsonHelper::read(obj, QStringLiteral("version"), 0);
    if (nVersion > CurrentSettingsVersion) {
        qWarning() << "SettingsSerializer::loadSettings() file version is bigger than expected one, maybe resulting from a downgrade";
        setLoadFailed(true);
        return false;
    }

    setSettingsVersion(nVersion);
    readJson(obj);

    qInfo() << "SettingsSerializer::loadSettings() successful";
    oneTimeConverter();
    setLoadFailed(false);
    return true;
}

// Every key through its setter, in file order, so each real change is announced.
void SettingsSerializer::readJson(const QJsonObject& obj)
{
    const auto readBool = [&](const char* key, bool def) { return JsonHelper::read(obj, QLatin1String(key), def); };
    const auto readInt = [&](const char* key, int def) { return JsonHelper::read(obj, QLatin1String(key), def); };
    const auto readText = [&](const char* key, const QString& def) {
        return JsonHelper::read(obj, QLatin1String(key), def);
    };

    setGrinderName(readText("grinderName", QString()));
    setTimeModeIsEnabled(readBool("timeModeIsEnabled", true));
    setLibraryModeIsEnabled(readBool("libraryModeIsEnabled", true));
    setSpotLightPermanentEnabled(readBool("spotLightPermanentEnabled", false));
    setAgsaEnabled(readBool("agsaEnabled", true));
    setAgsaStartDelaySec(readInt("agsaStartDelaySec", 2));
    setAgsaPossibleBlockageWarningEnabled(readBool("agsaPossibleBlockageWarningEnabled", true));
    setAgsaPossibleBlockageWarningThreshold(readInt("agsaPossibleBlockageWarningThreshold", 100));
    setDisplayBrightness(readInt("displayBrightness", 10));
    setStdbyTimeIndex(readInt("standbyTimeIndex", 2));
    setSettingsModeExitTimeIndex(readInt("settingsModeExitTimeIndex", 4));
    setDdd1CalibrationAngle10thDeg(readInt("ddd1CalibrationAngleDeg", 0));
    setDdd2CalibrationAngle10thDeg(readInt("ddd2CalibrationAngleDeg", 0));
    setStartOfWeekSunday(readBool("startOfWeekIsSunNotMon", false));
    setStatisticsPeriodIndex(readInt("statisticsPeriodIndex", 0));
    setDiscUsageMaxHours(readInt("discUsageMaxHours", 120));
    setShowRpm(readBool("showRpm", true));
    setShowTemp(readBool("showTemp", false));
    setShowTempWarning(readBool("showTempWarning", true));
    setShowDosingTime(readBool("showDosingTime", false));
    setShowSpotLight(readBool("showSpotlight", true));
    setTempUnit(static_cast<ZyrGlobals::TempUnit>(readInt("tempUnit", ZyrGlobals::TEMPUNIT_CELSIUS)));
    setTempThresCelsiusX100(readInt("tempThresholdCelsiusX100", 4500));
    setCurrentLoggedInUserRole(static_cast<ZyrGlobals::UserRole>(readInt("userAutoLoginAs", ZyrGlobals::NoRole)));
    setUserAutoLogoutEnable(readBool("userAutoLogoutEnable", true));
    setUserPinForOwner(readText("userPinForOwner", m_productDefaults.ownerPin));
    setUserPinForTechnician(readText("userPinForTechnician", m_productDefaults.technicianPin));

    setWifiMode(static_cast<ZyrGlobals::WifiMode>(readInt("wifiMode", ZyrGlobals::MODE_OFF)));
    setWifiApPassword(readText("wifiApPassword", QString()));
    setWifiApSsid(readText("wifiApSsid", QString()));
    applyWifiSettingsToDriver();

    setMcuMaxMotorSpeed(static_cast<unsigned int>(readInt("mcuMaxMotorSpeed", 1500)));
    setMcuNominalMotorSpeed(readInt("mcuNominalMotorSpeed", 1500));
    setMcuAccelerationTime(readInt("mcuAccelerationTime", 200));
    setMcuDecelerationTime(readInt("mcuDecelerationTime", 200));
    raiseMcuConfigChanged();

    setMcuProtocolLoggingEnabled(readBool("mcuProtocolLoggingEnabled", false));
    setPduInstalled(readBool("pduInstalled", false));
    setSystemSetupDone(readBool("systemSetupDone", false));
    setInitialSetupDone(readBool("initialSetupDone", false));
    setPduAcknowledged(readBool("pduAcknowledged", false));

    readPeerSettings(obj);
}

// The service keys kept in the PDU motor driver and the AGSA; a missing key gives its default.
void SettingsSerializer::readPeerSettings(const QJsonObject& obj)
{
    const auto readBool = [&](const char* key, bool def) { return JsonHelper::read(obj, QLatin1String(key), def); };
    const auto readInt = [&](const char* key, int def) { return JsonHelper::read(obj, QLatin1String(key), def); };

    if (m_pduMotorDriver) {
        m_pduMotorDriver->setSteps(readInt("pduDcHallSteps", 4000));
        m_pduMotorDriver->setPwmDuty10th(readInt("pduDcHallPwmDuty10th", 1000));
        m_pduMotorDriver->setPwmFrequency(readInt("pduDcHallPwmFreq", 8000));
    }
    if (m_agsaControl) {
        m_agsaControl->setSteps(readInt("agsaStepperSteps", 1000));
        m_agsaControl->setRunFrequency(readInt("agsaStepperRunFreq", 10000));
        m_agsaControl->setApproachFrequency(readInt("agsaStepperApproachFreq", 300));
        m_agsaControl->setTestLiveMode(readBool("agsaTestLiveMode", true));
        m_agsaControl->setTestBlockageDetect(readBool("agsaTestBlockageDetect", true));
        m_agsaControl->setManualStartDddValue(readInt("agsaLdtStartDddValue", 5));
        m_agsaControl->setManualStopDddValue(readInt("agsaLdtStopDddValue", 795));
        m_agsaControl->setManualCyclesNum(readInt("agsaLdtCyclesNum", 100));
        m_agsaControl->setTestSteps(readInt("agsaLdtTestSteps", 1000));
    }
}

QJsonObject SettingsSerializer::toJson() const
{
    QJsonObject obj;
    obj.insert(QStringLiteral("version"), CurrentSettingsVersion);
    obj.insert(QStringLiteral("grinderName"), m_grinderName);
    obj.insert(QStringLiteral("timeModeIsEnabled"), m_timeModeIsEnabled);
    obj.insert(QStringLiteral("libraryModeIsEnabled"), m_libraryModeIsEnabled);
    obj.insert(QStringLiteral("spotLightPermanentEnabled"), m_spotLightPermanentEnabled);
    obj.insert(QStringLiteral("agsaEnabled"), m_agsaEnabled);
    obj.insert(QStringLiteral("agsaStartDelaySec"), m_agsaStartDelaySec);
    obj.insert(QStringLiteral("agsaPossibleBlockageWarningEnabled"), m_agsaPossibleBlockageWarningEnabled);
    obj.insert(QStringLiteral("agsaPossibleBlockageWarningThreshold"), m_agsaPossibleBlockageWarningThreshold);
    obj.insert(QStringLiteral("displayBrightness"), m_displayBrightness);
    obj.insert(QStringLiteral("standbyTimeIndex"), m_stdbyTimeIndex);
    obj.insert(QStringLiteral("settingsModeExitTimeIndex"), m_settingsModeExitTimeIndex);
    obj.insert(QStringLiteral("ddd1CalibrationAngleDeg"), m_ddd1CalibrationAngle10thDeg);
    obj.insert(QStringLiteral("ddd2CalibrationAngleDeg"), m_ddd2CalibrationAngle10thDeg);
    obj.insert(QStringLiteral("startOfWeekIsSunNotMon"), m_startOfWeekSun);
    obj.insert(QStringLiteral("statisticsPeriodIndex"), m_statisticsPeriodIndex);
    obj.insert(QStringLiteral("discUsageMaxHours"), m_discUsageMaxHours);
    obj.insert(QStringLiteral("showRpm"), m_showRpm);
    obj.insert(QStringLiteral("showTemp"), m_showTemp);
    obj.insert(QStringLiteral("showTempWarning"), m_showTempWarning);
    obj.insert(QStringLiteral("showDosingTime"), showDosingTime());
    obj.insert(QStringLiteral("showSpotlight"), m_showSpotLight);
    obj.insert(QStringLiteral("tempUnit"), static_cast<int>(m_tempUnit));
    obj.insert(QStringLiteral("tempThresholdCelsiusX100"), m_tempThresCelsiusX100);
    obj.insert(QStringLiteral("userAutoLoginAs"), static_cast<int>(m_currentLoggedInUserRole));
    obj.insert(QStringLiteral("userAutoLogoutEnable"), m_userAutoLogoutEnabled);
    obj.insert(QStringLiteral("userPinForOwner"), m_userPinForOwner);
    obj.insert(QStringLiteral("userPinForTechnician"), m_userPinForTechnician);
    obj.insert(QStringLiteral("wifiMode"), static_cast<int>(m_wifiMode));
    obj.insert(QStringLiteral("wifiApPassword"), m_wifiApPassword);
    obj.insert(QStringLiteral("wifiApSsid"), m_wifiApSsid);
    obj.insert(QStringLiteral("mcuMaxMotorSpeed"), m_mcuMaxMotorSpeed);
    obj.insert(QStringLiteral("mcuNominalMotorSpeed"), m_mcuNominalMotorSpeed);
    obj.insert(QStringLiteral("mcuAccelerationTime"), m_mcuAccelerationTime);
    obj.insert(QStringLiteral("mcuDecelerationTime"), m_mcuDecelerationTime);
    obj.insert(QStringLiteral("mcuProtocolLoggingEnabled"), m_mcuProtocolLoggingEnabled);
    obj.insert(QStringLiteral("pduInstalled"), isPduInstalled());
    obj.insert(QStringLiteral("systemSetupDone"), m_systemSetupDone);
    obj.insert(QStringLiteral("initialSetupDone"), m_initialSetupDone);
    obj.insert(QStringLiteral("pduAcknowledged"), m_pduAcknowledged);
    if (m_pduMotorDriver) {
        obj.insert(QStringLiteral("pduDcHallSteps"), m_pduMotorDriver->steps());
        obj.insert(QStringLiteral("pduDcHallPwmDuty10th"), m_pduMotorDriver->pwmDuty10th());
        obj.insert(QStringLiteral("pduDcHallPwmFreq"), m_pduMotorDriver->pwmFrequency());
    }
    if (m_agsaControl) {
        obj.insert(QStringLiteral("agsaStepperSteps"), m_agsaControl->steps());
        obj.insert(QStringLiteral("agsaStepperRunFreq"), m_agsaControl->runFrequency());
        obj.insert(QStringLiteral("agsaStepperApproachFreq"), m_agsaControl->approachFrequency());
        obj.insert(QStringLiteral("agsaTestLiveMode"), m_agsaControl->testLiveMode());
        obj.insert(QStringLiteral("agsaTestBlockageDetect"), m_agsaControl->testBlockageDetect());
        obj.insert(QStringLiteral("agsaLdtStartDddValue"), m_agsaControl->manualStartDddValue());
        obj.insert(QStringLiteral("agsaLdtStopDddValue"), m_agsaControl->manualStopDddValue());
        obj.insert(QStringLiteral("agsaLdtCyclesNum"), m_agsaControl->manualCyclesNum());
        obj.insert(QStringLiteral("agsaLdtTestSteps"), m_agsaControl->testSteps());
    }
    return obj;
}

void SettingsSerializer::oneTimeConverter()
{
    if (m_settingsVersion >= CurrentSettingsVersion)
        return;
    // Versions below 0 never existed and carry no change.
    for (int nVersion = qMax(m_settingsVersion, 0); nVersion < CurrentSettingsVersion; ++nVersion) {
        qWarning() << "SettingsSerializer::oneTimeConverter() convert config from version" << nVersion;
        switch (nVersion) {
        case 0:
            if (m_pduMotorDriver) {
                m_pduMotorDriver->setPwmDuty10th(1000);
                m_pduMotorDriver->setPwmFrequency(8000);
            }
            break;
        case 1:
            if (m_agsaControl && m_agsaControl->testSteps() < 500)
                m_agsaControl->setTestSteps(500);
            break;
        case 6:
            setShowTemp(false);
            break;
        default:
            break;
        }
    }
    setSettingsVersion(CurrentSettingsVersion);
    saveSettings();
}

// The file is readable by the owner only from its creation on: the settings hold PINs.
bool SettingsSerializer::writeSettingsFiles(const QByteArray& content)
{
    return Runel::FingerprintedFile(settingsFilePath()).write(content, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool SettingsSerializer::saveSettings()
{
    qInfo() << "SettingsSerializer::saveSettings() called!";
    const QByteArray content = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    const bool bSaved = writeSettingsFiles(content);
    if (!bSaved)
        qCritical() << "saveSettings(): could not write to settings file";
    setSaveFailed(!bSaved);
    return bSaved;
}

bool SettingsSerializer::setDefaultSettings()
{
    qInfo() << "SettingsSerializer::setDefaultSettings()";

    // Kept on purpose: spot light permanently on, both DDD calibration angles, system set-up
    // done and MCU communication.
    setSettingsVersion(CurrentSettingsVersion);
    setGrinderName(QString());
    setTimeModeIsEnabled(true);
    setLibraryModeIsEnabled(true);
    setAgsaEnabled(true);
    setAgsaStartDelaySec(2);
    setAgsaPossibleBlockageWarningEnabled(true);
    setAgsaPossibleBlockageWarningThreshold(100);
    setDisplayBrightness(10);
    setStdbyTimeIndex(2);
    setSettingsModeExitTimeIndex(4);
    setStartOfWeekSunday(false);
    setStatisticsPeriodIndex(0);
    setDiscUsageMaxHours(120);
    setShowRpm(true);
    setShowTemp(false);
    setShowTempWarning(true);
    setShowDosingTime(false);
    setShowSpotLight(true);
    setTempUnit(ZyrGlobals::TEMPUNIT_CELSIUS);
    setTempThresCelsiusX100(4500);
    setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
    setUserAutoLogoutEnable(true);
    setUserPinForOwner(m_productDefaults.ownerPin);
    setUserPinForTechnician(m_productDefaults.technicianPin);
    setWifiMode(ZyrGlobals::MODE_OFF);
    setWifiApSsid(QString());
    setWifiApPassword(QString());
    setMcuMaxMotorSpeed(1500);
    setMcuNominalMotorSpeed(1500);
    setMcuAccelerationTime(200);
    setMcuDecelerationTime(200);
    setMcuProtocolLoggingEnabled(false);
    setPduInstalled(false);
    setInitialSetupDone(false);
    setPduAcknowledged(false);

    updateStandardGrinderData();
    applyWifiSettingsToDriver();
    raiseMcuConfigChanged();
    readPeerSettings(QJsonObject());

    return saveSettings();
}

bool SettingsSerializer::factoryReset()
{
    setDefaultSettings();
    return saveSettings();
}

bool SettingsSerializer::confirmSystemSetup()
{
    if (m_sqliteInterface)
        m_sqliteInterface->addEvent(ZyrSqliteTypes::SqliteEventType_SYSTEM_SETUP_CONFIRMED, QString());
    setSystemSetupDone(true);
    const bool bSaved = saveSettings();
    const Runel::PlatformRunner::Result result = Runel::PlatformRunner::run(QStringLiteral("sync"), {});
    if (!result.succeeded())
        qWarning() << "SettingsSerializer::confirmSystemSetup() sync failed";
    return bSaved;
}
