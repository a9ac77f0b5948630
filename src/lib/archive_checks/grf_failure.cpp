/*
 * Flattens an archive library error and its optional cause into a failure chain of one or two
 * links, outermost first.
 */
#include "archive_checks/grf_failure.h"

namespace tarvo {

platform::OsError os_error_of(const grf::ErrorCause& cause) {
    // A cause without a code becomes code 0; grf_failure asks only when there is one.
    return platform::OsError{cause.os_code.value_or(0), cause.operation, cause.path};
}

Failure grf_failure(const grf::GrfError& error) {
    std::vector<FailureLink> links{FailureLink{error.text(), std::nullopt, std::nullopt}};
    if (const auto& cause = error.cause()) {
        if (cause->os_code)
            links.push_back(os_error_link(os_error_of(*cause)));
        else
            links.push_back(FailureLink{cause->text, std::nullopt, std::nullopt});
    }
    return Failure(std::move(links));
}

}  // namespace tarvo
