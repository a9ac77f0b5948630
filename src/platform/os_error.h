#pragma once
// Operating-system error codes and the system's own text for them.

#include <cstdint>
#include <string>

namespace tarvo::platform {

// A Windows error code on Windows, an errno value elsewhere.
struct OsError {
    std::int32_t code;
};

// The error of the calling thread's last failed system call (GetLastError / errno).
OsError last_os_error();

// The system's message for the code, in the user's language, trailing line breaks removed.
// Never fails: an unknown code yields a generic text naming the code.
std::string os_error_message(std::int32_t code);

}  // namespace tarvo::platform
