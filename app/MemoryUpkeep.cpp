#include "MemoryUpkeep.h"

#include "AppLog.h"

#include <QElapsedTimer>
#include <QJSEngine>

#ifdef __GLIBC__
#include <malloc.h>
#endif

MemoryUpkeep::MemoryUpkeep(QObject* parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &MemoryUpkeep::runOnce);
}

void MemoryUpkeep::create(QJSEngine* engine, int intervalMs)
{
    m_engine = engine;
    m_timer.start(intervalMs);
}

void MemoryUpkeep::runOnce()
{
    QElapsedTimer clock;
    clock.start();
    if (m_engine)
        m_engine->collectGarbage();
    bool returned = false;
#ifdef __GLIBC__
    // glibc gives pages back only from the heap's top by itself; this also returns the free
    // pages between the blocks still in use.
    returned = malloc_trim(0) != 0;
#endif
    qCDebug(lcApp) << "MemoryUpkeep::runOnce() took" << clock.elapsed() << "ms, pages returned:" << returned;
}
