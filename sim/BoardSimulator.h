#pragma once

#include "EspBoardSim.h"
#include "PtyEndpoint.h"
#include "SimDiscSensors.h"
#include "SimLine.h"
#include "SimMcu.h"
#include "SimWebFlood.h"

#include <QObject>

#include <memory>

// The simulated board on a pseudo-terminal: the ESP32 board model behind a line with
// optional faults and pacing, on the master side of a pty pair. The link under test
// opens portName() with QSerialPort. Used directly by in-process tests and wrapped by
// the ZyrBoardSim program.
class BoardSimulator : public QObject
{
    Q_OBJECT

public:
    explicit BoardSimulator(QObject* parent = nullptr);
    ~BoardSimulator() override;

    bool open();
    void close();
    QString portName() const { return m_pty.slavePath(); }

    EspBoardSim* esp() { return &m_esp; }
    SimLine* line() { return &m_line; }
    PtyEndpoint* pty() { return &m_pty; }
    SimWebFlood* webFlood() { return &m_webFlood; }
    // The disc-distance sensors; they write nothing until started on a root.
    SimDiscSensors* discSensors() { return &m_discSensors; }

    // The grind gap in DDD units that the sensors report.
    double discDistance() const { return m_discSensors.discDistance(); }
    void setDiscDistance(double dddUnits) { m_discSensors.setDiscDistance(dddUnits); }

    // The motor MCU behind driver 10 (owned); null detaches it.
    void setMcu(std::unique_ptr<SimMcuEndpoint> mcu);
    SimMcuEndpoint* mcu() const { return m_mcu.get(); }

    // For tests on a loaded PC that are not about the links' supervision: the board's own
    // frames wait long for their Acks, and the MCU (may be null) waits long for the HMI.
    void useLoadProofTiming(SimMcu* mcu);

    // Nothing in flight on the line and no own frame waiting for its Ack.
    bool isQuiet() const;

private:
    PtyEndpoint m_pty;
    SimLine m_line;
    EspBoardSim m_esp;
    SimDiscSensors m_discSensors;
    SimWebFlood m_webFlood{ &m_esp, m_line.toHmi() };
    std::unique_ptr<SimMcuEndpoint> m_mcu;
};
