/*
 * Answers frames that carry JSON requests, file uploads and file downloads. processMessageFrame()
 * picks the handler by payload type; the handler acknowledges or refuses the frame, and for JSON
 * and downloads the real answer follows as a message that names the request's counter. An upload
 * runs through start, chunks in order and stop, watched by a timer, and holds a claim on its file
 * until it ends. An archive download cleans the storage, zips the source and then serves chunks of
 * the prepared file. One archive is made at a time, guarded by m_zipRunning.
 */
#include "HttpServerDriver.h"

#include "AtomicFile.h"
#include "DatabaseSnapshot.h"
#include "DeviceInfoCollector.h"
#include "InstallationClaim.h"
#include "JsonApi.h"
#include "PlatformRunner.h"
#include "RootPath.h"
#include "SettingsSerializer.h"
#include "SqliteInterface.h"
#include "StorageFileName.h"
#include "WebApiLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <memory>

using namespace ZyrProtocol;
using Payload::FileDownloadStatus;
using Payload::Nack;

namespace {

// Used both as the table's download name and by zipEntries() to recognise the row that needs a
// database copy first.
const char* const DatabaseDownload = "DorvaQoSivraDatabase";

QString storagePath(const QString& name)
{
    return Runel::rootedPath(QStringLiteral("/storage/") + name);
}

} // namespace

// Looks the name up by exact match; null means the client asked for something that is not offered.
// The table is static, so the returned pointer stays valid for the callbacks that keep it while
// cleaning, copying and zipping go on.
const HttpServerDriver::Archive* HttpServerDriver::findArchive(const QString& downloadName)
{
    // The database is zipped from a consistent copy in its own folder (see prepareArchive).
    static const Archive archives[] = {
        { DatabaseDownload, "/tmp/DorvaQoSivraDatabase", "ZyrSqlite.db", false, false, "prepareDatabaseDownload" },
        { "DorvaQoSivraAgsaLdtLogs", "/storage/DorvaQoSivraAgsaLdtLogs", "*", true, false,
          "prepareAgsaLdtLogsDownload" },
        { "DorvaQoSivraMcuProtocolLogs", "/log/DorvaQoSivraMcuProtocolLogs", "*", true, true,
          "prepareMcuProtocolLogsDownload" },
        { "DorvaQoSivraEventStatistics", "/tmp", "DorvaQoSivraEventStatistics.csv", false, false,
          "prepareEventStatisticsDownload" },
        { "DorvaQoSivraGrindStatistics", "/tmp", "DorvaQoSivraGrindStatistics.csv", false, false,
          "prepareGrindStatisticsDownload" },
        { "DorvaQoSivraCountersStatistics", "/tmp", "DorvaQoSivraCountersStatistics.csv", false, false,
          "prepareCountersStatisticsDownload" },
    };
    for (const Archive& archive : archives) {
        if (downloadName == QLatin1String(archive.downloadName))
            return &archive;
    }
    return nullptr;
}

// The two burst logs condense repeated refusals into a beginning, progress and an end.
// m_refusedChunks keeps one count; m_busyJson keeps two, index 0 for requests answered busy and
// index 1 for requests refused with a Nack. The note() calls must use the same indexes.
HttpServerDriver::HttpServerDriver(DriverId id)
    : EspDeviceDriver(id)
    , m_refusedChunks(1,
                      [this](Runel::BurstLog::Phase phase, const QVector<qint64>& counts) {
                          switch (phase) {
                          case Runel::BurstLog::Phase::Began:
                              qCCritical(lcWebApi) << "HttpServerDriver::processFileDownloadDataRequest() error, busy,"
                                                   << m_heldChunks << "chunks waiting";
                              break;
                          case Runel::BurstLog::Phase::Ongoing:
                              qCCritical(lcWebApi) << "HttpServerDriver::processFileDownloadDataRequest() still busy,"
                                                   << counts.at(0) << "chunk requests refused so far";
                              break;
                          case Runel::BurstLog::Phase::Ended:
                              qCInfo(lcWebApi) << "HttpServerDriver::processFileDownloadDataRequest()" << counts.at(0)
                                               << "chunk requests refused busy";
                              break;
                          }
                      })
    , m_busyJson(2, [this](Runel::BurstLog::Phase phase, const QVector<qint64>& counts) {
        // The stack is looked up at logging time and may be null, in which case the backlog is
        // logged as 0.
        const EspProtocolStack* stack = protocolStack();
        switch (phase) {
        case Runel::BurstLog::Phase::Began:
            qCWarning(lcWebApi) << "HttpServerDriver::processJsonMessage() busy, answers waiting"
                                << (stack ? stack->webBacklogBytes() : 0);
            break;
        case Runel::BurstLog::Phase::Ongoing:
            qCWarning(lcWebApi) << "HttpServerDriver::processJsonMessage() still busy," << counts.at(0)
                                << "answered busy," << counts.at(1) << "refused so far";
            break;
        case Runel::BurstLog::Phase::Ended:
            qCInfo(lcWebApi) << "HttpServerDriver::processJsonMessage() accepting requests again," << counts.at(0)
                             << "answered busy," << counts.at(1) << "refused";
            break;
        }
    })
{
    // Single shot, so one silence gives one timeout. Starting it again with a chunk begins the
    // full interval anew, which makes it a limit on the pause between chunks and not on the whole
    // upload.
    m_uploadWatchTimer.setSingleShot(true);
    m_uploadWatchTimer.setInterval(DefaultUploadTimeoutMs);
    connect(&m_uploadWatchTimer, &QTimer::timeout, this, &HttpServerDriver::processTimeoutFileUpload);
}

HttpServerDriver::~HttpServerDriver() = default;

void HttpServerDriver::create(EspProtocolStack* stack, JsonApi* jsonApi, DeviceInfoCollector* deviceInfo,
                              SettingsSerializer* settings, SqliteInterface* sqlite)
{
    // The helpers are stored before the base class is set up, so they are in place once it is. Any
    // of them may be null: the code that uses them checks first.
    m_jsonApi = jsonApi;
    m_deviceInfo = deviceInfo;
    m_settings = settings;
    m_sqlite = sqlite;
    EspDeviceDriver::create(stack);
}

void HttpServerDriver::processMessageFrame(const MessageFrame& frame)
{
    const Payload::MessagePayload* payload = frame.payloadRef().value();
    // A frame without a payload is treated as type None, which has no case here and so ends in the
    // UnexpectedPayload Nack.
    switch (payload ? payload->payloadType() : Payload::PayloadType::None) {
    case Payload::PayloadType::JsonMessage:
        processJsonMessage(frame);
        break;
    case Payload::PayloadType::FileDownloadStartRequest:
        processFileDownloadStartRequest(frame);
        break;
    case Payload::PayloadType::FileDownloadDataRequest:
        processFileDownloadDataRequest(frame);
        break;
    case Payload::PayloadType::FileUploadStart:
        triggerFileUploadStart(frame);
        break;
    case Payload::PayloadType::FileUploadStop:
        triggerFileUploadStop(frame);
        break;
    case Payload::PayloadType::FileUploadData:
        triggerFileUploadData(frame);
        break;
    default:
        nackFrame(frame, Nack::UnexpectedPayload);
        break;
    }
}

void HttpServerDriver::processAlive(bool)
{
}

// A JSON request has three outcomes, chosen by how many answer bytes wait for the line: run the
// command, send a short busy answer, or refuse the frame. Each is decided before the command could
// add to the backlog.
void HttpServerDriver::processJsonMessage(const MessageFrame& frame)
{
    const auto* message = acceptPayload<Payload::JsonMessage>(frame);
    if (!message)
        return;
    const EspProtocolStack* stack = protocolStack();
    // Beyond the room of the busy answers a request can neither run nor be answered: it is
    // refused before its Ack, as a busy upload is, so that the board knows. It sends the
    // request again, and once it gives up, its web server tells the client.
    const bool backlogFull = stack && stack->isWebBacklogFull();
    // The busy answers need room of their own above the limit. With a limit of 1000 bytes and a
    // room of 200, a full backlog of 1100 still gets a busy answer, while 1200 gets the Nack.
    if (backlogFull && stack->webBacklogBytes() >= stack->webBacklogLimit() + m_busyAnswerRoomBytes) {
        ++m_refusedJsonRequests;
        m_busyJson.note(1);
        nackFrame(frame, Nack::FileUploadBusy);
        return;
    }
    ackFrame(frame);
    // Without a JsonApi the request is acknowledged and then dropped; no answer follows.
    if (!m_jsonApi)
        return;
    const quint32 counter = frame.msgCounter().value();
    // Answers that cannot reach the line for a while: a short busy answer instead of running
    // the command.
    if (backlogFull) {
        m_busyJson.note(0);
        m_jsonApi->replyBusy(counter, message->json().value());
        return;
    }
    // The command runs from the event loop after the Ack has left; the frame is gone by then.
    m_jsonApi->queueJsonMessage(counter, message->json().value());
}

// refMsgCounter carries the counter of the request's frame, by which the receiver can match an
// answer that comes long after the Ack.
void HttpServerDriver::sendJson(quint32 refMsgCounter, const QByteArray& json)
{
    auto message = std::make_unique<Payload::JsonMessage>();
    message->json().setValue(json);
    message->refMsgCounter().setValue(refMsgCounter);
    send(std::move(message));
}

// The callback continues the caller's work once the cleaning is over, so callers must set their
// busy flag before calling and must not rely on the work being done on return.
void HttpServerDriver::cleanStorage(std::function<void()> done)
{
    m_cleaner.clean(std::move(done));
}

// ---------------------------------------------------------------------------------------
// Upload

void HttpServerDriver::setFileUploadState(FileUploadState state)
{
    // Listeners hear of real changes only; setting the present state again neither logs nor emits.
    if (state == m_uploadState)
        return;
    qCWarning(lcWebApi) << "setFileUploadState" << int(state);
    m_uploadState = state;
    emit fileUploadStateChanged(state);
}

// Checks run from cheap to binding: state, name, installation, free space, then the claim on the
// file. Nothing is changed until the claim succeeds, so each refusal before it can simply return.
// The Ack is held back until the storage is cleaned and the upload is ready for its first chunk.
void HttpServerDriver::triggerFileUploadStart(const MessageFrame& frame)
{
    const auto* start = acceptPayload<Payload::FileUploadStart>(frame);
    if (!start)
        return;
    // During the cleaning the state is still Idle, so m_uploadStarting closes that gap against a
    // second start.
    if (m_uploadState != Idle || m_uploadStarting) {
        nackFrame(frame, Nack::FileUploadBusy);
        qCCritical(lcWebApi) << "triggerFileUploadStart() FileUploadBusy, state" << m_uploadState << " / "
                             << frame.msgCounter().value() << frame.repeatCounter().value();
        return;
    }
    const QString name = StorageFileName::fromWire(start->fileName().value());
    // The name becomes part of a path under "/storage/", so it must be accepted before
    // storagePath() is called with it.
    if (!StorageFileName::isAcceptable(name)) {
        qCCritical(lcWebApi) << "triggerFileUploadStart() FileUploadStorage, file name refused" << name;
        nackFrame(frame, Nack::FileUploadStorage);
        return;
    }
    // Its cleaning would run over the package, and its file would take the installation's room.
    if (InstallationClaim::isRunning()) {
        nackFrame(frame, Nack::FileUploadBusy);
        qCCritical(lcWebApi) << "triggerFileUploadStart() FileUploadBusy, update installation in progress";
        return;
    }
    const quint32 size = start->fileSize().value();
    const QString path = storagePath(name);
    const QStorageInfo storage(Runel::rootedPath(QStringLiteral("/storage")));
    // A WebSocket upload running beside this one still needs its room.
    const qint64 pending = UploadClaim::pendingBytes(path);
    // Signed arithmetic, because the right side can fall below zero, and then even an empty file
    // is refused. With 100 MB free, a reserve of 20 MB and 40 MB pending, 40 MB are left: a file
    // of 50 MB is refused, one of 40 MB is taken.
    if (qint64(size) > storage.bytesAvailable() - m_storageReserveBytes - pending) {
        qCCritical(lcWebApi) << "triggerFileUploadStart() FileUploadStorage, size" << size << "free"
                             << storage.bytesAvailable() << "pending uploads" << pending;
        nackFrame(frame, Nack::FileUploadStorage);
        return;
    }
    // From here the claim belongs to this upload. It is given back by abortFileUpload() or by a
    // successful stop; an exit from a running upload that skipped both would leave the file in
    // use.
    if (!m_uploadClaim.claimUpload(path, size)) {
        nackFrame(frame, Nack::FileUploadBusy);
        qCCritical(lcWebApi) << "triggerFileUploadStart() FileUploadBusy, file in use" << path;
        return;
    }

    m_uploadFilePath = path;
    m_announcedSize = size;
    m_receivedBytes = 0;
    m_uploadStartTime = QDateTime::currentDateTime();
    qCInfo(lcWebApi) << "triggerFileUploadStart() start file upload of file" << m_uploadFilePath << "size" << size;

    m_uploadStarting = true;
    // The callback answers this frame later, when the frame itself may be gone, so the values the
    // Ack needs are copied.
    const DriverId driverId = frame.driverId().value();
    const quint32 msgCounter = frame.msgCounter().value();
    const quint32 repeatCounter = frame.repeatCounter().value();
    cleanStorage([this, driverId, msgCounter, repeatCounter] {
        m_uploadStarting = false;
        // Chunks are appended, and the file's size is compared with m_receivedBytes before each
        // write. An old file of the same name would fail that comparison at the first chunk.
        QFile::remove(m_uploadFilePath);
        // Counted from here: the ESP sends its first chunk after our Ack.
        m_uploadWatchTimer.start();
        // The state changes before the Ack goes out, since a chunk that arrives in any state but
        // Running is refused.
        setFileUploadState(Running);
        replyAck(driverId, msgCounter, repeatCounter);
    });
}

// Takes chunks strictly in order and appends them. A repeat of the last chunk is acknowledged
// without writing; a wrong offset, too many bytes or a failed write ends the whole upload and
// deletes the file, so the sender has to begin again with a start frame.
void HttpServerDriver::triggerFileUploadData(const MessageFrame& frame)
{
    const auto* data = acceptPayload<Payload::FileUploadData>(frame);
    if (!data)
        return;
    if (m_uploadState != Running) {
        nackFrame(frame, Nack::FileUploadNotStarted);
        qCCritical(lcWebApi) << "triggerFileUploadData() FileUploadNotStarted" << frame.msgCounter().value()
                             << frame.repeatCounter().value();
        return;
    }
    // Restarted before the chunk is examined, so a repeated chunk also counts as a sign of life.
    m_uploadWatchTimer.start();
    const QByteArray& chunk = data->chunkData().value();
    const quint64 offset = data->chunkOffset().value();
    const quint64 n = quint64(chunk.size());
    // A chunk that ends where the file ends was written before and its Ack was probably lost. With
    // 8192 bytes received, a chunk of 4096 at offset 4096 ends at 8192 and is skipped; writing it
    // again would double the data. An empty chunk at the current offset also lands here.
    if (offset + n == m_receivedBytes) {
        qCWarning(lcWebApi) << "triggerFileUploadData() FileUploadOffset, skip already processed chunk, offset"
                            << offset << m_receivedBytes << frame.msgCounter().value() << frame.repeatCounter().value();
        ackFrame(frame);
        return;
    }
    if (offset != m_receivedBytes) {
        qCCritical(lcWebApi) << "triggerFileUploadData() FileUploadOffset, offset" << offset << ", expected"
                             << m_receivedBytes << frame.msgCounter().value() << frame.repeatCounter().value();
        abortFileUpload();
        nackFrame(frame, Nack::FileUploadOffset);
        return;
    }
    // The announced size is what the free space was checked for, so a sender may not go beyond it.
    // Reaching it exactly is allowed.
    if (m_receivedBytes + n > m_announcedSize) {
        qCCritical(lcWebApi) << "triggerFileUploadData() FileUploadOverflow" << m_receivedBytes << n << m_announcedSize;
        abortFileUpload();
        nackFrame(frame, Nack::FileUploadOverflow);
        return;
    }
    QFile file(m_uploadFilePath);
    // A file that no longer holds what was received is not ours any more: appending to it
    // would make a file of the right size with the wrong bytes.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.size() == qint64(m_receivedBytes)
        && file.write(chunk) == chunk.size() && file.flush();
    // Closed before the result is looked at, so that abortFileUpload() does not remove a file that
    // is still open here.
    file.close();
    if (!written) {
        qCCritical(lcWebApi) << "triggerFileUploadData() FileUploadStorage";
        abortFileUpload();
        nackFrame(frame, Nack::FileUploadStorage);
        return;
    }
    // Counted after the flush succeeded, which keeps the counter equal to the file's size, as the
    // next chunk's check requires.
    m_receivedBytes += quint32(n);
    ackFrame(frame);
}

// Ends the upload. The file is kept only if the sender reports Finished and the sizes agree;
// otherwise it is deleted.
void HttpServerDriver::triggerFileUploadStop(const MessageFrame& frame)
{
    const auto* stop = acceptPayload<Payload::FileUploadStop>(frame);
    if (!stop)
        return;
    if (m_uploadState != Running) {
        nackFrame(frame, Nack::FileUploadNotStarted);
        qCCritical(lcWebApi) << "triggerFileUploadStop() FileUploadNotStarted";
        return;
    }
    // A sender that gives up is no error of the protocol: the partial file goes, and the frame
    // still gets its Ack.
    if (stop->stopReason().value() != Payload::FileUploadStop::Finished) {
        qCWarning(lcWebApi) << "triggerFileUploadStop() stopped with reason != 'Finished', received size"
                            << m_receivedBytes;
        abortFileUpload();
        ackFrame(frame);
        return;
    }
    // The file on disk is what the command that uses it reads, not the counter.
    const qint64 onDisk = QFileInfo(m_uploadFilePath).size();
    // Both must match the announced size: the counter shows that all bytes were received, the file
    // size that they are still there.
    if (m_receivedBytes != m_announcedSize || onDisk != qint64(m_announcedSize)) {
        qCCritical(lcWebApi) << "triggerFileUploadStop() FileUploadIllegalSize, file size" << onDisk;
        abortFileUpload();
        nackFrame(frame, Nack::FileUploadIllegalSize);
        return;
    }
    qCInfo(lcWebApi) << "triggerFileUploadStop() successfully uploaded";
    dumpFileUploadStatistics();
    // A timer left running would fire later and abortFileUpload() would delete the finished file.
    // The claim goes before the state change, so whoever reacts to Idle finds the file released.
    m_uploadWatchTimer.stop();
    m_uploadClaim.release();
    setFileUploadState(Idle);
    ackFrame(frame);
}

void HttpServerDriver::processTimeoutFileUpload()
{
    qCCritical(lcWebApi) << "processTimeoutFileUpload()";
    // Timeout is a passing state that tells listeners why the upload ended; abortFileUpload()
    // moves on to Idle right after it. No frame is waiting for an answer here.
    setFileUploadState(Timeout);
    abortFileUpload();
}

// Common end of a failed or stopped upload. It sends nothing: the caller chooses between Ack and
// Nack.
void HttpServerDriver::abortFileUpload()
{
    // The statistics read the file's size from disk, so they must come before the removal. The
    // file is removed while the claim is still held, so another upload that claims the same path
    // next does not lose its file.
    dumpFileUploadStatistics();
    QFile::remove(m_uploadFilePath);
    m_uploadClaim.release();
    m_uploadWatchTimer.stop();
    setFileUploadState(Idle);
}

void HttpServerDriver::dumpFileUploadStatistics() const
{
    const qint64 ms = m_uploadStartTime.msecsTo(QDateTime::currentDateTime());
    const qint64 size = QFileInfo(m_uploadFilePath).size();
    // Uses the wall clock, so a quick upload gives 0 and a clock set back gives a negative time;
    // neither yields a rate, and 0 would be a division by zero. Example: 3000000 bytes in 1500 ms
    // are 3000000 * 1000 / 1500 = 2000000 bytes/sec.
    if (ms > 0)
        qCInfo(lcWebApi) << "dumpFileUploadStatistics() msecs used" << ms << "file size" << size << "data rate"
                         << size * 1000 / ms << "bytes/sec";
    else
        qCInfo(lcWebApi) << "dumpFileUploadStatistics() msecs used" << ms << "file size" << size << "bytes/sec";
}

// ---------------------------------------------------------------------------------------
// Download

QString HttpServerDriver::createFileSuffix() const
{
    // The serial number comes from the device tree: only letters, digits and '-' of it,
    // and never so many that the archive's name passes what a file system takes.
    QString serial;
    for (const QChar c : m_deviceInfo ? m_deviceInfo->zyrUiSerialNo() : QString()) {
        if (serial.size() == MaxSerialChars)
            break;
        // isLetterOrNumber() also accepts letters and digits beyond ASCII, hence the extra limit
        // of 128. A skipped character does not count towards MaxSerialChars.
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-')))
            serial.append(c);
    }
    // A serial number "A1/2-7" gives "_A12-7_" followed by local date and time. Without device
    // info the serial is empty and the two underscores stand side by side.
    return QLatin1Char('_') + serial + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
}

// Maps a requested name to the file that may be read, or to an empty string if it may not. The
// splash screen is open without a start request; an archive is served until another download takes
// over m_downloadFileName.
QString HttpServerDriver::servedPath(const QString& fileName) const
{
    if (fileName == QLatin1String(SplashScreenName))
        return Runel::rootedPath(QString::fromLatin1(SplashScreenPath));
    // Only what the last start request prepared; never a path the client makes up.
    if (fileName.isEmpty() || fileName != m_downloadFileName || !StorageFileName::isAcceptable(fileName))
        return QString();
    return storagePath(fileName);
}

void HttpServerDriver::sendStartResponse(quint32 refMsgCounter, const QString& fileName, quint32 fileSize,
                                         FileDownloadStatus status)
{
    auto response = std::make_unique<Payload::FileDownloadStartResponse>();
    response->fileName().setValue(fileName.toUtf8());
    response->fileSize().setValue(fileSize);
    response->status().setValue(status);
    response->refMsgCounter().setValue(refMsgCounter);
    send(std::move(response));
}

// The Ack only confirms the frame; the outcome follows in start responses. An archive usually gets
// two, Preparing and then Ok or Error, both with the counter of this request.
void HttpServerDriver::processFileDownloadStartRequest(const MessageFrame& frame)
{
    const auto* request = acceptPayload<Payload::FileDownloadStartRequest>(frame);
    if (!request)
        return;
    ackFrame(frame);
    const quint32 counter = frame.msgCounter().value();
    const QString name = StorageFileName::fromWire(request->fileName().value());

    // Checked before any member is changed, because the running archive still needs its own
    // counter and names for its final response.
    if (m_zipRunning) {
        qCCritical(lcWebApi) << "HttpServerDriver::processFileDownloadStartRequest() blocked, zip still running";
        sendStartResponse(counter, name, 0, FileDownloadStatus::Error);
        return;
    }
    // The same counter again means the request was repeated. It is answered from the prepared
    // file, with the size read afresh, instead of cleaning and zipping a second time.
    if (m_hasPreparedRequest && m_preparedRequestCounter == counter) {
        const QString path = servedPath(m_downloadFileName);
        const qint64 size = path.isEmpty() ? 0 : QFileInfo(path).size();
        sendStartResponse(counter, m_downloadFileName, quint32(size), FileDownloadStatus::Ok);
        return;
    }
    // Kept in members because the archive is finished in later callbacks, when this frame is no
    // longer at hand.
    m_pendingRequestCounter = counter;
    m_zipFileName.clear();
    m_zipFilePath.clear();
    m_requestedDownloadName = name;

    if (name == QLatin1String(SplashScreenName)) {
        auto response = std::make_unique<Payload::FileDownloadStartResponse>();
        response->refMsgCounter().setValue(counter);
        // The counter is remembered on success only, so a repeated request after a missing file
        // looks for the file again.
        if (prepareSplashScreenDownload(response.get())) {
            m_hasPreparedRequest = true;
            m_preparedRequestCounter = counter;
        }
        send(std::move(response));
        return;
    }
    const Archive* archive = findArchive(name);
    if (!archive) {
        qCCritical(lcWebApi)
            << "HttpServerDriver::processFileDownloadStartRequest() error, unknown file download requested," << name;
        sendStartResponse(counter, name, 0, FileDownloadStatus::FileNotFound);
        return;
    }
    prepareArchive(*archive);
}

// Fills the response for a file that is served as it is, without zipping. The caller sends it in
// either case; the return value tells whether there is something to download.
bool HttpServerDriver::prepareSplashScreenDownload(Payload::FileDownloadStartResponse* response)
{
    qCInfo(lcWebApi) << "HttpServerDriver::prepareCustomSplashScreenDownload() request download"
                     << m_requestedDownloadName;
    const QString path = Runel::rootedPath(QString::fromLatin1(SplashScreenPath));
    const QFileInfo info(path);
    if (!info.isFile()) {
        response->fileName().setValue(m_requestedDownloadName.toUtf8());
        response->fileSize().setValue(0);
        response->status().setValue(FileDownloadStatus::FileNotFound);
        qCCritical(lcWebApi) << "HttpServerDriver::prepareCustomSplashScreenDownload() error, file preparation" << path;
        return false;
    }
    response->fileName().setValue(QByteArray(SplashScreenName));
    response->fileSize().setValue(quint32(info.size()));
    response->status().setValue(FileDownloadStatus::Ok);
    m_downloadFileName = QString::fromLatin1(SplashScreenName);
    qCInfo(lcWebApi) << "HttpServerDriver::prepareCustomSplashScreenDownload() prepare file" << path << "for download";
    return true;
}

void HttpServerDriver::prepareArchive(const Archive& archive)
{
    const QString function
        = QStringLiteral("HttpServerDriver::") + QLatin1String(archive.logName) + QStringLiteral("()");
    qCInfo(lcWebApi).noquote() << function << "request download" << m_requestedDownloadName;
    // Without settings the role is unknown and a restricted archive is denied. This comes before
    // m_zipRunning is set, so a denial does not block the next request.
    if (archive.technicianOnly && (!m_settings || m_settings->currentLoggedInUserRole() != ZyrGlobals::Technician)) {
        qCWarning(lcWebApi).noquote() << function << "error, access denied";
        sendStartResponse(m_pendingRequestCounter, m_requestedDownloadName, 0, FileDownloadStatus::Error);
        return;
    }
    m_zipFileName = m_requestedDownloadName + createFileSuffix() + QStringLiteral(".zip");
    m_zipFilePath = storagePath(m_zipFileName);
    // Busy from here: the cleaning runs before the archive is made.
    m_zipRunning = true;
    const Archive* row = &archive;
    cleanStorage([this, row] { zipEntries(*row); });
}

void HttpServerDriver::zipEntries(const Archive& archive)
{
    const QString sourceFolder = Runel::rootedPath(QString::fromLatin1(archive.sourceFolder));
    // Compares the text, not the pointers, as both are plain C strings. The other archives go
    // straight to zipListed().
    if (qstrcmp(archive.downloadName, DatabaseDownload) == 0) {
        // Buffered writes first, then a copy that no writer can catch half-done.
        if (m_sqlite)
            m_sqlite->flushBufferFile();
        QDir().mkpath(sourceFolder);
        m_stagedCopy = sourceFolder + QStringLiteral("/ZyrSqlite.db");
        const Archive* row = &archive;
        // start() would refuse while a copy runs, but m_zipRunning lets one archive through at a
        // time, so none is under way here. The callback comes later on this object's thread.
        m_snapshot.start(Runel::rootedPath(QStringLiteral("/db_storage/ZyrSqlite.db")), m_stagedCopy,
                         [this, row](bool copied) {
                             // A failed copy leaves nothing to clean up, so the path is forgotten.
                             // zipListed() still runs: it finds no matching file and sends the
                             // error response.
                             if (!copied)
                                 m_stagedCopy.clear();
                             zipListed(*row);
                         });
        return;
    }
    zipListed(archive);
}

void HttpServerDriver::zipListed(const Archive& archive)
{
    const QString function
        = QStringLiteral("HttpServerDriver::") + QLatin1String(archive.logName) + QStringLiteral("()");
    const QString sourceFolder = Runel::rootedPath(QString::fromLatin1(archive.sourceFolder));
    // These are bare names relative to the source folder, sorted, with hidden entries and
    // subfolders included. The folder is handed to the zip run along with them.
    const QStringList entries
        = QDir(sourceFolder)
              .entryList({ QString::fromLatin1(archive.pattern) },
                         QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    auto fail = [&] {
        qCCritical(lcWebApi).noquote() << function << "error, file preparation" << m_zipFilePath;
        finishZip(FileDownloadStatus::Error, m_requestedDownloadName, 0);
    };
    // Tells the client that work has begun and makes the new name the one servedPath() accepts.
    // The request counts as prepared from now on; finishZip() takes that back if the archive
    // fails.
    auto preparing = [&] {
        sendStartResponse(m_pendingRequestCounter, m_requestedDownloadName, 0, FileDownloadStatus::Preparing);
        qCInfo(lcWebApi).noquote() << function << "prepare file" << m_zipFilePath << "for download";
        m_downloadFileName = m_zipFileName;
        m_hasPreparedRequest = true;
        m_preparedRequestCounter = m_pendingRequestCounter;
    };

    // An archive that needs a certain file cannot be made without it, whereas a row marked
    // createEmpty still gives the client a valid archive with nothing in it.
    if (entries.isEmpty() && !archive.createEmpty) {
        qCCritical(lcWebApi) << "HttpServerDriver::zipFile() source file doesn't exist" << archive.pattern;
        fail();
        return;
    }
    if (entries.isEmpty()) {
        qCInfo(lcWebApi) << "HttpServerDriver::zipFile() files empty but forced to create an empty zip file"
                         << m_zipFilePath;
        // The end-of-central-directory record of an archive without entries.
        QByteArray empty("PK\x05\x06", 4);
        // Signature of 4 bytes plus 18 zero bytes make the record's 22 bytes, with all counts,
        // sizes and offsets zero.
        empty.append(18, '\0');
        if (Runel::AtomicFile::write(m_zipFilePath, empty) != Runel::AtomicFile::Result::Written) {
            fail();
            return;
        }
        preparing();
        // Takes the same way as a zip process that ended well, so the file check, the size and the
        // final response are not written twice.
        processZipProcessFinished(0, QProcess::NormalExit);
        return;
    }
    // Sent before the process starts, so that Preparing reaches the client ahead of the final
    // status.
    preparing();
    // Names go as arguments after "--": no shell expands or reads them.
    Runel::PlatformRunner::runAsync(
        this, QStringLiteral("zip"), QStringList{ QStringLiteral("-q"), m_zipFilePath, QStringLiteral("--") } + entries,
        ZipTimeoutMs,
        [this](const Runel::PlatformRunner::Result& result) {
            // A run that did not finish has no exit code worth reading, so it goes to the error
            // handler as a timeout or a failed start.
            if (result.finished)
                processZipProcessFinished(result.exitCode, result.exitStatus);
            else
                processZipProcessError(result.timedOut ? QProcess::Timedout : QProcess::FailedToStart);
        },
        sourceFolder);
}

void HttpServerDriver::processZipProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // finishZip() clears the flag, so a result that comes after the archive was already settled
    // sends no second response.
    if (!m_zipRunning)
        return;
    if (exitStatus == QProcess::CrashExit || exitCode != 0) {
        qCCritical(lcWebApi) << "HttpServerDriver::processZipProcessFinished() zip process finished with error, code"
                             << exitCode << ", crashed" << exitStatus;
        finishZip(FileDownloadStatus::Error, m_requestedDownloadName, 0);
    } else if (QFileInfo(m_zipFilePath).isFile()) {
        qCInfo(lcWebApi) << "HttpServerDriver::processZipProcessFinished() zip process finished" << m_zipFilePath;
        finishZip(FileDownloadStatus::Ok, m_zipFileName, quint32(QFileInfo(m_zipFilePath).size()));
    } else {
        qCCritical(lcWebApi) << "HttpServerDriver::processZipProcessFinished() target file doesn't exist"
                             << m_zipFilePath;
        finishZip(FileDownloadStatus::Error, m_requestedDownloadName, 0);
    }
}

void HttpServerDriver::processZipProcessError(QProcess::ProcessError error)
{
    if (!m_zipRunning)
        return;
    qCCritical(lcWebApi) << "HttpServerDriver::processZipProcessError() process error occured" << error;
    finishZip(FileDownloadStatus::Error, m_requestedDownloadName, 0);
}

// Common end of an archive, good or bad, once m_zipRunning is set. It frees the driver for the
// next request and sends the final start response for the pending counter.
void HttpServerDriver::finishZip(FileDownloadStatus status, const QString& fileName, quint32 fileSize)
{
    m_zipRunning = false;
    // The database copy only feeds the archive; "/tmp" is memory on the grinder.
    if (!m_stagedCopy.isEmpty()) {
        QFile::remove(m_stagedCopy);
        m_stagedCopy.clear();
    }
    // After a failure, the same counter must not be answered Ok from the earlier preparation; a
    // repeat starts the work again.
    if (status != FileDownloadStatus::Ok)
        m_hasPreparedRequest = false;
    sendStartResponse(m_pendingRequestCounter, fileName, fileSize, status);
}

// Reads one chunk per request and keeps no file open in between, so requests need no order among
// themselves. Failures are reported in the response's status, since the frame has its Ack by then.
void HttpServerDriver::processFileDownloadDataRequest(const MessageFrame& frame)
{
    const auto* request = acceptPayload<Payload::FileDownloadDataRequest>(frame);
    if (!request)
        return;
    ackFrame(frame);

    auto response = std::make_unique<Payload::FileDownloadDataResponse>();
    // Name and offset are echoed as received, so the client can place the chunk even when the
    // answer is an error.
    response->fileName().setValue(request->fileName().value());
    response->chunkOffset().setValue(request->chunkOffset().value());
    response->refMsgCounter().setValue(frame.msgCounter().value());

    // Held responses keep their chunk in memory until their pause is over, so their number is
    // bounded. A refusal carries no data and leaves at once, possibly ahead of responses still
    // held.
    if (m_heldChunks >= MaxHeldChunks) {
        m_refusedChunks.note();
        response->status().setValue(FileDownloadStatus::Error);
        send(std::move(response));
        return;
    }

    const QString path = servedPath(StorageFileName::fromWire(request->fileName().value()));
    const quint64 offset = request->chunkOffset().value();
    const quint64 size = request->chunkSize().value();
    QFile file(path);
    FileDownloadStatus status = FileDownloadStatus::Ok;
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        status = FileDownloadStatus::FileNotFound;
        qCCritical(lcWebApi) << "HttpServerDriver::processFileDownloadDataRequest() error, file not existing," << path;
    } else if (offset + size > quint64(file.size()) || size > MaxChunkBytes) {
        status = FileDownloadStatus::SizeOvershoot;
        qCCritical(lcWebApi) << "HttpServerDriver::processFileDownloadDataRequest() error, file size overshoot";
    } else if (!file.seek(qint64(offset))) {
        status = FileDownloadStatus::SeekError;
        qCCritical(lcWebApi) << "HttpServerDriver::processFileDownloadDataRequest() error file seek";
    } else {
        const QByteArray chunk = file.read(qint64(size));
        // Fewer bytes than asked for count as a failure and no data is attached, as the client
        // would otherwise take a short chunk for a full one.
        if (chunk.size() != int(size)) {
            status = FileDownloadStatus::ReadError;
            qCCritical(lcWebApi) << "HttpServerDriver::processFileDownloadDataRequest() error file read";
        } else {
            response->chunkData().setValue(chunk);
            if (offset + size == quint64(file.size())) {
                status = FileDownloadStatus::EndOfFile;
                qCInfo(lcWebApi) << "HttpServerDriver::processFileDownloadDataRequest() read end of file";
            }
        }
    }
    response->status().setValue(status);
    // Paces the chunks on the link; all responses wait equally long, so they keep their order.
    auto held = std::make_shared<std::unique_ptr<Payload::FileDownloadDataResponse>>(std::move(response));
    ++m_heldChunks;
    // With the driver as context, the timer's call is dropped if the driver is deleted during the
    // pause. The count falls just before sending, which frees the place for another chunk.
    QTimer::singleShot(m_chunkPauseMs, this, [this, held] {
        --m_heldChunks;
        send(std::move(*held));
    });
}
