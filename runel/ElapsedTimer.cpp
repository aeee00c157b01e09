/*
 * Runs the stopwatch with two timers: one measures the time, the other triggers report() at the
 * chosen interval. Starting, stopping and the periodic ticks all publish the elapsed value through
 * report().
 */
#include "ElapsedTimer.h"

ElapsedTimer::ElapsedTimer(QObject* parent)
    : QObject(parent)
    , m_reportTimer(new QTimer(this))
{
    m_reportTimer->setTimerType(Qt::PreciseTimer);
    m_reportTimer->setInterval(m_reportInterval);
    connect(m_reportTimer, &QTimer::timeout, this, &ElapsedTimer::report);
}

void ElapsedTimer::setReportInterval(int reportInterval)
{
    if (m_reportInterval == reportInterval)
        return;
    m_reportInterval = reportInterval;
    m_reportTimer->setInterval(reportInterval);
    emit reportIntervalChanged(m_reportInterval);
}

void ElapsedTimer::setRunning(bool running)
{
    if (running)
        start();
    else
        stop();
}

void ElapsedTimer::start()
{
    // A start while running keeps the measured time; only restart() sets it back to zero.
    if (running())
        return;
    restart();
}

void ElapsedTimer::restart()
{
    const bool wasRunning = running();
    m_reportTimer->start();
    m_elapsedTimer.start();
    if (!wasRunning)
        emit runningChanged(true);
    report();
}

void ElapsedTimer::stop()
{
    if (!running())
        return;
    // Invalidated before report(), so the published value falls back to 0 and listeners to
    // runningChanged(false) already see it.
    m_reportTimer->stop();
    m_elapsedTimer.invalidate();
    report();
    emit runningChanged(false);
}

void ElapsedTimer::report()
{
    const int value = m_elapsedTimer.isValid() ? int(m_elapsedTimer.elapsed()) : 0;
    // Ticks within the same millisecond emit nothing, which matters at interval 0.
    if (value == m_elapsed)
        return;
    m_elapsed = value;
    emit elapsedChanged(m_elapsed);
}
