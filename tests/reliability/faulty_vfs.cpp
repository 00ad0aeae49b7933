/*
 * Wraps the process's default SQLite file layer in a shim that forwards every file call and can
 * fail chosen writes or syncs. The constructor copies the default layer, swaps in its own xOpen
 * and registers the copy as the new default. xOpen places the real file after a small header and
 * points the header at forwarding methods. xWrite and xSync ask failsNow, which counts calls of
 * the armed kind in one shared state; arm() restarts that count, and the destructor makes the
 * saved layer the default again.
 */
#include "reliability/faulty_vfs.h"

#include <cstring>
#include <sqlite3.h>
#include <stdexcept>

namespace quil::test {

namespace {

// One process-wide instance, read by every open file; a non-null real marks a live FaultyVfs.
struct State {
    sqlite3_vfs *real = nullptr;
    FaultyVfs::Op op = FaultyVfs::Op::Write;
    int k = 0;
    bool persistent = false;
    int seen = 0;
    int failed = 0;
} state;

sqlite3_vfs shim;

// Our header, then the real file the default layer fills in.
struct File {
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f)->real;
}

bool failsNow(FaultyVfs::Op op)
{
    if (op != state.op)
        return false;
    ++state.seen;
    // With k = 0 calls are only counted, so seen() gives the total an operation makes.
    if (state.k == 0)
        return false;
    // For example, with k = 3 only the third call fails once; with persistent set, the third,
    // fourth and every later call fail.
    const bool fail = state.seen == state.k || (state.persistent && state.seen > state.k);
    state.failed += fail ? 1 : 0;
    return fail;
}

int xClose(sqlite3_file *f)
{
    return real(f)->pMethods->xClose(real(f));
}
int xRead(sqlite3_file *f, void *p, int n, sqlite3_int64 off)
{
    return real(f)->pMethods->xRead(real(f), p, n, off);
}
int xWrite(sqlite3_file *f, const void *p, int n, sqlite3_int64 off)
{
    if (failsNow(FaultyVfs::Op::Write))
        return SQLITE_IOERR_WRITE;
    return real(f)->pMethods->xWrite(real(f), p, n, off);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file *f, int flags)
{
    if (failsNow(FaultyVfs::Op::Sync))
        return SQLITE_IOERR_FSYNC;
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file *f, int l)
{
    return real(f)->pMethods->xLock(real(f), l);
}
int xUnlock(sqlite3_file *f, int l)
{
    return real(f)->pMethods->xUnlock(real(f), l);
}
int xCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file *f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file *f, sqlite3_int64 off, int n, void **out)
{
    return real(f)->pMethods->xFetch(real(f), off, n, out);
}
int xUnfetch(sqlite3_file *f, sqlite3_int64 off, void *p)
{
    return real(f)->pMethods->xUnfetch(real(f), off, p);
}

// Version 3 lets the engine call the shared-memory and fetch members, and each of them forwards to
// the real file.
const sqlite3_io_methods methods = {
    3,        xClose,       xRead,   xWrite,         xTruncate,   xSync,       xFileSize,
    xLock,    xUnlock,      xCheckReservedLock,      xFileControl, xSectorSize, xDeviceCharacteristics,
    xShmMap,  xShmLock,     xShmBarrier,             xShmUnmap,   xFetch,      xUnfetch,
};

int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = reinterpret_cast<File *>(f);
    // The real file sits in the bytes just after File; the constructor sizes szOsFile as
    // sizeof(File) plus the real layer's size to make room for it.
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    const int rc = state.real->xOpen(state.real, name, file->real, flags, outFlags);
    // If the real open left no methods, the shim leaves none too, so the engine does not close the
    // file through it.
    file->base.pMethods = file->real->pMethods ? &methods : nullptr;
    return rc;
}

} // namespace

FaultyVfs::FaultyVfs()
{
    // A second instance would find the shim as the default and wrap it, so only one may live.
    if (state.real)
        throw std::logic_error("one faulty file layer at a time");
    state = State{};
    state.real = sqlite3_vfs_find(nullptr);
    shim = *state.real;
    shim.zName = "quil-faulty";
    shim.szOsFile = int(sizeof(File)) + state.real->szOsFile;
    shim.pNext = nullptr;
    shim.xOpen = xOpen;
    sqlite3_vfs_register(&shim, 1);
}

FaultyVfs::~FaultyVfs()
{
    sqlite3_vfs_unregister(&shim);
    sqlite3_vfs_register(state.real, 1);
    state = State{};
}

void FaultyVfs::arm(Op op, int k, bool persistent)
{
    state.op = op;
    state.k = k;
    state.persistent = persistent;
    state.seen = 0;
    state.failed = 0;
}

int FaultyVfs::seen() const
{
    return state.seen;
}

int FaultyVfs::failed() const
{
    return state.failed;
}

} // namespace quil::test
