#include "driver/shut_out.h"

#include "driver/program_guard.h"
#include "driver/running_programs.h"

namespace tarvo {

Result<ProgramsShutOut> shut_out_programs(const std::filesystem::path& game_dir) {
    if (Status closed = check_programs_closed(game_dir); !closed) return failed(std::move(closed.error()));
    Result<LockSet> locks = acquire_locks(game_dir);
    if (!locks) return failed(std::move(locks.error()));
    Result<HeldHandles> held = guard_programs(game_dir);
    if (!held) return failed(std::move(held.error()));
    // Checked again: a program that started before the locks were taken is not kept out by them.
    if (Status closed = check_programs_closed(game_dir); !closed) return failed(std::move(closed.error()));
    return ProgramsShutOut{std::move(*locks), std::move(*held)};
}

}  // namespace tarvo
