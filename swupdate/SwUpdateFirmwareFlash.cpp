/*
 * Flashes the driver board and the MCU, one by a dialogue of commands and replies, the other by
 * handing the work to its driver. For the board, Begin, the chunks, Finish and Restart follow one
 * another, each sent when the reply to the one before is accepted. Two timers guard this: a short
 * one repeats an unanswered command, a long one ends a flash that makes no progress. The long one
 * also serves the MCU, so the live status connection tells which flash is running. create() must
 * come before a start, and the outcome is reported by signals.
 */
#include "SwUpdateFirmwareFlash.h"

#include "EspDriver.h"
#include "EspSwUpdateDriver.h"
#include "McuDriver.h"
#include "SwUpdateLog.h"

#include <QFile>

using SwUpdateCmd = ZyrProtocol::Payload::SwUpdateCmd;

namespace {

// Bytes of the image in one Data command; the last chunk may be shorter.
const int EspChunkSize = 500;
// Compared with "greater than" against a count that starts at 0: ten repeats go out after the
// first sending, and the eleventh expiry ends the flash.
const int EspMaxCommandRepeats = 9;

} // namespace

SwUpdateFirmwareFlash::SwUpdateFirmwareFlash(const SwUpdateIntervals& intervals, QObject* parent)
    : QObject(parent)
    , m_intervals(intervals)
{
    // Both timers fire once and are armed again by the step that needs them, so an expiry is not
    // handled twice.
    m_transferTimer.setSingleShot(true);
    m_espCommandTimer.setSingleShot(true);
    connect(&m_transferTimer, &QTimer::timeout, this, &SwUpdateFirmwareFlash::processTransferTimeout);
    connect(&m_espCommandTimer, &QTimer::timeout, this, &SwUpdateFirmwareFlash::processEspUpdateCommandTimeout);
}

// The pointers are kept as they are. A null MCU driver makes startMcu() return false, whereas
// startEsp() uses the board's driver unchecked and needs a real one.
void SwUpdateFirmwareFlash::create(EspDriver* espDriver, McuDriver* mcuDriver)
{
    m_espDriver = espDriver;
    m_mcuDriver = mcuDriver;
}

void SwUpdateFirmwareFlash::stop()
{
    m_transferTimer.stop();
    disconnectMcuUpdate();
    // A connection tests false once it is disconnected, so after a finished or failed flash no
    // Abort is sent from here.
    if (m_espStatusConnection) {
        // A transfer the board is still taking must not be left half done.
        QObject::disconnect(m_espStatusConnection);
        m_espStatusConnection = {};
        m_espCommandTimer.stop();
        if (m_espDriver)
            m_espDriver->swUpdateDriver()->sendCmd(SwUpdateCmd::Abort);
    }
    m_espCommandTimer.stop();
}

void SwUpdateFirmwareFlash::processTransferTimeout()
{
    // The board's status connection lives just as long as its flash, so it tells whose timeout
    // this is.
    if (m_espStatusConnection) {
        qCWarning(lcSwUpdate) << "SwUpdateController::handleTimeout() timeout SWUPDATE_ESP_UPDATE_IN_PROGRESS";
        swEspUpdateFailure(true);
        // swEspUpdateFailure(true) raises no notification, so the timeout's own type is raised
        // here and the failure is told once.
        emit failureRaised(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_TIMEOUT);
        return;
    }
    disconnectMcuUpdate();
    emit mcuTimedOut();
}

// ---------------------------------------------------------------------------------------
// Driver board

void SwUpdateFirmwareFlash::startEsp(const QString& fileName)
{
    EspSwUpdateDriver* driver = m_espDriver->swUpdateDriver();
    // Without this, a second start would leave two connections, and each reply would advance the
    // chunk number twice and skip a chunk.
    QObject::disconnect(m_espStatusConnection);
    m_espStatusConnection
        = connect(driver, &EspSwUpdateDriver::statusReceived, this, &SwUpdateFirmwareFlash::doEspSwUpdateStep);
    // Armed before the file is read, so that a missing, unreadable or empty file also ends, as a
    // timeout.
    m_transferTimer.start(m_intervals.transferTimeoutMs);

    QFile file(fileName);
    if (!fileName.isEmpty() && file.open(QIODevice::ReadOnly))
        m_espImage = file.readAll();
    else
        m_espImage.clear();
    if (m_espImage.isEmpty()) {
        // Nothing is sent; the transfer watch ends the state.
        qCCritical(lcSwUpdate).noquote() << "startEspSwUpdate: firmware file '" + fileName + "' is empty!";
        return;
    }
    qCInfo(lcSwUpdate).noquote() << "startEspSwUpdate: start firmware file '" + fileName + "' upload, size"
                                 << m_espImage.size();
    m_espCommandRepeats = 0;
    driver->sendCmd(SwUpdateCmd::Begin);
    m_espCommandTimer.start(m_intervals.espBeginMs);
    m_transferTimer.start(m_intervals.transferTimeoutMs);
    // The accepted reply to Begin raises this to 0, the number of the first chunk.
    m_espChunkNo = -1;
}

void SwUpdateFirmwareFlash::sendEspChunk()
{
    // For an image of 1200 bytes, chunks 0 and 1 start at 0 and 500 and are full. Chunk 2 starts
    // at 1000, where 200 bytes are left, so its length is cut to 200.
    const int offset = EspChunkSize * m_espChunkNo;
    int length = EspChunkSize;
    if (m_espImage.size() - offset < EspChunkSize) {
        length = m_espImage.size() - offset;
        qCInfo(lcSwUpdate).nospace() << "calc size: " << m_espImage.size() << " chunks " << m_espChunkNo;
    }
    emit progressChanged((offset + length) * 100 / m_espImage.size() + 1);
    m_espDriver->swUpdateDriver()->sendChunk(m_espChunkNo, m_espImage.mid(offset, length));
    m_espCommandTimer.start(m_intervals.espDataMs);
}

// Handles one reply of the board and sends what comes next. A failed reply to Begin, Data or
// Finish ends the flash at once; repeats are for silence and for replies that do not match. An
// accepted one moves the dialogue on.
void SwUpdateFirmwareFlash::doEspSwUpdateStep()
{
    const EspSwUpdateDriver* driver = m_espDriver->swUpdateDriver();
    const SwUpdateCmd cmd = driver->statusCmd();
    if (!driver->statusSuccess()) {
        qCWarning(lcSwUpdate) << "SwUpdateController::doEspSwUpdate() - receive reply with no success";
        switch (cmd) {
        case SwUpdateCmd::Data:
            qCCritical(lcSwUpdate)
                << "SwUpdateController::doEspSwUpdateStep() - error during writing SW update package - abort";
            swEspUpdateFailure(false);
            return;
        case SwUpdateCmd::Finish:
            qCCritical(lcSwUpdate)
                << "SwUpdateController::doEspSwUpdateStep() - SW update package not accepted - abort";
            swEspUpdateFailure(false);
            return;
        case SwUpdateCmd::Begin:
            qCCritical(lcSwUpdate)
                << "SwUpdateController::doEspSwUpdateStep() - SW update package begin not accepted - abort";
            swEspUpdateFailure(false);
            return;
        default:
            qCCritical(lcSwUpdate)
                << "SwUpdateController::doEspSwUpdateStep() - no switch case -> handleEspUpdateCommandTimeout";
            processEspUpdateCommandTimeout();
            return;
        }
    }
    // A reply to an earlier sending must not advance the chunk number. The step just waits again,
    // and if no matching reply comes, the expiry repeats the command. The transfer watch is not
    // restarted, so stray replies cannot keep a flash alive.
    if (driver->statusTransactionId() != driver->sendTransactionId()) {
        qCWarning(lcSwUpdate).nospace()
            << "SwUpdateController::doEspSwUpdateStep() - transaction ID mismatch in reply, expected "
            << driver->sendTransactionId() << ", received " << driver->statusTransactionId();
        m_espCommandTimer.start(m_intervals.espMismatchMs);
        return;
    }
    // Called without an argument, sendCmd() gives the command last sent.
    if (cmd != driver->sendCmd()) {
        qCWarning(lcSwUpdate).nospace()
            << "SwUpdateController::doEspSwUpdateStep() - command mismatch in reply, expected "
            << int(driver->sendCmd()) << ", received " << int(cmd);
        m_espCommandTimer.start(m_intervals.espMismatchMs);
        return;
    }
    switch (cmd) {
    case SwUpdateCmd::Begin:
    case SwUpdateCmd::Data:
        ++m_espChunkNo;
        // Repeats are counted for each command, not for the whole flash.
        m_espCommandRepeats = 0;
        // With 1200 bytes, the reply to chunk 2 makes the number 3, and 1500 is past the end:
        // Finish is sent instead of a chunk.
        if (EspChunkSize * m_espChunkNo > m_espImage.size()) {
            m_espDriver->swUpdateDriver()->sendCmd(SwUpdateCmd::Finish);
            m_espCommandTimer.start(m_intervals.espFinishMs);
        } else {
            sendEspChunk();
        }
        break;
    case SwUpdateCmd::Finish:
        qCInfo(lcSwUpdate) << "SwUpdateController::doEspSwUpdateStep() - SwUpdateFinish";
        m_espCommandRepeats = 0;
        m_espDriver->swUpdateDriver()->sendCmd(SwUpdateCmd::Restart);
        m_espCommandTimer.start(m_intervals.espRestartMs);
        break;
    // An accepted reply to Restart changes nothing: the command timer runs on, and its expiry ends
    // the flash.
    default:
        return;
    }
    // Reached just after an accepted reply that led to a new command, so this timer measures the
    // time without progress.
    m_transferTimer.start(m_intervals.transferTimeoutMs);
}

// Sends the last command again. For Data the chunk number has not moved, so the same part of the
// image goes out once more.
void SwUpdateFirmwareFlash::processEspUpdateCommandTimeout()
{
    qCInfo(lcSwUpdate) << "SwUpdateController::processEspUpdateCommandTimeout()";
    EspSwUpdateDriver* driver = m_espDriver->swUpdateDriver();
    const SwUpdateCmd cmd = driver->sendCmd();
    if (m_espCommandRepeats > EspMaxCommandRepeats) {
        qCCritical(lcSwUpdate).nospace()
            << "processEspUpdateCommandTimeout() abort update due to reaching max. command repeatitions (cmd="
            << int(cmd) << ")";
        swEspUpdateFailure(false);
        return;
    }
    ++m_espCommandRepeats;
    switch (cmd) {
    case SwUpdateCmd::Begin:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() repeat begin command";
        driver->sendCmd(SwUpdateCmd::Begin);
        m_espCommandTimer.start(m_intervals.espBeginMs);
        break;
    case SwUpdateCmd::Data:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() repeat data chunk no" << m_espChunkNo;
        sendEspChunk();
        break;
    case SwUpdateCmd::Finish:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() repeat finish command";
        driver->sendCmd(SwUpdateCmd::Finish);
        m_espCommandTimer.start(m_intervals.espFinishMs);
        break;
    case SwUpdateCmd::Abort:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() repeat abort command";
        driver->sendCmd(SwUpdateCmd::Abort);
        m_espCommandTimer.start(m_intervals.espDataMs);
        break;
    // Here the expiry means success: after Restart the board is given espRestartMs, and then the
    // flash counts as done.
    case SwUpdateCmd::Restart:
        qCInfo(lcSwUpdate) << "processEspUpdateCommandTimeout() finalize update process";
        QObject::disconnect(m_espStatusConnection);
        // Has to stop together with the connection. Left running, it would expire with no live
        // board connection and be reported as a timeout of the MCU.
        m_transferTimer.stop();
        m_espCommandTimer.stop();
        emit espFlashed();
        break;
    default:
        qCCritical(lcSwUpdate) << "processEspUpdateCommandTimeout() process illegal command" << int(cmd);
        swEspUpdateFailure(false);
        break;
    }
}

// Common end of a failed flash of the board. The status connection is cut before Abort is sent, so
// a reply to it does not enter doEspSwUpdateStep(), and a later stop() sends no second Abort.
void SwUpdateFirmwareFlash::swEspUpdateFailure(bool byTimeout)
{
    qCWarning(lcSwUpdate).nospace() << "SwUpdateController::swEspUpdateFailure! by timeout = "
                                    << (byTimeout ? "true" : "false");
    m_espCommandTimer.stop();
    m_transferTimer.stop();
    QObject::disconnect(m_espStatusConnection);
    m_espChunkNo = 0;
    m_espDriver->swUpdateDriver()->sendCmd(SwUpdateCmd::Abort);
    // On a timeout the caller raises the notification with its own type.
    if (!byTimeout)
        emit failureRaised(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ESP_UPDATE_FAILED);
    emit espFailed(byTimeout);
}

// ---------------------------------------------------------------------------------------
// MCU

bool SwUpdateFirmwareFlash::startMcu()
{
    // The driver is asked first: if it refuses, no timer or connection is left behind.
    if (!m_mcuDriver || !m_mcuDriver->startSwUpdate())
        return false;
    m_transferTimer.start(m_intervals.transferTimeoutMs);
    // Drops the connections of an earlier run, which would otherwise report the end and the
    // progress twice.
    disconnectMcuUpdate();
    m_mcuFinishedConnection = connect(m_mcuDriver, &McuDriver::swUpdateFinished, this, [this](bool success) {
        // Cut before the signal goes out, so a receiver that starts a new flash from it does not
        // lose its new connections.
        disconnectMcuUpdate();
        m_transferTimer.stop();
        emit mcuFinished(success);
    });
    m_mcuProgressConnection = connect(m_mcuDriver, &McuDriver::swUpdateProgress, this, [this](uchar percent) {
        // Each report of the MCU restarts the watch, even with an unchanged percentage: what
        // counts is that the driver still reports.
        m_transferTimer.start(m_intervals.transferTimeoutMs);
        emit progressChanged(percent);
    });
    return true;
}

// May be called at any time: disconnecting an empty or already cut connection does nothing.
void SwUpdateFirmwareFlash::disconnectMcuUpdate()
{
    QObject::disconnect(m_mcuFinishedConnection);
    QObject::disconnect(m_mcuProgressConnection);
}
