#include <utility>
#include <vector>

#include "platform/file.h"

namespace tarvo::platform {
namespace {

constexpr std::size_t kCopyPieceBytes = 1 << 17;

}  // namespace

std::expected<void, OsError> copy_remaining_content_through_program(File& source, File& target) {
    std::vector<std::byte> buffer(kCopyPieceBytes);
    for (;;) {
        auto count = source.read(buffer);
        if (!count) return std::unexpected(as_copy_error(std::move(count.error())));
        if (*count == 0) return {};
        if (auto written = target.write_all(std::span(buffer.data(), *count)); !written)
            return std::unexpected(as_copy_error(std::move(written.error())));
    }
}

}  // namespace tarvo::platform
