#include "EspDeviceDriver.h"
#include "EspTestSupport.h"
#include "LoopLateness.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

// Board and stack on a faulty line for a while: every command must end delivered or
// reported as failed, nothing may be handled twice, and the link must come back.
// ZYR_ESP_SOAK_SECONDS lengthens the run (CI runs it short), ZYR_ESP_SOAK_SEED varies it.

namespace {

// The HMI's end of the board's tunnel frames, which must be taken once: counts every frame
// it is handed and notes how each came, so that a frame handled twice shows both arrivals.
class ReportCounter : public EspDeviceDriver
{
public:
    explicit ReportCounter(const QElapsedTimer& clock)
        : EspDeviceDriver(DriverId::Mcu)
        , m_clock(clock)
    {
    }
    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override
    {
        if (const auto* reply = payloadAs<Payload::McuReply>(frame)) {
            const quint32 report = reply->reply().value().toUInt();
            ++handled[report];
            arrivals[report].append(QStringLiteral("counter %1 repeat %2 at %3 ms, link %4, %5 frames remembered")
                                        .arg(frame.msgCounter().value())
                                        .arg(frame.repeatCounter().value())
                                        .arg(m_clock.isValid() ? m_clock.elapsed() : -1)
                                        .arg(protocolStack()->isAlive() ? QStringLiteral("up") : QStringLiteral("down"))
                                        .arg(protocolStack()->receivedHistorySize()));
        }
        ackFrame(frame);
    }
    QHash<quint32, int> handled;
    QHash<quint32, QStringList> arrivals;

private:
    const QElapsedTimer& m_clock;
};

} // namespace

class TstEspSoak : public QObject
{
    Q_OBJECT

private slots:
    void faultyLineLosesNothingSilently()
    {
        const int seconds = qEnvironmentVariableIsSet("ZYR_ESP_SOAK_SECONDS")
            ? qMax(1, qEnvironmentVariableIntValue("ZYR_ESP_SOAK_SECONDS"))
            : 4;
        const quint32 seed = qEnvironmentVariableIsSet("ZYR_ESP_SOAK_SEED")
            ? quint32(qEnvironmentVariableIntValue("ZYR_ESP_SOAK_SEED"))
            : 20261214u;

        // The link's own timings: the limits under test are the real ones.
        SimLink link(false);
        QElapsedTimer clock;
        ReportCounter reports(clock);
        reports.create(&link.stack);
        link.sim.line()->setSeed(seed);
        QVERIFY(link.openAlive());

        SimFaults faults;
        faults.dropRate = 0.005;
        faults.corruptRate = 0.005;
        faults.minDelayMs = 0;
        faults.maxDelayMs = 4;
        link.sim.line()->setFaults(faults);

        // Link state over time. A dead time leaves out the time the event loop could not run:
        // a busy machine stretches it, the link does not.
        clock.start();
        LoopLateness lateness;
        qint64 deadSince = -1;
        qint64 longestDeadMs = 0;
        qint64 deadTotalMs = 0;
        int deaths = 0;
        QStringList linkChanges;
        connect(&link.stack, &EspProtocolStack::aliveChanged, &link.stack, [&](bool up) {
            linkChanges.append(QStringLiteral("%1 at %2 ms").arg(up ? "up" : "down").arg(clock.elapsed()));
            if (!up && deadSince < 0) {
                deadSince = clock.elapsed();
                lateness.restart();
                ++deaths;
            } else if (up && deadSince >= 0) {
                const qint64 dead = clock.elapsed() - deadSince - lateness.lateMs();
                longestDeadMs = qMax(longestDeadMs, dead);
                deadTotalMs += dead;
                deadSince = -1;
            }
        });

        // Commands of the HMI (unique duty values) and tunnel frames of the board (unique numbers).
        QHash<quint32, quint32> commandByCounter;
        int refused = 0;
        quint32 nextCommand = 1;
        QTimer commands;
        connect(&commands, &QTimer::timeout, &link.stack, [&] {
            const quint32 counter = link.stack.incMsgCounter();
            auto duty = std::make_unique<Payload::PwmSetDuty>();
            duty->pwmDuty().setValue(nextCommand);
            if (link.stack.queueMessageFrame(DriverId::SpotLight, counter, 0, std::move(duty)))
                commandByCounter.insert(counter, nextCommand);
            else
                ++refused;
            ++nextCommand;
        });
        QHash<quint32, quint32> reportByCounter;
        quint32 nextReport = 1;
        QTimer boardReports;
        connect(&boardReports, &QTimer::timeout, link.esp(), [&] {
            auto* reply = new Payload::McuReply;
            reply->reply().setValue(QByteArray::number(nextReport));
            const quint32 counter = link.esp()->sendFrame(DriverId::Mcu, reply);
            reportByCounter.insert(counter, nextReport++);
        });
        // Frame counters of the board restart with each board restart only; none here.
        commands.start(15);
        boardReports.start(25);

        ZYR_TRY_VERIFY(clock.elapsed() >= seconds * 1000, seconds * 1000 + 5000);
        commands.stop();
        boardReports.stop();
        link.sim.line()->setFaults(SimFaults());

        // Everything in flight ends one way or the other.
        ZYR_TRY_VERIFY(link.stack.queuedFrameCount() == 0 && link.esp()->pendingFrames() == 0 && link.sim.isQuiet(),
                       10000);
        ZYR_TRY_VERIFY(link.stack.isAlive(), 10000);

        const SimChannel* toHmi = link.sim.line()->toHmi();
        const SimChannel* fromHmi = link.sim.line()->fromHmi();
        QVERIFY(toHmi->bytesDropped() + fromHmi->bytesDropped() > 0);
        QVERIFY(toHmi->bytesCorrupted() + fromHmi->bytesCorrupted() > 0);

        // HMI commands: each acknowledged or given up, none handled twice, every
        // acknowledged one handled by the board.
        QHash<quint32, int> handledByBoard;
        for (const EspBoardSim::Frame& frame : link.esp()->processedFrames()) {
            if (frame.driverId == DriverId::SpotLight && frame.type == PayloadType::PwmSetDuty)
                ++handledByBoard[frame.as<Payload::PwmSetDuty>()->pwmDuty().value()];
        }
        int acked = 0;
        int failed = 0;
        QSet<quint32> givenUp;
        for (const auto& entry : link.stack.givenUp)
            givenUp.insert(entry.first);
        for (auto it = commandByCounter.constBegin(); it != commandByCounter.constEnd(); ++it) {
            const bool wasAcked = link.stack.acked.contains(it.key());
            const bool wasGivenUp = givenUp.contains(it.key());
            QVERIFY2(wasAcked != wasGivenUp, qPrintable(QStringLiteral("command %1").arg(it.value())));
            QVERIFY2(handledByBoard.value(it.value()) <= 1,
                     qPrintable(QStringLiteral("command %1 twice").arg(it.value())));
            if (wasAcked) {
                QCOMPARE(handledByBoard.value(it.value()), 1);
                ++acked;
            } else {
                ++failed;
            }
        }

        // Board reports: each acknowledged or given up by the board, none handled twice
        // by the HMI, every acknowledged one handled.
        const QSet<quint32> boardAcked(link.esp()->ackedFrames().cbegin(), link.esp()->ackedFrames().cend());
        const QSet<quint32> boardGivenUp(link.esp()->givenUpFrames().cbegin(), link.esp()->givenUpFrames().cend());
        int reportsAcked = 0;
        for (auto it = reportByCounter.constBegin(); it != reportByCounter.constEnd(); ++it) {
            QVERIFY(boardAcked.contains(it.key()) != boardGivenUp.contains(it.key()));
            QVERIFY2(reports.handled.value(it.value()) <= 1,
                     qPrintable(QStringLiteral("report %1 twice: %2; link %3")
                                    .arg(it.value())
                                    .arg(reports.arrivals.value(it.value()).join(QStringLiteral("; ")))
                                    .arg(linkChanges.join(QStringLiteral(", ")))));
            if (boardAcked.contains(it.key())) {
                QCOMPARE(reports.handled.value(it.value()), 1);
                ++reportsAcked;
            }
        }

        // The link comes back within its limits: the death is declared 1.6 s after the
        // last Pong, and the next Pong that gets through brings it back.
        QVERIFY2(longestDeadMs < 3000, QByteArray::number(longestDeadMs));
        QVERIFY2(deadTotalMs < seconds * 1000 / 2, QByteArray::number(deadTotalMs));
        QVERIFY(acked > commandByCounter.size() / 2);

        qInfo().noquote() << QStringLiteral(
                                 "soak %1 s: commands %2 acked %3 failed %4 refused %5; reports %6 acked %7; "
                                 "deaths %8 longest %9 ms")
                                 .arg(seconds)
                                 .arg(commandByCounter.size())
                                 .arg(acked)
                                 .arg(failed)
                                 .arg(refused)
                                 .arg(reportByCounter.size())
                                 .arg(reportsAcked)
                                 .arg(deaths)
                                 .arg(longestDeadMs);
    }
};

QTEST_GUILESS_MAIN(TstEspSoak)
#include "tst_espsoak.moc"
