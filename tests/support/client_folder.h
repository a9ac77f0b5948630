#pragma once
// A real game folder for tests: a fresh folder under the system's temporary folder holding
// "kelmon.exe" and "DATA.INI" (or nothing, when asked for an empty one), removed with
// everything in it when the value goes away. Helpers throw std::runtime_error on failure.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo::test {

class ClientFolder {
public:
    enum class Contents { client, empty };

    explicit ClientFolder(Contents contents = Contents::client);
    ClientFolder(const ClientFolder&) = delete;
    ClientFolder& operator=(const ClientFolder&) = delete;
    ~ClientFolder();

    // The folder's canonical path (on Windows in the extended-length form, as the run uses it).
    const std::filesystem::path& root() const { return root_; }
    // root() joined with a relative UTF-8 path whose parts are separated by "/".
    std::filesystem::path path(std::string_view relative) const;

    // Writes the bytes to the relative path, creating missing folders; returns the full path.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
    // Writes a launcher history file: {"last_patch_index":N}.
    std::filesystem::path write_history(std::string_view name, std::uint64_t last_patch_index) const;
    std::filesystem::path make_folder(std::string_view relative) const;
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;
    // Removes a file or a folder with its content; a missing entry is fine.
    void remove(std::string_view relative) const;

    static constexpr std::string_view kClientBytes = "MZ kelmon client test image";
    static constexpr std::string_view kDataIniBytes = "[Data]\r\n0=data.grf\r\n";

private:
    std::filesystem::path root_;
};

}  // namespace tarvo::test
