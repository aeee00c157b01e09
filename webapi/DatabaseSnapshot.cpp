/*
 * Copies a SQLite file page by page on a worker thread and reports the outcome on the object's own
 * thread. start() launches the thread, copy() does the work without touching a member, and
 * finish() arrives as a queued call, joins the thread and runs the callback. The cancel flag is
 * shared by both sides, so the destructor can stop the loop between two steps. The result needs a
 * running event loop on the object's thread.
 */
#include "DatabaseSnapshot.h"

#include "WebApiLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sqlite3.h>

namespace {
// Pages per step: the read lock is held only this long at a time.
const int pagesPerStep = 64;
const int busyPauseMs = 20;
} // namespace

DatabaseSnapshot::DatabaseSnapshot(QObject* parent)
    : QObject(parent)
{
}

DatabaseSnapshot::~DatabaseSnapshot()
{
    if (m_thread) {
        *m_cancel = true;
        m_thread->wait();
    }
}

bool DatabaseSnapshot::start(const QString& sourcePath, const QString& targetPath, std::function<void(bool)> done)
{
    if (m_thread)
        return false;
    m_done = std::move(done);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    const int limit = m_timeLimitMs;
    // The destructor waits for the thread, so this outlives it; a result queued to an
    // object deleted meanwhile is dropped by Qt.
    m_thread.reset(QThread::create([this, sourcePath, targetPath, limit, cancel] {
        const bool ok = copy(sourcePath, targetPath, limit, *cancel);
        QMetaObject::invokeMethod(
            this, [this, ok] { finish(ok); }, Qt::QueuedConnection);
    }));
    m_thread->start();
    return true;
}

void DatabaseSnapshot::finish(bool ok)
{
    m_thread->wait();
    m_thread.reset();
    // Thread and callback are cleared before the call, so done may start the next copy itself.
    const std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(ok);
}

bool DatabaseSnapshot::copy(const QString& sourcePath, const QString& targetPath, int timeLimitMs,
                            const std::atomic<bool>& cancel)
{
    if (!QFile::exists(sourcePath))
        return false;
    QFile::remove(targetPath);
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    bool ok = sqlite3_open_v2(sourcePath.toUtf8().constData(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_open_v2(targetPath.toUtf8().constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr)
            == SQLITE_OK;
    if (ok) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        ok = backup != nullptr;
        QElapsedTimer elapsed;
        elapsed.start();
        int rc = SQLITE_OK;
        while (ok && !cancel) {
            rc = sqlite3_backup_step(backup, pagesPerStep);
            if (rc == SQLITE_DONE)
                break;
            // A busy or locked source is tried again after 20 ms, while a step that copied pages
            // goes on at once. The time limit covers the whole copy and is checked between steps.
            if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                ok = false;
            else if (elapsed.elapsed() > timeLimitMs)
                ok = false;
            else if (rc != SQLITE_OK)
                QThread::msleep(busyPauseMs);
        }
        ok = ok && !cancel && rc == SQLITE_DONE;
        if (backup)
            sqlite3_backup_finish(backup);
        if (!ok)
            qCWarning(lcWebApi) << "DatabaseSnapshot: backup failed" << sqlite3_errmsg(target);
    }
    // Both handles are closed even after a failed open, which can still leave one allocated;
    // closing a null handle does nothing.
    sqlite3_close(source);
    sqlite3_close(target);
    if (!ok)
        QFile::remove(targetPath);
    return ok;
}
