#include "SwUpdateStateFile.h"

#include "AtomicFile.h"
#include "LockableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace SwUpdateStateFile {

namespace {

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

} // namespace

QString stateName(int state)
{
    return state >= 0 && state < StateCount ? QString::fromLatin1(stateNames[state]) : QString();
}

int stateFromName(const QString& name)
{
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

bool write(LockableFile& file, const QString& process, const QString& state, const QString& errorReason,
           bool progressRequired, int progressValue, Durability durability)
{
    return writeDocument(file, document(process, state, errorReason, progressRequired, progressValue), durability);
}

bool writeDocument(const QString& filePath, const QByteArray& data, Durability durability)
{
    LockableFile file(filePath);
    return writeDocument(file, data, durability);
}

namespace {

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

WriteStatus writeWith(LockableFile& file, const QByteArray& data, Durability durability, Lock lock)
{
    // Test hook for a full or read-only /storage, which a PC run cannot make as root.
    const QByteArray fault = qgetenv("ZYR_STATE_FILE_FAULT");
    if (fault == "full") {
        // A full disc still gives the temporary file a name: it comes and goes in the folder.
        QFile temporary(file.fileName() + QStringLiteral(".full"));
        if (temporary.open(QIODevice::WriteOnly))
            temporary.remove();
        return WriteStatus::Failed;
    }
    if (fault == "readonly")
        return WriteStatus::Failed;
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

ReadStatus readWith(LockableFile& file, QJsonObject* content, Lock lock)
{
    *content = QJsonObject();
    const QString filePath = file.fileName();
    const QFileInfo info(filePath);
    if (!info.exists() && !info.isSymLink())
        return ReadStatus::Missing;
    if (info.isDir() || info.size() > MaxFileBytes)
        return ReadStatus::Unreadable;
    if (!takeLock(file, lock))
        return ReadStatus::Busy;
    if (!file.QFile::open(QIODevice::ReadOnly)) {
        file.unlock();
        return QFileInfo::exists(filePath) ? ReadStatus::Unreadable : ReadStatus::Missing;
    }
    QByteArray data = file.read(MaxFileBytes + 1);
    file.close();
    if (data.size() > MaxFileBytes)
        return ReadStatus::Unreadable;
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    *content = QJsonDocument::fromJson(QString::fromLatin1(data).toUtf8()).object();
    const QString reason = content->value(QStringLiteral("ErrorReason")).toString();
    if (reason.size() > MaxReasonChars)
        content->insert(QStringLiteral("ErrorReason"), reason.left(MaxReasonChars));
    return ReadStatus::Ok;
}

} // namespace

bool writeDocument(LockableFile& file, const QByteArray& data, Durability durability)
{
    return writeWith(file, data, durability, Lock::Wait) == WriteStatus::Written;
}

WriteStatus tryWriteDocument(LockableFile& file, const QByteArray& content, Durability durability)
{
    return writeWith(file, content, durability, Lock::Try);
}

WriteStatus tryWrite(LockableFile& file, const QString& process, const QString& state, const QString& errorReason,
                     bool progressRequired, int progressValue, Durability durability)
{
    return tryWriteDocument(file, document(process, state, errorReason, progressRequired, progressValue), durability);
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
    const bool locked = file.tryLock();
    // QFile's own open, which waits for no lock.
    if (!file.QFile::open(QIODevice::ReadOnly)) {
        file.unlock();
        return PeekStatus::Missing;
    }
    const QByteArray data = file.read(MaxFileBytes + 1);
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (data.size() <= MaxFileBytes && error.error == QJsonParseError::NoError && document.isObject()) {
        *content = document.object();
        return PeekStatus::Whole;
    }
    return locked ? PeekStatus::Garbage : PeekStatus::Partial;
}

int readState(const QString& filePath)
{
    QJsonObject content;
    if (read(filePath, &content) != ReadStatus::Ok)
        return -1;
    return stateFromName(content.value(QStringLiteral("State")).toString());
}

} // namespace SwUpdateStateFile
