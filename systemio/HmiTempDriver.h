#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class DeviceInfoCollector;

// Records the HMI board's temperature once a minute into daily CSV files named after the
// board's serial number; only the newest files are kept.
class HmiTempDriver : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultLogIntervalMs = 60000;
    static constexpr int KeptLogFiles = 20;

    explicit HmiTempDriver(QObject* parent = nullptr, int logIntervalMs = DefaultLogIntervalMs);
    ~HmiTempDriver() override;

    // The collector gives the serial number of the file names; logging starts with one sample.
    void create(const DeviceInfoCollector* deviceInfo);

    // Local time of the samples and of the file names.
    void setClock(std::function<QDateTime()> now);

    QString logFilename() const;
    static QString logDirectory();
    static void removeOldLogFiles();
    // Degrees Celsius of the sensor's raw 16-bit value.
    static int rawToCelsius(qint64 raw);

public slots:
    void processLogTimeout();

private:
    QString logFilename(const QDate& day) const;

    const DeviceInfoCollector* m_deviceInfo = nullptr;
    QTimer m_logTimer;
    QString m_sensorDirectory;
    std::function<QDateTime()> m_now;
};
