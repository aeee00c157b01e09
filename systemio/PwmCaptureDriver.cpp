#include "PwmCaptureDriver.h"

#include "RootPath.h"
#include "SystemIoLog.h"

#include <QFileInfo>

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace SystemIo {

PwmCaptureDriver::PwmCaptureDriver(QObject* parent)
    : QThread(parent)
    , m_captureFile(std::make_unique<SystemDeviceFile>())
{
}

PwmCaptureDriver::~PwmCaptureDriver()
{
    stopThread();
    closeCaptureFile();
}

void PwmCaptureDriver::create(const QString& name, const QString& captureFileName, int pollMs, int maxErrors,
                              int hysteresis, bool alwaysEmit, bool start)
{
    stopThread();
    closeCaptureFile();
    m_name = name;
    m_captureFile->setFileName(captureFileName);
    m_pollMs = pollMs;
    m_maxErrors = maxErrors;
    m_hysteresis = hysteresis;
    m_alwaysEmit = alwaysEmit;
    m_errorCount = maxErrors;
    if (start)
        startThread();
}

void PwmCaptureDriver::create(const QString& name, quint32 timerBaseAddress, int chip, int channel, int pollMs,
                              int maxErrors, int hysteresis, bool alwaysEmit, bool start)
{
    const QString timer = QStringLiteral("%1").arg(timerBaseAddress, 8, 16, QLatin1Char('0'));
    const QString chipDir = QStringLiteral("%1/sys/devices/platform/soc/%2.timer/%3.timer:pwm/pwm/pwmchip%4")
                                .arg(Runel::rootPath(), timer, timer, QString::number(chip));
    // An export that fails because the channel is exported already leaves it usable.
    SystemDeviceFile(chipDir + QStringLiteral("/export")).writeFile(channel);
    const QString captureFileName = QStringLiteral("%1/pwm%2/capture").arg(chipDir).arg(channel);
    Runel::ensureExistingDirectory(captureFileName);
    create(name, captureFileName, pollMs, maxErrors, hysteresis, alwaysEmit, start);
}

void PwmCaptureDriver::startThread()
{
    if (!isRunning())
        start();
}

void PwmCaptureDriver::stopThread()
{
    m_stop.request();
    wait();
    m_stop.reset();
}

void PwmCaptureDriver::run()
{
    qCInfo(lcSystemIo) << "PwmCaptureDriver::run()" << m_name;
    if (QFileInfo::exists(m_captureFile->fileName())) {
        // A fixed beat rather than a rest after each read: the readings stay 50 ms apart
        // whatever a read costs. Each thread keeps the beat of its own start: two threads
        // woken at the same instant cost more here than two a few milliseconds apart.
        const std::chrono::milliseconds period(m_pollMs);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop.isRequested()) {
            readPwmDeviceFile();
            next += period;
            const auto now = std::chrono::steady_clock::now();
            // After a stall (a suspended board, a long read) the beat starts anew.
            if (next < now)
                next = now + period;
            if (m_stop.waitUntil(next))
                break;
        }
    } else {
        qCCritical(lcSystemIo) << "PwmCaptureDriver::run() system file not existing," << m_name;
    }
    qCWarning(lcSystemIo) << "PwmCaptureDriver::run() thread terminated" << m_name;
    m_stop.markFinished();
}

bool PwmCaptureDriver::parseCapture(const QString& text, double* dutyCycle, double* frequency, QString* error)
{
    *dutyCycle = 0.0;
    *frequency = 0.0;
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 2) {
        *error = QStringLiteral("Error, illegal capture content ") + text;
        return false;
    }
    const double period = parts.at(0).trimmed().toDouble();
    const double duty = parts.at(1).trimmed().toDouble();
    if (!(period > 1e-15)) {
        *error = QStringLiteral("Error, period is null");
        return false;
    }
    *frequency = 1e9 / period;
    *dutyCycle = duty / period * 100.0;
    return true;
}

void PwmCaptureDriver::closeCaptureFile()
{
    if (m_captureFd >= 0)
        ::close(m_captureFd);
    m_captureFd = -1;
}

bool PwmCaptureDriver::readCaptureBytes(char* buffer, int size, int* length)
{
    if (m_captureFd < 0) {
        m_captureFd = ::open(QFile::encodeName(m_captureFile->fileName()).constData(), O_RDONLY | O_CLOEXEC);
        if (m_captureFd < 0)
            return false;
    }
    ssize_t n;
    do {
        n = ::pread(m_captureFd, buffer, size_t(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        closeCaptureFile();
        return false;
    }
    const char* nul = static_cast<const char*>(std::memchr(buffer, '\0', size_t(n)));
    *length = nul ? int(nul - buffer) : int(n);
    return true;
}

namespace {

// Digits only, at most 15 (exact as a double); -1 for anything else.
double plainNumber(const char* begin, const char* end)
{
    if (begin == end || end - begin > 15)
        return -1;
    double value = 0;
    for (const char* c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
        value = value * 10 + (*c - '0');
    }
    return value;
}

// The usual capture, digits, one blank, digits and maybe a line feed, read without making
// strings: it runs twenty times a second on each thread. False for anything else, which
// the general parser then reads with its error texts.
bool parsePlainCapture(const char* text, int length, double* dutyCycle, double* frequency)
{
    const char* end = text + length;
    if (end > text && end[-1] == '\n')
        --end;
    const char* blank = static_cast<const char*>(std::memchr(text, ' ', size_t(end - text)));
    if (!blank)
        return false;
    const double period = plainNumber(text, blank);
    const double duty = plainNumber(blank + 1, end);
    if (!(period > 1e-15) || duty < 0)
        return false;
    *frequency = 1e9 / period;
    *dutyCycle = duty / period * 100.0;
    return true;
}

} // namespace

void PwmCaptureDriver::readPwmDeviceFile()
{
    QString error;
    double duty = 0.0;
    double frequency = 0.0;
    // Far more than "period duty" needs; a longer text is no capture anyway.
    char buffer[256];
    int length = 0;
    bool ok = readCaptureBytes(buffer, int(sizeof buffer), &length);
    if (!ok)
        error = QStringLiteral("Error file read");
    else if (!parsePlainCapture(buffer, length, &duty, &frequency))
        ok = parseCapture(QString::fromUtf8(buffer, length), &duty, &frequency, &error);

    countRead(ok, error);
    // A failed read carries no measurement: publishing its 0 would read as a real angle
    // of 0 degrees. The failure reaches the receivers through failedChanged.
    if (!ok)
        return;
    publish(m_dutyCycle, duty, &PwmCaptureDriver::dutyCycleChanged);
    publish(m_frequency, frequency, &PwmCaptureDriver::frequencyChanged);
}

void PwmCaptureDriver::countRead(bool ok, const QString& error)
{
    if (ok) {
        if (m_errorCount > 0)
            --m_errorCount;
    } else if (m_errorCount < m_maxErrors) {
        ++m_errorCount;
        if (m_errorCount == 1)
            qCCritical(lcSystemIo) << "PwmCaptureDriver::readPwmDeviceFile():" << m_name << ":" << error;
    }

    bool failed = m_failed.load();
    if (m_errorCount >= m_maxErrors) {
        if (!failed)
            qCCritical(lcSystemIo) << "PwmCaptureDriver::setFailed(true):" << m_name << ":" << error;
        failed = true;
    } else if (m_errorCount <= m_maxErrors - m_hysteresis) {
        failed = false;
    }
    if (failed != m_failed.exchange(failed))
        emit failedChanged(failed);
}

void PwmCaptureDriver::publish(std::atomic<double>& stored, double value, void (PwmCaptureDriver::*signal)(double))
{
    if (std::fabs(value - stored.load()) > 1e-15) {
        stored.store(value);
        emit(this->*signal)(value);
    } else if (m_alwaysEmit) {
        emit(this->*signal)(stored.load());
    }
}

} // namespace SystemIo
