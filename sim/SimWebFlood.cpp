/*
 * Sends JSON requests through the simulated board at a fixed rate and keeps score of what comes
 * back. A timer tick works out how many requests are due by now and sends the shortfall, entering
 * each in m_pending under its message counter. Received frames are matched to that table: an Ack
 * marks the entry, a JSON answer removes it, and whatever stays too long is reported as
 * unanswered. The counters add up over successive runs, since starting again resets only the
 * schedule.
 */
#include "SimWebFlood.h"

#include "SimLine.h"

#include <QJsonDocument>

using namespace ZyrProtocol;
using Payload::PayloadType;

SimWebFlood::SimWebFlood(EspBoardSim* esp, SimChannel* toHmi, QObject* parent)
    : QObject(parent)
    , m_esp(esp)
    , m_toHmi(toHmi)
{
    m_clock.start();
    m_tick.setInterval(5);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &SimWebFlood::tick);
    connect(m_esp, &EspBoardSim::frameReceived, this, &SimWebFlood::processFrame);
}

void SimWebFlood::start(int perSecond, int seconds, const QByteArray& json)
{
    m_json = json;
    m_perSecond = qMax(1, perSecond);
    m_issued = 0;
    m_startMs = m_clock.elapsed();
    m_endMs = m_startMs + qint64(seconds) * 1000;
    m_tick.start();
}

void SimWebFlood::stop()
{
    m_tick.stop();
}

void SimWebFlood::tick()
{
    const qint64 now = m_clock.elapsed();
    // Counting from the start time lets a late tick catch up: at 20 per second, 250 ms in, 5 are
    // due, so with 3 issued this tick issues 2. Capping at m_endMs keeps the total at rate times
    // duration.
    const qint64 due = (qMin(now, m_endMs) - m_startMs) * m_perSecond / 1000;
    for (; m_issued < due; ++m_issued) {
        // A refused request still counts as issued, so it is not made up for later.
        if (m_toHmi->pendingBytes() > DefaultLineRoomBytes) {
            ++m_refusedAtBoard;
            continue;
        }
        const quint32 counter = m_esp->sendJsonRequest(m_json);
        if (counter == 0) {
            ++m_refusedAtBoard;
            continue;
        }
        ++m_sent;
        m_pending.insert(counter, Pending{ now, false });
    }
    if (now >= m_endMs)
        m_tick.stop();
}

void SimWebFlood::processFrame()
{
    if (m_esp->receivedFrames().isEmpty())
        return;
    const EspBoardSim::Frame& frame = m_esp->receivedFrames().last();
    const qint64 now = m_clock.elapsed();
    if (frame.type == PayloadType::Ping) {
        // m_lastPingMs also moves while idle, so a run's first gap is measured from the last ping
        // before it.
        if (m_lastPingMs >= 0 && m_tick.isActive())
            m_pingGapMaxMs = qMax(m_pingGapMaxMs, now - m_lastPingMs);
        m_lastPingMs = now;
        return;
    }
    if (frame.driverId != DriverId::HttpServer || !frame.crcOk)
        return;
    // A Nack only makes the board send the request again; the client waits on.
    if (frame.type == PayloadType::Nack) {
        m_nacks += m_pending.contains(frame.msgCounter) ? 1 : 0;
        return;
    }
    if (frame.type == PayloadType::Ack) {
        const auto pending = m_pending.find(frame.msgCounter);
        // A repeated Ack, or one that comes after the answer has removed the entry, leaves the
        // lateness figures alone.
        if (pending == m_pending.end() || pending->acked)
            return;
        const qint64 late = now - pending->sentMs;
        m_ackLateMaxMs = qMax(m_ackLateMaxMs, late);
        m_ackLateSumMs += late;
        ++m_acks;
        pending->acked = true;
        return;
    }
    const auto* message = frame.as<Payload::JsonMessage>();
    if (!message)
        return;
    const auto pending = m_pending.find(message->refMsgCounter().value());
    if (pending == m_pending.end())
        return;
    // Removed before the reply is judged, so a second reply to the same request counts nowhere.
    m_pending.erase(pending);
    const QJsonObject reply = QJsonDocument::fromJson(message->json().value()).object();
    if (reply.value(QStringLiteral("data")).toString().contains(QLatin1String("busy"), Qt::CaseInsensitive)) {
        ++m_busy;
        return;
    }
    ++m_answered;
    if (m_firstAnswerMs < 0)
        m_firstAnswerMs = now;
    m_lastAnswerMs = now;
}

QJsonObject SimWebFlood::stats() const
{
    const qint64 now = m_clock.elapsed();
    int unanswered = 0;
    int acknowledgedUnanswered = 0;
    for (const Pending& pending : m_pending) {
        // Overdue entries stay in the table, so a late answer still moves its request to answered
        // or busy.
        if (now - pending.sentMs > m_answerTimeoutMs) {
            ++unanswered;
            acknowledgedUnanswered += pending.acked ? 1 : 0;
        }
    }
    // n answers enclose n - 1 intervals: 11 answers over 2000 ms give 5 per second.
    const qint64 spanMs = m_lastAnswerMs - m_firstAnswerMs;
    return QJsonObject{
        { QStringLiteral("running"), isRunning() },
        { QStringLiteral("sent"), double(m_sent) },
        { QStringLiteral("answered"), double(m_answered) },
        { QStringLiteral("busy"), double(m_busy) },
        { QStringLiteral("nacks"), double(m_nacks) },
        { QStringLiteral("refusedAtBoard"), double(m_refusedAtBoard) },
        { QStringLiteral("pending"), m_pending.size() - unanswered },
        { QStringLiteral("unanswered"), unanswered },
        { QStringLiteral("acknowledgedUnanswered"), acknowledgedUnanswered },
        { QStringLiteral("ackLateMaxMs"), double(m_ackLateMaxMs) },
        { QStringLiteral("ackLateMeanMs"), m_acks > 0 ? double(m_ackLateSumMs) / double(m_acks) : 0.0 },
        { QStringLiteral("pingGapMaxMs"), double(m_pingGapMaxMs) },
        { QStringLiteral("answersPerSecond"), spanMs > 0 ? double(m_answered - 1) * 1000.0 / double(spanMs) : 0.0 },
    };
}
