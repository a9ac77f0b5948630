/* The numbering of a run's file calls and the faults chosen for some numbers, shared by every
 * fault layer: the fault seams of the POSIX and Windows test builds and the library preloaded under
 * the unmodified Linux program. It reads the environment once and allocates nothing, so that it can run inside any
 * call of the program it sits under.
 *
 * Environment:
 *   TARVO_FILE_FAULTS  comma-separated "{number}:{action}"; each layer gives the action names
 *                      their meaning (crash, torn and corrupt on both, and a few system errors)
 *   TARVO_FILE_TRACE   (read by each layer) where the "{number} {kind} {path}\n" lines go */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The exit code of a program ended at a crash point: what a shell reports for a process ended by
 * SIGKILL, which the Windows seam gives its own ending too. */
#define FAULT_PLAN_CRASH_EXIT_CODE 137

#define FAULT_PLAN_MAX_FAULTS 16
#define FAULT_PLAN_MAX_ACTION 24

/* Reads TARVO_FILE_FAULTS; malformed entries end the list. */
void fault_plan_read(void);

/* The next number of the run's sequence (the first is 1). Safe from any thread. */
long fault_plan_next_number(void);

/* The action chosen for `number`, or NULL when the call goes through untouched. */
const char* fault_plan_action(long number);

/* Formats one trace line into `line`; returns its length, or 0 when it does not fit. */
size_t fault_plan_trace_line(char* line, size_t size, long number, const char* kind, const char* relative);

#ifdef __cplusplus
}
#endif
