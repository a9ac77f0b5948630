#include "platform/volumes.h"

#include <sys/statvfs.h>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace tarvo::platform {
namespace {

// File systems that live on another machine; their free space is not ours to judge.
constexpr std::array<std::string_view, 12> kNetworkFileSystems = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "lustre", "davfs", "fuse.sshfs",
};

bool is_network_file_system(std::string_view type) {
    for (const std::string_view network : kNetworkFileSystems)
        if (type == network) return true;
    return false;
}

// mountinfo writes space, tab, line feed and backslash as a backslash and three octal digits.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

struct MountLine {
    std::string mount_point;
    std::string type;
};

// Fields: id, parent id, device, root, mount point, options, optional fields..., "-", type, source, ...
std::optional<MountLine> parse_mount_line(const std::string& line) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    if (!(fields >> id >> parent >> device >> root >> mount_point)) return std::nullopt;
    std::string field;
    while (fields >> field && field != "-") {
    }
    std::string type;
    if (field != "-" || !(fields >> type)) return std::nullopt;
    return MountLine{unescape_mount_field(mount_point), type};
}

std::optional<struct statvfs> volume_figures(const std::filesystem::path& path) {
    struct statvfs figures{};
    if (::statvfs(path.c_str(), &figures) != 0) return std::nullopt;
    return figures;
}

}  // namespace

std::vector<Volume> list_volumes() {
    std::vector<Volume> volumes;
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        const auto mount = parse_mount_line(line);
        if (!mount || is_network_file_system(mount->type)) continue;
        const auto figures = volume_figures(mount->mount_point);
        if (!figures || figures->f_blocks == 0 || figures->f_frsize == 0) continue;
        std::string mount_point = mount->mount_point;
        if (mount_point.empty() || mount_point.back() != '/') mount_point += '/';
        volumes.push_back(Volume{std::filesystem::path(mount_point),
                                 static_cast<std::uint64_t>(figures->f_bfree) * figures->f_frsize});
    }
    return volumes;
}

std::expected<std::uint64_t, OsError> volume_free_space(const std::filesystem::path& path) {
    struct statvfs figures{};
    if (::statvfs(path.c_str(), &figures) != 0) return std::unexpected(last_os_error(os_operation::free_space, path));
    return static_cast<std::uint64_t>(figures.f_bfree) * figures.f_frsize;
}

}  // namespace tarvo::platform
