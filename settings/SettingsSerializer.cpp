// The settings file: loading with its refusal rules, older versions, saving, defaults,
// factory reset and the start-up sequence.
#include "SettingsSerializer.h"

#include "FileFingerprint.h"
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
#include <QSaveFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

const char* const SettingsSerializer::BuiltInOwnerPin = "5830";
const char* const SettingsSerializer::BuiltInTechnicianPin = "6472";
const char* const SettingsSerializer::BuiltInApPasswordWord = "brew";

namespace {

const char* const SettingsFile = "/config/ZyrSettings.json";
const char* const DefaultsFile = "/usr/local/etc/ZyrDefaults.json";

// A save first writes the complete new pair under these suffixes, then renames the file and
// then its fingerprint over the old pair. A cut between the two renames leaves the new file
// with the old fingerprint and the pending fingerprint beside it; loading completes that.
const char* const PendingSuffix = ".new";
const char* const FingerprintSuffix = ".fp";

QString pendingPath(const QString& path)
{
    return path + QLatin1String(PendingSuffix);
}

QString fingerprintPath(const QString& path)
{
    return path + QLatin1String(FingerprintSuffix);
}

bool syncDirectoryOf(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes the whole content through a temporary file that is readable by the owner only
// from its creation on (the settings hold PINs), synced before it replaces the target.
bool writeFileAtomically(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    if (file.write(content) != content.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool renameOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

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
    applyTableDefaults(false);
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
        qCWarning(lcSettings) << "SettingsSerializer: no product defaults file" << path << "- using built-in defaults";
        return defaults;
    }
    QJsonObject obj;
    if (!JsonHelper::readJsonFile(path, obj)) {
        qCWarning(lcSettings) << "SettingsSerializer: product defaults file" << path
                              << "unreadable - using built-in defaults";
        return defaults;
    }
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

// A save cut between its two renames leaves the new file beside the old fingerprint, with
// the matching fingerprint still pending. Only that exact state is completed: a file changed
// by hand has no pending fingerprint that matches it and stays refused.
void SettingsSerializer::completeInterruptedSave()
{
    const QString path = settingsFilePath();
    const QString pending = pendingPath(path);
    const QString pendingFingerprint = fingerprintPath(pending);
    Runel::FileFingerprint fingerprint(path);

    // Temporary files of writes that were cut off never become part of a pair.
    const QFileInfo info(pending);
    QDir dir = info.absoluteDir();
    const QStringList temporaries = dir.entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    for (const QString& name : temporaries)
        if (name != QFileInfo(pendingFingerprint).fileName())
            dir.remove(name);

    if (fingerprint.check()) {
        // Leftovers of a save cut before its first rename: the old pair stands.
        QFile::remove(pending);
        QFile::remove(pendingFingerprint);
        return;
    }
    if (QFileInfo::exists(pending) || !QFileInfo::exists(pendingFingerprint))
        return;

    QFile file(pendingFingerprint);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray stored = file.readAll();
    file.close();
    const QString current = fingerprint.targetFingerprint();
    if (current.isEmpty() || stored != current.toLatin1())
        return;

    qCWarning(lcSettings) << "SettingsSerializer::loadSettings(): completing an interrupted save of" << path;
    if (renameOver(pendingFingerprint, fingerprint.fingerprintFile()))
        syncDirectoryOf(path);
}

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

    if (!obj.contains(QLatin1String("version"))) {
        qCWarning(lcSettings) << "SettingsSerializer::loadSettings() can't load settings, no valid version";
        setLoadFailed(true);
        return false;
    }

    const int nVersion = JsonHelper::read(obj, QStringLiteral("version"), 0);
    if (nVersion > CurrentSettingsVersion) {
        qCWarning(lcSettings) << "SettingsSerializer::loadSettings() file version is bigger than expected one, maybe "
                                 "resulting from a downgrade";
        setLoadFailed(true);
        return false;
    }

    setSettingsVersion(nVersion);
    readJson(obj);

    qCInfo(lcSettings) << "SettingsSerializer::loadSettings() successful";
    oneTimeConverter();
    setLoadFailed(false);
    return true;
}

void SettingsSerializer::oneTimeConverter()
{
    if (m_settingsVersion >= CurrentSettingsVersion)
        return;
    // Versions below 0 never existed and carry no change.
    for (int nVersion = qMax(m_settingsVersion, 0); nVersion < CurrentSettingsVersion; ++nVersion) {
        qCWarning(lcSettings) << "SettingsSerializer::oneTimeConverter() convert config from version" << nVersion;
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

// The new file and its fingerprint are written completely beside the old pair, then renamed
// over it: file first, fingerprint second. A failure before the first rename leaves the old
// pair untouched; a cut between the renames is completed by the next load.
bool SettingsSerializer::writeSettingsFiles(const QByteArray& content)
{
    const QString path = settingsFilePath();
    const QString pending = pendingPath(path);
    const QString pendingFingerprint = fingerprintPath(pending);

    if (!writeFileAtomically(pending, content))
        return false;
    const QString fingerprint = Runel::FileFingerprint(pending).targetFingerprint();
    if (fingerprint.isEmpty() || !writeFileAtomically(pendingFingerprint, fingerprint.toLatin1())) {
        QFile::remove(pending);
        return false;
    }
    syncDirectoryOf(path);
    if (!renameOver(pending, path)) {
        QFile::remove(pending);
        QFile::remove(pendingFingerprint);
        return false;
    }
    syncDirectoryOf(path);
    if (!renameOver(pendingFingerprint, fingerprintPath(path)))
        return false;   // the next load completes the pair
    syncDirectoryOf(path);
    return true;
}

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

    updateStandardGrinderData();
    applyWifiSettingsToDriver();
    raiseMcuConfigChanged();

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
        qCWarning(lcSettings) << "SettingsSerializer::confirmSystemSetup() sync failed";
    return bSaved;
}
