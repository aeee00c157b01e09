#pragma once

// The AGSA on real peers: the ESP link to the simulated board on a pseudo-terminal, whose
// stepper moves the simulated discs, and the disc-distance chain reading the simulated
// sensors' PWM capture files under a full PC root.

#include "AgsaControl.h"
#include "BoardSimulator.h"
#include "DddCouple.h"
#include "DddDriver.h"
#include "EspDriver.h"
#include "EspProtocolStack.h"
#include "EspStepperMotorDriver.h"
#include "EventWait.h"
#include "LoadProofLink.h"
#include "TestRoot.h"

#include <QProcess>
#include <QtTest>

#include <cmath>
#include <memory>

namespace AgsaTest {

using ZyrProtocol::DriverId;
using ZyrProtocol::Payload::PayloadType;

// One stepper command as the board received it, with the disc distance at that moment.
struct StepperCommand
{
    PayloadType type;
    bool directionCw;
    qint64 steps;
    quint32 runFrequency;
    double distance;
};

// The disc-distance couple on two sensor drivers, connected as the program frame connects it.
inline void connectDddCouple(SystemIo::DddDriver* coarse, SystemIo::DddDriver* fine, DddCouple* couple)
{
    couple->create(coarse, fine);
    for (SystemIo::DddDriver* driver : { fine, coarse }) {
        QObject::connect(driver, &SystemIo::DddDriver::failedChanged, couple, &DddCouple::failedChanged);
        QObject::connect(driver, &SystemIo::DddDriver::rawAngleChanged, couple, &DddCouple::scaleRawToDddValue);
        QObject::connect(driver, &SystemIo::DddDriver::filterAngleChanged, couple, &DddCouple::scaleToDddValue);
    }
}

// The whole chain on the PWM capture files of the simulated sensors under the root that
// rootedPath() names.
inline void createDddChain(SystemIo::DddDriver* coarse, SystemIo::DddDriver* fine, DddCouple* couple)
{
    const quint32 pwmTimerBase = 0x44000000;
    coarse->create(QStringLiteral("DddCoarseDriver"), SystemIo::DddDriver::DddTypePwm, pwmTimerBase, 4, 3, QString(),
                   QStringLiteral("11"), 50, 10);
    fine->create(QStringLiteral("DddFineDriver"), SystemIo::DddDriver::DddTypePwm, pwmTimerBase, 4, 0, QString(),
                 QStringLiteral("19"), 50, 10);
    connectDddCouple(coarse, fine, couple);
}

class Rig
{
public:
    Rig()
    {
        board.setDiscDistance(100.0);
        esp.protocolStack()->setPingInterval(50);
        esp.protocolStack()->setAliveDelay(50);
        LoadProofLink::apply(esp.protocolStack(), board.esp());
        esp.create();
        QObject::connect(board.esp(), &EspBoardSim::frameProcessed, board.esp(), [this](int driverId, int type) {
            if (driverId != int(DriverId::AgsaStepperMotor))
                return;
            const EspBoardSim::Stepper& s = board.esp()->stepper();
            commands.append({ PayloadType(type), s.direction, s.remaining, s.runFrequency, board.discDistance() });
        });
    }

    bool open()
    {
        if (!root.isValid()
            || QProcess::execute(QStringLiteral("/bin/bash"),
                                 { TestRoot::sourceDir() + QStringLiteral("/sim/make-pc-root.sh"),
                                   QStringLiteral("--full"), root.path() })
                != 0)
            return false;
        if (!board.discSensors()->start(root.path(), SimDiscSensors::Variant::Pwm) || !board.open()
            || !esp.protocolStack()->openPort(board.portName()))
            return false;
        createDddChain(&coarse, &fine, &couple);
        return waitFor([this] { return stepper()->isValid() && settled(100); }, 10000);
    }

    // A fresh controller on the rig's peers, connected as the program frame does; another
    // disc-distance couple may stand in for the rig's.
    std::unique_ptr<AgsaControl> makeAgsa(const AgsaControl::Intervals& intervals = AgsaControl::Intervals(),
                                          DddCouple* dddCouple = nullptr)
    {
        DddCouple* c = dddCouple ? dddCouple : &couple;
        auto agsa = std::make_unique<AgsaControl>();
        agsa->create(QStringLiteral("TEST01"), stepper(), c);
        agsa->setIntervals(intervals);
        AgsaControl* a = agsa.get();
        QObject::connect(c, &DddCouple::rawDddValueChanged, a, &AgsaControl::processRawDddValue);
        QObject::connect(c, &DddCouple::dddValueChanged, a, &AgsaControl::processDddValue);
        QObject::connect(c, &DddCouple::failedChanged, a, &AgsaControl::processDddFailed);
        QObject::connect(stepper(), &EspStepperMotorDriver::runningChanged, a, &AgsaControl::processRunningChanged);
        a->processRawDddValue();
        a->processDddValue();
        return agsa;
    }

    // The simulated mechanism back to healthy and at rest at a distance.
    bool reset(double distance)
    {
        EspBoardSim* sim = board.esp();
        sim->setStepperBlocked(false);
        sim->setStepperSpeedPercent(100);
        board.discSensors()->setBroken(SimDiscSensors::Sensor::Coarse, false);
        board.discSensors()->setBroken(SimDiscSensors::Sensor::Fine, false);
        if (!waitFor([this] { return !stepper()->isRunning() && !couple.isDddFailed(); })) {
            qWarning() << "Rig::reset: stepper running" << stepper()->isRunning() << "DDD failed"
                       << couple.isDddFailed();
            return false;
        }
        board.setDiscDistance(distance);
        commands.clear();
        if (!waitFor([this, distance] { return settled(distance); })) {
            qWarning() << "Rig::reset: not settled at" << distance << "DDD" << couple.dddValue() << "raw"
                       << couple.rawDddValue();
            return false;
        }
        return true;
    }

    // Where a move ended: the control stops on the raw reading, and the filtered one, which
    // holds inside its window, may stay a unit beside it.
    bool endedAt(int target) const { return !couple.isDddFailed() && std::abs(couple.dddValue() - target) <= 1; }

    // The measured value may sit one unit off the simulated distance (sensor conversion).
    bool settled(double distance) const
    {
        return !couple.isDddFailed() && std::abs(couple.dddValue() - distance) <= 1.0
            && couple.dddValue() == couple.rawDddValue();
    }

    QVector<StepperCommand> commandsOf(PayloadType type) const
    {
        QVector<StepperCommand> out;
        for (const StepperCommand& c : commands)
            if (c.type == type)
                out.append(c);
        return out;
    }

    EspStepperMotorDriver* stepper() { return esp.agsaStepperMotorDriver(); }

    // For helpers that return bool; a test waits with ZYR_TRY_VERIFY, which names its condition.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return TestWait::waitUntil(condition, timeoutMs);
    }

    TestRoot root;
    BoardSimulator board;
    EspDriver esp;
    SystemIo::DddDriver coarse;
    SystemIo::DddDriver fine;
    DddCouple couple;
    QVector<StepperCommand> commands;
};

} // namespace AgsaTest
