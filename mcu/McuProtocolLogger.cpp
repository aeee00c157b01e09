/*
 * Collects log messages as lines in a memory buffer and appends them to a file when the flush
 * timer fires or logging stops. Starting a file goes through createLogFile(), which names it, lets
 * removeOldLogFiles() make room and then flushes the header as the first buffered text. m_logging
 * gates both buffering and flushing, so it has to be true before a file is started and may drop
 * only after the last flush.
 */
#include "McuProtocolLogger.h"

#include "McuLog.h"
#include "RootPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

const char* const LogDirectory = "/log/DorvaQoSivraMcuProtocolLogs";
const char* const LogFilePrefix = "DorvaQoSivraMcuProtocolLog";
const char* const Header = "Timestamp;Direction;Data\n";

// The serial number ends up in a file name: nothing of it may leave the directory.
QString fileNameSafe(const QString& serialNo)
{
    // Only ASCII letters, digits and '-' survive: "AB/1_2-3" becomes "AB12-3".
    QString out;
    for (const QChar c : serialNo) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-')
            out.append(c);
    }
    return out;
}

} // namespace

McuProtocolLogger::McuProtocolLogger(QObject* parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    m_flushTimer.setInterval(DefaultFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &McuProtocolLogger::processFlushTimeout);
    Runel::ensureExistingDirectory(logDirectory() + QStringLiteral("/McuProtocolLog.csv"));
}

McuProtocolLogger::~McuProtocolLogger()
{
    stop();
}

void McuProtocolLogger::create(SystemState* systemState)
{
    m_systemState = systemState;
}

void McuProtocolLogger::setDeviceSerialNo(const QString& serialNo)
{
    // Takes effect with the next file; the current one keeps its name.
    m_deviceSerialNo = fileNameSafe(serialNo);
}

void McuProtocolLogger::setEnabled(bool enabled)
{
    // A repeated enable must not restart logging, as start() would begin another file.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        start();
    else
        stop();
}

void McuProtocolLogger::setFlushInterval(int ms)
{
    m_flushTimer.setInterval(ms);
}

void McuProtocolLogger::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QString McuProtocolLogger::logDirectory() const
{
    return Runel::rootedPath(LogDirectory);
}

void McuProtocolLogger::processLogMessage(const QString& strPrompt, const QString& strData)
{
    if (!m_logging)
        return;
    // This arg() replaces all three markers in one pass, so a "%1" inside the data stays as it is.
    m_buffer += QStringLiteral("%1;%2;%3\n")
                    .arg(m_clock().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), strPrompt, strData);
}

void McuProtocolLogger::processFlushTimeout()
{
    flushBuffer(true);
}

void McuProtocolLogger::start()
{
    if (!m_enabled)
        return;
    stop();
    // Set before createLogFile(), since flushBuffer() returns at once without it and the header
    // would not be written.
    m_logging = true;
    createLogFile();
    m_flushTimer.start();
}

void McuProtocolLogger::stop()
{
    if (!m_logging)
        return;
    m_flushTimer.stop();
    flushBuffer(true);
    m_logging = false;
}

void McuProtocolLogger::clearLogs()
{
    stop();
    QDir(logDirectory()).removeRecursively();
    QDir().mkpath(logDirectory());
    if (m_enabled)
        start();
}

int McuProtocolLogger::availableLogSpaceKiB() const
{
    // Before the first good probe the figure means nothing; acting on it would delete
    // every log file and drop the buffered lines.
    if (!m_systemState || m_systemState->dfDataLog().fileSystem.isEmpty())
        return std::numeric_limits<int>::max();
    return m_systemState->dfDataLog().available;
}

// The flush that writes a new file's header starts no further file: when the clock has
// not moved on, or was set back, the new name can be that of a full file again.
void McuProtocolLogger::flushBuffer(bool mayStartNewFile)
{
    if (!m_logging || m_buffer.isEmpty())
        return;

    // At 19 KiB or less the pending lines are given up: createLogFile() removes old files and
    // replaces the buffer with the header. At 20 KiB they are written normally.
    if (mayStartNewFile && availableLogSpaceKiB() <= MinFreeSpaceKiB) {
        qCCritical(lcMcu) << "McuProtocolLogger::flushBuffer() no space available";
        createLogFile();
        return;
    }

    QFile file(m_currentFile);
    // When the file can't be opened the buffer is kept, and the next flush tries again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(m_buffer.toLocal8Bit());
    file.flush();
    file.close();
    if (file.error() != QFileDevice::NoError)
        qCCritical(lcMcu).noquote() << "McuProtocolLogger::flushBuffer() error" << file.errorString();
    m_buffer.clear();

    // Checked after the write, so one batch may overshoot the limit: 1048576 bytes stays current,
    // 1048577 starts the next file.
    if (mayStartNewFile && QFileInfo(m_currentFile).size() > MaxFileSize)
        createLogFile();
}

void McuProtocolLogger::createLogFile()
{
    m_currentFile = QStringLiteral("%1%2/%3_%4_%5.csv")
                        .arg(Runel::rootPath(), QLatin1String(LogDirectory), QLatin1String(LogFilePrefix),
                             m_deviceSerialNo, m_clock().toString(QStringLiteral("yyyyMMdd_hhmmss")));
    removeOldLogFiles();
    qCInfo(lcMcu).noquote() << "McuProtocolLogger::createLogFile() create new log file" << m_currentFile;
    m_buffer = QString::fromLatin1(Header);
    flushBuffer(false);
}

void McuProtocolLogger::removeOldLogFiles()
{
    QDir dir(logDirectory());
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    qint64 available = availableLogSpaceKiB();
    // Names of one serial number sort by their time-stamp, so in the reversed list the oldest
    // stands last. The free space is estimated from file sizes: with 900 KiB free, deleting a 200
    // KiB file gives 1100, above 1024, and the loop ends. Without a good probe the figure is the
    // int maximum and nothing is deleted.
    for (int i = files.size() - 1; i >= 0 && available <= CleanupFreeSpaceKiB; --i) {
        const QFileInfo& oldest = files.at(i);
        qCInfo(lcMcu).noquote() << "McuProtocolLogger::removeOldLogFiles() remove log file" << oldest.fileName();
        available += oldest.size() / 1024;
        QFile::remove(oldest.absoluteFilePath());
    }
    if (m_systemState)
        m_systemState->processTimeoutDfDataUpdate();
}
