#pragma once

#include "BoardSimulator.h"
#include "EspProtocolStack.h"
#include "EventWait.h"
#include "TestRoot.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <functional>
#include <sys/ioctl.h>
#include <utility>

using ZyrProtocol::DriverId;
using ZyrProtocol::Payload::PayloadType;
namespace Payload = ZyrProtocol::Payload;

// The bytes of a first transmission (repeat counter 0) as they go over the line.
inline QByteArray frameBytes(DriverId driverId, quint32 msgCounter, std::unique_ptr<Payload::MessagePayload> payload)
{
    ZyrProtocol::MessageFrame frame;
    frame.driverId().setValue(driverId);
    frame.msgCounter().setValue(msgCounter);
    frame.repeatCounter().setValue(0);
    frame.payloadRef().setValue(std::move(payload));
    ZyrProtocol::Serializer serializer;
    serializer.serialize(frame);
    return serializer.serializedData();
}

// Waits, without running the event loop, until the line behind handle holds at least bytes
// unread: what a test reads then in one go has all arrived. Returns what is waiting.
inline int waitForUnreadBytes(qintptr handle, int bytes)
{
    QElapsedTimer waited;
    waited.start();
    int waiting = 0;
    while ((::ioctl(int(handle), FIONREAD, &waiting) != 0 || waiting < bytes)
           && waited.elapsed() < TestWait::SafetyNetMs)
        QThread::msleep(1);
    return waiting;
}

// A stack that notes what became of the frames it queued, and when it wrote each frame.
class RecordingStack : public EspProtocolStack
{
public:
    struct Write
    {
        qint64 atMs;
        DriverId driverId;
        quint32 msgCounter;
        quint8 repeatCounter;
        PayloadType type;
        // Of a Nack; 0 otherwise.
        int nackReason;
    };

    RecordingStack() { m_writeClock.start(); }

    QVector<quint32> acked;
    // When each of acked came, on the clock of writes.
    QVector<qint64> ackedAtMs;
    QVector<QPair<quint32, int>> givenUp;
    QVector<Write> writes;

    using EspProtocolStack::sendMessageFrame;
    bool sendMessageFrame(ZyrProtocol::MessageFrame* frame) override
    {
        const auto* nack = frame->payloadRef().payloadType() == PayloadType::Nack
            ? static_cast<const Payload::Nack*>(frame->payloadRef().value())
            : nullptr;
        writes.append({ m_writeClock.elapsed(), frame->driverId().value(), frame->msgCounter().value(),
                        frame->repeatCounter().value(), frame->payloadRef().payloadType(),
                        nack ? int(nack->nackReason().value()) : 0 });
        return EspProtocolStack::sendMessageFrame(frame);
    }

protected:
    void frameAcked(quint32 msgCounter) override
    {
        acked.append(msgCounter);
        ackedAtMs.append(m_writeClock.elapsed());
    }
    void frameNacked(quint32 msgCounter, Payload::Nack::NackReason reason) override
    {
        givenUp.append({ msgCounter, int(reason) });
    }

private:
    QElapsedTimer m_writeClock;
};

// Collects every log line while it lives (and keeps them from the test output).
class LogCapture
{
public:
    LogCapture()
    {
        s_lines = &m_lines;
        s_categories = &m_categories;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
        s_categories = nullptr;
    }
    const QStringList& lines() const { return m_lines; }
    // Lines of that logging category that contain text.
    int count(const char* category, const QString& text) const
    {
        int n = 0;
        for (int i = 0; i < m_lines.size(); ++i)
            n += m_categories.at(i) == QLatin1String(category) && m_lines.at(i).contains(text) ? 1 : 0;
        return n;
    }
    bool containsAnywhere(const char* category, const QString& text) const { return count(category, text) > 0; }

private:
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (!s_lines)
            return;
        s_lines->append(message);
        s_categories->append(QLatin1String(context.category ? context.category : ""));
    }

    static inline QStringList* s_lines = nullptr;
    static inline QStringList* s_categories = nullptr;
    QStringList m_lines;
    QStringList m_categories;
    QtMessageHandler m_previous = nullptr;
};

// For helpers that return bool; a test waits with ZYR_TRY_VERIFY, which names its condition.
using TestWait::waitUntil;
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return waitUntil(condition, timeoutMs);
}

// The simulated board on a pseudo-terminal and a protocol stack on its other end, in a
// fresh PC root (QSerialPort's lock files go to its TMPDIR).
class SimLink
{
public:
    // Fast link-up for tests that are not about the link's own timing.
    explicit SimLink(bool fastTimings = true)
    {
        if (fastTimings) {
            stack.setPingInterval(50);
            stack.setAliveDelay(50);
            stack.setAliveTimeout(300);
            sim.esp()->setRepeatDelay(25);
        }
    }

    bool open() { return root.isValid() && sim.open() && stack.openPort(sim.portName()); }

    bool openAlive()
    {
        if (!open())
            return false;
        QSignalSpy up(&stack, &EspProtocolStack::aliveChanged);
        return waitFor([&] { return !up.isEmpty() && up.last().at(0).toBool(); }, 5000);
    }

    // Alive, and the board's status reports of the link-up are through.
    bool openSettled()
    {
        return openAlive() && waitFor([&] { return esp()->statusRequestCount() >= 1 && esp()->pendingFrames() == 0; });
    }

    // Settled, and from then on kept alive on a stalled machine: for frames the board sends
    // raw, once, which a link declared dead meanwhile would leave to repeats that never come.
    bool openSettledKeptAlive()
    {
        if (!openSettled())
            return false;
        stack.setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
        return true;
    }

    EspBoardSim* esp() { return sim.esp(); }

    // Everything the HMI queued so far has reached the board: a marker frame behind it
    // arrived (the line keeps the order).
    bool syncToBoard()
    {
        const QByteArray text = QByteArray("sync-") + QByteArray::number(++m_syncs);
        auto marker = std::make_unique<Payload::JsonMessage>();
        marker->json().setValue(text);
        if (!stack.queueMessageFrame(DriverId::HttpServer, stack.incMsgCounter(), 0, std::move(marker)))
            return false;
        return waitFor([&] {
            const auto frames = esp()->receivedFrames(DriverId::HttpServer, PayloadType::JsonMessage);
            return !frames.isEmpty() && frames.last().as<Payload::JsonMessage>()->json().value() == text;
        });
    }

    // Everything the HMI wrote so far has reached the board: a Ping written after it
    // arrived. Pings go out also while the link is down, when other frames are refused.
    bool syncPingToBoard()
    {
        const int from = stack.writes.size();
        return waitFor([&] {
            for (int i = from; i < stack.writes.size(); ++i) {
                if (stack.writes.at(i).type != PayloadType::Ping)
                    continue;
                for (const EspBoardSim::Frame& frame : esp()->receivedFrames(PayloadType::Ping)) {
                    if (frame.msgCounter == stack.writes.at(i).msgCounter)
                        return true;
                }
            }
            return false;
        });
    }

    // The board sends payload to driverId and the HMI acknowledges it. The Ack counts
    // when it reaches the board, also after the board gave the frame up (a slow machine).
    bool sendAndWaitAck(DriverId driverId, Payload::MessagePayload* payload)
    {
        const quint32 counter = esp()->sendFrame(driverId, payload);
        return waitFor([&] {
            const QVector<EspBoardSim::Frame>& frames = esp()->receivedFrames();
            for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
                if (it->crcOk && it->type == PayloadType::Ack && it->driverId == driverId && it->msgCounter == counter)
                    return true;
            }
            return false;
        });
    }

    // The HMI's answer (Ack or Nack) to the board frame with this counter.
    EspBoardSim::Frame answerTo(DriverId driverId, quint32 msgCounter)
    {
        EspBoardSim::Frame found;
        waitFor([&] {
            for (const EspBoardSim::Frame& frame : esp()->receivedFrames()) {
                if (frame.crcOk && frame.driverId == driverId && frame.msgCounter == msgCounter
                    && (frame.type == PayloadType::Ack || frame.type == PayloadType::Nack)) {
                    found = frame;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Frames from the HMI to driverId, first transmissions only, without markers.
    QVector<EspBoardSim::Frame> sent(DriverId driverId)
    {
        QVector<EspBoardSim::Frame> frames;
        for (const EspBoardSim::Frame& frame : esp()->receivedFrames()) {
            if (frame.crcOk && frame.driverId == driverId && frame.repeatCounter == 0 && frame.type != PayloadType::Ack
                && frame.type != PayloadType::Nack && frame.type != PayloadType::Ping)
                frames.append(frame);
        }
        return frames;
    }

    QList<PayloadType> sentTypes(DriverId driverId)
    {
        QList<PayloadType> types;
        for (const EspBoardSim::Frame& frame : sent(driverId))
            types.append(frame.type);
        return types;
    }

    TestRoot root;
    BoardSimulator sim;
    RecordingStack stack;

private:
    int m_syncs = 0;
};

// A SimLink with one device driver of class Driver attached to its stack before the
// link comes up, so that the driver sees the link-up.
template <class Driver>
class DriverLink : public SimLink
{
public:
    template <class... Args>
    explicit DriverLink(Args&&... args)
        : driver(std::forward<Args>(args)...)
    {
        driver.create(&stack);
    }

    Driver driver;
};

Q_DECLARE_METATYPE(ZyrProtocol::Payload::PayloadType)
