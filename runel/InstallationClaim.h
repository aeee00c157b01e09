#pragma once

#include "UploadClaim.h"

#include <QString>
#include <QStringList>

// Marks an installation of an update package as running, across the programs of the system,
// from an accepted start until its reboot or its failure. While it holds, no upload starts
// (UploadClaim refuses them), no second installation starts, and the package is neither
// written nor removed: the package itself is claimed. Its starter holds it through
// UploadClaim's locks, so a starter that ends by a crash leaves no hold behind. The
// installer holds it through a lock whose descriptor it inherits, and so does everything it
// hands the installation to: the claim ends when the last of them has ended, or once the
// end the installation wrote has been taken (what runs on after that holds nothing), and
// with the boot. The installer's boot, pid and package are kept beside the claim.
class InstallationClaim
{
public:
    // False while another installation or any upload holds its claim, or while the package
    // is claimed by someone else.
    bool claim(const QString& packagePath);
    void release();
    bool isHeld() const { return m_marker.isHeld(); }
    // Starts the installer detached, which holds the claim as long as it or anything it hands
    // the installation to runs; false if it did not start, or if it could not be kept beside
    // the claim (then it is not left running).
    bool startInstaller(const QString& program, const QStringList& arguments);

    // Whether anyone, this process included, holds the claim of an installation.
    static bool isRunning();
    // Whether a running installation installs the package at path.
    static bool isInstalling(const QString& packagePath);
    // Whether an installer started in the current boot has ended and nobody holds the claim:
    // what it wrote into the state file last is its word, not the outcome of a boot.
    static bool hasInstallerEndedThisBoot();
    // Whether the installation started last has ended, whoever holds the claim, and its end
    // is not taken yet: the states it left are all it will write. A boot id that cannot be
    // read counts as this boot's; an end taken counts for no boot, so an owed reboot is made
    // once even where the boot cannot be told.
    static bool hasInstallerEnded();
    // The installation's end has been taken: its reboot made or its failure reported. When
    // the installation wrote that end itself, what it left running holds nothing; an end the
    // follower decided (a stalled step) leaves the claim to whatever still holds it, since
    // that may still write.
    static void takeEnd(bool wroteItsEnd);
    // Whether the end of the installation started last has been taken: what still holds it
    // keeps others off, but there is nothing left to follow.
    static bool isEndTaken();
    // Tells the installer started last from an earlier one; empty when none was kept.
    static QString installerIdentity();

private:
    UploadClaim m_marker;
    UploadClaim m_package;
    QString m_packagePath;
};
