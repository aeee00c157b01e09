// Child process for the foundation library tests: does one thing that needs a process
// of its own (a lock held elsewhere, a write under a file size limit ...).
// Usage: runel_helper <mode> [arguments] [logging options]
#include "ColoredMessageHandler.h"
#include "InstallationClaim.h"
#include "JsonHelper.h"
#include "LockableFile.h"
#include "UnixSignalCatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

// Says that it holds what it holds, and keeps it until stdin ends.
void announceAndHold(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    char input[64];
    while (std::fgets(input, sizeof input, stdin)) { }
}

// Opens the file through LockableFile, says "locked" and keeps it open until stdin ends.
int holdLock(const char* path)
{
    LockableFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    announceAndHold("locked");
    file.close();
    return 0;
}

// Claims the installation of the package, says "claimed" and holds it until stdin ends.
int holdInstallation(const char* package)
{
    InstallationClaim claim;
    if (!claim.claim(QString::fromLocal8Bit(package)))
        return 2;
    announceAndHold("claimed");
    return 0;
}

// Claims the installation of the package and starts the program "installer" with the claim;
// says "started" and holds the claim until stdin ends.
int startInstaller(const char* package)
{
    InstallationClaim claim;
    if (!claim.claim(QString::fromLocal8Bit(package)))
        return 2;
    if (!claim.startInstaller(QStringLiteral("installer"), {}))
        return 3;
    announceAndHold("started");
    claim.release();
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

// Logs one message of the given type through the coloured handler.
int logOne(const QString& type, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (type == QLatin1String("debug"))
        qDebug().noquote() << text;
    else if (type == QLatin1String("info"))
        qInfo().noquote() << text;
    else if (type == QLatin1String("warning"))
        qWarning().noquote() << text;
    else if (type == QLatin1String("critical"))
        qCritical().noquote() << text;
    else if (type == QLatin1String("fatal"))
        QMessageLogger(nullptr, 0, nullptr).fatal("%s", utf8.constData());
    else if (type == QLatin1String("fatalctx"))
        QMessageLogger("src/file.cpp", 42, "void f()").fatal("%s", utf8.constData());
    else
        return 64;
    return 0;
}

// Modes that run a program frame: handler, parser with its options, application.
//   log <type> <text>  one message after the options are processed
//   before             a warning and a critical before the options are processed
//   options            the parser's help text on stdout
//   signals [raise]    catcher installed, "ready", event loop; "raise" signals itself first
int programFrame(int argc, char* argv[])
{
    Runel::ColoredMessageHandler handler;
    QCommandLineParser parser;
    handler.addCommandLineOptions(&parser);
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("what to do"));
    QCoreApplication app(argc, argv);
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    const QString mode = args.value(0);

    if (mode == QLatin1String("before")) {
        qWarning("early warning");
        qCritical("early critical");
        handler.processCommandLine();
        qWarning("late warning");
        return 0;
    }
    handler.processCommandLine();
    if (mode == QLatin1String("log") && args.size() == 3)
        return logOne(args.at(1), args.at(2));
    if (mode == QLatin1String("options")) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (mode == QLatin1String("signals")) {
        Runel::UnixSignalCatcher::install({ SIGQUIT, SIGINT, SIGTERM, SIGHUP });
        if (args.value(1) == QLatin1String("raise")) {
            std::raise(SIGTERM);
            std::raise(SIGINT);
        }
        std::printf("ready\n");
        std::fflush(stdout);
        const int rc = app.exec();
        std::printf("exec returned %d\n", rc);
        return rc;
    }
    return 64;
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
    if (!std::strcmp(mode, "holdinstallation") && argc == 3)
        return holdInstallation(argv[2]);
    if (!std::strcmp(mode, "startinstaller") && argc == 3)
        return startInstaller(argv[2]);
    if (!std::strcmp(mode, "writejson") && argc == 4)
        return writeJsonLimited(argv[2], argv[3]);
    return programFrame(argc, argv);
}
