#pragma once
// What differs between the two systems' fault layers under the crash tests' runs. On both, the
// test build of the program with the gates of its file layer open (platform/file_change_gate.h,
// which the archive library's file calls pass too) and filled by this system's seam
// (posix/file_change_gate.cpp, windows/file_change_gate.cpp), which number the changes of a run
// with the same plan (fault_plan.h), one point per system call. On Linux, also the library
// preloaded under the unmodified program (crash_interposer.c), which numbers every C library call
// the same way. The system errors differ too.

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

// The program a run starts and the variables that put the fault layer under it, beside the plan's
// own.
struct FaultLayer {
    std::filesystem::path program;
    tarvo::test::EnvironmentVariables environment;
};

// The test build of the program, whose seam reads the plan's variables itself.
FaultLayer file_gate_layer();

#ifndef _WIN32
// The unmodified program under the preloaded library.
FaultLayer preloaded_library_layer();
#endif

}  // namespace tarvo::test
