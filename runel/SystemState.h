#pragma once

#include "LinuxCmds.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Fill levels of the writable partitions "/log" and "/storage", in the records df prints.
// The probe reads them from the file system itself: it runs on the GUI thread, which also
// kicks the watchdog, so it must neither start a process nor wait.
class SystemState : public QObject
{
    Q_OBJECT

public:
    using Probe = std::function<bool(const QString& path, LinuxCmds::dfData_t& data)>;

    // Probes both partitions at once, then every updateIntervalMs.
    explicit SystemState(QObject* parent = nullptr, int updateIntervalMs = 10000, Probe probe = &LinuxCmds::diskUsage);

    const LinuxCmds::dfData_t& dfDataLog() const { return m_dfDataLog; }
    const LinuxCmds::dfData_t& dfDataStorage() const { return m_dfDataStorage; }

public slots:
    // Also called directly by components that need fresh values at once.
    void processTimeoutDfDataUpdate();

signals:
    void dfDataLogChanged(LinuxCmds::dfData_t dfDataLog);
    void dfDataStorageChanged(LinuxCmds::dfData_t dfDataLog);

private:
    LinuxCmds::dfData_t m_dfDataLog;
    LinuxCmds::dfData_t m_dfDataStorage;
    QTimer m_timer;
    Probe m_probe;
};
