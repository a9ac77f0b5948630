#pragma once
// A list of additions and removals made to a GRF archive in order, with the sources compressed
// ahead on every core while the builder places and writes them one after another. The archive
// comes out byte for byte as if each change had been made with add_file or remove_file in turn.

#include <cstddef>
#include <expected>
#include <span>

#include "grf/builder/compression_queue.h"
#include "grf/builder/grf_builder.h"
#include "grf/builder/sources_ahead.h"
#include "grf/common/grf_error.h"

namespace grf {

// Makes the changes in order and stops at the first that fails; changes after it are not made.
// At most `workers` threads compress (at least one), and the compressed output waiting to be
// written stays within 64 MiB, or the one source being waited for when it alone is larger.
std::expected<void, GrfChangeFailure> apply_grf_changes(GrfBuilder& builder, std::span<const GrfChange> changes,
                                                        unsigned workers = compression_workers());

}  // namespace grf
