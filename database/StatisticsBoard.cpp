/*
 * Turns the records of the statistics query into the rows QML shows. queryResults() marks the
 * query as running and hands the chosen period to SqliteInterface; processQueryFinish() or
 * processQueryAbort() later clears the mark. Rows are not updated in place: rebuildResults()
 * discards them and builds the whole list again from the database's current records. Each new row
 * copies m_queryRunning as its loading state, so the flag has to be right before a rebuild.
 */
#include "StatisticsBoard.h"

#include "RadioButtonMenuItem.h"
#include "SqliteInterface.h"
#include "StatisticsRecord.h"
#include "StoreChanged.h"

#include <QtQml>

#include <algorithm>
#include <cmath>

// Registered at program load; no QML file imports this module, the types are registered
// again by the program's own type registration.
int StatisticsBoard::statisticsBoardResult_typeId = qmlRegisterUncreatableType<StatisticsBoardResult>(
    "Statistics", 1, 0, "StatisticsBoardResult", QStringLiteral("StatisticsBoardResult could not be registered"));
int StatisticsBoard::radioButtonMenuItem_typeId = qmlRegisterUncreatableType<RadioButtonMenuItem>(
    "Statistics", 1, 0, "RadioButtonMenuItem", QStringLiteral("RadioButtonMenuItem could not be registered"));

namespace {

const QString kCounters = QStringLiteral("COUNTERS");
const QString kDiscUsage = QStringLiteral("Disc Usage");

// The list property's data pointer is the address of a QList member of the board, so T must match
// that list's element type; the cast from void* checks nothing.
template <typename T>
int listCount(QQmlListProperty<T>* list)
{
    return static_cast<const QList<T*>*>(list->data)->count();
}

template <typename T>
T* listAt(QQmlListProperty<T>* list, int index)
{
    // An index outside the list yields a null object instead of an out-of-range read.
    const auto* items = static_cast<const QList<T*>*>(list->data);
    return index >= 0 && index < items->count() ? items->at(index) : nullptr;
}

} // namespace

StatisticsBoard::StatisticsBoard(QObject* parent)
    : QObject(parent)
    , m_periodTypes(
          { TimePeriod::TODAY, TimePeriod::CURRENT_WEEK, TimePeriod::CURRENT_MONTH, TimePeriod::CURRENT_YEAR })
{
    // Choices are appended in the order of m_periodTypes, so one index serves both lists. The
    // board is their parent and deletes them.
    for (TimePeriod::TimePeriodType type : qAsConst(m_periodTypes)) {
        auto* choice = new RadioButtonMenuItem(TimePeriod::name(type), this);
        choice->setKey(TimePeriod::shortcut(type));
        m_periodChoices.append(choice);
    }
}

StatisticsBoard::~StatisticsBoard() = default;

void StatisticsBoard::create(SqliteInterface* database)
{
    // Only the pointer is kept. No signal is connected here, so the two process slots have to be
    // connected from outside the class.
    m_database = database;
}

QQmlListProperty<StatisticsBoardResult> StatisticsBoard::qlpResults()
{
    // Only count and at are supplied, so QML can read the list but not append to it or clear it.
    return QQmlListProperty<StatisticsBoardResult>(this, &m_results, &listCount<StatisticsBoardResult>,
                                                   &listAt<StatisticsBoardResult>);
}

QQmlListProperty<RadioButtonMenuItem> StatisticsBoard::qlpPeriodChoices()
{
    return QQmlListProperty<RadioButtonMenuItem>(this, &m_periodChoices, &listCount<RadioButtonMenuItem>,
                                                 &listAt<RadioButtonMenuItem>);
}

void StatisticsBoard::setPeriodChoicesIndex(int index)
{
    // The index is passed on unchecked; currentPeriodType() copes with one outside the list.
    Runel::storeChanged(this, m_periodChoicesIndex, index, &StatisticsBoard::periodChoicesIndexChanged);
}

TimePeriod::TimePeriodType StatisticsBoard::currentPeriodType() const
{
    // The index may come from the stored settings: never read outside the list.
    if (m_periodChoicesIndex < 0 || m_periodChoicesIndex >= m_periodTypes.count())
        return m_periodTypes.first();
    return m_periodTypes.at(m_periodChoicesIndex);
}

void StatisticsBoard::setDiskUsageMaxHours(int maxHours)
{
    // Existing rows keep their old bar; the new limit shows at the next rebuildResults().
    m_diskUsageMaxHours = maxHours;
}

void StatisticsBoard::setErrorText(const QString& text)
{
    Runel::storeChanged(this, m_errorText, text, &StatisticsBoard::errorTextChanged);
}

void StatisticsBoard::queryResults()
{
    if (m_queryRunning && m_database) {
        // A new period replaces the running query: its abort is no error for the page.
        m_restarting = true;
        // m_restarting is set only for the duration of this call, so processQueryAbort() stays
        // silent for an abort reported before the call returns.
        m_database->abortQueryStatistics();
        m_restarting = false;
    }

    TimePeriod period(currentPeriodType());
    // Set before the rebuild so that the new rows are created as loading, and after the abort,
    // whose slot clears the flag.
    m_queryRunning = true;
    rebuildResults();
    setErrorText(QString());

    // Fails without a database as well as when the query cannot be started; both show the same
    // text.
    if (!m_database || !m_database->startQueryStatisticsResult(period)) {
        m_queryRunning = false;
        setErrorText(QStringLiteral("Error during query!"));
    }
}

void StatisticsBoard::processQueryFinish()
{
    // Cleared first, or the rebuilt rows would still be marked as loading.
    m_queryRunning = false;
    rebuildResults();
}

void StatisticsBoard::processQueryAbort()
{
    m_queryRunning = false;
    // On a restart queryResults() itself rebuilds the rows and clears the error text right
    // afterwards.
    if (m_restarting)
        return;
    rebuildResults();
    setErrorText(QStringLiteral("Query aborted!"));
}

QString StatisticsBoard::formatShots(quint64 shots)
{
    // The escape is the multiplication sign: 12 shots give "12×".
    return QStringLiteral("%1\u00D7").arg(shots);
}

// Leaves out leading units that are zero but keeps those below the largest one: 3725 gives " 1h 2m
// 5s", 3600 gives " 1h 0m 0s" and 0 gives " 0s". Each part brings its own space, so the text
// starts with one.
QString StatisticsBoard::formatTime(quint64 seconds)
{
    QString text;
    if (seconds >= 3600)
        text += QStringLiteral(" %1h").arg(seconds / 3600);
    if (seconds >= 60)
        text += QStringLiteral(" %1m").arg((seconds % 3600) / 60);
    text += QStringLiteral(" %1s").arg(seconds % 60);
    return text;
}

// Rounds up to whole hours: 360000 hundredths are exactly 1 hour, 360001 already count as 2, and 0
// stays 0.
int StatisticsBoard::discUsageHours(unsigned grindTime100ths)
{
    return static_cast<int>(std::ceil(grindTime100ths / 100.0 / 60.0 / 60.0));
}

StatisticsBoardResult* StatisticsBoard::addRow(const QString& section, const QString& key, const QString& value,
                                               int iconIndex)
{
    // The row is returned so that the caller can still add a bar before resultsChanged() is
    // emitted.
    auto* row = new StatisticsBoardResult(key, value, section, iconIndex, m_queryRunning, this);
    m_results.append(row);
    return row;
}

void StatisticsBoard::rebuildResults()
{
    // QML may still hold the old rows, so they are deleted from the event loop, after
    // resultsChanged() has announced the new list.
    for (StatisticsBoardResult* row : qAsConst(m_results))
        row->deleteLater();
    m_results.clear();

    // Static because the reference below is bound to it when there is no database; the summaries
    // then show zeros.
    static const QList<StatisticsRecord> noRecords;
    const QList<StatisticsRecord>& records = m_database ? m_database->statisticsResult() : noRecords;

    addSummary(records, kCounters, QStringLiteral("LIFETIME"));
    // Follows the counter summary directly so that the rows of the LIFETIME section stay together.
    addDiscUsage(records);
    addSummary(records, QStringLiteral("*"), QStringLiteral("SUMMARY"));
    addSummary(records, QStringLiteral("CLASSIC"), QStringLiteral("CLASSIC MODE"));
    addSummary(records, QStringLiteral("TIME"), QStringLiteral("TIME MODE"));
    addRecipeRows(records, QStringLiteral("TIME"), QStringLiteral("TIME MODE"));
    addSummary(records, QStringLiteral("LIBRARY"), QStringLiteral("LIBRARY MODE"));
    addRecipeRows(records, QStringLiteral("LIBRARY"), QStringLiteral("LIBRARY MODE"));
    addRow(QStringLiteral("LIBRARY MODE"), QString(), QString(), 0);

    emit resultsChanged();
}

void StatisticsBoard::addSummary(const QList<StatisticsRecord>& records, const QString& mode, const QString& section)
{
    const bool allModes = mode == QLatin1String("*");
    quint64 shots = 0;
    quint64 time100ths = 0;
    for (const StatisticsRecord& record : records) {
        // "*" takes every mode except the counters, which would otherwise be added on top of the
        // recipes' own grinds.
        const bool counted = allModes ? record.modeName() != kCounters : record.modeName() == mode;
        // Disc usage has its own row in addDiscUsage() and must not enter the totals.
        if (!counted || record.name() == kDiscUsage)
            continue;
        shots += record.shotsNum();
        time100ths += record.grindTime100ths();
    }
    // Hundredths are summed before the division, so fractions are not lost per record: 150 and 170
    // give 3 s, not 1 s plus 1 s.
    addRow(section, QStringLiteral("Shots"), formatShots(shots), 0);
    addRow(section, QStringLiteral("Grind Time"), formatTime(time100ths / 100), 0);
}

void StatisticsBoard::addDiscUsage(const QList<StatisticsRecord>& records)
{
    const auto found = std::find_if(records.cbegin(), records.cend(), [](const StatisticsRecord& record) {
        return record.modeName() == kCounters && record.name() == kDiscUsage;
    });
    if (found == records.cend()) {
        // Without a record the row still appears, with no value and an empty bar. The return keeps
        // the end iterator from being dereferenced below.
        addRow(QStringLiteral("LIFETIME"), kDiscUsage, QString(), 0)->setBar(0.0, 0.8);
        return;
    }
    const int used = discUsageHours(found->grindTime100ths());
    // The second line is the signed distance to the limit. With a limit of 120, 30 used hours give
    // "30h" over "-90h" and a bar of 0.25; 150 give "150h" over "+30h" and a bar capped at 1.0.
    const QString value
        = QStringLiteral("%1h").arg(used) + QLatin1Char('\n') + QString::asprintf("%+dh", used - m_diskUsageMaxHours);
    // The setting never holds less than 1 hour; a smaller value shows a full bar, not a division by zero.
    const double fraction = m_diskUsageMaxHours > 0
        ? static_cast<double>(std::min(used, m_diskUsageMaxHours)) / m_diskUsageMaxHours
        : 1.0;
    addRow(QStringLiteral("LIFETIME"), found->name(), value, 0)->setBar(fraction, 0.8);
}

void StatisticsBoard::addRecipeRows(const QList<StatisticsRecord>& records, const QString& mode, const QString& section)
{
    for (const StatisticsRecord& record : records) {
        if (record.modeName() != mode)
            continue;
        // Rows keep the order of the records. 12 shots and 9050 hundredths give "12×" over " 1m
        // 30s"; the porta filter index selects the icon.
        addRow(section, record.name(),
               formatShots(record.shotsNum()) + QLatin1Char('\n') + formatTime(record.grindTime100ths() / 100),
               record.portaFilterIndex());
    }
}
