#pragma once
// The CRC-32 list that a patch archive may carry as its entry "data.integrity".

#include "grf/common/grf_error.h"
#include "grf/reader/thor_archive.h"

namespace tarvo {

// The name of the list entry inside an archive.
inline constexpr const char* kIntegrityListName = "data.integrity";

enum class IntegrityOutcome {
    // The list names exactly the delivered entries and every CRC-32 matches.
    IntegrityPassed,
    // Wrong set of names, an unreadable listed entry, or a CRC-32 that differs.
    IntegrityMismatch,
};

// Checks the archive against its list. The caller runs it only when the archive has the list
// entry. An error means the list itself could not be read or parsed.
grf::GrfResult<IntegrityOutcome> verify_integrity_list(grf::ThorArchive& archive);

}  // namespace tarvo
