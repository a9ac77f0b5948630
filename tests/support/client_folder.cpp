#include "support/client_folder.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>
#include <stdexcept>
#include <system_error>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tarvo::test {
namespace {

std::filesystem::path create_unique_folder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device source;
    std::uniform_int_distribution<std::uint32_t> digits(0, 0xFFFFFF);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", digits(source));
        const std::filesystem::path candidate = base / ("tarvo-test-" + std::string(suffix));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) return candidate;
        if (error) throw std::runtime_error("cannot create a test folder in " + platform::path_to_text(base));
    }
    throw std::runtime_error("no free test folder name in " + platform::path_to_text(base));
}

}  // namespace

ClientFolder::ClientFolder(Contents contents) {
    const std::filesystem::path created = create_unique_folder();
    const auto canonical = platform::canonical_path(created);
    if (!canonical) {
        std::filesystem::remove_all(created);
        throw std::runtime_error("cannot canonicalise the test folder " + platform::path_to_text(created));
    }
    root_ = *canonical;
    if (contents == Contents::client) {
        write("kelmon.exe", kClientBytes);
        write("DATA.INI", kDataIniBytes);
    }
}

ClientFolder::~ClientFolder() {
    // Tests may leave read-only files or links behind; the platform removal handles both.
    if (!platform::remove_folder_tree(root_)) {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

std::filesystem::path ClientFolder::path(std::string_view relative) const {
    std::filesystem::path full = root_;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        full /= platform::path_from_text(relative.substr(start, end - start));
        start = end + 1;
    }
    return full;
}

std::filesystem::path ClientFolder::write(std::string_view relative, std::string_view bytes) const {
    const std::filesystem::path full = path(relative);
    const auto parent = platform::parent_folder(full);
    if (parent && !platform::create_folders(*parent))
        throw std::runtime_error("cannot create the folder of " + platform::path_to_text(full));
    if (platform::entry_metadata(full)) remove(relative);
    auto file = platform::File::create_new(full, false);
    if (!file || !file->write_all(bytes))
        throw std::runtime_error("cannot write test file " + platform::path_to_text(full));
    return full;
}

std::filesystem::path ClientFolder::write_history(std::string_view name, std::uint64_t last_patch_index) const {
    return write(name, "{\"last_patch_index\":" + std::to_string(last_patch_index) + "}");
}

std::filesystem::path ClientFolder::make_folder(std::string_view relative) const {
    const std::filesystem::path full = path(relative);
    if (!platform::create_folders(full))
        throw std::runtime_error("cannot create folder " + platform::path_to_text(full));
    return full;
}

std::string ClientFolder::read(std::string_view relative) const {
    const std::filesystem::path full = path(relative);
    auto file = platform::File::open_read(full);
    if (!file) throw std::runtime_error("cannot open test file " + platform::path_to_text(full));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const auto count = file->read(std::as_writable_bytes(std::span(buffer)));
        if (!count) throw std::runtime_error("cannot read test file " + platform::path_to_text(full));
        if (*count == 0) return bytes;
        bytes.append(buffer, *count);
    }
}

bool ClientFolder::exists(std::string_view relative) const {
    return platform::entry_metadata(path(relative)).has_value();
}

void ClientFolder::remove(std::string_view relative) const {
    const std::filesystem::path full = path(relative);
    if (!exists(relative)) return;
    if (!platform::remove_folder_tree(full)) throw std::runtime_error("cannot remove " + platform::path_to_text(full));
}

}  // namespace tarvo::test
