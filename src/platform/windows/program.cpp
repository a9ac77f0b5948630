/*
 * Reports the running executable's path and the process id.
 */
#include "platform/program.h"

#include <windows.h>

namespace tarvo::platform {

std::optional<std::filesystem::path> own_executable_path() {
    // The buffer grows until the whole path fits (extended-length paths exceed MAX_PATH).
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A path that does not fit returns the buffer's full size, so only a smaller length is
        // complete. The buffer doubles from 260 to at most 66560 characters before the search
        // gives up.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 65536) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace tarvo::platform
