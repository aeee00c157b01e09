#include "InstallationClaim.h"

#include "AtomicFile.h"
#include "PlatformRunner.h"
#include "RootPath.h"
#include "RunelLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Not a file anyone writes: only the name of the claim.
QString markerPath()
{
    return QDir::tempPath() + QStringLiteral("/ZyrInstallation");
}

// The installer beside the claim: boot id, pid, start time and package, one a line.
QString installerPath()
{
    return markerPath() + QStringLiteral(".installer");
}

// Changes with every boot of the system; a PC root's reboot stub changes its own.
QString currentBootId()
{
    QFile file(Runel::rootedPath(QStringLiteral("/proc/sys/kernel/random/boot_id")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.read(128)).trimmed();
}

// The start of a process in clock ticks since the boot, which tells it from a later one
// with the same pid; -1 for no such process, or one that has ended and waits to be reaped.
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
};

bool readInstaller(Installer* installer)
{
    QFile file(installerPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.read(8192)).split(QLatin1Char('\n'));
    if (lines.size() < 4 || lines.at(0).isEmpty())
        return false;
    *installer = Installer{ lines.at(0), lines.at(1).toLongLong(), lines.at(2).toLongLong(), lines.at(3) };
    return true;
}

// A reboot ends every process: one of an earlier boot runs no more, whatever the table says.
bool isInstallerRunning(const Installer& installer)
{
    return installer.bootId == currentBootId() && installer.startTime >= 0
        && startTimeOf(installer.pid) == installer.startTime;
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
    qint64 pid = 0;
    if (!Runel::PlatformRunner::startDetached(program, arguments, &pid))
        return false;
    if (!isHeld())
        return true;
    // Its children inherit nothing of the claim: it ends with the installer itself. One that
    // has ended already holds nothing.
    const QByteArray text = currentBootId().toLatin1() + '\n' + QByteArray::number(pid) + '\n'
        + QByteArray::number(startTimeOf(pid)) + '\n' + m_packagePath.toUtf8() + '\n';
    if (Runel::AtomicFile::write(installerPath(), text) != Runel::AtomicFile::Result::Written)
        qCCritical(lcRunel) << "InstallationClaim: cannot keep the installer beside the claim in" << installerPath();
    return true;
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
    return readInstaller(&installer) && installer.bootId == currentBootId() && !isInstallerRunning(installer)
        && !UploadClaim::isClaimed(markerPath());
}
