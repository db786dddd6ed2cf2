/*
 * Puts a shim between SQLite and the default VFS. SQLite's calls on an open file arrive at a
 * FaultFile and go on to the real file behind it, but writes, syncs, truncations and deletes first
 * ask decide() whether to fail. One static state, shared by all connections of the process, holds
 * the watched prefix, the armed fault and the counters. faultvfs_install() has to come first, and
 * the prefix must be set before a file is opened, because that is when the file is matched.
 */
#include "tests/support/faultvfs.h"

#include <sqlite3.h>
#include <string.h>

typedef struct FaultFile {
    /* Has to stay first: SQLite holds a pointer to this member, and the file methods cast it back
       to FaultFile. */
    sqlite3_file base;
    /* Settled when the file is opened; a later faultvfs_watch() does not change files already
       open. */
    int watched;
    sqlite3_file* real; /* lies right after this struct */
} FaultFile;

/* Static storage starts zeroed, and the zeros have a meaning: no real VFS yet, no path watched, no
   operation counted or failed. */
static struct {
    sqlite3_vfs vfs;
    sqlite3_vfs* real;
    char prefix[4096];
    char readOnly[4096];
    int nth;
    int ops;
    int code;
    int persistent;
    int seen;
    int fired;
    void (*hook)(int);
} state;

/* A prefix of "/tmp/a/x.db" also takes in "/tmp/a/x.db-journal" and "/tmp/a/x.db-wal". The length
   is tested because an empty prefix would otherwise match every path. SQLite passes a null name
   for temporary files, which are not watched. */
static int isWatched(const char* path) {
    size_t length = strlen(state.prefix);
    return path && length > 0 && strncmp(path, state.prefix, length) == 0;
}

static int ownError(int op) {
    switch (op) {
    case FAULT_WRITE:
        return SQLITE_IOERR_WRITE;
    case FAULT_SYNC:
        return SQLITE_IOERR_FSYNC;
    case FAULT_TRUNCATE:
        return SQLITE_IOERR_TRUNCATE;
    default:
        return SQLITE_IOERR_DELETE;
    }
}

/* SQLITE_OK to let the operation run, or the error it fails with. */
static int decide(int watched, int op) {
    /* Operations outside the mask do not advance the count: with FAULT_WRITE armed, a sync between
       two writes leaves them numbers 1 and 2. */
    if (!watched || !(state.ops & op))
        return SQLITE_OK;
    ++state.seen;
    /* Runs before the count is compared with nth, so a hook that calls faultvfs_disarm() lets this
       very operation through. */
    if (state.hook)
        state.hook(state.seen);
    /* With nth 3, operations 1 and 2 run and the third fails. The fourth runs again, unless
       persistent is set, when it and all later ones fail too. */
    if (state.nth > 0 &&
        (state.seen == state.nth || (state.persistent && state.seen > state.nth))) {
        ++state.fired;
        return state.code == SQLITE_IOERR ? ownError(op) : state.code;
    }
    return SQLITE_OK;
}

static sqlite3_file* realFile(sqlite3_file* file) {
    return ((FaultFile*)file)->real;
}

static int faultClose(sqlite3_file* file) {
    sqlite3_file* real = realFile(file);
    /* A file without methods was never opened, so there is nothing to pass on and the close
       succeeds. */
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}

static int faultRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xRead(real, buffer, amount, offset);
}

/* An injected failure returns before the real file is touched: nothing is written, not even part
   of the buffer. */
static int faultWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = realFile(file);
    int rc = decide(((FaultFile*)file)->watched, FAULT_WRITE);
    return rc != SQLITE_OK ? rc : real->pMethods->xWrite(real, buffer, amount, offset);
}

static int faultTruncate(sqlite3_file* file, sqlite3_int64 size) {
    sqlite3_file* real = realFile(file);
    int rc = decide(((FaultFile*)file)->watched, FAULT_TRUNCATE);
    return rc != SQLITE_OK ? rc : real->pMethods->xTruncate(real, size);
}

/* A failed sync leaves the data of earlier writes in the real file; it is only the flush that does
   not happen. */
static int faultSync(sqlite3_file* file, int flags) {
    sqlite3_file* real = realFile(file);
    int rc = decide(((FaultFile*)file)->watched, FAULT_SYNC);
    return rc != SQLITE_OK ? rc : real->pMethods->xSync(real, flags);
}

static int faultFileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xFileSize(real, size);
}

static int faultLock(sqlite3_file* file, int level) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xLock(real, level);
}

static int faultUnlock(sqlite3_file* file, int level) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xUnlock(real, level);
}

static int faultCheckReservedLock(sqlite3_file* file, int* result) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xCheckReservedLock(real, result);
}

static int faultFileControl(sqlite3_file* file, int op, void* argument) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xFileControl(real, op, argument);
}

static int faultSectorSize(sqlite3_file* file) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xSectorSize(real);
}

static int faultDeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xDeviceCharacteristics(real);
}

static int faultShmMap(sqlite3_file* file, int region, int size, int extend,
                       void volatile** memory) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xShmMap(real, region, size, extend, memory);
}

static int faultShmLock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xShmLock(real, offset, n, flags);
}

static void faultShmBarrier(sqlite3_file* file) {
    sqlite3_file* real = realFile(file);
    real->pMethods->xShmBarrier(real);
}

static int faultShmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xShmUnmap(real, deleteFlag);
}

static int faultFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xFetch(real, offset, amount, pointer);
}

static int faultUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xUnfetch(real, offset, pointer);
}

/* The entries are positional and must keep the order of sqlite3_io_methods. Version 3 tells SQLite
   that the shared-memory and fetch methods are there, and those forward directly, so the real
   file's methods have to include them. */
static const sqlite3_io_methods faultMethods = {
    3,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    faultShmMap,
    faultShmLock,
    faultShmBarrier,
    faultShmUnmap,
    faultFetch,
    faultUnfetch,
};

static int faultOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                     int* outFlags) {
    FaultFile* own = (FaultFile*)file;
    int rc;
    (void)vfs;
    /* The real file's object starts in the first byte after this struct, in the room that szOsFile
       reserves for it. */
    own->real = (sqlite3_file*)&own[1];
    own->watched = isWatched(name);
    /* Opened read-only, SQLite takes the file as one the user may not write. */
    if (name && (flags & SQLITE_OPEN_MAIN_DB) && state.readOnly[0] &&
        strcmp(name, state.readOnly) == 0)
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    /* The real VFS gets the altered flags and reports through outFlags how the file was opened,
       which is how SQLite learns that it is read-only. */
    rc = state.real->xOpen(state.real, name, own->real, flags, outFlags);
    /* Without methods SQLite will not call xClose: nothing is open. */
    own->base.pMethods = own->real->pMethods ? &faultMethods : NULL;
    return rc;
}

/* A delete comes with a path and no open file, so the prefix is matched here. In SQLite's default
   journal mode, deleting the journal is what commits a transaction; a failure here leaves the
   journal in place. */
static int faultDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    int rc = decide(isWatched(name), FAULT_DELETE);
    (void)vfs;
    return rc != SQLITE_OK ? rc : state.real->xDelete(state.real, name, syncDir);
}

static int faultAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    (void)vfs;
    return state.real->xAccess(state.real, name, flags, result);
}

static int faultFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    (void)vfs;
    return state.real->xFullPathname(state.real, name, size, out);
}

static void* faultDlOpen(sqlite3_vfs* vfs, const char* name) {
    (void)vfs;
    return state.real->xDlOpen(state.real, name);
}

static void faultDlError(sqlite3_vfs* vfs, int size, char* message) {
    (void)vfs;
    state.real->xDlError(state.real, size, message);
}

static void (*faultDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    (void)vfs;
    return state.real->xDlSym(state.real, handle, symbol);
}

static void faultDlClose(sqlite3_vfs* vfs, void* handle) {
    (void)vfs;
    state.real->xDlClose(state.real, handle);
}

static int faultRandomness(sqlite3_vfs* vfs, int size, char* out) {
    (void)vfs;
    return state.real->xRandomness(state.real, size, out);
}

static int faultSleep(sqlite3_vfs* vfs, int microseconds) {
    (void)vfs;
    return state.real->xSleep(state.real, microseconds);
}

static int faultCurrentTime(sqlite3_vfs* vfs, double* now) {
    (void)vfs;
    return state.real->xCurrentTime(state.real, now);
}

static int faultGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    (void)vfs;
    return state.real->xGetLastError(state.real, size, out);
}

/* Belongs to version 2 of the VFS interface, which is why faultvfs_install() turns down an older
   default VFS. */
static int faultCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    (void)vfs;
    return state.real->xCurrentTimeInt64(state.real, now);
}

int faultvfs_install(void) {
    /* A second registration would find the shim itself as the default VFS, and each call would
       then forward to itself without end. */
    if (state.real)
        return SQLITE_OK;
    sqlite3_initialize();
    state.real = sqlite3_vfs_find(NULL);
    if (!state.real || state.real->iVersion < 2)
        return SQLITE_ERROR;
    state.vfs.iVersion = 2;
    /* SQLite allocates this many bytes per open file, for both structs in one block: if FaultFile
       takes 24 and the real file 120, that is 144. */
    state.vfs.szOsFile = (int)sizeof(FaultFile) + state.real->szOsFile;
    state.vfs.mxPathname = state.real->mxPathname;
    state.vfs.zName = "faultvfs";
    state.vfs.xOpen = faultOpen;
    state.vfs.xDelete = faultDelete;
    state.vfs.xAccess = faultAccess;
    state.vfs.xFullPathname = faultFullPathname;
    state.vfs.xDlOpen = faultDlOpen;
    state.vfs.xDlError = faultDlError;
    state.vfs.xDlSym = faultDlSym;
    state.vfs.xDlClose = faultDlClose;
    state.vfs.xRandomness = faultRandomness;
    state.vfs.xSleep = faultSleep;
    state.vfs.xCurrentTime = faultCurrentTime;
    state.vfs.xGetLastError = faultGetLastError;
    state.vfs.xCurrentTimeInt64 = faultCurrentTimeInt64;
    /* The 1 makes it the default, so a connection that names no VFS goes through the shim.
       Connections already open keep the one they have. */
    return sqlite3_vfs_register(&state.vfs, 1);
}

void faultvfs_watch(const char* prefix) {
    /* strncpy() writes no terminator when the text fills its limit, so the last byte is set by
       hand. NULL turns into "", which watches nothing. */
    strncpy(state.prefix, prefix ? prefix : "", sizeof state.prefix - 1);
    state.prefix[sizeof state.prefix - 1] = '\0';
}

void faultvfs_read_only(const char* path) {
    strncpy(state.readOnly, path ? path : "", sizeof state.readOnly - 1);
    state.readOnly[sizeof state.readOnly - 1] = '\0';
}

/* Both counters restart, while the prefix and the hook stay. A run with nth 0 can thus count the
   operations, and later runs can fail number 1, 2 and so on up to that count. */
void faultvfs_arm(int nth, int ops, int code, int persistent) {
    state.nth = nth;
    state.ops = ops;
    state.code = code;
    state.persistent = persistent;
    state.seen = 0;
    state.fired = 0;
}

void faultvfs_disarm(void) {
    state.nth = 0;
    /* With an empty mask decide() returns before it counts or calls the hook, so the counters keep
       their values and can be read afterwards. */
    state.ops = 0;
}

int faultvfs_seen(void) {
    return state.seen;
}

int faultvfs_fired(void) {
    return state.fired;
}

void faultvfs_set_hook(void (*hook)(int operation)) {
    state.hook = hook;
}
