#pragma once

#include "UploadClaim.h"

#include <QString>
#include <QStringList>

// Marks an installation of an update package as running, across the programs of the system,
// from an accepted start until its reboot or its failure. While it holds, no upload starts
// (UploadClaim refuses them), no second installation starts, and the package is neither
// written nor removed: the package itself is claimed. Built on UploadClaim's locks, so a
// holder that ends, by a crash or a reboot, leaves no claim behind. The installer shares
// the locks (startInstaller): the claim lasts until both it and we have ended.
class InstallationClaim
{
public:
    // False while another installation or any upload holds its claim, or while the package
    // is claimed by someone else.
    bool claim(const QString& packagePath);
    void release();
    bool isHeld() const { return m_marker.isHeld(); }
    // Starts the installer detached, holding the claim with us; false if it did not start.
    bool startInstaller(const QString& program, const QStringList& arguments);

    // Whether anyone, this process included, holds the claim of an installation.
    static bool isRunning();

private:
    UploadClaim m_marker;
    UploadClaim m_package;
};
