#include "InstallationClaim.h"

#include "AtomicFile.h"
#include "OfdLock.h"
#include "PlatformRunner.h"
#include "RootPath.h"
#include "RunelLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Not a file anyone writes: only the name of the claim.
QString markerPath()
{
    return QDir::tempPath() + QStringLiteral("/ZyrInstallation");
}

// The installer beside the claim: boot id, pid, start time, package and whether its end has
// been taken, one a line.
QString installerPath()
{
    return markerPath() + QStringLiteral(".installer");
}

// Locked by the installer and by everything it hands the installation to: they inherit the
// lock's descriptor, so it holds until the last of them has ended. A new one for every
// installer, so that what an earlier one left running holds nothing.
QString holdPath()
{
    return markerPath() + QStringLiteral(".hold");
}

// Stands for a boot whose id could not be read: it may be this one or any other.
const QString UnknownBoot = QStringLiteral("unknown");

// Changes with every boot of the system; a PC root's reboot stub changes its own.
QString currentBootId()
{
    QFile file(Runel::rootedPath(QStringLiteral("/proc/sys/kernel/random/boot_id")));
    const QString id = file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.read(128)).trimmed() : QString();
    if (!id.isEmpty())
        return id;
    // Asked for again and again while an installation is followed: said once.
    static std::atomic_bool logged{ false };
    if (!logged.exchange(true))
        qCWarning(lcRunel) << "InstallationClaim: cannot read the boot id" << file.fileName()
                           << ", taking the boot as unknown";
    return UnknownBoot;
}

// Whether a recorded boot may be the current one. An id that cannot be read now leaves only
// the process itself to tell. A record made while the id could not be read, found now that
// it can be, is of an earlier boot (a PC root without one gets it with its first reboot).
bool mayBeThisBoot(const QString& recorded)
{
    const QString current = currentBootId();
    return recorded == current || current == UnknownBoot;
}

// The start of a process in clock ticks since the boot, which tells it from a later one
// with the same pid; -1 for no such process, or one that has ended already.
// The process table is the running kernel's, on the grinder and on a PC alike.
qint64 startTimeOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The command name in brackets may hold blanks and brackets of its own.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20 || fields.first() == "Z" || fields.first() == "X")
        return -1;
    return fields.at(19).toLongLong();
}

struct Installer
{
    QString bootId;
    qint64 pid = 0;
    qint64 startTime = -1;
    QString package;
    // Its end was taken (its reboot made, its failure reported): no later start takes it again.
    bool endTaken = false;

    // Written before the start: the installer is on its way, and no earlier one counts.
    bool isStarting() const { return pid == 0; }
};

QByteArray installerText(const Installer& installer)
{
    return installer.bootId.toLatin1() + '\n' + QByteArray::number(installer.pid) + '\n'
        + QByteArray::number(installer.startTime) + '\n' + installer.package.toUtf8() + '\n'
        + (installer.endTaken ? "taken\n" : "open\n");
}

bool writeInstaller(const Installer& installer)
{
    if (Runel::AtomicFile::write(installerPath(), installerText(installer)) == Runel::AtomicFile::Result::Written)
        return true;
    qCCritical(lcRunel) << "InstallationClaim: cannot keep the installer beside the claim in" << installerPath();
    return false;
}

bool readInstaller(Installer* installer)
{
    QFile file(installerPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.read(8192)).split(QLatin1Char('\n'));
    if (lines.size() < 4 || lines.at(0).isEmpty())
        return false;
    *installer = Installer{ lines.at(0), lines.at(1).toLongLong(), lines.at(2).toLongLong(), lines.at(3),
                            lines.value(4) == QLatin1String("taken") };
    return true;
}

// A fresh hold, locked and open for the installer to inherit; -1 if it cannot be made.
int openHold()
{
    const QByteArray path = QFile::encodeName(holdPath());
    ::unlink(path.constData());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    if (!Runel::OfdLock::lockWhole(fd) || ::fcntl(fd, F_SETFD, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Held by the installer or by what it handed the installation to. A reboot ends every
// process: what holds for one of an earlier boot (a PC root's reboot ends nothing) runs
// there no more.
bool isInstallerRunning(const Installer& installer)
{
    return mayBeThisBoot(installer.bootId) && Runel::OfdLock::isLocked(holdPath());
}

// Ended without its end being taken by anyone: of this boot (or of an unknown one), started
// and nothing left that holds it.
bool installerEnded(const Installer& installer)
{
    return mayBeThisBoot(installer.bootId) && !installer.isStarting() && !installer.endTaken
        && !isInstallerRunning(installer);
}

bool runningInstaller(Installer* installer)
{
    return readInstaller(installer) && isInstallerRunning(*installer);
}

} // namespace

bool InstallationClaim::claim(const QString& packagePath)
{
    release();
    Installer installer;
    if (runningInstaller(&installer) || !m_marker.claim(markerPath()))
        return false;
    // Looked for once the marker is out: an upload that starts meanwhile sees the marker
    // (UploadClaim::claimUpload), so never both go on.
    if (UploadClaim::anyUpload() || !m_package.claim(packagePath)) {
        release();
        return false;
    }
    m_packagePath = QFileInfo(packagePath).absoluteFilePath();
    return true;
}

bool InstallationClaim::startInstaller(const QString& program, const QStringList& arguments)
{
    if (!isHeld())
        return Runel::PlatformRunner::startDetached(program, arguments);
    // An installer nobody can find again is not started. Written first as on its way, so
    // that the states it writes at once are never taken for those of an earlier installer.
    Installer installer{ currentBootId(), 0, -1, m_packagePath };
    if (!writeInstaller(installer))
        return false;
    // The only descriptor of ours a child inherits; no other thread of ours starts programs.
    const int hold = openHold();
    if (hold < 0) {
        qCCritical(lcRunel) << "InstallationClaim: cannot hand the installation's hold" << holdPath()
                            << "to the installer, not starting it";
        QFile::remove(installerPath());
        return false;
    }
    const bool started = Runel::PlatformRunner::startDetached(program, arguments, &installer.pid);
    ::close(hold);
    if (!started) {
        QFile::remove(installerPath());
        return false;
    }
    // Tells it from a later installer with the same pid.
    installer.startTime = startTimeOf(installer.pid);
    if (writeInstaller(installer))
        return true;
    // Nobody could tell when it ends: it has only just begun, so it is stopped instead.
    ::kill(pid_t(installer.pid), SIGKILL);
    QFile::remove(holdPath());
    QFile::remove(installerPath());
    return false;
}

void InstallationClaim::release()
{
    m_package.release();
    m_marker.release();
    m_packagePath.clear();
}

bool InstallationClaim::isRunning()
{
    Installer installer;
    return UploadClaim::isClaimed(markerPath()) || runningInstaller(&installer);
}

bool InstallationClaim::isInstalling(const QString& packagePath)
{
    Installer installer;
    return runningInstaller(&installer) && installer.package == QFileInfo(packagePath).absoluteFilePath();
}

bool InstallationClaim::hasInstallerEndedThisBoot()
{
    Installer installer;
    return readInstaller(&installer) && installerEnded(installer) && !UploadClaim::isClaimed(markerPath());
}

QString InstallationClaim::installerIdentity()
{
    Installer installer;
    if (!readInstaller(&installer))
        return QString();
    return installer.bootId + QLatin1Char(' ') + QString::number(installer.pid) + QLatin1Char(' ')
        + QString::number(installer.startTime);
}

bool InstallationClaim::hasInstallerEnded()
{
    Installer installer;
    return readInstaller(&installer) && installerEnded(installer);
}

void InstallationClaim::takeEnd(bool wroteItsEnd)
{
    Installer installer;
    if (!readInstaller(&installer) || installer.endTaken)
        return;
    installer.endTaken = true;
    // Taken again at every start otherwise: gone is better than open.
    if (!writeInstaller(installer))
        QFile::remove(installerPath());
    if (wroteItsEnd)
        QFile::remove(holdPath());
}

bool InstallationClaim::isEndTaken()
{
    Installer installer;
    return readInstaller(&installer) && installer.endTaken;
}
