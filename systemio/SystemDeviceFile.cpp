/*
 * Moves small texts between the program and device files, one open and close per transfer. The
 * number overloads of writeFile() turn their value into text for the QString one; the reading ones
 * go through readBytes() and parse what it brings. GpioOut adds a remembered level on top.
 */
#include "SystemDeviceFile.h"

#include "SystemIoLog.h"

namespace SystemIo {

SystemDeviceFile::SystemDeviceFile(QObject* parent)
    : QFile(parent)
{
}

SystemDeviceFile::SystemDeviceFile(const QString& fileName, QObject* parent)
    : QFile(fileName, parent)
{
}

SystemDeviceFile::~SystemDeviceFile()
{
    close();
}

bool SystemDeviceFile::writeFile(const QString& text)
{
    if (!open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCWarning(lcSystemIo) << "SystemDeviceFile::writeFile() cannot write file" << fileName();
        return false;
    }
    write(text.toLocal8Bit());
    flush();
    close();
    return true;
}

bool SystemDeviceFile::writeFile(int value)
{
    return writeFile(QString::number(value));
}

bool SystemDeviceFile::writeFile(unsigned int value)
{
    return writeFile(QString::number(value));
}

bool SystemDeviceFile::writeFile(double value)
{
    // Six significant digits at most: 0.5 goes out as "0.5", 1234567 as "1.23457e+06".
    return writeFile(QString::number(value, 'g', 6));
}

bool SystemDeviceFile::readBytes(QByteArray& bytes)
{
    if (!open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qCWarning(lcSystemIo) << "SystemDeviceFile::readFile() cannot read file" << fileName() << errorString();
        return false;
    }
    bytes = readAll();
    // Taken before close(), which resets the error state.
    const bool ok = error() == QFileDevice::NoError;
    close();
    return ok;
}

bool SystemDeviceFile::readFile(QString& text)
{
    QByteArray bytes;
    if (!readBytes(bytes))
        return false;
    // The text ends at the first NUL; without one the whole content counts.
    const int nul = bytes.indexOf('\0');
    text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    return true;
}

bool SystemDeviceFile::readFile(int& value)
{
    value = 0;
    QString text;
    if (!readFile(text) || text.isEmpty())
        return false;
    value = text.trimmed().toInt();
    return true;
}

bool SystemDeviceFile::readFile(double& value)
{
    value = 0;
    QString text;
    if (!readFile(text) || text.isEmpty())
        return false;
    value = text.trimmed().toDouble();
    return true;
}

GpioOut::GpioOut(QObject* parent)
    : SystemDeviceFile(parent)
{
}

GpioOut::GpioOut(const QString& valueFile, bool high, QObject* parent)
    : SystemDeviceFile(valueFile, parent)
{
    // Writing the level here brings the line and m_high together from the start; the other
    // constructor writes nothing.
    if (high)
        setHigh();
    else
        setLow();
}

void GpioOut::setLow()
{
    m_high = false;
    writeFile(QStringLiteral("0"));
}

void GpioOut::setHigh()
{
    m_high = true;
    writeFile(QStringLiteral("1"));
}

} // namespace SystemIo
