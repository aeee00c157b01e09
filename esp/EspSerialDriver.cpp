#include "EspSerialDriver.h"

#include "EspLog.h"

#ifndef ZYR_TARGET_BUILD
#include "BoardLink.h"
#endif

#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

EspSerialDriver::EspSerialDriver(QObject* parent)
    : QSerialPort(parent)
    , m_serializer(ZyrProtocol::storeFrameCrc)
    , m_deserializer(ZyrProtocol::storeFrameCrc)
    , m_passingErrors(1, [this](Runel::BurstLog::Phase phase, const QVector<qint64>& counts) {
        if (phase == Runel::BurstLog::Phase::Began)
            qCWarning(lcEsp) << "EspSerialDriver::processError() passing," << errorString();
        else if (counts.at(0) > 1)
            qCWarning(lcEsp) << "EspSerialDriver::processError() passing," << counts.at(0) - 1
                             << (phase == Runel::BurstLog::Phase::Ended ? "more in that burst" : "more so far");
    })
{
    m_dataTimer.setSingleShot(true);
    m_dataTimer.setInterval(DefaultDataTimeoutMs);
    connect(&m_dataTimer, &QTimer::timeout, this, &EspSerialDriver::processDataTimeout);
    connect(this, &QSerialPort::readyRead, this, &EspSerialDriver::processReadyRead);
    m_reopenTimer.setInterval(DefaultReopenIntervalMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &EspSerialDriver::processReopenTimeout);
    connect(this, &QSerialPort::errorOccurred, this, &EspSerialDriver::processError);
    m_lineClock.start();
    m_webLeadTimer.setSingleShot(true);
    m_webLeadTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_webLeadTimer, &QTimer::timeout, this, &EspSerialDriver::writeWaiting);
}

EspSerialDriver::~EspSerialDriver()
{
    closePort();
}

bool EspSerialDriver::openPort(const QString& portName)
{
    m_reopenTimer.stop();
    m_wanted = true;
    m_port = portName;
    if (openDevice(portName, true))
        return true;
    m_reopenTimer.start();
    return false;
}

bool EspSerialDriver::openDevice(const QString& portName, bool logFailure)
{
    if (isOpen())
        closeDevice();

#ifdef ZYR_TARGET_BUILD
    const QString& device = portName;
#else
    // A PC run's board link: only the terminal of the board that runs now, under the one
    // name that the terminal's lock file is made of.
    const QString device = Runel::BoardLink::terminalOf(portName);
    if (device.isEmpty()) {
        if (logFailure)
            qCCritical(lcEsp) << "EspSerialDriver::openPort() no board behind" << portName;
        return false;
    }
#endif
    setBaudRate(LinkBaudRate, QSerialPort::AllDirections);
    setPortName(device);
    // 8N1 without flow control, stated so a reopen never inherits anything else.
    setDataBits(QSerialPort::Data8);
    setParity(QSerialPort::NoParity);
    setStopBits(QSerialPort::OneStop);
    setFlowControl(QSerialPort::NoFlowControl);

    if (logFailure)
        qCInfo(lcEsp) << "EspSerialDriver::openPort() try open" << portName;
    if (!open(QIODevice::ReadWrite)) {
        if (logFailure)
            qCCritical(lcEsp) << "EspSerialDriver::openPort() can't open" << portName;
        return false;
    }
#ifndef ZYR_TARGET_BUILD
    // The board may have ended meanwhile, and its terminal gone to another program.
    if (Runel::BoardLink::terminalOf(portName) != device) {
        close();
        return false;
    }
#endif
    m_lineFreeAtMs = 0.0;
    // Whatever the board sent before we listened belongs to no frame we can answer.
    clear(QSerialPort::Input);
    readAll();
    m_deserializer.flushStreamData();
    return true;
}

bool EspSerialDriver::openPort()
{
    return openPort(m_port);
}

void EspSerialDriver::closePort()
{
    m_wanted = false;
    m_reopenTimer.stop();
    closeDevice();
}

void EspSerialDriver::closeDevice()
{
    m_dataTimer.stop();
    m_webLeadTimer.stop();
    m_writeNotifier.reset();
    dropWaiting();
    if (isOpen())
        close();
}

void EspSerialDriver::dropWaiting()
{
    // Nothing of it reaches a board that is gone; the senders' repeats start afresh.
    std::deque<WaitingFrame> dropped[2];
    for (int lane = 0; lane < 2; ++lane) {
        dropped[lane].swap(m_waiting[lane]);
        m_waitingBytes[lane] = 0;
    }
    const bool partialPending = !m_partialReported;
    m_partial.clear();
    m_partialReported = true;
    m_webRoomWanted = false;
    if (partialPending)
        reportWentOut(m_partialSeq, 0);
    for (const auto& lane : dropped) {
        for (const WaitingFrame& frame : lane)
            reportWentOut(frame.seq, 0);
    }
}

void EspSerialDriver::reportWentOut(quint64 seq, int leavesInMs)
{
    if (seq == m_sendingSeq)
        m_lastLeavesInMs = leavesInMs;
    else
        frameWentOut(seq, leavesInMs);
}

bool EspSerialDriver::isDeviceGone() const
{
    if (!isOpen())
        return true;
    // A hung-up line (the peer of a pseudo-terminal ended, a USB adapter pulled) reads as
    // end of file and polls as hang-up; a device node that was removed is gone as well.
    pollfd probe{ int(handle()), POLLIN | POLLOUT, 0 };
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    return !QFileInfo::exists(portName().startsWith(QLatin1Char('/')) ? portName()
                                                                      : QStringLiteral("/dev/") + portName());
}

void EspSerialDriver::processError(QSerialPort::SerialPortError error)
{
    // The device has gone (unplugged, driver reset, the peer of a pseudo-terminal ended):
    // a hung-up line reads as end of file and reports a read error on every turn of the
    // event loop. Close instead of failing over and over, let the link's alive
    // supervision notice, and look for the device again; a passing fault costs one reopen.
    // A line that is only full or busy is none of that: its bytes wait.
    const bool fault = error == QSerialPort::ResourceError || error == QSerialPort::PermissionError
        || error == QSerialPort::ReadError || error == QSerialPort::WriteError
        || (error == QSerialPort::NotOpenError && !isOpen());
    if (!fault || !m_wanted || m_reopenTimer.isActive())
        return;
    if (error != QSerialPort::PermissionError && error != QSerialPort::NotOpenError && !isDeviceGone()) {
        m_passingErrors.note();
        clearError();
        // A read that found nothing (its notice came after another reader took the bytes)
        // reports whatever error this thread saw last; on a resource error the port stops
        // watching for input. Setting its read buffer watches again.
        if (error == QSerialPort::ResourceError)
            setReadBufferSize(readBufferSize());
        return;
    }
    deviceLost(errorString());
}

void EspSerialDriver::deviceLost(const QString& reason)
{
    if (!m_wanted || m_reopenTimer.isActive())
        return;
    qCCritical(lcEsp) << "EspSerialDriver::processError() device lost," << reason << "- reopening" << m_port;
    closeDevice();
    m_reopenTimer.start();
}

void EspSerialDriver::processReopenTimeout()
{
    if (!openDevice(m_port, false))
        return;
    m_reopenTimer.stop();
    qCInfo(lcEsp) << "EspSerialDriver::processReopenTimeout() reopened" << m_port;
}

void EspSerialDriver::setFailed(bool failed)
{
    if (failed == m_failed)
        return;
    m_failed = failed;
    emit failedChanged(failed);
    if (failed)
        qCCritical(lcEsp) << "EspSerialDriver::setFailed() failed!";
    else
        qCInfo(lcEsp) << "EspSerialDriver::setFailed() not failed!";
}

void EspSerialDriver::setDataTimeout(int ms)
{
    m_dataTimer.setInterval(ms);
}

void EspSerialDriver::processMessageFrame(const ZyrProtocol::MessageFrame&, ZyrProtocol::Deserializer::ParseResult)
{
    qCCritical(lcEsp) << "EspSerialDriver::processMessageFrame() not overloaded";
}

bool EspSerialDriver::sendMessageFrame(ZyrProtocol::DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                                       std::unique_ptr<ZyrProtocol::Payload::MessagePayload> payload)
{
    ZyrProtocol::MessageFrame frame;
    frame.driverId().setValue(driverId);
    frame.msgCounter().setValue(msgCounter);
    frame.repeatCounter().setValue(repeatCounter);
    frame.payloadRef().setValue(std::move(payload));
    return sendMessageFrame(&frame);
}

bool EspSerialDriver::sendMessageFrame(ZyrProtocol::MessageFrame* frame)
{
    if (!isOpen()) {
        setFailed(true);
        return false;
    }
    setFailed(false);

    m_serializer.serialize(*frame);
    // An error left over from an earlier read must not fail this write. Only then: clearing
    // builds the error's text and signals it, on every frame of an idle link.
    if (error() != QSerialPort::NoError)
        clearError();
    const QByteArray& bytes = m_serializer.serializedData();
    const Lane lane = laneOf(*frame);
    m_lastLeavesInMs = -1;
    m_lastSeq = ++m_seq;
    const bool mayGoNow = m_partial.isEmpty() && m_waiting[int(Lane::Link)].empty()
        && (lane == Lane::Link || (m_waiting[int(Lane::Web)].empty() && mayWriteWeb()));
    if (mayGoNow) {
        // On the wire now, not at the next turn of the event loop: the repeat time of the
        // frame counts from here.
        const qint64 written = writeStraight(bytes.constData(), bytes.size());
        if (written < 0)
            return false;
        const int leavesInMs = noteWritten(written);
        if (written == bytes.size()) {
            m_lastLeavesInMs = leavesInMs;
            return true;
        }
        m_partial = bytes.mid(int(written));
        m_partialSeq = m_lastSeq;
        m_partialReported = false;
        m_sendingSeq = m_partialSeq;
    } else {
        m_sendingSeq = m_lastSeq;
        m_waiting[int(lane)].push_back(WaitingFrame{ frame->payloadRef().payloadType(), m_sendingSeq, bytes });
        m_waitingBytes[int(lane)] += bytes.size();
    }
    // It may go at once, behind the rest of a frame that the line took meanwhile.
    writeWaiting();
    m_sendingSeq = 0;
    return true;
}

EspSerialDriver::Lane EspSerialDriver::laneOf(const ZyrProtocol::MessageFrame& frame)
{
    using ZyrProtocol::Payload::PayloadType;
    const PayloadType type = frame.payloadRef().payloadType();
    if (type == PayloadType::Ack || type == PayloadType::Nack || type == PayloadType::Ping)
        return Lane::Link;
    const ZyrProtocol::DriverId driverId = frame.driverId().value();
    return driverId == ZyrProtocol::DriverId::HttpServer || driverId == ZyrProtocol::DriverId::SwUpdate ? Lane::Web
                                                                                                        : Lane::Link;
}

bool EspSerialDriver::isReadyForWeb() const
{
    return isOpen() && m_partial.isEmpty() && m_waiting[int(Lane::Link)].empty() && m_waiting[int(Lane::Web)].empty()
        && mayWriteWeb();
}

void EspSerialDriver::requestWebRoom()
{
    if (!isOpen() || m_webRoomWanted)
        return;
    m_webRoomWanted = true;
    // A full device wakes writeWaiting() through its notifier, waiting frames through the
    // lead timer; a line that only holds bytes already handed over needs the timer.
    if (m_partial.isEmpty() && m_waiting[int(Lane::Link)].empty() && m_waiting[int(Lane::Web)].empty()
        && !m_webLeadTimer.isActive())
        m_webLeadTimer.start(qMax(1, int(m_lineFreeAtMs - m_lineClock.elapsed()) - WebLeadMs));
}

int EspSerialDriver::waitingCount(ZyrProtocol::Payload::PayloadType type) const
{
    int count = 0;
    for (const auto& lane : m_waiting)
        count += int(std::count_if(lane.cbegin(), lane.cend(),
                                   [type](const WaitingFrame& frame) { return frame.type == type; }));
    return count;
}

bool EspSerialDriver::mayWriteWeb() const
{
    if (m_lineFreeAtMs - double(m_lineClock.elapsed()) > WebLeadMs)
        return false;
    // A UART tells what it still holds (a pseudo-terminal tells nothing): trust that over
    // the count when the line is slower than its baud rate says.
    int queued = 0;
    return ::ioctl(int(handle()), TIOCOUTQ, &queued) != 0 || queued <= WebLeadMs * baudRate() / 10000;
}

int EspSerialDriver::noteWritten(qint64 bytes)
{
    const double now = double(m_lineClock.elapsed());
    // Ten bit times a byte (8N1).
    const double bytesPerMs = qMax(1, baudRate()) / 10000.0;
    m_lineFreeAtMs = qMax(m_lineFreeAtMs, now) + double(bytes) / bytesPerMs;
    return int(m_lineFreeAtMs - now + 0.999);
}

qint64 EspSerialDriver::writeStraight(const char* data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        const ssize_t n = ::write(int(handle()), data + written, size_t(size - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full line: the rest waits for it to drain.
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        // Hang-up, I/O error, the device gone.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        qCCritical(lcEsp) << "EspSerialDriver::sendMessageFrame() error while sending," << reason;
        deviceLost(reason);
        return -1;
    }
    return written;
}

void EspSerialDriver::writeWaiting()
{
    bool webWent = false;
    bool blocked = false;
    while (isOpen() && !blocked) {
        if (m_partial.isEmpty()) {
            if (!m_partialReported) {
                m_partialReported = true;
                reportWentOut(m_partialSeq, int(m_lineFreeAtMs - m_lineClock.elapsed() + 0.999));
                if (!isOpen())
                    return;
            }
            Lane lane = Lane::Link;
            if (m_waiting[int(Lane::Link)].empty()) {
                if (m_waiting[int(Lane::Web)].empty() || !mayWriteWeb())
                    break;
                lane = Lane::Web;
                webWent = true;
            }
            WaitingFrame next = std::move(m_waiting[int(lane)].front());
            m_waiting[int(lane)].pop_front();
            m_waitingBytes[int(lane)] -= next.bytes.size();
            m_partial = std::move(next.bytes);
            m_partialSeq = next.seq;
            m_partialReported = false;
        }
        const qint64 written = writeStraight(m_partial.constData(), m_partial.size());
        if (written < 0)
            return;
        noteWritten(written);
        blocked = written < m_partial.size();
        m_partial.remove(0, int(written));
    }
    if (!isOpen())
        return;
    // Wait for the device only while it is full; web frames held for the line's lead wait
    // for the time the line needs to send what it holds.
    if (!m_writeNotifier) {
        m_writeNotifier = std::make_unique<QSocketNotifier>(int(handle()), QSocketNotifier::Write);
        connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &EspSerialDriver::writeWaiting);
    }
    m_writeNotifier->setEnabled(blocked);
    const bool webWanted = !m_waiting[int(Lane::Web)].empty() || m_webRoomWanted;
    if (!blocked && m_partial.isEmpty() && webWanted && !isReadyForWeb())
        m_webLeadTimer.start(qMax(1, int(m_lineFreeAtMs - m_lineClock.elapsed()) - WebLeadMs));
    else
        m_webLeadTimer.stop();
    // Not from inside a send: the sender is in the middle of its own queue. The room asked
    // for is told right after it, as no notifier or lead timer is left to wake us.
    if (m_sendingSeq != 0) {
        if (m_webRoomWanted && isReadyForWeb())
            m_webLeadTimer.start(0);
        return;
    }
    if (m_webRoomWanted && isReadyForWeb()) {
        m_webRoomWanted = false;
        webWent = true;
    }
    if (webWent)
        webLaneDrained();
}

QString EspSerialDriver::lineState() const
{
    return QStringLiteral("line: %1 bytes of frame %2 going%3, waiting %4 link and %5 web frames, web room %6, "
                          "lead timer %7, write notifier %8, free in %9 ms, ready for web %10, sending %11")
        .arg(m_partial.size())
        .arg(m_partialSeq)
        .arg(m_partialReported ? QStringLiteral(" (reported)") : QString())
        .arg(m_waiting[int(Lane::Link)].size())
        .arg(m_waiting[int(Lane::Web)].size())
        .arg(m_webRoomWanted ? QStringLiteral("wanted") : QStringLiteral("not wanted"))
        .arg(m_webLeadTimer.isActive() ? QStringLiteral("running") : QStringLiteral("stopped"))
        .arg(m_writeNotifier && m_writeNotifier->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(qint64(m_lineFreeAtMs) - m_lineClock.elapsed())
        .arg(isReadyForWeb() ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(m_sendingSeq);
}

void EspSerialDriver::readWaitingInput()
{
    int waiting = 0;
    if (!isOpen() || ::ioctl(int(handle()), FIONREAD, &waiting) != 0 || waiting <= 0)
        return;
    // Polls once without waiting; the bytes take the usual readyRead path.
    waitForReadyRead(0);
}

bool EspSerialDriver::parsePass()
{
    bool delivered = false;
    for (;;) {
        const ZyrProtocol::Deserializer::ParseResult result = m_deserializer.parseData();
        if (result == ZyrProtocol::Deserializer::WrongCrc || result == ZyrProtocol::Deserializer::Valid) {
            processMessageFrame(m_deserializer.messageFrame(), result);
            delivered = true;
            continue;
        }
        if (result == ZyrProtocol::Deserializer::Incomplete && skipDamagedFrameStart())
            continue;
        break;
    }
    // The time runs from this pass for whatever it left buffered. With nothing left a
    // time-out would find nothing to drop: an idle link then wakes the program only for
    // its own traffic, not five times a second.
    if (m_deserializer.hasData())
        m_dataTimer.start();
    else
        m_dataTimer.stop();
    return delivered;
}

bool EspSerialDriver::skipDamagedFrameStart()
{
    // The buffer starts at the incomplete frame. On a serial line its rest would come
    // before anything else, so a complete, correct frame starting inside it means its
    // length was damaged: skip to that frame instead of waiting for bytes that never
    // come (with steady traffic the flush time would never run out).
    static const QByteArray preamble = QByteArray::fromHex("a55aa55a");
    const QByteArray data = m_deserializer.streamData();
    for (int next = data.indexOf(preamble, 1); next > 0; next = data.indexOf(preamble, next + 1)) {
        ZyrProtocol::Deserializer probe(ZyrProtocol::storeFrameCrc);
        probe.addStreamData(data.mid(next));
        const ZyrProtocol::Deserializer::ParseResult result = probe.parseData();
        if (result == ZyrProtocol::Deserializer::Valid) {
            qCWarning(lcEsp) << "EspSerialDriver::parsePass() damaged frame skipped, size" << next;
            m_deserializer.flushStreamData();
            m_deserializer.addStreamData(data.mid(next));
            return true;
        }
    }
    return false;
}

QByteArray EspSerialDriver::takeReceived()
{
    // Exactly what is there: readAll() on a serial port sizes its result for a whole read
    // chunk of 32 KiB and grows it once more before it finds the end, two copies of 32 KiB
    // for a frame of twenty bytes, several times a second.
    return read(bytesAvailable());
}

void EspSerialDriver::readAndParse()
{
    if (bytesAvailable() > 0) {
        m_deserializer.addStreamData(takeReceived());
        parsePass();
    }
}

void EspSerialDriver::processReadyRead()
{
    if (m_inPass) {
        m_passPending = true;
        return;
    }
    m_inPass = true;
    // QSerialPort does not emit readyRead again while a receiver runs, so bytes that came
    // in meanwhile are only found by looking.
    do {
        m_passPending = false;
        readAndParse();
    } while ((m_passPending || bytesAvailable() > 0) && isOpen());
    m_inPass = false;
    receivePassEnded();
}

void EspSerialDriver::processDataTimeout()
{
    if (m_inPass) {
        m_passPending = true;
        return;
    }
    m_inPass = true;
    // After a stall of this thread the time-out may come before the bytes that did arrive
    // in time: a late loop is no gap on the line.
    readWaitingInput();
    if (bytesAvailable() > 0)
        m_deserializer.addStreamData(takeReceived());
    const bool delivered = parsePass();
    if (!delivered && m_deserializer.hasData()) {
        qCWarning(lcEsp) << "EspSerialDriver::processDataTimeout(), flush size" << m_deserializer.streamData().size();
        m_deserializer.flushStreamData();
        m_dataTimer.stop();
    }
    // Bytes that came in while the pass ran.
    while ((m_passPending || bytesAvailable() > 0) && isOpen()) {
        m_passPending = false;
        readAndParse();
    }
    m_inPass = false;
    receivePassEnded();
}
