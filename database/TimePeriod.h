#pragma once

#include <QDate>
#include <QObject>
#include <QString>

// A statistics period by name, with its first and last calendar day (both inclusive).
class TimePeriod : public QObject
{
    Q_OBJECT

public:
    // Fixed underlying type: a stored index can hold any int, which must stay a valid value.
    enum TimePeriodType : int {
        TODAY = 0,
        YESTERDAY = 1,
        CURRENT_WEEK = 2,
        CURRENT_MONTH = 3,
        CURRENT_YEAR = 4,
        LAST_WEEK = 5,
        LAST_MONTH = 6,
        LAST_YEAR = 7
    };
    Q_ENUM(TimePeriodType)

    explicit TimePeriod(TimePeriodType type);

    TimePeriodType timePeriodType() const { return m_type; }
    Q_INVOKABLE QString name() const;
    Q_INVOKABLE QString shortcut() const;
    QDate fromDate() const { return m_fromDate; }
    QDate toDate() const { return m_toDate; }

    // Recomputes both days for today's local date.
    void update(bool startOfWeekSunday);
    // The same for a given day; an invalid or unknown period leaves both days null.
    void update(bool startOfWeekSunday, const QDate& today);

    static QString name(TimePeriodType type);
    static QString shortcut(TimePeriodType type);

private:
    TimePeriodType m_type;
    QDate m_fromDate;
    QDate m_toDate;
};
