#pragma once

#include <QObject>

#include <functional>

class SqliteInterface;

// Wear of the grinding discs: the database counter DISC_USAGE_TIME (1/100 s) against the
// configured disc lifetime in hours; warning at the lifetime, pre-warning at 80 % of it.
class DiskUsageTime : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int maxDiscUsageTimeHours READ maxDiscUsageTimeHours NOTIFY maxDiscUsageTimeHoursChanged)

public:
    static constexpr int kDefaultMaxDiscUsageTimeHours = 120;

    explicit DiskUsageTime(QObject* parent = nullptr);

    // currentUserRole returns the logged-in role (0 none, 1 store owner, 2 technician);
    // only those two may reset the counter.
    void create(SqliteInterface* pSqliteInterface, std::function<int()> currentUserRole = {});

    int maxDiscUsageTimeHours() const { return m_maxDiscUsageTimeHours; }

    // The counter in 1/100 s, -1 when it cannot be read.
    Q_INVOKABLE int readDiscUsageTimeX100Secs();
    bool isWarningActive();
    bool isPreWarningActive();
    // Zeroes the counter after a disc change and logs DISC_USAGE_TIME_RESET; refused (false)
    // unless a store owner or technician is logged in.
    Q_INVOKABLE bool reset();

public slots:
    void setMaxDiscUsageTimeHours(int nMaxHours);

signals:
    void maxDiscUsageTimeHoursChanged();

private:
    int completedHours();

    SqliteInterface* m_pSqliteInterface = nullptr;
    std::function<int()> m_currentUserRole;
    int m_maxDiscUsageTimeHours = kDefaultMaxDiscUsageTimeHours;
};
