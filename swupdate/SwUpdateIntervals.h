#pragma once

// Waits of the update controller and its parts; tests shorten them.
struct SwUpdateIntervals
{
    int interfacePollMs = 500;
    // A link not up after this many polls counts as missing.
    int interfacePolls = 6;
    int versionTimeoutMs = 15000;
    int transferTimeoutMs = 20000;
    int interfaceInterruptMs = 3000;
    int espBeginMs = 5000;
    int espDataMs = 300;
    int espFinishMs = 15000;
    int espRestartMs = 6000;
    int espMismatchMs = 900;
    int rebootDelayMs = 2000;
    // The state file's lock is tried, never waited for: a held one is tried again after
    // the first interval, then each time twice as late up to the second, for as long as it
    // is held (a dead holder's is taken over after a second).
    int lockRetryMs = 20;
    int lockRetryMaxMs = 1000;
    // A lock held this long by another program decides nothing: the start-up reading takes
    // the file as it is, and a record that waits for the lock goes beside the settings.
    int heldRecordWaitMs = 30000;
    // A platform command (rollback, reboot) that has not ended by then has failed.
    int commandTimeoutMs = 300000;
    // An upload that makes no progress, or a completed one that no installation
    // follows, for this long is given up.
    int uploadTimeoutMs = 180000;
    // How often an upload of another program is looked at for the claim its writer holds.
    int uploadClaimPollMs = 500;
    int installStepTimeoutMs = 900000;
    // How often a step of the update script looks whether the script still runs.
    int installerPollMs = 1000;
};
