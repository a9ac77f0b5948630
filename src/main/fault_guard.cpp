#include "fault_guard.h"

namespace tarvo {

Status run_guarded(const std::function<Status()>& run) {
    try {
        return run();
    } catch (...) {
        return failed(fail("UNEXPECTED_PANIC: operacao interrompida; conserve backups e execute novamente para recuperar"));
    }
}

}  // namespace tarvo
