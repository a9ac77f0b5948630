#pragma once
// The one error value of the archive library.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace grf {

// The error that an IoError, HeaderWriteError or FieldOverflowError wraps: a system error (with
// its code and where it happened), an inflater error or a conversion error. It is the next link of
// a failure chain.
struct ErrorCause {
    std::string text;
    std::optional<std::int32_t> os_code;
    // For a system error: the failing call by the short name the tool's file layer gives the same
    // call ("open_read", "read", "write", ...), and the path of the file it was made on.
    std::string operation = {};
    std::filesystem::path path = {};

    friend bool operator==(const ErrorCause&, const ErrorCause&) = default;
};

// A system error as a cause: "{message} (os error {code})" with the system's message for the code,
// failing `operation` on `path`.
ErrorCause os_error_cause(std::int32_t code, std::string_view operation = {}, const std::filesystem::path& path = {});

enum class GrfErrorKind {
    IoError,
    HeaderWriteError,
    FieldOverflowError,
    ParsingError,
    EntryNotFound,
    InvalidContent,
    SerializationError,
    DynAllocError,
};

class GrfError {
public:
    static GrfError io(ErrorCause cause);
    static GrfError header_write(ErrorCause cause);
    static GrfError field_overflow(ErrorCause cause);
    static GrfError parsing(std::string message);
    static GrfError entry_not_found();
    static GrfError invalid_content(std::string message);
    static GrfError serialization(std::string message);
    static GrfError dyn_alloc();

    GrfErrorKind kind() const { return kind_; }
    // The message carried by ParsingError, InvalidContent and SerializationError; empty otherwise.
    const std::string& message() const { return message_; }
    // The wrapped error of IoError, HeaderWriteError and FieldOverflowError; absent otherwise.
    const std::optional<ErrorCause>& cause() const { return cause_; }
    // The text the error displays, e.g. "failed to parse archive: Invalid THOR header mode".
    std::string text() const;

    friend bool operator==(const GrfError&, const GrfError&) = default;

private:
    GrfError(GrfErrorKind kind, std::string message, std::optional<ErrorCause> cause);

    GrfErrorKind kind_;
    std::string message_;
    std::optional<ErrorCause> cause_;
};

template <typename T>
using GrfResult = std::expected<T, GrfError>;
using GrfStatus = std::expected<void, GrfError>;

}  // namespace grf
