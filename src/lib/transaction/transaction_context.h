#pragma once
// What every phase of a transaction works in and reports to, built once for a run: the game folder
// it changes, the tool's working folder that holds the journal and the transaction folders, the
// run's event log and the handles of the executables it published. The two folders are types of
// their own, so that passing one where the other belongs does not compile.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver/held_handles.h"
#include "event_log/event_log.h"

namespace tarvo {

template <class Tag>
class TaggedFolder {
public:
    explicit TaggedFolder(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The client's folder, canonical: the only folder a commit or a rollback changes.
using GameFolder = TaggedFolder<struct GameFolderTag>;
// The tool's working folder ".tarvo-repair" inside the game folder.
using WorkingFolder = TaggedFolder<struct WorkingFolderTag>;

struct TransactionContext {
    GameFolder game;
    WorkingFolder working;
    EventLog& log;
    // Receives the published executables, still open, so that none starts before the run ends.
    HeldHandles& held;
};

// The launchers' history files the run trusts, in the history selection's order, and the index
// they hold now: a transaction refuses to commit once they say anything else.
struct TrustedHistories {
    std::vector<std::string> names;
    std::uint64_t index = 0;
};

}  // namespace tarvo
