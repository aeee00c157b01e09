// The settings file: loading with its refusal rules, older versions, saving, defaults,
// factory reset and the start-up sequence.
#include "SettingsSerializer.h"

#include "FileFingerprint.h"
#include "FingerprintedFile.h"
#include "JsonHelper.h"
#include "NotificationCenter.h"
#include "PlatformRunner.h"
#include "RootPath.h"
#include "SettingsLog.h"
#include "SettingsTable.h"
#include "SqliteInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

// These three stand in value by value: readProductDefaults() starts from all of them and replaces
// one only when the defaults file holds a valid text for its key, so a file with one bad PIN still
// supplies the other two values.
const char* const SettingsSerializer::BuiltInOwnerPin = "5830";
const char* const SettingsSerializer::BuiltInTechnicianPin = "6472";
const char* const SettingsSerializer::BuiltInApPasswordWord = "brew";

namespace {

// Both paths go through Runel::rootedPath() before use; open the files through settingsFilePath()
// and defaultsFilePath(), not through these constants.
const char* const SettingsFile = "/config/ZyrSettings.json";
const char* const DefaultsFile = "/usr/local/etc/ZyrDefaults.json";
const int SyncTimeoutMs = 30000;

// The anchored pattern must cover the whole text. Without the anchoring "12345" would pass,
// because it contains four digits.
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

// Construction leaves the store with the table's defaults and without peers; the settings file is
// read only in create().
SettingsSerializer::SettingsSerializer(QObject* parent)
    : QObject(parent)
    , m_saveFailedNotification(std::make_unique<AcyclicNotification>())
    , m_loadFailedNotification(std::make_unique<AcyclicNotification>())
    , m_productDefaults(readProductDefaults())
{
    // With false even the settings that a reset keeps get their default, as there is no earlier
    // value to keep yet.
    applyTableDefaults(false);
    Runel::ensureExistingDirectory(settingsFilePath());
}

// Defined here because destroying the unique_ptr members needs the complete AcyclicNotification,
// which the header only declares.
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
    ProductDefaults defaults{ QLatin1String(BuiltInOwnerPin), QLatin1String(BuiltInTechnicianPin),
                              QLatin1String(BuiltInApPasswordWord) };
    const QString path = defaultsFilePath();
    if (!QFileInfo::exists(path)) {
        qCWarning(lcSettings) << "SettingsSerializer: no product defaults file" << path << "- using built-in defaults";
        return defaults;
    }
    QJsonObject obj;
    if (!JsonHelper::readJsonFile(path, obj)) {
        qCWarning(lcSettings) << "SettingsSerializer: product defaults file" << path
                              << "unreadable - using built-in defaults";
        return defaults;
    }
    // A missing key or a text that fails its check leaves the value as it was, which is the
    // built-in one. The warning names the key but not the text, as the text may be a secret.
    const auto take = [&](const char* key, QString& value, bool (*valid)(const QString&)) {
        bool missing = true;
        const QString text = JsonHelper::read(obj, QLatin1String(key), QString(), &missing);
        if (!missing && valid(text))
            value = text;
        else
            qCWarning(lcSettings) << "SettingsSerializer: product defaults file lacks a valid" << key
                                  << "- using the built-in one";
    };
    take("userPinForOwner", defaults.ownerPin, isPin);
    take("userPinForTechnician", defaults.technicianPin, isPin);
    take("wifiApPasswordWord", defaults.apPasswordWord, isPasswordWord);
    return defaults;
}

// The peers are stored before anything is loaded, because the conversion of an older file writes
// to the motor and AGSA peers and the generated identity needs the serial number. The
// notifications are set up first too, so that a failed load can be shown.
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
        m_saveFailedNotification->create(m_notificationCenter,
                                         ZyrSqliteTypes::SqliteNotificationType_SAVE_SETTINGS_FAILED);
        m_loadFailedNotification->create(m_notificationCenter,
                                         ZyrSqliteTypes::SqliteNotificationType_LOAD_SETTINGS_FAILED);
    }

    // A refused file is replaced at once, since setDefaultSettings() also saves. It does not call
    // setLoadFailed(false), so the user still sees that the old settings were lost.
    if (!loadSettings())
        setDefaultSettings();
    // This matters after a successful load of a file without grinder name or access point
    // password: the generated ones are then saved. After setDefaultSettings() they are filled
    // already, so there is no second save.
    if (updateStandardGrinderData())
        saveSettings();
    // Comes last because it decides by the loaded role and the loaded automatic logout switch, and
    // may save the settings again.
    userAutoLogout();
}

// Without a notification center create() never set the notification up, so it must not be
// activated. False takes back an earlier failure; setSaveFailed() works the same way.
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
        qCWarning(lcSettings) << "SettingsSerializer::loadSettings(): completed an interrupted save of" << path;
}

// Every refusal comes before the first setting is assigned, so a refused file leaves the values in
// memory untouched and the caller can choose what to do with the false result.
bool SettingsSerializer::loadSettings()
{
    const QString path = settingsFilePath();
    completeInterruptedSave();

    if (!Runel::FileFingerprint(path).check()) {
        qCWarning(lcSettings) << "SettingsSerializer::loadSettings(): fingerprint doesn't match" << path;
        setLoadFailed(true);
        return false;
    }

    QJsonObject obj;
    if (!JsonHelper::readJsonFile(path, obj)) {
        qCWarning(lcSettings) << "SettingsSerializer::loadSettings(): Could not open" << path;
        setLoadFailed(true);
        return false;
    }

    // Checked apart from the reading below, because the fallback of 0 is itself a valid old
    // version: a file without the key would otherwise be converted as version 0.
    if (!obj.contains(QLatin1String("version"))) {
        qCWarning(lcSettings) << "SettingsSerializer::loadSettings() can't load settings, no valid version";
        setLoadFailed(true);
        return false;
    }

    const int nVersion = JsonHelper::read(obj, QStringLiteral("version"), 0);
    // With a current version of 8, a file of version 9 is refused, while 8 and anything lower goes
    // on.
    if (nVersion > CurrentSettingsVersion) {
        qCWarning(lcSettings) << "SettingsSerializer::loadSettings() file version is bigger than expected one, maybe "
                                 "resulting from a downgrade";
        setLoadFailed(true);
        return false;
    }

    // The version has to be set before oneTimeConverter(), which starts from it, and the values
    // have to be read before it too, or the file's old values would overwrite the converted ones.
    setSettingsVersion(nVersion);
    readJson(obj);

    qCInfo(lcSettings) << "SettingsSerializer::loadSettings() successful";
    oneTimeConverter();
    setLoadFailed(false);
    return true;
}

// Runs each step from the file's version up to the current one. A file of version 1 passes cases 1
// to 7: test steps of 300 become 500, the temperature display is switched off at 6, and the other
// steps change nothing. A file of version 7 changes no value but is still saved as version 8.
void SettingsSerializer::oneTimeConverter()
{
    if (m_settingsVersion >= CurrentSettingsVersion)
        return;
    // Versions below 0 never existed and carry no change.
    for (int nVersion = qMax(m_settingsVersion, 0); nVersion < CurrentSettingsVersion; ++nVersion) {
        qCWarning(lcSettings) << "SettingsSerializer::oneTimeConverter() convert config from version" << nVersion;
        switch (nVersion) {
        case 0:
            // Without the peer the step is skipped, yet the version still rises, so it is not made
            // up for at a later start.
            if (m_pduMotorDriver) {
                m_pduMotorDriver->setPwmDuty10th(1000);
                m_pduMotorDriver->setPwmFrequency(8000);
            }
            break;
        case 1:
            // Only raises the value: 499 becomes 500, while 800 stays.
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
    return Runel::FingerprintedFile(settingsFilePath())
        .write(content, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The whole JSON text is built in memory before the file is touched. The notification follows each
// attempt, so a successful save clears the one left by an earlier failure.
bool SettingsSerializer::saveSettings()
{
    qCInfo(lcSettings) << "SettingsSerializer::saveSettings() called!";
    const QByteArray content = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    const bool bSaved = writeSettingsFiles(content);
    if (!bSaved)
        qCCritical(lcSettings) << "saveSettings(): could not write to settings file";
    setSaveFailed(!bSaved);
    return bSaved;
}

bool SettingsSerializer::setDefaultSettings()
{
    qCInfo(lcSettings) << "SettingsSerializer::setDefaultSettings()";

    // The table keeps the spot light's permanent switch, both DDD calibration angles and
    // the system set-up; MCU communication is not stored at all.
    setSettingsVersion(CurrentSettingsVersion);
    applyTableDefaults(true);

    // Has to follow the table defaults, because it fills the name and the password only where they
    // are empty. Its result is not needed here, as the save below happens in any case.
    updateStandardGrinderData();
    // Sent after the identity is filled, so the driver gets the final name and password in one
    // configuration.
    applyWifiSettingsToDriver();
    raiseMcuConfigChanged();

    return saveSettings();
}

bool SettingsSerializer::factoryReset()
{
    setDefaultSettings();
    return saveSettings();
}

// The returned value tells only whether the settings were saved. The audit event is written before
// that, and a failed sync is just logged.
bool SettingsSerializer::confirmSystemSetup()
{
    if (m_sqliteInterface)
        m_sqliteInterface->addEvent(ZyrSqliteTypes::SqliteEventType_SYSTEM_SETUP_CONFIRMED, QString());
    setSystemSetupDone(true);
    const bool bSaved = saveSettings();
    // Asks the system to flush its file buffers to storage, so the confirmed set-up is less likely
    // to be lost in a power cut. It runs in the background because a flush can take long, and the
    // caller would otherwise wait.
    Runel::PlatformRunner::runAsync(
        this, QStringLiteral("sync"), {}, SyncTimeoutMs, [](const Runel::PlatformRunner::Result& result) {
            if (!result.succeeded())
                qCWarning(lcSettings) << "SettingsSerializer::confirmSystemSetup() sync failed";
        });
    return bSaved;
}
