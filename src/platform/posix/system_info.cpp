/*
 * Reports the distribution name, the kernel release and the total memory of the machine. The two
 * names pass through sanitize_utf8 before they are returned.
 */
#include "platform/system_info.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <fstream>
#include <string_view>

#include "platform/text.h"

namespace tarvo::platform {
namespace {

// os-release values follow shell quoting: double quotes with backslash escapes, single quotes
// taken literally, or a bare word.
std::string unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return std::string(value.substr(1, value.size() - 2));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    // Values without a matching pair are returned unchanged.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    std::string text;
    const std::string_view inner = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // Skipping the backslash keeps the character after it, so a\"b becomes a"b. A backslash at
        // the very end is kept.
        if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
        text += inner[i];
    }
    return text;
}

std::optional<std::string> pretty_name_in(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    constexpr std::string_view kKey = "PRETTY_NAME=";
    std::string line;
    while (std::getline(file, line)) {
        // With a carriage return left at the end, the closing quote would not be the last
        // character and unquote would leave the quotes in.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.starts_with(kKey)) continue;
        const std::string name = unquote(std::string_view(line).substr(kKey.size()));
        // The first matching line decides; an empty name counts as none, which sends system_name
        // on to its second file.
        if (name.empty()) return std::nullopt;
        return sanitize_utf8(name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> system_name() {
    // /usr/lib/os-release is where the system keeps it when /etc holds no copy.
    if (std::optional<std::string> name = pretty_name_in("/etc/os-release")) return name;
    return pretty_name_in("/usr/lib/os-release");
}

std::optional<std::string> kernel_version() {
    utsname names{};
    if (::uname(&names) != 0) return std::nullopt;
    return sanitize_utf8(names.release);
}

std::expected<std::uint64_t, OsError> total_memory() {
    struct sysinfo info{};
    if (::sysinfo(&info) != 0) return std::unexpected(last_os_error(os_operation::memory_status));
    // The total is counted in units of mem_unit bytes: 2097152 units of 4096 make 8 GiB. Widening
    // before the multiplication keeps such a product from overflowing a 32-bit long.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace tarvo::platform
