#pragma once

#include "SystemState.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

// Writes every UPPP frame sent and received (and every discarded byte run) with a
// time-stamp to CSV files in "/log/DorvaQoSivraMcuProtocolLogs". Lines are collected in
// memory and written in batches; a file above 1 MiB is followed by a new one, and the
// oldest files go when the log partition runs short of space.
class McuProtocolLogger : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultFlushIntervalMs = 10000;
    static constexpr qint64 MaxFileSize = 1048576;
    // Free space of "/log" in KiB at or below which a flush starts a new file ...
    static constexpr int MinFreeSpaceKiB = 19;
    // ... and at or below which starting a new file deletes the oldest files.
    static constexpr int CleanupFreeSpaceKiB = 1024;

    explicit McuProtocolLogger(QObject* parent = nullptr);
    ~McuProtocolLogger() override;

    // Must come before logging is enabled: the flush reads the free space from it.
    // systemState is not owned.
    void create(SystemState* systemState);

    void setDeviceSerialNo(const QString& serialNo);
    bool isEnabled() const { return m_enabled; }
    bool isLogging() const { return m_logging; }

    void setFlushInterval(int ms);
    // Source of the time in file names and lines; the local clock by default.
    void setClock(std::function<QDateTime()> clock);

    QString logDirectory() const;
    QString currentFile() const { return m_currentFile; }

public slots:
    void setEnabled(bool enabled);
    void processLogMessage(const QString& strPrompt, const QString& strData);
    void clearLogs();

private slots:
    void processFlushTimeout();

private:
    void start();
    void stop();
    void flushBuffer(bool mayStartNewFile);
    void createLogFile();
    void removeOldLogFiles();
    int availableLogSpaceKiB() const;

    QPointer<SystemState> m_systemState;
    bool m_enabled = false;
    bool m_logging = false;
    QString m_currentFile;
    QString m_buffer;
    QString m_deviceSerialNo;
    QTimer m_flushTimer;
    std::function<QDateTime()> m_clock;
};
