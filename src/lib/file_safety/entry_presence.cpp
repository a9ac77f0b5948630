#include "file_safety/entry_presence.h"

#include "platform/file_errors.h"
#include "platform/file_system.h"

namespace tarvo {

Result<bool> entry_exists(const std::filesystem::path& path) {
    const auto metadata = platform::entry_metadata(path);
    if (metadata) return true;
    if (platform::is_not_found(metadata.error())) return false;
    return failed(fail_os(metadata.error()));
}

}  // namespace tarvo
