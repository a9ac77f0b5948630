/*
 * Opens an archive through open_validated_grf and serves its entries by name. open moves the
 * validated file and table into the object; get_entry and read_entry both look names up in that
 * table, and read_entry also reads the stored bytes and inflates them. The extents were checked at
 * opening, so reading relies on those bounds.
 */
#include "grf/reader/grf_archive.h"

#include <utility>

#include "grf/common/zlib_stream.h"

namespace grf {

GrfResult<GrfArchive> GrfArchive::open(const std::filesystem::path& path) {
    auto validated = open_validated_grf(path);
    if (!validated) return std::unexpected(std::move(validated.error()));
    return GrfArchive(std::move(*validated));
}

GrfArchive::GrfArchive(ValidatedGrf validated)
    : file_(std::move(validated.file)),
      version_(validated.version),
      table_offset_(validated.table_offset),
      file_count_(validated.file_count),
      table_(std::move(validated.table)) {}

std::optional<GrfEntry> GrfArchive::get_entry(std::string_view name) const {
    const auto found = table_.find(name);
    if (!found) return std::nullopt;
    return table_.entry(*found);
}

GrfResult<Bytes> GrfArchive::read_entry(std::string_view name) {
    const auto found = table_.find(name);
    if (!found) return std::unexpected(GrfError::entry_not_found());
    // record leaves the name undecoded, since only sizes and offset are needed here.
    const GrfRecord entry = table_.record(*found);
    if (entry.real_size == 0) return Bytes{};

    if (auto sought = file_.seek(entry.offset); !sought) return std::unexpected(std::move(sought.error()));
    Bytes stored(entry.aligned_size);
    auto read = file_.read_up_to(stored);
    if (!read) return std::unexpected(std::move(read.error()));
    // After a short read only the bytes obtained are inflated, so a cut stream surfaces as an
    // inflater error.
    stored.resize(*read);

    // The extra byte exposes overlong content: it yields real_size + 1 bytes and fails the
    // comparison below.
    auto content = inflate_zlib(stored, std::size_t{entry.real_size} + 1);
    if (!content) return std::unexpected(GrfError::io(std::move(content.error())));
    if (content->size() != entry.real_size) {
        return std::unexpected(GrfError::parsing("Decompressed content is not as expected"));
    }
    return std::move(*content);
}

}  // namespace grf
