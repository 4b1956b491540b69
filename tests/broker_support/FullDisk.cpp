/*
 * A SQLite file system that wraps the default one and, while it is full, refuses each write with
 * SQLITE_FULL and counts the refusals. Every other call, on files or on the file system, is passed
 * to the default it wrapped. The constructor registers it as the new default, so connections
 * opened after that reach the disk through it. The destructor puts the saved default back before
 * unregistering it. The flag, the count and the saved default are globals shared by the wrapper's
 * functions.
 */
#include "tests/broker_support/FullDisk.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// Atomic, because the test sets it while a writer's thread may be writing.
std::atomic<bool> g_full{false};
std::atomic<int> g_refused{0};
sqlite3_vfs* g_system = nullptr; // the default before, which does the work
sqlite3_vfs g_disk;
sqlite3_io_methods g_methods;

// A file of this disk: the system's file follows it in the same allocation.
struct DiskFile
{
    // base must come first, so that a file pointer SQLite passes in can be read as a DiskFile.
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* f)
{
    return reinterpret_cast<DiskFile*>(f)->real;
}

int diskClose(sqlite3_file* f)
{
    return realOf(f)->pMethods->xClose(realOf(f));
}

int diskRead(sqlite3_file* f, void* to, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), to, amount, offset);
}

int diskWrite(sqlite3_file* f, const void* from, int amount, sqlite3_int64 offset)
{
    // Checked on each write, so a full disk takes effect for files already open.
    if (g_full) {
        ++g_refused;
        return SQLITE_FULL;
    }
    return realOf(f)->pMethods->xWrite(realOf(f), from, amount, offset);
}

int diskTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}

int diskSync(sqlite3_file* f, int flags)
{
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}

int diskFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}

int diskLock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}

int diskUnlock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}

int diskCheckReservedLock(sqlite3_file* f, int* out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}

int diskFileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}

int diskSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}

int diskDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}

int diskShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** at)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, at);
}

int diskShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}

void diskShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}

int diskShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}

int diskFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** at)
{
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, at);
}

int diskUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* at)
{
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, at);
}

int diskOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* file = reinterpret_cast<DiskFile*>(f);
    // file + 1 is the memory just past the DiskFile, which szOsFile reserves for the system's
    // file.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    // Cleared first, so that a failed open that sets no methods leaves this file with none as
    // well, and SQLite does not close it.
    file->real->pMethods = nullptr;
    const int rc = g_system->xOpen(g_system, name, file->real, flags, outFlags);
    f->pMethods = file->real->pMethods ? &g_methods : nullptr;
    return rc;
}

int diskDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return g_system->xDelete(g_system, name, syncDir);
}

int diskAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_system->xAccess(g_system, name, flags, out);
}

int diskFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_system->xFullPathname(g_system, name, size, out);
}

} // namespace

FullDisk::FullDisk()
{
    // A null name gives the current default.
    g_system = sqlite3_vfs_find(nullptr);
    if (!g_system)
        throw std::runtime_error("no file system to fill");
    g_full = false;
    g_refused = 0;
    // The system's files have every method, shared memory and mapped reads too.
    g_methods = sqlite3_io_methods{3,
                                   diskClose,
                                   diskRead,
                                   diskWrite,
                                   diskTruncate,
                                   diskSync,
                                   diskFileSize,
                                   diskLock,
                                   diskUnlock,
                                   diskCheckReservedLock,
                                   diskFileControl,
                                   diskSectorSize,
                                   diskDeviceCharacteristics,
                                   diskShmMap,
                                   diskShmLock,
                                   diskShmBarrier,
                                   diskShmUnmap,
                                   diskFetch,
                                   diskUnfetch};
    // What the system's does besides opening files is its own to do.
    g_disk = *g_system;
    // Version 3 adds the system-call hooks; capping the version at 2 keeps SQLite from using the
    // copied ones through this file system.
    g_disk.iVersion = std::min(g_system->iVersion, 2);
    // Room for the wrapper followed by the system's own file.
    g_disk.szOsFile = static_cast<int>(sizeof(DiskFile)) + g_system->szOsFile;
    g_disk.pNext = nullptr;
    g_disk.zName = "full-disk";
    g_disk.xOpen = diskOpen;
    g_disk.xDelete = diskDelete;
    g_disk.xAccess = diskAccess;
    g_disk.xFullPathname = diskFullPathname;
    // 1 makes it the default for connections opened from now on.
    sqlite3_vfs_register(&g_disk, 1);
}

FullDisk::~FullDisk()
{
    // The saved default is put back first, so connections opened from now on bypass the full disk.
    sqlite3_vfs_register(g_system, 1);
    sqlite3_vfs_unregister(&g_disk);
    // Cleared so that any file still open through the wrapper writes again.
    g_full = false;
}

void FullDisk::setFull(bool full)
{
    g_full = full;
}

int FullDisk::refusedWrites() const
{
    // The count since the constructor set it to zero.
    return g_refused;
}
