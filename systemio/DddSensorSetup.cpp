/*
 * Wires the sample stream to both sensors before creating them. This works because each DddDriver
 * makes its voltage input in its constructor, so the pointers held by the callbacks exist before
 * create().
 */
#include "DddSensorSetup.h"

#include "AdcDmaDemuxer.h"
#include "AdcVoltageInDriver.h"
#include "DddDriver.h"
#include "DeviceInfoCollector.h"

namespace SystemIo {

namespace {

const char* const DddIioDirectory = "/sys/bus/platform/devices/48003000.adc:adc@100/iio:device3";
const quint32 DddPwmTimerBase = 0x44000000;

} // namespace

void createDddSensors(AdcDmaDemuxer* demuxer, const DeviceInfoCollector* board, DddDriver* coarse, DddDriver* fine)
{
    demuxer->create(QStringLiteral("/dev/iio:device3"), 2);
    // Both callbacks run on the reader thread and only hand the sample on.
    AdcVoltageInDriver* const coarseAdc = coarse->adcVoltageInDriver();
    AdcVoltageInDriver* const fineAdc = fine->adcVoltageInDriver();
    demuxer->addChannel(
        1, [] {}, [coarseAdc](int sample) { coarseAdc->processDmaValue(sample); });
    demuxer->addChannel(
        0, [] {}, [fineAdc](int sample) { fineAdc->processDmaValue(sample); });

    // The variant is read from the board version that DeviceInfoCollector::create() collects, so
    // that must have run. It is asked for before either driver is created: if it throws, neither
    // has been started, though the demuxer already has its channels.
    const DddDriver::DddType type = board->isDddPwmVariant() ? DddDriver::DddTypePwm : DddDriver::DddTypeAdc;
    coarse->create(QStringLiteral("DddCoarseDriver"), type, DddPwmTimerBase, 4, 3, QLatin1String(DddIioDirectory),
                   QStringLiteral("11"), 50, 10);
    fine->create(QStringLiteral("DddFineDriver"), type, DddPwmTimerBase, 4, 0, QLatin1String(DddIioDirectory),
                 QStringLiteral("19"), 50, 10);
}

} // namespace SystemIo
