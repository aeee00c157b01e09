/*
 * Checks 32-bit register access by address and by name, with a plain file below a test root taking
 * the place of /dev/mem. poke() and peek() reach that file without going through DeviceMemoryIo,
 * so they can prepare a value or check a write independently. Access by name needs
 * loadRegisterMap() first, while the static calls take an address and need no map. The dump and
 * CSV tests walk the loaded map in address order and read each register as they go.
 */
#include "DeviceMemoryIo.h"
#include "EspTestSupport.h"
#include "SystemIoTestSupport.h"
#include "TestRoot.h"

#include <QtTest>

using SystemIo::DeviceMemoryIo;
using namespace SystemIoTest;

class TestDeviceMemoryIo : public QObject
{
    Q_OBJECT

    TestRoot m_root;

private slots:
    // Some tests delete the file or make it shorter, so each test and data row has to begin with a
    // new one.
    void init() { QVERIFY(makeMemFile()); }

    // The text always has "0x" and eight lower-case digits, padded with zeros: 0x82 gives
    // "0x00000082".
    void hexText_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "0x00000000";
        QTest::newRow("lower case") << 0x5C00525Cu << "0x5c00525c";
        QTest::newRow("all ones") << 0xFFFFFFFFu << "0xffffffff";
        QTest::newRow("leading zeros") << 0x82u << "0x00000082";
    }
    void hexText()
    {
        QFETCH(uint, value);
        QFETCH(QString, text);
        QCOMPARE(DeviceMemoryIo::u32ToHexString(value), text);
    }

    void registerMapOfTheSoc()
    {
        DeviceMemoryIo io;
        QVERIFY(io.loadRegisterMap(QStringLiteral("STM32MP157")));
        QCOMPARE(io.cpuName(), QStringLiteral("STM32MP157"));
        // 34 registers for each converter and six more.
        QCOMPARE(io.registersByName().size(), 74);
        // Equal sizes show that no two registers share an address, since a second one would have
        // replaced the first in this map.
        QCOMPARE(io.registersByAddress().size(), 74);

        const auto byAddress = io.registersByAddress();
        // The map is sorted by address, so first and last are the lowest and the highest register
        // whatever the order of loading.
        QCOMPARE(byAddress.firstKey(), 0x48003000u);
        QCOMPARE(byAddress.first().strGroup, QStringLiteral("ADC1"));
        QCOMPARE(byAddress.first().strName, QStringLiteral("ADC_ISR"));
        QCOMPARE(byAddress.lastKey(), 0x5C00525Cu);
        QCOMPARE(byAddress.last().strGroup, QStringLiteral("BSEC"));
        QCOMPARE(byAddress.last().strName, QStringLiteral("BSEC_OTP_HW7"));

        // The common register lies between the ADC2 block and the clock controller.
        const QList<unsigned int> keys = byAddress.keys();
        const int ccr = keys.indexOf(0x48003308u);
        // indexOf() gives -1 for an absent address, and 0 would leave no predecessor. Both have to
        // be ruled out before keys.at(ccr - 1) is used.
        QVERIFY(ccr > 0);
        QCOMPARE(byAddress.value(keys.at(ccr - 1)).strGroup, QStringLiteral("ADC2"));
        QCOMPARE(byAddress.value(keys.at(ccr - 1)).strName, QStringLiteral("ADC_OR"));
        QCOMPARE(byAddress.value(keys.at(ccr)).strGroup, QStringLiteral("ADC"));
        QCOMPARE(keys.at(ccr + 1), 0x50000928u);
        QCOMPARE(byAddress.value(keys.at(ccr + 1)).strName, QStringLiteral("RCC_ADCCKSELR"));

        // The key is group and register name joined by an underscore, because ADC1 and ADC2 have
        // registers of the same name. Base and offset are stored apart; the address here is
        // 0x48003100 + 0x10 = 0x48003110.
        const DeviceMemoryIo::ioRegister_t cfgr2 = io.registersByName().value(QStringLiteral("ADC2_ADC_CFGR2"));
        QCOMPARE(cfgr2.baseAddress, 0x48003100ull);
        QCOMPARE(cfgr2.offset, 0x10ull);
    }

    void otherCpuLeavesTheMapEmpty_data()
    {
        QTest::addColumn<QString>("cpu");
        QTest::newRow("other SoC") << "STM32MP151";
        QTest::newRow("letter case") << "stm32mp157";
        QTest::newRow("empty") << "";
    }
    void otherCpuLeavesTheMapEmpty()
    {
        QFETCH(QString, cpu);
        DeviceMemoryIo io;
        // A valid map is loaded first so that the failing call has something to clear. Names must
        // match exactly, including case, and a refused name leaves no old registers behind.
        QVERIFY(io.loadRegisterMap(QStringLiteral("STM32MP157")));
        QVERIFY(!io.loadRegisterMap(cpu));
        QVERIFY(io.cpuName().isEmpty());
        QVERIFY(io.registersByName().isEmpty());
        QVERIFY(io.registersByAddress().isEmpty());
        QCOMPARE(io.registerAddressMapToCsv(), QString());

        LogCapture log;
        // An empty map still prints the heading, with an empty CPU name, and no register lines.
        io.dumpRegisterAddressMap();
        QCOMPARE(log.lines(), QStringList({ QStringLiteral("Dump register address map for \"\"") }));
    }

    void readAndWriteByName()
    {
        DeviceMemoryIo io;
        io.loadRegisterMap(DeviceMemoryIo::c_strCpuStm32Mp157);
        // 0x48003010 is the ADC1 base 0x48003000 plus the offset 0x10 of ADC_CFGR2.
        QVERIFY(poke(0x48003010, 0x12345678));
        QCOMPARE(io.read32bit(QStringLiteral("ADC1"), QStringLiteral("ADC_CFGR2")), 0x12345678u);

        // A write returns what was there, not what it wrote.
        QCOMPARE(io.write32bit(QStringLiteral("RCC"), QStringLiteral("RCC_ADCCKSELR"), 0x2), 0x0u);
        QCOMPARE(peek(0x50000928), 0x2u);
        // The 0x2 of the first write comes back here, which shows that it reached the device and
        // that the old value is read before the new one is stored.
        QCOMPARE(io.write32bit(QStringLiteral("RCC"), QStringLiteral("RCC_ADCCKSELR"), 0x1), 0x2u);
        QCOMPARE(peek(0x50000928), 0x1u);
        // Neighbours stay untouched.
        QCOMPARE(peek(0x50000924), 0u);
        QCOMPARE(peek(0x5000092C), 0u);
    }

    void writeOrKeepsTheOtherBits()
    {
        QVERIFY(poke(0x40001000, 0x82));
        // OR with 0 changes nothing and so serves as a plain read. The next call turns 0x82 into
        // 0x83 but still returns the 0x82 from before.
        QCOMPARE(DeviceMemoryIo::write32bitOr(0x40001000, 0), 0x82u);
        QCOMPARE(peek(0x40001000), 0x82u);
        QCOMPARE(DeviceMemoryIo::write32bitOr(0x40001000, 0x1), 0x82u);
        QCOMPARE(peek(0x40001000), 0x83u);
    }

    void lastWordOfAPage()
    {
        // With pages of 4096 bytes this is 0x48003FFC, whose four bytes end exactly at the page
        // border. Mappings start at page borders, so the offset within the page is at its largest
        // here.
        const quint64 address = 0x48003000 + quint64(sysconf(_SC_PAGESIZE)) - 4;
        QVERIFY(poke(address, 0xCAFEF00D));
        QCOMPARE(DeviceMemoryIo::read32bit(address), 0xCAFEF00Du);
        QCOMPARE(DeviceMemoryIo::write32bit(address, 0x0BADF00D), 0xCAFEF00Du);
        QCOMPARE(peek(address), 0x0BADF00Du);
    }

    void unknownNameThrowsBeforeAnyAccess()
    {
        DeviceMemoryIo io;
        io.loadRegisterMap(DeviceMemoryIo::c_strCpuStm32Mp157);
        // With the device gone, any attempt to open it would leave a log line. An empty log at the
        // end thus proves that the name is looked up first.
        QFile::remove(memPath());
        LogCapture log;
        // One pair has an unknown group, the other a known group with an unknown register.
        for (const auto& key : { qMakePair(QStringLiteral("ADC3"), QStringLiteral("ADC_ISR")),
                                 qMakePair(QStringLiteral("ADC1"), QStringLiteral("ADC_XYZ")) }) {
            // The exception is a plain int of value 0. Starting from -1 tells "threw 0" from "did
            // not throw", so the variable is set back before the write as well.
            int thrown = -1;
            try {
                io.read32bit(key.first, key.second);
            } catch (int e) {
                thrown = e;
            }
            QCOMPARE(thrown, 0);
            thrown = -1;
            try {
                io.write32bit(key.first, key.second, 1);
            } catch (int e) {
                thrown = e;
            }
            QCOMPARE(thrown, 0);
        }
        // The device was never opened: no failure to report.
        QVERIFY(log.lines().isEmpty());
    }

    void failedAccessGivesAllOnes_data()
    {
        QTest::addColumn<bool>("deviceMissing");
        QTest::addColumn<QString>("readLine");
        QTest::addColumn<QString>("writeLine");
        QTest::newRow("no device") << true << "DeviceMemoryIo::readRegister() can't open /dev/mem"
                                   << "DeviceMemoryIo::writeRegister() can't open /dev/mem";
        // The file is cut to 0x48003000 bytes, so the word at 0x48003010 lies 16 bytes behind its
        // end. Opening works and the mapping step reports the failure.
        QTest::newRow("word outside the device") << false << "DeviceMemoryIo::readRegister(): Can't map memory"
                                                 << "DeviceMemoryIo::writeRegister(): Can't map memory";
    }
    void failedAccessGivesAllOnes()
    {
        QFETCH(bool, deviceMissing);
        QFETCH(QString, readLine);
        QFETCH(QString, writeLine);

        quint64 address = 0x48003010;
        if (deviceMissing)
            QFile::remove(memPath());
        else
            QVERIFY(makeMemFile(0x48003000));
        LogCapture log;
        QCOMPARE(DeviceMemoryIo::read32bit(address), 0xFFFFFFFFu);
        QCOMPARE(DeviceMemoryIo::read32bit(address), 0xFFFFFFFFu);
        QCOMPARE(DeviceMemoryIo::write32bit(address, 5), 0xFFFFFFFFu);
        // The OR access fails with the message of writeRegister() alone and adds no line for a
        // separate read. Two reads and two writes therefore give four lines.
        QCOMPARE(DeviceMemoryIo::write32bitOr(address, 5), 0xFFFFFFFFu);
        // One line per access.
        QCOMPARE(log.lines(), QStringList({ readLine, readLine, writeLine, writeLine }));
        // Nothing was written, nor did the device grow.
        if (deviceMissing)
            QVERIFY(!QFile::exists(memPath()));
        else
            QCOMPARE(QFileInfo(memPath()).size(), 0x48003000);
    }

    void dumpAndCsvShowTheCurrentValues()
    {
        DeviceMemoryIo io;
        io.loadRegisterMap(DeviceMemoryIo::c_strCpuStm32Mp157);
        QVERIFY(poke(0x48003010, 0x000F0060));
        QVERIFY(poke(0x5C00525C, 0x80000001));

        QVector<QPair<QString, quint32>> visited;
        // The callback gets base and offset separately and is called once per register, lowest
        // address first. The visitor adds them up, so 0x48003000 and 0x10 appear as "@48003010".
        io.dumpRegisterAddressMap([&visited](QString group, unsigned long long base, QString name,
                                             unsigned long long offset, unsigned int value) {
            visited.append(
                { group + QLatin1Char('/') + name + QLatin1Char('@') + QString::number(base + offset, 16), value });
        });
        QCOMPARE(visited.size(), 74);
        QCOMPARE(visited.first(), qMakePair(QStringLiteral("ADC1/ADC_ISR@48003000"), 0u));
        QCOMPARE(visited.at(4), qMakePair(QStringLiteral("ADC1/ADC_CFGR2@48003010"), 0x000F0060u));
        QCOMPARE(visited.last(), qMakePair(QStringLiteral("BSEC/BSEC_OTP_HW7@5c00525c"), 0x80000001u));

        LogCapture log;
        io.dumpRegisterAddressMap();
        QCOMPARE(log.lines().size(), 75);
        QCOMPARE(log.lines().at(0), QStringLiteral("Dump register address map for \"STM32MP157\""));
        QCOMPARE(log.lines().at(1), QStringLiteral("  ADC1  / ADC_ISR         (0x48003000) = 0x00000000"));
        QCOMPARE(log.lines().at(5), QStringLiteral("  ADC1  / ADC_CFGR2       (0x48003010) = 0x000f0060"));
        QCOMPARE(log.lines().last(), QStringLiteral("  BSEC  / BSEC_OTP_HW7    (0x5c00525c) = 0x80000001"));
        // The group is padded to five characters but never cut, so the seven of "VREFBUF" push the
        // rest of the line to the right.
        QVERIFY(log.lines().contains(QStringLiteral("  VREFBUF / VREFBUF_CSR     (0x50025000) = 0x00000000")));

        const QString csv = io.registerAddressMapToCsv();
        const QStringList rows = csv.split(QLatin1Char('\n'));
        // The CSV has no heading, and each of the 74 rows ends with a line break. Splitting
        // therefore gives an empty 75th element, and the last register is at index 73.
        QCOMPARE(rows.size(), 75);
        QCOMPARE(rows.last(), QString());
        QCOMPARE(rows.at(0), QStringLiteral("ADC1;ADC_ISR;0x48003000;0x00000000"));
        QCOMPARE(rows.at(4), QStringLiteral("ADC1;ADC_CFGR2;0x48003010;0x000f0060"));
        QCOMPARE(rows.at(73), QStringLiteral("BSEC;BSEC_OTP_HW7;0x5c00525c;0x80000001"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceMemoryIo)
#include "tst_devicememoryio.moc"
