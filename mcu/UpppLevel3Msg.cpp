/*
 * Builds and copies queue entries: base content and all five level-3 settings are duplicated,
 * including transmissions already counted, so a copy continues the count; a new member needs
 * adding to both copy functions.
 */
#include "UpppLevel3Msg.h"

UpppLevel3Msg::UpppLevel3Msg(QObject* parent)
    : UpppCoreMsg(parent)
{
}

UpppLevel3Msg::UpppLevel3Msg(const UpppLevel3Msg& other)
    : UpppCoreMsg(other)
    , m_timeout(other.m_timeout)
    , m_maxRetryCnt(other.m_maxRetryCnt)
    , m_repeatSend(other.m_repeatSend)
    , m_retryCnt(other.m_retryCnt)
    , m_prioIndex(other.m_prioIndex)
{
}

UpppLevel3Msg& UpppLevel3Msg::operator=(const UpppLevel3Msg& other)
{
    UpppCoreMsg::operator=(other);
    m_timeout = other.m_timeout;
    m_maxRetryCnt = other.m_maxRetryCnt;
    m_repeatSend = other.m_repeatSend;
    m_retryCnt = other.m_retryCnt;
    m_prioIndex = other.m_prioIndex;
    return *this;
}
