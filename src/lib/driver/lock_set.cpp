#include "driver/lock_set.h"

#include <string>
#include <string_view>

#include "file_safety/link_check.h"
#include "platform/file_lock.h"
#include "platform/text.h"
#include "product/product_names.h"

namespace tarvo {
namespace {

// Joined component by component: extended-length folders (\\?\) take no "/" separators.
std::filesystem::path lock_path(const std::filesystem::path& game_dir, std::string_view name) {
    std::filesystem::path path = game_dir;
    for (std::size_t start = 0;;) {
        const std::size_t slash = name.find('/', start);
        path /= platform::path_from_text(name.substr(start, slash - start));
        if (slash == std::string_view::npos) return path;
        start = slash + 1;
    }
}

}  // namespace

Result<LockSet> acquire_locks(const std::filesystem::path& game_dir) {
    // The tool's own lock lies in its working folder: a relative name with one "/".
    const std::string repair_lock = std::string(product::kRepairFolder) + "/" + std::string(product::kRepairLock);
    std::vector<platform::File> locked;
    for (const std::string_view name :
         {product::kAutopatchLock, product::kRpgLauncherLock, std::string_view(repair_lock)}) {
        const std::filesystem::path path = lock_path(game_dir, name);
        if (Status no_links = ensure_no_links(path); !no_links) return failed(std::move(no_links.error()));
        auto file = platform::File::open_or_create(path);
        if (!file) return failed(with_context<FailureCode::LockOpen>(file.error(), name));
        if (auto lock = platform::try_lock_last_byte(*file); !lock)
            return failed(with_context<FailureCode::LockBusy>(lock.error(), name));
        locked.push_back(std::move(*file));
    }
    return LockSet(std::move(locked));
}

}  // namespace tarvo
