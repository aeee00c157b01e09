/*
 * Fills a row's texts and loading state on construction and its bar in a separate step, as most
 * rows have none.
 */
#include "StatisticsBoardResult.h"

StatisticsBoardResult::StatisticsBoardResult(const QString& key, const QString& value, const QString& sectionTitle,
                                             int iconIndex, bool isLoading, QObject* parent)
    : QObject(parent)
    , m_key(key)
    , m_value(value)
    , m_sectionTitle(sectionTitle)
    , m_iconIndex(iconIndex)
    , m_isLoading(isLoading)
{
}

void StatisticsBoardResult::setBar(double currentPercentage, double criticalPercentage)
{
    // Both values are stored as given; the caller keeps them within range.
    m_hasBar = true;
    m_barCurrentPercentage = currentPercentage;
    m_barCriticalPercentage = criticalPercentage;
}
