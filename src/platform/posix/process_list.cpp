#include "platform/process_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string_view>

#include "platform/text.h"

namespace tarvo::platform {
namespace {

bool is_process_id(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::string> read_link(const std::string& link) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0) return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The kernel appends " (deleted)" to the path of an executable whose file was removed or
// replaced while it runs; the process still runs what was at that path.
std::optional<std::filesystem::path> executable_of(const std::string& process_folder) {
    const std::string link = process_folder + "/exe";
    std::optional<std::string> target = read_link(link);
    if (!target || target->empty()) return std::nullopt;
    constexpr std::string_view kDeleted = " (deleted)";
    struct stat status{};
    if (target->ends_with(kDeleted) && ::stat(link.c_str(), &status) == 0 && status.st_nlink == 0)
        target->resize(target->size() - kDeleted.size());
    return std::filesystem::path(*target);
}

std::optional<std::string> command_name_of(const std::string& process_folder) {
    std::ifstream comm(process_folder + "/comm", std::ios::binary);
    std::string name;
    if (!comm || !std::getline(comm, name) || name.empty()) return std::nullopt;
    return name;
}

// A zombie has ended and only waits for its parent to collect its exit status: it runs nothing
// and holds no file, but its executable can no longer be read. The state is the field after the
// parenthesised command name, which may itself hold spaces and parentheses.
bool has_ended(const std::string& process_folder) {
    std::ifstream stat(process_folder + "/stat", std::ios::binary);
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;  // gone meanwhile
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
    const char state = line[name_end + 2];
    return state == 'Z' || state == 'X';
}

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

std::expected<std::vector<RunningProcess>, OsError> list_processes() {
    const std::unique_ptr<DIR, FolderCloser> proc(::opendir("/proc"));
    if (!proc) return std::unexpected(last_os_error(os_operation::list_processes));
    std::vector<RunningProcess> processes;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(proc.get());
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(last_os_error(os_operation::list_processes));
            break;
        }
        if (!is_process_id(entry->d_name)) continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        RunningProcess process;
        process.executable = executable_of(folder);
        if (process.executable) {
            process.name = sanitize_utf8(process.executable->filename().native());
        } else {
            if (has_ended(folder)) continue;
            std::optional<std::string> name = command_name_of(folder);
            if (!name) continue;  // ended meanwhile, or a kernel thread without a name
            process.name = sanitize_utf8(*name);
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

}  // namespace tarvo::platform
