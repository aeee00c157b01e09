/*
 * Holds at most one waiting write and lands it once the lock is taken and the file's content is
 * either what was last seen or has been put to the owner. write(), land() and the retry timer all
 * run attempt(), which ends by clearing the waiting write or by starting the timer again.
 */
#include "SwUpdateStateWriter.h"

#include <QFileInfo>

namespace {

// What the file holds, read while the caller holds the lock. A file too large for any
// writer is garbage like any other; a read that fails says nothing of the file.
bool readFound(const QString& path, QJsonObject* found)
{
    switch (SwUpdateStateFile::readUnlocked(path, found)) {
    case SwUpdateStateFile::ReadStatus::Ok:
    case SwUpdateStateFile::ReadStatus::Missing:
        return true;
    case SwUpdateStateFile::ReadStatus::Busy:
        break;
    case SwUpdateStateFile::ReadStatus::Unreadable: {
        const QFileInfo info(path);
        *found = QJsonObject();
        // Of the unreadable cases only the oversized file counts as read, with an empty object, so
        // that it can be replaced. A directory or a file without read permission stays a failure.
        return info.isFile() && info.size() > SwUpdateStateFile::MaxFileBytes;
    }
    }
    return false;
}

} // namespace

SwUpdateStateWriter::SwUpdateStateWriter(const QString& path, QObject* parent)
    : QObject(parent)
    , m_file(path, this)
    , m_retry(this)
{
    // Single shot, because each failed attempt sets the delay of the next one.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { attempt(0); });
}

void SwUpdateStateWriter::setFileName(const QString& path)
{
    m_file.setFileName(path);
}

void SwUpdateStateWriter::setRetry(int firstMs, int lastMs)
{
    m_firstRetryMs = firstMs;
    m_lastRetryMs = lastMs;
}

void SwUpdateStateWriter::see(const QJsonObject& content)
{
    m_seen = content;
    m_hasSeen = true;
}

SwUpdateStateWriter::Outcome SwUpdateStateWriter::write(const Write& write)
{
    m_waiting = write;
    return attempt(0);
}

SwUpdateStateWriter::Outcome SwUpdateStateWriter::land(int lockWaitMs)
{
    return attempt(lockWaitMs);
}

void SwUpdateStateWriter::drop()
{
    m_waiting.reset();
    m_retry.stop();
    m_backoff.reset();
    m_heldSince.invalidate();
}

SwUpdateStateWriter::Outcome SwUpdateStateWriter::attempt(int lockWaitMs)
{
    // A direct call takes the place of the scheduled try instead of adding a second one.
    m_retry.stop();
    if (!m_waiting)
        return Outcome::Landed;
    m_file.setLockWait(lockWaitMs);
    if (!(lockWaitMs > 0 ? m_file.lock() : m_file.tryLock())) {
        const bool held = m_file.wasHeld();
        // Started at the first held try only, so heldMs() spans all the tries since then.
        if (held && !m_heldSince.isValid())
            m_heldSince.start();
        emit tryFailed(held ? SwUpdateStateFile::WriteStatus::Busy : SwUpdateStateFile::WriteStatus::Failed);
        retryLater();
        return Outcome::Waiting;
    }
    m_heldSince.invalidate();
    QJsonObject found;
    if (!readFound(m_file.fileName(), &found)) {
        // Never taken for another writer's state: tried again.
        m_file.unlock();
        emit tryFailed(SwUpdateStateFile::WriteStatus::Failed);
        retryLater();
        return Outcome::Waiting;
    }
    if (!m_hasSeen || found != m_seen) {
        // Noted before the owner is asked, so a retry after a failed write does not ask again
        // about the same content.
        see(found);
        const Decision decision = m_decide ? m_decide(found) : Decision::keep();
        switch (decision.kind) {
        case Decision::Keep:
            break;
        case Decision::Write:
            m_waiting = decision.write;
            break;
        case Decision::Moot:
            m_file.unlock();
            drop();
            emit mooted(found);
            return Outcome::Moot;
        case Decision::Later:
            m_file.unlock();
            retryLater();
            return Outcome::Waiting;
        }
    }
    // A copy, because drop() empties m_waiting while the signals still need the document.
    const Write write = *m_waiting;
    // This lets go of the lock whatever the result, so no path below unlocks.
    if (SwUpdateStateFile::writeHeldDocument(m_file, write.document, write.durability)
        != SwUpdateStateFile::WriteStatus::Written) {
        emit tryFailed(SwUpdateStateFile::WriteStatus::Failed);
        if (!m_retryFailed) {
            drop();
            emit givenUp(write.document);
            return Outcome::Failed;
        }
        retryLater();
        return Outcome::Waiting;
    }
    const QJsonObject content = write.content();
    see(content);
    // Dropped before the signal, so that a new write handed in by a slot is not thrown away here.
    drop();
    emit landed(content);
    return Outcome::Landed;
}

void SwUpdateStateWriter::retryLater()
{
    m_retry.start(m_backoff.next(m_firstRetryMs, m_lastRetryMs));
}
