/*
 * Checks how CpuMp157Driver turns ADC, clock and reference registers into frequencies, sample
 * times, log lines, JSON and boot settings. The registers live in a memory file that init() makes
 * anew before each test function and data row. A test pokes the registers first and then calls
 * readAdcParameters(), which decodes them; getters, log and signals show the outcome. Other tests
 * call the setters directly to pin down when signals are emitted, or run the bench sequences and
 * peek at the timer register afterwards.
 */
#include "CpuMp157Driver.h"
#include "EspTestSupport.h"
#include "SystemIoTestSupport.h"
#include "TestRoot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using SystemIo::CpuMp157Driver;
using namespace SystemIoTest;

namespace {

const quint64 RccAdcCkSelR = 0x50000928;
// The ADC2 registers lie 0x100 above their ADC1 counterparts.
const quint64 Adc1Cfgr = 0x4800300C;
const quint64 Adc1Cfgr2 = 0x48003010;
const quint64 Adc1Smpr1 = 0x48003014;
const quint64 Adc2Cfgr = 0x4800310C;
const quint64 Adc2Cfgr2 = 0x48003110;
const quint64 Adc2Smpr1 = 0x48003114;
const quint64 AdcCcr = 0x48003308;
const quint64 VrefbufCsr = 0x50025000;
const quint64 Tim3Cr1 = 0x40001000;

// The tolerance is relative, one part in 10000, because the tables hold rounded values from 1e-7
// to 1e6. An expected zero means "no frequency" or "no period yet" and must be met exactly.
bool near(double actual, double expected)
{
    return expected == 0 ? actual == 0 : qAbs(actual - expected) <= qAbs(expected) * 1e-4;
}

} // namespace

class TestCpuMp157Driver : public QObject
{
    Q_OBJECT

    TestRoot m_root;

private slots:
    // Qt Test calls init() before each data row too, so no poked register carries over. Registers
    // that a test leaves alone decode as code 0: ratio 1, 1.5 cycles, 16 bits.
    void init() { QVERIFY(makeMemFile()); }

    void samplingFrequencies_data()
    {
        QTest::addColumn<uint>("clockCode");
        QTest::addColumn<uint>("adc1Cfgr2");
        QTest::addColumn<uint>("adc1Smpr1");
        QTest::addColumn<uint>("adc2Cfgr2");
        QTest::addColumn<uint>("adc2Smpr1");
        QTest::addColumn<double>("clockHz");
        QTest::addColumn<uint>("adc1Ratio");
        QTest::addColumn<double>("adc1Shift");
        QTest::addColumn<double>("adc1Ticks");
        QTest::addColumn<double>("adc1Hz");
        QTest::addColumn<double>("adc1Period");
        QTest::addColumn<uint>("adc2Ratio");
        QTest::addColumn<double>("adc2Ticks");
        QTest::addColumn<double>("adc2Hz");

        // The sampling frequency is clock / (ratio * (sample ticks + 8.5 conversion ticks)):
        // 37125000 / (1 * 10) = 3712500 Hz, and the period is its inverse.
        QTest::newRow("pll4, ratio 1, 1.5 cycles") << 0u << 0u << 0u << 0u << 0u << 37125000.0 << 1u << 0.0 << 1.5
                                                   << 3712500.0 << 2.6936e-07 << 1u << 1.5 << 3712500.0;
        // The ratio field starts at bit 16 and holds the ratio less one, so 1023 means 1024. ADC1
        // takes its sample time from bit 3 upwards (channel 1), ADC2 from bit 27 (channel 9).
        // 24000000 / (1024 * 819) = 28.6172 Hz.
        QTest::newRow("per_ck, ratio 1024, 810.5 cycles")
            << 1u << (1023u << 16) << (7u << 3) << (1023u << 16) << (7u << 27) << 24000000.0 << 1024u << 0.0 << 810.5
            << 28.6172 << 0.034944 << 1024u << 810.5 << 28.6172;
        // Each converter reads its own channel's field; the other channel's bits do not count.
        QTest::newRow("own channels and shift")
            << 0u << ((0xAu << 28) | (3u << 16)) << ((2u << 3) | (7u << 27)) << 0u << ((6u << 27) | (7u << 3))
            << 37125000.0 << 4u << 10.0 << 8.5 << 545955.88 << 1.8317e-06 << 1u << 387.5 << 93750.0;
        // No known frequency: the period keeps its old value.
        QTest::newRow("pll3_q_ck") << 2u << 0u << 0u << 0u << 0u << 0.0 << 1u << 0.0 << 1.5 << 0.0 << 0.0 << 1u << 1.5
                                   << 0.0;
        // Without a clock frequency the sampling frequency is 0. The period of a new driver is 0
        // and stays so, since there is nothing to invert.
        QTest::newRow("reserved clock source")
            << 3u << 0u << 0u << 0u << 0u << 0.0 << 1u << 0.0 << 1.5 << 0.0 << 0.0 << 1u << 1.5 << 0.0;
    }
    void samplingFrequencies()
    {
        QFETCH(uint, clockCode);
        QFETCH(uint, adc1Cfgr2);
        QFETCH(uint, adc1Smpr1);
        QFETCH(uint, adc2Cfgr2);
        QFETCH(uint, adc2Smpr1);

        // The bits of 0xF0 lie outside the clock selection and must not change the result; a
        // decoder that forgot to mask the register would fail here.
        QVERIFY(poke(RccAdcCkSelR, clockCode | 0xF0));
        QVERIFY(poke(Adc1Cfgr2, adc1Cfgr2));
        QVERIFY(poke(Adc1Smpr1, adc1Smpr1));
        QVERIFY(poke(Adc2Cfgr2, adc2Cfgr2));
        QVERIFY(poke(Adc2Smpr1, adc2Smpr1));

        CpuMp157Driver driver;
        LogCapture log;
        driver.readAdcParameters();

        // QTEST compares with the column of that name in the current row. It suits these values
        // because the table holds them exactly; the rounded frequencies and periods go through
        // near() instead.
        QTEST(driver.adcClockHz(), "clockHz");
        QTEST(driver.adc1Oversampling(), "adc1Ratio");
        QTEST(driver.adc1LeftShiftFactor(), "adc1Shift");
        QTEST(driver.adc1SampleTimeTicks(), "adc1Ticks");
        QTEST(driver.adc2Oversampling(), "adc2Ratio");
        QTEST(driver.adc2SampleTimeTicks(), "adc2Ticks");
        QFETCH(double, adc1Hz);
        QFETCH(double, adc1Period);
        QFETCH(double, adc2Hz);
        // In the row with separate channels ADC1 gets 37125000 / (4 * (8.5 + 8.5)) = 545955.88 Hz
        // and ADC2 37125000 / (1 * (387.5 + 8.5)) = 93750 Hz. Reading the other channel's field
        // would change both.
        QVERIFY2(near(driver.adc1SamplingFreqHz(), adc1Hz), qPrintable(QString::number(driver.adc1SamplingFreqHz())));
        QVERIFY2(near(driver.adc1DeltaTimeSec(), adc1Period), qPrintable(QString::number(driver.adc1DeltaTimeSec())));
        QVERIFY2(near(driver.adc2SamplingFreqHz(), adc2Hz), qPrintable(QString::number(driver.adc2SamplingFreqHz())));
        // The conversion time is the same in all rows, whatever the registers hold.
        QCOMPARE(driver.adcConversionTimeTicks(), 8.5);
    }

    void parameterTableInTheLog()
    {
        QVERIFY(poke(RccAdcCkSelR, 1));
        // Prescaler code 3 is shown as 6: the log gives the divider, not the code.
        QVERIFY(poke(AdcCcr, 3u << 18));
        // Code 1 at bit 4 selects "2.048V", and bit 0 is the ENVR flag.
        QVERIFY(poke(VrefbufCsr, (1u << 4) | 1u));
        // Three fields in one register: left shift 2 at bit 28, ratio 15 + 1 = 16 at bit 16, right
        // shift 4 at bit 5.
        QVERIFY(poke(Adc1Cfgr2, (2u << 28) | (15u << 16) | (4u << 5)));
        QVERIFY(poke(Adc1Smpr1, 2u << 3));
        // Resolution code 2 at bit 2 means 12 bits. ADC2 is left at code 0, which means 16 bits.
        QVERIFY(poke(Adc1Cfgr, 2u << 2));

        CpuMp157Driver driver;
        LogCapture log;
        driver.readAdcParameters();
        // ADC1 runs at 24000000 / (16 * 17) = 88235.3 Hz, ADC2 at 24000000 / 10 = 2.4e+06 Hz.
        // Texts appear in quotes and numbers without, which the expected lines have to copy.
        const QStringList expected = {
            "CpuMp157Driver::readAdcParameters():",
            "    ADC conversion time ticks          8.5 clock cycles",
            "    ADC prescaler                      6",
            "    RCC ADC clock selection            \"per_ck (24MHz)\"",
            "    VREFBUF VRS                        \"2.048V\"",
            "    VREFBUF ENVR                       1",
            "    ADC1 oversampling ratio            16",
            "    ADC1 left shift factor             2 bits",
            "    ADC1 oversampling right shift      4 bits",
            "    ADC1 sample time ticks (channel 1) 8.5 clock cycles",
            "    ADC1 data resolution               12 bits",
            "    ADC1 sampling frequency            88235.3 Hz",
            "    ADC1 delta sample time             1.13333e-05 sec",
            "    ADC2 oversampling ratio            1",
            "    ADC2 left shift factor             0 bits",
            "    ADC2 oversampling right shift      0 bits",
            "    ADC2 sample time ticks (channel 9) 1.5 clock cycles",
            "    ADC2 data resolution               16 bits",
            "    ADC2 sampling frequency            2.4e+06 Hz",
            "    ADC2 delta sample time             4.16667e-07 sec",
        };
        // Comparing the whole list also catches a row that is added, lost or moved, and a change
        // in the column width.
        QCOMPARE(log.lines(), expected);
    }

    void prescalerRow_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("shown");
        // The rows take the first code, one from the middle, the last one with a divider and the
        // first reserved one. The text "reserved" carries its quotes in the log.
        QTest::newRow("code 0") << 0u << "1";
        QTest::newRow("code 3") << 3u << "6";
        QTest::newRow("code 11") << 11u << "256";
        QTest::newRow("reserved code 12") << 12u << "\"reserved\"";
    }
    void prescalerRow()
    {
        QFETCH(uint, code);
        QFETCH(QString, shown);
        QVERIFY(poke(AdcCcr, code << 18));
        CpuMp157Driver driver;
        LogCapture log;
        driver.readAdcParameters();
        QVERIFY(log.lines().contains(QStringLiteral("    ADC prescaler                      ") + shown));
    }

    // A failed read gives all ones; every field then holds its highest code, some of them
    // reserved ones without a table entry.
    void unreadableRegistersDecodeWithoutCrash()
    {
        // Removes the file that init() has just made; the next init() makes it again for the tests
        // that follow.
        QFile::remove(memPath());
        CpuMp157Driver driver;
        LogCapture log;
        driver.readAdcParameters();
        // All ones put code 3 in the clock field, which is reserved and gives 0 Hz. The ratio
        // becomes 1023 + 1 = 1024 and sample time code 7 means 810.5 ticks.
        QCOMPARE(driver.adcClockHz(), 0.0);
        QCOMPARE(driver.adc1Oversampling(), 1024u);
        QCOMPARE(driver.adc1SampleTimeTicks(), 810.5);
        QCOMPARE(driver.adc1LeftShiftFactor(), 15.0);
        // With a clock of 0 the frequency is 0, and the period is still the initial 0.
        QCOMPARE(driver.adc1SamplingFreqHz(), 0.0);
        QCOMPARE(driver.adc1DeltaTimeSec(), 0.0);
        QVERIFY(log.lines().contains(QStringLiteral("    RCC ADC clock selection            \"reserved\"")));
        QVERIFY(log.lines().contains(QStringLiteral("    VREFBUF VRS                        \"reserved\"")));
        QVERIFY(log.lines().contains(QStringLiteral("    ADC1 data resolution               \"reserved\" bits")));
        QVERIFY(log.count("zyr.systemio", QStringLiteral("DeviceMemoryIo::readRegister() can't open /dev/mem")) > 0);
    }

    void setterSignals()
    {
        CpuMp157Driver driver;
        QSignalSpy freq(&driver, &CpuMp157Driver::adc1SamplingFreqHzChanged);
        QSignalSpy period(&driver, &CpuMp157Driver::adc1DeltaTimeSecChanged);
        QSignalSpy oversampling(&driver, &CpuMp157Driver::adc2OversamplingChanged);

        // Zero after zero: nothing, and the period stays 0.
        driver.setAdc1SamplingFreqHz(0);
        QCOMPARE(freq.size(), 0);
        QCOMPARE(driver.adc1DeltaTimeSec(), 0.0);

        // Pins the order of the signals: the frequency is announced before the period that follows
        // from it.
        QStringList order;
        connect(&driver, &CpuMp157Driver::adc1SamplingFreqHzChanged, this, [&order] { order << "freq"; });
        connect(&driver, &CpuMp157Driver::adc1DeltaTimeSecChanged, this, [&order] { order << "period"; });
        driver.setAdc1SamplingFreqHz(1000);
        QCOMPARE(order, QStringList({ "freq", "period" }));
        QCOMPARE(driver.adc1DeltaTimeSec(), 0.001);

        // Doubles near 1000 lie about 1.1e-13 apart, so 5e-11 is a real difference. It is the
        // threshold in the setter that suppresses the signal, not rounding.
        driver.setAdc1SamplingFreqHz(1000 + 5e-11);
        QCOMPARE(freq.size(), 1);
        // Back to zero: both signals, and the period keeps the last real one.
        driver.setAdc1SamplingFreqHz(0);
        QCOMPARE(freq.size(), 2);
        // The second period signal comes although the value stays 0.001, so a receiver cannot take
        // the signal as proof of a new period.
        QCOMPARE(period.size(), 2);
        QCOMPARE(driver.adc1DeltaTimeSec(), 0.001);

        driver.setAdc2Oversampling(4);
        driver.setAdc2Oversampling(4);
        QCOMPARE(oversampling.size(), 1);
        // These two calls bracket the threshold at 1.0: it lies between 1e-11 and 1e-9.
        QVERIFY(!CpuMp157Driver::isDoubleChanged(1.0, 1.0 + 1e-11));
        QVERIFY(CpuMp157Driver::isDoubleChanged(1.0, 1.0 + 1e-9));
    }

    // The driver listens to its own oversampling change; disconnect() finds only a
    // connection that exists.
    void oversamplingChangeReachesItsSlot()
    {
        CpuMp157Driver driver;
        QVERIFY(QObject::disconnect(&driver, &CpuMp157Driver::adc1OversamplingChanged, &driver,
                                    &CpuMp157Driver::activateAdcOversampling));
    }

    void jsonAndParameterLog()
    {
        QVERIFY(poke(Adc1Cfgr2, 3u << 16));
        QVERIFY(poke(Adc2Smpr1, 2u << 27));
        CpuMp157Driver driver;
        driver.readAdcParameters();

        const QJsonObject json = QJsonDocument::fromJson(driver.toJson().toUtf8()).object();
        QCOMPARE(json.size(), 14);
        QCOMPARE(json.value("adcConversionTimeTicks").toDouble(), 8.5);
        QCOMPARE(json.value("adcClockHz").toDouble(), 37125000.0);
        QCOMPARE(json.value("adcOversampling").toDouble(), 4.0);
        QCOMPARE(json.value("adc2SampleTimeTicks").toDouble(), 8.5);
        // adcSamplingFreqHz and samplingFreqHz carry the same ADC1 value, as do the two period
        // keys below. A reader may use either name, so both must stay in step.
        QCOMPARE(json.value("adcSamplingFreqHz").toDouble(), driver.adc1SamplingFreqHz());
        QCOMPARE(json.value("samplingFreqHz").toDouble(), driver.adc1SamplingFreqHz());
        QCOMPARE(json.value("adcDeltaTimeSec").toDouble(), driver.adc1DeltaTimeSec());
        QCOMPARE(json.value("deltaTimeSec").toDouble(), driver.adc1DeltaTimeSec());
        QCOMPARE(json.value("adc2SamplingFreqHz").toDouble(), driver.adc2SamplingFreqHz());

        // The spy is made after readAdcParameters(), so it records just what logParameters()
        // emits. Each signal carries a group, a key and a value.
        QSignalSpy logged(&driver, &CpuMp157Driver::logInfoDouble);
        driver.logParameters();
        QStringList keys;
        for (const QList<QVariant>& args : qAsConst(logged)) {
            QCOMPARE(args.at(0).toString(), QStringLiteral("Config"));
            keys << args.at(1).toString();
        }
        QCOMPARE(keys,
                 QStringList({ "AdcClockHz", "SamplingFreqHz", "DeltaTimeSec", "AdcSampleTimeTicks", "AdcOversampling",
                               "AdcLeftShiftFactor", "AdcDeltaTimeSec", "AdcSamplingFreqHz", "Adc2SampleTimeTicks",
                               "Adc2Oversampling", "Adc2LeftShiftFactor", "Adc2DeltaTimeSec", "Adc2SamplingFreqHz" }));
        // Index 4 is "AdcOversampling" in the list above: field value 3 gives ratio 4.
        QCOMPARE(logged.at(4).at(2).toDouble(), 4.0);
    }

    void sampleTimeGoesToTheBootEnvironment_data()
    {
        QTest::addColumn<uint>("clockCode");
        QTest::addColumn<uint>("sampleTimeCode");
        QTest::addColumn<QStringList>("calls");
        // The value is written as eight hex digits. 8.5 cycles at 37.125 MHz last about 229 ns and
        // 0xbd is 189; 810.5 cycles last about 21832 ns and 0x5520 is 21792.
        QTest::newRow("8.5 cycles") << 0u << 2u << QStringList({ "fw_setenv samplerate 0x000000bd", "reboot" });
        QTest::newRow("810.5 cycles") << 0u << 7u << QStringList({ "fw_setenv samplerate 0x00005520", "reboot" });
        // Without a clock the value means nothing: neither written nor rebooted.
        QTest::newRow("no clock") << 2u << 2u << QStringList();
    }
    void sampleTimeGoesToTheBootEnvironment()
    {
        QFETCH(uint, clockCode);
        QFETCH(uint, sampleTimeCode);
        QFETCH(QStringList, calls);
        // The call log belongs to m_root, which all rows share, and init() does not clear it.
        // Without this line the calls of the previous row would be counted again.
        QFile::remove(m_root.file(QStringLiteral("/platform-bin/calls.log")));
        QVERIFY(poke(RccAdcCkSelR, clockCode));
        QVERIFY(poke(Adc1Smpr1, sampleTimeCode << 3));
        CpuMp157Driver driver;
        // Has to come before the activation, which works from the decoded clock and sample time.
        driver.readAdcParameters();
        driver.activateAdcSampleTimeTicks();
        // The programs run beside the event loop, one after the other.
        QTRY_COMPARE_WITH_TIMEOUT(m_root.calls(), calls, 10000);
    }

    void benchSequences()
    {
        // A bit set beforehand shows that the start keeps the rest of the register: 0x40 becomes
        // 0x41.
        QVERIFY(poke(Tim3Cr1, 0x40));
        CpuMp157Driver driver;
        LogCapture log;
        driver.sequenceStartAdcOnly();
        QCOMPARE(peek(Tim3Cr1), 0x41u);
        driver.sequenceTimerReset();
        // The reset does not keep the old bits: of 0x41 neither bit is left in 0x82.
        QCOMPARE(peek(Tim3Cr1), 0x82u);
        // The bench outputs have no lines on this board: each write only reports its failure.
        QCOMPARE(log.count("zyr.systemio", QStringLiteral("SystemDeviceFile::writeFile() cannot write file")), 4);
    }
};

QTEST_GUILESS_MAIN(TestCpuMp157Driver)
#include "tst_cpump157driver.moc"
