/*
 * Turns HTTP requests into frames for the HMI, driven by signals throughout, so no call here
 * waits. readRequest() collects one whole request per connection and hands it to handleJson() or
 * queues it for startNext(). A transfer advances in steps: each sends a frame and leaves a match
 * and a continuation with expect(), and processFrame() later runs that continuation, which sends
 * the next frame or calls finish(). The one set of m_match, m_then and m_timeout belongs to the
 * transfer in m_current; JSON requests keep their own timers in m_pendingJson, so both kinds can
 * run side by side.
 */
#include "SimHttpFront.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

using namespace ZyrProtocol;
using Payload::PayloadType;

namespace {

// This is also how far readRequest() peeks, so the blank line that ends the headers must lie
// within these bytes.
constexpr int MaxHeaderBytes = 16384;
// The upload's name and size fields hold 32 bits.
constexpr qint64 MaxBodyBytes = 512LL * 1024 * 1024;

} // namespace

SimHttpFront::SimHttpFront(EspBoardSim* esp, QObject* parent)
    : QObject(parent)
    , m_esp(esp)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(DefaultTimeoutMs);
    // The match and the continuation go first, so an answer that comes late cannot drive the next
    // transfer.
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_match = nullptr;
        m_then = nullptr;
        finish(503, "Service Unavailable", "the HMI did not answer\n");
    });
    connect(&m_server, &QTcpServer::newConnection, this, &SimHttpFront::processConnection);
    connect(m_esp, &EspBoardSim::frameReceived, this, &SimHttpFront::processFrame);
}

SimHttpFront::~SimHttpFront() = default;

bool SimHttpFront::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void SimHttpFront::processConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The socket goes once it is disconnected; queued and pending requests refer to it by
        // QPointer, which then turns null.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    }
}

// Runs on every readyRead and parses from the start each time: peek() leaves the bytes in the
// socket until headers and body are complete, so no half-parsed state has to be kept between
// calls.
void SimHttpFront::readRequest(QTcpSocket* socket)
{
    // One request per connection: whatever arrives after it is left unread.
    if (socket->property("taken").toBool())
        return;
    const QByteArray head = socket->peek(MaxHeaderBytes);
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() >= MaxHeaderBytes)
            socket->abort();
        return;
    }
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Stays 0 without a Content-Length, and toLongLong() gives 0 for one that is no number, so the
    // body then counts as empty.
    qint64 length = 0;
    bool expectContinue = false;
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon).trimmed().toLower() : QByteArray();
        if (name == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
        else if (name == "expect")
            expectContinue = line.mid(colon + 1).trimmed().toLower() == "100-continue";
    }
    if (requestLine.size() < 2 || length < 0 || length > MaxBodyBytes) {
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // With the blank line found at 120 and a length of 1000, the request is complete at 120 + 4 +
    // 1000 = 1124 bytes.
    if (socket->bytesAvailable() < end + 4 + length) {
        // curl waits for this before it sends a larger body.
        if (expectContinue && !socket->property("continued").toBool()) {
            socket->setProperty("continued", true);
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    socket->read(end + 4);
    socket->setProperty("taken", true);
    const QByteArray body = socket->read(length);
    // JSON passes the queue by, so it gets through while a transfer runs. Another method on /json
    // goes into the queue and ends in the 404 of startNext().
    if (requestLine.at(0) == "POST" && QUrl::fromPercentEncoding(requestLine.at(1)) == QLatin1String("/json")) {
        handleJson(socket, body);
        return;
    }
    m_waiting.enqueue({ socket, requestLine.at(0), requestLine.at(1), body });
    startNext();
}

// Loops because finish() clears m_busy at once for an unknown path, and the next request can then
// start in the same call. A transfer that waits for the HMI leaves m_busy set, which ends the
// loop.
void SimHttpFront::startNext()
{
    while (!m_busy && !m_waiting.isEmpty()) {
        m_current = m_waiting.dequeue();
        // The client left while its request was queued, so the HMI is not bothered with it.
        if (!m_current.socket)
            continue;
        m_busy = true;
        // Decoded before the name is cut out: /upload/a%20b.bin reaches the HMI as "a b.bin".
        const QByteArray path = QUrl::fromPercentEncoding(m_current.path).toUtf8();
        if ((m_current.method == "PUT" || m_current.method == "POST") && path.startsWith("/upload/"))
            handleUpload(path.mid(int(qstrlen("/upload/"))));
        else if (m_current.method == "GET" && path.startsWith("/download/"))
            handleDownload(path.mid(int(qstrlen("/download/"))));
        else
            finish(404, "Not Found", "POST /json, PUT /upload/<name> or GET /download/<name>\n");
    }
}

// Ends the current transfer, good or bad. Each way out of a transfer has to come through here, or
// m_busy stays set and the queue stands still.
void SimHttpFront::finish(int status, const QByteArray& reason, const QByteArray& body, const QByteArray& contentType)
{
    m_timeout.stop();
    respond(m_current.socket, status, reason, body, contentType);
    m_current = Request();
    m_busy = false;
    // Later: a request may finish inside the frame handler of the previous one.
    QTimer::singleShot(0, this, &SimHttpFront::startNext);
}

// Does nothing when the client has gone. disconnectFromHost() still sends what write() has
// buffered before it closes. The content type is written as given, so it can bring a further
// header line along, as the download's does.
void SimHttpFront::respond(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& body,
                           const QByteArray& contentType)
{
    if (!socket)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    response += "Content-Type: " + contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    socket->write(response + body);
    socket->disconnectFromHost();
}

// Holds a single expectation: a new call replaces the old one and restarts the time-out. Callers
// send their frame first, since the match needs the counter that sendFrame() returns.
void SimHttpFront::expect(std::function<bool(const EspBoardSim::Frame&)> match,
                          std::function<void(const EspBoardSim::Frame&)> then)
{
    m_match = std::move(match);
    m_then = std::move(then);
    m_timeout.start();
}

// An Ack or Nack is recognised by its own msgCounter, which equals that of the frame it answers;
// the download responses are matched by refMsgCounter instead. The continuation gets 0 for an Ack.
void SimHttpFront::expectAnswer(quint32 counter, std::function<void(int nackReason)> then)
{
    expect(
        [counter](const EspBoardSim::Frame& frame) {
            return frame.driverId == DriverId::HttpServer && frame.msgCounter == counter
                && (frame.type == PayloadType::Ack || frame.type == PayloadType::Nack);
        },
        [then](const EspBoardSim::Frame& frame) {
            const auto* nack = frame.as<Payload::Nack>();
            then(nack ? int(nack->nackReason().value()) : 0);
        });
}

void SimHttpFront::processFrame()
{
    if (m_esp->receivedFrames().isEmpty())
        return;
    const EspBoardSim::Frame frame = m_esp->receivedFrames().last();
    // A damaged frame counts as not received: it answers nothing and leaves the time-out running.
    if (!frame.crcOk)
        return;
    answerJson(frame);
    if (!m_match || !m_match(frame))
        return;
    // The continuation often calls expect() for its next step, so the old expectation is moved out
    // and cleared beforehand; clearing it afterwards would wipe out the new one.
    const auto then = std::move(m_then);
    m_match = nullptr;
    m_then = nullptr;
    m_timeout.stop();
    then(frame);
}

// The counter of the sent request is the key by which answerJson() finds the socket again.
void SimHttpFront::handleJson(QTcpSocket* socket, const QByteArray& body)
{
    const quint32 counter = m_esp->sendJsonRequest(body);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, counter] {
        // Taking the entry out makes answerJson() ignore an answer that still comes later.
        const PendingJson pending = m_pendingJson.take(counter);
        respond(pending.socket, 503, "Service Unavailable", "the HMI did not answer\n");
        pending.timer->deleteLater();
    });
    m_pendingJson.insert(counter, { socket, timer });
    timer->start(m_timeoutMs);
}

void SimHttpFront::answerJson(const EspBoardSim::Frame& frame)
{
    const auto* message = frame.as<Payload::JsonMessage>();
    if (frame.driverId != DriverId::HttpServer || !message)
        return;
    const auto pending = m_pendingJson.find(message->refMsgCounter().value());
    if (pending == m_pendingJson.end())
        return;
    respond(pending->socket, 200, "OK", message->json().value(), "application/json");
    // Stopped, it cannot fire before it goes.
    pending->timer->stop();
    pending->timer->deleteLater();
    m_pendingJson.erase(pending);
}

// Start, data chunks and stop each wait for the Ack of the frame before. A Nack ends the upload at
// that step, with no further frame sent.
void SimHttpFront::handleUpload(const QByteArray& name)
{
    auto* start = new Payload::FileUploadStart;
    start->fileName().setValue(name);
    start->fileSize().setValue(quint32(m_current.body.size()));
    expectAnswer(m_esp->sendFrame(DriverId::HttpServer, start), [this](int nack) {
        if (nack)
            finish(409, "Conflict", "upload refused, Nack " + QByteArray::number(nack) + '\n');
        else
            sendUploadChunk(0);
    });
}

// Sends the chunk at offset, or the stop once all is sent. With 4096-byte chunks a body of 10000
// bytes goes out at offsets 0, 4096 and 8192, the last with 1808 bytes; the call with 10000 then
// sends the stop. An empty body gets its stop right after the start.
void SimHttpFront::sendUploadChunk(quint32 offset)
{
    const QByteArray& body = m_current.body;
    if (offset >= quint32(body.size())) {
        auto* stop = new Payload::FileUploadStop;
        stop->stopReason().setValue(Payload::FileUploadStop::Finished);
        stop->transferedSize().setValue(offset);
        expectAnswer(m_esp->sendFrame(DriverId::HttpServer, stop), [this, offset](int nack) {
            if (nack)
                finish(500, "Internal Server Error",
                       "upload failed at its end, Nack " + QByteArray::number(nack) + '\n');
            else
                finish(200, "OK", "uploaded " + QByteArray::number(offset) + " bytes\n");
        });
        return;
    }
    auto* data = new Payload::FileUploadData;
    // Derived from the offset, so m_chunkBytes has to stay the same during an upload.
    data->chunkNo().setValue(offset / quint32(m_chunkBytes));
    data->chunkOffset().setValue(offset);
    data->chunkData().setValue(body.mid(int(offset), m_chunkBytes));
    const quint32 next = offset + quint32(data->chunkData().value().size());
    expectAnswer(m_esp->sendFrame(DriverId::HttpServer, data), [this, next](int nack) {
        if (nack)
            finish(500, "Internal Server Error", "upload failed, Nack " + QByteArray::number(nack) + '\n');
        else
            sendUploadChunk(next);
    });
}

// A Preparing response does not match and so does not restart the time-out: the final response has
// to come within one time-out of the request.
void SimHttpFront::handleDownload(const QByteArray& name)
{
    auto* request = new Payload::FileDownloadStartRequest;
    request->fileName().setValue(name);
    const quint32 counter = m_esp->sendFrame(DriverId::HttpServer, request);
    // The HMI answers Preparing first while it packs the archive; the answer after that counts.
    expect(
        [counter](const EspBoardSim::Frame& frame) {
            const auto* response = frame.as<Payload::FileDownloadStartResponse>();
            return frame.driverId == DriverId::HttpServer && response && response->refMsgCounter().value() == counter
                && response->status().value() != Payload::FileDownloadStatus::Preparing;
        },
        [this](const EspBoardSim::Frame& frame) {
            const auto* response = frame.as<Payload::FileDownloadStartResponse>();
            switch (response->status().value()) {
            case Payload::FileDownloadStatus::Ok:
                m_download.clear();
                // The chunks are requested by the name and size in the HMI's response, not by the
                // name in the URL.
                requestDownloadChunk(response->fileName().value(), response->fileSize().value());
                break;
            case Payload::FileDownloadStatus::FileNotFound:
                finish(404, "Not Found", "no such download\n");
                break;
            default:
                finish(500, "Internal Server Error",
                       "download failed, status " + QByteArray::number(int(response->status().value())) + '\n');
                break;
            }
        });
}

// Asks for one chunk and is called again from its answer until size bytes are held. For 10000
// bytes in 4096-byte chunks it asks for 4096, 4096 and 1808; a size of 0 finishes without a
// request.
void SimHttpFront::requestDownloadChunk(const QByteArray& name, quint32 size)
{
    const quint32 offset = quint32(m_download.size());
    if (offset >= size) {
        finish(200, "OK", m_download,
               "application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + name + '"');
        return;
    }
    auto* request = new Payload::FileDownloadDataRequest;
    request->fileName().setValue(name);
    request->chunkOffset().setValue(offset);
    request->chunkSize().setValue(qMin<quint32>(quint32(m_chunkBytes), size - offset));
    const quint32 counter = m_esp->sendFrame(DriverId::HttpServer, request);
    expect(
        [counter](const EspBoardSim::Frame& frame) {
            const auto* response = frame.as<Payload::FileDownloadDataResponse>();
            return frame.driverId == DriverId::HttpServer && response && response->refMsgCounter().value() == counter;
        },
        [this, name, size](const EspBoardSim::Frame& frame) {
            const auto* response = frame.as<Payload::FileDownloadDataResponse>();
            const Payload::FileDownloadStatus status = response->status().value();
            if (status != Payload::FileDownloadStatus::Ok && status != Payload::FileDownloadStatus::EndOfFile) {
                finish(500, "Internal Server Error",
                       "download failed, status " + QByteArray::number(int(status)) + '\n');
                return;
            }
            m_download += response->chunkData().value();
            // The file may end before the announced size: with the bytes held passed as the size,
            // the next call finishes at once.
            if (status == Payload::FileDownloadStatus::EndOfFile)
                requestDownloadChunk(name, quint32(m_download.size()));
            else
                requestDownloadChunk(name, size);
        });
}
