// Roles with their audit events, PINs, automatic logout, grinder identity, the Wi-Fi
// access point and setting the clock.
#include "SettingsLog.h"
#include "SettingsSerializer.h"

#include "PlatformRunner.h"
#include "SqliteInterface.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimer>

namespace {

// Fixed in the program and not a setting; applyWifiSettingsToDriver() hands it to the driver with
// each whole configuration.
const char* const AccessPointAddress = "192.168.4.1";

// A clock program that hangs is given up after this.
const int ClockProgramTimeoutMs = 30000;

// Logs a failure under the program's name and passes the outcome on, so the callbacks of both
// clock programs can branch on it directly.
bool clockProgramSucceeded(const QString& program, const Runel::PlatformRunner::Result& result)
{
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

// The id arrives as a plain int because the class header only forward declares the database class;
// the cast restores the enum type here. The context holds the old and the new value.
void SettingsSerializer::addClockEvent(int nEventId, const QString& strContext)
{
    if (m_sqliteInterface)
        m_sqliteInterface->addEvent(static_cast<ZyrSqliteTypes::SqliteEventTypes>(nEventId), QString(),
                                    ZyrSqliteTypes::SqliteNotificationType_UNKNOWN, strContext);
}

// Changing straight from owner to technician writes the owner's logout first and the technician's
// login second. Setting the role already held writes no event and sends no signal, so repeated
// calls do not fill the audit log. Nothing is saved here; userAutoLogout() does that itself.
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

    // Assigned only after the logout event, which is chosen by the old role, and before the
    // signal, so that handlers read the new one.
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
    // Saved at once so that the next start does not bring the ended role back.
    saveSettings();
}

// A new name travels on through setWifiApSsid() to the Wi-Fi driver. An unchanged name returns
// before that, so it does not touch an SSID that was set separately.
void SettingsSerializer::setGrinderName(const QString& strName)
{
    if (m_grinderName == strName)
        return;
    m_grinderName = strName;
    emit grinderNameChanged();
    // The access point carries the grinder's name.
    setWifiApSsid(strName);
}

// The early return matters because each driver call sends the whole Wi-Fi configuration. The
// member is stored and signalled even without a driver.
void SettingsSerializer::setWifiApSsid(const QString& strSsid)
{
    if (m_wifiApSsid == strSsid)
        return;
    m_wifiApSsid = strSsid;
    emit wifiApSsidChanged();
    if (m_wifiDriver)
        m_wifiDriver->setApSsid(strSsid);
}

// Like setWifiApSsid(), this does not write the settings file; saving is left to the caller.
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
    // The arguments after the address belong to the station: name, password, DHCP switch, static
    // address, gateway, netmask and DNS. Nine of the eleven parameters are strings, so a swapped
    // pair would still compile.
    m_wifiDriver->setConfig(m_wifiMode, m_wifiApSsid, m_wifiApPassword, QLatin1String(AccessPointAddress), QString(),
                            QString(), true, QString(), QString(), QString(), QString());
}

// Returns true when something was filled in and so needs saving, which create() relies on. Name
// and password are checked separately, so a value already present is kept.
bool SettingsSerializer::updateStandardGrinderData()
{
    qCInfo(lcSettings) << "updateStandardGrinderData()";
    if (!m_deviceInfoCollector)
        return false;

    const QString strSerialNo = m_deviceInfoCollector->zyrUiSerialNo();
    bool bFilled = false;
    if (m_grinderName.isEmpty()) {
        // A serial number "12345678" gives "QO-Sivra-12345678", and setGrinderName() makes it the
        // SSID as well.
        setGrinderName(QStringLiteral("QO-Sivra-%1").arg(strSerialNo));
        bFilled = true;
    }
    if (m_wifiApPassword.isEmpty()) {
        // With the word "abcd" and the serial number "12345678" this gives "abcd5678"; a serial
        // number shorter than four characters is taken whole. The word was checked to be letters
        // only, so it cannot bring a placeholder of its own into arg().
        setWifiApPassword(QString(m_productDefaults.apPasswordWord + QLatin1String("%1")).arg(strSerialNo.right(4)));
        bFilled = true;
    }
    return bFilled;
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// newly added role. A number outside the enum ends at "?".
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

// Returns before the text is checked; a refused date is reported later by machineDateResult with
// CLOCK_NOT_SET.
void SettingsSerializer::setMachineDate(QString strDate)
{
    queueClockRequest({ true, strDate });
}

void SettingsSerializer::setMachineTime(QString strTime)
{
    queueClockRequest({ false, strTime });
}

// Only a request that finds the queue empty starts the work; later ones are started by
// finishClockRequest(). The zero timer lets this call return first, so even a text refused without
// running a program is answered outside the call.
void SettingsSerializer::queueClockRequest(const ClockRequest& request)
{
    m_clockRequests.append(request);
    if (m_clockRequests.size() == 1)
        QTimer::singleShot(0, this, &SettingsSerializer::startClockRequest);
}

// A date comes from the date screen as "yyyy-MM-dd", a time from the time screen as hour and
// minute without leading zeros, e.g. "7:5". The text is checked as data and handed to `date`
// as one argument, never through a shell; an empty argument list means it was refused. The
// old value and the time of day kept are read when the request's turn comes.
void SettingsSerializer::startClockRequest()
{
    // This reference ends when finishClockRequest() removes the entry, which can happen inside
    // notSet() below. The callbacks therefore capture copies and never the request itself.
    const ClockRequest& request = m_clockRequests.first();
    const char* method = request.bDate ? "setMachineDate" : "setMachineTime";
    QStringList arguments;
    int nEventId = 0;
    QString strOld;
    if (request.bDate) {
        nEventId = ZyrSqliteTypes::SqliteEventType_CHANGE_DATE;
        strOld = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        static const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
        // The pattern checks the shape and QDate the calendar: "2023-02-30" matches the pattern
        // but is refused as a date. The current time of day is added because `date` given a date
        // alone would set the clock to midnight.
        if (pattern.match(request.strText).hasMatch()
            && QDate::fromString(request.strText, QStringLiteral("yyyy-MM-dd")).isValid())
            arguments = QStringList{ QStringLiteral("-s"),
                                     request.strText + QLatin1Char(' ')
                                         + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) };
    } else {
        nEventId = ZyrSqliteTypes::SqliteEventType_CHANGE_TIME;
        strOld = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        static const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2}):([0-9]{1,2})")));
        const QRegularExpressionMatch match = pattern.match(request.strText);
        // "7:5" is accepted as hour 7 and minute 5, "24:00" is refused by its hour. With one or
        // two digits each, toInt() cannot fail.
        if (match.hasMatch() && match.captured(1).toInt() <= 23 && match.captured(2).toInt() <= 59)
            arguments = QStringList{ QStringLiteral("+%T"), QStringLiteral("-s"), request.strText };
    }
    // The new value is recorded as it was given, for example "from 07:30 to 7:5". Both texts are
    // inserted by one arg() call, so a "%1" inside a refused text is not replaced in turn.
    const QString strContext = QStringLiteral("from %1 to %2").arg(strOld, request.strText);

    // The audit records every attempt, a refused or failed one too.
    const auto notSet
        = [this, method, nEventId, strContext] {
              qCCritical(lcSettings).noquote()
                  << QStringLiteral("SettingsSerializer::%1() Failed to change date time").arg(QLatin1String(method));
              addClockEvent(nEventId, strContext);
              finishClockRequest(CLOCK_NOT_SET);
          };
    if (arguments.isEmpty()) {
        notSet();
        return;
    }
    // Each path from here has to reach finishClockRequest() once, through writeHardwareClock() or
    // through notSet(). Otherwise the request would stay first and block the ones behind it.
    Runel::PlatformRunner::runAsync(
        this, QStringLiteral("date"), arguments, ClockProgramTimeoutMs,
        [this, method, nEventId, strContext, notSet](const Runel::PlatformRunner::Result& result) {
            if (clockProgramSucceeded(QStringLiteral("date"), result))
                writeHardwareClock(method, nEventId, strContext);
            else
                notSet();
        });
}

// The system clock is set: copy it to the hardware clock; the event is written either way.
void SettingsSerializer::writeHardwareClock(const char* method, int nEventId, const QString& strContext)
{
    // The hardware clock runs on while the device is off, so without this copy the new time would
    // be lost at the next power cut.
    Runel::PlatformRunner::runAsync(
        this, QStringLiteral("hwclock"), { QStringLiteral("--systohc") }, ClockProgramTimeoutMs,
        [this, method, nEventId, strContext](const Runel::PlatformRunner::Result& result) {
            const bool bHardwareClockSet = clockProgramSucceeded(QStringLiteral("hwclock"), result);
            if (!bHardwareClockSet)
                qCCritical(lcSettings).noquote()
                    << QStringLiteral("SettingsSerializer::%1() Hardware clock not written").arg(QLatin1String(method));
            addClockEvent(nEventId, strContext);
            // A failure here still reports that the system clock was set, since `date` had
            // succeeded before.
            finishClockRequest(bHardwareClockSet ? CLOCK_SET : CLOCK_SET_HWCLOCK_NOT_WRITTEN);
        });
}

void SettingsSerializer::finishClockRequest(ClockResult result)
{
    // The request stays first while its result is told, so one queued from a handler waits.
    if (m_clockRequests.first().bDate)
        emit machineDateResult(result);
    else
        emit machineTimeResult(result);
    // If the entry were removed before the signal, a handler queueing into the empty list would
    // start its request, and the check below would start the same one again.
    m_clockRequests.removeFirst();
    // Started by timer and not called directly, so a row of refused requests does not nest one
    // call inside the other.
    if (!m_clockRequests.isEmpty())
        QTimer::singleShot(0, this, &SettingsSerializer::startClockRequest);
}
