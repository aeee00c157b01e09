#pragma once

#include "EspBoardSim.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

class SimChannel;

// Web clients that flood the HMI with JSON requests at a steady rate, as the ESP32's web
// server would pass them on, and what became of each: answered, answered busy by the
// HMI, or never answered. The board sends a request only while its own line has room, as
// a web server whose UART is full turns the client away itself.
class SimWebFlood : public QObject
{
    Q_OBJECT

public:
    // A request left without an answer this long counts as unanswered, no longer pending.
    static constexpr int DefaultAnswerTimeoutMs = 10000;
    // The board's line to the HMI may hold this much before it turns clients away.
    static constexpr int DefaultLineRoomBytes = 1024;

    SimWebFlood(EspBoardSim* esp, SimChannel* toHmi, QObject* parent = nullptr);

    void start(int perSecond, int seconds, const QByteArray& json);
    void stop();
    bool isRunning() const { return m_tick.isActive(); }
    void setAnswerTimeoutMs(int ms) { m_answerTimeoutMs = ms; }

    // sent, answered, busy, nacks, refusedAtBoard, pending, unanswered (of them
    // acknowledgedUnanswered: acknowledged, yet never answered), ackLateMaxMs,
    // ackLateMeanMs, pingGapMaxMs, answersPerSecond, running.
    QJsonObject stats() const;

private:
    void tick();
    void processFrame();

    EspBoardSim* m_esp;
    SimChannel* m_toHmi;
    QTimer m_tick;
    QElapsedTimer m_clock;
    QByteArray m_json;
    int m_perSecond = 0;
    qint64 m_startMs = 0;
    qint64 m_endMs = 0;
    qint64 m_issued = 0;
    int m_answerTimeoutMs = DefaultAnswerTimeoutMs;
    struct Pending
    {
        qint64 sentMs;
        bool acked;
    };
    QHash<quint32, Pending> m_pending;
    qint64 m_sent = 0;
    qint64 m_answered = 0;
    qint64 m_busy = 0;
    qint64 m_nacks = 0;
    qint64 m_refusedAtBoard = 0;
    qint64 m_acks = 0;
    qint64 m_ackLateSumMs = 0;
    qint64 m_ackLateMaxMs = 0;
    qint64 m_lastPingMs = -1;
    qint64 m_pingGapMaxMs = 0;
    qint64 m_firstAnswerMs = -1;
    qint64 m_lastAnswerMs = -1;
};
