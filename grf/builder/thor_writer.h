#pragma once
// Writes a THOR patch archive in table mode from a list of changes: every addition an entry
// whose content is a source file, every removal a removal entry, and the integrity list
// "data.integrity" with the CRC-32 of every delivered entry, taken from the same reads that were
// compressed. Sources are compressed on a pool of workers; entries are stored in the order of
// their stored names, so that the same changes always give the same bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grf/builder/compression_queue.h"
#include "grf/builder/sources_ahead.h"
#include "grf/common/bytes.h"
#include "grf/common/grf_error.h"

namespace grf {

// The entry that carries the integrity list.
inline constexpr std::string_view kThorIntegrityListName = "data.integrity";

struct ThorPatch {
    // A merging patch goes into the GRF archive `target_grf` (UTF-8 text, at most 255 bytes);
    // otherwise its entries are loose files and the target is empty.
    bool use_grf_merging = false;
    std::string target_grf;
    // Names are text, stored as their Windows-1252 bytes.
    std::vector<GrfChange> changes;
};

struct ThorWriteFailure {
    // The change the failure concerns; none for the archive as a whole.
    std::optional<std::size_t> change;
    GrfError error;
};

// The bytes under which `name` is stored, or a SerializationError when it cannot be: a name that
// is empty, longer than 255 bytes once encoded, or holds a character Windows-1252 has no byte
// for; a name with "=", a carriage return or a line feed, which no row of the integrity list
// can hold; the name of the integrity list itself.
GrfResult<Bytes> thor_entry_name_bytes(std::string_view name);

// Writes the archive into the file at `path`, which must exist and be empty (its creator keeps
// it, flushes it and renames it into place). Nothing is written when a name, the target or the
// number of changes cannot be stored; a source that cannot be read, an entry above the format's
// size limit and an archive whose positions do not fit its fields stop the writing with the file
// left incomplete.
std::expected<void, ThorWriteFailure> write_thor_archive(const std::filesystem::path& path, const ThorPatch& patch,
                                                         unsigned workers = compression_workers());

}  // namespace grf
