#pragma once

#include <QMetaType>
#include <QString>

// Platform commands whose answers the programs parse.
class LinuxCmds
{
public:
    // One data line of df's answer; sizes in 1024-byte blocks.
    struct dfData_t
    {
        QString fileSystem;
        int blocks1K = 0;
        int used = 0;
        int available = 0;
        int usePercent = 0;
        QString mountedOn;

        bool operator==(const dfData_t& other) const
        {
            return fileSystem == other.fileSystem && blocks1K == other.blocks1K && used == other.used
                && available == other.available && usePercent == other.usePercent && mountedOn == other.mountedOn;
        }
        bool operator!=(const dfData_t& other) const { return !(*this == other); }
    };

    // Runs "df <path>"; a df that has not ended after timeoutMs is killed. On failure the
    // record is left untouched.
    static bool df(const QString& path, dfData_t& data, int timeoutMs = 5000);

    // The record df would print for path, from statvfs and the kernel's mount table: no
    // process, no waiting. On failure the record is left untouched.
    static bool diskUsage(const QString& path, dfData_t& data);
};

Q_DECLARE_METATYPE(LinuxCmds::dfData_t)
