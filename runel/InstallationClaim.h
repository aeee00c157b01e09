#pragma once

#include "UploadClaim.h"

#include <QString>
#include <QStringList>

// Marks an installation of an update package as running, across the programs of the system,
// from an accepted start until its reboot or its failure. While it holds, no upload starts
// (UploadClaim refuses them), no second installation starts, and the package is neither
// written nor removed: the package itself is claimed. Its starter holds it through
// UploadClaim's locks, so a starter that ends by a crash leaves no hold behind. The
// installer holds it as a process: its pid and start time, with the boot they belong to,
// are kept beside the claim, so the claim ends when the installer itself ends, whatever
// it leaves running, and with the boot.
class InstallationClaim
{
public:
    // False while another installation or any upload holds its claim, or while the package
    // is claimed by someone else.
    bool claim(const QString& packagePath);
    void release();
    bool isHeld() const { return m_marker.isHeld(); }
    // Starts the installer detached, which holds the claim as long as it runs; false if it
    // did not start, or if it could not be kept beside the claim (then it is not left running).
    bool startInstaller(const QString& program, const QStringList& arguments);

    // Whether anyone, this process included, holds the claim of an installation.
    static bool isRunning();
    // Whether a running installer installs the package at path.
    static bool isInstalling(const QString& packagePath);
    // Whether an installer started in the current boot has ended: what it wrote into the
    // state file last is its word, not the outcome of a boot.
    static bool hasInstallerEndedThisBoot();
    // Whether the installer started last has ended, whoever holds the claim: the states it
    // left are all it will write. A boot id that cannot be read counts as this boot's.
    static bool hasInstallerEnded();
    // Tells the installer started last from an earlier one; empty when none was kept.
    static QString installerIdentity();

private:
    UploadClaim m_marker;
    UploadClaim m_package;
    QString m_packagePath;
};
