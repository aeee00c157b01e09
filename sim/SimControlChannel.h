#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
class SimControl;

// Feeds command lines from a file descriptor (stdin, or a FIFO under the PC root) to a
// SimControl and prints each reply as "reply <text>" on stdout.
class SimControlChannel : public QObject
{
    Q_OBJECT

public:
    SimControlChannel(SimControl* control, QObject* parent = nullptr);
    ~SimControlChannel() override;

    // Reads commands from an already open descriptor (not closed here).
    bool watchDescriptor(int fd);
    // Creates the FIFO if needed and reads commands from it; writers may come and go.
    bool openFifo(const QString& path);
    QString fifoPath() const { return m_fifoPath; }

private:
    void readAvailable();

    SimControl* m_control;
    int m_fd = -1;
    bool m_ownsFd = false;
    // Keeps the FIFO from reporting end-of-file whenever a writer closes it.
    int m_fifoKeeper = -1;
    QString m_fifoPath;
    QByteArray m_pending;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
