/*
 * Keeps one root prefix for the whole process and puts it before absolute paths. A PC build reads
 * it from ZYR_ROOT on first use, unless setRootPath() came earlier; a target build has an empty
 * root.
 */
#include "RootPath.h"

#include "RunelLog.h"

#include <QDir>
#include <QFileInfo>

namespace Runel {

namespace {

struct RootState
{
    // Tells a root that is set but empty from one not read yet.
    bool set = false;
    QString root;
};

RootState& state()
{
    static RootState s;
    return s;
}

} // namespace

QString rootPath()
{
#ifdef ZYR_TARGET_BUILD
    return QString();
#else
    RootState& s = state();
    if (!s.set) {
        QString root = qEnvironmentVariable("ZYR_ROOT");
        // "/tmp/pc/" becomes "/tmp/pc", so adding "/config" gives no double slash. A lone "/"
        // stays and is refused by isRootConfigured().
        while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
            root.chop(1);
        s.root = root;
        s.set = true;
    }
    return s.root;
#endif
}

void setRootPath(const QString& root)
{
    RootState& s = state();
    s.root = root;
    while (s.root.size() > 1 && s.root.endsWith(QLatin1Char('/')))
        s.root.chop(1);
    s.set = true;
}

QString rootedPath(const QString& absolutePath)
{
    return rootPath() + absolutePath;
}

bool ensureExistingDirectory(const QString& filePath)
{
    const QString dir = QFileInfo(filePath).path();
    if (QFileInfo(dir).isDir())
        return true;
    // Creates missing parent directories as well.
    return QDir().mkpath(dir);
}

bool isRootConfigured()
{
#ifdef ZYR_TARGET_BUILD
    return true;
#else
    if (rootPath().isEmpty() || rootPath() == QLatin1String("/")) {
        qCCritical(lcRunel).noquote()
            << "Runel::isRootConfigured() ZYR_ROOT is not set: a PC build refuses to run on the host's own paths";
        return false;
    }
    return true;
#endif
}

} // namespace Runel
