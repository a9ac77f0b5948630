// Resolves fuzzed relative paths under a small real game folder that holds files, a folder, and
// links to each. The first input byte asks for the protected-name tests (bit 0); the rest is the
// relative path. An accepted path must stay inside the folder, one level per component, pass
// through no link, and name a regular file or nothing; the protected-name tests may only refuse.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "failures/failure.h"
#include "file_safety/path_rules.h"

namespace {

namespace fs = std::filesystem;

struct GameFolder {
    fs::path root;

    GameFolder() {
        root = fs::canonical(fs::temp_directory_path()) / ("path-rules-fuzz-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "folder");
        for (const char* name : {"file.txt", "folder/inner.txt", "DATA.INI", "Autopatch Tarvo.dat", "TARVO RPG.dat"})
            std::ofstream(root / name) << name;
        fs::create_directory_symlink("folder", root / "link-folder");
        fs::create_symlink("file.txt", root / "link-file");
        fs::create_symlink("missing", root / "dangling");
    }

    ~GameFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const fs::path& game_folder() {
    static const GameFolder folder;
    return folder.root;
}

std::size_t component_count(std::string_view relative) {
    std::size_t count = 1;
    for (const char c : relative)
        if (c == '/' || c == '\\') ++count;
    return count;
}

bool is_refusal(const tarvo::Failure& failure, std::string_view relative) {
    using tarvo::FailureCode;
    const auto code = tarvo::outer_code(failure);
    if (!code) return false;
    for (const FailureCode refusal : {FailureCode::PathEmpty, FailureCode::PathUnsafe, FailureCode::PathDevice,
                                      FailureCode::PathLink, FailureCode::PathMetadata})
        if (*code == refusal) return true;
    // These two name the path they refuse, exactly as it was given.
    if (*code != FailureCode::PathProtected && *code != FailureCode::PathNotFile) return false;
    return tarvo::outer_text(failure) == std::string(tarvo::code_text(*code)) + ": " + std::string(relative);
}

// Inside the folder by exactly one level per component, with no link on the way down, and a
// regular file when it exists.
bool is_safe_target(const fs::path& root, const fs::path& target, std::string_view relative) {
    const fs::path below = target.lexically_relative(root);
    if (below.empty() || *below.begin() == "..") return false;
    if (static_cast<std::size_t>(std::distance(below.begin(), below.end())) != component_count(relative)) return false;
    fs::path walked = root;
    std::error_code error;
    for (const fs::path& part : below) {
        if (part == "." || part == "..") return false;
        walked /= part;
        if (fs::is_symlink(fs::symlink_status(walked, error))) return false;
    }
    const fs::file_status status = fs::status(target, error);
    return !fs::exists(status) || fs::is_regular_file(status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool check_protected = (data[0] & 1) != 0;
    const std::string_view relative(reinterpret_cast<const char*>(data + 1), size - 1);
    const fs::path& root = game_folder();

    const auto resolved = tarvo::resolve_patch_path(root, relative, check_protected);
    if (!resolved) {
        if (!is_refusal(resolved.error(), relative)) __builtin_trap();
        if (!check_protected && tarvo::outer_code(resolved.error()) == tarvo::FailureCode::PathProtected)
            __builtin_trap();
        return 0;
    }
    if (!is_safe_target(root, *resolved, relative)) __builtin_trap();
    if (check_protected) {
        const auto unprotected = tarvo::resolve_patch_path(root, relative, false);
        if (!unprotected || *unprotected != *resolved) __builtin_trap();
    }
    return 0;
}
