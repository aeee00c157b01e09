/*
 * Translates update states and processes between numbers and the texts in the file, and reads and
 * replaces that file under its lock. The writes meet in writeWith() and the reads in readWith(); a
 * Lock value tells these two whether to wait for the lock, try it once or leave it alone. peek()
 * keeps its own path, since it has to answer even while another party holds the lock. Reads are
 * capped by readCapped(), and readWith() passes the bytes on to contentOf() for parsing.
 */
#include "SwUpdateStateFile.h"

#include "AtomicFile.h"
#include "LockableFile.h"
#include "WholeText.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QJsonObject>

namespace SwUpdateStateFile {

namespace {

// Indexed by State, so the order must follow the enum: entry 3 is "UPLOAD_FAILED" because
// UploadFailed is 3. A state added to the enum without a name here still compiles, but leaves the
// last entry null.
const char* const stateNames[StateCount] = {
    "IDLE",
    "UPLOAD_IN_PROGRESS",
    "UPLOAD_COMPLETED",
    "UPLOAD_FAILED",
    "UPLOAD_ABORTED",
    "EVALUATE_PACKAGE",
    "PACKAGE_FAILED",
    "PACKAGE_NO_UPGRADE",
    "UNPACK_ROOTFS",
    "UNPACK_ROOTFS_FAILED",
    "UNPACK_APPLICATION",
    "UNPACK_APPLICATION_FAILED",
    "REBOOT",
    "STARTUP_CHECK",
    "CHECK_ROOTFS",
    "ROOTFS_FAILED",
    "ESP_CHECK_INTERFACE",
    "ESP_INTERFACE_FAILED",
    "ESP_CHECK_VERSION",
    "ESP_UPDATE_IN_PROGRESS",
    "ESP_UPDATE_FAILED",
    "ESP_VALIDATE_VERSION",
    "MCU_CHECK_INTERFACE",
    "MCU_INTERFACE_FAILED",
    "MCU_CHECK_VERSION",
    "MCU_UPDATE_IN_PROGRESS",
    "MCU_UPDATE_FAILED",
    "MCU_VALIDATE_VERSION",
    "STARTUP_COMPLETED",
    "STARTUP_FAILED",
    "UPDATE_COMPLETED",
    "UPDATE_FAILED",
    "UPDATE_TIMEOUT",
    "INIT",
};

const char* const processNames[ProcessCount] = { "Normal", "Update", "Rollback" };

// The controller's transition table, besides staying and going to IDLE.
const QHash<int, QSet<int>>& successors()
{
    // The sets hold plain State values: from UnpackApplication, 11 is UnpackApplicationFailed and
    // 12 is Reboot. A state inserted in the middle of the enum shifts these numbers, so the sets
    // must be renumbered with it. A state without a row, such as Reboot, can only stay or go to
    // IDLE.
    static const QHash<int, QSet<int>> table{
        { Idle, { 1, 2, 5, 6, 7, 8, 19, 25 } },
        { UploadInProgress, { 2, 3, 4, 5, 8 } },
        { UploadCompleted, { 3, 5, 8 } },
        { UploadFailed, { 4 } },
        { UploadAborted, { 3 } },
        { EvaluatePackage, { 6, 7, 8, 9, 10 } },
        { UnpackRootfs, { 9, 10 } },
        { UnpackApplication, { 11, 12 } },
        { StartupCheck, { 14, 16, 33 } },
        { CheckRootfs, { 15, 28 } },
        { RootfsFailed, { 28, 29 } },
        { EspCheckInterface, { 17, 18 } },
        { EspInterfaceFailed, { 22, 29 } },
        { EspCheckVersion, { 14, 19, 22, 28, 32 } },
        { EspUpdateInProgress, { 20, 21, 32 } },
        { EspUpdateFailed, { 29 } },
        { EspValidateVersion, { 14, 20, 22, 28, 32 } },
        { McuCheckInterface, { 23, 24 } },
        { McuInterfaceFailed, { 29 } },
        { McuCheckVersion, { 14, 25, 28, 32 } },
        { McuUpdateInProgress, { 26, 27, 32 } },
        { McuUpdateFailed, { 29 } },
        { McuValidateVersion, { 14, 26, 28, 32 } },
        { StartupCompleted, { 30, 31 } },
        { StartupFailed, { 12 } },
        { Timeout, { 29 } },
        // A roll-back cut off by a restart is finished from the start-up reading; an
        // installation that runs on after a restart is followed from its current step.
        { Init, { 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 29 } },
    };
    return table;
}

} // namespace

bool mayFollow(int from, int to)
{
    // A from without a row yields an empty set, so an unknown number is no error. Example: 10 to
    // 12 is allowed by the table, 12 to 13 is not, and 12 to 0 passes through the Idle test.
    return from == to || to == Idle || successors().value(from).contains(to);
}

QString stateName(int state)
{
    return state >= 0 && state < StateCount ? QString::fromLatin1(stateNames[state]) : QString();
}

int stateFromName(const QString& name)
{
    // The index found is the State value itself, which ties this search to the order of
    // stateNames.
    for (int i = 0; i < StateCount; ++i) {
        if (name == QLatin1String(stateNames[i]))
            return i;
    }
    return -1;
}

QString processName(int process)
{
    return process >= 0 && process < ProcessCount ? QString::fromLatin1(processNames[process]) : QString();
}

int processFromName(const QString& name)
{
    for (int i = 0; i < ProcessCount; ++i) {
        if (name == QLatin1String(processNames[i]))
            return i;
    }
    return -1;
}

QByteArray document(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
                    int progressValue)
{
    // QJsonObject keeps its keys sorted, so the file lists ErrorReason first and State last,
    // whatever the order here.
    const QJsonObject content{
        { QStringLiteral("Process"), process },
        { QStringLiteral("State"), state },
        { QStringLiteral("ErrorReason"), errorReason },
        { QStringLiteral("ProgressRequired"), progressRequired },
        { QStringLiteral("ProgressValue"), progressValue },
    };
    return QJsonDocument(content).toJson(QJsonDocument::Indented);
}

bool write(const QString& filePath, const QString& process, const QString& state, const QString& errorReason,
           bool progressRequired, int progressValue, Durability durability)
{
    return writeDocument(filePath, document(process, state, errorReason, progressRequired, progressValue), durability);
}

QByteArray readCapped(QIODevice& file)
{
    QByteArray data;
    while (data.size() <= MaxFileBytes) {
        // Asks for one byte beyond the cap: after exactly 65536 bytes the last request is for 1
        // byte, and a result of 65537 tells the caller that the file is too large. An empty block
        // ends the loop for end of file and for a read error alike.
        const QByteArray block = file.read(qMin(4096, MaxFileBytes + 1 - data.size()));
        if (block.isEmpty())
            break;
        data += block;
    }
    return data;
}

namespace {

// None is for a caller that already holds the lock, or that reads without it on purpose.
enum class Lock { Wait, Try, None };

bool takeLock(LockableFile& file, Lock lock)
{
    switch (lock) {
    case Lock::Wait:
        return file.lock();
    case Lock::Try:
        return file.tryLock();
    case Lock::None:
        break;
    }
    return true;
}

// Once the lock is held, whether taken here or handed over by the caller, each way out releases
// it. Busy is returned only when taking it failed, so never with Lock::None.
WriteStatus writeWith(LockableFile& file, const QByteArray& data, Durability durability, Lock lock)
{
    // Test hook for a full or read-only /storage, which a PC run cannot make as root.
    const QByteArray fault = qgetenv("ZYR_STATE_FILE_FAULT");
    if (fault == "full") {
        // A full disc still gives the temporary file a name: it comes and goes in the folder.
        QFile temporary(file.fileName() + QStringLiteral(".full"));
        if (temporary.open(QIODevice::WriteOnly))
            temporary.remove();
        // No lock was taken here yet, but with Lock::None the caller has handed over a held one.
        file.unlock();
        return WriteStatus::Failed;
    }
    if (fault == "readonly") {
        file.unlock();
        return WriteStatus::Failed;
    }
    // Held across the rename, so no reader opens the file between the two.
    if (!takeLock(file, lock))
        return WriteStatus::Busy;
    const bool written = Runel::AtomicFile::write(file.fileName(), data,
                                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther,
                                                  durability)
        == Runel::AtomicFile::Result::Written;
    file.unlock();
    return written ? WriteStatus::Written : WriteStatus::Failed;
}

// The content is emptied first, so every status but Ok leaves an empty object and no remains of an
// earlier reading.
ReadStatus readWith(LockableFile& file, QJsonObject* content, Lock lock)
{
    *content = QJsonObject();
    const QString filePath = file.fileName();
    const QFileInfo info(filePath);
    // exists() follows links, so a link whose target is gone needs the second test to get as far
    // as the open.
    if (!info.exists() && !info.isSymLink())
        return ReadStatus::Missing;
    // Spares an oversized file the wait for the lock. The size is tested again after reading,
    // because the file may be replaced or grow in between.
    if (info.isDir() || info.size() > MaxFileBytes)
        return ReadStatus::Unreadable;
    if (!takeLock(file, lock))
        return ReadStatus::Busy;
    if (!file.QFile::open(QIODevice::ReadOnly)) {
        file.unlock();
        // The file may have vanished since the first test, which is Missing and not a lack of
        // permission.
        return QFileInfo::exists(filePath) ? ReadStatus::Unreadable : ReadStatus::Missing;
    }
    QByteArray data = readCapped(file);
    file.close();
    if (data.size() > MaxFileBytes)
        return ReadStatus::Unreadable;
    *content = contentOf(data);
    // Ok means that the bytes were read, not that they made sense: text that does not parse comes
    // back as Ok with an empty object.
    return ReadStatus::Ok;
}

} // namespace

// SwUpdateStateWriter runs its own documents through this too, so an overlong reason is cut alike
// in what it wrote and in what it reads back, and the two compare equal.
QJsonObject contentOf(QByteArray data)
{
    // Qt's parser refuses a text with anything but white space after the object, so trailing NUL
    // bytes would cost the whole content.
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    // UTF-8 as written: every writer serialises through QJsonDocument.
    QJsonObject content = QJsonDocument::fromJson(data).object();
    const QString reason = content.value(QStringLiteral("ErrorReason")).toString();
    if (reason.size() > MaxReasonChars)
        content.insert(QStringLiteral("ErrorReason"), Runel::leftWhole(reason, MaxReasonChars));
    return content;
}

bool writeDocument(const QString& filePath, const QByteArray& data, Durability durability)
{
    LockableFile file(filePath);
    // A lock that could not be had and a failed write both become false here.
    return writeWith(file, data, durability, Lock::Wait) == WriteStatus::Written;
}

WriteStatus writeHeldDocument(LockableFile& file, const QByteArray& content, Durability durability)
{
    return writeWith(file, content, durability, Lock::None);
}

ReadStatus read(const QString& filePath, QJsonObject* content)
{
    LockableFile file(filePath);
    return readWith(file, content, Lock::Wait);
}

ReadStatus tryRead(LockableFile& file, QJsonObject* content)
{
    return readWith(file, content, Lock::Try);
}

ReadStatus readUnlocked(const QString& filePath, QJsonObject* content)
{
    LockableFile file(filePath);
    return readWith(file, content, Lock::None);
}

PeekStatus peek(LockableFile& file, QJsonObject* content)
{
    *content = QJsonObject();
    if (QFileInfo(file.fileName()).isDir())
        return PeekStatus::Missing;
    // The try only serves to tell Garbage from Partial at the end; the file is read whether it
    // succeeds or not.
    const bool locked = file.tryLock();
    // QFile's own open, which waits for no lock.
    if (!file.QFile::open(QIODevice::ReadOnly)) {
        file.unlock();
        return PeekStatus::Missing;
    }
    const QByteArray data = readCapped(file);
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // The size counts as well as the syntax: a file over the cap is never Whole. The object is
    // handed out as parsed, with ErrorReason uncut, unlike in read().
    if (data.size() <= MaxFileBytes && error.error == QJsonParseError::NoError && document.isObject()) {
        *content = document.object();
        return PeekStatus::Whole;
    }
    return locked ? PeekStatus::Garbage : PeekStatus::Partial;
}

// Waits for the lock like read(). Text that does not parse gives an empty object, hence an empty
// name and -1.
int readState(const QString& filePath)
{
    QJsonObject content;
    if (read(filePath, &content) != ReadStatus::Ok)
        return -1;
    return stateFromName(content.value(QStringLiteral("State")).toString());
}

} // namespace SwUpdateStateFile
