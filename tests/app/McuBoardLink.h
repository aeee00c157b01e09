#pragma once

#include "AppTestSupport.h"
#include "BoardSimulator.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "McuDriver.h"
#include "SimMcuTunnel.h"

#include <memory>

namespace AppTest {

// Puts the simulated motor controller behind the board, reached through its tunnel.
inline SimMcuTunnel* addMcu(BoardSimulator& board)
{
    auto tunnel = std::make_unique<SimMcuTunnel>(board.esp());
    SimMcuTunnel* mcu = tunnel.get();
    board.setMcu(std::move(tunnel));
    return mcu;
}

// The program on the board's port until the motor controller's status and motor data are in.
inline bool linkMcu(MainStatemachine* ms, const BoardSimulator& board)
{
    ms->setSerialPort(board.portName());
    const McuDriver* mcu = ms->espDriver()->espMcuDriver()->mcuDriver();
    return Frame::waitFor([mcu] { return mcu->isMcuStatusValid() && mcu->isMotorInfoValid(); }, 10000);
}

} // namespace AppTest
