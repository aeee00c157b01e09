/*
 * Counts log messages and drops their text. create() takes a share in the system state, and the
 * serial number and enabled flag are merely stored for the getters.
 */
#pragma once

#include "StandinTrace.h"
#include "SystemState.h"

#include <QObject>
#include <QSharedPointer>

// Stand-in until the real MCU protocol logger lands: counts what it is given, writes nothing.
class McuProtocolLogger : public QObject
{
    Q_OBJECT

public:
    explicit McuProtocolLogger(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~McuProtocolLogger() override { Standins::record(QStringLiteral("~McuProtocolLogger")); }

    void create(const QSharedPointer<SystemState>& systemState)
    {
        // Holding the shared pointer keeps the SystemState alive at least as long as this logger,
        // or until create() is called again with another one.
        m_systemState = systemState;
        Standins::record(QStringLiteral("McuProtocolLogger::create"));
    }
    void setDeviceSerialNo(const QString& serialNo) { m_serialNo = serialNo; }
    QString deviceSerialNo() const { return m_serialNo; }
    bool isEnabled() const { return m_enabled; }
    int logMessages() const { return m_logMessages; }

public slots:
    // Counts each message whether or not logging is enabled; m_enabled does not gate it.
    void processLogMessage(const QString& prompt, const QString& data)
    {
        Q_UNUSED(prompt)
        Q_UNUSED(data)
        ++m_logMessages;
    }
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    QSharedPointer<SystemState> m_systemState;
    QString m_serialNo;
    bool m_enabled = false;
    int m_logMessages = 0;
};
