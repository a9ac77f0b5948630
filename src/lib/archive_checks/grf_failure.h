#pragma once
// The archive library's errors as links of the system's failure chain.

#include "failures/failure.h"
#include "grf/common/grf_error.h"

namespace tarvo {

// The error's displayed text as one link, followed by its cause: a system error becomes an
// OS-error link with its code, any other cause a link of its own text.
Failure grf_failure(const grf::GrfError& error);

// A system error cause of the archive library as the tool's OS error, with its call and path.
platform::OsError os_error_of(const grf::ErrorCause& cause);

}  // namespace tarvo
