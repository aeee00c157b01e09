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
    , m_captureFile(new SystemDeviceFile)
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
        while (!m_stop.isRequested()) {
            readPwmDeviceFile();
            if (m_stop.waitFor(m_pollMs))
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

bool PwmCaptureDriver::readCaptureText(QString& text)
{
    if (m_captureFd < 0) {
        m_captureFd = ::open(QFile::encodeName(m_captureFile->fileName()).constData(), O_RDONLY | O_CLOEXEC);
        if (m_captureFd < 0)
            return false;
    }
    // Far more than "period duty" needs; a longer text is no capture anyway.
    char buffer[256];
    ssize_t n;
    do {
        n = ::pread(m_captureFd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        closeCaptureFile();
        return false;
    }
    const char* nul = static_cast<const char*>(std::memchr(buffer, '\0', size_t(n)));
    text = QString::fromUtf8(buffer, nul ? int(nul - buffer) : int(n));
    return true;
}

void PwmCaptureDriver::readPwmDeviceFile()
{
    QString text;
    QString error;
    double duty = 0.0;
    double frequency = 0.0;
    bool ok = readCaptureText(text);
    if (!ok)
        error = QStringLiteral("Error file read");
    else
        ok = parseCapture(text, &duty, &frequency, &error);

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
