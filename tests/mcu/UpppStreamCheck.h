#pragma once

// Feeds arbitrary bytes to the UPPP frame layer in stream mode and checks what the
// parser must guarantee whatever arrives: every byte is reported exactly once, and only
// frames of at most 512 payload bytes with a correct CRC reach the message hook.
// Shared by the random-input test and the libFuzzer target; needs a QCoreApplication.

#include "UpppCore.h"
#include "UpppCoreMsg.h"
#include "UpppTestSupport.h"

#include <QString>
#include <QVector>

namespace UpppTest {

class StreamCheckProbe : public UpppCore
{
public:
    struct Delivered
    {
        UpppCoreMsg msg;
        QString reportBefore; // the "McuHmi/msg" report data that came just before
    };

    StreamCheckProbe()
    {
        connect(this, &UpppCore::logMessage, this, [this](const QString& prompt, const QString& data) {
            ++reports;
            if (data.size() % 3 != 0)
                malformedReport = true;
            reportedBytes += data.size() / 3;
            if (prompt == QLatin1String("McuHmi/msg")) {
                ++goodReports;
                lastGoodReport = data;
            } else {
                lastGoodReport.clear();
            }
        });
    }

    QVector<Delivered> delivered;
    qint64 reportedBytes = 0;
    int reports = 0;
    int goodReports = 0;
    bool malformedReport = false;
    QString lastGoodReport;

protected:
    void processMessage(const UpppCoreMsg& msg) override { delivered.append({ msg, lastGoodReport }); }
};

// Empty result: all checks passed. chunk > 0 feeds the bytes in slices of that size.
inline QString checkUpppStream(const QByteArray& input, int chunk = 0)
{
    StreamCheckProbe core;
    core.setFrameTimeout(3600 * 1000); // the clock must not decide in a check run
    core.openStreamInterface();
    if (chunk <= 0) {
        core.inputFromStream(input);
    } else {
        for (int i = 0; i < input.size(); i += chunk)
            core.inputFromStream(input.mid(i, chunk));
    }
    // Whatever is still held (a partial frame or junk) goes out as a time-out report.
    core.processMsgTimeout();

    if (core.malformedReport)
        return QStringLiteral("report data is not whole bytes");
    if (core.reportedBytes != input.size())
        return QStringLiteral("%1 bytes fed, %2 reported").arg(input.size()).arg(core.reportedBytes);
    if (core.goodReports != core.delivered.size())
        return QStringLiteral("%1 good frames reported, %2 delivered").arg(core.goodReports).arg(core.delivered.size());
    for (const auto& d : core.delivered) {
        if (d.msg.payload().size() > UpppCore::MaxPayloadLength)
            return QStringLiteral("payload of %1 bytes delivered").arg(d.msg.payload().size());
        const QByteArray wire = d.msg.frameBytes();
        if (UpppCoreMsg::debugData(wire) != d.reportBefore)
            return QStringLiteral("delivered frame differs from the received bytes: %1").arg(d.reportBefore);
        const quint16 crc = quint16(quint8(wire.at(wire.size() - 2)) | (quint8(wire.at(wire.size() - 1)) << 8));
        if (crc != crcOracle(wire.left(wire.size() - 2)))
            return QStringLiteral("frame with a wrong CRC delivered");
        if (!input.contains(wire))
            return QStringLiteral("delivered frame not found in the input");
    }
    return QString();
}

} // namespace UpppTest
