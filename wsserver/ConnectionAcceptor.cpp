#include "ConnectionAcceptor.h"

#include "WsServerLog.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

ConnectionAcceptor::ConnectionAcceptor(QObject* parent)
    : QObject(parent)
{
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(RetryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

void ConnectionAcceptor::create(QWebSocketServer* server)
{
    m_server = server;
    // The paused server leaves its listening socket alone: this notifier is the only one on it.
    server->pauseAccepting();
    m_notifier = new QSocketNotifier(server->nativeDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ConnectionAcceptor::acceptConnections);
    // The socket is closed by then; nothing may poll its number again.
    connect(server, &QWebSocketServer::closed, this, &ConnectionAcceptor::stop);
}

void ConnectionAcceptor::stop()
{
    m_retryTimer.stop();
    delete m_notifier;
    m_notifier = nullptr;
}

void ConnectionAcceptor::acceptConnections()
{
    while (m_notifier) {
        const int descriptor = ::accept4(int(m_notifier->socket()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Only once every waiting client is taken: a client that keeps the table
                // full makes the listener rest again and again, which is logged once.
                if (m_paused) {
                    m_paused = false;
                    qCInfo(lcWsServer) << "acceptConnections(): accepting again";
                }
                return;
            }
            // The peer gave up before we took it, or a signal came: the next one may be fine.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            pause(errno);
            return;
        }
        handOver(descriptor);
    }
}

void ConnectionAcceptor::handOver(int descriptor)
{
    // As the server's own listener does: the socket stays a child of the server's side,
    // after the handshake too.
    auto* socket = new QTcpSocket(m_server);
    if (!socket->setSocketDescriptor(descriptor)) {
        qCWarning(lcWsServer) << "acceptConnections(): cannot take the connection" << socket->errorString();
        ::close(descriptor);
        delete socket;
        return;
    }
    m_handshakes.removeAll(nullptr);
    m_handshakes << socket;
    QTimer::singleShot(m_server->handshakeTimeoutMS(), socket, [this, socket] {
        if (!m_handshakes.removeOne(socket))
            return;
        // Not at info level: a client that keeps re-opening would fill the log.
        qCDebug(lcWsServer) << "acceptConnections(): no handshake from" << socket->peerAddress().toString();
        // The server deletes a handed-over socket once it is disconnected.
        socket->abort();
    });
    m_server->handleConnection(socket);
}

void ConnectionAcceptor::handshakeFinished(const QWebSocket* socket)
{
    // A connection is known by its two ends.
    for (int i = 0; i < m_handshakes.size(); ++i) {
        const QTcpSocket* connection = m_handshakes.at(i);
        if (connection && connection->peerPort() == socket->peerPort() && connection->localPort() == socket->localPort()
            && connection->peerAddress() == socket->peerAddress()) {
            m_handshakes.removeAt(i);
            return;
        }
    }
}

void ConnectionAcceptor::pause(int error)
{
    // A full descriptor table (or kernel memory) frees up only when someone closes: the
    // listener rests instead of asking again at once, and the queued clients wait.
    if (!m_paused) {
        m_paused = true;
        qCWarning(lcWsServer) << "acceptConnections(): cannot accept," << std::strerror(error) << "- paused for"
                              << m_retryTimer.interval() << "ms at a time";
    }
    m_notifier->setEnabled(false);
    m_retryTimer.start();
}
