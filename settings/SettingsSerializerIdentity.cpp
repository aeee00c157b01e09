// Roles with their audit events, PINs, automatic logout, grinder identity, the Wi-Fi
// access point and setting the clock.
#include "SettingsLog.h"
#include "SettingsSerializer.h"

#include "PlatformRunner.h"
#include "SqliteInterface.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace {

const char* const AccessPointAddress = "192.168.4.1";

bool clockProgramSucceeded(const QString& program, const QStringList& arguments)
{
    const Runel::PlatformRunner::Result result = Runel::PlatformRunner::run(program, arguments);
    if (!result.succeeded())
        qCWarning(lcSettings) << "SettingsSerializer:" << program << "failed, exit code" << result.exitCode;
    return result.succeeded();
}

} // namespace

void SettingsSerializer::addRoleEvent(int nEventId)
{
    if (m_sqliteInterface)
        m_sqliteInterface->addEvent(nEventId, QString());
}

void SettingsSerializer::addClockEvent(int nEventId, const QString& strContext)
{
    if (m_sqliteInterface)
        m_sqliteInterface->addEvent(static_cast<ZyrSqliteTypes::SqliteEventTypes>(nEventId), QString(),
                                    ZyrSqliteTypes::SqliteNotificationType_UNKNOWN, strContext);
}

void SettingsSerializer::setCurrentLoggedInUserRole(ZyrGlobals::UserRole nRole)
{
    if (nRole == m_currentLoggedInUserRole)
        return;

    switch (m_currentLoggedInUserRole) {
    case ZyrGlobals::StoreOwner:
        addRoleEvent(ZyrSqliteTypes::SqliteEventType_OWNER_LOGOUT);
        break;
    case ZyrGlobals::Technician:
        addRoleEvent(ZyrSqliteTypes::SqliteEventType_TECHNICIAN_LOGOUT);
        break;
    default:
        break;
    }
    switch (nRole) {
    case ZyrGlobals::StoreOwner:
        addRoleEvent(ZyrSqliteTypes::SqliteEventType_OWNER_LOGIN);
        break;
    case ZyrGlobals::Technician:
        addRoleEvent(ZyrSqliteTypes::SqliteEventType_TECHNICIAN_LOGIN);
        break;
    default:
        break;
    }

    m_currentLoggedInUserRole = nRole;
    emit currentLoggedInUserRoleChanged();
}

void SettingsSerializer::userAutoLogout()
{
    // With automatic logout off only the owner may stay logged in across a restart.
    const bool bLogout = m_autoLogoutEnable ? m_currentLoggedInUserRole != ZyrGlobals::NoRole
                                            : m_currentLoggedInUserRole == ZyrGlobals::Technician;
    if (!bLogout)
        return;
    setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
    saveSettings();
}

void SettingsSerializer::setGrinderName(const QString& strName)
{
    if (m_grinderName == strName)
        return;
    m_grinderName = strName;
    emit grinderNameChanged();
    // The access point carries the grinder's name.
    setWifiApSsid(strName);
}

void SettingsSerializer::setWifiApSsid(const QString& strSsid)
{
    if (m_wifiApSsid == strSsid)
        return;
    m_wifiApSsid = strSsid;
    emit wifiApSsidChanged();
    if (m_wifiDriver)
        m_wifiDriver->setApSsid(strSsid);
}

void SettingsSerializer::setWifiApPassword(const QString& strPassword)
{
    if (m_wifiApPassword == strPassword)
        return;
    m_wifiApPassword = strPassword;
    emit wifiApPasswordChanged();
    if (m_wifiDriver)
        m_wifiDriver->setApPassword(strPassword);
}

void SettingsSerializer::applyWifiSettingsToDriver()
{
    if (!m_wifiDriver)
        return;
    m_wifiDriver->setConfig(m_wifiMode, m_wifiApSsid, m_wifiApPassword, QLatin1String(AccessPointAddress), QString(),
                            QString(), true, QString(), QString(), QString(), QString());
}

bool SettingsSerializer::updateStandardGrinderData()
{
    qCInfo(lcSettings) << "updateStandardGrinderData()";
    if (!m_deviceInfoCollector)
        return false;

    const QString strSerialNo = m_deviceInfoCollector->zyrUiSerialNo();
    bool bFilled = false;
    if (m_grinderName.isEmpty()) {
        setGrinderName(QStringLiteral("QO-Sivra-%1").arg(strSerialNo));
        bFilled = true;
    }
    if (m_wifiApPassword.isEmpty()) {
        setWifiApPassword(QString(m_productDefaults.apPasswordWord + QLatin1String("%1")).arg(strSerialNo.right(4)));
        bFilled = true;
    }
    return bFilled;
}

QString SettingsSerializer::userRoleToString(ZyrGlobals::UserRole nRole)
{
    switch (nRole) {
    case ZyrGlobals::NoRole:
        return QStringLiteral("None");
    case ZyrGlobals::StoreOwner:
        return QStringLiteral("Store Owner");
    case ZyrGlobals::Technician:
        return QStringLiteral("Technician");
    }
    return QStringLiteral("?");
}

// Runs `date` with the checked arguments (an empty list: the text was refused), then
// `hwclock`; writes the event once when the system clock was set.
SettingsSerializer::ClockResult SettingsSerializer::setClock(const char* method, const QStringList& dateArguments,
                                                             int nEventId, const QString& strContext)
{
    if (dateArguments.isEmpty() || !clockProgramSucceeded(QStringLiteral("date"), dateArguments)) {
        qCCritical(lcSettings).noquote()
            << QStringLiteral("SettingsSerializer::%1() Failed to change date time").arg(QLatin1String(method));
        return CLOCK_NOT_SET;
    }
    const bool bHardwareClockSet = clockProgramSucceeded(QStringLiteral("hwclock"), { QStringLiteral("--systohc") });
    if (!bHardwareClockSet)
        qCCritical(lcSettings).noquote()
            << QStringLiteral("SettingsSerializer::%1() Hardware clock not written").arg(QLatin1String(method));
    addClockEvent(nEventId, strContext);
    return bHardwareClockSet ? CLOCK_SET : CLOCK_SET_HWCLOCK_NOT_WRITTEN;
}

// The text comes from the date screen as "yyyy-MM-dd"; it is checked as data and handed
// to `date` as one argument, never through a shell.
SettingsSerializer::ClockResult SettingsSerializer::setMachineDate(QString strDate)
{
    const QString strOldDate = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));

    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    const bool bValid
        = pattern.match(strDate).hasMatch() && QDate::fromString(strDate, QStringLiteral("yyyy-MM-dd")).isValid();

    QStringList arguments;
    if (bValid)
        arguments
            = QStringList{ QStringLiteral("-s"),
                           strDate + QLatin1Char(' ') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) };
    return setClock("setMachineDate", arguments, ZyrSqliteTypes::SqliteEventType_CHANGE_DATE,
                    QStringLiteral("from %1 to %2").arg(strOldDate, strDate));
}

// The time screen passes hour and minute without leading zeros, e.g. "7:5".
SettingsSerializer::ClockResult SettingsSerializer::setMachineTime(QString strTime)
{
    const QString strOldTime = QTime::currentTime().toString(QStringLiteral("HH:mm"));

    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2}):([0-9]{1,2})")));
    const QRegularExpressionMatch match = pattern.match(strTime);
    const bool bValid = match.hasMatch() && match.captured(1).toInt() <= 23 && match.captured(2).toInt() <= 59;

    QStringList arguments;
    if (bValid)
        arguments = QStringList{ QStringLiteral("+%T"), QStringLiteral("-s"), strTime };
    return setClock("setMachineTime", arguments, ZyrSqliteTypes::SqliteEventType_CHANGE_TIME,
                    QStringLiteral("from %1 to %2").arg(strOldTime, strTime));
}
