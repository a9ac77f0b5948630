/* What both POSIX fault layers share beside the plan (fault_plan.h): the library preloaded under
 * the unmodified program (crash_interposer.c) and the gate seam of the test build
 * (posix/file_change_gate.cpp). Which calls lie below the folder TARVO_FILE_SCOPE, their
 * numbering and its trace (TARVO_FILE_TRACE), and the ending of a crash, in the same words for
 * both, so that their traces of one run can be compared line by line. It makes only system calls
 * that change nothing in the scope, so that it can run inside any file call. */
#pragma once

#include <limits.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char text[PATH_MAX * 2];
} fault_path_buffer;

/* The part of `path` (as seen from the folder `dirfd`, AT_FDCWD for the working folder) below the
 * scope, "." for the scope itself, or NULL when it lies outside or there is no scope. */
const char* fault_scope_of_path(int dirfd, const char* path, fault_path_buffer* buffer);

/* As fault_scope_of_path for the open file `fd`; pipes, sockets and terminals are never below. */
const char* fault_scope_of_descriptor(int fd, fault_path_buffer* buffer);

/* Numbers one call of kind `kind` on `relative` (NULL: outside the scope, not numbered), appends
 * its trace line, and returns the action the plan chose for it, or NULL. */
const char* fault_scope_number_call(const char* kind, const char* relative);

/* Ends the process as a power cut would: SIGKILL, exit code FAULT_PLAN_CRASH_EXIT_CODE. */
__attribute__((noreturn)) void fault_scope_end_process(void);

#ifdef __cplusplus
}
#endif
