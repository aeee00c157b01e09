#pragma once

#include "AppTestSupport.h"
#include "SimDiscSensors.h"

#include <cmath>

// The program on a PC root of a PWM board (P01Q) or an ADC board (P01R), with the board's
// sysfs and device files, fed by the simulated disc-distance sensors.
struct DddBoard
{
    AppTest::Frame frame;
    SimDiscSensors sensors;
    MainStatemachine* ms = nullptr;

    // Starts on a healthy board at a distance; false on failure.
    bool start(bool adc, double distance)
    {
        if (!frame.root.addBoard())
            return false;
        AppTest::writeBoard(frame.root, adc ? "P01R" : "P01Q", adc ? "3" : "2", "00:1A:2B");
        sensors.setDiscDistance(distance);
        if (!sensors.start(frame.root.path()))
            return false;
        MainStatemachine::Intervals intervals = AppTest::Frame::shortIntervals();
        // Shorter than the program's 2 s: the sensors have had their first good readings
        // well before.
        intervals.lateInitMs = 1000;
        ms = frame.start(intervals);
        return ms != nullptr;
    }

    static bool nearly(int value, double distance) { return std::abs(value - distance) <= 1.0; }
};
