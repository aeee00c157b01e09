#pragma once

// Independent helpers for the UPPP tests: a bit-by-bit CRC as oracle, frame building
// and decoding by offsets, a tap that records what a stack sends and logs, and the
// bytes, files and pseudo-terminals the tests feed it with.

#include "UpppCore.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPair>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QVector>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace UpppTest {

// CRC-16/CCITT-FALSE, one bit at a time.
inline quint16 crcOracle(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<quint16>(static_cast<quint8>(c) << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline QByteArray u32le(quint32 value)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// The same bytes for the same seed, so a failure can be replayed.
inline QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(gen.bounded(256));
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A raw pseudo-terminal pair, closed again however the test ends.
struct Pty
{
    int master = -1;
    int slave = -1;
    QString name;

    bool open()
    {
        char path[256] = {};
        if (::openpty(&master, &slave, path, nullptr, nullptr) != 0)
            return false;
        name = QString::fromLocal8Bit(path);
        termios tio{};
        ::tcgetattr(master, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master, TCSANOW, &tio);
        return true;
    }
    void closeSlave()
    {
        if (slave >= 0)
            ::close(slave);
        slave = -1;
    }
    ~Pty()
    {
        closeSlave();
        if (master >= 0)
            ::close(master);
    }
};

// A frame as the peer would send it; lengthField < 0 means the payload size.
inline QByteArray frame(int type, quint8 id, const QByteArray& payload = {}, int lengthField = -1, bool goodCrc = true)
{
    const int length = lengthField < 0 ? payload.size() : lengthField;
    QByteArray bytes;
    bytes.append(char(0x5A));
    bytes.append(char(0xA5));
    bytes.append(char(type & 0xFF));
    bytes.append(char(id));
    bytes.append(char(length & 0xFF));
    bytes.append(char((length >> 8) & 0xFF));
    bytes.append(payload);
    quint16 crc = crcOracle(bytes);
    if (!goodCrc)
        crc ^= 0x0101;
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

struct Frame
{
    bool valid = false;
    int type = -1;
    int id = -1;
    QByteArray payload;
};

// Decodes one complete frame by its offsets and checks length and CRC.
inline Frame decode(const QByteArray& bytes)
{
    Frame f;
    if (bytes.size() < 8 || quint8(bytes[0]) != 0x5A || quint8(bytes[1]) != 0xA5)
        return f;
    const int length = quint8(bytes[4]) | (quint8(bytes[5]) << 8);
    if (bytes.size() != 8 + length)
        return f;
    const quint16 crc = quint8(bytes[6 + length]) | (quint8(bytes[7 + length]) << 8);
    if (crc != crcOracle(bytes.left(6 + length)))
        return f;
    f.valid = true;
    f.type = quint8(bytes[2]);
    f.id = quint8(bytes[3]);
    f.payload = bytes.mid(6, length);
    return f;
}

// Records the frames a stack sends (one per streamOutput) and its log reports.
class Tap : public QObject
{
public:
    explicit Tap(UpppCore* core)
    {
        connect(core, &UpppCore::streamOutput, this, [this](const QByteArray& data) { sent.append(data); });
        connect(core, &UpppCore::logMessage, this, [this](const QString& prompt, const QString& data) {
            logs.append({ prompt, data });
        });
    }

    Frame lastFrame() const { return sent.isEmpty() ? Frame{} : decode(sent.last()); }
    QVector<Frame> frames() const
    {
        QVector<Frame> out;
        for (const auto& s : sent)
            out.append(decode(s));
        return out;
    }
    QStringList prompts() const
    {
        QStringList out;
        for (const auto& l : logs)
            out.append(l.first);
        return out;
    }
    // Received-side reports only ("McuHmi/...").
    QStringList receivePrompts() const { return prompts().filter(QStringLiteral("McuHmi/")); }
    void clear()
    {
        sent.clear();
        logs.clear();
    }

    QVector<QByteArray> sent;
    QVector<QPair<QString, QString>> logs;
};

} // namespace UpppTest
