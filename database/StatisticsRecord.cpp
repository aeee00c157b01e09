/*
 * Makes a QObject copyable so that records can be kept by value in a QList; QObject forbids
 * copying, so the fields are copied by hand.
 */
#include "StatisticsRecord.h"

StatisticsRecord::StatisticsRecord(QObject* parent)
    : QObject(parent)
{
}

// The copy joins the original's parent.
StatisticsRecord::StatisticsRecord(const StatisticsRecord& other)
    : QObject(other.parent())
    , m_portaFilterIndex(other.m_portaFilterIndex)
    , m_modeName(other.m_modeName)
    , m_name(other.m_name)
    , m_shotsNum(other.m_shotsNum)
    , m_grindTime100ths(other.m_grindTime100ths)
{
}

StatisticsRecord& StatisticsRecord::operator=(const StatisticsRecord& other)
{
    // The parent stays unchanged.
    if (this != &other) {
        m_portaFilterIndex = other.m_portaFilterIndex;
        m_modeName = other.m_modeName;
        m_name = other.m_name;
        m_shotsNum = other.m_shotsNum;
        m_grindTime100ths = other.m_grindTime100ths;
    }
    return *this;
}
