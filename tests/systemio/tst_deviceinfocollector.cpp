/*
 * Feeds a collector of board, software, MCU and ESP identity with prepared files and simulated
 * links, and compares the texts, flags, signals and log lines it gives back. The file tests put
 * device-tree, JSON and issue files below a test root first and let the collector read them
 * afterwards. The link tests prepare the simulated device, hand the drivers to create(), connect
 * with followIdentitySources() and then open the link. The text "Invalid" stands for any value
 * that could not be had. All tests share the root, so the board files are written anew before each
 * test function and data row.
 */
#include "At24c16Driver.h"
#include "DeviceInfoCollector.h"
#include "EspSwUpdateDriver.h"
#include "EspTestSupport.h"
#include "McuTestSupport.h"
#include "SystemIoTestSupport.h"

#include <QtTest>

#include <stdexcept>

using namespace SystemIoTest;

namespace {

// Marks a file that has to be absent, which differs from an empty one: an empty revision file
// still gives the hardware version "P01B", a missing one gives "Invalid".
const char* const Missing = "<missing>";

} // namespace

class TestDeviceInfoCollector : public QObject
{
    Q_OBJECT

    TestRoot m_root;

    // Writes the file, or removes it for the content "<missing>".
    void put(const char* path, const QByteArray& content)
    {
        const QString file = m_root.file(QLatin1String(path));
        // QByteArray compares the characters here, not the pointer, so a marker that has travelled
        // through a QByteArray test column is still recognised.
        if (content == Missing)
            QFile::remove(file);
        else
            writeFile(file, content);
    }

    // Sets all three files on each call, so nothing of an earlier data row is left behind.
    void putBoard(const QByteArray& name, const QByteArray& revision, const QByteArray& serial)
    {
        put("/proc/device-tree/bxq/bname", name);
        put("/proc/device-tree/bxq/brev", revision);
        put("/proc/device-tree/bxq/sernr", serial);
    }

private slots:
    // The explicit sizes keep the closing NUL that device-tree strings carry: "P01Q" is 4
    // characters, so the size is 5. Without a size QByteArray would stop before the NUL and the
    // collector would never meet one.
    void init() { putBoard(QByteArray("P01Q\0", 5), QByteArray("2\0", 2), QByteArray("00:1A:2B\0", 9)); }

    void softwareVersions_data()
    {
        QTest::addColumn<QByteArray>("uiFile");
        QTest::addColumn<QByteArray>("packageFile");
        QTest::addColumn<QString>("uiVersion");
        QTest::addColumn<QStringList>("package");

        QTest::newRow("version and build")
            << QByteArray(R"({"VERSION_NO": "1.2.3", "BUILD_NO": "45"})")
            << QByteArray(R"({"VERSION_NO": "2.0.1", "BUILD_NO": "7", "VERSION_DATE": "03.02.2026"})") << "1.2.3-45"
            << QStringList({ "2.0.1", "7", "03.02.2026" });
        // Without BUILD_NO the UI version is the bare number, with no dash behind it. The package
        // fields fall back one by one: the version stays "2.0.1" while build number and date
        // become "Invalid".
        QTest::newRow("no build number") << QByteArray(R"({"VERSION_NO": "1.2.3"})")
                                         << QByteArray(R"({"VERSION_NO": "2.0.1"})") << "1.2.3"
                                         << QStringList({ "2.0.1", "Invalid", "Invalid" });
        // The values are JSON numbers, not strings. They are refused and not converted to "1" or
        // "2".
        QTest::newRow("numbers are no version")
            << QByteArray(R"({"VERSION_NO": 1})") << QByteArray(R"({"VERSION_NO": 2})") << "Invalid"
            << QStringList({ "Invalid", "Invalid", "Invalid" });
        QTest::newRow("missing files") << QByteArray(Missing) << QByteArray(Missing) << "Invalid"
                                       << QStringList({ "Invalid", "Invalid", "Invalid" });
        // Two kinds of unusable content: the UI file breaks off in the middle of an object, while
        // the package file is valid JSON but holds an array where an object is needed.
        QTest::newRow("broken JSON") << QByteArray("{\"VERSION_NO\": ") << QByteArray("[]") << "Invalid"
                                     << QStringList({ "Invalid", "Invalid", "Invalid" });
    }
    void softwareVersions()
    {
        QFETCH(QByteArray, uiFile);
        QFETCH(QByteArray, packageFile);
        QFETCH(QStringList, package);
        put("/usr/local/bin/ZyrUIVersion.json", uiFile);
        put("/usr/local/bin/QAL-ZYR-S01-Version.json", packageFile);

        DeviceInfoCollector info;
        // create() alone is enough for the software versions; no collect method is called here.
        // The files therefore have to be in place before it. The drivers may be null, as these
        // versions come from files.
        info.create(false, nullptr, nullptr, nullptr);
        QTEST(info.zyrUiSwVersion(), "uiVersion");
        QCOMPARE(QStringList({ info.packageSwVersion(), info.packageBuildNo(), info.packageDate() }), package);
    }

    void rootfsVersion_data()
    {
        QTest::addColumn<QByteArray>("issue");
        QTest::addColumn<QString>("version");
        // The version starts with a number right behind "QAL_ZYR." and needs a blank as its end.
        // The blank itself is not part of the result, and the next row shows that the end of the
        // file does not replace it.
        QTest::newRow("trailing blank") << QByteArray("QAL_ZYR.12-rc-2023-a1b2 ") << "12-rc-2023-a1b2";
        QTest::newRow("no trailing blank") << QByteArray("QAL_ZYR.12-rc-2023-a1b2") << "Invalid";
        // The doubled backslashes put the two-character sequences \n and \l into the file, as a
        // login banner has them. Only the last \n of the literal is a real line break.
        QTest::newRow("issue line") << QByteArray("Welcome to QAL_ZYR.3-release-7f3e \\n \\l\n") << "3-release-7f3e";
        // The version never spans a line break, whatever follows on the next line.
        QTest::newRow("two lines, version on the first")
            << QByteArray("Welcome to QAL_ZYR.3-release-7f3e \\n \\l\nbuild-host-pc1 \n") << "3-release-7f3e";
        QTest::newRow("two lines, version broken over them") << QByteArray("QAL_ZYR.12-rc\n-a1b2 \n") << "Invalid";
        QTest::newRow("no number first") << QByteArray("QAL_ZYR.x-rc-a1 ") << "Invalid";
        // The size 18 counts the leading NUL, 16 characters of prefix and version, and the closing
        // blank. Text behind a NUL is not searched, so a version that would otherwise match gives
        // "Invalid".
        QTest::newRow("behind a NUL") << QByteArray("\0QAL_ZYR.12-rc-a1 ", 18) << "Invalid";
        QTest::newRow("missing file") << QByteArray(Missing) << "Invalid";
    }
    void rootfsVersion()
    {
        QFETCH(QByteArray, issue);
        QFETCH(QString, version);
        put("/etc/issue", issue);
        DeviceInfoCollector info;
        LogCapture log;
        info.collectRootfsInfo();
        QCOMPARE(info.rootfsVersion(), version);
        // Only the presence of the line is checked, so further log output is allowed. The result
        // is logged in the failing rows too, then with "Invalid" in the quotes.
        QVERIFY(log.lines().contains(QStringLiteral("DeviceInfoCollector::collectRootfsInfo() \"%1\"").arg(version)));
    }

    // The hardware version is board name and revision joined, so "P02" and "1" give "P021". The
    // serial number loses its colons: "00:1A:2B" becomes "001A2B".
    void boardIdentity_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("revision");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("hwVersion");
        QTest::addColumn<QString>("serialNo");
        // 1 PWM, 0 ADC, -1 start-up stops.
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("variantLine");

        const QByteArray serial("00:1A:2B\0", 9);
        QTest::newRow("P01Q2") << QByteArray("P01Q\0", 5) << QByteArray("2\0", 2) << serial << "P01Q2"
                               << "001A2B" << 1
                               << "DeviceInfoCollector::isDddPwmVariant(): detect P01Q -> DDD PWM variant";
        QTest::newRow("P01R3") << QByteArray("P01R") << QByteArray("3") << serial << "P01R3"
                               << "001A2B" << 0
                               << "DeviceInfoCollector::isDddPwmVariant(): detect P01R -> DDD ADC variant";
        QTest::newRow("P01A1") << QByteArray("P01A") << QByteArray("1") << serial << "P01A1"
                               << "001A2B" << 0
                               << "DeviceInfoCollector::isDddPwmVariant(): detect P01A -> DDD ADC variant";
        // The revision file exists but is empty, so the name alone is the hardware version. "P01B"
        // is none of the letters Q, R or A and ends in the general P01 case, which counts as PWM.
        QTest::newRow("P01B") << QByteArray("P01B") << QByteArray() << serial << "P01B"
                              << "001A2B" << 1
                              << "DeviceInfoCollector::isDddPwmVariant(): detect P01 -> DDD PWM variant";
        QTest::newRow("P02") << QByteArray("P02") << QByteArray("1") << serial << "P021"
                             << "001A2B" << -1 << "DddCouple::create(): detect unknown variant (not P01)";
        // Each string ends at its first NUL and is then trimmed. The serial bytes have a line
        // break in front and " \0junk" behind; "00:1A:2B" remains and gives "001A2B".
        QTest::newRow("blanks around the strings")
            << QByteArray(" P01Q\n") << QByteArray("\t2 \0", 4) << QByteArray("\n00:1A:2B \0junk", 15) << "P01Q2"
            << "001A2B" << 1 << "DeviceInfoCollector::isDddPwmVariant(): detect P01Q -> DDD PWM variant";
        // An unreadable serial file spoils the hardware version as well, and with it the variant.
        // It does not work the other way round: without a name or revision the serial number is
        // still "001A2B". A serial number that is read but refused leaves the hardware version
        // intact, as the rows with a path or a blank show.
        QTest::newRow("no serial number") << QByteArray("P01Q") << QByteArray("2") << QByteArray(Missing) << "Invalid"
                                          << "Invalid" << -1 << "DddCouple::create(): detect unknown variant (not P01)";
        QTest::newRow("no board name") << QByteArray(Missing) << QByteArray("2") << serial << "Invalid"
                                       << "001A2B" << -1 << "DddCouple::create(): detect unknown variant (not P01)";
        QTest::newRow("no revision") << QByteArray("P01Q") << QByteArray(Missing) << serial << "Invalid"
                                     << "001A2B" << -1 << "DddCouple::create(): detect unknown variant (not P01)";
        // The serial number names files and the host: a path or a blank in it is refused.
        QTest::newRow("serial with a path")
            << QByteArray("P01Q") << QByteArray("2") << QByteArray("../../etc/x") << "P01Q2"
            << "Invalid" << 1 << "DeviceInfoCollector::isDddPwmVariant(): detect P01Q -> DDD PWM variant";
        QTest::newRow("serial with a blank")
            << QByteArray("P01Q") << QByteArray("2") << QByteArray("00 1A") << "P01Q2"
            << "Invalid" << 1 << "DeviceInfoCollector::isDddPwmVariant(): detect P01Q -> DDD PWM variant";
        // A dash is allowed and letter case is kept; only the colon goes, so "ab-12:CD" gives
        // "ab-12CD".
        QTest::newRow("serial with a dash")
            << QByteArray("P01Q") << QByteArray("2") << QByteArray("ab-12:CD") << "P01Q2"
            << "ab-12CD" << 1 << "DeviceInfoCollector::isDddPwmVariant(): detect P01Q -> DDD PWM variant";
    }
    void boardIdentity()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, revision);
        QFETCH(QByteArray, serial);
        QFETCH(int, variant);
        QFETCH(QString, variantLine);
        putBoard(name, revision, serial);

        DeviceInfoCollector info;
        info.create(false, nullptr, nullptr, nullptr);
        QTEST(info.zyrUiHwVersion(), "hwVersion");
        QTEST(info.zyrUiSerialNo(), "serialNo");

        // Starts after create(), so the messages of collecting stay out and the one line about the
        // variant can be compared exactly.
        LogCapture log;
        int result = -1;
        // An unknown board makes isDddPwmVariant() throw instead of choosing a variant; the
        // exception is turned into -1 to fit the table.
        try {
            result = info.isDddPwmVariant() ? 1 : 0;
        } catch (const std::exception&) {
            result = -1;
        }
        QCOMPARE(result, variant);
        QCOMPARE(log.lines(), QStringList({ variantLine }));
    }

    // A missing file does not end the collecting: all three are tried, in the order name,
    // revision, serial number, and each failure gets a line of its own with the full path.
    void missingFilesAreReported()
    {
        putBoard(Missing, Missing, Missing);
        DeviceInfoCollector info;
        LogCapture log;
        info.collectZyrUiHWVersion();
        const QString dir = m_root.file(QStringLiteral("/proc/device-tree/bxq/"));
        QCOMPARE(
            log.lines(),
            QStringList(
                { QStringLiteral("collectZyrUiHWVersion(): can't read board name file from \"%1bname\"").arg(dir),
                  QStringLiteral("collectZyrUiHWVersion(): can't read board revision file from \"%1brev\"").arg(dir),
                  QStringLiteral("collectZyrUiHWVersion(): can't read serial number file from \"%1sernr\"")
                      .arg(dir) }));
    }

    void mcuIdentityFollowsTheLink()
    {
        McuTest::Link link(false);
        link.sim.setProductId("ZYR-MCU", "SN-42", "HW 2", "3.1.4");
        DeviceInfoCollector info;
        // Attached before create(), because create() already announces once and that signal is
        // counted below.
        QSignalSpy changed(&info, &DeviceInfoCollector::mcuInfosChanged);
        info.create(false, &link.driver, nullptr, nullptr);
        info.followIdentitySources();
        // Asked once at create, before the link knows anything.
        QCOMPARE(changed.size(), 1);
        QVERIFY(!info.mcuInfosCollected());
        QCOMPARE(info.mcuProdId(), QStringLiteral("Invalid"));

        link.driver.open();
        // The answer comes only some time after open(), so the test waits for the flag. The texts
        // may be compared only once it is set.
        ZYR_TRY_VERIFY(info.mcuInfosCollected(), 10000);
        QCOMPARE(info.mcuProdId(), QStringLiteral("ZYR-MCU"));
        QCOMPARE(info.mcuSerialNo(), QStringLiteral("SN-42"));
        QCOMPARE(info.mcuHwVersion(), QStringLiteral("HW 2"));
        QCOMPARE(info.mcuSwVersion(), QStringLiteral("3.1.4"));

        // Asked again with nothing new: still announced.
        const int before = changed.size();
        info.collectMcuVersion();
        // Counted from "before", since the number of signals sent while the link came up is not
        // fixed by this test.
        QCOMPARE(changed.size(), before + 1);
        QCOMPARE(info.mcuProdId(), QStringLiteral("ZYR-MCU"));

        // Before a version check the update controller starts afresh.
        info.resetMcuInfosCollected();
        // The reset drops the texts together with the flag and announces that as well, so a
        // listener never keeps showing the old identity.
        QVERIFY(!info.mcuInfosCollected());
        QCOMPARE(info.mcuSwVersion(), QStringLiteral("Invalid"));
        QCOMPARE(changed.size(), before + 2);

        // No answer in time: the system goes on without the identity.
        emit link.driver.productIdRequestTimeout();
        // The flag means that waiting is over, not that the identity is known: after the timeout
        // it is true while the texts are still "Invalid".
        QVERIFY(info.mcuInfosCollected());
        QCOMPARE(info.mcuProdId(), QStringLiteral("Invalid"));
        QCOMPARE(changed.size(), before + 3);
    }

    // With true as the first argument of create() the flag is set at once, though the driver is
    // never opened, and a reset does not clear it. Code that waits for the flag therefore cannot
    // hang on an ignored MCU.
    void ignoredMcuCountsAsCollected()
    {
        McuDriver mcu;
        DeviceInfoCollector info;
        info.create(true, &mcu, nullptr, nullptr);
        QVERIFY(info.mcuInfosCollected());
        info.resetMcuInfosCollected();
        QVERIFY(info.mcuInfosCollected());
        QCOMPARE(info.mcuProdId(), QStringLiteral("Invalid"));
    }

    void espIdentityFollowsTheLink_data()
    {
        QTest::addColumn<QByteArray>("productNo");
        QTest::addColumn<bool>("eepromValid");
        QTest::addColumn<bool>("collected");
        QTest::addColumn<QString>("prodId");
        QTest::addColumn<QString>("serialNo");
        QTest::newRow("board identity") << QByteArray("ZYR-DRV-01") << true << true << "ZYR-DRV-01"
                                        << "SIM-7";
        // Only the text "Invalid" is refused.
        QTest::newRow("empty but valid product id") << QByteArray() << true << true << ""
                                                    << "SIM-7";
        QTest::newRow("EEPROM not valid") << QByteArray("ZYR-DRV-01") << false << false << "Invalid"
                                          << "Invalid";
    }
    void espIdentityFollowsTheLink()
    {
        QFETCH(QByteArray, productNo);
        QFETCH(bool, eepromValid);
        QFETCH(bool, collected);

        // Declared before the drivers, and these before the collector, so that destruction in
        // reverse order ends each user before the object it holds a pointer to.
        SimLink link;
        At24c16Driver eeprom(ZyrProtocol::DriverId::At24c16);
        EspSwUpdateDriver update(ZyrProtocol::DriverId::SwUpdate);
        eeprom.create(&link.stack);
        update.create(&link.stack);
        link.esp()->setEeprom(productNo, "SIM-7", eepromValid);
        link.esp()->setFirmwareVersion(QStringLiteral("4.5.6"));

        DeviceInfoCollector info;
        QSignalSpy changed(&info, &DeviceInfoCollector::espInfosChanged);
        info.create(false, nullptr, &eeprom, &update);
        info.followIdentitySources();
        QVERIFY(!info.espInfosCollected());
        // Unlike the MCU side, creating and following the ESP sources announces nothing as long as
        // there is nothing to tell.
        QCOMPARE(changed.size(), 0);

        QVERIFY(link.openSettled());
        // An EEPROM that stays invalid gives no event to wait for, so in that row the arrival of
        // the firmware version ends the waiting.
        ZYR_TRY_VERIFY(update.isValid() && eeprom.isValid() == eepromValid, 10000);
        QCOMPARE(info.espInfosCollected(), collected);
        QCOMPARE(changed.size(), collected ? 1 : 0);
        QTEST(info.espProdId(), "prodId");
        QTEST(info.espSerialNo(), "serialNo");
        // The firmware version is there in every row, even where the EEPROM is refused. It alone
        // neither sets the flag nor sends the signal.
        QCOMPARE(info.espSwVersion(), QStringLiteral("4.5.6"));

        // Nothing new, nothing announced.
        info.collectEspVersion();
        QCOMPARE(changed.size(), collected ? 1 : 0);

        info.resetEspInfosCollected();
        QVERIFY(!info.espInfosCollected());
        QCOMPARE(info.espSwVersion(), QStringLiteral("Invalid"));
        // The reset announces only if the identity had been collected: 1 signal becomes 2, but 0
        // stays 0, although the firmware version falls back to "Invalid" there too.
        QCOMPARE(changed.size(), collected ? 2 : 0);
    }
};

// Runs with a QCoreApplication, which gives the link tests an event loop without a display. The
// moc include below has to stay, because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDeviceInfoCollector)
#include "tst_deviceinfocollector.moc"
