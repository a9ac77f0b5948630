/*
 * Walks the change list once on the calling thread, removing entries directly and fetching each
 * compressed source just before the builder stores it. Changes made before a failure stay in the
 * builder, and finishing the archive is left to the caller.
 */
#include "grf/builder/grf_changes.h"

#include <utility>

namespace grf {
namespace {

std::unexpected<GrfChangeFailure> failed(std::size_t index, GrfChangeStep step, GrfError error) {
    return std::unexpected(GrfChangeFailure{index, step, std::move(error)});
}

}  // namespace

std::expected<void, GrfChangeFailure> apply_grf_changes(GrfBuilder& builder, std::span<const GrfChange> changes,
                                                        unsigned workers) {
    SourcesAhead ahead(changes, workers);
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const GrfChange& change = changes[index];
        if (!change.source) {
            if (auto removed = builder.remove_file(change.name); !removed)
                return failed(index, GrfChangeStep::Remove, std::move(removed.error()));
            continue;
        }
        // Called once per change with a source, in list order, because results are handed out by
        // order and not looked up by index.
        auto compressed = ahead.take(index);
        if (!compressed) return std::unexpected(std::move(compressed.error()));
        if (auto added = builder.add_compressed(change.name, std::move(*compressed)); !added)
            return failed(index, GrfChangeStep::Add, std::move(added.error()));
    }
    return {};
}

}  // namespace grf
