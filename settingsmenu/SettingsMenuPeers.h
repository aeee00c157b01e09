#pragma once

// What the settings menu needs of the AGSA control and the disc-distance pair: the values
// of the AGSA motor test page and its two test switches. The menu holds this narrow view,
// so it builds and tests without the grinding and SoC libraries; AgsaMenuAdapter wraps the
// real classes into it in the program that owns them.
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

// Never owns the wrapped objects; must live as long as the menu uses it.
template <class AgsaController, class DiscDistance>
class AgsaMenuAdapter : public SettingsMenuAgsaPeer
{
public:
    AgsaMenuAdapter(AgsaController* agsa, DiscDistance* ddd)
        : m_agsa(agsa)
        , m_ddd(ddd)
    {
    }

    int dddValue() const override { return m_ddd->dddValue(); }
    bool isFailed() const override { return m_agsa->isFailed(); }
    int targetDddValue() const override { return m_agsa->targetDddValue(); }
    int steps() const override { return m_agsa->steps(); }
    int runFrequency() const override { return m_agsa->runFrequency(); }
    bool testLiveMode() const override { return m_agsa->testLiveMode(); }
    void setTestLiveMode(bool on) override { m_agsa->setTestLiveMode(on); }
    bool testBlockageDetect() const override { return m_agsa->testBlockageDetect(); }
    void setTestBlockageDetect(bool on) override { m_agsa->setTestBlockageDetect(on); }

private:
    AgsaController* m_agsa;
    DiscDistance* m_ddd;
};
