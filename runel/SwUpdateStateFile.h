#pragma once

#include <QString>

// The update state file that ZyrUi's update controller watches and that ZyrWsServer, the
// web API and the update script write. Names are those the file holds; the state values
// are the controller's state numbers.
namespace SwUpdateStateFile {

constexpr const char* Path = "/storage/SoftwareUpdateState.json";

enum State {
    Idle = 0,
    UploadInProgress,
    UploadCompleted,
    UploadFailed,
    UploadAborted,
    EvaluatePackage,
    PackageFailed,
    PackageNoUpgrade,
    UnpackRootfs,
    UnpackRootfsFailed,
    UnpackApplication,
    UnpackApplicationFailed,
    Reboot,
    StartupCheck,
    CheckRootfs,
    RootfsFailed,
    EspCheckInterface,
    EspInterfaceFailed,
    EspCheckVersion,
    EspUpdateInProgress,
    EspUpdateFailed,
    EspValidateVersion,
    McuCheckInterface,
    McuInterfaceFailed,
    McuCheckVersion,
    McuUpdateInProgress,
    McuUpdateFailed,
    McuValidateVersion,
    StartupCompleted,
    StartupFailed,
    UpdateCompleted,
    UpdateFailed,
    Timeout,
    Init,
    StateCount
};

enum Process { Normal = 0, Update, Rollback, ProcessCount };

// "UPLOAD_IN_PROGRESS", "UPDATE_TIMEOUT", "INIT" ...; empty for a value out of range.
QString stateName(int state);
// Case-sensitive; -1 for a text that names no state.
int stateFromName(const QString& name);
// "Normal", "Update", "Rollback"; empty for a value out of range.
QString processName(int process);
// Case-sensitive; -1 for a text that names no process.
int processFromName(const QString& name);

// Replaces the whole file with the five members, in the indented form, while holding the
// lock that every reader and writer of the file takes. The new content is renamed over
// the old, so a reader never sees half a file. False when the lock or the write failed.
bool write(const QString& filePath, const QString& process, const QString& state, const QString& errorReason,
           bool progressRequired, int progressValue);

} // namespace SwUpdateStateFile
