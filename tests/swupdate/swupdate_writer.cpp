// A second party of the update state file, as the upload server and the update script
// are: writes states under the shared lock, or holds the lock for a while.
//   swupdate_writer <file> <process> <state> [<state> ...]   one write per state, 20 ms apart
//                          ($SWUPDATE_WRITER_GAP_MS apart when set); with $SWUPDATE_WRITER_LEDGER
//                          set, each write that landed appends "<boot time ms> <label> <pid>
//                          wrote <state>" to that file, the label from $SWUPDATE_WRITER_LABEL
//   swupdate_writer holdlock <file> <ms>                     lock taken, then released
//   swupdate_writer holdlock <file> -                        released when stdin closes
//   swupdate_writer halfwrite <file> <process> <state> <reason>
//                          written in place under the lock, as a writer that is not ours may
//                          do: "half" once the first half is in, the rest when stdin closes
#include "LockableFile.h"
#include "SwUpdateStateFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// The writers' own account of what they wrote, on the clock that /proc/uptime shows, so
// the lines of scripts and of the test interleave.
void noteWrite(const QString& state)
{
    const QByteArray ledger = qgetenv("SWUPDATE_WRITER_LEDGER");
    if (ledger.isEmpty())
        return;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    QFile file(QString::fromLocal8Bit(ledger));
    if (!file.open(QIODevice::Append))
        return;
    file.write(QByteArray::number(qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000) + ' '
               + qgetenv("SWUPDATE_WRITER_LABEL") + ' ' + QByteArray::number(qint64(::getpid())) + " wrote "
               + state.toUtf8() + '\n');
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.at(0) == QLatin1String("holdlock")) {
        LockableFile file(args.at(1));
        if (!file.lock())
            return 2;
        std::printf("locked\n");
        std::fflush(stdout);
        if (args.at(2) == QLatin1String("-")) {
            while (std::fgetc(stdin) != EOF) { }
        } else {
            QThread::msleep(args.at(2).toULong());
        }
        file.unlock();
        return 0;
    }
    if (args.size() == 5 && args.at(0) == QLatin1String("halfwrite")) {
        LockableFile lock(args.at(1));
        if (!lock.lock())
            return 2;
        const QByteArray content = SwUpdateStateFile::document(args.at(2), args.at(3), args.at(4), false, 0);
        const int half = content.size() / 2;
        QFile file(args.at(1));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content.left(half)) != half
            || !file.flush())
            return 3;
        std::printf("half\n");
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) { }
        if (file.write(content.mid(half)) != content.size() - half || !file.flush())
            return 3;
        file.close();
        lock.unlock();
        return 0;
    }
    if (args.size() < 3)
        return 64;
    bool gapSet = false;
    const int gapMs = qEnvironmentVariableIntValue("SWUPDATE_WRITER_GAP_MS", &gapSet);
    for (int i = 2; i < args.size(); ++i) {
        if (i > 2)
            QThread::msleep(gapSet ? gapMs : 20);
        if (!SwUpdateStateFile::write(args.at(0), args.at(1), args.at(i), QString(), false, 0))
            return 1;
        noteWrite(args.at(i));
    }
    return 0;
}
