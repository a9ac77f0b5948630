#include "fault_guard.h"

namespace tarvo {

Status run_guarded(const std::function<Status()>& run) {
    try {
        return run();
    } catch (...) {
        return failed(fail<FailureCode::UnexpectedPanic>());
    }
}

}  // namespace tarvo
