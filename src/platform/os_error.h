#pragma once
// Operating-system errors: the code, the system's own text for it, and where the error happened.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo::platform {

// A Windows error code on Windows, an errno value elsewhere, with the call that failed.
struct OsError {
    std::int32_t code;
    // The failing call of this layer by a short name that both systems share ("open_read", "write",
    // "rename", ...; see os_operation below); empty only for an error made without a call.
    std::string_view operation = {};
    // The path the call failed on (for a call on two paths, the one it changes); empty when the call
    // has none.
    std::filesystem::path path = {};
};

// The names of the failing calls. Staff read them in the event log, so they stay as they are.
namespace os_operation {
inline constexpr std::string_view open_read = "open_read";
inline constexpr std::string_view open_read_write = "open_read_write";
inline constexpr std::string_view open_excluding_writers = "open_excluding_writers";
inline constexpr std::string_view open_or_create = "open_or_create";
inline constexpr std::string_view create_new = "create_new";
inline constexpr std::string_view read = "read";
inline constexpr std::string_view write = "write";
inline constexpr std::string_view seek = "seek";
inline constexpr std::string_view size = "size";
inline constexpr std::string_view flush = "flush";
inline constexpr std::string_view flush_folder = "flush_folder";
inline constexpr std::string_view truncate = "truncate";
inline constexpr std::string_view copy = "copy";
inline constexpr std::string_view metadata = "metadata";
inline constexpr std::string_view canonicalize = "canonicalize";
inline constexpr std::string_view rename = "rename";
inline constexpr std::string_view rename_no_replace = "rename_no_replace";
inline constexpr std::string_view remove = "remove";
inline constexpr std::string_view set_attributes = "set_attributes";
inline constexpr std::string_view create_folder = "create_folder";
inline constexpr std::string_view remove_folder = "remove_folder";
inline constexpr std::string_view list_folder = "list_folder";
inline constexpr std::string_view lock = "lock";
inline constexpr std::string_view free_space = "free_space";
inline constexpr std::string_view current_folder = "current_folder";
inline constexpr std::string_view temporary_folder = "temporary_folder";
inline constexpr std::string_view list_processes = "list_processes";
inline constexpr std::string_view memory_status = "memory_status";
inline constexpr std::string_view random = "random";
inline constexpr std::string_view console_read = "console_read";
inline constexpr std::string_view console_write = "console_write";
inline constexpr std::string_view console_handle = "console_handle";
inline constexpr std::string_view access_list = "access_list";
}  // namespace os_operation

// The error of the calling thread's last failed system call (GetLastError / errno), as the failure
// of `operation` on `path`.
OsError last_os_error(std::string_view operation, const std::filesystem::path& path = {});

// The system's message for the code, in the user's language, trailing line breaks removed.
// Never fails: an unknown code yields a generic text naming the code.
std::string os_error_message(std::int32_t code);

}  // namespace tarvo::platform
