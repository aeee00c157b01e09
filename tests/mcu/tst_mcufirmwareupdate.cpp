#include "EventWait.h"
#include "McuDriver.h"
#include "McuTestSupport.h"
#include "SimMcu.h"
#include "TestRoot.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using McuTest::Link;
using UpppTest::Frame;
using UpppTest::hex;
using UpppTest::randomBytes;
using UpppTest::u32le;
using UpppTest::writeFile;

namespace {

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

// The MCU firmware upload of McuDriver against the simulated MCU.
class TstMcuFirmwareUpdate : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestRoot> m_root;

    void writeFirmwareConfig(int boardType, const QJsonObject& config)
    {
        QVERIFY(writeFile(m_root->file(QString("/usr/local/img/McuFirmwareConfig%1.json").arg(boardType)),
                          QJsonDocument(config).toJson()));
    }

private slots:
    void init()
    {
        m_root = std::make_unique<TestRoot>();
        QVERIFY(m_root->isValid());
    }

    void cleanup() { m_root.reset(); }

    void firmwareUpload_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("progress");

        QList<int> hundred;
        for (int i = 1; i <= 100; ++i)
            hundred << i;
        QTest::newRow("100 full chunks") << 12800 << hundred;
        QTest::newRow("100 chunks and 100 bytes") << 12900 << QList<int>();
        QTest::newRow("small image") << 300 << QList<int>{ 42, 85, 100 };
        QTest::newRow("one chunk") << 128 << QList<int>{ 100 };
        QTest::newRow("empty image") << 0 << QList<int>();
    }

    void firmwareUpload()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, progress);

        const QByteArray image = randomBytes(size, quint32(size) + 7);
        QVERIFY(writeFile(m_root->file("/usr/local/img/mcu-fw.bin"), image));
        ZYR_VERIFY_CALL(writeFirmwareConfig(1, { { "FirmwareFile", "mcu-fw.bin" }, { "SwVersion", "9.9.9" } }));

        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QSignalSpy progressSpy(&link.driver, &McuDriver::swUpdateProgress);
        QSignalSpy finished(&link.driver, &McuDriver::swUpdateFinished);
        QSignalSpy received(&link.sim, &SimMcu::firmwareReceived);
        QSignalSpy alive(&link.driver, &McuDriver::mcuAliveChanged);

        QVERIFY(link.driver.startSwUpdate());
        MCU_TRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(received.count(), 1);
        QCOMPARE(sha256(link.sim.firmwareImage()), sha256(image));
        QCOMPARE(link.sim.resetCount(), 1);

        QList<int> seen;
        for (const QList<QVariant>& args : progressSpy)
            seen << int(args.at(0).value<uchar>());
        const int chunks = (size + 127) / 128;
        QCOMPARE(seen.size(), chunks);
        if (!progress.isEmpty()) {
            QCOMPARE(seen, progress);
        } else if (chunks > 0) {
            QCOMPARE(seen.first(), 0);
            QCOMPARE(seen.last(), 100);
            for (int i = 1; i < seen.size(); ++i)
                QVERIFY(seen.at(i) >= seen.at(i - 1) && seen.at(i) <= 100);
        }

        // Start message, chunk sizes and the closing sequence on the wire.
        QCOMPARE(link.countSent(12, u32le(quint32(chunks)) + u32le(quint32(size))), 1);
        int chunkNo = 0;
        for (const Frame& f : link.commands()) {
            if (f.type != 13)
                continue;
            QCOMPARE(f.payload.left(4), u32le(quint32(chunkNo)));
            QCOMPARE(f.payload.size() - 4, qMin(128, size - chunkNo * 128));
            ++chunkNo;
        }
        QCOMPARE(chunkNo, chunks);
        QCOMPARE(link.countSent(14, hex("01")), 1);
        QCOMPARE(link.countSent(16), 1);
        QCOMPARE(link.countSent(15), 0);

        // The restarted MCU has to go through a new handshake.
        QVERIFY(alive.count() >= 1);
        QCOMPARE(alive.at(0).at(0).toBool(), false);
        MCU_TRY_VERIFY(link.driver.isMcuAlive());
    }

    void resetQueuedWhenTheMcuDropsOutEndsTheUpdateOnce()
    {
        // A listener of the alive change may queue a reset at once (the recover action
        // of a lost MCU); while not alive it fails inside queueMessage.
        QVERIFY(writeFile(m_root->file("/usr/local/img/fw.bin"), randomBytes(300, 17)));
        ZYR_VERIFY_CALL(writeFirmwareConfig(1, { { "FirmwareFile", "fw.bin" } }));
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        connect(&link.driver, &McuDriver::mcuAliveChanged, this, [&](bool alive) {
            if (!alive)
                link.driver.resetMcu();
        });
        QSignalSpy finished(&link.driver, &McuDriver::swUpdateFinished);
        QSignalSpy resets(&link.driver, &McuDriver::msgResetFinished);

        QVERIFY(link.driver.startSwUpdate());
        MCU_TRY_COMPARE(resets.count(), 2);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        MCU_TRY_VERIFY(link.driver.isMcuAlive());
        QCOMPARE(finished.count(), 1);
        // The reset queued by the listener could not be sent.
        QCOMPARE(resets.at(1).at(0).toBool(), false);
        QCOMPARE(link.countSent(16), 1);
    }

    void firmwareUploadRefused_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("message");

        QTest::newRow("no config file") << QByteArray() << "startSwUpdate: can't open JSON config file .*";
        QTest::newRow("no file name") << QByteArray(R"({"SwVersion":"1.0"})")
                                      << "startSwUpdate: firmware file name is empty";
        QTest::newRow("empty file name") << QByteArray(R"({"FirmwareFile":""})")
                                         << "startSwUpdate: firmware file name is empty";
        QTest::newRow("parent path") << QByteArray(R"({"FirmwareFile":"../config/ZyrSettings.json"})")
                                     << "startSwUpdate: illegal firmware file name ../config/ZyrSettings.json";
        QTest::newRow("sub path") << QByteArray(R"({"FirmwareFile":"sub/fw.bin"})")
                                  << "startSwUpdate: illegal firmware file name sub/fw.bin";
        QTest::newRow("dot") << QByteArray(R"({"FirmwareFile":"."})")
                             << "startSwUpdate: illegal firmware file name \\.";
        QTest::newRow("dot dot") << QByteArray(R"({"FirmwareFile":".."})")
                                 << "startSwUpdate: illegal firmware file name \\.\\.";
        QTest::newRow("missing image") << QByteArray(R"({"FirmwareFile":"none.bin"})")
                                       << "startSwUpdate: can't open firmware file .*/usr/local/img/none.bin";
    }

    void firmwareUploadRefused()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, message);

        if (!config.isNull())
            QVERIFY(writeFile(m_root->file("/usr/local/img/McuFirmwareConfig1.json"), config));
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^" + message + "$"));
        if (config.isNull())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("JsonHelper::readJsonFile.*"));
        QVERIFY(!link.driver.startSwUpdate());
        QVERIFY(link.driver.isMcuAlive());
        QCOMPARE(link.countSent(12), 0);
        QCOMPARE(link.countSent(14), 0);
    }

    void firmwareUploadNeedsAliveMcuAndIdleState()
    {
        QVERIFY(writeFile(m_root->file("/usr/local/img/fw.bin"), randomBytes(2000, 1)));
        ZYR_VERIFY_CALL(writeFirmwareConfig(1, { { "FirmwareFile", "fw.bin" } }));
        Link link(false);
        QVERIFY(!link.driver.startSwUpdate());

        link.driver.open();
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QVERIFY(link.driver.startSwUpdate());
        QTest::ignoreMessage(QtWarningMsg, "McuDriver::startSwUpdate() forbidden, not in IDLE");
        QVERIFY(!link.driver.startSwUpdate());
        QSignalSpy finished(&link.driver, &McuDriver::swUpdateFinished);
        MCU_TRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
    }

    void firmwareConfigFollowsBoardType()
    {
        const QByteArray image = randomBytes(700, 3);
        QVERIFY(writeFile(m_root->file("/usr/local/img/fw-vondrel.bin"), image));
        ZYR_VERIFY_CALL(writeFirmwareConfig(3, { { "FirmwareFile", "fw-vondrel.bin" } }));
        ZYR_VERIFY_CALL(writeFirmwareConfig(1, { { "FirmwareFile", "missing.bin" } }));

        Link link(false);
        link.sim.setBoardType(3);
        link.driver.open();
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QSignalSpy finished(&link.driver, &McuDriver::swUpdateFinished);
        QVERIFY(link.driver.startSwUpdate());
        MCU_TRY_COMPARE(finished.count(), 1);
        QCOMPARE(link.sim.firmwareImage(), image);
    }

    void refusedChunkEndsUpdateInFailure()
    {
        QVERIFY(writeFile(m_root->file("/usr/local/img/fw.bin"), randomBytes(1000, 5)));
        ZYR_VERIFY_CALL(writeFirmwareConfig(1, { { "FirmwareFile", "fw.bin" } }));
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        link.sim.setNackReason(13, 5);
        QSignalSpy finished(&link.driver, &McuDriver::swUpdateFinished);
        QSignalSpy discarded(&link.sim, &SimMcu::firmwareDiscarded);
        QTest::ignoreMessage(QtWarningMsg, "triggerSwUpdateState: no response to SW update data, abort");

        QVERIFY(link.driver.startSwUpdate());
        MCU_TRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(link.sim.firmwareImage().isEmpty());
        QVERIFY(discarded.count() >= 1);
        // Abort, reject and reset, in this order.
        QVector<int> tail;
        for (const Frame& f : link.commands()) {
            if (f.type == 14 || f.type == 15 || f.type == 16)
                tail << f.type * 10 + (f.type == 14 ? quint8(f.payload.at(0)) : 0);
        }
        QCOMPARE(tail, (QVector<int>{ 140, 140, 150, 160 }));
        QCOMPARE(link.sim.resetCount(), 1);
    }

    void silentMcuEndsUpdateInFailure()
    {
        QVERIFY(writeFile(m_root->file("/usr/local/img/fw.bin"), randomBytes(64 * 1024, 9)));
        ZYR_VERIFY_CALL(writeFirmwareConfig(1, { { "FirmwareFile", "fw.bin" } }));
        Link link;
        link.driver.setAliveTimeout(300);
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        // As on the target, each unanswered HMI status has ended before the next is due.
        link.driver.setHmiStatusInterval(600);
        QSignalSpy progress(&link.driver, &McuDriver::swUpdateProgress);
        QSignalSpy finished(&link.driver, &McuDriver::swUpdateFinished);

        QVERIFY(link.driver.startSwUpdate());
        MCU_TRY_VERIFY(progress.count() >= 3);
        link.sim.setSilent(true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!link.driver.isMcuAlive());
        QVERIFY(link.sim.firmwareImage().isEmpty());
    }

    void switchingOffDuringUpdateEndsIt()
    {
        const QByteArray image = randomBytes(20000, 11);
        QVERIFY(writeFile(m_root->file("/usr/local/img/fw.bin"), image));
        ZYR_VERIFY_CALL(writeFirmwareConfig(1, { { "FirmwareFile", "fw.bin" } }));
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QSignalSpy progress(&link.driver, &McuDriver::swUpdateProgress);
        QSignalSpy finished(&link.driver, &McuDriver::swUpdateFinished);

        QVERIFY(link.driver.startSwUpdate());
        MCU_TRY_VERIFY(progress.count() >= 2);
        link.driver.setCommunicationEnabled(false);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);

        // Idle again: the next link up can run a complete update.
        link.driver.setCommunicationEnabled(true);
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QVERIFY(link.driver.startSwUpdate());
        MCU_TRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        QCOMPARE(sha256(link.sim.firmwareImage()), sha256(image));
    }

    void destroyingDuringUpdateFinishesIt()
    {
        QVERIFY(writeFile(m_root->file("/usr/local/img/fw.bin"), randomBytes(20000, 13)));
        ZYR_VERIFY_CALL(writeFirmwareConfig(1, { { "FirmwareFile", "fw.bin" } }));
        auto link = std::make_unique<Link>();
        QVERIFY(McuTest::waitForLinkUp(link->driver));
        QSignalSpy progress(&link->driver, &McuDriver::swUpdateProgress);
        QVERIFY(link->driver.startSwUpdate());
        MCU_TRY_VERIFY(progress.count() >= 2);

        bool finishedWith = true;
        int finishedCount = 0;
        connect(&link->driver, &McuDriver::swUpdateFinished, this, [&](bool ok) {
            finishedWith = ok;
            ++finishedCount;
        });
        link.reset();
        QCOMPARE(finishedCount, 1);
        QCOMPARE(finishedWith, false);
    }
};

QTEST_GUILESS_MAIN(TstMcuFirmwareUpdate)
#include "tst_mcufirmwareupdate.moc"
