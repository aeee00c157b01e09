/*
 * Decodes the ADC, clock and reference registers of the SoC into physical values and derives each
 * ADC's sampling rate from them. readAdcParameters() fills m_adcClockHz and m_adc through the
 * setters, which carry the change signals. toJson(), logParameters() and
 * activateAdcSampleTimeTicks() work from these stored values, so they show the hardware's settings
 * only after such a read. The sequence methods stand apart: they switch GPIO lines and write to
 * the timer or the device file without using the stored values.
 */
#include "CpuMp157Driver.h"

#include "PlatformRunner.h"
#include "SystemIoLog.h"
#include "StoreChanged.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace SystemIo {

namespace {

// Indexed by the 3-bit sample time code. The eight entries cover each possible code, which is why
// readAdc() indexes without a range check; a shorter table would need one.
const double SampleTimeCycles[] = { 1.5, 2.5, 8.5, 16.5, 32.5, 64.5, 387.5, 810.5 };
// Indexed by a 3-bit code, so codes 5 to 7 have no entry and are logged as reserved.
const int ResolutionBits[] = { 16, 14, 12, 10, 8 };
// Indexed by a 4-bit code: 0 means no division, 11 divides by 256, and 12 to 15 have no entry.
const int PrescalerDividers[] = { 1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256 };
const char* const ClockSourceNames[] = { "pll4_r_ck (37.125MHz)", "per_ck (24MHz)", "pll3_q_ck" };
// Same order as ClockSourceNames, since one register code indexes both. The 0 marks a source whose
// frequency is not known here; activateAdcSampleTimeTicks() then refuses to write.
const double ClockSourceHz[] = { 37125000, 24000000, 0 };
const char* const ReferenceVoltages[] = { "2.5V", "2.048V", "1.8V", "1.5V" };

// Codes the SoC reserves (or all ones from a failed read) have no table entry.
const QString Reserved = QStringLiteral("reserved");

// Extracts the bits high down to low, both included, shifted down to bit 0. For bits 6 to 4 of
// 0x50 the mask is 7 and the result 5. The field must be narrower than 32 bits, because shifting a
// 32-bit 1 by 32 is undefined.
unsigned int field(unsigned int word, int high, int low)
{
    return (word >> low) & ((1u << (high - low + 1)) - 1u);
}

// N is deduced from the array itself, so the check follows when a table grows or shrinks. It takes
// real arrays only, not pointers.
template <typename T, size_t N>
bool inTable(const T (&)[N], unsigned int code)
{
    return code < N;
}

// A table entry for the log, or "reserved" for a code without one.
struct LoggedEntry
{
    bool known;
    int value;
};

template <size_t N>
LoggedEntry logged(const int (&table)[N], unsigned int code)
{
    // The table is touched only after the range check; for an unknown code the 0 is a mere filler
    // that operator<< does not print.
    return { code < N, code < N ? table[code] : 0 };
}

QDebug operator<<(QDebug debug, const LoggedEntry& entry)
{
    if (entry.known)
        return debug << entry.value;
    return debug << Reserved;
}

template <size_t N>
QString named(const char* const (&table)[N], unsigned int code)
{
    return code < N ? QString::fromLatin1(table[code]) : Reserved;
}

} // namespace

CpuMp157Driver::CpuMp157Driver(QObject* parent)
    : QObject(parent)
    , m_deviceFile(std::make_unique<SystemDeviceFile>())
{
    // The sequence methods dereference these pointers without a check, so each element needs its
    // object from construction on.
    for (auto& gpio : m_gpio)
        gpio = std::make_unique<GpioOut>();
    loadRegisterMap(c_strCpuStm32Mp157);
    connect(this, &CpuMp157Driver::adc1OversamplingChanged, this, &CpuMp157Driver::activateAdcOversampling);
}

void CpuMp157Driver::activateAdcOversampling()
{
}

CpuMp157Driver::~CpuMp157Driver() = default;

// The tolerance is absolute, not relative, so it suits ticks and Hz but would swallow changes
// between very small values such as periods in seconds. That is why the period is updated along
// with the frequency and not compared by itself.
bool CpuMp157Driver::isDoubleChanged(double a, double b)
{
    return std::fabs(a - b) > 1e-10;
}

void CpuMp157Driver::setAdcClockHz(double hz)
{
    if (!isDoubleChanged(m_adcClockHz, hz))
        return;
    m_adcClockHz = hz;
    emit adcClockHzChanged();
}

void CpuMp157Driver::setAdc1SampleTimeTicks(double ticks)
{
    if (!isDoubleChanged(m_adc[0].sampleTimeTicks, ticks))
        return;
    m_adc[0].sampleTimeTicks = ticks;
    emit adc1SampleTimeTicksChanged();
}

void CpuMp157Driver::setAdc2SampleTimeTicks(double ticks)
{
    if (!isDoubleChanged(m_adc[1].sampleTimeTicks, ticks))
        return;
    m_adc[1].sampleTimeTicks = ticks;
    emit adc2SampleTimeTicksChanged();
}

void CpuMp157Driver::setAdc1Oversampling(unsigned int ratio)
{
    Runel::storeChanged(this, m_adc[0].oversampling, ratio, &CpuMp157Driver::adc1OversamplingChanged);
}

void CpuMp157Driver::setAdc2Oversampling(unsigned int ratio)
{
    Runel::storeChanged(this, m_adc[1].oversampling, ratio, &CpuMp157Driver::adc2OversamplingChanged);
}

void CpuMp157Driver::setAdc1LeftShiftFactor(double bits)
{
    Runel::storeChanged(this, m_adc[0].leftShiftFactor, bits, &CpuMp157Driver::adc1LeftShiftfactorChanged);
}

void CpuMp157Driver::setAdc2LeftShiftFactor(double bits)
{
    Runel::storeChanged(this, m_adc[1].leftShiftFactor, bits, &CpuMp157Driver::adc2LeftShiftfactorChanged);
}

// Keeps frequency and period in step: 1000 Hz stores 0.001 s. Both are stored before the first
// signal goes out, so a slot on either signal reads a matching pair. A frequency of 0 has no
// period; the previous one then stays, while both signals are still emitted.
void CpuMp157Driver::setAdc1SamplingFreqHz(double hz)
{
    if (!isDoubleChanged(m_adc[0].samplingFreqHz, hz))
        return;
    m_adc[0].samplingFreqHz = hz;
    if (std::fabs(hz) > 1e-10)
        m_adc[0].deltaTimeSec = 1.0 / hz;
    emit adc1SamplingFreqHzChanged();
    emit adc1DeltaTimeSecChanged();
}

void CpuMp157Driver::setAdc2SamplingFreqHz(double hz)
{
    if (!isDoubleChanged(m_adc[1].samplingFreqHz, hz))
        return;
    m_adc[1].samplingFreqHz = hz;
    if (std::fabs(hz) > 1e-10)
        m_adc[1].deltaTimeSec = 1.0 / hz;
    emit adc2SamplingFreqHzChanged();
    emit adc2DeltaTimeSecChanged();
}

// Decodes one ADC's registers into its stored values. The oversampling field holds the ratio less
// one, so 0 gives 1 and the later division never meets a zero ratio. sampleTimeShift is the lowest
// bit of the channel's 3-bit field in ADC_SMPR1: 3 selects bits 5 to 3, 27 selects bits 29 to 27.
void CpuMp157Driver::readAdc(int index, const QString& group, int sampleTimeShift)
{
    // Member pointers choose the setters, so each ADC's change goes out through its own signals.
    // Index 0 means the first ADC and any other value the second.
    const auto setOversampling
        = index == 0 ? &CpuMp157Driver::setAdc1Oversampling : &CpuMp157Driver::setAdc2Oversampling;
    const auto setLeftShift
        = index == 0 ? &CpuMp157Driver::setAdc1LeftShiftFactor : &CpuMp157Driver::setAdc2LeftShiftFactor;
    const auto setSampleTime
        = index == 0 ? &CpuMp157Driver::setAdc1SampleTimeTicks : &CpuMp157Driver::setAdc2SampleTimeTicks;

    (this->*setOversampling)(field(read32bit(group, QStringLiteral("ADC_CFGR2")), 25, 16) + 1);
    (this->*setLeftShift)(field(read32bit(group, QStringLiteral("ADC_CFGR2")), 31, 28));
    // Three bits give 0 to 7, so even a read of all ones stays inside the table and yields 810.5
    // cycles.
    const unsigned int code
        = field(read32bit(group, QStringLiteral("ADC_SMPR1")), sampleTimeShift + 2, sampleTimeShift);
    (this->*setSampleTime)(SampleTimeCycles[code]);
}

void CpuMp157Driver::readAdcParameters()
{
    const unsigned int clockCode = field(read32bit(QStringLiteral("RCC"), QStringLiteral("RCC_ADCCKSELR")), 1, 0);
    // Code 3 has no entry and becomes 0 Hz, like the source of unknown frequency; the sampling
    // frequencies computed below are then 0 as well.
    setAdcClockHz(inTable(ClockSourceHz, clockCode) ? ClockSourceHz[clockCode] : 0.0);

    // Both ADCs must be read after the clock and before the frequencies, which are computed from
    // the stored clock, sample time and oversampling ratio.
    readAdc(0, QStringLiteral("ADC1"), 3);
    readAdc(1, QStringLiteral("ADC2"), 27);

    // The clock prescaler is not part of the frequency.
    if (m_adc[0].oversampling != 0)
        setAdc1SamplingFreqHz(m_adcClockHz / (m_adc[0].sampleTimeTicks + c_adcConversionTimeTicks)
                              / m_adc[0].oversampling);
    // One result takes sample time plus conversion time, repeated once per oversampling step. At
    // 37125000 Hz, 25 ticks in total and a ratio of 10 give 37125000 / 25 / 10 = 148500 Hz.
    if (m_adc[1].oversampling != 0)
        setAdc2SamplingFreqHz(m_adcClockHz / (m_adc[1].sampleTimeTicks + c_adcConversionTimeTicks)
                              / m_adc[1].oversampling);

    const unsigned int vrefbuf = read32bit(QStringLiteral("VREFBUF"), QStringLiteral("VREFBUF_CSR"));
    qCInfo(lcSystemIo) << "CpuMp157Driver::readAdcParameters():";
    qCInfo(lcSystemIo) << "    ADC conversion time ticks         " << c_adcConversionTimeTicks << "clock cycles";
    qCInfo(lcSystemIo) << "    ADC prescaler                     "
                       << logged(PrescalerDividers,
                                 field(read32bit(QStringLiteral("ADC"), QStringLiteral("ADC_CCR")), 21, 18));
    qCInfo(lcSystemIo) << "    RCC ADC clock selection           "
                       << named(ClockSourceNames,
                                field(read32bit(QStringLiteral("RCC"), QStringLiteral("RCC_ADCCKSELR")), 1, 0));
    qCInfo(lcSystemIo) << "    VREFBUF VRS                       " << named(ReferenceVoltages, field(vrefbuf, 6, 4));
    qCInfo(lcSystemIo) << "    VREFBUF ENVR                      "
                       << field(read32bit(QStringLiteral("VREFBUF"), QStringLiteral("VREFBUF_CSR")), 0, 0);
    // Logged last, because logAdc() prints the stored values that the setters above have just
    // updated. The channels in the labels belong to the shifts passed to readAdc() and have to
    // change with them.
    logAdc(0, QStringLiteral("ADC1"), "    ADC1 sample time ticks (channel 1)");
    logAdc(1, QStringLiteral("ADC2"), "    ADC2 sample time ticks (channel 9)");
}

// Mixes two sources: the values in m_adc come from the last readAdcParameters(), while right shift
// and resolution are not stored and are read from the registers here.
void CpuMp157Driver::logAdc(int index, const QString& group, const char* sampleTimeLabel) const
{
    const AdcValues& adc = m_adc[static_cast<size_t>(index)];
    const QByteArray prefix = QByteArray("    ") + group.toLatin1();
    // The temporary lives until the end of each log statement.
    auto label = [&prefix](const char* text) { return prefix + text; };
    qCInfo(lcSystemIo) << label(" oversampling ratio           ").constData() << adc.oversampling;
    qCInfo(lcSystemIo) << label(" left shift factor            ").constData() << adc.leftShiftFactor << "bits";
    qCInfo(lcSystemIo) << label(" oversampling right shift     ").constData()
                       << field(read32bit(group, QStringLiteral("ADC_CFGR2")), 8, 5) << "bits";
    qCInfo(lcSystemIo) << sampleTimeLabel << adc.sampleTimeTicks << "clock cycles";
    // Code 0 logs 16 bits and code 2 logs 12.
    qCInfo(lcSystemIo) << label(" data resolution              ").constData()
                       << logged(ResolutionBits, field(read32bit(group, QStringLiteral("ADC_CFGR")), 4, 2)) << "bits";
    qCInfo(lcSystemIo) << label(" sampling frequency           ").constData() << adc.samplingFreqHz << "Hz";
    qCInfo(lcSystemIo) << label(" delta sample time            ").constData() << adc.deltaTimeSec << "sec";
}

// The keys without a number belong to the first ADC, those with adc2 to the second. Sampling
// frequency and period of the first ADC appear under two keys each, so a change to one has to be
// made to its twin too.
QString CpuMp157Driver::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("adcConversionTimeTicks"), c_adcConversionTimeTicks);
    json.insert(QStringLiteral("adcClockHz"), m_adcClockHz);
    json.insert(QStringLiteral("adcSamplingFreqHz"), m_adc[0].samplingFreqHz);
    json.insert(QStringLiteral("samplingFreqHz"), m_adc[0].samplingFreqHz);
    json.insert(QStringLiteral("adcLeftShiftFactor"), m_adc[0].leftShiftFactor);
    // QJsonValue has no constructor for unsigned int and the call would be ambiguous; a double
    // holds each 32-bit value exactly.
    json.insert(QStringLiteral("adcOversampling"), double(m_adc[0].oversampling));
    json.insert(QStringLiteral("adcSampleTimeTicks"), m_adc[0].sampleTimeTicks);
    json.insert(QStringLiteral("adcDeltaTimeSec"), m_adc[0].deltaTimeSec);
    json.insert(QStringLiteral("deltaTimeSec"), m_adc[0].deltaTimeSec);
    json.insert(QStringLiteral("adc2SamplingFreqHz"), m_adc[1].samplingFreqHz);
    json.insert(QStringLiteral("adc2LeftShiftFactor"), m_adc[1].leftShiftFactor);
    json.insert(QStringLiteral("adc2Oversampling"), double(m_adc[1].oversampling));
    json.insert(QStringLiteral("adc2SampleTimeTicks"), m_adc[1].sampleTimeTicks);
    json.insert(QStringLiteral("adc2DeltaTimeSec"), m_adc[1].deltaTimeSec);
    return QString::fromUtf8(QJsonDocument(json).toJson());
}

// Emits the stored values one by one and reads no register. As in toJson(), the first ADC's
// frequency and period go out under two names each.
void CpuMp157Driver::logParameters()
{
    const QString config = QStringLiteral("Config");
    emit logInfoDouble(config, QStringLiteral("AdcClockHz"), m_adcClockHz);
    emit logInfoDouble(config, QStringLiteral("SamplingFreqHz"), m_adc[0].samplingFreqHz);
    emit logInfoDouble(config, QStringLiteral("DeltaTimeSec"), m_adc[0].deltaTimeSec);
    emit logInfoDouble(config, QStringLiteral("AdcSampleTimeTicks"), m_adc[0].sampleTimeTicks);
    emit logInfoDouble(config, QStringLiteral("AdcOversampling"), m_adc[0].oversampling);
    emit logInfoDouble(config, QStringLiteral("AdcLeftShiftFactor"), m_adc[0].leftShiftFactor);
    emit logInfoDouble(config, QStringLiteral("AdcDeltaTimeSec"), m_adc[0].deltaTimeSec);
    emit logInfoDouble(config, QStringLiteral("AdcSamplingFreqHz"), m_adc[0].samplingFreqHz);
    emit logInfoDouble(config, QStringLiteral("Adc2SampleTimeTicks"), m_adc[1].sampleTimeTicks);
    emit logInfoDouble(config, QStringLiteral("Adc2Oversampling"), m_adc[1].oversampling);
    emit logInfoDouble(config, QStringLiteral("Adc2LeftShiftFactor"), m_adc[1].leftShiftFactor);
    emit logInfoDouble(config, QStringLiteral("Adc2DeltaTimeSec"), m_adc[1].deltaTimeSec);
    emit logInfoDouble(config, QStringLiteral("Adc2SamplingFreqHz"), m_adc[1].samplingFreqHz);
}

// Converts the first ADC's sample time from clock ticks to nanoseconds, hands it to fw_setenv and
// then reboots the device. The second ADC's sample time plays no part.
void CpuMp157Driver::activateAdcSampleTimeTicks()
{
    // Without a known clock the value would be garbage, and the board reboots on it.
    if (!isDoubleChanged(m_adcClockHz, 0)) {
        qCWarning(lcSystemIo) << "CpuMp157Driver::activateAdcSampleTimeTicks() no ADC clock, nothing written";
        return;
    }
    // Whole ticks below the sample time, in ns, cut to an integer and raised by one. For 8.5 ticks
    // at 37125000 Hz: floor(7.5) = 7 ticks, 188.55 ns, cut to 188, result 189. The shortest time,
    // 1.5 ticks, gives 0 + 1 = 1, so the value does not drop to 0.
    const int value = static_cast<int>(std::floor(m_adc[0].sampleTimeTicks - 1) / m_adcClockHz * 1e9) + 1;
    // The width of 8 covers the digits without the prefix: 189 becomes 0x000000bd.
    const QString hex = QStringLiteral("0x%1").arg(static_cast<unsigned int>(value), 8, 16, QLatin1Char('0'));
    qCInfo(lcSystemIo) << "CpuMp157Driver::activateAdcSampleTimeTicks()" << m_adc[0].sampleTimeTicks << value;
    qCInfo(lcSystemIo) << "CpuMp157Driver::activateAdcSampleclocks() fw_setenv"
                       << "samplerate" << hex;
    qCInfo(lcSystemIo) << "CpuMp157Driver::activateAdcSampleclocks() reboot";
    // Reboot once the environment is written (or the write gave up): the new value counts from boot.
    Runel::PlatformRunner::runAsync(this, QStringLiteral("fw_setenv"), { QStringLiteral("samplerate"), hex }, 1000,
                                    [this](const Runel::PlatformRunner::Result&) {
                                        Runel::PlatformRunner::runAsync(this, QStringLiteral("reboot"), {}, 1000,
                                                                        [](const Runel::PlatformRunner::Result&) {});
                                    });
}

// A low pulse on the first line that leaves it high. There is no delay in between, so the pulse
// lasts only as long as the two calls take.
void CpuMp157Driver::sequenceAdcReset()
{
    m_gpio[0]->setLow();
    m_gpio[0]->setHigh();
}

// Writes the whole control register, so bit 0, the counter enable, is cleared as well: the timer
// stands still until sequenceStartAdcOnly() sets that bit.
void CpuMp157Driver::sequenceTimerReset()
{
    // Auto-reload preload and update disable.
    write32bit(c_tim3ControlRegister, 0x82);
    m_gpio[1]->setHigh();
    m_gpio[2]->setHigh();
}

void CpuMp157Driver::sequenceDisableTimer()
{
    m_gpio[3]->setHigh();
    m_gpio[4]->setHigh();
}

// Switches the two lines of sequenceDisableTimer() first and starts the counter after that. The
// bit is ORed in to keep the preload and update-disable bits: after sequenceTimerReset(), 0x82
// becomes 0x83.
void CpuMp157Driver::sequenceStartAdcOnly()
{
    sequenceDisableTimer();
    // Counter enable.
    write32bitOr(c_tim3ControlRegister, 0x1);
}

void CpuMp157Driver::sequenceStartGrind()
{
    m_gpio[5]->setHigh();
}

void CpuMp157Driver::sequenceUpdateTimer(unsigned int value)
{
    m_deviceFile->writeFile(value);
}

} // namespace SystemIo
