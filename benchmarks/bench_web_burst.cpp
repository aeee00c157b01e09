// Liveness of the ESP link while a burst of web requests is handled: the web API as ZyrUi
// builds it (a real database behind it) on one end of a pseudo-terminal, the simulated
// board on the other, on a thread of its own so that its Pongs and repeats keep their time
// whatever this thread does. The board sends range(0) JSON requests and repeats each
// after its own 50 ms; we keep the link's own times. range(1) bursts. range(2):
//   0  the paced line (92,160 bytes/s); the board sends as fast as its line takes the
//      requests, as its web server turns clients away while its UART is full
//   1  the paced line; the board queues the whole burst at once, as the tests' burst
//      does: its Pongs then wait behind seconds of its own requests on its line, so the
//      link is lost by the board's doing, whatever we do
//   2  at once on a line as fast as the pseudo-terminal goes: the line waits for us, so
//      a Pong is read only as fast as we handle the requests before it
// Run it on a loaded machine too (stress-ng --cpu $(nproc)): that is where it matters.
//
// Counters:
//   link_lost         bursts in which the link was declared lost (should be 0)
//   ping_gap_max_ms   longest time between two of our Pings at the board during a burst
//   ping_write_gap_max_ms  the same, as we wrote them
//   pong_gap_max_ms   longest time between two Pongs as we read them
//   loop_held_max_ms  longest time our event loop was kept from a 5 ms timer
//   ack_late_max_ms   longest time from a request's first sending to our Ack or Nack
//   answer_p50_ms, answer_p99_ms, answer_max_ms
//                     from a request's first sending to its answer (busy answers included)
//   answered, busy    requests answered by their command, answered busy (all bursts)
//   refused           requests refused with a Nack before any Ack
//   given_up          requests the board gave up (refused ones, or our Ack too late)
//   wrong             requests not answered or busy exactly once, nor refused before an
//                     Ack (should be 0)
// Each burst also prints a line of its own to stderr.
#include "BenchmarkMain.h"
#include "BoardSimulator.h"
#include "DeviceInfoCollector.h"
#include "EspProtocolStack.h"
#include "HttpServerDriver.h"
#include "JsonApi.h"
#include "McuProtocolLogger.h"
#include "NotificationCenter.h"
#include "SimLine.h"
#include "SimWebFlood.h"
#include "SettingsSerializer.h"
#include "SqliteInterface.h"
#include "TestRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using ZyrProtocol::DriverId;
using ZyrProtocol::Payload::PayloadType;
namespace Payload = ZyrProtocol::Payload;

namespace {

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait below to look again: what it waits for may change on the board's thread.
    QTimer look;
    look.start(10);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Without a time: with one, processEvents() does not wait but spins.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// What the board saw of each of its requests, kept on the board's thread.
struct Ledger
{
    struct Request
    {
        qint64 sentMs = 0;
        qint64 settledMs = -1;
        bool acked = false;
        bool nacked = false;
        bool nackedAfterAck = false;
        // Answer frames of ours, a repeat of one counted once.
        int answers = 0;
        quint32 answerCounter = 0;
        bool busy = false;
        qint64 answerMs = -1;
    };

    QHash<quint32, Request> requests;
    qint64 lastPingMs = -1;
    qint64 pingGapMaxMs = 0;

    void frame(const EspBoardSim::Frame& frame, qint64 now)
    {
        if (!frame.crcOk)
            return;
        if (frame.type == PayloadType::Ping) {
            if (lastPingMs >= 0)
                pingGapMaxMs = qMax(pingGapMaxMs, now - lastPingMs);
            lastPingMs = now;
            return;
        }
        if (frame.driverId != DriverId::HttpServer)
            return;
        if (frame.type == PayloadType::Ack || frame.type == PayloadType::Nack) {
            const auto it = requests.find(frame.msgCounter);
            if (it == requests.end())
                return;
            if (it->settledMs < 0)
                it->settledMs = now;
            if (frame.type == PayloadType::Ack)
                it->acked = true;
            else if (it->acked)
                it->nackedAfterAck = true;
            else
                it->nacked = true;
            return;
        }
        const auto* message = frame.as<Payload::JsonMessage>();
        if (!message)
            return;
        const auto it = requests.find(message->refMsgCounter().value());
        if (it == requests.end() || (it->answers > 0 && it->answerCounter == frame.msgCounter))
            return;
        it->answerCounter = frame.msgCounter;
        if (++it->answers == 1) {
            it->answerMs = now;
            const QJsonObject reply = QJsonDocument::fromJson(message->json().value()).object();
            it->busy = reply.value(QStringLiteral("data")) == QStringLiteral("Busy, please try again later!");
        }
    }

    // Every request acknowledged has its answer.
    bool isAnswered() const
    {
        return std::all_of(requests.cbegin(), requests.cend(),
                           [](const Request& request) { return !request.acked || request.answers > 0; });
    }
};

// The simulated board on a thread of its own; everything of it is touched only there.
class BoardThread
{
public:
    BoardThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this] {
            sim = std::make_unique<BoardSimulator>();
            clock.start();
            QObject::connect(sim->esp(), &EspBoardSim::frameReceived, sim.get(), [this] {
                if (!sim->esp()->receivedFrames().isEmpty())
                    ledger.frame(sim->esp()->receivedFrames().last(), clock.elapsed());
            });
            issuer = std::make_unique<QTimer>();
            issuer->setInterval(1);
            issuer->setTimerType(Qt::PreciseTimer);
            QObject::connect(issuer.get(), &QTimer::timeout, [this] { issue(); });
            // Looked at here, so that this thread's waits never hold the link's thread.
            watch = std::make_unique<QTimer>();
            watch->setInterval(20);
            QObject::connect(watch.get(), &QTimer::timeout, [this] {
                idle = sim->esp()->pendingFrames() == 0;
                settled = toIssue == 0 && idle && ledger.isAnswered();
            });
            watch->start();
        });
    }

    // Starts a burst of requests, sent as the line takes them.
    void startBurst(int requests, bool atOnce)
    {
        run([this, requests, atOnce] {
            const qint64 lastPingMs = ledger.lastPingMs;
            ledger = Ledger();
            ledger.lastPingMs = lastPingMs;
            toIssue = requests;
            issueAtOnce = atOnce;
            settled = false;
            givenUpBefore = sim->esp()->givenUpFrames().size();
            issuer->start();
            issue();
        });
    }
    ~BoardThread()
    {
        run([this] {
            watch.reset();
            issuer.reset();
            sim.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }

    void run(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    std::unique_ptr<BoardSimulator> sim;
    QElapsedTimer clock;
    Ledger ledger;
    int toIssue = 0;
    bool issueAtOnce = false;
    // The burst issued, each request settled, each one acknowledged answered.
    std::atomic<bool> settled{ false };
    // Nothing of the board's pending.
    std::atomic<bool> idle{ false };
    int givenUpBefore = 0;

private:
    void issue()
    {
        EspBoardSim* esp = sim->esp();
        while (toIssue > 0
               && (issueAtOnce || sim->line()->toHmi()->pendingBytes() <= SimWebFlood::DefaultLineRoomBytes)) {
            --toIssue;
            ledger.requests[esp->sendJsonRequest(R"({"msgType":"RequestEventTypes","page":0})")].sentMs
                = clock.elapsed();
        }
        if (toIssue == 0)
            issuer->stop();
    }

    std::unique_ptr<QTimer> issuer;
    std::unique_ptr<QTimer> watch;
    QObject m_context;
    QThread m_thread;
};

// Notes when each Ping is handed to the line and each Pong comes in.
class PingTimedStack : public EspProtocolStack
{
public:
    PingTimedStack() { clock.start(); }

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame,
                             ZyrProtocol::Deserializer::ParseResult result) override
    {
        if (result == ZyrProtocol::Deserializer::Valid && frame.payloadRef().payloadType() == PayloadType::Pong) {
            const qint64 now = clock.elapsed();
            if (lastPongMs >= 0)
                pongGapMaxMs = qMax(pongGapMaxMs, now - lastPongMs);
            lastPongMs = now;
        }
        EspProtocolStack::processMessageFrame(frame, result);
    }

    using EspProtocolStack::sendMessageFrame;
    bool sendMessageFrame(ZyrProtocol::MessageFrame* frame) override
    {
        if (frame->payloadRef().payloadType() == PayloadType::Ping) {
            const qint64 now = clock.elapsed();
            if (lastPingMs >= 0)
                pingGapMaxMs = qMax(pingGapMaxMs, now - lastPingMs);
            lastPingMs = now;
        }
        return EspProtocolStack::sendMessageFrame(frame);
    }

    QElapsedTimer clock;
    qint64 lastPingMs = -1;
    qint64 pingGapMaxMs = 0;
    qint64 lastPongMs = -1;
    qint64 pongGapMaxMs = 0;
};

struct WebLink
{
    WebLink()
    {
        center.create();
        sqlite.setFlushTiming(3600 * 1000, 3600);
        sqlite.create(&center);
        settings.create(nullptr, &sqlite, nullptr, nullptr, nullptr, nullptr);
        http.create(&stack, &api, &deviceInfo, &settings, &sqlite);
        api.create(&http, &sqlite, &settings, &mcuLogger);
        QString port;
        board.run([&] {
            if (board.sim->open()) {
                board.sim->line()->setPaced(true);
                board.sim->esp()->setRepeatDelay(EspBoardSim::DefaultRepeatDelayMs);
                port = board.sim->portName();
            }
        });
        ok = !port.isEmpty() && stack.openPort(port) && spinUntil([this] { return stack.isAlive(); }, 5000);
        ok = ok && settle();
    }

    // The link up, nothing of ours queued, nothing of the board's pending.
    bool settle()
    {
        return spinUntil(
            [this] {
                return stack.isAlive() && stack.queuedFrameCount() == 0 && api.queuedRequests() == 0 && board.idle;
            },
            60000);
    }

    TestRoot root;
    BoardThread board;
    NotificationCenter center;
    SqliteInterface sqlite;
    SettingsSerializer settings;
    DeviceInfoCollector deviceInfo;
    McuProtocolLogger mcuLogger;
    PingTimedStack stack;
    JsonApi api;
    HttpServerDriver http;
    bool ok = false;
};

// The longest time this thread's event loop was kept from a short timer.
class LoopProbe
{
public:
    LoopProbe()
    {
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(5);
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            longestMs = qMax(longestMs, now - m_lastMs);
            m_lastMs = now;
        });
        m_clock.start();
        m_probe.start();
    }
    void restart()
    {
        longestMs = 0;
        m_lastMs = m_clock.elapsed();
    }
    qint64 longestMs = 0;

private:
    QTimer m_probe;
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
};

qint64 percentile(std::vector<qint64> values, double share)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, std::size_t(share * double(values.size()))));
}

void BM_WebBurst(benchmark::State& state)
{
    const int burst = int(state.range(0));
    const int bursts = int(state.range(1));
    const bool atOnce = state.range(2) != 0;
    WebLink link;
    if (!link.ok) {
        state.SkipWithError("link did not come up");
        return;
    }
    // A pseudo-terminal as fast as it goes: the line then waits for us, not we for it.
    link.board.run([&] { link.board.sim->line()->setPaced(state.range(2) != 2); });
    LoopProbe probe;
    bool lost = false;
    QObject::connect(&link.stack, &EspProtocolStack::aliveChanged, [&lost](bool alive) { lost = lost || !alive; });
    int linkLost = 0, answered = 0, busy = 0, refused = 0, givenUp = 0, wrong = 0;
    qint64 pingGapMax = 0, pingWriteGapMax = 0, pongGapMax = 0, loopHeldMax = 0, ackLateMax = 0;
    std::vector<qint64> answerTimes;
    for (auto _ : state) {
        for (int b = 0; b < bursts; ++b) {
            lost = false;
            probe.restart();
            // From the Ping and Pong before the burst: the first gap counts too.
            link.stack.pingGapMaxMs = 0;
            link.stack.pongGapMaxMs = 0;
            link.board.startBurst(burst, atOnce);
            // Done when the board has settled each request and every acknowledged one has
            // its answer; the link's state is then whatever the burst left.
            const bool done
                = spinUntil([&] { return link.board.settled && link.stack.queuedFrameCount() == 0; }, 30000);
            Ledger ledger;
            int burstGivenUp = 0;
            link.board.run([&] {
                ledger = link.board.ledger;
                const QVector<quint32>& up = link.board.sim->esp()->givenUpFrames();
                for (int i = link.board.givenUpBefore; i < up.size(); ++i)
                    burstGivenUp += ledger.requests.contains(up.at(i)) ? 1 : 0;
            });
            int bAnswered = 0, bBusy = 0, bRefused = 0, bWrong = 0, bSilent = 0;
            qint64 bAckLate = 0;
            std::vector<qint64> bTimes;
            for (const Ledger::Request& request : qAsConst(ledger.requests)) {
                if (request.settledMs >= 0)
                    bAckLate = qMax(bAckLate, request.settledMs - request.sentMs);
                if (request.acked && !request.nacked && !request.nackedAfterAck && request.answers == 1) {
                    (request.busy ? bBusy : bAnswered) += 1;
                    bTimes.push_back(request.answerMs - request.sentMs);
                } else if (!request.acked && request.nacked && request.answers == 0) {
                    ++bRefused;
                } else {
                    ++bWrong;
                    bSilent += !request.acked && !request.nacked ? 1 : 0;
                }
            }
            std::fprintf(stderr,
                         "burst %d: %s, link %s, longest Ping gap %lld ms (%lld ms as written), Pongs up to %lld ms "
                         "apart, event loop held up to "
                         "%lld ms, Ack late up to %lld ms; %d answered, "
                         "%d busy, %d refused, %d given up by the board, %d wrong (%d of them neither acknowledged nor "
                         "refused); answer p50 %lld, p99 %lld, max %lld ms\n",
                         b + 1, done ? "settled" : "NOT settled", lost ? "LOST" : "alive", ledger.pingGapMaxMs,
                         link.stack.pingGapMaxMs, link.stack.pongGapMaxMs, probe.longestMs, bAckLate, bAnswered, bBusy,
                         bRefused, burstGivenUp, bWrong, bSilent, percentile(bTimes, 0.5), percentile(bTimes, 0.99),
                         percentile(bTimes, 1.0));
            linkLost += lost ? 1 : 0;
            answered += bAnswered;
            busy += bBusy;
            refused += bRefused;
            givenUp += burstGivenUp;
            wrong += bWrong;
            pingGapMax = qMax(pingGapMax, ledger.pingGapMaxMs);
            pingWriteGapMax = qMax(pingWriteGapMax, link.stack.pingGapMaxMs);
            loopHeldMax = qMax(loopHeldMax, probe.longestMs);
            pongGapMax = qMax(pongGapMax, link.stack.pongGapMaxMs);
            ackLateMax = qMax(ackLateMax, bAckLate);
            answerTimes.insert(answerTimes.end(), bTimes.begin(), bTimes.end());
            if (!link.settle()) {
                state.SkipWithError("the link did not settle after a burst");
                return;
            }
        }
    }
    state.counters["link_lost"] = linkLost;
    state.counters["ping_gap_max_ms"] = double(pingGapMax);
    state.counters["ping_write_gap_max_ms"] = double(pingWriteGapMax);
    state.counters["loop_held_max_ms"] = double(loopHeldMax);
    state.counters["pong_gap_max_ms"] = double(pongGapMax);
    state.counters["ack_late_max_ms"] = double(ackLateMax);
    state.counters["answer_p50_ms"] = double(percentile(answerTimes, 0.5));
    state.counters["answer_p99_ms"] = double(percentile(answerTimes, 0.99));
    state.counters["answer_max_ms"] = double(percentile(answerTimes, 1.0));
    state.counters["answered"] = answered;
    state.counters["busy"] = busy;
    state.counters["refused"] = refused;
    state.counters["given_up"] = givenUp;
    state.counters["wrong"] = wrong;
}

} // namespace

BENCHMARK(BM_WebBurst)
    ->Args({ 1000, 10, 0 })
    ->Args({ 1000, 10, 1 })
    ->Args({ 1000, 10, 2 })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    keepOnlyCriticalMessages();
    return runBenchmarks(argc, argv);
}
