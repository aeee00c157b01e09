/*
 * Lets the settings tests run the real SettingsSerializer with peers that live in memory and with
 * real files. Most fakes keep their values in public fields, which a test sets or reads directly;
 * the Wi-Fi one keeps a log of calls instead. The file helpers take their paths from
 * SettingsSerializer, so test and store address the same files, and they handle raw bytes, so a
 * test can damage a file or compare it exactly. MessageCapture collects log lines in static lists,
 * so one capture at a time should be alive.
 */
#pragma once

// Stand-ins for the settings store's peers and small helpers shared by the settings tests.

#include "SettingsPeers.h"
#include "SettingsSerializer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Starts at zero and stores what it is given unchecked, so the public fields show exactly what the
// store has set.
class FakePduMotor : public SettingsPduMotorPeer
{
public:
    int steps() const override { return m_steps; }
    void setSteps(int v) override { m_steps = v; }
    int pwmDuty10th() const override { return m_duty; }
    void setPwmDuty10th(int v) override { m_duty = v; }
    int pwmFrequency() const override { return m_freq; }
    void setPwmFrequency(int v) override { m_freq = v; }

    int m_steps = 0;
    int m_duty = 0;
    int m_freq = 0;
};

// Setters and getters go straight to the fields, so a value a test puts here is what the store
// finds when it asks this peer.
class FakeAgsa : public SettingsAgsaPeer
{
public:
    int steps() const override { return m_steps; }
    void setSteps(int v) override { m_steps = v; }
    int runFrequency() const override { return m_runFreq; }
    void setRunFrequency(int v) override { m_runFreq = v; }
    int approachFrequency() const override { return m_approachFreq; }
    void setApproachFrequency(int v) override { m_approachFreq = v; }
    bool testLiveMode() const override { return m_liveMode; }
    void setTestLiveMode(bool v) override { m_liveMode = v; }
    bool testBlockageDetect() const override { return m_blockageDetect; }
    void setTestBlockageDetect(bool v) override { m_blockageDetect = v; }
    int manualStartDddValue() const override { return m_start; }
    void setManualStartDddValue(int v) override { m_start = v; }
    int manualStopDddValue() const override { return m_stop; }
    void setManualStopDddValue(int v) override { m_stop = v; }
    int manualCyclesNum() const override { return m_cycles; }
    void setManualCyclesNum(int v) override { m_cycles = v; }
    int testSteps() const override { return m_testSteps; }
    void setTestSteps(int v) override { m_testSteps = v; }

    int m_steps = 0;
    int m_runFreq = 0;
    int m_approachFreq = 0;
    bool m_liveMode = false;
    bool m_blockageDetect = false;
    int m_start = 0;
    int m_stop = 0;
    int m_cycles = 0;
    int m_testSteps = 0;
};

class FakeDeviceInfo : public SettingsDeviceInfoPeer
{
public:
    explicit FakeDeviceInfo(const QString& serialNo)
        : m_serialNo(serialNo)
    {
    }
    QString zyrUiSerialNo() const override { return m_serialNo; }
    QString m_serialNo;
};

// Records every call in order, e.g. "setApSsid:name" or "setConfig:1,ssid,pw,192.168.4.1,,,true,,,,".
class FakeWifi : public SettingsWifiPeer
{
public:
    void setApSsid(const QString& ssid) override { calls << QStringLiteral("setApSsid:") + ssid; }
    void setApPassword(const QString& password) override { calls << QStringLiteral("setApPassword:") + password; }
    void setConfig(ZyrGlobals::WifiMode mode, const QString& apSsid, const QString& apPassword, const QString& apIp,
                   const QString& staSsid, const QString& staPassword, bool staDhcp, const QString& staStaticIp,
                   const QString& staStaticGateway, const QString& staStaticNetmask,
                   const QString& staStaticDns) override
    {
        // One arg() call takes at most nine texts, so the eleven places are filled in steps of 1,
        // 8 and 2. Texts of the same call go in together, so a percent sign in one of them isn't
        // taken for the place of another.
        calls << QStringLiteral("setConfig:%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11")
                     .arg(int(mode))
                     .arg(apSsid, apPassword, apIp, staSsid, staPassword,
                          staDhcp ? QStringLiteral("true") : QStringLiteral("false"), staStaticIp, staStaticGateway)
                     .arg(staStaticNetmask, staStaticDns);
    }
    // The order matters: tests look at the last entry to see that the whole configuration was sent
    // at the end.
    QStringList calls;
};

namespace SettingsTest {

inline QString settingsFile()
{
    return SettingsSerializer::settingsFilePath();
}

inline QString fingerprintFile()
{
    return SettingsSerializer::settingsFilePath() + QStringLiteral(".fp");
}

// A missing file and an empty one both give an empty array.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    // What stands before the last slash is made as a folder first, so path has to contain one. A
    // test can then write into a fresh root.
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A write that took fewer bytes than asked counts as failed too.
    return f.write(content) == content.size();
}

// A missing file or text that doesn't parse gives an empty object, whose values then read as 0,
// false or empty.
inline QJsonObject readSettingsObject()
{
    return QJsonDocument::fromJson(readFile(settingsFile())).object();
}

// The image's defaults file with the product's built-in secrets.
inline bool writeDefaultsFile(const QString& ownerPin, const QString& technicianPin, const QString& word)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("userPinForOwner"), ownerPin);
    obj.insert(QStringLiteral("userPinForTechnician"), technicianPin);
    obj.insert(QStringLiteral("wifiApPasswordWord"), word);
    return writeFile(SettingsSerializer::defaultsFilePath(), QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

// Captures every Qt message while it lives.
class MessageCapture
{
public:
    MessageCapture()
    {
        // Cleared before the handler is installed, so that lines of an earlier capture don't count
        // for this one.
        s_lines.clear();
        s_categories.clear();
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    // The previous handler comes back at the end of the scope. Until then messages are not passed
    // on to it, so a test that wants them in its output has to print lines() itself.
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }
    // Whether a line of that logging category contains text.
    bool contains(const char* category, const QString& text) const
    {
        // handler() appends to both lists for a message, so index i means the same message in
        // either.
        for (int i = 0; i < s_lines.size(); ++i)
            if (s_categories.at(i) == QLatin1String(category) && s_lines.at(i).contains(text))
                return true;
        return false;
    }

private:
    // Static because qInstallMessageHandler takes a plain function without an object. The lists
    // have to be static for the same reason.
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& msg)
    {
        s_lines << msg;
        // The context may carry no category; an empty entry keeps the two lists equally long.
        s_categories << QLatin1String(context.category ? context.category : "");
    }
    static inline QStringList s_lines;
    static inline QStringList s_categories;
    QtMessageHandler m_previous;
};

} // namespace SettingsTest
