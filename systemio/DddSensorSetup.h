#pragma once

class DeviceInfoCollector;

namespace SystemIo {

class AdcDmaDemuxer;
class DddDriver;

// The board's two DDD sensors as every program sets them up: the ADC DMA stream of
// "/dev/iio:device3" dealt to their voltage inputs (channel 1 the coarse, channel 0 the
// fine sensor), then both drivers created for the board's variant (PWM capture or ADC),
// which throws on a board of unknown variant. The demuxer's thread calls into the drivers:
// it must stop (go) before them.
void createDddSensors(AdcDmaDemuxer* demuxer, const DeviceInfoCollector* board, DddDriver* coarse, DddDriver* fine);

} // namespace SystemIo
