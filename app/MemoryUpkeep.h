#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QJSEngine;

// Gives the memory the screen no longer uses back, at a steady pace: the JavaScript
// engine's garbage, then the free pages of the heap. The engine collects only under its own
// pressure, and until then the strings of every binding that changed lie scattered through
// the heap; new allocations then grow the heap past them, which a grinder that runs for
// months would feel. Both steps together take one or two milliseconds on a PC.
class MemoryUpkeep : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultIntervalMs = 60 * 1000;

    explicit MemoryUpkeep(QObject* parent = nullptr);

    // Starts the upkeep of the engine's memory and the heap's.
    void create(QJSEngine* engine, int intervalMs = DefaultIntervalMs);

private:
    void runOnce();

    QPointer<QJSEngine> m_engine;
    QTimer m_timer;
};
