/*
 * Turns matching entries of the storage folder into one asynchronous "rm" call. Each path is
 * claimed first, and a path whose claim fails is left out of the list. The claims are shared with
 * the completion callback, so they outlive clean() and end only when "rm" reports back.
 */
#include "StorageCleaner.h"

#include "PlatformRunner.h"
#include "RootPath.h"
#include "UploadClaim.h"
#include "WebApiLog.h"

#include <QDir>
#include <QTimer>

#include <memory>
#include <vector>

StorageCleaner::StorageCleaner(QObject* parent)
    : QObject(parent)
{
}

QStringList StorageCleaner::leftovers()
{
    const QDir storage(Runel::rootedPath(QStringLiteral("/storage")));
    // Name filters ignore case by default, so "A.BIN" matches too. System also brings in dangling
    // symbolic links, and matching directories are listed, hence the recursive "rm".
    const QStringList names = storage.entryList(
        { QStringLiteral("*.bin"), QStringLiteral("*.swu"), QStringLiteral("*.zip"), QStringLiteral("upload.file") },
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList paths;
    for (const QString& name : names)
        paths.append(storage.filePath(name));
    return paths;
}

void StorageCleaner::clean(std::function<void()> done)
{
    // Claimed until "rm" has ended: no upload starts writing into what is being removed,
    // and the file of a running upload is left alone.
    auto claims = std::make_shared<std::vector<std::unique_ptr<UploadClaim>>>();
    QStringList paths;
    for (const QString& path : leftovers()) {
        auto claim = std::make_unique<UploadClaim>();
        if (!claim->claim(path)) {
            qCInfo(lcWebApi) << "cleanStorage() upload in progress, kept" << path;
            continue;
        }
        claims->push_back(std::move(claim));
        paths.append(path);
    }
    if (paths.isEmpty()) {
        // Still later, never inside the caller: callers rely on one order of events.
        QTimer::singleShot(0, this, std::move(done));
        return;
    }

    Runel::PlatformRunner::runAsync(this, QStringLiteral("rm"),
                                    QStringList{ QStringLiteral("-rf"), QStringLiteral("--") } + paths, m_timeoutMs,
                                    [claims, done = std::move(done)](const Runel::PlatformRunner::Result& result) {
                                        // Released before done runs, so done may claim the same
                                        // paths again; this happens after a failed "rm" as well.
                                        claims->clear();
                                        // A failure is only logged: done takes no result and runs
                                        // either way.
                                        if (!result.succeeded())
                                            qCCritical(lcWebApi) << "cleanStorage() error rm";
                                        done();
                                    });
}
