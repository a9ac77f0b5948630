#pragma once
// A real game folder with its working folder, and helpers that build transaction folders and
// journals on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sha256.h"
#include "platform/text.h"
#include "relative_text.h"
#include "support/client_folder.h"
#include "transaction/journal/journal.h"
#include "transaction/journal/journal_file.h"
#include "transaction/transaction_dir.h"

namespace tarvo::test {

inline std::string sha_of(std::string_view bytes) { return platform::sha256_hex(bytes); }

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << input.rdbuf();
    return bytes.str();
}

// The names directly inside a folder, as text, sorted; empty when the folder does not exist.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(platform::path_to_text(entry.path().filename()));
    std::ranges::sort(names);
    return names;
}

class GameFolderTest : public ::testing::Test {
protected:
    std::filesystem::path repair_dir() const { return game_.path(".tarvo-repair"); }

    // A file of the game folder given by its full path, as ClientFolder takes it.
    std::string relative_to_game(const std::filesystem::path& path) const { return relative_text(game_.root(), path); }

    // A new transaction folder with its "payload", "stage" and "backup" folders, kept on disk,
    // and an empty "applying" journal for it in `journal_`.
    std::filesystem::path new_transaction(std::uint64_t index) {
        auto folder = create_transaction_dir(repair_dir(), index);
        EXPECT_TRUE(folder.has_value()) << full_text(folder.error());
        journal_ = Journal{JournalStatus::applying, index, folder->txn, {}};
        std::filesystem::path dir = folder->dir.keep();
        for (std::string_view name : {kPayloadFolder, kStageFolder, kBackupFolder})
            std::filesystem::create_directories(dir / platform::path_from_text(name));
        return dir;
    }

    void save(const Journal& journal) {
        auto saved = save_journal(repair_dir(), journal);
        ASSERT_TRUE(saved.has_value()) << full_text(saved.error());
    }

    // The status member of "active.json".
    std::string active_status() const {
        return nlohmann::json::parse(read_bytes(repair_dir() / "active.json")).at("status").get<std::string>();
    }

    ClientFolder game_;
    Journal journal_;
};

}  // namespace tarvo::test
