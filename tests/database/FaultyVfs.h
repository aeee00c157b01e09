#pragma once

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstring>

// The medium under the database as SQLite sees it: installed as the default file system of
// this process, it answers the reads of one file (matched by the end of its path) with an I/O
// error, or one of its pages with bytes no page can hold, until cleared. Files set aside under
// another name read as they are.
namespace FaultyVfs {

enum class Fault { None, ReadError, DamagedPage };

struct State
{
    std::atomic<Fault> fault{ Fault::None };
    std::atomic<int> page{ 0 };
    std::atomic<int> faults{ 0 };
    sqlite3_vfs* base = nullptr;
    sqlite3_vfs vfs{};
    sqlite3_io_methods methods{};
    char suffix[128] = {};
};

inline State& state()
{
    static State s;
    return s;
}

struct File
{
    sqlite3_file base;
    bool watched;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

inline File* self(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f);
}

inline int xRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset)
{
    State& s = state();
    File* file = self(f);
    const int rc = file->real()->pMethods->xRead(file->real(), buf, amount, offset);
    if (!file->watched || rc != SQLITE_OK)
        return rc;
    const Fault fault = s.fault.load();
    if (fault == Fault::ReadError) {
        ++s.faults;
        return SQLITE_IOERR_READ;
    }
    if (fault == Fault::DamagedPage && amount >= 512) {
        const sqlite3_int64 pageStart = sqlite3_int64(s.page.load() - 1) * amount;
        if (offset == pageStart) {
            ++s.faults;
            std::memset(buf, 0xA5, size_t(amount));
        }
    }
    return rc;
}

// Every other method goes to the real file.
#define FAULTYVFS_FORWARD(name, ...) \
    [](sqlite3_file* f, auto... a) { return self(f)->real()->pMethods->name(self(f)->real(), a...); }

inline int xClose(sqlite3_file* f)
{
    const int rc = self(f)->real()->pMethods->xClose(self(f)->real());
    f->pMethods = nullptr;
    return rc;
}

inline int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    State& s = state();
    File* file = self(f);
    file->base.pMethods = nullptr;
    const int rc = s.base->xOpen(s.base, name, file->real(), flags, outFlags);
    if (file->real()->pMethods == nullptr)
        return rc;
    const size_t n = name ? std::strlen(name) : 0;
    const size_t k = std::strlen(s.suffix);
    file->watched = (flags & SQLITE_OPEN_MAIN_DB) && n >= k && std::strcmp(name + n - k, s.suffix) == 0;
    s.methods.iVersion = file->real()->pMethods->iVersion;
    file->base.pMethods = &s.methods;
    return rc;
}

// Once per process, before the first connection; suffix: the end of the watched file's path.
inline void install(const QByteArray& suffix)
{
    State& s = state();
    std::strncpy(s.suffix, suffix.constData(), sizeof(s.suffix) - 1);
    if (s.base)
        return;
    s.base = sqlite3_vfs_find(nullptr);
    s.vfs = *s.base;
    s.vfs.zName = "faulty";
    s.vfs.szOsFile = int(sizeof(File)) + s.base->szOsFile;
    s.vfs.xOpen = xOpen;
    sqlite3_io_methods& m = s.methods;
    m.iVersion = 3;
    m.xClose = xClose;
    m.xRead = xRead;
    m.xWrite = FAULTYVFS_FORWARD(xWrite);
    m.xTruncate = FAULTYVFS_FORWARD(xTruncate);
    m.xSync = FAULTYVFS_FORWARD(xSync);
    m.xFileSize = FAULTYVFS_FORWARD(xFileSize);
    m.xLock = FAULTYVFS_FORWARD(xLock);
    m.xUnlock = FAULTYVFS_FORWARD(xUnlock);
    m.xCheckReservedLock = FAULTYVFS_FORWARD(xCheckReservedLock);
    m.xFileControl = FAULTYVFS_FORWARD(xFileControl);
    m.xSectorSize = FAULTYVFS_FORWARD(xSectorSize);
    m.xDeviceCharacteristics = FAULTYVFS_FORWARD(xDeviceCharacteristics);
    m.xShmMap = FAULTYVFS_FORWARD(xShmMap);
    m.xShmLock = FAULTYVFS_FORWARD(xShmLock);
    m.xShmBarrier = [](sqlite3_file* f) { self(f)->real()->pMethods->xShmBarrier(self(f)->real()); };
    m.xShmUnmap = FAULTYVFS_FORWARD(xShmUnmap);
    m.xFetch = FAULTYVFS_FORWARD(xFetch);
    m.xUnfetch = FAULTYVFS_FORWARD(xUnfetch);
    sqlite3_vfs_register(&s.vfs, 1);
}

#undef FAULTYVFS_FORWARD

inline void set(Fault fault, int page = 0)
{
    state().page.store(page);
    state().fault.store(fault);
}

inline int faultCount()
{
    return state().faults.load();
}

} // namespace FaultyVfs
