#pragma once
// The check of a game folder against the client manifest: every listed loose file's size and
// SHA-256, every listed archive opened with the GRF reader and every listed entry inflated and
// hashed. It only reads; nothing in the game folder changes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client_check/client_manifest.h"
#include "failures/failure.h"

namespace tarvo {

// One listed file, archive or entry that does not match the manifest.
struct ClientProblem {
    enum class Kind {
        missing,     // the file, the archive or the entry is not there
        damaged,     // its size or its content differs
        unreadable,  // an archive whose table cannot be read: every entry of it counts as lost
    };
    Kind kind = Kind::missing;
    // The relative path of the file or archive, as the manifest lists it.
    std::string path;
    // The entry's name, for an entry of an archive.
    std::optional<std::string> entry;

    friend bool operator==(const ClientProblem&, const ClientProblem&) = default;
};

struct ClientCheckReport {
    std::uint64_t files_checked = 0;
    std::uint64_t entries_checked = 0;
    std::uint64_t bytes_checked = 0;
    // In the order of the manifest: loose files, then each archive and its entries.
    std::vector<ClientProblem> problems;
    // Entries of listed archives that the manifest does not list: left in place.
    std::uint64_t extra_entries = 0;

    bool clean() const { return problems.empty(); }
};

// Told now and then how many of the listed bytes have been checked so far.
using ClientCheckProgress = std::function<void(std::uint64_t checked, std::uint64_t total)>;

// The bytes the check reads and hashes: every listed file's and entry's size.
std::uint64_t client_check_total(const ClientManifest& manifest);

// Checks the game folder. A file that cannot be read although it is there, or a path that passes
// through a link, is a failure ("CLIENT_CHECK_READ: {path}" over the cause); everything that is
// missing or differs is a problem of the report.
Result<ClientCheckReport> check_client(const std::filesystem::path& game_dir, const ClientManifest& manifest,
                                       const ClientCheckProgress& progress);

// "ausente", "danificado" or "ilegivel", and the name: the file, or "{archive}: {entry}".
std::string problem_text(const ClientProblem& problem);

}  // namespace tarvo
