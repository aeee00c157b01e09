#pragma once

#include "SwUpdateIntervals.h"
#include "ZyrSqliteTypes.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

class DeviceInfoCollector;
class EspDriver;
class McuDriver;

// The checks of the start-up: the driver board's and the MCU's link and firmware version
// against the package's firmware descriptions, and the root file system's version. Each
// check asks for the state that follows (a SwUpdateStateFile::State); the controller takes
// it like any other step.
class SwUpdateStartupCheck : public QObject
{
    Q_OBJECT

public:
    struct Peers
    {
        EspDriver* espDriver = nullptr;
        McuDriver* mcuDriver = nullptr;
        DeviceInfoCollector* deviceInfo = nullptr;
        bool mcuIgnored = false;
    };

    // The controller's intervals: tests change them while the controller runs.
    explicit SwUpdateStartupCheck(const SwUpdateIntervals& intervals, QObject* parent = nullptr);

    void create(const Peers& peers);

    void startPeriodicEspInterfaceCheck();
    void startEspVersionCheck();
    // The board restarts into its new firmware: its link is opened again after a pause
    // and the version it then reports is compared.
    void startEspValidation();
    void startPeriodicMcuInterfaceCheck();
    void startMcuVersionCheck();
    void startMcuValidation();
    void stop();

    QString espUpdateSwVersionString() const;
    QString mcuUpdateSwVersionString() const;
    // The image named by the package's description, in the firmware folder; empty when none.
    QString espUpdateFile() const;
    bool checkRootfs() const;

signals:
    void stepRequested(int state);
    void stepTimedOut(const QString& reason, ZyrSqliteTypes::SqliteNotificationType type);
    void failureRaised(ZyrSqliteTypes::SqliteNotificationType type);
    void versionConfirmed(ZyrSqliteTypes::SqliteEventTypes event, const QString& version);

private slots:
    void checkEspInterface();
    void checkEspVersion();
    void validateEspVersion();
    void checkMcuInterface();
    void checkMcuVersion();
    void validateMcuVersion();
    void handleTimeout();
    void processInterfaceInterruptTimeout();

private:
    enum class Wait { None, EspVersion, EspValidation, McuVersion, McuValidation };

    void waitForInfos(Wait wait, void (DeviceInfoCollector::*changed)(), void (SwUpdateStartupCheck::*check)());
    void endWait();
    void pollTick(QTimer& timer, int& polls, bool up, const char* name, int next, int failed);
    void validateVersion(const QString& caller, const QString& expected, const QString& current,
                         ZyrSqliteTypes::SqliteEventTypes event, ZyrSqliteTypes::SqliteNotificationType failure,
                         int next, int failed);

    const SwUpdateIntervals& m_intervals;
    Peers m_peers;
    Wait m_wait = Wait::None;
    QTimer m_espInterfaceTimer;
    QTimer m_mcuInterfaceTimer;
    int m_espInterfacePolls = 0;
    int m_mcuInterfacePolls = 0;
    QTimer m_stepTimeoutTimer;
    QTimer m_interfaceInterruptTimer;
    QMetaObject::Connection m_infoConnection;
};
