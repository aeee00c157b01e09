#pragma once

// An McuDriver wired to the simulated MCU in the same process. The bytes travel through
// queued connections, as they would through the ESP link, so that neither side is
// re-entered from inside its own send.

#include "McuDriver.h"
#include "SimMcu.h"
#include "UpppTestSupport.h"

#include <QDeadlineTimer>
#include <QPair>
#include <QTest>
#include <QVector>

#include <functional>

namespace McuTest {

struct Link
{
    McuDriver driver;
    SimMcu sim;
    UpppTest::Tap tap { driver.upppMcu() };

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

// Like QTRY_VERIFY, but looks again every few milliseconds: the link answers within
// milliseconds and many tests wait for it several times.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(2);
    }
    return true;
}

// Everything requested at link up has arrived.
inline bool linkUpComplete(const McuDriver& d)
{
    return d.isMcuAlive() && d.isMcuBoardTypeValid() && d.isMcuBoardTempValid() && d.isMotorTempValid()
        && d.isProductIdValid() && d.isMotorDcBusVoltageValid() && d.isMotorInfoValid();
}

} // namespace McuTest
