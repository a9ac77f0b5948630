#pragma once
// Refusal of paths that are, or lie below, a link or any other reparse point.

#include <filesystem>

#include "failures/failure.h"

namespace tarvo {

// Walks from `path` up through every parent to the root, reading each entry's own metadata
// without following it. Entries that do not exist are passed over. Fails with "PATH_LINK" for
// a link (name-surrogate reparse point), "PATH_REPARSE: junction nao permitido" for any other
// reparse point, "PATH_METADATA" (system error beneath) when an entry cannot be queried.
Status ensure_no_links(const std::filesystem::path& path);

}  // namespace tarvo
