#pragma once

#include "StandinTrace.h"

namespace SystemIo {

// Stand-in until the real register access lands: reads no register.
class CpuMp157Driver
{
public:
    ~CpuMp157Driver() { Standins::record(QStringLiteral("~CpuMp157Driver")); }
    void dumpRegisterAddressMap() const { Standins::record(QStringLiteral("CpuMp157Driver::dumpRegisterAddressMap")); }
    void readAdcParameters() { Standins::record(QStringLiteral("CpuMp157Driver::readAdcParameters")); }
};

} // namespace SystemIo
