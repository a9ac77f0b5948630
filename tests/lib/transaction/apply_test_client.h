#pragma once
// A client folder for transaction tests: the game's key files, a DATA.INI that lists "main.grf",
// one launcher history, the working folder, an event log outside the game folder, and ways to
// look at what a transaction left.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/held_handles.h"
#include "event_log/event_log.h"
#include "failures/failure.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"
#include "support/client_folder.h"

namespace tarvo::test {

inline constexpr std::uint64_t kStartIndex = 100;

class TransactionClient {
public:
    TransactionClient();

    const std::filesystem::path& game_dir() const { return folder_.root(); }
    const std::filesystem::path& repair_dir() const { return repair_dir_; }
    EventLog& log() { return *log_; }
    HeldHandles& held() { return held_; }

    // Writes a file of the game folder (folders created as needed).
    void write(std::string_view relative, std::string_view content) const;
    // The file's content, or nothing when it does not exist.
    std::optional<std::string> read(std::string_view relative) const;

    // Writes a THOR archive into the downloads folder and returns its path.
    std::filesystem::path archive(std::string_view name, const grf::test::ThorArchiveSpec& description) const;

    // Applies the archive as patch `index` over the one history file "Autopatch Tarvo.dat",
    // with the digest that makes an archive of index 1135 the verified legacy one.
    Status apply(const std::filesystem::path& archive, std::uint64_t index,
                 const std::string& legacy_sha256 = std::string(64, '0'));

    // Every file of the game folder outside the working folder, by relative path with "/".
    std::map<std::string, std::string> snapshot() const;
    // The folders inside "transactions" of the working folder.
    std::vector<std::string> transaction_folders() const;
    // The event names ("stage") of the log, in order.
    std::vector<std::string> event_names() const;

private:
    test::ClientFolder folder_;
    grf::test::ScratchFolder logs_;
    std::filesystem::path repair_dir_;
    std::filesystem::path log_path_;
    std::optional<EventLog> log_;
    HeldHandles held_;
};

// A file of an archive description, its content given as text.
grf::test::ThorFileSpec thor_file(std::string name, std::string_view content);
grf::test::ThorFileSpec thor_removal(std::string name);

}  // namespace tarvo::test
