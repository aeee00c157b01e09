#pragma once

#include "BurstLog.h"
#include "DatabaseSnapshot.h"
#include "EspDeviceDriver.h"
#include "StorageCleaner.h"
#include "UploadClaim.h"

#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <functional>

class DeviceInfoCollector;
class JsonApi;
class SettingsSerializer;
class SqliteInterface;

// Driver 11: the end of the web interface's tunnel. The ESP32's HTTP server sends JSON
// commands (handed to JsonApi), file uploads into "/storage" and download requests; every
// frame is answered with one Ack or Nack. Downloads are packed into ZIP archives by the
// zip tool and served chunk by chunk. Nothing here waits for a program on the GUI thread:
// the storage cleaning and the zip tool report through the runner's callbacks.
class HttpServerDriver : public EspDeviceDriver
{
    Q_OBJECT

public:
    enum FileUploadState { Idle = 0, Running = 2, Timeout = 4 };

    static constexpr int DefaultUploadTimeoutMs = 1000;
    static constexpr int DefaultChunkPauseMs = 15;
    // Data responses waiting out the pause; a request beyond is answered with an error at
    // once, so that a flood of chunk requests holds no more than these in memory.
    static constexpr int MaxHeldChunks = 4;
    // Busy answers (about 160 bytes each) may wait for the line beyond the web backlog for
    // this long of the line: the answers to a burst of a thousand requests, which all reach
    // their browsers within seconds. Only a far larger burst finds the room full; a request
    // beyond it is refused before its Ack.
    static constexpr int BusyAnswerLineMs = 2000;
    static constexpr int BusyAnswerRoomBytes = BusyAnswerLineMs * (EspSerialDriver::LinkBaudRate / 10) / 1000;
    // Room the system keeps free in "/storage" whatever an upload announces.
    static constexpr qint64 DefaultStorageReserveBytes = 4 * 1024 * 1024;
    // A string field holds at most this many bytes.
    static constexpr quint32 MaxChunkBytes = 65535;
    // Of the serial number in an archive's name.
    static constexpr int MaxSerialChars = 64;
    static constexpr const char* SplashScreenName = "custom-splash-screen";
    static constexpr const char* SplashScreenPath = "/config/custom-splash-screen";

    explicit HttpServerDriver(ZyrProtocol::DriverId id = ZyrProtocol::DriverId::HttpServer);
    ~HttpServerDriver() override;

    using EspDeviceDriver::create;
    // Peers are not owned. sqlite (may be null) flushes its buffer before a database copy.
    void create(EspProtocolStack* stack, JsonApi* jsonApi, DeviceInfoCollector* deviceInfo,
                SettingsSerializer* settings, SqliteInterface* sqlite = nullptr);

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;
    void processAlive(bool alive) override;

    // A JSON reply of the command set, tied to its request by refMsgCounter.
    void sendJson(quint32 refMsgCounter, const QByteArray& json);

    // Removes transfer leftovers from "/storage"; done runs when that has ended.
    void cleanStorage(std::function<void()> done);

    FileUploadState fileUploadState() const { return m_uploadState; }
    // From an accepted start until its end, the cleaning before the Ack included.
    bool isUploadInProgress() const { return m_uploadState != Idle || m_uploadStarting; }
    QString downloadFileName() const { return m_downloadFileName; }
    bool isZipRunning() const { return m_zipRunning; }
    // JSON requests refused before their Ack (neither run nor answered), since the start.
    int refusedJsonRequests() const { return m_refusedJsonRequests; }

    // Tests shorten or tighten these.
    void setUploadTimeoutMs(int ms) { m_uploadWatchTimer.setInterval(ms); }
    void setChunkPauseMs(int ms) { m_chunkPauseMs = ms; }
    void setStorageReserveBytes(qint64 bytes) { m_storageReserveBytes = bytes; }
    void setBusyAnswerRoomBytes(int bytes) { m_busyAnswerRoomBytes = bytes; }
    // How the runs of busy answers and drops are logged.
    Runel::BurstLog& busyJsonLog() { return m_busyJson; }
    StorageCleaner* storageCleaner() { return &m_cleaner; }

    QString createFileSuffix() const;

signals:
    void fileUploadStateChanged(HttpServerDriver::FileUploadState nFileUploadState);

private slots:
    void processTimeoutFileUpload();

private:
    // Far beyond the largest archive: only a hung zip tool meets it.
    static constexpr int ZipTimeoutMs = 600000;

    struct Archive
    {
        const char* downloadName;
        const char* sourceFolder;
        const char* pattern;
        bool createEmpty;
        bool technicianOnly;
        const char* logName;
    };
    static const Archive* findArchive(const QString& downloadName);

    void processJsonMessage(const ZyrProtocol::MessageFrame& frame);
    void triggerFileUploadStart(const ZyrProtocol::MessageFrame& frame);
    void triggerFileUploadData(const ZyrProtocol::MessageFrame& frame);
    void triggerFileUploadStop(const ZyrProtocol::MessageFrame& frame);
    void processFileDownloadStartRequest(const ZyrProtocol::MessageFrame& frame);
    void processFileDownloadDataRequest(const ZyrProtocol::MessageFrame& frame);

    void setFileUploadState(FileUploadState state);
    void abortFileUpload();
    void dumpFileUploadStatistics() const;

    bool prepareSplashScreenDownload(ZyrProtocol::Payload::FileDownloadStartResponse* response);
    void prepareArchive(const Archive& archive);
    void zipEntries(const Archive& archive);
    void zipListed(const Archive& archive);
    void processZipProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processZipProcessError(QProcess::ProcessError error);
    void finishZip(ZyrProtocol::Payload::FileDownloadStatus status, const QString& fileName, quint32 fileSize);
    void sendStartResponse(quint32 refMsgCounter, const QString& fileName, quint32 fileSize,
                           ZyrProtocol::Payload::FileDownloadStatus status);
    QString servedPath(const QString& fileName) const;

    JsonApi* m_jsonApi = nullptr;
    DeviceInfoCollector* m_deviceInfo = nullptr;
    SettingsSerializer* m_settings = nullptr;
    SqliteInterface* m_sqlite = nullptr;
    StorageCleaner m_cleaner;

    QString m_uploadFilePath;
    UploadClaim m_uploadClaim;
    FileUploadState m_uploadState = Idle;
    // A start waits for the cleaning before it is acknowledged.
    bool m_uploadStarting = false;
    quint32 m_receivedBytes = 0;
    quint32 m_announcedSize = 0;
    QTimer m_uploadWatchTimer;
    QDateTime m_uploadStartTime;
    qint64 m_storageReserveBytes = DefaultStorageReserveBytes;

    QString m_downloadFileName;
    bool m_hasPreparedRequest = false;
    quint32 m_preparedRequestCounter = 0;
    QString m_requestedDownloadName;
    QString m_zipFileName;
    QString m_zipFilePath;
    quint32 m_pendingRequestCounter = 0;
    bool m_zipRunning = false;
    // A database copy made for the running archive, off the GUI thread.
    QString m_stagedCopy;
    DatabaseSnapshot m_snapshot;
    int m_chunkPauseMs = DefaultChunkPauseMs;
    int m_heldChunks = 0;
    Runel::BurstLog m_refusedChunks;
    int m_refusedJsonRequests = 0;
    // Requests answered busy (kind 0) or refused (kind 1).
    Runel::BurstLog m_busyJson;
    int m_busyAnswerRoomBytes = BusyAnswerRoomBytes;
};
