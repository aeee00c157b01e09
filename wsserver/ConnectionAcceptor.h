#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QSocketNotifier;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// Accepts the TCP connections of a listening WebSocket server and hands each to the
// server's handshake. Qt's own accept loop takes a full descriptor table for a passing
// condition and polls the listening socket, still readable, again at once: a core spent
// until descriptors are free. Here a failed accept rests the listener for a moment; the
// connections stay queued in the kernel meanwhile. A handed-over connection gets none of
// the server's handshake time-out, so that is kept here: one that has not finished its
// handshake in time is closed, as the server closes those it accepts itself.
class ConnectionAcceptor : public QObject
{
    Q_OBJECT

public:
    static constexpr int RetryIntervalMs = 100;

    explicit ConnectionAcceptor(QObject* parent = nullptr);

    // Takes the accepting over from the listening server until it closes.
    void create(QWebSocketServer* server);
    // The server handed out this WebSocket: its connection's handshake is over.
    void handshakeFinished(const QWebSocket* socket);

private slots:
    void acceptConnections();
    void stop();

private:
    void pause(int error);
    void handOver(int descriptor);

    QWebSocketServer* m_server = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_retryTimer;
    // Accepted, and their handshakes not over yet.
    QList<QPointer<QTcpSocket>> m_handshakes;
    // From a failed accept until no client waits any more: logged at its start and end,
    // not at each try meanwhile.
    bool m_paused = false;
};
