/*
 * Reads and writes single 32-bit words of physical memory by mapping the page around them, and
 * keeps a table of named registers for one CPU type. Calls by address end in access(), which
 * builds a MappedWord, reads the old word, writes if asked and lets the destructor unmap. Calls by
 * group and name first go through lookUp() to get base plus offset, so loadRegisterMap() or
 * loadRegister() must have filled the two maps before. The dumps walk the map keyed by address and
 * hand each entry with its freshly read value to a callback.
 */
#include "DeviceMemoryIo.h"

#include "RootPath.h"
#include "SystemIoLog.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SystemIo {

namespace {

const unsigned int AllOnes = 0xFFFFFFFFu;

enum class Access { Read, Write, WriteOr };

// One mapped word; the mapping is released when the access ends.
class MappedWord
{
public:
    MappedWord(unsigned long long address, bool writable)
    {
        const QByteArray path = QFile::encodeName(Runel::rootedPath(QStringLiteral("/dev/mem")));
        // O_SYNC asks /dev/mem for uncached access, so that reads and writes reach the register
        // itself.
        const int fd = ::open(path.constData(), (writable ? O_RDWR : O_RDONLY) | O_SYNC);
        // A descriptor of 0 counts as a failure too, and is closed first so that it does not leak.
        if (fd <= 0) {
            if (fd == 0)
                ::close(fd);
            m_openFailed = true;
            return;
        }
        const unsigned long long pageSize = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
        // mmap takes only page-aligned offsets, so the mapping starts at the page and the word is
        // found at its distance into it. With 4096-byte pages, 0x48003308 gives page start
        // 0x48003000, inPage 0x308 and a length of 0x30C. Counting the length from the page start
        // also covers a word that runs into the next page.
        const unsigned long long pageStart = address / pageSize * pageSize;
        const size_t inPage = static_cast<size_t>(address % pageSize);
        m_length = inPage + sizeof(quint32);
        // A regular file stands in for the device on a PC; a word past its end would fault.
        struct stat st
        { };
        const bool beyondFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            && address + sizeof(quint32) > static_cast<unsigned long long>(st.st_size);
        // Only a shared mapping carries a write through to the device. A read uses a private one,
        // because a descriptor opened read-only would refuse PROT_WRITE on a shared mapping. The
        // mapping stays valid after the descriptor is closed.
        void* base = beyondFile ? MAP_FAILED
                                : ::mmap(nullptr, m_length, PROT_READ | PROT_WRITE, writable ? MAP_SHARED : MAP_PRIVATE,
                                         fd, static_cast<off_t>(pageStart));
        ::close(fd);
        // m_word stays null while m_openFailed stays false, which is how access() tells a failed
        // mapping from a failed open.
        if (base == MAP_FAILED)
            return;
        m_base = base;
        m_word = reinterpret_cast<volatile quint32*>(static_cast<char*>(base) + inPage);
    }
    ~MappedWord()
    {
        if (m_base)
            ::munmap(m_base, m_length);
    }
    // A copy would unmap the same range a second time.
    MappedWord(const MappedWord&) = delete;
    MappedWord& operator=(const MappedWord&) = delete;

    bool openFailed() const { return m_openFailed; }
    volatile quint32* word() const { return m_word; }

private:
    bool m_openFailed = false;
    void* m_base = nullptr;
    size_t m_length = 0;
    volatile quint32* m_word = nullptr;
};

// A register may itself hold 0xFFFFFFFF, so only the log line tells a failure from a real value of
// all ones.
unsigned int access(unsigned long long address, Access kind, unsigned int value)
{
    const bool writable = kind != Access::Read;
    const char* const method = writable ? "DeviceMemoryIo::writeRegister()" : "DeviceMemoryIo::readRegister()";
    MappedWord mapped(address, writable);
    if (mapped.openFailed()) {
        qCCritical(lcSystemIo).noquote() << method << "can't open /dev/mem";
        return AllOnes;
    }
    if (!mapped.word()) {
        qCCritical(lcSystemIo).noquote() << QLatin1String(method) + QLatin1String(": Can't map memory");
        return AllOnes;
    }
    // The read comes first for a plain write as well, since the old word is the return value. For
    // WriteOr, an old word of 0x5 and bits of 0x2 store 0x7 and return 0x5.
    const unsigned int old = *mapped.word();
    if (kind == Access::Write)
        *mapped.word() = value;
    else if (kind == Access::WriteOr)
        *mapped.word() = old | value;
    return old;
}

struct RegisterOffset
{
    const char* name;
    unsigned long long offset;
};

// Offsets from the base of one ADC; loadRegisterMap() applies the same list to ADC1 and ADC2.
const RegisterOffset AdcRegisters[] = {
    { "ADC_ISR", 0x00 },      { "ADC_IER", 0x04 },    { "ADC_CR", 0x08 },     { "ADC_CFGR", 0x0C },
    { "ADC_CFGR2", 0x10 },    { "ADC_SMPR1", 0x14 },  { "ADC_SMPR2", 0x18 },  { "ADC_PCSEL", 0x1C },
    { "ADC_LTR1", 0x20 },     { "ADC_HTR1", 0x24 },   { "ADC_SQR1", 0x30 },   { "ADC_SQR2", 0x34 },
    { "ADC_SQR3", 0x38 },     { "ADC_SQR4", 0x3C },   { "ADC_DR", 0x40 },     { "ADC_JSQR", 0x4C },
    { "ADC_OFR1", 0x60 },     { "ADC_OFR2", 0x64 },   { "ADC_OFR3", 0x68 },   { "ADC_OFR4", 0x6C },
    { "ADC_JDR1", 0x80 },     { "ADC_JDR2", 0x84 },   { "ADC_JDR3", 0x88 },   { "ADC_JDR4", 0x8C },
    { "ADC_AWD2CR", 0xA0 },   { "ADC_AWD3CR", 0xA4 }, { "ADC_LTR2", 0xB0 },   { "ADC_HTR2", 0xB4 },
    { "ADC_LTR3", 0xB8 },     { "ADC_HTR3", 0xBC },   { "ADC_DIFSEL", 0xC0 }, { "ADC_CALFACT", 0xC4 },
    { "ADC_CALFACT2", 0xC8 }, { "ADC_OR", 0xD0 },
};

} // namespace

const QString DeviceMemoryIo::c_strCpuStm32Mp157 = QStringLiteral("STM32MP157");

DeviceMemoryIo::DeviceMemoryIo() = default;

DeviceMemoryIo::~DeviceMemoryIo() = default;

unsigned int DeviceMemoryIo::read32bit(unsigned long long address)
{
    return access(address, Access::Read, 0);
}

unsigned int DeviceMemoryIo::write32bit(unsigned long long address, unsigned int value)
{
    return access(address, Access::Write, value);
}

unsigned int DeviceMemoryIo::write32bitOr(unsigned long long address, unsigned int bits)
{
    return access(address, Access::WriteOr, bits);
}

QString DeviceMemoryIo::u32ToHexString(unsigned int value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

bool DeviceMemoryIo::loadRegisterMap(const QString& cpu)
{
    qCInfo(lcSystemIo) << "DeviceMemoryIo::loadRegisterMap()" << cpu;
    // Both maps are emptied before the CPU is checked, so an unknown CPU leaves no old registers
    // behind and later look-ups by name throw.
    m_registersByName.clear();
    m_registersByAddress.clear();
    m_strCpu.clear();
    if (cpu != c_strCpuStm32Mp157)
        return false;

    m_strCpu = cpu;
    // ADC_CR of ADC2, for example, lands at 0x48003100 + 0x08 = 0x48003108 under the key
    // ADC2_ADC_CR.
    for (const auto& adc :
         { qMakePair(QStringLiteral("ADC1"), 0x48003000ull), qMakePair(QStringLiteral("ADC2"), 0x48003100ull) })
        for (const RegisterOffset& reg : AdcRegisters)
            loadRegister(adc.first, adc.second, QLatin1String(reg.name), reg.offset);
    loadRegister(QStringLiteral("ADC"), 0x48003000, QStringLiteral("ADC_CCR"), 0x308);
    loadRegister(QStringLiteral("RCC"), 0x50000000, QStringLiteral("RCC_ADCCKSELR"), 0x928);
    loadRegister(QStringLiteral("BSEC"), 0x5C005000, QStringLiteral("BSEC_OTP_CONTROL"), 0x004);
    loadRegister(QStringLiteral("BSEC"), 0x5C005000, QStringLiteral("BSEC_OTP_DATA0"), 0x200);
    loadRegister(QStringLiteral("BSEC"), 0x5C005000, QStringLiteral("BSEC_OTP_HW7"), 0x25C);
    loadRegister(QStringLiteral("VREFBUF"), 0x50025000, QStringLiteral("VREFBUF_CSR"), 0x000);
    return true;
}

void DeviceMemoryIo::loadRegister(const QString& group, unsigned long long base, const QString& name,
                                  unsigned long long offset)
{
    const ioRegister_t reg{ group, base, name, offset };
    // insert() replaces an entry with the same key. A second name for one address therefore takes
    // over the address map, while both names stay in the name map.
    m_registersByName.insert(group + QLatin1Char('_') + name, reg);
    m_registersByAddress.insert(static_cast<unsigned int>(base + offset), reg);
}

// The reference points into m_registersByName, so it must not be kept across a reload of the map.
const DeviceMemoryIo::ioRegister_t& DeviceMemoryIo::lookUp(const QString& group, const QString& name) const
{
    const auto it = m_registersByName.constFind(group + QLatin1Char('_') + name);
    if (it == m_registersByName.constEnd())
        throw 0;
    return it.value();
}

unsigned int DeviceMemoryIo::read32bit(const QString& group, const QString& name) const
{
    const ioRegister_t& reg = lookUp(group, name);
    return read32bit(reg.baseAddress + reg.offset);
}

unsigned int DeviceMemoryIo::write32bit(const QString& group, const QString& name, unsigned int value)
{
    const ioRegister_t& reg = lookUp(group, name);
    return write32bit(reg.baseAddress + reg.offset, value);
}

void DeviceMemoryIo::dumpRegisterAddressMap() const
{
    qCInfo(lcSystemIo) << "Dump register address map for" << m_strCpu;
    dumpRegisterAddressMap([](const QString& group, unsigned long long base, const QString& name,
                              unsigned long long offset, unsigned int value) {
        qCInfo(lcSystemIo).noquote() << QStringLiteral("  %1 / %2 (%3) = %4")
                                            .arg(group, -5)
                                            .arg(name, -15)
                                            .arg(u32ToHexString(static_cast<unsigned int>(base + offset)),
                                                 u32ToHexString(value));
    });
}

void DeviceMemoryIo::dumpRegisterAddressMap(
    const std::function<void(QString, unsigned long long, QString, unsigned long long, unsigned int)>& visit) const
{
    // QMap iterates in key order, so the rows come by rising address. Each row costs its own open,
    // map and unmap, 74 of them for the full STM32MP157 map.
    for (auto it = m_registersByAddress.constBegin(); it != m_registersByAddress.constEnd(); ++it)
        visit(it->strGroup, it->baseAddress, it->strName, it->offset, read32bit(it.key()));
}

QString DeviceMemoryIo::registerAddressMapToCsv() const
{
    QString csv;
    dumpRegisterAddressMap([&csv](const QString& group, unsigned long long base, const QString& name,
                                  unsigned long long offset, unsigned int value) {
        // All four texts go through one arg() call, so a percent sign inside one is not taken for
        // a place marker.
        csv += QStringLiteral("%1;%2;%3;%4\n")
                   .arg(group, name, u32ToHexString(static_cast<unsigned int>(base + offset)), u32ToHexString(value));
    });
    return csv;
}

} // namespace SystemIo
