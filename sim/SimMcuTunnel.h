#pragma once

#include "EspBoardSim.h"
#include "SimKtestClient.h"
#include "SimMcu.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

#include <memory>

class SimControl;

// The simulated MCU behind driver 10 of the simulated ESP board: the UPPP bytes of each
// McuCommand go to the MCU, and the MCU's bytes come back as McuReply frames. Both ways
// run from the event loop, as on the real board where the UART sits between the two.
class SimMcuTunnel : public QObject, public SimMcuEndpoint
{
    Q_OBJECT

public:
    explicit SimMcuTunnel(EspBoardSim* esp, QObject* parent = nullptr);

    SimMcu* mcu() { return &m_mcu; }

    // Each McuReply carries at most this many bytes (0: whatever the MCU sent at once),
    // so that UPPP frames span several replies.
    void setReplySliceSize(int bytes) { m_sliceSize = bytes; }
    int replySliceSize() const { return m_sliceSize; }

    void processMcuCommand(const QByteArray& upppBytes) override;

    // The factory test client in place of the MCU; made by the first "ktest-..." command.
    SimKtestClient* ktestClient();

    // The "mcu-..." and "ktest-..." commands of the control channel.
    void addControlCommands(SimControl* control);

private slots:
    void processMcuOutput(const QByteArray& bytes);

private:
    EspBoardSim* m_esp;
    SimMcu m_mcu;
    int m_sliceSize = 0;
    std::unique_ptr<SimKtestClient> m_ktestClient;
    // What the test station answered and reported last, for "ktest-state".
    QJsonObject m_ktestState;
};
