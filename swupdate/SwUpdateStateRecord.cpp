#include "SwUpdateStateRecord.h"

#include "RootPath.h"
#include "SwUpdateLog.h"
#include "SwUpdateStateFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

SwUpdateStateRecord::SwUpdateStateRecord(const SwUpdateIntervals& intervals, QObject* parent)
    : QObject(parent)
    , m_intervals(intervals)
    , m_file(path())
{
    m_lockRetryTimer.setSingleShot(true);
    connect(&m_lockRetryTimer, &QTimer::timeout, this, &SwUpdateStateRecord::retryLock);
    Runel::ensureExistingDirectory(path());
}

SwUpdateStateRecord::~SwUpdateStateRecord()
{
    m_watcher.removePath(path());
}

QString SwUpdateStateRecord::path()
{
    return Runel::rootedPath(QLatin1String(SwUpdateStateFile::Path));
}

void SwUpdateStateRecord::create(NotificationCenter* notificationCenter)
{
    m_corrupted.create(notificationCenter, ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED);
    m_watcher.addPath(QFileInfo(path()).path() + QLatin1Char('/'));
    m_watcher.addPath(path());
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SwUpdateStateRecord::fileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SwUpdateStateRecord::storageDirectoryChanged);
}

void SwUpdateStateRecord::storageDirectoryChanged()
{
    // A file replaced by rename drops out of the file watch.
    m_watcher.removePath(path());
    m_watcher.addPath(path());
    emit fileChanged();
}

bool SwUpdateStateRecord::write(const QString& process, const QString& state, const QString& errorReason,
                                bool progressRequired, int progressValue)
{
    note(process, state, progressValue);
    m_pending.append({ process, state, errorReason, progressRequired, progressValue });
    if (!flush()) {
        if (m_pending.size() == 1)
            qCWarning(lcSwUpdate) << "writeSwUpdateStateFile(): state file busy, writing" << process << state
                                  << "once it is free";
        return false;
    }
    // The last write done is this one: its outcome is m_writeFault.
    return !m_writeFault;
}

bool SwUpdateStateRecord::flush()
{
    while (!m_pending.isEmpty()) {
        const Write& next = m_pending.first();
        const SwUpdateStateFile::WriteStatus status = SwUpdateStateFile::tryWrite(
            m_file, next.process, next.state, next.errorReason, next.progressRequired, next.progressValue);
        if (status == SwUpdateStateFile::WriteStatus::Busy) {
            m_writesWaited = true;
            m_lockRetryTimer.start(m_intervals.lockRetryMs);
            return false;
        }
        reportWrite(next, status == SwUpdateStateFile::WriteStatus::Written);
        m_pending.removeFirst();
    }
    if (m_writesWaited) {
        m_writesWaited = false;
        emit writesLanded();
    }
    return true;
}

void SwUpdateStateRecord::reportWrite(const Write& write, bool written)
{
    if (!written) {
        if (!m_writeFault) {
            // Full, read-only or not a file: the steps go on in memory; said once.
            m_writeFault = true;
            qCCritical(lcSwUpdate) << "writeSwUpdateStateFile(): cannot write" << path() << ", going on without it";
            m_corrupted.activate();
        }
        return;
    }
    m_writeFault = false;
    qCInfo(lcSwUpdate) << "writeSwUpdateStateFile" << write.process << write.state << write.progressValue;
}

void SwUpdateStateRecord::retryLock()
{
    if (!flush())
        return;
    if (m_readWaiting) {
        m_readWaiting = false;
        emit retryDue();
    }
}

bool SwUpdateStateRecord::readLater()
{
    if (!m_busySince.isValid()) {
        m_busySince.start();
    } else if (m_busySince.elapsed() > m_intervals.lockGiveUpMs) {
        m_busySince.invalidate();
        return false;
    }
    m_readWaiting = true;
    if (!m_lockRetryTimer.isActive())
        m_lockRetryTimer.start(m_intervals.lockRetryMs);
    return true;
}

void SwUpdateStateRecord::note(const QString& process, const QString& state, int progressValue)
{
    m_process = process;
    m_state = state;
    m_progress = progressValue;
}

void SwUpdateStateRecord::noteProgress(int progressValue)
{
    m_progress = progressValue;
}

SwUpdateStateRecord::StartupReading SwUpdateStateRecord::readAtStartup(QJsonObject* content)
{
    const SwUpdateStateFile::ReadStatus status
        = flush() ? SwUpdateStateFile::tryRead(m_file, content) : SwUpdateStateFile::ReadStatus::Busy;
    if (status == SwUpdateStateFile::ReadStatus::Busy) {
        const bool first = !m_busySince.isValid();
        if (readLater()) {
            // Another program is writing it: its content decides the start.
            if (first)
                qCWarning(lcSwUpdate) << "readSwUpdateStateFile(): state file busy, reading again later";
            return StartupReading::Later;
        }
    }
    m_busySince.invalidate();
    if (status == SwUpdateStateFile::ReadStatus::Unreadable)
        moveAside();
    if (status != SwUpdateStateFile::ReadStatus::Ok) {
        // First start, or no usable file: a plain start.
        write(SwUpdateStateFile::processName(SwUpdateStateFile::Normal),
              SwUpdateStateFile::stateName(SwUpdateStateFile::Idle), QString(), false, 0);
        return StartupReading::Fresh;
    }
    if (content->isEmpty()) {
        m_corrupted.activate();
        return StartupReading::Corrupt;
    }
    m_corrupted.deactivate();
    return StartupReading::Content;
}

// Like a broken database: kept for a look, and a new file takes its place.
void SwUpdateStateRecord::moveAside()
{
    const QString aside = path() + QStringLiteral(".broken-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // rename(2): QFile would not move a folder.
    const bool moved = qgetenv("ZYR_STATE_FILE_FAULT") != "readonly"
        && std::rename(QFile::encodeName(path()).constData(), QFile::encodeName(aside).constData()) == 0;
    qCCritical(lcSwUpdate) << "readSwUpdateStateFile(): state file unreadable,"
                           << (moved ? "moved aside to" : "cannot move it aside to") << aside;
    m_corrupted.activate();
}

bool SwUpdateStateRecord::readRequest(QJsonObject* content)
{
    const SwUpdateStateFile::ReadStatus status
        = flush() ? SwUpdateStateFile::tryRead(m_file, content) : SwUpdateStateFile::ReadStatus::Busy;
    switch (status) {
    case SwUpdateStateFile::ReadStatus::Ok:
        m_busySince.invalidate();
        break;
    case SwUpdateStateFile::ReadStatus::Busy:
        // The writer's change brings another notification; reading once the lock is free
        // covers a lost one.
        readLater();
        return false;
    case SwUpdateStateFile::ReadStatus::Missing:
        emit ownRecordWanted();
        return false;
    case SwUpdateStateFile::ReadStatus::Unreadable:
        // A folder is left alone; a file too big to be a request is garbage like any other.
        if (!QFileInfo(path()).isDir())
            replaceGarbage();
        return false;
    }
    if (content->isEmpty()) {
        replaceGarbage();
        return false;
    }
    if (content->value(QStringLiteral("Process")).toString() == m_process
        && content->value(QStringLiteral("State")).toString() == m_state
        && content->value(QStringLiteral("ProgressValue")).toInt(0) == m_progress)
        return false;
    m_corrupted.deactivate();
    return true;
}

// Garbage is no request: the notification tells, the record replaces it. Not again after
// a failed write: its own notification of the folder would bring us back here at once.
void SwUpdateStateRecord::replaceGarbage()
{
    m_corrupted.activate();
    if (!m_writeFault)
        emit ownRecordWanted();
}
