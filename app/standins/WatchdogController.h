/*
 * Opens the watchdog device once and feeds it from a timer, so the writes depend on the event loop
 * of the thread that owns the object: while that loop is blocked, no write happens. If the open
 * fails, the error is logged and the ticks do nothing.
 */
#pragma once

#include "RootPath.h"
#include "StandinTrace.h"

#include <QDebug>
#include <QFile>
#include <QObject>
#include <QTimer>

namespace SystemIo {

// Stand-in until the real watchdog keeper lands: writes "1" to the watchdog device every
// second and never the disarming "V".
class WatchdogController : public QObject
{
    Q_OBJECT

public:
    explicit WatchdogController(QObject* parent = nullptr)
        : QObject(parent)
        , m_device(Runel::rootedPath(QStringLiteral("/dev/watchdog")))
    {
        Standins::record(QStringLiteral("WatchdogController::WatchdogController"));
        if (!m_device.open(QIODevice::WriteOnly))
            qCritical() << "WatchdogController::WatchdogController() can't open" << m_device.fileName();
        m_timer.setInterval(1000);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_device.isOpen()) {
                m_device.write("1");
                // QFile buffers writes, so without the flush the single byte could stay in memory
                // and not reach the device on this tick.
                m_device.flush();
            }
        });
        m_timer.start();
    }

    ~WatchdogController() override
    {
        Standins::record(QStringLiteral("WatchdogController::~WatchdogController"));
        m_timer.stop();
        m_device.close();
    }

private:
    QFile m_device;
    QTimer m_timer;
};

} // namespace SystemIo
