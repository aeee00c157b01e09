#pragma once

#include "LinuxCmds.h"

#include <QObject>
#include <QTimer>

// Fill levels of the writable partitions "/log" and "/storage", polled with df.
class SystemState : public QObject
{
    Q_OBJECT

public:
    // Probes both partitions at once, then every updateIntervalMs.
    explicit SystemState(QObject* parent = nullptr, int updateIntervalMs = 10000, int dfTimeoutMs = 5000);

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
    int m_dfTimeoutMs;
};
