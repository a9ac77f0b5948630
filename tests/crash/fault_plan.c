#include "fault_plan.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static struct {
    long number;
    char action[FAULT_PLAN_MAX_ACTION];
} faults[FAULT_PLAN_MAX_FAULTS];
static int fault_count;
static atomic_long call_count;

void fault_plan_read(void) {
    fault_count = 0;
    const char* text = getenv("TARVO_FILE_FAULTS");
    while (text != NULL && *text != '\0' && fault_count < FAULT_PLAN_MAX_FAULTS) {
        char* rest = NULL;
        const long number = strtol(text, &rest, 10);
        if (rest == text || *rest != ':') break;
        const char* name = rest + 1;
        const size_t length = strcspn(name, ",");
        if (length == 0 || length >= FAULT_PLAN_MAX_ACTION) break;
        faults[fault_count].number = number;
        memcpy(faults[fault_count].action, name, length);
        faults[fault_count].action[length] = '\0';
        ++fault_count;
        text = name + length;
        if (*text == ',') ++text;
    }
}

long fault_plan_next_number(void) { return atomic_fetch_add(&call_count, 1) + 1; }

const char* fault_plan_action(long number) {
    for (int i = 0; i < fault_count; ++i)
        if (faults[i].number == number) return faults[i].action;
    return NULL;
}

size_t fault_plan_trace_line(char* line, size_t size, long number, const char* kind, const char* relative) {
    const int length = snprintf(line, size, "%ld %s %s\n", number, kind, relative);
    if (length <= 0 || (size_t)length >= size) return 0;
    return (size_t)length;
}
