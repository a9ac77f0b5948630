#pragma once
// The highest release serial this client has accepted, kept in the working folder so that an
// older signed release served again is refused.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "failures/failure.h"

namespace tarvo {

// "release-serial.txt" in the working folder: "serial {n}\n" and nothing else.
inline constexpr std::string_view kKeptSerialFile = "release-serial.txt";

// The kept serial, or nothing when no release was accepted yet (the file does not exist). A file
// that cannot be read or does not hold exactly that form is "RELEASE_SERIAL_DAMAGED" over what
// went wrong: a damaged copy never counts as none, or removing it would let an old release back.
Result<std::optional<std::uint64_t>> read_kept_serial(const std::filesystem::path& repair_dir);

// Replaces the kept serial durably ("RELEASE_SERIAL_SAVE" over the write's failure).
Status keep_serial(const std::filesystem::path& repair_dir, std::uint64_t serial);

}  // namespace tarvo
