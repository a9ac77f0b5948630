#pragma once
// The last line of defence around the run.

#include <functional>

#include "failures/failure.h"

namespace tarvo {

// Calls `run` and returns its outcome. A fault that escapes it (an exception of any kind: a broken
// invariant, exhausted memory) becomes the failure "UNEXPECTED_PANIC: ...", so that the program
// still logs it, tells the user how to recover and ends with its own exit code.
Status run_guarded(const std::function<Status()>& run);

}  // namespace tarvo
