#pragma once

#include "EspBoardSim.h"
#include "EspProtocolStack.h"

// For tests that are not about the link's own timing. On a busy machine a pseudo-terminal's
// bytes wait for a kernel worker and the test's event loop stalls while a helper runs a
// process, so three transmissions 50 ms apart can all pass before the Ack comes back and the
// frame is given up. Repeats a second apart cannot run out that way; nothing is lost on a
// pseudo-terminal, so they only matter when the machine is slow.
// The link's alive time-out stays the link's own here; a test of a whole machine on a
// loaded PC takes MainStatemachine::useLoadProofLinks() and
// BoardSimulator::useLoadProofTiming() instead.
namespace LoadProofLink {

inline void apply(EspProtocolStack* hmi, EspBoardSim* board)
{
    hmi->setRepeatDelay(EspProtocolStack::LoadProofRepeatDelayMs);
    board->setRepeatDelay(EspBoardSim::LoadProofRepeatDelayMs);
}

} // namespace LoadProofLink
