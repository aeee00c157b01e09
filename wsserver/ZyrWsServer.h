#pragma once

#include "ConnectionAcceptor.h"
#include "StateFileWriter.h"
#include "SwUpdateStateFile.h"
#include "UploadClaim.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QJsonObject;
class QWebSocket;
class QWebSocketServer;

// Receives one file at a time from one WebSocket client. The server pulls the file: it
// asks for each chunk by position and size, appends what arrives to the target file, asks
// again when an answer is missing, and reports progress and the end of the upload in the
// update state file that ZyrUi watches.
class ZyrWsServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultChunkRequestIntervalMs = 500;
    static constexpr int DefaultSessionTimeoutMs = 60000;
    // Left free beside an upload for the logs, the database and the state file.
    static constexpr qint64 DefaultFreeSpaceReserve = 1024 * 1024;

    explicit ZyrWsServer(QObject* parent = nullptr);
    ~ZyrWsServer() override;

    // Starts listening; false when listening failed or the block size is below 1.
    bool create(quint16 port, const QString& directory, int blockSize, int repeats,
                const QHostAddress& address = QHostAddress::Any);

    // The port actually bound (differs from the requested one only for port 0).
    quint16 serverPort() const;

    // Intervals and reserve with the defaults above; tests shorten them.
    void setChunkRequestInterval(int ms) { m_requestChunkTimer.setInterval(ms); }
    void setSessionTimeout(int ms) { m_sessionTimer.setInterval(ms); }
    void setFreeSpaceReserve(qint64 bytes) { m_freeSpaceReserve = bytes; }

    // The update controller's state, read from the state file under its lock: idle or an
    // upload state.
    bool isUploadAllowed() const;
    // The whole state file under its lock, after the writes the upload posted; nothing is
    // written for an empty state. Unsynced for a rewrite that only moves the progress.
    bool writeSwUpdateStateFile(const QString& process, const QString& state, const QString& errorReason,
                                bool progressRequired, int progressValue,
                                SwUpdateStateFile::Durability durability = SwUpdateStateFile::Durability::Synced);

signals:
    void closed();

private slots:
    void onNewConnection();
    void processTextMessage(const QString& strMessage);
    void processBinaryMessage(const QByteArray& baMessage);
    void socketDisconnected();
    void processRequestChunkTimeout();
    void processSessionTimeout();

private:
    QWebSocket* sessionSender() const;
    void startDownload(QWebSocket* socket, const QString& name, qint64 size);
    void requestNextChunk();
    void processChunk(QWebSocket* socket, qint64 pos, const QByteArray& data, bool base64);
    void processStatus(QWebSocket* socket, bool error, const QString& reason);
    void processAbort(QWebSocket* socket, bool abort);
    void processClearFile(QWebSocket* socket, const QString& name);
    void stopDownload(QWebSocket* socket, bool success, const QString& reason, const QString& state);
    void sendStatistic();
    void updateProgress();
    // The file at the target path is the one this upload wrote, whole.
    bool isTargetFileIntact() const;
    void sendJson(QWebSocket* socket, const QJsonObject& message);
    // Queued on the writer: the upload goes on while the file is written.
    void postSwUpdateStateFile(const QString& state, const QString& errorReason, int progressValue,
                               SwUpdateStateFile::Durability durability = SwUpdateStateFile::Durability::Synced);

    QWebSocketServer* m_server;
    ConnectionAcceptor m_acceptor;
    QList<QWebSocket*> m_clients;
    QString m_directory = QStringLiteral("/storage");
    QString m_stateFilePath;
    StateFileWriter m_stateWriter;
    bool m_uploadInProgress = false;
    // Tells a start write that lands late whether its upload is still the one running.
    quint64 m_uploadNumber = 0;
    QWebSocket* m_session = nullptr;
    QString m_targetFilePath;
    // Open from the first chunk to the end of the upload. Only the server appends to it,
    // so its size is counted here, not asked of the file system at every chunk.
    QFile m_targetFile;
    qint64 m_targetSize = 0;
    // Keeps the storage cleaning and the tunnel upload away from the target file, and tells
    // ZyrUi that someone stands behind the upload: held until the upload's end has landed.
    std::shared_ptr<UploadClaim> m_claim;
    qint64 m_fileSize = 0;
    QTimer m_requestChunkTimer;
    QTimer m_sessionTimer;
    int m_repeatCounter = 0;
    QDateTime m_startTime;
    // Durations come from a monotonic clock: the grinder's clock may be set during an upload.
    QElapsedTimer m_sinceStart;
    int m_requestedChunks = 0;
    int m_repeatedRequests = 0;
    qint64 m_lastRequestedPos = -1;
    int m_blockSize = 1000;
    int m_repeats = 100;
    qint64 m_effectiveBytes = 0;
    qint64 m_rawBytes = 0;
    int m_lastReportedPercent = 0;
    qint64 m_freeSpaceReserve = DefaultFreeSpaceReserve;
};
