#include "SwUpdateStateRecord.h"

#include "RootPath.h"
#include "SwUpdateLog.h"
#include "SwUpdateStateFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>
#include <utility>

SwUpdateStateRecord::SwUpdateStateRecord(const SwUpdateIntervals& intervals, QObject* parent)
    : QObject(parent)
    , m_intervals(intervals)
    , m_file(path())
    , m_writer(path())
    , m_lockRetry(intervals)
{
    connect(&m_lockRetry, &SwUpdateLockRetry::due, this, &SwUpdateStateRecord::retryLock);
    // A failed write goes to the second place, not again and again into a full folder.
    m_writer.setRetryFailedWrites(false);
    connect(&m_writer, &SwUpdateStateWriter::landed, this, [this] { settle(m_lastWrite, true); });
    connect(&m_writer, &SwUpdateStateWriter::givenUp, this, [this] { settle(m_lastWrite, false); });
    connect(&m_writer, &SwUpdateStateWriter::tryFailed, this, &SwUpdateStateRecord::writeTryFailed);
    connect(&m_writer, &SwUpdateStateWriter::mooted, this, &SwUpdateStateRecord::writeMooted);
    Runel::ensureExistingDirectory(path());
    Runel::ensureExistingDirectory(secondPath());
}

SwUpdateStateRecord::~SwUpdateStateRecord()
{
    m_watcher.removePath(path());
}

QString SwUpdateStateRecord::path()
{
    return Runel::rootedPath(QLatin1String(SwUpdateStateFile::Path));
}

QString SwUpdateStateRecord::secondPath()
{
    return SwUpdateSecondRecord::path();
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
    m_parked = false;
    // The file is replaced whole: a write still waiting would only be overwritten by this one.
    const bool overtaking = m_writer.isWaiting();
    m_lastWrite
        = Write{ process, state, errorReason, progressRequired, progressValue, SwUpdateStateFile::Durability::Synced };
    m_writer.setRetry(m_intervals.lockRetryMs, m_intervals.lockRetryMaxMs);
    switch (m_writer.write(m_lastWrite)) {
    case SwUpdateStateWriter::Outcome::Landed:
    case SwUpdateStateWriter::Outcome::Failed:
        // The last write done is this one: its outcome is m_writeFault.
        return !m_writeFault;
    case SwUpdateStateWriter::Outcome::Waiting:
        m_writesWaited = true;
        if (!overtaking)
            qCWarning(lcSwUpdate) << "writeSwUpdateStateFile(): state file busy, writing" << process << state
                                  << "once it is free";
        return false;
    case SwUpdateStateWriter::Outcome::Moot:
        break;
    }
    return false;
}

void SwUpdateStateRecord::settle(const Write& write, bool written)
{
    m_lockRetry.note(false);
    reportWrite(write, written);
    if (m_writesWaited) {
        m_writesWaited = false;
        runWhenRecorded();
    }
}

void SwUpdateStateRecord::writeTryFailed(SwUpdateStateFile::WriteStatus status)
{
    if (status != SwUpdateStateFile::WriteStatus::Busy)
        return;
    // Held since the first try that found it held, a reading's or a write's.
    m_lockRetry.note(true);
    if (m_lockRetry.isHeldTooLong())
        parkRecord();
}

// Another party wrote the file after our last look, and the controller takes what it wrote:
// our write is moot, and the file is read again as that party's request.
void SwUpdateStateRecord::writeMooted(const QJsonObject& found)
{
    qCInfo(lcSwUpdate) << "writeSwUpdateStateFile(): state file changed to" << found.value(QStringLiteral("State"))
                       << "before" << m_lastWrite.state << "landed, taking it";
    m_state.clear();
    emit ownWriteMooted();
    if (m_writesWaited) {
        m_writesWaited = false;
        m_recorded = false;
        runWhenRecorded();
    }
    // Read once this write has returned: the controller may be inside a step.
    QMetaObject::invokeMethod(this, &SwUpdateStateRecord::fileChanged, Qt::QueuedConnection);
}

void SwUpdateStateRecord::setDecide(SwUpdateStateWriter::Decide decide)
{
    m_writer.setDecide(std::move(decide));
}

void SwUpdateStateRecord::whenRecorded(std::function<void(bool)> step)
{
    if (isRecordWaiting()) {
        m_whenRecorded.append(std::move(step));
        return;
    }
    step(m_recorded);
}

void SwUpdateStateRecord::runWhenRecorded()
{
    // Taken out first: a step may write again, and wait again.
    const QList<std::function<void(bool)>> steps = std::exchange(m_whenRecorded, {});
    const bool recorded = m_recorded;
    for (const std::function<void(bool)>& step : steps)
        step(recorded);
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
        m_recorded = writeSecond(write);
        return;
    }
    m_writeFault = false;
    m_recorded = true;
    m_parked = false;
    m_lastRequest = QJsonObject();
    m_second.remove();
    // Written whole under the lock: what was held has let go.
    endHeldLockReport();
    qCInfo(lcSwUpdate) << "writeSwUpdateStateFile" << write.process << write.state << write.progressValue;
}

bool SwUpdateStateRecord::writeSecond(const Write& write)
{
    return m_second.write(write.document());
}

void SwUpdateStateRecord::reportHeldLock()
{
    m_heldLockReported = true;
    m_corrupted.activate();
    // Tried until the lock is free, also when nothing waits for it.
    m_lockRetry.schedule();
}

void SwUpdateStateRecord::endHeldLockReport()
{
    if (!m_heldLockReported)
        return;
    m_heldLockReported = false;
    qCInfo(lcSwUpdate) << "readSwUpdateStateFile(): state file free and whole again";
    m_corrupted.deactivate();
}

// The lock has been held too long: the record goes beside the settings, so that a
// roll-back or reboot that waits for it goes ahead. The writes still wait for the file.
void SwUpdateStateRecord::parkRecord()
{
    if (m_parked || !m_writer.isWaiting())
        return;
    m_parked = true;
    qCWarning(lcSwUpdate) << "writeSwUpdateStateFile(): state file held by another program for" << m_lockRetry.heldMs()
                          << "ms, recording in" << secondPath();
    reportHeldLock();
    m_recorded = writeSecond(m_lastWrite);
    runWhenRecorded();
}

void SwUpdateStateRecord::retryLock()
{
    // Reads wait behind the writes, which the writer lands itself.
    if (m_writer.isWaiting())
        m_writer.land(0);
    if (m_writer.isWaiting()) {
        m_lockRetry.schedule();
        return;
    }
    if (m_readWaiting) {
        m_readWaiting = false;
        emit retryDue();
        return;
    }
    if (!m_heldLockReported)
        return;
    QJsonObject content;
    const SwUpdateStateFile::ReadStatus status = SwUpdateStateFile::tryRead(m_file, &content);
    m_lockRetry.note(status == SwUpdateStateFile::ReadStatus::Busy);
    if (status == SwUpdateStateFile::ReadStatus::Busy)
        m_lockRetry.schedule();
    else if (status == SwUpdateStateFile::ReadStatus::Ok && !content.isEmpty())
        endHeldLockReport();
}

void SwUpdateStateRecord::readLater()
{
    m_readWaiting = true;
    m_lockRetry.schedule();
}

void SwUpdateStateRecord::note(const QString& process, const QString& state, int progressValue)
{
    // A write overrides it once done.
    m_recorded = true;
    m_process = process;
    m_state = state;
    m_progress = progressValue;
}

void SwUpdateStateRecord::noteProgress(int progressValue)
{
    m_progress = progressValue;
}

// Behind the writes that wait: the record's own old content is no request.
SwUpdateStateFile::ReadStatus SwUpdateStateRecord::tryReadAfterWrites(QJsonObject* content)
{
    // A change of the file may be the lock let go: the waiting write gets its try first.
    if (m_writer.isWaiting())
        m_writer.land(0);
    if (m_writer.isWaiting()) {
        m_lockRetry.note(m_writer.heldMs() > 0);
        return SwUpdateStateFile::ReadStatus::Busy;
    }
    const SwUpdateStateFile::ReadStatus status = SwUpdateStateFile::tryRead(m_file, content);
    m_lockRetry.note(status == SwUpdateStateFile::ReadStatus::Busy);
    // What this reading found is what the controller's next write is made over.
    if (status == SwUpdateStateFile::ReadStatus::Ok || status == SwUpdateStateFile::ReadStatus::Missing)
        m_writer.see(*content);
    return status;
}

SwUpdateStateRecord::StartupReading SwUpdateStateRecord::readAtStartup(QJsonObject* content)
{
    SwUpdateStateFile::ReadStatus status = tryReadAfterWrites(content);
    const bool held = status == SwUpdateStateFile::ReadStatus::Busy && m_lockRetry.isHeldTooLong();
    if (status == SwUpdateStateFile::ReadStatus::Busy && !held) {
        // Another program holds it: its content decides the start, never the absence of
        // one, unless it holds it too long. A dead holder's lock is taken over.
        if (!m_startupWaited)
            qCWarning(lcSwUpdate) << "readSwUpdateStateFile(): state file busy, reading again later";
        m_startupWaited = true;
        readLater();
        return StartupReading::Later;
    }
    if (held) {
        qCWarning(lcSwUpdate) << "readSwUpdateStateFile(): state file held by another program for"
                              << m_lockRetry.heldMs() << "ms, starting from what it holds";
        status = SwUpdateStateFile::readUnlocked(path(), content);
        m_writer.see(*content);
    } else if (m_startupWaited) {
        qCInfo(lcSwUpdate) << "readSwUpdateStateFile(): state file free";
    }
    m_startupWaited = false;
    const StartupReading reading = startFrom(status, content);
    // The user learns that the start went on without the record's lock.
    if (held)
        reportHeldLock();
    return reading;
}

SwUpdateStateRecord::StartupReading SwUpdateStateRecord::startFrom(SwUpdateStateFile::ReadStatus status,
                                                                   QJsonObject* content)
{
    if (status == SwUpdateStateFile::ReadStatus::Unreadable)
        moveAside();
    // The file could not take the last record before this start: the second place has it,
    // unless another program wrote the file after it.
    QJsonObject second;
    if (m_second.read(&second)) {
        // Garbage or no file is no record: the second place has the newer one.
        const bool stateRecord = status == SwUpdateStateFile::ReadStatus::Ok && !content->isEmpty();
        if (!stateRecord || !m_second.removeIfOutranked(second)) {
            qCWarning(lcSwUpdate) << "readSwUpdateStateFile(): starting from the record in" << secondPath();
            *content = second;
            return StartupReading::Content;
        }
    }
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
    const SwUpdateStateFile::ReadStatus status = tryReadAfterWrites(content);
    switch (status) {
    case SwUpdateStateFile::ReadStatus::Ok:
        break;
    case SwUpdateStateFile::ReadStatus::Busy:
        // The writer's change brings another notification; reading once the lock is free
        // covers a lost one.
        readLater();
        return false;
    case SwUpdateStateFile::ReadStatus::Missing:
        // Not again after a failed write, as for garbage.
        if (!m_writeFault)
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
    QJsonObject second;
    if (m_second.read(&second))
        m_second.removeIfOutranked(second);
    if (content->value(QStringLiteral("Process")).toString() == m_process
        && content->value(QStringLiteral("State")).toString() == m_state
        && content->value(QStringLiteral("ProgressValue")).toInt(0) == m_progress)
        return false;
    // While writes fail the file keeps what it says, and each failed write touches its
    // folder: the same content is read again and again, but asks only once.
    if (m_writeFault && *content == m_lastRequest)
        return false;
    m_lastRequest = *content;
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
