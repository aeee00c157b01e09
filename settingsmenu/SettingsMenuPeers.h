#pragma once

// What the settings menu needs of the AGSA control and the disc-distance pair: the values
// of the AGSA motor test page and its two test switches. The menu holds this narrow view,
// so it builds and tests without the grinding and SoC libraries.
class SettingsMenuAgsaPeer
{
public:
    virtual ~SettingsMenuAgsaPeer() = default;
    virtual int dddValue() const = 0;
    virtual bool isFailed() const = 0;
    virtual int targetDddValue() const = 0;
    virtual int steps() const = 0;
    virtual int runFrequency() const = 0;
    virtual bool testLiveMode() const = 0;
    virtual void setTestLiveMode(bool on) = 0;
    virtual bool testBlockageDetect() const = 0;
    virtual void setTestBlockageDetect(bool on) = 0;
};
