/*
 * Turns a file call's path or descriptor into a path relative to the scope folder, then numbers
 * it, traces it and looks up its planned action. Callers first resolve the target, then pass the
 * result on to be numbered; a NULL from the first step makes the second do nothing. The resolved
 * text lives in the caller's buffer, which must outlast the returned pointer.
 */
#define _GNU_SOURCE
#include "fault_scope.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../fault_plan.h"

// An unset or relative value counts as no scope, so no call is numbered.
static const char* scope(void) {
    const char* value = getenv("TARVO_FILE_SCOPE");
    return value != NULL && value[0] == '/' ? value : NULL;
}

// The part of `absolute` below the scope, or NULL when it lies outside.
static const char* below_scope(const char* absolute) {
    const char* root = scope();
    if (root == NULL) return NULL;
    const size_t length = strlen(root);
    if (strncmp(absolute, root, length) != 0) return NULL;
    if (absolute[length] == '\0') return ".";
    // With the scope /tmp/game, /tmp/game/data/a gives "data/a", while /tmp/game2/a shares the
    // prefix but stops here at the "2". The comparison is purely textual, so the scope must not
    // end in a slash.
    if (absolute[length] != '/') return NULL;
    return absolute + length + 1;
}

// The absolute text of `path` as seen from `dirfd` (AT_FDCWD for the working folder).
static int absolute_path(int dirfd, const char* path, char* out, size_t size) {
    if (path == NULL) return 0;
    if (path[0] == '/') return snprintf(out, size, "%s", path) < (int)size;
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (getcwd(base, sizeof base) == NULL) return 0;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        // readlink adds no terminator, hence the byte kept free for it.
        const ssize_t n = readlink(link, base, sizeof base - 1);
        if (n < 0) return 0;
        base[n] = '\0';
    }
    return snprintf(out, size, "%s/%s", base, path) < (int)size;
}

const char* fault_scope_of_path(int dirfd, const char* path, fault_path_buffer* buffer) {
    if (!absolute_path(dirfd, path, buffer->text, sizeof buffer->text)) return NULL;
    return below_scope(buffer->text);
}

const char* fault_scope_of_descriptor(int fd, fault_path_buffer* buffer) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return NULL;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, buffer->text, sizeof buffer->text - 1);
    if (n < 0) return NULL;
    buffer->text[n] = '\0';
    return below_scope(buffer->text);
}

static void append_trace(long number, const char* kind, const char* relative) {
    const char* file = getenv("TARVO_FILE_TRACE");
    if (file == NULL) return;
    char line[PATH_MAX * 2 + 64];
    const size_t length = fault_plan_trace_line(line, sizeof line, number, kind, relative);
    if (length == 0) return;
    // Raw system calls bypass the libc functions of these names, which a preloaded library can
    // replace, so tracing does not number itself.
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (syscall(SYS_write, fd, line, length) < 0) {
        // A short trace shows up as a missing line; there is nowhere else to report it.
    }
    syscall(SYS_close, fd);
}

const char* fault_scope_number_call(const char* kind, const char* relative) {
    if (relative == NULL) return NULL;
    const long number = fault_plan_next_number();
    // Traced before the action is returned, so a call that ends the process still has its line.
    append_trace(number, kind, relative);
    return fault_plan_action(number);
}

void fault_scope_end_process(void) {
    syscall(SYS_kill, getpid(), SIGKILL);
    // Keeps the function from returning should the signal not have taken effect yet.
    for (;;) pause();
}
