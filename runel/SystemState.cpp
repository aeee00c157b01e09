#include "SystemState.h"

#include "RootPath.h"

SystemState::SystemState(QObject* parent, int updateIntervalMs, int dfTimeoutMs)
    : QObject(parent)
    , m_dfTimeoutMs(dfTimeoutMs)
{
    qRegisterMetaType<LinuxCmds::dfData_t>();
    m_timer.setInterval(updateIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SystemState::processTimeoutDfDataUpdate);
    processTimeoutDfDataUpdate();
    m_timer.start();
}

void SystemState::processTimeoutDfDataUpdate()
{
    LinuxCmds::dfData_t data;
    if (LinuxCmds::df(Runel::rootedPath(QStringLiteral("/log")), data, m_dfTimeoutMs) && data != m_dfDataLog) {
        m_dfDataLog = data;
        emit dfDataLogChanged(m_dfDataLog);
    }
    data = LinuxCmds::dfData_t();
    if (LinuxCmds::df(Runel::rootedPath(QStringLiteral("/storage")), data, m_dfTimeoutMs) && data != m_dfDataStorage) {
        m_dfDataStorage = data;
        emit dfDataStorageChanged(m_dfDataStorage);
    }
}
