#pragma once

#include "EspBoardSim.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTcpServer>
#include <QTimer>

#include <functional>

class QTcpSocket;

// What the ESP32's web server does for a browser, on 127.0.0.1: each HTTP request becomes
// the tunnel traffic of driver 11, so a person can drive the HMI's web API with curl.
//   POST /json              body: a JSON request; answer: the HMI's JSON reply
//   PUT|POST /upload/<name> body: the file; sent as upload start, data chunks and stop
//   GET /download/<name>    the file the HMI prepares under that download name
// One transfer runs at a time, as on the board; further transfers wait their turn. JSON
// requests go to the HMI at once, each on its own: their answers carry the request's
// counter. Whatever the HMI leaves unanswered for the time-out gets 503, as from the
// board's own server, and holds nothing else up.
class SimHttpFront : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultChunkBytes = 4096;
    // Per awaited frame of the HMI.
    static constexpr int DefaultTimeoutMs = 10000;

    explicit SimHttpFront(EspBoardSim* esp, QObject* parent = nullptr);
    ~SimHttpFront() override;

    // Port 0 picks a free one.
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    void setChunkBytes(int bytes) { m_chunkBytes = bytes; }
    void setTimeoutMs(int ms)
    {
        m_timeoutMs = ms;
        m_timeout.setInterval(ms);
    }

private:
    struct Request
    {
        QPointer<QTcpSocket> socket;
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    void processConnection();
    void readRequest(QTcpSocket* socket);
    void startNext();
    void finish(int status, const QByteArray& reason, const QByteArray& body,
                const QByteArray& contentType = QByteArrayLiteral("text/plain"));
    static void respond(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& body,
                        const QByteArray& contentType = QByteArrayLiteral("text/plain"));
    void processFrame();
    // Waits for the HMI's frame that satisfies match; then handles it.
    void expect(std::function<bool(const EspBoardSim::Frame&)> match,
                std::function<void(const EspBoardSim::Frame&)> then);
    void expectAnswer(quint32 counter, std::function<void(int nackReason)> then);

    void handleJson(QTcpSocket* socket, const QByteArray& body);
    void answerJson(const EspBoardSim::Frame& frame);
    void handleUpload(const QByteArray& name);
    void sendUploadChunk(quint32 offset);
    void handleDownload(const QByteArray& name);
    void requestDownloadChunk(const QByteArray& name, quint32 size);

    EspBoardSim* m_esp;
    QTcpServer m_server;
    QTimer m_timeout;
    int m_timeoutMs = DefaultTimeoutMs;
    int m_chunkBytes = DefaultChunkBytes;
    struct PendingJson
    {
        QPointer<QTcpSocket> socket;
        QTimer* timer;
    };
    QHash<quint32, PendingJson> m_pendingJson;
    QQueue<Request> m_waiting;
    bool m_busy = false;
    Request m_current;
    QByteArray m_download;
    std::function<bool(const EspBoardSim::Frame&)> m_match;
    std::function<void(const EspBoardSim::Frame&)> m_then;
};
