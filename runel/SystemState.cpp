/*
 * Polls both partitions from a timer and signals one only when its probe succeeded and the record
 * differs from the one kept.
 */
#include "SystemState.h"

#include "RootPath.h"

SystemState::SystemState(QObject* parent, int updateIntervalMs, Probe probe)
    : QObject(parent)
    , m_probe(std::move(probe))
{
    qRegisterMetaType<LinuxCmds::dfData_t>();
    m_timer.setInterval(updateIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SystemState::processTimeoutDfDataUpdate);
    // Fills the getters before the constructor returns; nobody can be connected yet to hear these
    // signals.
    processTimeoutDfDataUpdate();
    m_timer.start();
}

void SystemState::processTimeoutDfDataUpdate()
{
    LinuxCmds::dfData_t data;
    if (m_probe(Runel::rootedPath(QStringLiteral("/log")), data) && data != m_dfDataLog) {
        m_dfDataLog = data;
        emit dfDataLogChanged(m_dfDataLog);
    }
    // Starts from an empty record, so nothing from "/log" can slip into "/storage".
    data = LinuxCmds::dfData_t();
    if (m_probe(Runel::rootedPath(QStringLiteral("/storage")), data) && data != m_dfDataStorage) {
        m_dfDataStorage = data;
        emit dfDataStorageChanged(m_dfDataStorage);
    }
}
