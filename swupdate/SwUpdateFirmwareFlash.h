#pragma once

#include "SwUpdateIntervals.h"
#include "ZyrSqliteTypes.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

class EspDriver;
class McuDriver;

// Writes new firmware into the driver board (the image in chunks over the link, each
// command repeated until the board answers) and into the MCU (through its driver). It only
// flashes and tells how it ended; the controller decides the next state.
class SwUpdateFirmwareFlash : public QObject
{
    Q_OBJECT

public:
    // The controller's intervals: tests change them while the controller runs.
    explicit SwUpdateFirmwareFlash(const SwUpdateIntervals& intervals, QObject* parent = nullptr);

    void create(EspDriver* espDriver, McuDriver* mcuDriver);

    // Sends the image at imagePath (empty: none, the transfer watch ends it).
    void startEsp(const QString& imagePath);
    // False when the MCU driver does not start its update.
    bool startMcu();
    // Ends whatever runs; a transfer the board is still taking is aborted there.
    void stop();

signals:
    void progressChanged(int percent);
    // The board took the whole image and restarts into it.
    void espFlashed();
    void espFailed(bool byTimeout);
    void mcuFinished(bool success);
    void mcuTimedOut();
    void failureRaised(ZyrSqliteTypes::SqliteNotificationType type);

private slots:
    void doEspSwUpdateStep();
    void processEspUpdateCommandTimeout();
    void processTransferTimeout();

private:
    void sendEspChunk();
    void swEspUpdateFailure(bool byTimeout);
    void disconnectMcuUpdate();

    const SwUpdateIntervals& m_intervals;
    EspDriver* m_espDriver = nullptr;
    McuDriver* m_mcuDriver = nullptr;

    // No word from the board or the MCU for this long ends the flash.
    QTimer m_transferTimer;
    QTimer m_espCommandTimer;
    QMetaObject::Connection m_espStatusConnection;
    QMetaObject::Connection m_mcuFinishedConnection;
    QMetaObject::Connection m_mcuProgressConnection;
    QByteArray m_espImage;
    int m_espChunkNo = -1;
    int m_espCommandRepeats = 0;
};
