/*
 * Keeps one serial on disk in the same line form that the release file uses for its second line.
 * Reading has three outcomes: a missing file gives an empty optional, a well-formed file gives its
 * number, and everything else is a failure. Writing replaces the whole file, and a serial from 1
 * to kReleaseSerialMax reads back as it was written.
 */
#include "release/kept_serial.h"

#include "file_safety/atomic_write.h"
#include "platform/file.h"
#include "platform/file_errors.h"
#include "release/release_file.h"

namespace tarvo {
namespace {

// "serial " and 19 digits and a line feed, with room to spare; anything longer is not a serial.
constexpr std::uint64_t kKeptSerialLimit = 64;

}  // namespace

Result<std::optional<std::uint64_t>> read_kept_serial(const std::filesystem::path& repair_dir) {
    auto content = platform::read_whole_file_up_to(repair_dir / kKeptSerialFile, kKeptSerialLimit);
    if (!content) {
        if (platform::is_not_found(content.error())) return std::optional<std::uint64_t>();
        return failed(with_context<FailureCode::ReleaseSerialDamaged>(content.error()));
    }
    if (!*content) return failed(with_context<FailureCode::ReleaseSerialDamaged>(fail("file too large")));
    std::string_view text = **content;
    if (!text.ends_with('\n'))
        return failed(with_context<FailureCode::ReleaseSerialDamaged>(fail("no line feed at the end")));
    // Takes off one line feed only. A second one, or a carriage return as in "serial 7\r\n", stays
    // in the number's field and fails its digit check.
    text.remove_suffix(1);
    auto serial = parse_serial_line(text);
    if (!serial) return failed(with_context<FailureCode::ReleaseSerialDamaged>(std::move(serial.error())));
    return std::optional<std::uint64_t>(*serial);
}

Status keep_serial(const std::filesystem::path& repair_dir, std::uint64_t serial) {
    if (auto written = write_file_atomic(repair_dir / kKeptSerialFile, serial_line(serial) + "\n"); !written)
        return failed(with_context<FailureCode::ReleaseSerialSave>(std::move(written.error())));
    return {};
}

}  // namespace tarvo
