#include "ZyrWsServer.h"

#include "InstallationClaim.h"
#include "JsonHelper.h"
#include "RootPath.h"
#include "StorageFileName.h"
#include "SwUpdateStateFile.h"
#include "WsServerLog.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <sys/stat.h>

namespace {

const QString processUpdate = SwUpdateStateFile::processName(SwUpdateStateFile::Update);
const QString stateInProgress = SwUpdateStateFile::stateName(SwUpdateStateFile::UploadInProgress);
const QString stateCompleted = SwUpdateStateFile::stateName(SwUpdateStateFile::UploadCompleted);
const QString stateFailed = SwUpdateStateFile::stateName(SwUpdateStateFile::UploadFailed);
const QString stateAborted = SwUpdateStateFile::stateName(SwUpdateStateFile::UploadAborted);

const QString notAvailable = QStringLiteral("n/a");
// Room for the JSON around a base64 chunk, or for an UploadFile with the longest name.
const qint64 messageOverhead = 1024;
// JSON may spell any character of a string as "\uXXXX": six bytes for each that is one in
// the plain text, and at most three for each byte of UTF-8. Erased flash, all 0xFF, is
// base64 "////...", which some writers send as "\/\/\/...".
const qint64 longestJsonSpelling = 6;
// Sizes travel as JSON numbers: whole numbers up to 2^53 are exact.
const double maxJsonInteger = 9007199254740992.0;

bool readInteger(const QJsonValue& value, qint64& result)
{
    const double d = value.toDouble(-1.0);
    if (!value.isDouble() || d < 0 || d > maxJsonInteger || d != qint64(d))
        return false;
    result = qint64(d);
    return true;
}

QJsonValue rateOrNotAvailable(qint64 bytes, qint64 per, qint64 scale)
{
    return per > 0 ? QJsonValue(double(bytes * scale / per)) : QJsonValue(notAvailable);
}

} // namespace

ZyrWsServer::ZyrWsServer(QObject* parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("ZyrWsServer"), QWebSocketServer::NonSecureMode, this))
{
    m_requestChunkTimer.setSingleShot(true);
    m_requestChunkTimer.setInterval(DefaultChunkRequestIntervalMs);
    m_sessionTimer.setSingleShot(true);
    m_sessionTimer.setInterval(DefaultSessionTimeoutMs);
    connect(m_server, &QWebSocketServer::newConnection, this, &ZyrWsServer::onNewConnection);
    connect(m_server, &QWebSocketServer::closed, this, &ZyrWsServer::closed);
    connect(&m_requestChunkTimer, &QTimer::timeout, this, &ZyrWsServer::processRequestChunkTimeout);
    connect(&m_sessionTimer, &QTimer::timeout, this, &ZyrWsServer::processSessionTimeout);
}

ZyrWsServer::~ZyrWsServer()
{
    // The accepted sockets are children of this object: QObject disconnects them before it
    // deletes them.
    m_server->close();
}

bool ZyrWsServer::create(quint16 port, const QString& directory, int blockSize, int repeats,
                         const QHostAddress& address)
{
    // Nothing could ever be asked for: the upload would request empty chunks for ever.
    if (blockSize < 1) {
        qCCritical(lcWsServer) << "create(): failed, block size" << blockSize;
        return false;
    }
    m_directory = directory;
    m_blockSize = blockSize;
    m_repeats = repeats;
    m_stateFilePath = Runel::rootedPath(QString::fromLatin1(SwUpdateStateFile::Path));
    m_stateWriter.setFileName(m_stateFilePath);
    if (!m_server->listen(address, port)) {
        qCCritical(lcWsServer) << "create(): failed, port " << port << ", dir " << directory << m_server->errorString();
        return false;
    }
    m_acceptor.create(m_server);
    qCInfo(lcWsServer) << "create(): Successful, port " << m_server->serverPort() << ", dir " << directory;
    return true;
}

quint16 ZyrWsServer::serverPort() const
{
    return m_server->serverPort();
}

bool ZyrWsServer::isUploadAllowed() const
{
    // The writes this server posted come first.
    m_stateWriter.drain();
    QJsonObject content;
    const SwUpdateStateFile::ReadStatus status = SwUpdateStateFile::read(m_stateFilePath, &content);
    if (status != SwUpdateStateFile::ReadStatus::Ok && status != SwUpdateStateFile::ReadStatus::Missing)
        return false;
    // The upload's first state is made over what was read here; no file reads as empty.
    m_stateWriter.see(content);
    // No file: no ZyrUi has ever run here, nobody to disturb.
    if (status == SwUpdateStateFile::ReadStatus::Missing)
        return true;
    // Idle or an upload: where ZyrUi takes an upload's end (UPLOAD_COMPLETED follows, or
    // already is), and the failed uploads it leaves for IDLE at once. In any other state
    // the upload's states would be refused, and the bytes would go nowhere.
    const int state = SwUpdateStateFile::stateFromName(content.value(QStringLiteral("State")).toString());
    return state >= SwUpdateStateFile::Idle && state <= SwUpdateStateFile::UploadAborted;
}

bool ZyrWsServer::writeSwUpdateStateFile(const QString& process, const QString& state, const QString& errorReason,
                                         bool progressRequired, int progressValue,
                                         SwUpdateStateFile::Durability durability)
{
    if (state.isEmpty())
        return false;
    // A write asked for outright is made over what the file holds now.
    QJsonObject now;
    SwUpdateStateFile::readUnlocked(m_stateFilePath, &now);
    m_stateWriter.see(now);
    return m_stateWriter.write(process, state, errorReason, progressRequired, progressValue, durability);
}

void ZyrWsServer::postSwUpdateStateFile(const QString& state, const QString& errorReason, int progressValue,
                                        SwUpdateStateFile::Durability durability)
{
    if (!state.isEmpty())
        m_stateWriter.post(processUpdate, state, errorReason, true, progressValue, durability);
}

void ZyrWsServer::onNewConnection()
{
    QWebSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    m_acceptor.handshakeFinished(socket);
    // The server hands the socket over without an owner.
    socket->setParent(this);
    qCInfo(lcWsServer) << "onNewConnection(): From " << socket->peerAddress().toString();
    if (!m_clients.isEmpty()) {
        qCInfo(lcWsServer) << "onNewConnection(): close it, only one session allowed";
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        socket->deleteLater();
        return;
    }
    // A chunk is at most one block, in base64 at most a third larger, in any JSON spelling;
    // nothing bigger is ever asked for, so nothing bigger is buffered.
    const qint64 limit = ((qint64(m_blockSize) + 2) / 3 * 4 + messageOverhead) * longestJsonSpelling;
    socket->setMaxAllowedIncomingMessageSize(quint64(limit));
    socket->setMaxAllowedIncomingFrameSize(quint64(limit));
    connect(socket, &QWebSocket::textMessageReceived, this, &ZyrWsServer::processTextMessage);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &ZyrWsServer::processBinaryMessage);
    connect(socket, &QWebSocket::disconnected, this, &ZyrWsServer::socketDisconnected);
    m_clients.append(socket);
    m_session = socket;
    m_sessionTimer.start();
}

QWebSocket* ZyrWsServer::sessionSender() const
{
    QWebSocket* socket = qobject_cast<QWebSocket*>(sender());
    return socket && socket == m_session ? socket : nullptr;
}

void ZyrWsServer::processTextMessage(const QString& strMessage)
{
    QWebSocket* socket = sessionSender();
    if (!socket)
        return;
    m_sessionTimer.start();
    qCDebug(lcWsServer) << "processTextMessage(): Message received" << strMessage.size() << strMessage;

    const QJsonObject message = JsonHelper::parseClientText(strMessage.toUtf8()).object();
    const QJsonValue uploadFile = message.value(QStringLiteral("UploadFile"));
    const QJsonValue uploadStatus = message.value(QStringLiteral("UploadStatus"));
    const QJsonValue uploadChunk = message.value(QStringLiteral("UploadChunk"));
    const QJsonValue abortUpload = message.value(QStringLiteral("AbortUpload"));
    const QJsonValue clearFile = message.value(QStringLiteral("ClearFile"));
    if (uploadFile.isObject()) {
        const QJsonObject o = uploadFile.toObject();
        const QJsonValue size = o.value(QStringLiteral("Size"));
        qint64 announced = 0;
        if (!size.isUndefined() && !readInteger(size, announced))
            announced = -1;
        startDownload(socket, o.value(QStringLiteral("Name")).toString(), announced);
    } else if (uploadStatus.isObject()) {
        const QJsonObject o = uploadStatus.toObject();
        processStatus(socket, o.value(QStringLiteral("Error")).toBool(false),
                      o.value(QStringLiteral("Reason")).toString());
    } else if (uploadChunk.isObject()) {
        const QJsonObject o = uploadChunk.toObject();
        qint64 pos = -1;
        readInteger(o.value(QStringLiteral("Pos")), pos);
        processChunk(socket, pos, o.value(QStringLiteral("Data")).toString().toLatin1(), true);
    } else if (abortUpload.isBool()) {
        processAbort(socket, abortUpload.toBool());
    } else if (clearFile.isString()) {
        processClearFile(socket, clearFile.toString());
    }
}

void ZyrWsServer::processBinaryMessage(const QByteArray& baMessage)
{
    QWebSocket* socket = sessionSender();
    if (!socket)
        return;
    m_sessionTimer.start();
    qCDebug(lcWsServer) << "processBinaryMessage(): Message received size " << baMessage.size();
    if (baMessage.size() < 4) {
        qCWarning(lcWsServer) << "processBinaryMessage(): no chunk position, size" << baMessage.size();
        return;
    }
    const qint32 pos = qFromLittleEndian<qint32>(baMessage.constData());
    // A view, not a copy: the chunk is written before the message goes.
    processChunk(socket, pos, QByteArray::fromRawData(baMessage.constData() + 4, baMessage.size() - 4), false);
}

void ZyrWsServer::startDownload(QWebSocket* socket, const QString& name, qint64 size)
{
    if (m_uploadInProgress) {
        // Ends the running upload; the client may start again. The controller hears of it
        // from the next upload, or gives the silent one up itself.
        stopDownload(socket, false, QStringLiteral("busy"), QString());
        return;
    }
    if (!StorageFileName::isAcceptable(name)) {
        qCWarning(lcWsServer) << "startDownload(): refused file name" << name;
        stopDownload(socket, false, QStringLiteral("invalid file name"), QString());
        return;
    }
    // Neither the package nor the states of an installation are ours to touch until it ends.
    if (InstallationClaim::isRunning()) {
        qCWarning(lcWsServer) << "startDownload(): installation in progress, file" << name;
        stopDownload(socket, false, QStringLiteral("installation in progress"), QString());
        return;
    }
    if (!isUploadAllowed()) {
        // ZyrUi runs a check, a flash or an installation: an upload state now would be a
        // request it refuses, and the bytes would go nowhere.
        qCWarning(lcWsServer) << "startDownload(): update controller busy, file" << name;
        stopDownload(socket, false, QStringLiteral("busy"), QString());
        return;
    }
    if (size < 0) {
        qCWarning(lcWsServer) << "startDownload(): refused file size, file" << name;
        stopDownload(socket, false, QStringLiteral("invalid file size"), QString());
        return;
    }
    const QString path = m_directory + QLatin1Char('/') + name;
    // The upload's one look at the file: from here on the server alone appends to it.
    const qint64 existing = QFileInfo(path).size();
    const qint64 missing = size - existing;
    const qint64 available = QStorageInfo(m_directory).bytesAvailable() - UploadClaim::pendingBytes(path);
    if (missing > 0 && missing > available - m_freeSpaceReserve) {
        qCWarning(lcWsServer) << "startDownload(): not enough space for" << name << ", size" << size << ", available"
                              << available;
        stopDownload(socket, false, QStringLiteral("not enough space"), QString());
        return;
    }
    auto claim = std::make_shared<UploadClaim>();
    if (!claim->claimUpload(path, size)) {
        // An installation may have begun since we looked.
        const QString reason = InstallationClaim::isRunning() ? QStringLiteral("installation in progress")
                                                              : QStringLiteral("file in use");
        qCWarning(lcWsServer) << "startDownload():" << reason << name;
        stopDownload(socket, false, reason, QString());
        return;
    }

    qCInfo(lcWsServer) << "startDownload(): Download file " << name << ", size " << size;
    m_claim = claim;
    m_targetFilePath = path;
    m_fileSize = size;
    m_targetSize = existing;
    m_repeatCounter = 0;
    m_requestedChunks = 0;
    m_repeatedRequests = 0;
    m_effectiveBytes = 0;
    m_rawBytes = 0;
    m_lastRequestedPos = -1;
    // The file now says 0 %; the next whole percent must be written even if the last
    // upload ended on it.
    m_lastReportedPercent = 0;
    m_startTime = QDateTime::currentDateTime();
    m_sinceStart.start();
    m_uploadInProgress = true;

    // In the file before the first chunk is asked for: a reader never sees the target file
    // grow under the state before the upload. The write is waited for off this thread, so
    // a lock held by ZyrUi never stalls the sessions.
    const quint64 upload = ++m_uploadNumber;
    m_stateWriter.post(processUpdate, stateInProgress, QString(), true, 0, SwUpdateStateFile::Durability::Synced, this,
                       [this, upload] {
                           if (upload == m_uploadNumber)
                               requestNextChunk();
                       });
}

void ZyrWsServer::requestNextChunk()
{
    if (!m_uploadInProgress)
        return;
    const qint64 pos = m_targetSize;
    if (pos > m_fileSize) {
        // Not a part of the announced file: completing would hand the installer another file.
        stopDownload(m_session, false, QStringLiteral("dest file larger than file size"), stateFailed);
        return;
    }
    if (pos == m_fileSize) {
        if (!isTargetFileIntact()) {
            // Removed or replaced under the upload: what we wrote is not what lies there.
            qCWarning(lcWsServer) << "requestNextChunk(): dest file changed under the upload" << m_targetFilePath;
            stopDownload(m_session, false, QStringLiteral("dest file changed"), stateFailed);
            return;
        }
        stopDownload(m_session, true, QString(), stateCompleted);
        return;
    }

    const qint64 elapsedMs = m_sinceStart.elapsed();
    const QJsonValue effRate = rateOrNotAvailable(m_effectiveBytes, elapsedMs, 1000);
    const qint64 permille = pos * 1000 / m_fileSize;
    QJsonObject request{
        { QStringLiteral("Pos"), double(pos) },
        { QStringLiteral("Size"), double(qMin<qint64>(m_blockSize, m_fileSize - pos)) },
        { QStringLiteral("Progress"), QStringLiteral("%1.%2%").arg(permille / 10).arg(permille % 10) },
        { QStringLiteral("EffTransferRate"), effRate },
        { QStringLiteral("RealTransferRate"), rateOrNotAvailable(m_rawBytes, elapsedMs, 1000) },
        { QStringLiteral("EtaSec"),
          effRate.isDouble() && effRate.toDouble() > 0
              ? QJsonValue(double((m_fileSize - pos) / qint64(effRate.toDouble())))
              : QJsonValue(notAvailable) },
    };
    sendJson(m_session, QJsonObject{ { QStringLiteral("RequestChunk"), request } });
    qCDebug(lcWsServer) << "requestNextChunk(): pos" << pos << "(" << pos * 100 / m_fileSize << "%)";
    m_requestChunkTimer.start();
    ++m_requestedChunks;
    if (pos == m_lastRequestedPos)
        ++m_repeatedRequests;
    m_lastRequestedPos = pos;
    updateProgress();
}

bool ZyrWsServer::isTargetFileIntact() const
{
    struct stat named
    { };
    if (::stat(QFile::encodeName(m_targetFilePath).constData(), &named) != 0)
        // An empty upload writes nothing and may leave no file.
        return m_fileSize == 0 && !m_targetFile.isOpen();
    if (named.st_size != m_fileSize)
        return false;
    if (!m_targetFile.isOpen())
        return true;
    struct stat written
    { };
    return ::fstat(m_targetFile.handle(), &written) == 0 && written.st_ino == named.st_ino
        && written.st_dev == named.st_dev;
}

void ZyrWsServer::updateProgress()
{
    const int percent = m_fileSize < 1 || m_lastRequestedPos < 0 ? 0 : int(m_lastRequestedPos * 100 / m_fileSize);
    if (percent == m_lastReportedPercent)
        return;
    m_lastReportedPercent = percent;
    // The state itself went to disc at the start; a percent lost in a power cut is no loss.
    postSwUpdateStateFile(stateInProgress, QString(), percent, SwUpdateStateFile::Durability::Unsynced);
}

void ZyrWsServer::processChunk(QWebSocket* socket, qint64 pos, const QByteArray& data, bool base64)
{
    if (!m_uploadInProgress || socket != m_session)
        return;
    qCDebug(lcWsServer) << "processChunk(): pos" << pos << ", size" << data.size();
    QByteArray bytes = data;
    if (base64) {
        // The lenient decoder skips what is no base64 and would write a corrupt file.
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            data, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            qCWarning(lcWsServer) << "processChunk(): invalid base64 data, pos" << pos;
            m_requestChunkTimer.stop();
            return;
        }
        bytes = *decoded;
    }
    m_requestChunkTimer.stop();

    const qint64 fileSize = m_targetSize;
    if (pos != fileSize) {
        qCWarning(lcWsServer) << "processChunk(): package out of sync, pos" << pos << ", size" << bytes.size()
                              << ", expected pos" << fileSize;
        return;
    }
    if (fileSize + bytes.size() > m_fileSize) {
        qCWarning(lcWsServer) << "processChunk(): package overshoots EOF, pos" << pos << ", size" << bytes.size()
                              << ", file size" << m_fileSize;
        return;
    }

    if (!m_targetFile.isOpen()) {
        m_targetFile.setFileName(m_targetFilePath);
        // Unbuffered: every chunk reaches the file at once, as a flush after each would.
        if (!m_targetFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            stopDownload(socket, false, QStringLiteral("error open dest file"), stateFailed);
            return;
        }
    }
    if (m_targetFile.write(bytes) != bytes.size()) {
        qCWarning(lcWsServer) << "processChunk(): cannot write" << m_targetFilePath << m_targetFile.errorString();
        stopDownload(socket, false, QStringLiteral("error write dest file"), stateFailed);
        return;
    }
    m_targetSize += bytes.size();
    m_repeatCounter = 0;
    m_effectiveBytes += bytes.size();
    m_rawBytes += data.size();
    requestNextChunk();
}

void ZyrWsServer::processRequestChunkTimeout()
{
    if (!m_uploadInProgress)
        return;
    qCWarning(lcWsServer) << "processRequestChunkTimeout(): repeat counter" << m_repeatCounter;
    ++m_repeatCounter;
    if (m_repeatCounter < m_repeats)
        requestNextChunk();
    else
        stopDownload(m_session, false, QStringLiteral("too much errors"), stateFailed);
}

void ZyrWsServer::processStatus(QWebSocket* socket, bool error, const QString& reason)
{
    qCInfo(lcWsServer) << "processStatus(): error" << error << ", reason:" << reason;
    if (socket == m_session && m_uploadInProgress && error)
        stopDownload(socket, false, QStringLiteral("client status error"), stateFailed);
}

void ZyrWsServer::processAbort(QWebSocket* socket, bool abort)
{
    qCCritical(lcWsServer) << "processAbort(): abort" << abort;
    if (socket == m_session && m_uploadInProgress && abort)
        stopDownload(socket, false, QStringLiteral("client abort"), stateAborted);
}

void ZyrWsServer::processClearFile(QWebSocket* socket, const QString& name)
{
    const QString path = m_directory + QLatin1Char('/') + name;
    qCInfo(lcWsServer) << "processClearFile(): file " << path;
    if (!socket || m_uploadInProgress)
        return;
    if (!StorageFileName::isAcceptable(name)) {
        qCWarning(lcWsServer) << "processClearFile(): refused file name" << name;
        return;
    }
    // Claimed until removed: no upload or installation takes the file meanwhile. The
    // package of a running installation is claimed as well.
    UploadClaim removal;
    if (!removal.claim(path)) {
        qCWarning(lcWsServer) << "processClearFile(): file in use" << name;
        return;
    }
    QFile::remove(path);
}

void ZyrWsServer::stopDownload(QWebSocket* socket, bool success, const QString& reason, const QString& state)
{
    qCInfo(lcWsServer) << "stopDownload(): success" << success << ", reason" << reason;
    if (socket && socket == m_session && m_uploadInProgress)
        sendStatistic();
    if (socket) {
        sendJson(socket,
                 QJsonObject{
                     { QStringLiteral("StopDownload"),
                       QJsonObject{ { QStringLiteral("Success"), success }, { QStringLiteral("Reason"), reason } } } });
    }
    if (m_uploadInProgress) {
        // The session timer keeps running: a client that falls silent after the end of an
        // upload must not hold the only session.
        m_requestChunkTimer.stop();
        m_targetFile.close();
        m_targetFilePath.clear();
        m_fileSize = 0;
        m_uploadInProgress = false;
    }
    // The claim goes once the end is in the file: till then ZyrUi knows that the upload
    // still has someone behind it.
    std::shared_ptr<UploadClaim> claim = std::move(m_claim);
    if (state.isEmpty())
        return;
    m_stateWriter.post(processUpdate, state, reason, true, 0, SwUpdateStateFile::Durability::Synced, nullptr, {},
                       [claim] {
                           if (claim)
                               claim->release();
                       });
}

void ZyrWsServer::sendStatistic()
{
    qCInfo(lcWsServer) << "sendStatistic()";
    if (!m_session)
        return;
    const QString format = QStringLiteral("yyyy/MM/dd hh:mm:ss");
    const qint64 durationSec = m_sinceStart.isValid() ? m_sinceStart.elapsed() / 1000 : 0;
    const QJsonObject statistic{
        { QStringLiteral("StartTime"), m_startTime.toString(format) },
        { QStringLiteral("EndTime"), QDateTime::currentDateTime().toString(format) },
        { QStringLiteral("DurationSec"), double(durationSec) },
        { QStringLiteral("TotalChunks"), m_requestedChunks },
        { QStringLiteral("RepeatedChunks"), m_repeatedRequests },
        { QStringLiteral("FileSize"), double(m_fileSize) },
        { QStringLiteral("ReceivedDataSize"), double(m_effectiveBytes) },
        { QStringLiteral("EffTranferRate"), rateOrNotAvailable(m_effectiveBytes, durationSec, 1) },
        { QStringLiteral("RealTranferRate"), rateOrNotAvailable(m_rawBytes, durationSec, 1) },
    };
    sendJson(m_session, QJsonObject{ { QStringLiteral("Statistic"), statistic } });
}

void ZyrWsServer::sendJson(QWebSocket* socket, const QJsonObject& message)
{
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void ZyrWsServer::processSessionTimeout()
{
    qCWarning(lcWsServer) << "processSessionTimeout()";
    if (!m_session)
        return;
    QWebSocket* socket = m_session;
    m_clients.removeAll(socket);
    if (m_uploadInProgress)
        stopDownload(socket, false, QStringLiteral("session timeout"), stateFailed);
    m_session = nullptr;
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->deleteLater();
}

void ZyrWsServer::socketDisconnected()
{
    QWebSocket* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    qCInfo(lcWsServer) << "socketDisconnected(): From " << socket->peerAddress().toString();
    m_clients.removeAll(socket);
    if (socket == m_session) {
        // ZyrUi would otherwise show the upload until the next one.
        if (m_uploadInProgress)
            stopDownload(socket, false, QStringLiteral("client disconnected"), stateFailed);
        m_session = nullptr;
        m_requestChunkTimer.stop();
        m_sessionTimer.stop();
    }
    socket->disconnect(this);
    socket->deleteLater();
}
