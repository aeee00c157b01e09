/*
 * Reads the board identity and package version once, in create(), and then serves them from
 * members. A value that can't be read keeps the text "Invalid", and isDddPwmVariant() derives the
 * sensor variant from the hardware version. Therefore create() has to run before
 * isDddPwmVariant(), which throws on a version it does not recognise.
 */
#pragma once

#include "RootPath.h"
#include "StandinTrace.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include <stdexcept>

// Stand-in until the real device information lands: reads the board name, revision and
// serial number from the device tree and the package version file, and decides the
// disc-distance sensor variant as the real class does (an unknown board stops start-up).
class DeviceInfoCollector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString zyrUiHwVersion READ zyrUiHwVersion CONSTANT)
    Q_PROPERTY(QString zyrUiSerialNo READ zyrUiSerialNo CONSTANT)
    Q_PROPERTY(QString packageSwVersion READ packageSwVersion CONSTANT)

public:
    explicit DeviceInfoCollector(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~DeviceInfoCollector() override { Standins::record(QStringLiteral("~DeviceInfoCollector")); }

    // No read failure is reported to the caller: each one just leaves the matching member at its
    // earlier value.
    void create(bool mcuIgnored)
    {
        m_mcuIgnored = mcuIgnored;
        Standins::record(QStringLiteral("DeviceInfoCollector::create"));
        QFile package(Runel::rootedPath(QStringLiteral("/usr/local/bin/QAL-ZYR-S01-Version.json")));
        if (package.open(QIODevice::ReadOnly)) {
            // Broken JSON yields an empty object, so the string check below fails and the version
            // stays as it was. A number under this key is ignored too.
            const QJsonObject obj = QJsonDocument::fromJson(package.readAll()).object();
            if (obj.value(QStringLiteral("VERSION_NO")).isString())
                m_packageSwVersion = obj.value(QStringLiteral("VERSION_NO")).toString();
        }
        const QString dir = QStringLiteral("/proc/device-tree/bxq/");
        bool nameRead = false;
        const QString name = readDeviceTreeString(dir + QStringLiteral("bname"), &nameRead);
        bool revRead = false;
        // The revision is only read when the name was, since it is of use only as a suffix to the
        // name.
        const QString rev = nameRead ? readDeviceTreeString(dir + QStringLiteral("brev"), &revRead) : QString();
        bool serialRead = false;
        const QString serial = readDeviceTreeString(dir + QStringLiteral("sernr"), &serialRead);
        // The serial number gates both values: without it the hardware version stays "Invalid",
        // even if name and revision were read.
        if (serialRead) {
            // Colons are dropped, so "12:34:56" becomes "123456".
            m_zyrUiSerialNo = QString(serial).remove(QLatin1Char(':'));
            // Both parts are needed; for example "P01" and "Q" join to "P01Q", which
            // isDddPwmVariant() looks for.
            if (nameRead && revRead)
                m_zyrUiHwVersion = name + rev;
        }
    }

    bool isMcuIgnored() const { return m_mcuIgnored; }
    const QString& zyrUiSerialNo() const { return m_zyrUiSerialNo; }
    QString zyrUiHwVersion() const { return m_zyrUiHwVersion; }
    QString packageSwVersion() const { return m_packageSwVersion; }

    // True means PWM, false means ADC. The caller must be ready for the exception, which also
    // comes when the version is still "Invalid".
    bool isDddPwmVariant() const
    {
        if (m_zyrUiHwVersion.contains(QLatin1String("P01Q")))
            return true;
        // These longer marks must be tested before the plain "P01" below: "P01R" contains "P01"
        // too and would otherwise return true.
        if (m_zyrUiHwVersion.contains(QLatin1String("P01R")) || m_zyrUiHwVersion.contains(QLatin1String("P01A")))
            return false;
        if (m_zyrUiHwVersion.contains(QLatin1String("P01")))
            return true;
        qCritical() << "DddCouple::create(): detect unknown variant (not P01)";
        throw std::runtime_error("unknown board variant");
    }

public slots:
    void collectMcuVersion() { Standins::record(QStringLiteral("DeviceInfoCollector::collectMcuVersion")); }
    void mcuVersionTimeout() { Standins::record(QStringLiteral("DeviceInfoCollector::mcuVersionTimeout")); }
    void collectEspVersion() { Standins::record(QStringLiteral("DeviceInfoCollector::collectEspVersion")); }

private:
    // ok tells whether the file could be opened, not whether it held text: an empty file gives
    // true and an empty string.
    static QString readDeviceTreeString(const QString& path, bool* ok)
    {
        QFile file(Runel::rootedPath(path));
        *ok = file.open(QIODevice::ReadOnly);
        if (!*ok)
            return QString();
        QByteArray bytes = file.readAll();
        // Device tree strings end with a NUL byte. Cutting there keeps it, and whatever follows
        // it, out of the text that is later joined and compared.
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        return QString::fromUtf8(bytes).trimmed();
    }

    bool m_mcuIgnored = false;
    QString m_zyrUiSerialNo = QStringLiteral("Invalid");
    QString m_zyrUiHwVersion = QStringLiteral("Invalid");
    QString m_packageSwVersion = QStringLiteral("Invalid");
};
