#include "InstallationClaim.h"

#include "PlatformRunner.h"

#include <QDir>

namespace {

// Not a file anyone writes: only the name of the claim.
QString markerPath()
{
    return QDir::tempPath() + QStringLiteral("/ZyrInstallation");
}

} // namespace

bool InstallationClaim::claim(const QString& packagePath)
{
    release();
    if (!m_marker.claim(markerPath()))
        return false;
    // Looked for once the marker is out: an upload that starts meanwhile sees the marker
    // (UploadClaim::claimUpload), so never both go on.
    if (UploadClaim::anyUpload() || !m_package.claim(packagePath)) {
        release();
        return false;
    }
    return true;
}

bool InstallationClaim::startInstaller(const QString& program, const QStringList& arguments)
{
    if (!isHeld())
        return Runel::PlatformRunner::startDetached(program, arguments);
    return Runel::PlatformRunner::startDetached(program, arguments, { m_marker.share(), m_package.share() });
}

void InstallationClaim::release()
{
    m_package.release();
    m_marker.release();
}

bool InstallationClaim::isRunning()
{
    return UploadClaim::isClaimed(markerPath());
}
