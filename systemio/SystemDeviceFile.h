#pragma once

#include <QFile>

namespace SystemIo {

// One small sysfs or IIO text file. Every access opens, transfers the whole text and
// closes again, so the kernel produces a fresh value each time.
class SystemDeviceFile : public QFile
{
    Q_OBJECT

public:
    explicit SystemDeviceFile(QObject* parent = nullptr);
    SystemDeviceFile(const QString& fileName, QObject* parent = nullptr);
    ~SystemDeviceFile() override;

    bool writeFile(const QString& text);
    bool writeFile(int value);
    bool writeFile(unsigned int value);
    bool writeFile(double value);

    // Output left unchanged when the file cannot be opened.
    bool readFile(QString& text);
    // Output 0 first; false on a failed read or an empty file. Text that is no number gives 0.
    bool readFile(int& value);
    bool readFile(double& value);

private:
    bool readBytes(QByteArray& bytes);
};

// A GPIO output line driven through its sysfs "value" file.
class GpioOut : public SystemDeviceFile
{
    Q_OBJECT

public:
    explicit GpioOut(QObject* parent = nullptr);
    GpioOut(const QString& valueFile, bool high, QObject* parent = nullptr);

    // The level is remembered even when the write fails.
    void setLow();
    void setHigh();

    bool level() const { return m_high; }
    bool isHigh() const { return m_high; }
    bool isLow() const { return !m_high; }

private:
    bool m_high = false;
};

} // namespace SystemIo
