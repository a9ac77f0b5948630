// Preloaded into a real run of the unmodified tool (tarvo_unmodified_run). Every call that
// changes a file below one folder (create, write, flush, truncate, allocate, copy, rename, link,
// delete, make or remove a folder) and every opening of a file there for reading gets the next
// number of one sequence. The library can write that sequence to a trace file and can make
// chosen numbers go wrong: the process ends before the change (like a power cut of the process),
// or the call fails with an error, or the bytes read through the opened file come back damaged,
// or the bytes written reach the file damaged (like a disk that stores other bytes than it was
// given). The program under it is built as players get it, without the gates' seam.
//
// Environment:
//   TARVO_FILE_SCOPE   absolute canonical folder; only calls on files below it are numbered
//   TARVO_FILE_TRACE   when set, each numbered call appends "{number} {kind} {path}\n" to this
//                      file; {path} is relative to the scope ("." for the scope itself); for a
//                      rename it is the new name
//   TARVO_FILE_FAULTS  comma-separated "{number}:{action}", action one of
//                        crash    the process ends by SIGKILL before the call
//                        torn     as crash, but a write first puts half its bytes in the file
//                        eio      the call fails with EIO and changes nothing
//                        enospc   the call fails with ENOSPC and changes nothing
//                        eacces   the call fails with EACCES and changes nothing
//                        corrupt  (an opening for reading) every read through it has its first
//                                 byte inverted; (a write or a copy) the call goes through, but
//                                 the first byte it puts in the file is inverted
//                      crash, torn and the errors act on changes, corrupt on openings for reading
//                      and on writes and copies.
//                      The numbering and the list are those of fault_plan.c, the scope, numbering
//                      and trace those of posix/fault_scope.c, which the gate seam of the test
//                      build shares: the two traces of one run can be compared line by line.
//   TARVO_METADATA_FAULT  "{errno}:{skip}:{absolute path}", read at every query: the metadata
//                      queries (lstat) of exactly that path fail with that error number, after
//                      the first {skip} of them since the variable took this value went through.
//                      A test in the same process sets it around one call, so that the entry
//                      stays in place while the query that looks at it fails.
// Only calls that reach the C library through its exported names are seen: the program's own file
// layer makes all of its calls that way, but the C library's internal calls (fopen's open) are not.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "fault_plan.h"
#include "posix/fault_scope.h"

enum action { ACTION_NONE, ACTION_CRASH, ACTION_TORN, ACTION_EIO, ACTION_ENOSPC, ACTION_EACCES, ACTION_CORRUPT };

#define MAX_CORRUPTED 16

// Atomic: the program may read one file on a second thread while it opens and closes others.
static atomic_int corrupted_fds[MAX_CORRUPTED];
static atomic_int corrupted_any;

static enum action action_named(const char* name) {
    static const struct {
        const char* name;
        enum action action;
    } names[] = {{"crash", ACTION_CRASH},   {"torn", ACTION_TORN},     {"eio", ACTION_EIO},
                 {"enospc", ACTION_ENOSPC}, {"eacces", ACTION_EACCES}, {"corrupt", ACTION_CORRUPT}};
    if (name == NULL) return ACTION_NONE;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(names[i].name, name) == 0) return names[i].action;
    return ACTION_NONE;
}

__attribute__((constructor)) static void read_faults(void) {
    for (int i = 0; i < MAX_CORRUPTED; ++i) atomic_store(&corrupted_fds[i], -1);
    fault_plan_read();
}

// Numbers one call on a file below the scope (`relative` NULL: outside, not numbered) and
// returns what must happen to it.
static enum action number_call(const char* kind, const char* relative) {
    return action_named(fault_scope_number_call(kind, relative));
}

// Applies an action that is decided before the call: returns 0 to go on with the real call, or
// -1 with errno set when the call must fail instead.
static int before_call(enum action action) {
    switch (action) {
        case ACTION_CRASH:
        case ACTION_TORN: fault_scope_end_process();
        case ACTION_EIO: errno = EIO; return -1;
        case ACTION_ENOSPC: errno = ENOSPC; return -1;
        case ACTION_EACCES: errno = EACCES; return -1;
        default: return 0;
    }
}

static int change_at(int dirfd, const char* kind, const char* path) {
    fault_path_buffer buffer;
    return before_call(number_call(kind, fault_scope_of_path(dirfd, path, &buffer)));
}

static enum action action_of(int fd, const char* kind) {
    fault_path_buffer buffer;
    return number_call(kind, fault_scope_of_descriptor(fd, &buffer));
}

static int change_of(int fd, const char* kind) { return before_call(action_of(fd, kind)); }

#define NEXT(name)                               \
    static __typeof__(&name) next_##name = NULL; \
    if (next_##name == NULL) next_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name);

static void mark_corrupted(int fd) {
    for (int i = 0; i < MAX_CORRUPTED; ++i) {
        int free_slot = -1;
        if (atomic_compare_exchange_strong(&corrupted_fds[i], &free_slot, fd)) {
            atomic_store(&corrupted_any, 1);
            return;
        }
    }
}

static int is_corrupted(int fd) {
    if (!atomic_load(&corrupted_any)) return 0;
    for (int i = 0; i < MAX_CORRUPTED; ++i)
        if (atomic_load(&corrupted_fds[i]) == fd) return 1;
    return 0;
}

static void damage(void* buffer, ssize_t count) {
    if (count > 0) ((unsigned char*)buffer)[0] ^= 0xFF;
}

// O_TMPFILE holds the O_DIRECTORY bit, so it is tested as a whole.
static int takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }
static int creates(int flags) { return takes_mode(flags) || (flags & O_TRUNC) != 0; }
static int is_reading(int flags) { return (flags & O_ACCMODE) == O_RDONLY && !creates(flags); }

// Opening: a creation or truncation is a change, numbered before the call; an opening of a
// regular file for reading is numbered after it succeeds.
static int before_open(int dirfd, const char* path, int flags) {
    if (!creates(flags)) return 0;
    return change_at(dirfd, "create", path);
}

static int after_open(int fd, int flags) {
    if (fd < 0 || !is_reading(flags) || (flags & O_DIRECTORY) != 0) return fd;
    fault_path_buffer buffer;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fd;
    if (number_call("read", fault_scope_of_descriptor(fd, &buffer)) == ACTION_CORRUPT) mark_corrupted(fd);
    return fd;
}

#define OPEN_WRAPPER(name, dirfd_expression, ...)                       \
    int name(__VA_ARGS__, int flags, ...) {                             \
        mode_t mode = 0;                                                \
        if (takes_mode(flags)) {                                        \
            va_list args;                                               \
            va_start(args, flags);                                      \
            mode = (mode_t)va_arg(args, int);                           \
            va_end(args);                                               \
        }                                                               \
        NEXT(name)                                                      \
        if (before_open(dirfd_expression, path, flags) != 0) return -1; \
        return after_open(NEXT_CALL_##name, flags);                     \
    }

#define NEXT_CALL_open next_open(path, flags, mode)
#define NEXT_CALL_open64 next_open64(path, flags, mode)
#define NEXT_CALL_openat next_openat(dirfd, path, flags, mode)
#define NEXT_CALL_openat64 next_openat64(dirfd, path, flags, mode)

OPEN_WRAPPER(open, AT_FDCWD, const char* path)
OPEN_WRAPPER(open64, AT_FDCWD, const char* path)
OPEN_WRAPPER(openat, dirfd, int dirfd, const char* path)
OPEN_WRAPPER(openat64, dirfd, int dirfd, const char* path)

int creat(const char* path, mode_t mode) {
    NEXT(creat)
    if (change_at(AT_FDCWD, "create", path) != 0) return -1;
    return next_creat(path, mode);
}

int close(int fd) {
    NEXT(close)
    if (is_corrupted(fd))
        for (int i = 0; i < MAX_CORRUPTED; ++i)
            if (atomic_load(&corrupted_fds[i]) == fd) atomic_store(&corrupted_fds[i], -1);
    return next_close(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
    NEXT(read)
    const ssize_t result = next_read(fd, buffer, count);
    if (is_corrupted(fd)) damage(buffer, result);
    return result;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    NEXT(pread)
    const ssize_t result = next_pread(fd, buffer, count, offset);
    if (is_corrupted(fd)) damage(buffer, result);
    return result;
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    NEXT(pread64)
    const ssize_t result = next_pread64(fd, buffer, count, offset);
    if (is_corrupted(fd)) damage(buffer, result);
    return result;
}

// The bytes a corrupting write hands on: a copy of the caller's with the first byte inverted.
static const void* damaged_copy(const void* buffer, size_t count) {
    unsigned char* copy = malloc(count);
    if (copy == NULL) abort();
    memcpy(copy, buffer, count);
    copy[0] ^= 0xFF;
    return copy;
}

static void release(const void* bytes, const void* buffer) {
    if (bytes != buffer) free((void*)bytes);
}

// Numbers a write and applies its action: a torn write puts its first half in the file before
// the process ends. On 0 the call goes on with `*bytes`, the caller's buffer or its damaged copy
// (given back with `release`).
static int before_write(int fd, const void* buffer, size_t count, off_t offset, int positioned, const void** bytes) {
    fault_path_buffer path;
    const enum action action = number_call("write", fault_scope_of_descriptor(fd, &path));
    if (action == ACTION_TORN && count >= 2) {
        if (positioned)
            syscall(SYS_pwrite64, fd, buffer, count / 2, offset);
        else
            syscall(SYS_write, fd, buffer, count / 2);
    }
    *bytes = action == ACTION_CORRUPT && count > 0 ? damaged_copy(buffer, count) : buffer;
    return before_call(action);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    NEXT(write)
    const void* bytes = NULL;
    if (before_write(fd, buffer, count, 0, 0, &bytes) != 0) return -1;
    const ssize_t result = next_write(fd, bytes, count);
    release(bytes, buffer);
    return result;
}
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    NEXT(pwrite)
    const void* bytes = NULL;
    if (before_write(fd, buffer, count, offset, 1, &bytes) != 0) return -1;
    const ssize_t result = next_pwrite(fd, bytes, count, offset);
    release(bytes, buffer);
    return result;
}
ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    NEXT(pwrite64)
    const void* bytes = NULL;
    if (before_write(fd, buffer, count, (off_t)offset, 1, &bytes) != 0) return -1;
    const ssize_t result = next_pwrite64(fd, bytes, count, offset);
    release(bytes, buffer);
    return result;
}

// The vectors a corrupting gathered write hands on: a copy whose first non-empty piece is damaged.
static struct iovec* damaged_vectors(const struct iovec* vectors, int count) {
    struct iovec* copy = malloc(sizeof *copy * (size_t)(count > 0 ? count : 1));
    if (copy == NULL) abort();
    for (int i = 0; i < count; ++i) copy[i] = vectors[i];
    for (int i = 0; i < count; ++i) {
        if (copy[i].iov_len == 0) continue;
        copy[i].iov_base = (void*)damaged_copy(copy[i].iov_base, copy[i].iov_len);
        break;
    }
    return copy;
}

static void release_vectors(struct iovec* damaged, const struct iovec* vectors, int count) {
    if (damaged == NULL) return;
    for (int i = 0; i < count; ++i) release(damaged[i].iov_base, vectors[i].iov_base);
    free(damaged);
}

ssize_t writev(int fd, const struct iovec* vectors, int count) {
    NEXT(writev)
    const enum action action = action_of(fd, "write");
    if (before_call(action) != 0) return -1;
    struct iovec* damaged = action == ACTION_CORRUPT ? damaged_vectors(vectors, count) : NULL;
    const ssize_t result = next_writev(fd, damaged != NULL ? damaged : vectors, count);
    release_vectors(damaged, vectors, count);
    return result;
}
ssize_t pwritev(int fd, const struct iovec* vectors, int count, off_t offset) {
    NEXT(pwritev)
    const enum action action = action_of(fd, "write");
    if (before_call(action) != 0) return -1;
    struct iovec* damaged = action == ACTION_CORRUPT ? damaged_vectors(vectors, count) : NULL;
    const ssize_t result = next_pwritev(fd, damaged != NULL ? damaged : vectors, count, offset);
    release_vectors(damaged, vectors, count);
    return result;
}
int fsync(int fd) {
    NEXT(fsync)
    if (change_of(fd, "sync") != 0) return -1;
    return next_fsync(fd);
}
int fdatasync(int fd) {
    NEXT(fdatasync)
    if (change_of(fd, "sync") != 0) return -1;
    return next_fdatasync(fd);
}
int ftruncate(int fd, off_t length) {
    NEXT(ftruncate)
    if (change_of(fd, "truncate") != 0) return -1;
    return next_ftruncate(fd, length);
}
int ftruncate64(int fd, off64_t length) {
    NEXT(ftruncate64)
    if (change_of(fd, "truncate") != 0) return -1;
    return next_ftruncate64(fd, length);
}
int fallocate(int fd, int mode, off_t offset, off_t length) {
    NEXT(fallocate)
    if (change_of(fd, "allocate") != 0) return -1;
    return next_fallocate(fd, mode, offset, length);
}
int truncate(const char* path, off_t length) {
    NEXT(truncate)
    if (change_at(AT_FDCWD, "truncate", path) != 0) return -1;
    return next_truncate(path, length);
}
// Where a copy into `out` starts: at `*offset` when given, else at the file's position.
static off64_t copy_start(int out, const off64_t* offset) {
    return offset != NULL ? *offset : lseek64(out, 0, SEEK_CUR);
}

// A corrupting copy goes through; then the first byte it put in the file is inverted in place.
static void damage_copied(int out, off64_t start, ssize_t copied) {
    unsigned char byte;
    if (copied <= 0 || start < 0 || syscall(SYS_pread64, out, &byte, 1, start) != 1) return;
    byte ^= 0xFF;
    if (syscall(SYS_pwrite64, out, &byte, 1, start) != 1) {
        // The copy then stays as it was: the run shows up as one whose copy was not damaged.
    }
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length, unsigned int flags) {
    NEXT(copy_file_range)
    const enum action action = action_of(out, "copy");
    if (before_call(action) != 0) return -1;
    const off64_t start = copy_start(out, out_offset);
    const ssize_t result = next_copy_file_range(in, in_offset, out, out_offset, length, flags);
    if (action == ACTION_CORRUPT) damage_copied(out, start, result);
    return result;
}
ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
    NEXT(sendfile)
    const enum action action = action_of(out, "copy");
    if (before_call(action) != 0) return -1;
    const off64_t start = copy_start(out, NULL);
    const ssize_t result = next_sendfile(out, in, offset, count);
    if (action == ACTION_CORRUPT) damage_copied(out, start, result);
    return result;
}
ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) {
    NEXT(sendfile64)
    const enum action action = action_of(out, "copy");
    if (before_call(action) != 0) return -1;
    const off64_t start = copy_start(out, NULL);
    const ssize_t result = next_sendfile64(out, in, offset, count);
    if (action == ACTION_CORRUPT) damage_copied(out, start, result);
    return result;
}

// A rename is numbered by its new name when that lies in the scope, else by its old one.
static int before_rename(int from_dir, const char* from, int to_dir, const char* to) {
    fault_path_buffer buffer;
    const char* relative = fault_scope_of_path(to_dir, to, &buffer);
    if (relative == NULL) relative = fault_scope_of_path(from_dir, from, &buffer);
    return before_call(number_call("rename", relative));
}

int rename(const char* from, const char* to) {
    NEXT(rename)
    if (before_rename(AT_FDCWD, from, AT_FDCWD, to) != 0) return -1;
    return next_rename(from, to);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    NEXT(renameat)
    if (before_rename(from_dir, from, to_dir, to) != 0) return -1;
    return next_renameat(from_dir, from, to_dir, to);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    NEXT(renameat2)
    if (before_rename(from_dir, from, to_dir, to) != 0) return -1;
    return next_renameat2(from_dir, from, to_dir, to, flags);
}
int link(const char* from, const char* to) {
    NEXT(link)
    if (change_at(AT_FDCWD, "link", to) != 0) return -1;
    return next_link(from, to);
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    NEXT(linkat)
    if (change_at(to_dir, "link", to) != 0) return -1;
    return next_linkat(from_dir, from, to_dir, to, flags);
}
int unlink(const char* path) {
    NEXT(unlink)
    if (change_at(AT_FDCWD, "unlink", path) != 0) return -1;
    return next_unlink(path);
}
int unlinkat(int dirfd, const char* path, int flags) {
    NEXT(unlinkat)
    if (change_at(dirfd, (flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", path) != 0) return -1;
    return next_unlinkat(dirfd, path, flags);
}
int remove(const char* path) {
    NEXT(remove)
    if (change_at(AT_FDCWD, "unlink", path) != 0) return -1;
    return next_remove(path);
}
int mkdir(const char* path, mode_t mode) {
    NEXT(mkdir)
    if (change_at(AT_FDCWD, "mkdir", path) != 0) return -1;
    return next_mkdir(path, mode);
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
    NEXT(mkdirat)
    if (change_at(dirfd, "mkdir", path) != 0) return -1;
    return next_mkdirat(dirfd, path, mode);
}
int rmdir(const char* path) {
    NEXT(rmdir)
    if (change_at(AT_FDCWD, "rmdir", path) != 0) return -1;
    return next_rmdir(path);
}

// The state of TARVO_METADATA_FAULT: the value last seen and how many queries it let through.
static struct {
    char value[PATH_MAX + 64];
    long passed;
} metadata_fault;

// The error number the query of `path` must fail with, or 0 when it goes through.
static int metadata_fault_for(const char* path) {
    const char* value = getenv("TARVO_METADATA_FAULT");
    if (value == NULL || path == NULL) return 0;
    if (strcmp(value, metadata_fault.value) != 0) {
        snprintf(metadata_fault.value, sizeof metadata_fault.value, "%s", value);
        metadata_fault.passed = 0;
    }
    char* rest = NULL;
    const long error = strtol(value, &rest, 10);
    if (rest == value || *rest != ':') return 0;
    const char* skip_text = rest + 1;
    const long skip = strtol(skip_text, &rest, 10);
    if (rest == skip_text || *rest != ':' || strcmp(rest + 1, path) != 0) return 0;
    if (metadata_fault.passed < skip) {
        ++metadata_fault.passed;
        return 0;
    }
    return (int)error;
}

int lstat(const char* path, struct stat* info) {
    NEXT(lstat)
    const int error = metadata_fault_for(path);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return next_lstat(path, info);
}
