#pragma once

#include <QObject>
#include <QString>

class At24c16Driver;
class EspSwUpdateDriver;
class McuDriver;

// The identity of the machine's boards and software: versions from the version files and
// "/etc/issue", the HMI board from the device tree, the MCU and the ESP board from their
// links. Decides from the HMI board which DDD sensor variant it carries.
class DeviceInfoCollector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString mcuSwVersion READ mcuSwVersion NOTIFY mcuInfosChanged)
    Q_PROPERTY(QString mcuHwVersion READ mcuHwVersion NOTIFY mcuInfosChanged)
    Q_PROPERTY(QString mcuProdId READ mcuProdId NOTIFY mcuInfosChanged)
    Q_PROPERTY(QString mcuSerialNo READ mcuSerialNo NOTIFY mcuInfosChanged)
    Q_PROPERTY(QString espSwVersion READ espSwVersion NOTIFY espInfosChanged)
    Q_PROPERTY(QString espProdId READ espProdId NOTIFY espInfosChanged)
    Q_PROPERTY(QString espSerialNo READ espSerialNo NOTIFY espInfosChanged)
    Q_PROPERTY(QString zyrUiSwVersion READ zyrUiSwVersion CONSTANT)
    Q_PROPERTY(QString zyrUiHwVersion READ zyrUiHwVersion CONSTANT)
    Q_PROPERTY(QString zyrUiSerialNo READ zyrUiSerialNo CONSTANT)
    Q_PROPERTY(QString rootfsVersion READ rootfsVersion CONSTANT)
    Q_PROPERTY(QString packageSwVersion READ packageSwVersion CONSTANT)
    Q_PROPERTY(QString packageBuildNo READ packageBuildNo CONSTANT)
    Q_PROPERTY(QString packageDate READ packageDate CONSTANT)

public:
    static const QString c_strInvalid;

    explicit DeviceInfoCollector(QObject* parent = nullptr);
    ~DeviceInfoCollector() override;

    // mcuIgnored: the MCU counts as collected without answers (the marker file, or a
    // program that runs without an MCU identity).
    void create(bool mcuIgnored, McuDriver* mcuDriver, At24c16Driver* eeprom, EspSwUpdateDriver* espSwUpdate);

    // After create: collects again whenever the MCU link or the ESP board announces its
    // identity.
    void followIdentitySources();

    QString mcuSwVersion() const { return m_mcuSwVersion; }
    QString mcuHwVersion() const { return m_mcuHwVersion; }
    QString mcuProdId() const { return m_mcuProdId; }
    QString mcuSerialNo() const { return m_mcuSerialNo; }
    QString espSwVersion() const { return m_espSwVersion; }
    QString espProdId() const { return m_espProdId; }
    QString espSerialNo() const { return m_espSerialNo; }
    QString zyrUiSwVersion() const { return m_zyrUiSwVersion; }
    QString zyrUiHwVersion() const { return m_zyrUiHwVersion; }
    const QString& zyrUiSerialNo() const { return m_zyrUiSerialNo; }
    QString rootfsVersion() const { return m_rootfsVersion; }
    QString packageSwVersion() const { return m_packageSwVersion; }
    QString packageBuildNo() const { return m_packageBuildNo; }
    QString packageDate() const { return m_packageDate; }

    bool mcuInfosCollected() const { return m_mcuIgnored || m_mcuInfosCollected; }
    bool espInfosCollected() const { return m_espInfosCollected; }
    void resetMcuInfosCollected();
    void resetEspInfosCollected();

    // Throws for a board it does not know: the program must not run on it.
    bool isDddPwmVariant() const;

    void collectPackageInfo();
    void collectRootfsInfo();
    void collectZyrUiVersion();
    void collectZyrUiHWVersion();

public slots:
    void collectMcuVersion();
    void mcuVersionTimeout();
    void collectEspVersion();

signals:
    void mcuInfosChanged();
    void espInfosChanged();

private:
    void setMcuInfosInvalid();

    bool m_mcuIgnored = false;
    McuDriver* m_mcuDriver = nullptr;
    At24c16Driver* m_eeprom = nullptr;
    EspSwUpdateDriver* m_espSwUpdate = nullptr;

    QString m_zyrUiSwVersion = c_strInvalid;
    QString m_zyrUiHwVersion = c_strInvalid;
    QString m_zyrUiSerialNo = c_strInvalid;
    QString m_packageSwVersion = c_strInvalid;
    QString m_packageBuildNo = c_strInvalid;
    QString m_packageDate = c_strInvalid;
    QString m_espSwVersion = c_strInvalid;
    QString m_espProdId = c_strInvalid;
    QString m_espSerialNo = c_strInvalid;
    QString m_mcuProdId = c_strInvalid;
    QString m_mcuSerialNo = c_strInvalid;
    QString m_mcuSwVersion = c_strInvalid;
    QString m_mcuHwVersion = c_strInvalid;
    bool m_mcuInfosCollected = false;
    bool m_espInfosCollected = false;
    QString m_rootfsVersion = c_strInvalid;
};
