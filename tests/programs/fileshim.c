// A test-only library, preloaded into a program under test (LD_PRELOAD),
// that watches the file calls the program makes through the C library on
// chosen paths and does to them what a failing disk, a kill or another
// program would. Only the calls the program makes on files outside its
// databases are seen: creating a file (open, openat), write, fsync,
// fdatasync, rename, renameat, renameat2, unlink and unlinkat. A call is
// watched when the path it concerns (the file its descriptor is open on, or
// the name it is given, taken from its folder's descriptor) matches one of
// the patterns of COPYDATA_SHIM_WATCH, separated by ':' (fnmatch, '*' not
// crossing a '/'; paths as the kernel names them, every link resolved).
//
//   COPYDATA_SHIM_OPS   the kinds of watched call counted: a list of
//                       create, write, sync, rename, remove (all by default)
//   COPYDATA_SHIM_LOG   a file that gets one line per counted call:
//                       "N KIND BYTES PATH" (BYTES for a write, else 0)
//   COPYDATA_SHIM_KILL  N: the process kills itself (SIGKILL) just before
//                       the N-th counted call
//   COPYDATA_SHIM_FAIL  N: the N-th counted call fails with EIO, doing nothing
//   COPYDATA_SHIM_FREE  BYTES: the disk holds only that many more bytes for
//                       watched writes; one that does not fit writes what
//                       fits, the next fails with ENOSPC
//   COPYDATA_SHIM_SWAP  FOLDER=TARGET: before the first counted call, FOLDER
//                       is renamed to FOLDER.moved and a link to TARGET put
//                       in its place, as another program might between a
//                       check and a write

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum Kind { CREATE = 1, WRITE = 2, SYNC = 4, RENAME = 8, REMOVE = 16 };

static const char* kindName(int kind) {
    switch (kind) {
    case CREATE:
        return "create";
    case WRITE:
        return "write";
    case SYNC:
        return "sync";
    case RENAME:
        return "rename";
    default:
        return "remove";
    }
}

// The real call behind each: looked up once, as the first call needs it.
static void* next(const char* name) {
    return dlsym(RTLD_NEXT, name);
}
#define REAL(type, name, ...)                                                                      \
    static type (*real)(__VA_ARGS__) = NULL;                                                       \
    if (!real) {                                                                                   \
        void* found = next(name);                                                                  \
        memcpy(&real, &found, sizeof found);                                                       \
    }

static int counted = 0;
static long long freeBytes = -1; // -1: no limit
static int swapped = 0;

static int counts(int kind) {
    const char* ops = getenv("COPYDATA_SHIM_OPS");
    return !ops || !*ops || strstr(ops, kindName(kind)) != NULL;
}

static int watched(const char* path) {
    const char* patterns = getenv("COPYDATA_SHIM_WATCH");
    if (!patterns || !path || !*path)
        return 0;
    char list[8192];
    snprintf(list, sizeof list, "%s", patterns);
    for (char* save = NULL;;) {
        char* pattern = strtok_r(save ? NULL : list, ":", &save);
        if (!pattern)
            return 0;
        if (fnmatch(pattern, path, FNM_PATHNAME) == 0)
            return 1;
    }
}

// The path of what the descriptor is open on.
static void fdPath(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    path[n > 0 ? n : 0] = '\0';
}

// The path NAME gives, taken from the folder's descriptor.
static void namePath(int dirfd, const char* name, char* path, size_t size) {
    if (name[0] == '/') {
        snprintf(path, size, "%s", name);
        return;
    }
    char folder[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(folder, sizeof folder))
            folder[0] = '\0';
    } else {
        fdPath(dirfd, folder, sizeof folder);
    }
    snprintf(path, size, "%s/%s", folder, name);
}

static void logCall(int n, int kind, long long bytes, const char* path) {
    const char* log = getenv("COPYDATA_SHIM_LOG");
    if (!log)
        return;
    REAL(int, "open", const char*, int, ...)
    const int fd = real(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[PATH_MAX + 64];
    const int length =
        snprintf(line, sizeof line, "%d %s %lld %s\n", n, kindName(kind), bytes, path);
    if (length > 0)
        (void)syscall(SYS_write, fd, line, (size_t)length);
    close(fd);
}

static void swapFolder(void) {
    const char* swap = getenv("COPYDATA_SHIM_SWAP");
    if (swapped || !swap || !strchr(swap, '='))
        return;
    swapped = 1;
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%.*s", (int)(strchr(swap, '=') - swap), swap);
    char moved[PATH_MAX + 8];
    snprintf(moved, sizeof moved, "%s.moved", folder);
    REAL(int, "rename", const char*, const char*)
    if (real(folder, moved) != 0 || symlink(strchr(swap, '=') + 1, folder) != 0)
        abort();
}

// Before a watched call: its number, and what befalls it. Returns the
// error it fails with, or 0 to make it.
static int before(int kind, const char* path, long long bytes) {
    if (!counts(kind))
        return 0;
    const int n = __atomic_add_fetch(&counted, 1, __ATOMIC_SEQ_CST);
    logCall(n, kind, bytes, path);
    swapFolder();
    const char* kill = getenv("COPYDATA_SHIM_KILL");
    if (kill && atoi(kill) == n)
        raise(SIGKILL);
    const char* fail = getenv("COPYDATA_SHIM_FAIL");
    if (fail && atoi(fail) == n)
        return EIO;
    return 0;
}

static long long roomFor(long long bytes) {
    const char* limit = getenv("COPYDATA_SHIM_FREE");
    if (!limit)
        return bytes;
    if (freeBytes < 0)
        freeBytes = atoll(limit);
    const long long room = bytes < freeBytes ? bytes : freeBytes;
    freeBytes -= room;
    return room;
}

static int opensNew(int flags) {
    return (flags & O_CREAT) != 0;
}

int openat(int dirfd, const char* name, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    REAL(int, "openat", int, const char*, int, ...)
    if (opensNew(flags)) {
        char path[PATH_MAX];
        namePath(dirfd, name, path, sizeof path);
        if (watched(path)) {
            const int error = before(CREATE, path, 0);
            if (error) {
                errno = error;
                return -1;
            }
        }
    }
    return real(dirfd, name, flags, mode);
}

int openat64(int dirfd, const char* name, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openat(dirfd, name, flags, mode);
}

int open(const char* name, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openat(AT_FDCWD, name, flags, mode);
}

int open64(const char* name, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openat(AT_FDCWD, name, flags, mode);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    REAL(ssize_t, "write", int, const void*, size_t)
    char path[PATH_MAX];
    fdPath(fd, path, sizeof path);
    if (!watched(path))
        return real(fd, buffer, size);
    const int error = before(WRITE, path, (long long)size);
    if (error) {
        errno = error;
        return -1;
    }
    const long long room = roomFor((long long)size);
    if (room == 0 && size > 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buffer, (size_t)room);
}

static int syncCall(int kind, int fd) {
    char path[PATH_MAX];
    fdPath(fd, path, sizeof path);
    if (!watched(path))
        return 0;
    return before(kind, path, 0);
}

int fsync(int fd) {
    REAL(int, "fsync", int)
    const int error = syncCall(SYNC, fd);
    if (error) {
        errno = error;
        return -1;
    }
    return real(fd);
}

int fdatasync(int fd) {
    REAL(int, "fdatasync", int)
    const int error = syncCall(SYNC, fd);
    if (error) {
        errno = error;
        return -1;
    }
    return real(fd);
}

static int beforeRename(int fromDir, const char* from, int toDir, const char* to) {
    char fromPath[PATH_MAX];
    char toPath[PATH_MAX];
    namePath(fromDir, from, fromPath, sizeof fromPath);
    namePath(toDir, to, toPath, sizeof toPath);
    if (!watched(fromPath) && !watched(toPath))
        return 0;
    return before(RENAME, toPath, 0);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    REAL(int, "renameat2", int, const char*, int, const char*, unsigned int)
    const int error = beforeRename(fromDir, from, toDir, to);
    if (error) {
        errno = error;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    REAL(int, "renameat", int, const char*, int, const char*)
    const int error = beforeRename(fromDir, from, toDir, to);
    if (error) {
        errno = error;
        return -1;
    }
    return real(fromDir, from, toDir, to);
}

int rename(const char* from, const char* to) {
    REAL(int, "rename", const char*, const char*)
    const int error = beforeRename(AT_FDCWD, from, AT_FDCWD, to);
    if (error) {
        errno = error;
        return -1;
    }
    return real(from, to);
}

int unlinkat(int dirfd, const char* name, int flags) {
    REAL(int, "unlinkat", int, const char*, int)
    char path[PATH_MAX];
    namePath(dirfd, name, path, sizeof path);
    if (watched(path)) {
        const int error = before(REMOVE, path, 0);
        if (error) {
            errno = error;
            return -1;
        }
    }
    return real(dirfd, name, flags);
}

int unlink(const char* name) {
    return unlinkat(AT_FDCWD, name, 0);
}
