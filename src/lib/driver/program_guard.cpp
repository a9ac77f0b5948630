#include "driver/program_guard.h"

#include <string>
#include <string_view>

#include "file_safety/link_check.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "product/product_names.h"

namespace tarvo {
namespace {

bool is_plain_file(const std::filesystem::path& path) {
    const auto metadata = platform::entry_metadata(path);
    return metadata && metadata->kind == platform::EntryKind::regular_file;
}

}  // namespace

Result<HeldHandles> guard_programs(const std::filesystem::path& game_dir) {
    HeldHandles held;
    for (const std::string_view name : product::kGameExecutables) {
        const std::filesystem::path path = game_dir / platform::path_from_text(name);
        if (Status no_links = ensure_no_links(path); !no_links) return failed(std::move(no_links.error()));
        if (!is_plain_file(path)) continue;
        auto file = platform::File::open_excluding_writers(path);
        if (!file) {
            return failed(with_context<FailureCode::ProgramGuard>(file.error(), name));
        }
        held.add(std::move(*file));
    }
    return held;
}

}  // namespace tarvo
