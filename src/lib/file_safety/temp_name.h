#pragma once
// Unique names for temporary files and folders: random names tried until an exclusive creation
// succeeds.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "platform/os_error.h"

namespace tarvo {

// Attempts made before giving up on a folder full of taken names.
inline constexpr std::uint32_t kTempNameAttempts = 65536;

// `prefix` followed by 6 characters drawn uniformly from A-Z, a-z and 0-9 by the calling
// thread's fast (not cryptographic) generator.
std::string draw_temp_name(std::string_view prefix);
// Sets the calling thread's generator to a known state.
void seed_temp_names(std::uint64_t seed);
// Reseeds the calling thread's generator from the system random source; keeps the current state
// when that source fails.
void reseed_temp_names_from_system();

// Runs `create` on `folder` (made absolute against the current folder when relative) joined
// with prefix + 6 random characters until it succeeds, drawing a new name
// whenever the name is taken; the generator is reseeded before the 4th attempt. Returns the path
// created. Another error of `create` fails at once as that system error followed by
// " at path {path tried}"; after kTempNameAttempts taken names the failure is an already-exists
// error reading "too many temporary files exist at path {folder}".
Result<std::filesystem::path> create_with_unique_name(
    const std::filesystem::path& folder, std::string_view prefix,
    const std::function<std::expected<void, platform::OsError>(const std::filesystem::path&)>& create);

}  // namespace tarvo
