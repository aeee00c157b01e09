#include "DatabaseSnapshot.h"

#include "WebApiLog.h"

#include <QFile>

#include <sqlite3.h>

namespace DatabaseSnapshot {

bool copy(const QString& sourcePath, const QString& targetPath)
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
        sqlite3_busy_timeout(source, 5000);
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        if (backup)
            sqlite3_backup_finish(backup);
        if (!ok)
            qCWarning(lcWebApi) << "DatabaseSnapshot: backup failed" << sqlite3_errmsg(target);
    }
    sqlite3_close(source);
    sqlite3_close(target);
    if (!ok)
        QFile::remove(targetPath);
    return ok;
}

} // namespace DatabaseSnapshot
