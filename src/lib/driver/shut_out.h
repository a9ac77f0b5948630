#pragma once
// Keeping the client and the launchers out for the whole run: nothing of theirs may run from the
// game folder, their lock files are taken, their executables held open.

#include <filesystem>

#include "driver/held_handles.h"
#include "driver/lock_set.h"
#include "failures/failure.h"

namespace tarvo {

// Released, in reverse order of taking, when the value goes away.
struct ProgramsShutOut {
    LockSet locks;
    HeldHandles held;
};

// The process check, the locks, the guard, and the process check again (a program may have
// started between the first check and the locks).
Result<ProgramsShutOut> shut_out_programs(const std::filesystem::path& game_dir);

}  // namespace tarvo
