/*
 * Declares a stopwatch whose elapsed time, report interval and running state QML can bind to. The
 * measuring timer also holds the running state, and report() is the one place that changes the
 * published time.
 */
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Stopwatch for QML: reports the milliseconds since start() every reportInterval ms
// (every pass of the event loop at interval 0).
class ElapsedTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(int reportInterval READ reportInterval WRITE setReportInterval NOTIFY reportIntervalChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    explicit ElapsedTimer(QObject* parent = nullptr);

    // The value last reported, not a fresh reading, so it always agrees with the latest
    // elapsedChanged().
    int elapsed() const { return m_elapsed; }
    int reportInterval() const { return m_reportInterval; }
    // Derived from the timer's validity, so no separate flag has to be kept in step.
    bool running() const { return m_elapsedTimer.isValid(); }

    void setReportInterval(int reportInterval);
    void setRunning(bool running);

    Q_INVOKABLE void start();
    Q_INVOKABLE void restart();
    Q_INVOKABLE void stop();

signals:
    void elapsedChanged(int elapsed);
    void reportIntervalChanged(int reportInterval);
    void runningChanged(bool running);

private slots:
    void report();

private:
    QElapsedTimer m_elapsedTimer;
    // Owned through its QObject parent, this stopwatch.
    QTimer* m_reportTimer;
    int m_elapsed = 0;
    int m_reportInterval = 0;
};
