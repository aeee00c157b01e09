#pragma once

#include "StopSignal.h"
#include "SystemDeviceFile.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace SystemIo {

// Frequency and duty cycle of a PWM input, measured by a SoC timer in capture mode and
// read from the PWM sysfs capture file ("period duty" in ns) on a thread of its own.
// Consecutive read errors are counted with a hysteresis into a failure flag.
class PwmCaptureDriver : public QThread
{
    Q_OBJECT

public:
    explicit PwmCaptureDriver(QObject* parent = nullptr);
    ~PwmCaptureDriver() override;

    void create(const QString& name, const QString& captureFileName, int pollMs, int maxErrors, int hysteresis,
                bool alwaysEmit, bool start);
    // Exports the channel of the timer's PWM chip and reads its capture file.
    void create(const QString& name, quint32 timerBaseAddress, int chip, int channel, int pollMs, int maxErrors,
                int hysteresis, bool alwaysEmit, bool start);

    void startThread();
    // Returns once the thread has ended; harmless when it does not run.
    void stopThread();

    // One read of the capture file with its error counting and publishing; the thread's
    // work at every period.
    void readPwmDeviceFile();

    // Parses "period duty"; false with the error text when the content is unusable.
    static bool parseCapture(const QString& text, double* dutyCycle, double* frequency, QString* error);

    bool isFailed() const { return m_failed.load(); }
    double dutyCycle() const { return m_dutyCycle.load(); }
    double frequency() const { return m_frequency.load(); }
    int errorCount() const { return m_errorCount; }
    QString captureFileName() const { return m_captureFile->fileName(); }

signals:
    void failedChanged(bool bFailed);
    void dutyCycleChanged(double dDutyCycle);
    void frequencyChanged(double dFrequency);

protected:
    void run() override;

private:
    // The capture text at offset 0 of the kept-open file, cut at a NUL; false when it
    // cannot be read.
    bool readCaptureBytes(char* buffer, int size, int* length);
    void closeCaptureFile();
    void countRead(bool ok, const QString& error);
    void publish(std::atomic<double>& stored, double value, void (PwmCaptureDriver::*signal)(double));

    QString m_name;
    std::unique_ptr<SystemDeviceFile> m_captureFile;
    // Kept open between reads: a sysfs attribute gives a fresh value at every read from
    // offset 0. Closed after a failed read (the channel may have been unexported) and
    // opened again at the next one.
    int m_captureFd = -1;
    int m_pollMs = 50;
    int m_maxErrors = 50;
    int m_hysteresis = 5;
    std::atomic<double> m_dutyCycle{ 0.0 };
    std::atomic<double> m_frequency{ 0.0 };
    int m_errorCount = 0;
    std::atomic<bool> m_failed{ true };
    bool m_alwaysEmit = false;
    StopSignal m_stop;
};

} // namespace SystemIo
