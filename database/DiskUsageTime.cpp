/*
 * Turns the disc usage counter kept in the database into whole hours and compares them with a
 * configurable limit. Both warnings read the counter anew on each call, so no wear value is cached
 * here. create() supplies the database interface and the role callback; before it, the counter
 * reads as -1 and reset() is refused.
 */
#include "DiskUsageTime.h"

#include "DatabaseLog.h"
#include "SqliteInterface.h"

#include <limits>

namespace {
// 100 hundredths times 3600 seconds.
constexpr int kHundredthsPerHour = 360000;
constexpr int kRoleStoreOwner = 1;
constexpr int kRoleTechnician = 2;
} // namespace

DiskUsageTime::DiskUsageTime(QObject* parent)
    : QObject(parent)
{
}

void DiskUsageTime::create(SqliteInterface* pSqliteInterface, std::function<int()> currentUserRole)
{
    m_pSqliteInterface = pSqliteInterface;
    m_currentUserRole = std::move(currentUserRole);
}

void DiskUsageTime::setMaxDiscUsageTimeHours(int nMaxHours)
{
    // With a limit of 0 the warning would be on even for new discs, so such values are ignored.
    if (nMaxHours <= 0 || nMaxHours == m_maxDiscUsageTimeHours)
        return;
    m_maxDiscUsageTimeHours = nMaxHours;
    emit maxDiscUsageTimeHoursChanged();
}

int DiskUsageTime::readDiscUsageTimeX100Secs()
{
    if (!m_pSqliteInterface)
        return -1;
    unsigned int value = 0;
    if (!m_pSqliteInterface->queryCounter(ZyrSqliteTypes::SqliteCounter_DISC_USAGE_TIME, value))
        return -1;
    // Past the int range (about 5965 h) the discs are worn anyway: never wrap to a negative.
    if (value > unsigned(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(value);
}

int DiskUsageTime::completedHours()
{
    const int value = readDiscUsageTimeX100Secs();
    // Rounded down: 359999 gives 0 hours, 360000 gives 1. An unreadable counter counts as 0.
    return value < 0 ? 0 : value / kHundredthsPerHour;
}

bool DiskUsageTime::isWarningActive()
{
    return completedHours() >= m_maxDiscUsageTimeHours;
}

bool DiskUsageTime::isPreWarningActive()
{
    // The threshold is cut to whole hours: a limit of 120 gives 96, and 121 (96.8) gives 96 too.
    return completedHours() >= int(m_maxDiscUsageTimeHours * 0.8);
}

bool DiskUsageTime::reset()
{
    // Without a callback the role is 0, which is refused below.
    const int role = m_currentUserRole ? m_currentUserRole() : 0;
    if (role != kRoleStoreOwner && role != kRoleTechnician) {
        qCWarning(lcDb) << "DiskUsageTime::reset() refused, no store owner or technician logged in";
        return false;
    }
    if (!m_pSqliteInterface)
        return false;
    const bool ok = m_pSqliteInterface->resetCounter(ZyrSqliteTypes::SqliteCounter_DISC_USAGE_TIME);
    m_pSqliteInterface->addEvent(ZyrSqliteTypes::SqliteEventType_DISC_USAGE_TIME_RESET);
    return ok;
}
