#pragma once
// A game folder for the transaction benchmarks, made inside a work folder that goes away with the
// value: DATA.INI listing "main.grf", the launcher history "Autopatch Tarvo.dat", the working
// folder with the downloaded patch, and the event log beside the game folder.

#include <filesystem>
#include <optional>

#include "driver/held_handles.h"
#include "event_log/event_log.h"

namespace bench {

class TransactionClient {
public:
    // `work` must not exist yet; `patch` is copied into the downloads folder.
    TransactionClient(const std::filesystem::path& work, const std::filesystem::path& patch);
    TransactionClient(const TransactionClient&) = delete;
    TransactionClient& operator=(const TransactionClient&) = delete;

    // The canonical game folder.
    const std::filesystem::path& game_dir() const { return game_dir_; }

    // Applies the downloaded patch as the next patch index; prints the failure and returns false
    // when it fails.
    bool apply_patch();

private:
    struct RemovedFolder {
        std::filesystem::path path;
        ~RemovedFolder();
    };

    RemovedFolder work_;
    std::filesystem::path game_dir_;
    std::filesystem::path repair_dir_;
    std::filesystem::path archive_;
    std::optional<tarvo::EventLog> log_;
    tarvo::HeldHandles held_;
};

}  // namespace bench
