#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

namespace SystemIo {

// Keeps the hardware watchdog from resetting the board while the event loop runs. It is
// never disarmed on the way out: a program that ends or hangs lets the board reset.
class WatchdogController : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultRenewIntervalMs = 1000;

    explicit WatchdogController(QObject* parent = nullptr, int renewIntervalMs = DefaultRenewIntervalMs);
    ~WatchdogController() override;

    void start();
    // Writes the magic character that disarms the watchdog; the programs never call it.
    void stop();
    void setActive(bool active);
    bool isActive() const { return m_renewTimer.isActive(); }

    void write(const QByteArray& bytes);

signals:
    void started();
    void stopped();

private slots:
    void processWatchdogRenew();

private:
    QFile m_device;
    QTimer m_renewTimer;
};

} // namespace SystemIo
