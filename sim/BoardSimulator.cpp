/*
 * Joins a pseudo-terminal, a two-way line and the board model into one signal chain: bytes read
 * from the pty cross one channel to the board, and the board's bytes cross the other channel back
 * to the pty. The constructor makes every connection, so open() only has to open the pty.
 */
#include "BoardSimulator.h"

BoardSimulator::BoardSimulator(QObject* parent)
    : QObject(parent)
{
    connect(&m_pty, &PtyEndpoint::received, m_line.fromHmi(), &SimChannel::push);
    connect(m_line.fromHmi(), &SimChannel::deliver, &m_esp, &EspBoardSim::receiveBytes);
    connect(&m_esp, &EspBoardSim::transmit, m_line.toHmi(), &SimChannel::push);
    connect(m_line.toHmi(), &SimChannel::deliver, &m_pty, &PtyEndpoint::write);
    // A paced line takes from the HMI only what its small buffer holds: the HMI meets a
    // full line as it would at the board's UART.
    m_pty.setReadBudget([this] { return m_line.fromHmi()->room(); });
    connect(m_line.fromHmi(), &SimChannel::drained, &m_pty, &PtyEndpoint::resumeReading);
    m_esp.setInboundPending([this] { return !m_line.fromHmi()->isIdle() || m_pty.unreadInput() > 0; });
    connect(&m_esp, &EspBoardSim::stepperStepped, &m_discSensors, &SimDiscSensors::moveDiscBySteps);
}

BoardSimulator::~BoardSimulator()
{
    m_esp.setMcuEndpoint(nullptr);
    m_pty.close();
}

bool BoardSimulator::open()
{
    return m_pty.open();
}

void BoardSimulator::close()
{
    m_pty.close();
}

void BoardSimulator::setMcu(std::unique_ptr<SimMcuEndpoint> mcu)
{
    // The board model gets the new pointer first, because the move below destroys the previous
    // endpoint, which must no longer be in use by then.
    m_esp.setMcuEndpoint(mcu.get());
    m_mcu = std::move(mcu);
}

void BoardSimulator::useLoadProofTiming(SimMcu* mcu)
{
    m_esp.setRepeatDelay(EspBoardSim::LoadProofRepeatDelayMs);
    if (mcu)
        mcu->setHmiAliveTime(SimMcu::LoadProofHmiAliveTimeMs);
}

bool BoardSimulator::isQuiet() const
{
    return m_line.isIdle() && m_esp.pendingFrames() == 0;
}
