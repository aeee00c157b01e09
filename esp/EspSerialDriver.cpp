#include "EspSerialDriver.h"

#include "EspLog.h"

#include <cerrno>

#include <sys/ioctl.h>
#include <unistd.h>

EspSerialDriver::EspSerialDriver(QObject* parent)
    : QSerialPort(parent)
    , m_serializer(ZyrProtocol::storeFrameCrc)
    , m_deserializer(ZyrProtocol::storeFrameCrc)
{
    m_dataTimer.setSingleShot(true);
    m_dataTimer.setInterval(DefaultDataTimeoutMs);
    connect(&m_dataTimer, &QTimer::timeout, this, &EspSerialDriver::processDataTimeout);
    connect(this, &QSerialPort::readyRead, this, &EspSerialDriver::processReadyRead);
    m_reopenTimer.setInterval(DefaultReopenIntervalMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &EspSerialDriver::processReopenTimeout);
    connect(this, &QSerialPort::errorOccurred, this, &EspSerialDriver::processError);
}

EspSerialDriver::~EspSerialDriver()
{
    closePort();
}

bool EspSerialDriver::openPort(const QString& portName)
{
    m_reopenTimer.stop();
    m_wanted = true;
    if (openDevice(portName, true))
        return true;
    m_reopenTimer.start();
    return false;
}

bool EspSerialDriver::openDevice(const QString& portName, bool logFailure)
{
    if (isOpen())
        closeDevice();

    setBaudRate(LinkBaudRate, QSerialPort::AllDirections);
    setPortName(portName);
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
    flush();
    // Whatever the board sent before we listened belongs to no frame we can answer.
    clear(QSerialPort::Input);
    readAll();
    m_deserializer.flushStreamData();
    return true;
}

bool EspSerialDriver::openPort()
{
    return openPort(portName());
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
    if (isOpen())
        close();
}

void EspSerialDriver::processError(QSerialPort::SerialPortError error)
{
    // The device has gone (unplugged, driver reset, the peer of a pseudo-terminal ended):
    // a hung-up line reads as end of file and reports a read error on every turn of the
    // event loop. Close instead of failing over and over, let the link's alive
    // supervision notice, and look for the device again; a passing fault costs one reopen.
    const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::PermissionError
        || error == QSerialPort::ReadError || error == QSerialPort::WriteError
        || (error == QSerialPort::NotOpenError && !isOpen());
    if (!gone || !m_wanted || m_reopenTimer.isActive())
        return;
    qCCritical(lcEsp) << "EspSerialDriver::processError() device lost," << errorString() << "- reopening" << portName();
    closeDevice();
    m_reopenTimer.start();
}

void EspSerialDriver::processReopenTimeout()
{
    if (!openDevice(portName(), false))
        return;
    m_reopenTimer.stop();
    qCInfo(lcEsp) << "EspSerialDriver::processReopenTimeout() reopened" << portName();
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
    // On the wire now, not at the next turn of the event loop: the repeat time of the
    // frame counts from here.
    const qint64 written = writeStraight(bytes);
    if (written < bytes.size()) {
        write(bytes.constData() + written, bytes.size() - written);
        flush();
    }
    if (error() != QSerialPort::NoError) {
        qCCritical(lcEsp) << "EspSerialDriver::sendMessageFrame() error while sending," << errorString();
        return false;
    }
    return true;
}

qint64 EspSerialDriver::writeStraight(const QByteArray& bytes)
{
    // Only behind nothing the port still holds, or the frame would overtake it. The
    // port's buffered write turns its write notifier on and off again for every frame,
    // and each turn wakes the event loop; a frame that fits into the line goes without.
    if (bytesToWrite() > 0)
        return 0;
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(int(handle()), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A full line or an error: the port writes the rest and reports its error.
        if (n <= 0)
            break;
        written += n;
    }
    return written;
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
