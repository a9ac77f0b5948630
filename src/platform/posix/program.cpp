/*
 * Finds the running executable through the /proc/self/exe link, with nullopt when it cannot be
 * read, and gives the process id as unsigned.
 */
#include "platform/program.h"

#include <system_error>
#include <unistd.h>

namespace tarvo::platform {

std::optional<std::filesystem::path> own_executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace tarvo::platform
