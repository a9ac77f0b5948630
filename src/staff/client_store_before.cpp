/*
 * Records what the store holds before a publishing, and later removes whatever has been added
 * since. Recording keeps the manifest's bytes and the path of every folder and object; restoring
 * puts the manifest back, walks the store again in the same way and deletes the paths that were
 * not recorded. Recording must therefore come before the first write. Only the manifest's content
 * is kept: objects are known by path alone.
 */
#include "client_store_before.h"

#include <utility>
#include <vector>

#include "client_check/client_description.h"
#include "client_check/client_objects.h"
#include "file_safety/atomic_write.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tarvo::staff {
namespace {

std::filesystem::path manifest_path(const std::filesystem::path& store_dir) {
    return store_dir / platform::path_from_text(kClientManifestFile);
}

// The store's folders and objects, two levels below "objetos/"; a store that is not there has none.
Result<std::vector<std::filesystem::path>> store_entries(const std::filesystem::path& store_dir) {
    std::vector<std::filesystem::path> entries;
    // A work list that grows while it is walked: position 0 is the store, position 1 is
    // "objetos/", and the later ones are the folders found inside it.
    std::vector<std::filesystem::path> folders{store_dir, store_dir / platform::path_from_text(kClientObjectsFolder)};
    for (std::size_t level = 0; level < folders.size(); ++level) {
        // A copy, because the push_back below may reallocate the list and would leave a reference
        // dangling.
        const std::filesystem::path folder = folders[level];
        if (!platform::entry_metadata(folder)) continue;
        entries.push_back(folder);
        // The store itself is recorded but not listed, so the manifest never appears among the
        // entries; restore handles it separately.
        if (level < 1) continue;
        auto listed = platform::list_folder(folder);
        if (!listed) return failed(with_context(listed.error(), platform::path_to_text(folder)));
        for (const std::filesystem::path& name : *listed) {
            const std::filesystem::path entry = folder / name;
            // Objects sit in the folders one level below "objetos/".
            if (level == 1)
                folders.push_back(entry);
            else
                entries.push_back(entry);
        }
    }
    return entries;
}

}  // namespace

Result<ClientStoreBefore> ClientStoreBefore::record(const std::filesystem::path& store_dir) {
    std::optional<std::string> manifest;
    // An absent manifest leaves the optional empty, which restore takes as the order to delete
    // one. An empty file is kept as an empty string instead.
    if (platform::entry_metadata(manifest_path(store_dir))) {
        auto text = platform::read_whole_file(manifest_path(store_dir));
        if (!text) return failed(with_context(text.error(), std::string(kClientManifestFile)));
        manifest = std::move(*text);
    }
    auto entries = store_entries(store_dir);
    if (!entries) return failed(std::move(entries.error()));
    return ClientStoreBefore(store_dir, std::move(manifest), {entries->begin(), entries->end()});
}

Status ClientStoreBefore::restore() const {
    const std::filesystem::path manifest = manifest_path(store_dir_);
    if (manifest_) {
        if (auto restored = write_file_atomic(manifest, *manifest_); !restored)
            return failed(std::move(restored.error()));
    } else if (auto removed = platform::delete_file(manifest); !removed && platform::entry_metadata(manifest)) {
        // Reached only when the manifest is still there. A deletion that failed because there was
        // no file has already reached the state wanted.
        return failed(with_context(removed.error(), std::string(kClientManifestFile)));
    }
    // The manifest is put back before any object goes, so if a removal fails below, the manifest
    // in place is already the earlier one.
    auto now = store_entries(store_dir_);
    if (!now) return failed(std::move(now.error()));
    // Deepest first: the objects written, then the folders that held only them.
    for (auto entry = now->rbegin(); entry != now->rend(); ++entry) {
        // The walk lists each folder ahead of its contents, so going backwards meets the contents
        // first and a new folder is empty by its turn.
        if (entries_.contains(*entry)) continue;
        const auto metadata = platform::entry_metadata(*entry);
        const bool folder = metadata && metadata->kind == platform::EntryKind::directory;
        auto removed = folder ? platform::remove_folder(*entry) : platform::delete_file(*entry);
        if (!removed) return failed(with_context(removed.error(), platform::path_to_text(*entry)));
    }
    return {};
}

}  // namespace tarvo::staff
