#include "SimDiscSensors.h"

#include "SimControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Where the sensors put the mechanism: positions 0..288 over the DDD range 0..800; the
// fine sensor turns 4.462 degrees a position, the coarse one falls from 360 degrees by
// 355.8 degrees over the range.
constexpr double PositionsPerDdd = 288.0 / 800.0;
constexpr double FineDegPerPosition = 4.462;
constexpr double CoarseDegPerPosition = 355.8 / 288.0;
constexpr double AdcMvAt0Deg = 125.0;
constexpr double AdcMvAt360Deg = 2375.0;
constexpr int WriteIntervalMs = 10;

double wrap10thDeg(double angle)
{
    angle = std::fmod(angle, 3600.0);
    return angle < 0.0 ? angle + 3600.0 : angle;
}

bool readNumber(const QString& path, double* value)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const double v = file.readAll().trimmed().toDouble(&ok);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

SimDiscSensors::SimDiscSensors(QObject* parent)
    : QObject(parent)
    , m_random(0x5eed)
{
    m_writeTimer.setInterval(WriteIntervalMs);
    m_writeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_writeTimer, &QTimer::timeout, this, &SimDiscSensors::writeOutputs);
    m_sweepTimer.setInterval(WriteIntervalMs);
    connect(&m_sweepTimer, &QTimer::timeout, this, [this] {
        const double done = m_sweepMs > 0 ? qMin(1.0, double(m_sweepClock.elapsed()) / m_sweepMs) : 1.0;
        m_distance = m_sweepFrom + (m_sweepTo - m_sweepFrom) * done;
        if (done >= 1.0)
            m_sweepTimer.stop();
    });
}

SimDiscSensors::~SimDiscSensors()
{
    stop();
}

bool SimDiscSensors::start(const QString& root)
{
    QFile board(root + QStringLiteral("/proc/device-tree/bxq/bname"));
    const QByteArray name = board.open(QIODevice::ReadOnly) ? board.readAll() : QByteArray();
    const bool adc = name.contains("P01R") || name.contains("P01A");
    return start(root, adc ? Variant::Adc : Variant::Pwm);
}

bool SimDiscSensors::start(const QString& root, Variant variant)
{
    stop();
    m_root = root;
    m_variant = variant;
    if (variant == Variant::Adc) {
        readNumber(root + iioDir() + QStringLiteral("/in_voltage_scale"), &m_adcScale);
        double offset = 0.0;
        if (readNumber(root + iioDir() + QStringLiteral("/in_voltage_offset"), &offset))
            m_adcOffset = int(offset);
        // The reader going away must not end the simulator.
        std::signal(SIGPIPE, SIG_IGN);
    } else {
        for (Sensor sensor : { Sensor::Coarse, Sensor::Fine }) {
            const QString file = root + captureFile(sensor);
            if (!QDir().mkpath(QFileInfo(file).path()))
                return false;
            m_captureFds[index(sensor)]
                = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (m_captureFds[index(sensor)] < 0)
                return false;
        }
    }
    writeOutputs();
    m_writeTimer.start();
    return true;
}

void SimDiscSensors::stop()
{
    m_writeTimer.stop();
    m_sweepTimer.stop();
    if (m_fifo >= 0)
        ::close(m_fifo);
    m_fifo = -1;
    for (int& fd : m_captureFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SimDiscSensors::setDiscDistance(double dddUnits)
{
    m_sweepTimer.stop();
    m_distance = dddUnits;
}

void SimDiscSensors::moveDiscBySteps(bool directionCw, int steps)
{
    const double units = steps / StepsPerDddUnit;
    // The mechanism's ends hold the carrier: steps beyond them are lost.
    setDiscDistance(qBound(0.0, m_distance + (directionCw ? -units : units), MaxDistance));
}

void SimDiscSensors::sweep(double toDddUnits, int durationMs)
{
    m_sweepFrom = m_distance;
    m_sweepTo = toDddUnits;
    m_sweepMs = durationMs;
    m_sweepClock.start();
    m_sweepTimer.start();
}

void SimDiscSensors::setFrozen(Sensor sensor, bool frozen)
{
    SensorState& state = m_sensors[index(sensor)];
    if (frozen && !state.frozen)
        state.frozenAngle10thDeg
            = sensor == Sensor::Coarse ? coarseAngle10thDeg(m_distance) : fineAngle10thDeg(m_distance);
    state.frozen = frozen;
}

void SimDiscSensors::setBroken(Sensor sensor, bool broken)
{
    m_sensors[index(sensor)].broken = broken;
}

double SimDiscSensors::fineAngle10thDeg(double dddUnits)
{
    return wrap10thDeg(dddUnits * PositionsPerDdd * FineDegPerPosition * 10.0);
}

double SimDiscSensors::coarseAngle10thDeg(double dddUnits)
{
    return wrap10thDeg((360.0 - dddUnits * PositionsPerDdd * CoarseDegPerPosition) * 10.0);
}

double SimDiscSensors::angle10thDeg(Sensor sensor)
{
    const SensorState& state = m_sensors[index(sensor)];
    double angle = state.frozen    ? state.frozenAngle10thDeg
        : sensor == Sensor::Coarse ? coarseAngle10thDeg(m_distance)
                                   : fineAngle10thDeg(m_distance);
    if (m_noise10thDeg > 0.0)
        angle += (m_random.generateDouble() * 2.0 - 1.0) * m_noise10thDeg;
    return wrap10thDeg(angle);
}

QString SimDiscSensors::captureFile(Sensor sensor)
{
    return QStringLiteral("/sys/devices/platform/soc/44000000.timer/44000000.timer:pwm/pwm/pwmchip4/pwm%1/capture")
        .arg(sensor == Sensor::Coarse ? 3 : 0);
}

QString SimDiscSensors::iioDir()
{
    return QStringLiteral("/sys/bus/platform/devices/48003000.adc:adc@100/iio:device3");
}

QString SimDiscSensors::iioDevice()
{
    return QStringLiteral("/dev/iio:device3");
}

void SimDiscSensors::writeOutputs()
{
    if (m_variant == Variant::Pwm)
        writeCaptures();
    else
        writeAdcScans();
}

void SimDiscSensors::writeCaptures()
{
    for (Sensor sensor : { Sensor::Coarse, Sensor::Fine }) {
        QByteArray text("0 0\n");
        if (!m_sensors[index(sensor)].broken) {
            // 5 % duty is 0 degrees, 95 % is 360 degrees. The duty is padded to the
            // period's width, so every reading has the same length and a rewrite in place
            // needs no truncation that a reader could catch half done.
            const double duty = 5.0 + angle10thDeg(sensor) / 40.0;
            const QByteArray period = QByteArray::number(CapturePeriodNs);
            text = period + ' '
                + QByteArray::number(qint64(std::llround(CapturePeriodNs * duty / 100.0)))
                      .rightJustified(period.size(), '0')
                + '\n';
        }
        const int fd = m_captureFds[index(sensor)];
        if (fd >= 0 && ::pwrite(fd, text.constData(), size_t(text.size()), 0) == ssize_t(text.size()))
            (void)!::ftruncate(fd, text.size());
    }
}

int SimDiscSensors::adcSample(double angle10thDeg) const
{
    const double mv = AdcMvAt0Deg + angle10thDeg / 3600.0 * (AdcMvAt360Deg - AdcMvAt0Deg);
    const long raw = std::lround(mv / m_adcScale) - m_adcOffset;
    return int(qBound(0L, raw, 65535L));
}

bool SimDiscSensors::openFifo()
{
    if (m_fifo >= 0)
        return true;
    // Non-blocking: without a reader the open fails and is tried again at the next write.
    m_fifo = ::open(QFile::encodeName(m_root + iioDevice()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fifo < 0)
        return false;
    m_adcClock.start();
    m_scansWritten = 0;
    return true;
}

void SimDiscSensors::writeAdcScans()
{
    const bool stalled = m_sensors[0].broken || m_sensors[1].broken;
    if (!openFifo())
        return;
    // Whole scans at the real rate, at most what one atomic pipe write carries.
    const qint64 due = m_adcClock.elapsed() * AdcScanRate / 1000;
    const qint64 scans = qMin<qint64>(due - m_scansWritten, 1000);
    if (scans <= 0)
        return;
    if (stalled) {
        m_scansWritten += scans;
        return;
    }
    QByteArray bytes;
    bytes.reserve(int(scans) * 4);
    for (qint64 i = 0; i < scans; ++i) {
        for (Sensor sensor : { Sensor::Fine, Sensor::Coarse }) {
            const int sample = adcSample(angle10thDeg(sensor));
            bytes.append(char(sample & 0xff));
            bytes.append(char(sample >> 8));
        }
    }
    const ssize_t n = ::write(m_fifo, bytes.constData(), size_t(bytes.size()));
    if (n < 0 && errno == EPIPE) {
        // The reader has gone: wait for the next one.
        ::close(m_fifo);
        m_fifo = -1;
        return;
    }
    // A full pipe (slow reader) drops these scans, as a DMA overrun would; a stalled loop
    // never catches up more than a second.
    m_scansWritten += scans;
    if (due - m_scansWritten > AdcScanRate)
        m_scansWritten = due;
}

void SimDiscSensors::addControlCommands(SimControl* control)
{
    const auto number = [](const QString& word, double* value) {
        bool ok = false;
        *value = word.toDouble(&ok);
        return ok && std::isfinite(*value);
    };
    control->addCommand(QStringLiteral("ddd"), QStringLiteral("ddd <units>"), [this, number](const QStringList& args) {
        double units = 0.0;
        if (args.size() != 1 || !number(args.first(), &units))
            return SimControl::usageError(QStringLiteral("ddd <units>"));
        setDiscDistance(units);
        return QString();
    });
    control->addCommand(QStringLiteral("ddd-sweep"), QStringLiteral("ddd-sweep <units> <ms>"),
                        [this, number](const QStringList& args) {
                            double units = 0.0;
                            bool ok = false;
                            const int ms = args.size() == 2 ? args.at(1).toInt(&ok) : 0;
                            if (!ok || ms < 0 || !number(args.first(), &units))
                                return SimControl::usageError(QStringLiteral("ddd-sweep <units> <ms>"));
                            sweep(units, ms);
                            return QString();
                        });
    const auto addSensorSwitch = [this, control](const QString& name, std::function<void(Sensor, bool)> apply) {
        const QString usage = name + QStringLiteral(" coarse|fine on|off");
        control->addCommand(name, usage, [usage, apply](const QStringList& args) {
            bool ok = false;
            const bool on = args.size() == 2 ? SimControl::parseSwitch(args.at(1), &ok) : false;
            if (!ok || (args.first() != QLatin1String("coarse") && args.first() != QLatin1String("fine")))
                return SimControl::usageError(usage);
            apply(args.first() == QLatin1String("coarse") ? Sensor::Coarse : Sensor::Fine, on);
            return QString();
        });
    };
    addSensorSwitch(QStringLiteral("ddd-freeze"), [this](Sensor sensor, bool on) { setFrozen(sensor, on); });
    addSensorSwitch(QStringLiteral("ddd-break"), [this](Sensor sensor, bool on) { setBroken(sensor, on); });
    control->addCommand(QStringLiteral("ddd-noise"), QStringLiteral("ddd-noise <tenths of a degree>"),
                        [this, number](const QStringList& args) {
                            double amplitude = 0.0;
                            if (args.size() != 1 || !number(args.first(), &amplitude) || amplitude < 0.0)
                                return SimControl::usageError(QStringLiteral("ddd-noise <tenths of a degree>"));
                            setNoise(amplitude);
                            return QString();
                        });
}
