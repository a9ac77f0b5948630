#pragma once
// What differs between the two fault layers under the crash tests' runs: on Linux the library
// preloaded under the program (crash_interposer.c), on Windows the test build of the program with
// the gates of its file layer open (platform/file_change_gate.h, which the archive library's file
// calls pass too) and filled by windows/file_change_gate.cpp. Both number the changes of a run with
// the same plan (fault_plan.h); the preloaded library numbers each C library call, so a copy (its
// create, truncate and kernel copy calls) and a rename's folder flushes count as several points
// there and as one on Windows. The program, its environment and the system errors differ too.

#include <filesystem>
#include <span>

#include "support/processes/child_process.h"

namespace tarvo::test {

// A system error a file call can be made to fail with: the action that asks for it and its code as
// the failure shows it ("(os error {code})").
struct FailureKind {
    const char* action;
    int os_code;
};

std::span<const FailureKind> failure_kinds();

// The program the runs start.
std::filesystem::path fault_layer_program();

// The variables that put the fault layer under that program, beside the plan's own.
tarvo::test::EnvironmentVariables fault_layer_environment();

}  // namespace tarvo::test
