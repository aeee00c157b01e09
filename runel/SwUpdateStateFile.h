#pragma once

#include "AtomicFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class LockableFile;
class QIODevice;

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

using Runel::AtomicFile::Durability;

// Whether the state to may follow from: every state may stay and may go to IDLE; besides
// that the steps of the controller's transition table. By state value.
bool mayFollow(int from, int to);

// The five members in the indented form that every writer of the file uses.
QByteArray document(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
                    int progressValue);

// One write of the file, as every writer keeps it while it waits for the lock.
struct Record
{
    QString process;
    QString state;
    QString errorReason;
    bool progressRequired = false;
    int progressValue = 0;
    Durability durability = Durability::Synced;

    QByteArray document() const
    {
        return SwUpdateStateFile::document(process, state, errorReason, progressRequired, progressValue);
    }
};

// Replaces the whole file with the five members, in the indented form, without looking at
// what it holds: a party outside this system (the update script's stand-in) writes so. The
// parties of this system write through SwUpdateStateWriter.
bool write(const QString& filePath, const QString& process, const QString& state, const QString& errorReason,
           bool progressRequired, int progressValue, Durability durability = Durability::Synced);

// The one way any party writes the file: a temporary file beside it, synced, renamed over
// the old one, all while holding the lock that every reader and writer takes. A reader
// never sees half a file and a power cut leaves the old or the new content. False when
// the lock or the write failed (the old content is then untouched). Unsynced is for a
// rewrite that only moves the progress within a state: losing it in a power cut loses
// nothing the next start reads.
bool writeDocument(const QString& filePath, const QByteArray& content, Durability durability = Durability::Synced);

enum class WriteStatus {
    Written,
    Busy,   // another party holds the lock: nothing was written
    Failed, // the write itself failed; the old content is untouched
};

// The same for a caller that has taken the file's lock itself, to look at the file first;
// the lock is let go in every case.
WriteStatus writeHeldDocument(LockableFile& file, const QByteArray& content, Durability durability);

enum class ReadStatus {
    Ok,
    Missing,
    Busy,       // another party holds the lock
    Unreadable, // a directory, no read permission, or larger than any writer makes it
};

// Reads the file under its lock, at most MaxFileBytes. The text is the file's bytes up to
// the first NUL, in UTF-8 as every writer writes it. ErrorReason is cut to MaxReasonChars.
constexpr int MaxFileBytes = 64 * 1024;
constexpr int MaxReasonChars = 1024;
// The file's bytes from where the device stands, MaxFileBytes + 1 at the most, so that a
// larger file shows as such. Read as they come: a buffer of the largest size for every
// read of a small file would grow the heap of a program that reads it a hundred times an
// upload.
QByteArray readCapped(QIODevice& file);
// What a reading takes from the file's bytes.
QJsonObject contentOf(QByteArray data);
ReadStatus read(const QString& filePath, QJsonObject* content);
// The same with one try at the lock and no wait: Busy at once while another party holds it.
ReadStatus tryRead(LockableFile& file, QJsonObject* content);
// The same without the lock, for a reader that has waited long enough for a holder that
// does not let go. Our writers replace the file whole, so this finds an old or a new
// content; one written in place may be cut off, and then holds no object.
ReadStatus readUnlocked(const QString& filePath, QJsonObject* content);

enum class PeekStatus {
    Whole,   // a JSON object
    Missing, // no file, or one that cannot be opened
    Partial, // no JSON object while another party holds the lock: a write in place under way
    Garbage, // no JSON object, and nobody writes
};

// Reads without waiting for the lock, for a reading that answers at once: our writers
// replace the file whole, so it holds a whole content whoever holds the lock. A writer
// that is not ours (the update script) may write it in place under the lock, which is
// why text that does not parse is told apart by whether the lock is held.
PeekStatus peek(LockableFile& file, QJsonObject* content);

// The state named in the file, or -1 when it names none (or cannot be read).
int readState(const QString& filePath);

} // namespace SwUpdateStateFile
