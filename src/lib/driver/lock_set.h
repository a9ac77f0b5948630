#pragma once
// The lock files shared with the launchers and with other instances of the tool.

#include <filesystem>
#include <vector>

#include "failures/failure.h"
#include "platform/file.h"

namespace tarvo {

// The open lock files; each holds its lock until the set goes away.
class LockSet {
public:
    explicit LockSet(std::vector<platform::File> files) : files_(std::move(files)) {}

    std::size_t size() const { return files_.size(); }

private:
    std::vector<platform::File> files_;
};

// Opens (creating when missing) and locks "Autopatch Tarvo.lock", "TARVO RPG.lock" and
// ".tarvo-repair/repair.lock" in the game folder, in that order, without waiting. On failure the
// locks already taken are released. Needs the ".tarvo-repair" folder to exist.
Result<LockSet> acquire_locks(const std::filesystem::path& game_dir);

}  // namespace tarvo
