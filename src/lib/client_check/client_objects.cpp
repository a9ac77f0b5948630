#include "client_check/client_objects.h"

#include "client_check/client_paths.h"
#include "file_safety/atomic_write.h"
#include "grf/common/zlib_stream.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tarvo {

std::string client_object_path(std::string_view sha256) {
    return std::string(kClientObjectsFolder) + "/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256);
}

Result<bool> store_client_object(const std::filesystem::path& store_dir, std::string_view sha256,
                                 std::span<const std::uint8_t> content) {
    const std::filesystem::path target = path_under(store_dir, client_object_path(sha256));
    if (platform::entry_metadata(target)) return false;
    // One fixed level, so that the same content always gives the same object.
    const grf::Bytes stream = grf::deflate_zlib(content, 6);
    if (auto written = write_file_atomic(target, std::as_bytes(std::span(stream))); !written)
        return failed(with_context(std::move(written).error(), "objeto " + std::string(sha256)));
    return true;
}

}  // namespace tarvo
