#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRandomGenerator>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The two disc-distance sensors of the simulated grinder. Holds the disc distance in DDD
// units and writes what the real sensors would under a PC root: the PWM capture files
// ("period duty" in ns, each rewrite of a word atomic) in the PWM variant, or interleaved 16-bit ADC
// scans (fine sensor first) into the IIO FIFO at the real rate in the ADC variant.
// The writes run on a thread of their own, as the discs move on whatever the program's
// threads do: a stalled GUI thread must find the readings of the meantime, not one jump.
class SimControl;

class SimDiscSensors : public QObject
{
    Q_OBJECT

public:
    enum class Variant { Pwm, Adc };
    enum class Sensor { Coarse, Fine };

    // Stepper steps that move the discs by one DDD unit.
    static constexpr double StepsPerDddUnit = 53.12;
    // The mechanical ends of the carrier in DDD units (the closed end is 0).
    static constexpr double MaxDistance = 800.0;
    // ADC scans a second (each holds one sample of both sensors).
    static constexpr int AdcScanRate = 16000;
    static constexpr qint64 CapturePeriodNs = 1000000;

    explicit SimDiscSensors(QObject* parent = nullptr);
    ~SimDiscSensors() override;

    // Starts writing under the root; the variant follows the board of the root's device
    // tree (P01R and P01A boards carry the ADC sensors) unless given.
    bool start(const QString& root);
    bool start(const QString& root, Variant variant);
    void stop();
    bool isRunning() const { return m_writer.joinable(); }
    Variant variant() const { return m_variant; }

    double discDistance() const;
    void setDiscDistance(double dddUnits);
    // For the simulated stepper: clockwise (directionCw true) closes the gap towards
    // smaller DDD values, counter-clockwise opens it; 53.12 steps make one DDD unit. Stops at
    // the ends, 0 and MaxDistance.
    void moveDiscBySteps(bool directionCw, int steps);
    // Moves the distance linearly to a target over the given time.
    void sweep(double toDddUnits, int durationMs);
    bool isSweeping() const;

    // A frozen sensor keeps reporting its angle of the moment.
    void setFrozen(Sensor sensor, bool frozen);
    // A broken PWM sensor gives no pulses (a capture of period 0); a broken ADC sensor
    // stalls the DMA stream, as a failed acquisition does, so both sensors go invalid.
    void setBroken(Sensor sensor, bool broken);
    bool isBroken(Sensor sensor) const;
    // Uniform noise of up to +- this many tenths of a degree on both angles.
    void setNoise(double amplitude10thDeg);

    // ddd, ddd-sweep, ddd-freeze, ddd-break, ddd-noise.
    void addControlCommands(SimControl* control);

    // Sensor angles in tenths of a degree (0..3600) for a disc distance, uncalibrated.
    static double fineAngle10thDeg(double dddUnits);
    static double coarseAngle10thDeg(double dddUnits);
    // The angle a sensor reports now (frozen and noise included).
    double angle10thDeg(Sensor sensor);

    static QString captureFile(Sensor sensor);
    static QString iioDir();
    static QString iioDevice();

private:
    struct SensorState
    {
        bool frozen = false;
        bool broken = false;
        double frozenAngle10thDeg = 0.0;
    };

    static int index(Sensor sensor) { return sensor == Sensor::Coarse ? 0 : 1; }
    // These run with m_mutex held.
    double currentDistance() const;
    double sensorAngle10thDeg(Sensor sensor);
    void writeOutputs(std::unique_lock<std::mutex>& lock);
    void writeCaptures(std::unique_lock<std::mutex>& lock);
    static void rewriteCapture(char* capture, const QByteArray& record);
    static QByteArray captureRecord(qint64 periodNs, qint64 dutyNs);
    void writeAdcScans(std::unique_lock<std::mutex>& lock);
    bool openFifo();
    int adcSample(double angle10thDeg) const;

    QString m_root;
    Variant m_variant = Variant::Pwm;
    // A usual espresso setting; at 0 both sensors sit on their wrap from 360 to 0 degrees.
    double m_distance = 250.0;
    double m_noise10thDeg = 0.0;
    SensorState m_sensors[2];
    // Guards the state that the writer thread shares with the callers.
    mutable std::mutex m_mutex;
    std::thread m_writer;
    std::condition_variable m_stopWake;
    bool m_stopWriter = false;
    bool m_sweeping = false;
    QElapsedTimer m_sweepClock;
    double m_sweepFrom = 0.0;
    double m_sweepTo = 0.0;
    int m_sweepMs = 0;
    QRandomGenerator m_random;

    // PWM variant: each file mapped and rewritten in place, as a sysfs attribute keeps its
    // inode. A write() or a truncation waits while writeback holds the page, which a disc
    // writer beside the test stretches to tenths of a second while the other sensor's file
    // moves on; a store to the mapping is no system call and faults into the file system
    // only once after each writeback. A record is two words: the period and a blank, the
    // duty and a line feed.
    static constexpr int CaptureWordSize = 8;
    static constexpr int CaptureRecordSize = 2 * CaptureWordSize;
    char* m_captures[2] = { nullptr, nullptr };

    // ADC variant.
    int m_fifo = -1;
    QElapsedTimer m_adcClock;
    qint64 m_scansWritten = 0;
    double m_adcScale = 0.805664062;
    int m_adcOffset = 0;
};
