#include "SwUpdateStateFile.h"

#include "LockableFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <cstdio>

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

bool write(const QString& filePath, const QString& process, const QString& state, const QString& errorReason,
           bool progressRequired, int progressValue)
{
    const QJsonObject content{
        { QStringLiteral("Process"), process },
        { QStringLiteral("State"), state },
        { QStringLiteral("ErrorReason"), errorReason },
        { QStringLiteral("ProgressRequired"), progressRequired },
        { QStringLiteral("ProgressValue"), progressValue },
    };
    const QByteArray data = QJsonDocument(content).toJson(QJsonDocument::Indented);
    // Held across the rename, so no reader opens the file between the two.
    LockableFile lock(filePath);
    if (!lock.lock())
        return false;
    // No sync: an upload writes its progress up to a hundred times, and a sync each time
    // would stall the uploader's only thread. The rename alone keeps readers from ever
    // seeing half a file.
    QTemporaryFile temp(filePath + QStringLiteral(".XXXXXX"));
    bool written = temp.open() && temp.write(data) == data.size() && temp.flush()
        && temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                               | QFileDevice::ReadOther);
    if (written) {
        written
            = std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(filePath).constData()) == 0;
        temp.setAutoRemove(!written);
    }
    lock.unlock();
    return written;
}

} // namespace SwUpdateStateFile
