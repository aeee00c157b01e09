// Child process for the foundation library tests: does one thing that needs a process
// of its own (a lock held elsewhere, a write under a file size limit ...).
// Usage: runel_helper <mode> [arguments]
#include "JsonHelper.h"
#include "LockableFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

// Opens the file through LockableFile, says "locked" and keeps it open until stdin ends.
int holdLock(const char* path)
{
    LockableFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    std::printf("locked\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    file.close();
    return 0;
}

// Writes a JSON document of about 10 KiB while the process may not write files larger
// than limitBytes. Exit 0: the write reported success, 1: it reported failure.
int writeJsonLimited(const char* path, const char* limitBytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(std::strtoul(limitBytes, nullptr, 10));
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    QJsonArray items;
    for (int i = 0; i < 400; ++i)
        items.append(QStringLiteral("item number %1").arg(i));
    QJsonObject obj;
    obj.insert(QStringLiteral("items"), items);
    return JsonHelper::writeJsonFile(QString::fromLocal8Bit(path), obj) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // A fatal message aborts: no core files in the build tree.
    struct rlimit noCore = { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    if (argc < 2)
        return 64;
    const char* mode = argv[1];
    if (!std::strcmp(mode, "holdlock") && argc == 3)
        return holdLock(argv[2]);
    if (!std::strcmp(mode, "writejson") && argc == 4)
        return writeJsonLimited(argv[2], argv[3]);
    return 64;
}
