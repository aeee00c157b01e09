#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// The board's end of a pseudo-terminal pair in raw mode (no echo, no flow control, no
// line discipline). The link under test opens slavePath() like a UART.
//
// The endpoint keeps a descriptor of the slave open itself, so the master never sees
// a hang-up while the HMI has the port closed; bytes written meanwhile wait in the
// slave's input queue (the HMI discards them when it opens the port).
class PtyEndpoint : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxPendingOutput = 1 << 20;

    explicit PtyEndpoint(QObject* parent = nullptr);
    ~PtyEndpoint() override;

    bool open();
    void close();
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    // The slave through this process's own descriptor of it: it leads nowhere once the
    // endpoint is closed or the process has ended, however it ended, while the number
    // in slavePath() may soon name another program's pseudo-terminal. Empty when the
    // slave is not held.
    QString heldSlavePath() const;

    // Queues bytes towards the HMI; what the pty cannot take yet is written later.
    void write(const QByteArray& bytes);
    int pendingOutput() const { return m_output.size(); }
    // Reads at most what budget() allows, as a UART whose receive buffer is full takes
    // nothing more and its sender has to wait; resumeReading() once there is room.
    void setReadBudget(std::function<int()> budget) { m_readBudget = std::move(budget); }
    void resumeReading();
    // Bytes the HMI has written that are not read yet.
    int unreadInput() const;

signals:
    void received(const QByteArray& bytes);

private:
    void readMaster();
    void writeMaster();

    int m_master = -1;
    int m_heldSlave = -1;
    QString m_slavePath;
    QByteArray m_output;
    std::function<int()> m_readBudget;
    bool m_readFailed = false;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};
