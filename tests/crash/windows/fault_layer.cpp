#include "crash/fault_layer.h"

#include <windows.h>

namespace tarvo::test {

std::span<const FailureKind> failure_kinds() {
    static constexpr FailureKind kKinds[] = {{"disk_full", ERROR_DISK_FULL},
                                            {"access_denied", ERROR_ACCESS_DENIED},
                                            {"sharing_violation", ERROR_SHARING_VIOLATION}};
    return kKinds;
}

std::filesystem::path fault_layer_program() { return TARVO_CRASH_RUN_PROGRAM; }

// The seam is compiled into the program; it reads the plan's variables itself.
tarvo::test::EnvironmentVariables fault_layer_environment() { return {}; }

}  // namespace tarvo::test
