#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class UpppCore;

// One UPPP frame's content as a value: type, transaction id and payload.
// Copies carry the three fields but no parent.
class UpppCoreMsg : public QObject
{
    Q_OBJECT

public:
    static constexpr quint8 Preamble1 = 0x5A;
    static constexpr quint8 Preamble2 = 0xA5;
    // Preamble, type, id and length before the payload; the CRC after it.
    static constexpr int HeaderSize = 6;
    static constexpr int CrcSize = 2;

    explicit UpppCoreMsg(QObject* parent = nullptr);
    UpppCoreMsg(const UpppCoreMsg& other);
    UpppCoreMsg& operator=(const UpppCoreMsg& other);
    ~UpppCoreMsg() override = default;

    // Append to the payload; numbers little-endian.
    UpppCoreMsg& operator<<(quint8 value);
    UpppCoreMsg& operator<<(quint16 value);
    UpppCoreMsg& operator<<(quint32 value);
    UpppCoreMsg& operator<<(const QByteArray& bytes);

    void clear();

    int msgType() const { return m_msgType; }
    void setMsgType(int msgType) { m_msgType = msgType; }
    quint8 transactionId() const { return m_transactionId; }
    void setTransactionId(quint8 transactionId) { m_transactionId = transactionId; }
    const QByteArray& payload() const { return m_payload; }
    QByteArray& payload() { return m_payload; }

    // CRC-16 over preamble, type, id, length and payload.
    quint16 crc16() const;
    // The complete frame as it goes on the wire, CRC included.
    QByteArray frameBytes() const;

    bool send(UpppCore& core) const;

    // "5a a5 ..." : two lower-case hex digits and a blank per byte.
    static QString debugData(const QByteArray& bytes);
    QString debugString() const;
    void dump(const QString& prefix) const;

private:
    QByteArray headerBytes() const;

    int m_msgType = -1;
    quint8 m_transactionId = 255;
    QByteArray m_payload;
};
