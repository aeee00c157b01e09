/*
 * Opens the watchdog device once and writes to it from a repeating timer, so the writes stop when
 * the event loop does. The timer is also the active state: start() and stop() return at once when
 * nothing would change. The constructor calls start() itself, so its started() signal comes before
 * a caller can connect.
 */
#include "WatchdogController.h"

#include "RootPath.h"
#include "SystemIoLog.h"

namespace SystemIo {

WatchdogController::WatchdogController(QObject* parent, int renewIntervalMs)
    : QObject(parent)
{
    m_device.setFileName(Runel::rootedPath(QStringLiteral("/dev/watchdog")));
    // Without the device the timer still runs: the writes then fail silently.
    if (!m_device.open(QIODevice::WriteOnly))
        qCCritical(lcSystemIo) << "WatchdogController::WatchdogController(): cannot open"
                               << "/dev/watchdog";
    m_renewTimer.setInterval(renewIntervalMs);
    m_renewTimer.setSingleShot(false);
    connect(&m_renewTimer, &QTimer::timeout, this, &WatchdogController::processWatchdogRenew);
    start();
}

WatchdogController::~WatchdogController()
{
    m_renewTimer.stop();
    m_device.close();
}

void WatchdogController::start()
{
    if (isActive())
        return;
    qCInfo(lcSystemIo) << "WatchdogController::start()";
    // Written ahead of the timer, whose first timeout is a whole interval away.
    write("1");
    m_renewTimer.start();
    emit started();
}

void WatchdogController::stop()
{
    if (!isActive())
        return;
    qCInfo(lcSystemIo) << "WatchdogController::stop()";
    m_renewTimer.stop();
    write("V");
    emit stopped();
}

void WatchdogController::setActive(bool active)
{
    if (active)
        start();
    else
        stop();
}

void WatchdogController::write(const QByteArray& bytes)
{
    // A device that did not open was reported once; its writes fail without a word.
    if (!m_device.isOpen())
        return;
    m_device.write(bytes);
    // The file is opened buffered; without the flush the byte could wait in QFile.
    m_device.flush();
}

void WatchdogController::processWatchdogRenew()
{
    write("1");
}

} // namespace SystemIo
