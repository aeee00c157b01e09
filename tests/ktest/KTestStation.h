#pragma once

// ZyrKTest's state machine on a PC root of a PWM board, its ESP link on the simulated
// board, whose MCU end is played by the factory test client and whose stepper moves the
// simulated discs.

#include "AgsaControl.h"
#include "BoardSimulator.h"
#include "DddCouple.h"
#include "EspDriver.h"
#include "EspProtocolStack.h"
#include "EventWait.h"
#include "KTestMainStatemachine.h"
#include "McuDriver.h"
#include "SimKtestClient.h"
#include "SimMcuTunnel.h"
#include "TestRoot.h"

#include <QSignalSpy>

#include <cmath>
#include <memory>

namespace KTestSupport {

using TestWait::waitUntil;

class Station
{
public:
    Station()
    {
        auto tunnel = std::make_unique<SimMcuTunnel>(board.esp());
        this->tunnel = tunnel.get();
        mcu = tunnel->mcu();
        board.setMcu(std::move(tunnel));
        client = std::make_unique<SimKtestClient>(mcu);
    }

    ~Station()
    {
        ms.reset();
        board.close();
    }

    // Starts the station with the discs at a distance; true once the client's link is up
    // and the sensors read the distance.
    bool start(double distance, const KTest::MainStatemachine::Intervals& intervals = shortIntervals())
    {
        if (!root.isValid())
            return false;
        board.setDiscDistance(distance);
        if (!board.discSensors()->start(root.path(), SimDiscSensors::Variant::Pwm) || !board.open())
            return false;
        ms.reset(new KTest::MainStatemachine(nullptr));
        ms->setIntervals(intervals);
        ms->espDriver()->protocolStack()->setPingInterval(50);
        ms->espDriver()->protocolStack()->setAliveDelay(50);
        ms->mcuDriver()->setHmiStatusInterval(100);
        ms->setSerialPort(board.portName());
        return waitUntil([this, distance] { return ms->mcuDriver()->isMcuAlive() && settled(distance); }, 10000);
    }

    // A production test that ends within a test's time.
    static KTest::MainStatemachine::Intervals shortIntervals()
    {
        KTest::MainStatemachine::Intervals intervals;
        intervals.progressMs = 100;
        intervals.productionTestLimitMs = 2000;
        return intervals;
    }

    bool settled(double distance) const
    {
        DddCouple* couple = ms->dddCouple();
        return !couple->isDddFailed() && std::abs(couple->dddValue() - distance) <= 1.0;
    }

    // Sends one message of the client and waits for its answer (Ack, a NACK reason or
    // NoAnswer); -2 when none came.
    int exchange(const std::function<void()>& send)
    {
        QSignalSpy answered(client.get(), &SimKtestClient::answered);
        send();
        if (!waitUntil([&] { return answered.count() > 0; }))
            return -2;
        return answered.at(0).at(1).toInt();
    }
    int step(int n)
    {
        return exchange([this, n] { client->sendTestStep(n); });
    }

    TestRoot root{ TestRoot::Board };
    BoardSimulator board;
    SimMcuTunnel* tunnel = nullptr;
    SimMcu* mcu = nullptr;
    std::unique_ptr<SimKtestClient> client;
    std::unique_ptr<KTest::MainStatemachine> ms;
};

} // namespace KTestSupport
