#pragma once
// The release file the staff sign, "release.txt": UTF-8, every line ended by "\n", at most 1 MiB.
//
//   tarvo-release 1
//   serial <1 to 2^63-1; grows with every release the staff sign>
//   patch <index> <file name> <size> <sha256>          one per archive of the patch list, in order
//   client-manifest <index> <size> <sha256>            optional, once, last
//
// Fields are separated by one space; numbers are decimal without sign or leading zeros; digests
// are 64 lower-case hexadecimal digits. The file is a contract with releases already signed: it
// changes only with a new version on its first line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures/failure.h"

namespace tarvo {

inline constexpr std::string_view kReleaseFile = "release.txt";
inline constexpr std::string_view kReleaseSignatureFile = "release.txt.sig";
inline constexpr std::uint64_t kReleaseSizeLimit = 1048576;
inline constexpr std::uint64_t kReleaseSerialMax = 9223372036854775807;

struct ReleasePatch {
    std::uint64_t index;
    std::string name;
    std::uint64_t size;
    std::string sha256;

    friend bool operator==(const ReleasePatch&, const ReleasePatch&) = default;
};

struct ReleaseClientManifest {
    std::uint64_t index;
    std::uint64_t size;
    std::string sha256;

    friend bool operator==(const ReleaseClientManifest&, const ReleaseClientManifest&) = default;
};

// At least one patch; indexes strictly ascending, names valid patch names and unique, sizes from 1
// byte to the largest download accepted.
struct Release {
    std::uint64_t serial;
    std::vector<ReleasePatch> patches;
    std::optional<ReleaseClientManifest> client_manifest;

    friend bool operator==(const Release&, const Release&) = default;
};

// Reads the whole file. Larger than 1 MiB: "RELEASE_SIZE_LIMIT"; the first line that breaks the
// form: "RELEASE_LINE: linha {n} invalida" over what broke.
Result<Release> parse_release(std::string_view text);

// The file's exact bytes for `release`, which parse_release reads back as it is.
std::string render_release(const Release& release);

// The serial line alone, "serial {n}", without its line feed.
Result<std::uint64_t> parse_serial_line(std::string_view line);
std::string serial_line(std::uint64_t serial);

}  // namespace tarvo
