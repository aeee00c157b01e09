#pragma once

#include <QString>

// The partitions the grinder runs from, named as "df" and "rdev" print them (the device
// name under "/dev", with the programs' line break): the application partition mounted on
// "/usr/local" and the root file system. Read from the kernel's mount table and sysfs
// without starting a process, so it may run on any thread.
struct ActivePartitions
{
    QString rootFs;
    QString app;

    // mountTable as "/proc/self/mounts" gives it; root and sysBlock (the "/sys/dev/block"
    // folder) within the PC root.
    static ActivePartitions read(const QString& mountTable, const QString& root, const QString& sysBlock);
    static ActivePartitions read();

    // "mmcblk1p6\n" for "/dev/mmcblk1p6": the third '/'-separated field, as the web
    // interface has always been given it; "" when there is none.
    static QString deviceName(const QString& devicePath);
};
