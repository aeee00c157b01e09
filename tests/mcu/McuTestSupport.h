#pragma once

#include "EventWait.h"

// An McuDriver wired to the simulated MCU in the same process. The bytes travel through
// queued connections, as they would through the ESP link, so that neither side is
// re-entered from inside its own send.

#include "McuDriver.h"
#include "SimMcu.h"
#include "UpppTestSupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QPair>
#include <QTest>
#include <QVector>

#include <functional>

namespace McuTest {

struct Link
{
    McuDriver driver;
    SimMcu sim;
    UpppTest::Tap tap{ driver.upppMcu() };

    explicit Link(bool openNow = true)
    {
        QObject::connect(driver.upppMcu(), &UpppCore::streamOutput, &sim, &UpppCore::inputFromStream,
                         Qt::QueuedConnection);
        QObject::connect(&sim, &UpppCore::streamOutput, driver.upppMcu(), &UpppCore::inputFromStream,
                         Qt::QueuedConnection);
        // Short enough for quick tests, long enough for a loaded machine.
        driver.setHmiStatusInterval(50);
        if (openNow)
            driver.open();
    }

    // Frames the HMI sent, without ACKs, NACKs and HMI status messages.
    QVector<UpppTest::Frame> commands() const
    {
        QVector<UpppTest::Frame> out;
        for (const UpppTest::Frame& f : tap.frames()) {
            if (f.type > 2)
                out.append(f);
        }
        return out;
    }

    int countSent(int type, const QByteArray& payload = QByteArray()) const
    {
        int n = 0;
        for (const UpppTest::Frame& f : tap.frames()) {
            if (f.type == type && (payload.isNull() || f.payload == payload))
                ++n;
        }
        return n;
    }
};

using TestWait::waitUntil;

// QTRY_VERIFY and QTRY_COMPARE on top of waitUntil().
#define MCU_TRY_VERIFY(expr) ZYR_TRY_VERIFY(expr, 10000)
#define MCU_TRY_COMPARE(actual, expected)                           \
    do {                                                            \
        McuTest::waitUntil([&] { return (actual) == (expected); }); \
        QCOMPARE(actual, expected);                                 \
    } while (false)

// Everything requested at link up has arrived.
inline bool linkUpComplete(const McuDriver& d)
{
    return d.isMcuAlive() && d.isMcuBoardTypeValid() && d.isMcuBoardTempValid() && d.isMotorTempValid()
        && d.isProductIdValid() && d.isMotorDcBusVoltageValid() && d.isMotorInfoValid();
}

// Restarts the clock at every acknowledged HMI status, where the alive time-out starts.
inline void restartOnAck(McuDriver& d, QElapsedTimer& clock)
{
    clock.start();
    QObject::connect(&d, &McuDriver::msgHmiStatusFinished, &d, [&clock](bool acknowledged) {
        if (acknowledged)
            clock.restart();
    });
}

// Each status bit the MCU reports and the driver property that publishes it.
inline QVector<QPair<SimMcu::StatusFlag, const char*>> statusFlagProperties()
{
    return {
        { SimMcu::MotorRunning, "systemStatusMotorRunning" },
        { SimMcu::Simulation, "systemStatusSimulation" },
        { SimMcu::HopperDismounted, "systemStatusHopperDismounted" },
        { SimMcu::MotorTimeout, "systemStatusMotorTimeout" },
        { SimMcu::GrinderChamberOpen, "systemStatusGrinderChamberOpen" },
        { SimMcu::BoardOverTemp, "faultStatusBoardOverTemp" },
        { SimMcu::DcOverCurrent, "faultStatusDcOverCurrent" },
        { SimMcu::AcDcOverVoltage, "faultStatusAcOverVoltage" },
        { SimMcu::AcDcUnderVoltage, "faultStatusAcUnderVoltage" },
        { SimMcu::HallSensor, "faultStatusHallSensor" },
        { SimMcu::CurrentSensor, "faultStatusCurrentSensor" },
        { SimMcu::RotorLocked, "faultStatusRotorLocked" },
        { SimMcu::MotorOverTemp, "faultStatusMotorOverTemp" },
    };
}

inline bool waitForLinkUp(const McuDriver& d, int timeoutMs = 5000)
{
    return waitUntil([&d] { return linkUpComplete(d); }, timeoutMs);
}

using CommandSequence = QVector<QPair<int, QByteArray>>;

// Commands as (type, payload of a request) pairs.
inline CommandSequence commandSequence(const QVector<UpppTest::Frame>& commands)
{
    CommandSequence sequence;
    for (const UpppTest::Frame& f : commands)
        sequence.append({ f.type, f.type == 3 ? f.payload : QByteArray() });
    return sequence;
}

// The status request once alive, then the link-up requests and the configuration.
inline CommandSequence linkUpSequence()
{
    using UpppTest::hex;
    return { { 3, hex("00") }, { 3, hex("12") }, { 3, hex("08") }, { 3, hex("07") },
             { 3, hex("05") }, { 3, hex("0a") }, { 3, hex("09") }, { 6, QByteArray() } };
}

} // namespace McuTest
