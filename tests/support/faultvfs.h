#pragma once

// A test-only SQLite VFS that wraps the default one and makes chosen file
// operations fail, as a failing disk would. Only files whose full path
// starts with the watched prefix (and their journals) are affected.

#ifdef __cplusplus
extern "C" {
#endif

enum FaultOp {
    FAULT_WRITE = 1,
    FAULT_SYNC = 2,
    FAULT_TRUNCATE = 4,
    FAULT_DELETE = 8,
    FAULT_ANY = 15,
};

// Registers the shim as the default VFS. Call before anything opens a
// database. Returns an SQLite result code.
int faultvfs_install(void);

// Only operations on paths starting with prefix are counted (and failed).
void faultvfs_watch(const char* prefix);

// The database file at this full path is opened read-only, as one whose
// permissions forbid writing would be (root included); NULL or "" for none.
void faultvfs_read_only(const char* path);

// From now on, counts the operations in the ops mask; the nth one (1-based)
// fails with code, and with persistent every later one too. nth 0 only
// counts. SQLITE_IOERR as code means the operation's own I/O error
// (SQLITE_IOERR_WRITE, _FSYNC, _TRUNCATE, _DELETE).
void faultvfs_arm(int nth, int ops, int code, int persistent);
void faultvfs_disarm(void);

// Counted operations and injected faults since the last arm.
int faultvfs_seen(void);
int faultvfs_fired(void);

// Called with its 1-based number before each counted operation runs.
void faultvfs_set_hook(void (*hook)(int operation));

#ifdef __cplusplus
}
#endif
