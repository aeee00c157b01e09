/*
 * Turns a period type into display texts and into a first and last day relative to a given date.
 * The constructor only stores the type, so both days stay null until update() has run, and they do
 * not move on when the date changes; update() must be called again for that. The one-argument
 * update() passes the local date to the two-argument form, which does the arithmetic by stepping
 * back whole days from today.
 */
#include "TimePeriod.h"

TimePeriod::TimePeriod(TimePeriodType type)
    : QObject(nullptr)
    , m_type(type)
{
}

QString TimePeriod::name() const
{
    return name(m_type);
}

QString TimePeriod::shortcut() const
{
    return shortcut(m_type);
}

QString TimePeriod::name(TimePeriodType type)
{
    switch (type) {
    case TODAY:
        return QStringLiteral("Today");
    case YESTERDAY:
        return QStringLiteral("Yesterday");
    case CURRENT_WEEK:
        return QStringLiteral("Current Week");
    case CURRENT_MONTH:
        return QStringLiteral("Current Month");
    case CURRENT_YEAR:
        return QStringLiteral("Current Year");
    case LAST_WEEK:
        return QStringLiteral("Last Week");
    case LAST_MONTH:
        return QStringLiteral("Last Month");
    case LAST_YEAR:
        return QStringLiteral("Last Year");
    }
    return QStringLiteral("Unknown");
}

// The "previous" shortcuts carry a minus sign (U+2212), not a hyphen.
QString TimePeriod::shortcut(TimePeriodType type)
{
    switch (type) {
    case TODAY:
        return QStringLiteral("D");
    case YESTERDAY:
        return QStringLiteral("D\u2212");
    case CURRENT_WEEK:
        return QStringLiteral("W");
    case CURRENT_MONTH:
        return QStringLiteral("M");
    case CURRENT_YEAR:
        return QStringLiteral("Y");
    case LAST_WEEK:
        return QStringLiteral("W\u2212");
    case LAST_MONTH:
        return QStringLiteral("M\u2212");
    case LAST_YEAR:
        return QStringLiteral("Y\u2212");
    }
    return QStringLiteral("U");
}

void TimePeriod::update(bool startOfWeekSunday)
{
    update(startOfWeekSunday, QDate::currentDate());
}

void TimePeriod::update(bool startOfWeekSunday, const QDate& today)
{
    // Clearing first means an early return or a type without a case leaves null days, not those of
    // an earlier call.
    m_fromDate = QDate();
    m_toDate = QDate();
    if (!today.isValid())
        return;

    // Day in the week, 1 for the week's first day to 7 for its last.
    const int dayOfWeek = startOfWeekSunday ? today.dayOfWeek() % 7 + 1 : today.dayOfWeek();

    switch (m_type) {
    case TODAY:
        m_fromDate = today;
        m_toDate = today;
        break;
    case YESTERDAY:
        m_fromDate = today.addDays(-1);
        m_toDate = m_fromDate;
        break;
    // The current periods end today, not at the end of the week, month or year.
    case CURRENT_WEEK:
        m_fromDate = today.addDays(-(dayOfWeek - 1));
        m_toDate = today;
        break;
    case CURRENT_MONTH:
        m_fromDate = today.addDays(-(today.day() - 1));
        m_toDate = today;
        break;
    case CURRENT_YEAR:
        m_fromDate = today.addDays(-(today.dayOfYear() - 1));
        m_toDate = today;
        break;
    // With a Sunday start, a Wednesday has dayOfWeek 4: four days back is Saturday, six more the
    // Sunday before.
    case LAST_WEEK:
        m_toDate = today.addDays(-dayOfWeek);
        m_fromDate = m_toDate.addDays(-6);
        break;
    // On the 10th, ten days back is the previous month's last day, whose own day number then leads
    // to its 1st.
    case LAST_MONTH:
        m_toDate = today.addDays(-today.day());
        m_fromDate = m_toDate.addDays(-(m_toDate.day() - 1));
        break;
    case LAST_YEAR:
        m_toDate = today.addDays(-today.dayOfYear());
        m_fromDate = m_toDate.addDays(-(m_toDate.dayOfYear() - 1));
        break;
    }
}
