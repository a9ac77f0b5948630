#include "grf/common/grf_error.h"

#include <string>
#include <utility>

#include "platform/os_error.h"

namespace grf {

ErrorCause os_error_cause(std::int32_t code, std::string_view operation, const std::filesystem::path& path) {
    return ErrorCause{tarvo::platform::os_error_message(code) + " (os error " + std::to_string(code) + ")", code,
                      std::string(operation), path};
}

GrfError::GrfError(GrfErrorKind kind, std::string message, std::optional<ErrorCause> cause)
    : kind_(kind), message_(std::move(message)), cause_(std::move(cause)) {}

GrfError GrfError::io(ErrorCause cause) { return GrfError(GrfErrorKind::IoError, {}, std::move(cause)); }

GrfError GrfError::header_write(ErrorCause cause) {
    return GrfError(GrfErrorKind::HeaderWriteError, {}, std::move(cause));
}

GrfError GrfError::field_overflow(ErrorCause cause) {
    return GrfError(GrfErrorKind::FieldOverflowError, {}, std::move(cause));
}

GrfError GrfError::parsing(std::string message) {
    return GrfError(GrfErrorKind::ParsingError, std::move(message), std::nullopt);
}

GrfError GrfError::entry_not_found() { return GrfError(GrfErrorKind::EntryNotFound, {}, std::nullopt); }

GrfError GrfError::invalid_content(std::string message) {
    return GrfError(GrfErrorKind::InvalidContent, std::move(message), std::nullopt);
}

GrfError GrfError::serialization(std::string message) {
    return GrfError(GrfErrorKind::SerializationError, std::move(message), std::nullopt);
}

GrfError GrfError::dyn_alloc() { return GrfError(GrfErrorKind::DynAllocError, {}, std::nullopt); }

std::string GrfError::text() const {
    switch (kind_) {
        case GrfErrorKind::IoError: return "io error: " + cause_->text;
        case GrfErrorKind::HeaderWriteError: return "failed to write GRF header: " + cause_->text;
        case GrfErrorKind::FieldOverflowError: return "int conversion error: " + cause_->text;
        case GrfErrorKind::ParsingError: return "failed to parse archive: " + message_;
        case GrfErrorKind::EntryNotFound: return "failed to find file entry";
        case GrfErrorKind::InvalidContent: return "failed to read content: " + message_;
        case GrfErrorKind::SerializationError: return "failed to serialize data: " + message_;
        case GrfErrorKind::DynAllocError: return "dyn_alloc error";
    }
    std::unreachable();
}

}  // namespace grf
