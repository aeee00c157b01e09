#pragma once

#include <QMap>
#include <QString>

#include <functional>

namespace SystemIo {

// 32-bit registers of the SoC through the physical-memory device, by address or by name.
// Meant for a bounded number of diagnostic reads: every access opens, maps and unmaps.
class DeviceMemoryIo
{
public:
    struct ioRegister_t
    {
        QString strGroup;
        unsigned long long baseAddress = 0;
        QString strName;
        unsigned long long offset = 0;
    };

    static const QString c_strCpuStm32Mp157;

    DeviceMemoryIo();
    virtual ~DeviceMemoryIo();

    // All ones when the device cannot be opened or mapped.
    static unsigned int read32bit(unsigned long long address);
    // Both return the word that was there before; all ones (nothing written) on failure.
    static unsigned int write32bit(unsigned long long address, unsigned int value);
    static unsigned int write32bitOr(unsigned long long address, unsigned int bits);

    static QString u32ToHexString(unsigned int value);

    bool loadRegisterMap(const QString& cpu);
    void loadRegister(const QString& group, unsigned long long base, const QString& name, unsigned long long offset);

    // A group and name outside the map is a programming error: throws int 0 before any access.
    unsigned int read32bit(const QString& group, const QString& name) const;
    unsigned int write32bit(const QString& group, const QString& name, unsigned int value);

    void dumpRegisterAddressMap() const;
    void dumpRegisterAddressMap(
        const std::function<void(QString, unsigned long long, QString, unsigned long long, unsigned int)>& visit) const;
    QString registerAddressMapToCsv() const;

    const QString& cpuName() const { return m_strCpu; }
    const QMap<QString, ioRegister_t>& registersByName() const { return m_registersByName; }
    const QMap<unsigned int, ioRegister_t>& registersByAddress() const { return m_registersByAddress; }

private:
    const ioRegister_t& lookUp(const QString& group, const QString& name) const;

    QString m_strCpu;
    QMap<QString, ioRegister_t> m_registersByName;
    QMap<unsigned int, ioRegister_t> m_registersByAddress;
};

} // namespace SystemIo
