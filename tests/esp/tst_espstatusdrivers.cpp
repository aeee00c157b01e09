/*
 * Runs five drivers of the HMI side against a simulated board and checks what they store, signal
 * and send. Status travels from the board through the protocol stack into a driver, commands and
 * configuration go the other way, and the tests compare both ends. The usual order is to build the
 * link, open it until it has settled, attach signal spies, trigger a frame, wait for it to be
 * dealt with and then compare. Spies attached after settling leave out the signals of the link-up,
 * which the expected counts rely on. Several tests also stop the pongs to see what a driver keeps
 * when the link dies.
 */
#include "At24c16Driver.h"
#include "EspSwUpdateDriver.h"
#include "EspSystemDriver.h"
#include "EspTestSupport.h"
#include "NtcTempDriver.h"
#include "WifiDriver.h"

namespace {

// Tests use this to send a reading as a frame of their own through sendAndWaitAck, where
// setNtcReading would go through the simulated board's state. The payload comes from plain new and
// the tests pass it on without deleting it.
Payload::AdcStatus* adcStatus(bool valid, quint32 adc)
{
    auto* status = new Payload::AdcStatus;
    status->valid().setValue(valid);
    status->adcVoltage().setValue(adc);
    return status;
}

// Addresses are raw bytes, not strings, so that a test can put a NUL and trailing bytes into them.
// Arguments left out become empty byte arrays.
Payload::WifiStatus* wifiStatus(bool valid, const QByteArray& apIp, const QByteArray& apMac = QByteArray(),
                                const QByteArray& staIp = QByteArray(), const QByteArray& staMac = QByteArray())
{
    auto* status = new Payload::WifiStatus;
    status->valid().setValue(valid);
    status->apIp().setValue(apIp);
    status->apMac().setValue(apMac);
    status->staIp().setValue(staIp);
    status->staMac().setValue(staMac);
    return status;
}

// Shared by the configuration calls, the check of what the board received and the search through
// the log, so all three look for the same text.
const QString Password = QStringLiteral("s3cret-Pass");

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which Qt Test then runs once
// per row. Tests that need a link build their own, so no driver or board state carries over from
// one to the next.
class TstEspStatusDrivers : public QObject
{
    Q_OBJECT

private slots:
    // The expected values are whole degrees and fall as the ADC value rises, except at a few
    // joints where the result steps back up: 1736 gives 49 but 1737 gives 50, and 2829 gives 10
    // but 2830 gives 11. Neighbouring values are listed to hold those steps in place, so a
    // smoothed curve would fail here.
    void ntcCurve_data()
    {
        QTest::addColumn<quint32>("adc");
        QTest::addColumn<int>("celsius");
        const QVector<QPair<quint32, int>> rows{
            { 0, 118 },
            { 1413, 60 },
            { 1440, 59 },
            { 1441, 59 },
            { 1707, 50 },
            { 1736, 49 },
            { 1737, 50 },
            { 1875, 45 },
            { 1876, 44 },
            { 2014, 40 },
            { 2044, 39 },
            { 2045, 40 },
            { 2314, 30 },
            { 2342, 29 },
            { 2343, 30 },
            { 2585, 20 },
            { 2608, 20 },
            { 2609, 20 },
            { 2810, 10 },
            { 2829, 10 },
            { 2830, 11 },
            { 2968, 1 },
            { 4095, -83 },
            // Far beyond the 12-bit range: 10 * (x - adc) no longer fits 32 bits.
            { 300000000u, -22387837 },
            { 4294967295u, -320519724 },
        };
        for (const auto& row : rows)
            QTest::addRow("%u", row.first) << row.first << row.second;
    }

    // The conversion needs neither a link nor create(), so the driver is used bare.
    void ntcCurve()
    {
        QFETCH(quint32, adc);
        QFETCH(int, celsius);
        NtcTempDriver ntc(DriverId::NtcTemp);
        QCOMPARE(ntc.adcToTemperature(adc), celsius);
    }

    // A temperature of 0 before the first reading is only a placeholder, and isCurrentTempValid()
    // is what tells it from a real 0 degrees. The state is checked both before and after create().
    void ntcNoValidZeroBeforeTheFirstReading()
    {
        SimLink link;
        NtcTempDriver ntc(DriverId::NtcTemp);
        QVERIFY(!ntc.isCurrentTempValid());
        QCOMPARE(ntc.currentTemp(), 0);
        ntc.create(&link.stack);
        // Threshold still 0 and no reading: no warning.
        QVERIFY(!ntc.isOvertempWarningActive());
        // With temperature and threshold both 0, comparing the two alone would give a warning,
        // since reaching the threshold counts. The missing valid reading has to keep it off.
        QCOMPARE(ntc.property("overtempWarningActive").toInt(), 0);
    }

    // The threshold in the test is 4500, hundredths of a degree, and reaching it is enough: 45
    // degrees give 4500 and warn, 44 give 4400 and do not. The first row is above the threshold at
    // 60 degrees, yet stays without a warning because the reading is marked invalid.
    void ntcReadingsAndWarning_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("adc");
        QTest::addColumn<bool>("show");
        QTest::addColumn<int>("celsius");
        QTest::addColumn<bool>("warning");
        QTest::newRow("invalid reading is still converted") << false << 1413u << true << 60 << false;
        QTest::newRow("45 degrees reach 45.00") << true << 1875u << true << 45 << true;
        QTest::newRow("44 degrees stay below") << true << 1876u << true << 44 << false;
        QTest::newRow("hot but warning switched off") << true << 0u << false << 118 << false;
        QTest::newRow("room temperature") << true << 2585u << true << 20 << false;
    }

    void ntcReadingsAndWarning()
    {
        QFETCH(bool, valid);
        QFETCH(quint32, adc);
        QFETCH(bool, show);
        QFETCH(int, celsius);
        QFETCH(bool, warning);
        DriverLink<NtcTempDriver> link(DriverId::NtcTemp);
        NtcTempDriver& ntc = link.driver;
        // Set before the link opens, so the board's first reading of 20 degrees is already judged
        // against 45.00. With the default threshold of 0 the warning would come on during link-up
        // and the spy below would count differently.
        ntc.setTempThresCelsiusX100(4500);
        ntc.setShowTempWarning(show);
        QVERIFY(link.openSettled());
        QVERIFY(ntc.isCurrentTempValid());
        QCOMPARE(ntc.currentTemp(), 20);

        QSignalSpy warningChanged(&ntc, &NtcTempDriver::overtempWarningActiveChanged);
        link.esp()->setNtcReading(adc, valid);
        // Waits until the board has no frame outstanding, so the driver is not compared while the
        // reading is still under way.
        ZYR_TRY_VERIFY(link.esp()->pendingFrames() == 0, 10000);
        QCOMPARE(ntc.isCurrentTempValid(), valid);
        QCOMPARE(ntc.currentTemp(), celsius);
        QCOMPARE(ntc.isOvertempWarningActive(), warning);
        // The warning is off at 20 degrees when the spy is attached, so a row that ends with a
        // warning sees exactly one change and the others see none.
        QCOMPARE(warningChanged.size(), warning ? 1 : 0);
    }

    void ntcWarningFollowsItsInputs()
    {
        DriverLink<NtcTempDriver> link(DriverId::NtcTemp);
        NtcTempDriver& ntc = link.driver;
        QVERIFY(link.openSettled());
        QSignalSpy temp(&ntc, &NtcTempDriver::currentTempChanged);
        // The warning is already on at this point, because link-up brought a valid reading and the
        // threshold is 0. The 45 degree reading therefore adds no signal here.
        QSignalSpy warning(&ntc, &NtcTempDriver::overtempWarningActiveChanged);
        QVERIFY(link.sendAndWaitAck(DriverId::NtcTemp, adcStatus(true, 1875)));
        QCOMPARE(temp.size(), 1);
        // Threshold 0: active since the first valid reading; 45.01 degrees clears it.
        QVERIFY(ntc.isOvertempWarningActive());
        ntc.setTempThresCelsiusX100(4501);
        QVERIFY(!ntc.isOvertempWarningActive());
        ntc.setTempThresCelsiusX100(4500);
        QVERIFY(ntc.isOvertempWarningActive());
        ntc.setShowTempWarning(false);
        QVERIFY(!ntc.isOvertempWarningActive());
        ntc.setShowTempWarning(true);
        // Four changes: off at 4501, on at 4500, off when the display is disabled, on when it is
        // enabled again.
        QCOMPARE(warning.size(), 4);
        // The same reading again changes nothing.
        QVERIFY(link.sendAndWaitAck(DriverId::NtcTemp, adcStatus(true, 1875)));
        QCOMPARE(temp.size(), 1);

        // Must be announced before the link dies: Qt Test swallows the message only from here on,
        // and fails the test if it never comes.
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        link.esp()->setPongsEnabled(false);
        ZYR_TRY_VERIFY(!ntc.isCurrentTempValid(), 10000);
        QVERIFY(!ntc.isOvertempWarningActive());
        // Losing the link withdraws validity and warning but keeps the last temperature, so a
        // reader has to check validity first.
        QCOMPARE(ntc.currentTemp(), 45);
    }

    // Text ends at the first NUL or at the end of the bytes, and is read as Latin-1: the single
    // byte 0xe9 becomes é, which would not be valid UTF-8. Explicit lengths are needed because a
    // QByteArray built from a bare literal would already stop at the NUL.
    void eepromTexts_data()
    {
        QTest::addColumn<QByteArray>("productNo");
        QTest::addColumn<QByteArray>("serialNo");
        QTest::addColumn<QString>("productId");
        QTest::addColumn<QString>("serialNumber");
        QTest::newRow("cut at NUL") << QByteArray("AB\0xyz", 6) << QByteArray("S1\0\0\0", 5) << "AB"
                                    << "S1";
        QTest::newRow("no NUL") << QByteArray("ZYR-42") << QByteArray("0815") << "ZYR-42"
                                << "0815";
        QTest::newRow("Latin-1") << QByteArray("Caf\xe9") << QByteArray() << QString::fromUtf8("Café") << "";
        QTest::newRow("NUL first") << QByteArray("\0AB", 3) << QByteArray("\0", 1) << ""
                                   << "";
    }

    void eepromTexts()
    {
        QFETCH(QByteArray, productNo);
        QFETCH(QByteArray, serialNo);
        QFETCH(QString, productId);
        QFETCH(QString, serialNumber);
        DriverLink<At24c16Driver> link(DriverId::At24c16);
        At24c16Driver& eeprom = link.driver;
        QVERIFY(link.openSettled());
        // Shows that the driver holds the board's starting text, so the row's values below must
        // really replace something.
        QCOMPARE(eeprom.productId(), QStringLiteral("ZYR-DRV-01"));
        QVERIFY(eeprom.isValid());
        link.esp()->setEeprom(productNo, serialNo, true);
        ZYR_TRY_VERIFY(link.esp()->pendingFrames() == 0, 10000);
        QCOMPARE(eeprom.productId(), productId);
        QCOMPARE(eeprom.serialNumber(), serialNumber);
        QCOMPARE(eeprom.property("productId").toString(), productId);
    }

    void eepromValidityAndLinkLoss()
    {
        DriverLink<At24c16Driver> link(DriverId::At24c16);
        At24c16Driver& eeprom = link.driver;
        QSignalSpy valid(&eeprom, &At24c16Driver::validChanged);
        QSignalSpy product(&eeprom, &At24c16Driver::productIdChanged);
        QVERIFY(link.openSettled());
        QCOMPARE(valid.size(), 1);
        QCOMPARE(product.size(), 1);
        // Sends the product number the driver already holds, still valid, so neither signal may
        // fire a second time.
        link.esp()->setEeprom("ZYR-DRV-01", "SIM000001", true);
        ZYR_TRY_VERIFY(link.esp()->pendingFrames() == 0, 10000);
        QCOMPARE(valid.size(), 1);
        QCOMPARE(product.size(), 1);

        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        link.esp()->setPongsEnabled(false);
        ZYR_TRY_VERIFY(!eeprom.isValid(), 10000);
        // As with the temperature, the text outlives the link and only the valid flag drops.
        QCOMPARE(eeprom.serialNumber(), QStringLiteral("SIM000001"));
    }

    void systemStatusIsStored()
    {
        DriverLink<EspSystemDriver> link(DriverId::System);
        EspSystemDriver& system = link.driver;
        QVERIFY(link.openSettled());
        auto* status = new Payload::SystemStatus;
        // The number is cast in and read back as a number, so the test depends on no enumerator.
        // The four message counters below all differ, which exposes any two being swapped.
        status->status().setValue(static_cast<Payload::SystemStatus::Status>(3));
        status->freeHeapSize().setValue(1000);
        status->messageNumTx().setValue(11);
        status->messageNumRx().setValue(12);
        status->messageNumRxErrors().setValue(13);
        status->messageNumTxTimeouts().setValue(14);
        QVERIFY(link.sendAndWaitAck(DriverId::System, status));
        QCOMPARE(int(system.status()), 3);
        QCOMPARE(system.freeHeapSize(), 1000u);
        QCOMPARE(system.u32MessageNumTx(), 11u);
        QCOMPARE(system.u32MessageNumRx(), 12u);
        QCOMPARE(system.u32MessageNumRxErrors(), 13u);
        QCOMPARE(system.u32MessageNumTxTimeouts(), 14u);
    }

    void wifiConfigIsSentWhole()
    {
        DriverLink<WifiDriver> link(DriverId::Wifi);
        WifiDriver& wifi = link.driver;
        QVERIFY(link.openSettled());
        // Link-up alone already sends the configuration once, which the frame count further down
        // includes.
        QCOMPARE(link.esp()->wifi().configCount, 1);

        LogCapture log;
        QSignalSpy ssid(&wifi, &WifiDriver::apSsidChanged);
        wifi.setConfig(ZyrGlobals::MODE_AP, QStringLiteral("Zyr-Grinder"), Password, QStringLiteral("192.168.4.1"),
                       QString(), QString(), true, QString(), QString(), QString(), QString());
        wifi.setConfig(ZyrGlobals::MODE_AP, QStringLiteral("Zyr-Grinder"), Password, QStringLiteral("192.168.4.1"),
                       QString(), QString(), true, QString(), QString(), QString(), QString());
        QCOMPARE(ssid.size(), 0);
        // Setting the name already in force must not signal; only the changed name after it does.
        wifi.setApSsid(QStringLiteral("Zyr-Grinder"));
        wifi.setApSsid(QString::fromUtf8("Zyr-Mühle"));
        QCOMPARE(ssid.size(), 1);
        QVERIFY(link.syncToBoard());
        const auto sent = link.sent(DriverId::Wifi);
        // One frame from link-up plus three since: the two setConfig() calls, sent even though the
        // second repeats the first, and the one real change of name. The log capture started after
        // link-up and so counts three.
        QCOMPARE(sent.size(), 4);
        // Only the name was changed last, yet the frame carries mode, password, address and DHCP
        // flag too. Any single setter must send the complete configuration, with text as UTF-8.
        const auto* config = sent.last().as<Payload::WifiConfig>();
        QCOMPARE(config->wifiMode().value(), Payload::WifiMode::MODE_AP);
        QCOMPARE(config->apSsid().value(), QString::fromUtf8("Zyr-Mühle").toUtf8());
        QCOMPARE(config->apPassword().value(), Password.toUtf8());
        QCOMPARE(config->apIp().value(), QByteArray("192.168.4.1"));
        QCOMPARE(config->staDhcp().value(), true);
        QCOMPARE(log.count("zyr.esp", QStringLiteral("WifiDriver::sendConfig()")), 3);

        // The board reports its access point.
        ZYR_TRY_VERIFY(wifi.isValid() && wifi.statusApIp() == QLatin1String("192.168.4.1"), 10000);
        QCOMPARE(wifi.statusApMac(), QStringLiteral("02:5a:59:52:00:01"));
        QCOMPARE(wifi.statusStaIp(), QString());
        QCOMPARE(link.esp()->wifi().apPassword, Password.toUtf8());
        // The password has to reach the board unaltered, as checked above, but must appear in no
        // captured log line, although sendConfig() does log.
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(Password), qPrintable(line));
    }

    void wifiModeAndStatus()
    {
        DriverLink<WifiDriver> link(DriverId::Wifi);
        WifiDriver& wifi = link.driver;
        QVERIFY(link.openSettled());
        QSignalSpy mode(&wifi, &WifiDriver::wifiModeChanged);
        // Takes the application's mode type and must end in the matching protocol value, so the
        // setter call after it finds nothing to change and only one signal is seen.
        wifi.processWifiModeChanged(ZyrGlobals::MODE_STA);
        wifi.setWifiMode(Payload::WifiMode::MODE_STA);
        QCOMPARE(mode.size(), 1);
        QCOMPARE(wifi.wifiMode(), Payload::WifiMode::MODE_STA);
        // The board answers the new configuration with its status.
        QVERIFY(link.syncToBoard());
        // Lets the board's own answer pass before the spies are attached, or it would be counted
        // with the two frames sent below.
        ZYR_TRY_VERIFY(link.esp()->pendingFrames() == 0, 10000);

        QSignalSpy valid(&wifi, &WifiDriver::validChanged);
        QSignalSpy apIp(&wifi, &WifiDriver::statusApIpChanged);
        QVERIFY(link.sendAndWaitAck(DriverId::Wifi,
                                    wifiStatus(true, QByteArray("10.0.0.1\0junk", 13), "aa", "10.0.0.2", "bb")));
        QVERIFY(link.sendAndWaitAck(DriverId::Wifi,
                                    wifiStatus(true, QByteArray("10.0.0.1\0junk", 13), "aa", "10.0.0.2", "bb")));
        // validChanged comes once per status frame, even when the second frame repeats the first,
        // while statusApIpChanged stays silent. The link loss further down adds the third
        // validChanged.
        QCOMPARE(valid.size(), 2);
        QCOMPARE(apIp.size(), 0);
        // The 13 bytes sent are the 8 of the address, a NUL and 4 more, and the driver must cut at
        // the NUL.
        QCOMPARE(wifi.statusApIp(), QStringLiteral("10.0.0.1"));
        QCOMPARE(wifi.statusStaIp(), QStringLiteral("10.0.0.2"));
        QCOMPARE(wifi.statusStaMac(), QStringLiteral("bb"));

        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        link.esp()->setPongsEnabled(false);
        ZYR_TRY_VERIFY(!wifi.isValid(), 10000);
        QCOMPARE(valid.size(), 3);
        // Back up: the configuration goes out again.
        const int configs = link.esp()->wifi().configCount;
        link.esp()->setPongsEnabled(true);
        ZYR_TRY_VERIFY(link.esp()->wifi().configCount == configs + 1, 10000);
    }

    void swUpdateTransactionIds()
    {
        DriverLink<EspSwUpdateDriver> link(DriverId::SwUpdate);
        EspSwUpdateDriver& update = link.driver;
        QVERIFY(link.openSettled());
        QVERIFY(update.isValid());
        QCOMPARE(update.statusSwVersion(), QStringLiteral("1.0.0"));

        QSignalSpy ids(&update, &EspSwUpdateDriver::sendTransactionIdChanged);
        QSignalSpy cmds(&update, &EspSwUpdateDriver::sendCmdChanged);
        QSignalSpy received(&update, &EspSwUpdateDriver::statusReceived);
        update.sendCmd(Payload::SwUpdateCmd::Begin);
        update.sendChunk(0, QByteArray("abc"));
        update.sendChunk(1, QByteArray("def"));
        // Each command takes the next number, starting at 1, and sendChunk() counts as a Data
        // command. sendCmdChanged also fires for the second chunk, where the command stays Data,
        // hence three signals.
        QCOMPARE(update.sendTransactionId(), 3);
        QCOMPARE(update.sendCmd(), Payload::SwUpdateCmd::Data);
        QCOMPARE(ids.size(), 3);
        QCOMPARE(cmds.size(), 3);
        QVERIFY(link.syncToBoard());
        const auto sent = link.sent(DriverId::SwUpdate);
        QCOMPARE(sent.size(), 3);
        // Pairs of command value and transaction number in sending order: Begin with 1, then two
        // Data commands with 2 and 3.
        const QVector<QPair<int, int>> expected{ { 1, 1 }, { 2, 2 }, { 2, 3 } };
        for (int i = 0; i < 3; ++i) {
            const auto* command = sent.at(i).as<Payload::SwUpdateCommand>();
            QCOMPARE(int(command->cmd().value()), expected.at(i).first);
            QCOMPARE(int(command->transactionId().value()), expected.at(i).second);
            // Chunk numbers run separately from transaction numbers: Begin carries 0, and the
            // chunks at i = 1 and 2 carry 0 and 1.
            QCOMPARE(int(command->chunkNo().value()), i == 0 ? 0 : i - 1);
        }
        QCOMPARE(sent.at(2).as<Payload::SwUpdateCommand>()->chunkData().value(), QByteArray("def"));

        ZYR_TRY_VERIFY(received.size() == 3, 10000);
        QCOMPARE(update.statusTransactionId(), 3);
        QCOMPARE(update.statusCmd(), Payload::SwUpdateCmd::Data);
        QVERIFY(update.statusSuccess());
        // The board joins the chunks in order, without gap or header.
        QCOMPARE(link.esp()->swUpdate().image, QByteArray("abcdef"));
    }

    void swUpdateFinishRestartNewVersion()
    {
        SimLink link;
        // The restart time is set, and the driver created, before the link opens, so the driver
        // takes part in the first link-up.
        link.esp()->setRestartTime(500);
        EspSwUpdateDriver update(DriverId::SwUpdate);
        update.create(&link.stack);
        QVERIFY(link.openSettled());
        update.sendCmd(Payload::SwUpdateCmd::Begin);
        update.sendChunk(0, EspBoardSim::makeFirmwareImage(QByteArray(300, 'x')));
        update.sendCmd(Payload::SwUpdateCmd::Finish);
        // Begin, chunk and Finish take the numbers 1 to 3, so a status with 3 is the answer to
        // Finish and not to an earlier command.
        ZYR_TRY_VERIFY(update.statusTransactionId() == 3, 10000);
        QVERIFY(update.statusSuccess());

        // Armed before the command it is meant for. A refused command is still answered under its
        // own number, here 4, and numbering goes on: the second update uses 5 to 7.
        link.esp()->failNextUpdateCommand();
        update.sendCmd(Payload::SwUpdateCmd::Abort);
        ZYR_TRY_VERIFY(update.statusTransactionId() == 4, 10000);
        QVERIFY(!update.statusSuccess());

        update.sendCmd(Payload::SwUpdateCmd::Begin);
        update.sendChunk(0, EspBoardSim::makeFirmwareImage(QByteArray(300, 'y')));
        update.sendCmd(Payload::SwUpdateCmd::Finish);
        ZYR_TRY_VERIFY(update.statusTransactionId() == 7, 10000);
        // The restart silences the board long enough to lose the link; the new
        // firmware reports its version at the next link-up.
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        update.sendCmd(Payload::SwUpdateCmd::Restart);
        ZYR_TRY_VERIFY(!update.isValid(), 10000);
        // Validity alone would not prove the update, so the version must also have moved on from
        // the 1.0.0 that the board reports at the start.
        ZYR_TRY_VERIFY(update.isValid() && update.statusSwVersion() == QLatin1String("1.0.1"), 10000);
    }
};

// No window is needed, but the waits in the tests depend on the event loop of the core application
// created here.
QTEST_GUILESS_MAIN(TstEspStatusDrivers)
#include "tst_espstatusdrivers.moc"
