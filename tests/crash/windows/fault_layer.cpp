/*
 * Pairs the failure names that the file gate's apply() compares with the Windows errors it
 * returns.
 */
#include "crash/fault_layer.h"

#include <windows.h>

namespace tarvo::test {

std::span<const FailureKind> failure_kinds() {
    // Static because the returned span only points at the array.
    static constexpr FailureKind kKinds[] = {{"disk_full", ERROR_DISK_FULL},
                                             {"access_denied", ERROR_ACCESS_DENIED},
                                             {"sharing_violation", ERROR_SHARING_VIOLATION}};
    return kKinds;
}

FaultLayer file_gate_layer() { return {TARVO_CRASH_RUN_PROGRAM, {}}; }

}  // namespace tarvo::test
