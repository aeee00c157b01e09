#include "EspReceivedHistory.h"

#include <QtTest>

using ZyrProtocol::DriverId;

namespace {

// One frame of the board as the stack takes it, and whether it must reach its driver.
struct Received
{
    DriverId driverId;
    quint32 msgCounter;
    quint8 repeatCounter;
    QByteArray content;
    bool handedOn;
};

constexpr DriverId Tunnel = DriverId::Mcu;
constexpr DriverId Web = DriverId::HttpServer;
constexpr quint32 Top = 0xFFFFFFFFu;

} // namespace

Q_DECLARE_METATYPE(QVector<Received>)

class TstEspReceivedHistory : public QObject
{
    Q_OBJECT

private slots:
    // The board counts anew after a restart (from the start or set back) or runs on through
    // 2^32. Whatever it did, each frame reaches its driver once: every repeat of a frame of
    // the new count is known, and no frame of the new count passes for a repeat of the
    // earlier count's frame with the same counter.
    void eachFrameHandedOnOnce_data()
    {
        QTest::addColumn<QVector<Received>>("frames");
        // One counter for all drivers: the tunnel's frames of the earlier count were 1 and 9.
        // After the restart the first sending of 1 is lost, 3 comes, then the repeat of 1,
        // taken for the start of the new count, and the repeat of 3.
        QTest::newRow("restart, a later counter before a lost first sending")
            << QVector<Received>{ { Tunnel, 1, 0, "a", true },  { Tunnel, 9, 0, "b", true },
                                  { Tunnel, 3, 0, "c", true },  { Tunnel, 1, 1, "d", true },
                                  { Tunnel, 3, 1, "c", false }, { Tunnel, 1, 2, "d", false } };
        // Taken at its first sending, the new count's frame tells that the later counters
        // kept are of the earlier count: the same bytes with one of them are new.
        QTest::newRow("restart, the earlier count's later frames forgotten")
            << QVector<Received>{ { Tunnel, 1, 0, "a", true },
                                  { Tunnel, 2, 0, "b", true },
                                  { Tunnel, 1, 0, "x", true },
                                  { Tunnel, 2, 1, "b", true },
                                  { Tunnel, 2, 2, "b", false } };
        QTest::newRow("restart, set back")
            << QVector<Received>{ { Tunnel, 20, 0, "a", true },  { Tunnel, 21, 0, "b", true },
                                  { Tunnel, 22, 0, "c", true },  { Tunnel, 20, 0, "x", true },
                                  { Tunnel, 22, 0, "z", true },  { Tunnel, 21, 1, "y", true },
                                  { Tunnel, 20, 1, "x", false }, { Tunnel, 22, 1, "z", false } };
        QTest::newRow("another driver's frames stay") << QVector<Received>{ { Web, 1, 0, "w", true },
                                                                            { Tunnel, 1, 0, "a", true },
                                                                            { Tunnel, 1, 0, "x", true },
                                                                            { Web, 1, 1, "w", false } };
        QTest::newRow("through 2^32") << QVector<Received>{
            { Tunnel, Top - 1, 0, "a", true }, { Tunnel, Top, 0, "b", true },      { Tunnel, 0, 0, "c", true },
            { Tunnel, 1, 0, "d", true },       { Tunnel, Top - 1, 1, "a", false }, { Tunnel, Top, 1, "b", false },
            { Tunnel, 0, 2, "c", false },      { Tunnel, 1, 1, "d", false }
        };
        // The new count starts where the earlier one did: its wrapped counters are later ones.
        QTest::newRow("restart through 2^32") << QVector<Received>{
            { Tunnel, Top - 1, 0, "a", true }, { Tunnel, Top, 0, "b", true },     { Tunnel, 0, 0, "c", true },
            { Tunnel, 1, 0, "d", true },       { Tunnel, Top - 1, 0, "e", true }, { Tunnel, Top, 0, "f", true },
            { Tunnel, 1, 0, "g", true },       { Tunnel, 0, 1, "h", true },       { Tunnel, Top - 1, 1, "e", false },
            { Tunnel, Top, 1, "f", false },    { Tunnel, 1, 1, "g", false },      { Tunnel, 0, 2, "h", false }
        };
        QTest::newRow("restart through 2^32, the earlier count's wrapped frames forgotten")
            << QVector<Received>{ { Tunnel, Top, 0, "a", true },
                                  { Tunnel, 0, 0, "b", true },
                                  { Tunnel, Top, 0, "x", true },
                                  { Tunnel, 0, 1, "b", true } };
    }

    void eachFrameHandedOnOnce()
    {
        QFETCH(QVector<Received>, frames);
        EspReceivedHistory history;
        qint64 now = 0;
        for (int i = 0; i < frames.size(); ++i) {
            const Received& frame = frames.at(i);
            now += 10;
            const bool handedOn
                = !history.findRepeat(frame.driverId, frame.msgCounter, frame.repeatCounter, frame.content, now);
            if (handedOn)
                history.remember(frame.driverId, frame.msgCounter, frame.repeatCounter, frame.content, now);
            QVERIFY2(
                handedOn == frame.handedOn,
                qPrintable(QStringLiteral("frame %1 (counter %2, repeat %3) %4")
                               .arg(i)
                               .arg(frame.msgCounter)
                               .arg(frame.repeatCounter)
                               .arg(handedOn ? QStringLiteral("handed on") : QStringLiteral("taken for a repeat"))));
        }
    }
};

QTEST_GUILESS_MAIN(TstEspReceivedHistory)
#include "tst_espreceivedhistory.moc"
