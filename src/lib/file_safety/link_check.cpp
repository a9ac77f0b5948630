#include "file_safety/link_check.h"

#include "platform/file_errors.h"
#include "platform/file_system.h"

namespace tarvo {
namespace {

Status check_entry(const std::filesystem::path& entry) {
    const auto metadata = platform::entry_metadata(entry);
    if (!metadata) {
        if (platform::is_not_found(metadata.error())) return {};
        return failed(with_context<FailureCode::PathMetadata>(metadata.error()));
    }
    if (metadata->kind == platform::EntryKind::link) return failed(fail<FailureCode::PathLink>());
    if (metadata->other_reparse_point) return failed(fail<FailureCode::PathReparse>());
    return {};
}

}  // namespace

Status ensure_no_links(const std::filesystem::path& path) {
    std::filesystem::path entry = path;
    while (!entry.empty()) {
        if (auto checked = check_entry(entry); !checked) return checked;
        auto parent = platform::parent_folder(entry);
        if (!parent) break;
        entry = std::move(*parent);
    }
    return {};
}

}  // namespace tarvo
