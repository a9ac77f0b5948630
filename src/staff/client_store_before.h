#pragma once
// The server's client manifest folder ("cliente/") as it was before a publishing wrote a new
// manifest into it, and the undoing that puts it back: the manifest's earlier bytes (or none), and
// the removal of every object and folder that was not there.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "failures/failure.h"

namespace tarvo::staff {

class ClientStoreBefore {
public:
    static Result<ClientStoreBefore> record(const std::filesystem::path& store_dir);

    Status restore() const;

private:
    ClientStoreBefore(std::filesystem::path store_dir, std::optional<std::string> manifest,
                      std::set<std::filesystem::path> entries)
        : store_dir_(std::move(store_dir)), manifest_(std::move(manifest)), entries_(std::move(entries)) {}

    std::filesystem::path store_dir_;
    std::optional<std::string> manifest_;
    // Every folder and object of the store, the store itself included.
    std::set<std::filesystem::path> entries_;
};

}  // namespace tarvo::staff
