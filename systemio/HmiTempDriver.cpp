/*
 * Samples a temperature from an IIO sensor file on a timer and appends it as a line to the CSV
 * file of the day. The constructor locates the sensor, create() supplies the serial number and
 * starts the timer, and processLogTimeout() does the reading, writing and clean-up.
 */
#include "HmiTempDriver.h"

#include "DeviceInfoCollector.h"
#include "RootPath.h"
#include "SystemIoLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char* const SensorBase = "/sys/devices/platform/soc/40012000.i2c/i2c-0/0-0040/";
const char* const RawValueFile = "in_temp_raw";
const char* const LogDirectory = "/log/DorvaQoSivraTempLogs";
const int InvalidTemperature = 9999;

} // namespace

HmiTempDriver::HmiTempDriver(QObject* parent, int logIntervalMs)
    : QObject(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    m_logTimer.setInterval(logIntervalMs);
    m_logTimer.setSingleShot(false);

    const QString base = Runel::rootedPath(QLatin1String(SensorBase));
    Runel::ensureExistingDirectory(base + QLatin1String(RawValueFile));
    Runel::ensureExistingDirectory(logDirectory() + QStringLiteral("/x"));
    // The search runs only here and takes the first match by name. Without a match the directory
    // stays empty and each sample is logged as 9999 with valid 0.
    const QStringList devices
        = QDir(base).entryList({ QStringLiteral("iio:device*") }, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    if (!devices.isEmpty())
        m_sensorDirectory = base + devices.first();
}

HmiTempDriver::~HmiTempDriver()
{
    m_logTimer.stop();
    m_deviceInfo = nullptr;
}

void HmiTempDriver::create(const DeviceInfoCollector* deviceInfo)
{
    m_deviceInfo = deviceInfo;
    // A repeated create() must not connect twice, or each tick would log two lines.
    connect(&m_logTimer, &QTimer::timeout, this, &HmiTempDriver::processLogTimeout, Qt::UniqueConnection);
    m_logTimer.start();
    processLogTimeout();
}

void HmiTempDriver::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

QString HmiTempDriver::logDirectory()
{
    return Runel::rootedPath(QLatin1String(LogDirectory));
}

QString HmiTempDriver::logFilename() const
{
    return logFilename(m_now().date());
}

// Takes the day from the caller, so that a sample around midnight goes into the file that matches
// its own timestamp.
QString HmiTempDriver::logFilename(const QDate& day) const
{
    const QString serial = m_deviceInfo ? m_deviceInfo->zyrUiSerialNo() : DeviceInfoCollector::c_strInvalid;
    return QStringLiteral("DorvaQoSivraTempLog_") + serial + QLatin1Char('_') + day.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".csv");
}

int HmiTempDriver::rawToCelsius(qint64 raw)
{
    // Scales 0..65535 onto a span of 165 degrees starting at -40, rounding down: 24576 * 165 >> 16
    // is 61, giving 21.
    return static_cast<int>(((raw * 165) >> 16) - 40);
}

void HmiTempDriver::processLogTimeout()
{
    // The serial number names the file: nothing is logged before create().
    if (!m_deviceInfo)
        return;
    const QDateTime now = m_now();

    int temperature = InvalidTemperature;
    int valid = 0;
    QFile raw(m_sensorDirectory + QLatin1Char('/') + QLatin1String(RawValueFile));
    if (!m_sensorDirectory.isEmpty() && raw.open(QIODevice::ReadOnly)) {
        QByteArray text = raw.readAll();
        raw.close();
        // trimmed() strips only whitespace and would leave a NUL in the number's text.
        const int nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        temperature = rawToCelsius(text.trimmed().toLongLong());
        valid = 1;
    }

    QFile log(logDirectory() + QLatin1Char('/') + logFilename(now.date()));
    // Asked before open(), which creates the file; only a new file gets the heading.
    const bool existed = log.exists();
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!existed)
            log.write("Timestamp;Temperature;Valid\n");
        log.write(QStringLiteral("%1;%2;%3\n")
                      .arg(now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                      .arg(temperature)
                      .arg(valid)
                      .toUtf8());
        log.flush();
        log.close();
    }
    removeOldLogFiles();
}

void HmiTempDriver::removeOldLogFiles()
{
    const QDir dir(logDirectory());
    // Sorted by modification time, newest first: of 22 files, indexes 20 and 21 are removed. Every
    // file in the directory counts, whatever its name.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    for (int i = KeptLogFiles; i < files.size(); ++i)
        QFile::remove(files.at(i).absoluteFilePath());
}
