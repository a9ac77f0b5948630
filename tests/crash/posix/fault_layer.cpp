#include "crash/fault_layer.h"

#include <cerrno>

namespace tarvo::test {

std::span<const FailureKind> failure_kinds() {
    static constexpr FailureKind kKinds[] = {{"eio", EIO}, {"enospc", ENOSPC}, {"eacces", EACCES}};
    return kKinds;
}

FaultLayer file_gate_layer() { return {TARVO_CRASH_RUN_PROGRAM, {}}; }

FaultLayer preloaded_library_layer() {
    return {TARVO_UNMODIFIED_RUN_PROGRAM,
            {{"LD_PRELOAD", TARVO_CRASH_INTERPOSER},
             // The sanitizer runtime would insist on coming first in the library list.
             {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
}

}  // namespace tarvo::test
