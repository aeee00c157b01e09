/*
 * Gathers the versions and serial numbers of the software package, root file system, user
 * interface, board, MCU and ESP. create() stores the sources and reads everything once;
 * followIdentitySources() then has the MCU and ESP parts collected again when their sources report
 * a change. The text "Invalid" marks a value that could not be had. A separate collected flag for
 * the MCU and for the ESP tells listeners whether that part is settled. The board version found
 * here also decides which kind of DDD sensor is set up.
 */
#include "DeviceInfoCollector.h"

#include "At24c16Driver.h"
#include "EspSwUpdateDriver.h"
#include "JsonHelper.h"
#include "McuDriver.h"
#include "RootPath.h"
#include "SystemIoLog.h"
#include "StoreChanged.h"

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

#include <stdexcept>

namespace {

const char* const ZyrUiVersionFile = "/usr/local/bin/ZyrUIVersion.json";
const char* const PackageVersionFile = "/usr/local/bin/QAL-ZYR-S01-Version.json";
const char* const IssueFile = "/etc/issue";
const char* const BoardNameFile = "/proc/device-tree/bxq/bname";
const char* const BoardRevisionFile = "/proc/device-tree/bxq/brev";
const char* const BoardSerialFile = "/proc/device-tree/bxq/sernr";

// File access goes through this one step, so that a development root applies to the constants
// above as well, which are written as absolute paths.
QString rooted(const char* path)
{
    return Runel::rootedPath(QLatin1String(path));
}

// Text up to the first NUL byte; false when the file cannot be opened.
bool readText(const QString& path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // Device tree strings end in a NUL byte, which would otherwise become part of the text and
    // upset later comparisons and joins.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    text = QString::fromUtf8(bytes);
    return true;
}

// Trimming comes after the cut at the NUL byte, so white space just before that byte goes too. On
// failure the caller's text is left as it was.
bool readDeviceTreeString(const QString& path, QString& text)
{
    if (!readText(path, text))
        return false;
    text = text.trimmed();
    return true;
}

} // namespace

// Serves as a marker as well as display text: collectEspVersion() and collectZyrUiVersion()
// compare against it to tell whether a value was found.
const QString DeviceInfoCollector::c_strInvalid = QStringLiteral("Invalid");

DeviceInfoCollector::DeviceInfoCollector(QObject* parent)
    : QObject(parent)
{
    // A development root may lack these directories.
    Runel::ensureExistingDirectory(rooted(ZyrUiVersionFile));
    Runel::ensureExistingDirectory(rooted(BoardSerialFile));
    Runel::ensureExistingDirectory(rooted(IssueFile));
}

DeviceInfoCollector::~DeviceInfoCollector() = default;

void DeviceInfoCollector::create(bool mcuIgnored, McuDriver* mcuDriver, At24c16Driver* eeprom,
                                 EspSwUpdateDriver* espSwUpdate)
{
    // The sources are stored before collecting starts, because collectMcuVersion() and
    // collectEspVersion() read them. Either method treats a null source like one without valid
    // data.
    m_mcuIgnored = mcuIgnored;
    m_mcuDriver = mcuDriver;
    m_eeprom = eeprom;
    m_espSwUpdate = espSwUpdate;

    collectPackageInfo();
    collectRootfsInfo();
    collectMcuVersion();
    collectZyrUiVersion();
    collectZyrUiHWVersion();
    collectEspVersion();
}

// To be called once, after create(): the connections are not unique, so a second call would run
// each collection twice per signal. Nothing is collected here, so a change that came between
// create() and this call shows only with the next signal.
void DeviceInfoCollector::followIdentitySources()
{
    // Like create, a source that is not there is left out.
    if (m_mcuDriver) {
        connect(m_mcuDriver, &McuDriver::productIdValidChanged, this, &DeviceInfoCollector::collectMcuVersion);
        connect(m_mcuDriver, &McuDriver::productIdRequestTimeout, this, &DeviceInfoCollector::mcuVersionTimeout);
    }
    if (m_eeprom) {
        connect(m_eeprom, &At24c16Driver::productIdChanged, this, &DeviceInfoCollector::collectEspVersion);
        connect(m_eeprom, &At24c16Driver::serialNumberChanged, this, &DeviceInfoCollector::collectEspVersion);
        connect(m_eeprom, &At24c16Driver::validChanged, this, &DeviceInfoCollector::collectEspVersion);
    }
    if (m_espSwUpdate)
        connect(m_espSwUpdate, &EspSwUpdateDriver::validChanged, this, &DeviceInfoCollector::collectEspVersion);
}

// A file that cannot be read leaves the three values as they were; a file that lacks a key gives
// "Invalid" for that value alone.
void DeviceInfoCollector::collectPackageInfo()
{
    QJsonObject obj;
    if (!JsonHelper::readJsonFile(rooted(PackageVersionFile), obj))
        return;
    m_packageSwVersion = JsonHelper::read(obj, QStringLiteral("VERSION_NO"), c_strInvalid);
    m_packageBuildNo = JsonHelper::read(obj, QStringLiteral("BUILD_NO"), c_strInvalid);
    m_packageDate = JsonHelper::read(obj, QStringLiteral("VERSION_DATE"), c_strInvalid);
}

void DeviceInfoCollector::collectRootfsInfo()
{
    // Set first, so that an unreadable file and a banner without a match end the same way. The
    // pattern needs two dashes and a space after the token: "QAL_ZYR.4-1.2-ab3 " gives
    // "4-1.2-ab3", while "QAL_ZYR.4-ab3 " gives no match.
    m_rootfsVersion = c_strInvalid;
    // The version is one token of one line of the login banner: the greedy middle part
    // must not run on over a line break into whatever the following lines hold.
    static const QRegularExpression pattern(QStringLiteral("QAL_ZYR\\.(\\d+\\-[^\\r\\n]+\\-[0-9a-zA-Z]+) "));
    QString issue;
    if (readText(rooted(IssueFile), issue)) {
        const QRegularExpressionMatch match = pattern.match(issue);
        if (match.hasMatch())
            m_rootfsVersion = match.captured(1);
    }
    qCInfo(lcSystemIo) << "DeviceInfoCollector::collectRootfsInfo()" << m_rootfsVersion;
}

void DeviceInfoCollector::collectZyrUiVersion()
{
    QJsonObject obj;
    if (!JsonHelper::readJsonFile(rooted(ZyrUiVersionFile), obj))
        return;
    m_zyrUiSwVersion = JsonHelper::read(obj, QStringLiteral("VERSION_NO"), c_strInvalid);
    const QString build = JsonHelper::read(obj, QStringLiteral("BUILD_NO"), c_strInvalid);
    // The build number is added only when there is one: version 2.1 with build 57 becomes
    // "2.1-57", and without a build it stays "2.1".
    if (build != c_strInvalid)
        m_zyrUiSwVersion += QLatin1Char('-') + build;
}

// The board version is stored only when both name and revision were read, since isDddPwmVariant()
// searches the joined text. With no separator between them, a name ending in P01 and a revision
// starting with Q are found as P01Q.
void DeviceInfoCollector::collectZyrUiHWVersion()
{
    QString name;
    QString revision;
    QString serial;

    const bool nameRead = readDeviceTreeString(rooted(BoardNameFile), name);
    if (!nameRead)
        qCCritical(lcSystemIo) << "collectZyrUiHWVersion(): can't read board name file from" << rooted(BoardNameFile);
    QString rev;
    const bool revisionRead = readDeviceTreeString(rooted(BoardRevisionFile), rev) && nameRead;
    if (revisionRead)
        revision = rev;
    else
        qCCritical(lcSystemIo) << "collectZyrUiHWVersion(): can't read board revision file from"
                               << rooted(BoardRevisionFile);

    if (!readDeviceTreeString(rooted(BoardSerialFile), serial)) {
        qCCritical(lcSystemIo) << "collectZyrUiHWVersion(): can't read serial number file from"
                               << rooted(BoardSerialFile);
        // Ends before the board version is stored, so without a serial number file that keeps its
        // earlier value too. A serial number with other characters, by contrast, only becomes
        // "Invalid" itself.
        return;
    }
    // Colons go before the check below, which would refuse them: "00:1A:2B" is kept as "001A2B".
    serial.remove(QLatin1Char(':'));
    // The serial number becomes part of file and host names.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]*$"));
    if (plain.match(serial).hasMatch()) {
        m_zyrUiSerialNo = serial;
    } else {
        qCWarning(lcSystemIo) << "collectZyrUiHWVersion(): serial number not made of letters, digits and '-'" << serial;
        m_zyrUiSerialNo = c_strInvalid;
    }
    if (nameRead && revisionRead) {
        m_zyrUiHwVersion = name + revision;
        qCInfo(lcSystemIo) << "collectZyrUiHWVersion(): read board:" << m_zyrUiHwVersion
                           << " serial#:" << m_zyrUiSerialNo;
    }
}

// Changes only the texts. The collected flag and the signal are left to the callers, which need
// different flags: mcuVersionTimeout() sets it, the others clear it.
void DeviceInfoCollector::setMcuInfosInvalid()
{
    m_mcuSwVersion = c_strInvalid;
    m_mcuHwVersion = c_strInvalid;
    m_mcuSerialNo = c_strInvalid;
    m_mcuProdId = c_strInvalid;
}

// The signal is sent on each call, even when nothing changed, and after the values and the flag
// are set, so that a listener reads a matching set.
void DeviceInfoCollector::collectMcuVersion()
{
    if (m_mcuDriver && m_mcuDriver->isProductIdValid()) {
        m_mcuSwVersion = m_mcuDriver->swVersion();
        m_mcuHwVersion = m_mcuDriver->hwVersion();
        m_mcuSerialNo = m_mcuDriver->serialNo();
        m_mcuProdId = m_mcuDriver->productId();
        m_mcuInfosCollected = true;
    } else {
        setMcuInfosInvalid();
        m_mcuInfosCollected = false;
    }
    emit mcuInfosChanged();
}

void DeviceInfoCollector::mcuVersionTimeout()
{
    // The system goes on without the MCU's identity.
    setMcuInfosInvalid();
    // Collected here means that waiting is over, not that the values are valid. If the MCU reports
    // a valid identity later, collectMcuVersion() still replaces them.
    m_mcuInfosCollected = true;
    emit mcuInfosChanged();
}

// The identity comes from two sources that may become valid in either order, so each signal
// evaluates both again. Collected needs a valid updater and a product id other than "Invalid";
// with only one of them the flag stays false.
void DeviceInfoCollector::collectEspVersion()
{
    if (m_eeprom && m_eeprom->isValid()) {
        m_espProdId = m_eeprom->productId();
        m_espSerialNo = m_eeprom->serialNumber();
    } else {
        m_espProdId = c_strInvalid;
        m_espSerialNo = c_strInvalid;
    }
    bool collected = false;
    if (m_espSwUpdate && m_espSwUpdate->isValid()) {
        m_espSwVersion = m_espSwUpdate->statusSwVersion();
        collected = m_espProdId != c_strInvalid;
    } else {
        m_espSwVersion = c_strInvalid;
    }
    // Comes last, so that a listener finds the new texts in place. The signal goes with a change
    // of the flag: new texts under an unchanged flag do not send it.
    Runel::storeChanged(this, m_espInfosCollected, collected, &DeviceInfoCollector::espInfosChanged);
}

// Forgets the identity without asking for it again; the values stay "Invalid" until
// collectMcuVersion() or mcuVersionTimeout() runs.
void DeviceInfoCollector::resetMcuInfosCollected()
{
    qCInfo(lcSystemIo) << "DeviceInfoCollector::resetMcuInfosCollected()";
    setMcuInfosInvalid();
    m_mcuInfosCollected = false;
    emit mcuInfosChanged();
}

void DeviceInfoCollector::resetEspInfosCollected()
{
    qCInfo(lcSystemIo) << "DeviceInfoCollector::resetEspInfosCollected()";
    m_espProdId = c_strInvalid;
    m_espSerialNo = c_strInvalid;
    m_espSwVersion = c_strInvalid;
    // The old flag is kept so that the signal goes out only on a real change, and only after the
    // flag is cleared. Resetting twice signals once.
    const bool wasCollected = m_espInfosCollected;
    m_espInfosCollected = false;
    if (wasCollected)
        emit espInfosChanged();
}

// The longer names are tested before plain P01, because contains() would find P01 in each of them:
// tested first, it would report a P01R board as PWM. P01 followed by another letter falls through
// to the last test and counts as PWM.
bool DeviceInfoCollector::isDddPwmVariant() const
{
    if (m_zyrUiHwVersion.contains(QLatin1String("P01Q"))) {
        qCInfo(lcSystemIo) << "DeviceInfoCollector::isDddPwmVariant(): detect P01Q -> DDD PWM variant";
        return true;
    }
    if (m_zyrUiHwVersion.contains(QLatin1String("P01R"))) {
        qCInfo(lcSystemIo) << "DeviceInfoCollector::isDddPwmVariant(): detect P01R -> DDD ADC variant";
        return false;
    }
    if (m_zyrUiHwVersion.contains(QLatin1String("P01A"))) {
        qCInfo(lcSystemIo) << "DeviceInfoCollector::isDddPwmVariant(): detect P01A -> DDD ADC variant";
        return false;
    }
    if (m_zyrUiHwVersion.contains(QLatin1String("P01"))) {
        qCInfo(lcSystemIo) << "DeviceInfoCollector::isDddPwmVariant(): detect P01 -> DDD PWM variant";
        return true;
    }
    qCCritical(lcSystemIo) << "DddCouple::create(): detect unknown variant (not P01)";
    // There is no default sensor type: the exception passes through createDddSensors() to its
    // caller, which has to expect it.
    throw std::runtime_error("unknown HMI board variant");
}
