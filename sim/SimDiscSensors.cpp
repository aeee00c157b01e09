/*
 * Turns one disc distance into the angles of a coarse and a fine sensor and publishes them below a
 * root directory, as PWM capture records in mapped files or as ADC scans in a FIFO. start() picks
 * the variant, writes once and starts a thread that repeats writeOutputs() every 10 ms until
 * stop(). The setters, also reached through the control commands, change only the state that the
 * thread reads at its next beat. m_mutex guards that state: currentDistance() and
 * sensorAngle10thDeg() expect it held, and the write methods release it while they touch the
 * outputs.
 */
#include "SimDiscSensors.h"

#include "SimControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Where the sensors put the mechanism: positions 0..288 over the DDD range 0..800; the
// fine sensor turns 4.462 degrees a position, the coarse one falls from 360 degrees by
// 355.8 degrees over the range.
constexpr double PositionsPerDdd = 288.0 / 800.0;
// Over the whole range the fine sensor turns 288 * 4.462 = 1285 degrees, about 3.57 turns, so its
// angle alone is ambiguous; the coarse one ends at 360 - 355.8 = 4.2 degrees and does not repeat.
constexpr double FineDegPerPosition = 4.462;
constexpr double CoarseDegPerPosition = 355.8 / 288.0;
constexpr double AdcMvAt0Deg = 125.0;
constexpr double AdcMvAt360Deg = 2375.0;
constexpr int WriteIntervalMs = 10;

// fmod() keeps the sign, hence the second step: -10 becomes 3590. A full turn, 3600, becomes 0.
double wrap10thDeg(double angle)
{
    angle = std::fmod(angle, 3600.0);
    return angle < 0.0 ? angle + 3600.0 : angle;
}

// Leaves *value alone when the file cannot be opened or holds no number, so the caller's earlier
// value stands.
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

// The fixed seed gives the noise the same random sequence in every run.
SimDiscSensors::SimDiscSensors(QObject* parent)
    : QObject(parent)
    , m_random(0x5eed)
{
}

SimDiscSensors::~SimDiscSensors()
{
    stop();
}

// Chooses the variant from the board name below root; a file that cannot be opened counts as an
// empty name and gives Pwm.
bool SimDiscSensors::start(const QString& root)
{
    QFile board(root + QStringLiteral("/proc/device-tree/bxq/bname"));
    const QByteArray name = board.open(QIODevice::ReadOnly) ? board.readAll() : QByteArray();
    const bool adc = name.contains("P01R") || name.contains("P01A");
    return start(root, adc ? Variant::Adc : Variant::Pwm);
}

// Ends a former run first, so start() may be called again. Returns false when a capture file
// cannot be made or mapped; no thread runs then, and a mapping already made stays until the next
// stop().
bool SimDiscSensors::start(const QString& root, Variant variant)
{
    stop();
    std::unique_lock<std::mutex> lock(m_mutex);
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
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            // The one truncation, before the readings run: whatever the file held before.
            const QByteArray first = captureRecord(0, 0);
            void* map = MAP_FAILED;
            if (::pwrite(fd, first.constData(), size_t(first.size()), 0) == first.size()
                && ::ftruncate(fd, first.size()) == 0)
                map = ::mmap(nullptr, size_t(first.size()), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ::close(fd);
            if (map == MAP_FAILED)
                return false;
            m_captures[index(sensor)] = static_cast<char*>(map);
        }
    }
    // The first readings are written before the thread exists, so the capture files hold them by
    // the time start() returns.
    writeOutputs(lock);
    m_stopWriter = false;
    m_writer = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto next = std::chrono::steady_clock::now();
        while (!m_stopWriter) {
            // After a stall the beat starts anew rather than catching up in a burst.
            next = std::max(next + std::chrono::milliseconds(WriteIntervalMs), std::chrono::steady_clock::now());
            // Waiting releases the mutex, so setters get through between beats, and stop() ends
            // the wait at once instead of at the next beat.
            if (m_stopWake.wait_until(lock, next, [this] { return m_stopWriter; }))
                break;
            writeOutputs(lock);
        }
    });
    return true;
}

// The flag is set under the mutex so that the thread cannot miss the wake-up between its test and
// its wait. The join runs without the mutex, which the thread needs to finish; only after it may
// the FIFO be closed and the records unmapped.
void SimDiscSensors::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopWriter = true;
    }
    m_stopWake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken before m_sweeping is cleared, so a sweep under way halts at the point it has reached;
    // until here m_distance holds its target.
    m_distance = currentDistance();
    m_sweeping = false;
    if (m_fifo >= 0)
        ::close(m_fifo);
    m_fifo = -1;
    for (char*& capture : m_captures) {
        if (capture)
            ::munmap(capture, CaptureRecordSize);
        capture = nullptr;
    }
}

// Call with m_mutex held. A sweep from 100 to 300 in 2000 ms stands at 100 + 200 * 0.25 = 150
// after 500 ms; past its time, or with 0 ms, it gives the target.
double SimDiscSensors::currentDistance() const
{
    if (!m_sweeping)
        return m_distance;
    const double done = m_sweepMs > 0 ? qMin(1.0, double(m_sweepClock.elapsed()) / m_sweepMs) : 1.0;
    return m_sweepFrom + (m_sweepTo - m_sweepFrom) * done;
}

double SimDiscSensors::discDistance() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return currentDistance();
}

// m_sweeping stays set after the target is reached, so the clock has to decide.
bool SimDiscSensors::isSweeping() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sweeping && m_sweepClock.elapsed() < m_sweepMs;
}

void SimDiscSensors::setDiscDistance(double dddUnits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sweeping = false;
    m_distance = dddUnits;
}

void SimDiscSensors::moveDiscBySteps(bool directionCw, int steps)
{
    const double units = steps / StepsPerDddUnit;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mechanism's ends hold the carrier: steps beyond them are lost.
    m_distance = qBound(0.0, currentDistance() + (directionCw ? -units : units), MaxDistance);
    // Cleared only after currentDistance() has read the sweep's present point; m_distance already
    // held the sweep's target, so in the other order the steps would count from there.
    m_sweeping = false;
}

void SimDiscSensors::sweep(double toDddUnits, int durationMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sweepFrom = currentDistance();
    m_sweepTo = toDddUnits;
    m_sweepMs = durationMs;
    m_distance = toDddUnits;
    m_sweepClock.start();
    m_sweeping = true;
}

// The angle is stored without noise and only on the change to frozen; a repeated "on" keeps the
// first one. sensorAngle10thDeg() still adds noise to it.
void SimDiscSensors::setFrozen(Sensor sensor, bool frozen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SensorState& state = m_sensors[index(sensor)];
    if (frozen && !state.frozen)
        state.frozenAngle10thDeg
            = sensor == Sensor::Coarse ? coarseAngle10thDeg(currentDistance()) : fineAngle10thDeg(currentDistance());
    state.frozen = frozen;
}

// With Pwm only this sensor's record loses its pulses; with Adc either broken sensor stops the
// scans of both.
void SimDiscSensors::setBroken(Sensor sensor, bool broken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sensors[index(sensor)].broken = broken;
}

bool SimDiscSensors::isBroken(Sensor sensor) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sensors[index(sensor)].broken;
}

void SimDiscSensors::setNoise(double amplitude10thDeg)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noise10thDeg = amplitude10thDeg;
}

double SimDiscSensors::fineAngle10thDeg(double dddUnits)
{
    return wrap10thDeg(dddUnits * PositionsPerDdd * FineDegPerPosition * 10.0);
}

// At 400 units: 360 - 144 * 1.23542 = 182.1 degrees, so 1821; at 0 units the full turn wraps to 0.
double SimDiscSensors::coarseAngle10thDeg(double dddUnits)
{
    return wrap10thDeg((360.0 - dddUnits * PositionsPerDdd * CoarseDegPerPosition) * 10.0);
}

double SimDiscSensors::angle10thDeg(Sensor sensor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return sensorAngle10thDeg(sensor);
}

double SimDiscSensors::sensorAngle10thDeg(Sensor sensor)
{
    const SensorState& state = m_sensors[index(sensor)];
    const double distance = currentDistance();
    double angle = state.frozen    ? state.frozenAngle10thDeg
        : sensor == Sensor::Coarse ? coarseAngle10thDeg(distance)
                                   : fineAngle10thDeg(distance);
    // Uniform between minus and plus the amplitude. The sum may leave the turn, so it is wrapped
    // again: 0 with a noise of -3 gives 3597.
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

void SimDiscSensors::writeOutputs(std::unique_lock<std::mutex>& lock)
{
    if (m_variant == Variant::Pwm)
        writeCaptures(lock);
    else
        writeAdcScans(lock);
}

QByteArray SimDiscSensors::captureRecord(qint64 periodNs, qint64 dutyNs)
{
    // Both numbers padded to the period's width: every record has the same length, and the
    // period and the duty each fill one aligned word.
    static_assert(CapturePeriodNs < 10000000, "the period fills a word with its blank");
    const int width = CaptureWordSize - 1;
    return QByteArray::number(periodNs).rightJustified(width, '0') + ' '
        + QByteArray::number(dutyNs).rightJustified(width, '0') + '\n';
}

void SimDiscSensors::writeCaptures(std::unique_lock<std::mutex>& lock)
{
    QByteArray records[2];
    for (Sensor sensor : { Sensor::Coarse, Sensor::Fine }) {
        // 5 % duty is 0 degrees, 95 % is 360 degrees; a broken sensor gives no pulses.
        const double duty = 5.0 + sensorAngle10thDeg(sensor) / 40.0;
        records[index(sensor)] = m_sensors[index(sensor)].broken
            ? captureRecord(0, 0)
            : captureRecord(CapturePeriodNs, std::llround(CapturePeriodNs * duty / 100.0));
    }
    // The mappings change only while no writer runs.
    lock.unlock();
    for (int i : { 0, 1 })
        rewriteCapture(m_captures[i], records[i]);
    lock.lock();
}

void SimDiscSensors::rewriteCapture(char* capture, const QByteArray& record)
{
    if (!capture || record.size() != CaptureRecordSize)
        return;
    // Word by word, each one aligned store, and only the words that changed: while the
    // discs move that is the duty alone. A period going to 0 goes first and one coming back
    // last, so a reader never finds a valid period beside a duty that is not yet, or no
    // longer, a measurement.
    static const QByteArray noPeriod = captureRecord(0, 0).left(CaptureWordSize);
    const bool periodFirst = record.startsWith(noPeriod);
    for (int word : { periodFirst ? 0 : 1, periodFirst ? 1 : 0 }) {
        // The record's bytes need not be aligned for a quint64, so they are copied out; the
        // mapping starts on a page boundary, so its words are aligned.
        quint64 value = 0;
        std::memcpy(&value, record.constData() + word * CaptureWordSize, CaptureWordSize);
        quint64* target = reinterpret_cast<quint64*>(capture) + word;
        if (__atomic_load_n(target, __ATOMIC_RELAXED) != value)
            __atomic_store_n(target, value, __ATOMIC_RELEASE);
    }
}

// Undoes the IIO conversion mV = (raw + offset) * scale. At 900 tenths the voltage is 125 + 0.25 *
// 2250 = 687.5 mV; with a scale of 0.05 and an offset of 0 the sample is 13750. The bounds keep it
// within the two bytes that writeAdcScans() sends.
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
    // Scans count from this opening, so a new reader is not owed those for the time without one.
    m_adcClock.start();
    m_scansWritten = 0;
    return true;
}

void SimDiscSensors::writeAdcScans(std::unique_lock<std::mutex>& lock)
{
    const bool stalled = m_sensors[0].broken || m_sensors[1].broken;
    if (!openFifo())
        return;
    // Whole scans at the real rate, at most what one atomic pipe write carries.
    const qint64 due = m_adcClock.elapsed() * AdcScanRate / 1000;
    // 1000 scans of two 2-byte samples are 4000 bytes, below the 4096 of PIPE_BUF on Linux. What
    // is left over waits for the next beat.
    const qint64 scans = qMin<qint64>(due - m_scansWritten, 1000);
    if (scans <= 0)
        return;
    // Counted though not sent, so no burst follows when the sensor works again.
    if (stalled) {
        m_scansWritten += scans;
        return;
    }
    QByteArray bytes;
    bytes.reserve(int(scans) * 4);
    for (qint64 i = 0; i < scans; ++i) {
        // One scan is fine, then coarse, low byte first: 13750, or 0x35b6, goes out as b6 35.
        for (Sensor sensor : { Sensor::Fine, Sensor::Coarse }) {
            const int sample = adcSample(sensorAngle10thDeg(sensor));
            bytes.append(char(sample & 0xff));
            bytes.append(char(sample >> 8));
        }
    }
    // Setters need not wait for the write. m_fifo stays valid meanwhile, as stop() closes it only
    // after the thread has ended.
    lock.unlock();
    const ssize_t n = ::write(m_fifo, bytes.constData(), size_t(bytes.size()));
    lock.lock();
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

// The handlers keep the this pointer, so the commands must not run once this object has gone.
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
                            // ok stays false on a wrong argument count, so the check below stops
                            // before args.first() can meet an empty list.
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
