#include "platform/console.h"

#include <cerrno>
#include <unistd.h>

namespace tarvo::platform {
namespace {

std::expected<void, OsError> write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error(os_operation::console_write));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

void set_console_output_utf8() {}

std::expected<void, OsError> write_standard_output(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

std::expected<void, OsError> write_standard_error(std::string_view bytes) { return write_all(STDERR_FILENO, bytes); }

std::expected<std::string, OsError> read_standard_input_line() {
    // One byte at a time, so that nothing after the line is taken from the input.
    std::string line;
    for (;;) {
        char byte = 0;
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error(os_operation::console_read));
        }
        if (count == 0) return line;
        line.push_back(byte);
        if (byte == '\n') return line;
    }
}

bool standard_input_is_console() { return ::isatty(STDIN_FILENO) == 1; }

bool standard_output_is_console() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace tarvo::platform
