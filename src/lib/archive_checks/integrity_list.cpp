/*
 * Checks an archive against the CRC-32 list it carries. The list is decoded from Windows-1252 and
 * parsed into a map from name to checksum, which is then compared with the archive's table and
 * finally with the inflated contents. A list that cannot be read or parsed is an error, while a
 * well-formed list that disagrees with the archive is a mismatch.
 */
#include "archive_checks/integrity_list.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "grf/common/windows_1252.h"

namespace tarvo {
namespace {

using CrcRows = std::unordered_map<std::string, std::uint32_t>;

// The content's lines: split at each line feed, which is removed together with a carriage return
// just before it. A final line feed does not start another line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. A blank line in the middle is kept as
    // an empty view, which parse_rows refuses for want of "=".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        // A last line without a feed is kept as it stands, so a carriage return at its end stays
        // and makes the CRC nine characters long.
        if (feed == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, feed);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(feed + 1);
    }
    return lines;
}

std::optional<std::uint32_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    return std::nullopt;
}

// Eight hexadecimal digits, most significant first, optionally after "0x".
std::optional<std::uint32_t> parse_crc(std::string_view value) {
    if (value.size() < 2) return std::nullopt;
    if (value.starts_with("0x")) value.remove_prefix(2);
    // Only a lowercase "0x" was removed, so "0X0000001F" still has ten characters and is refused.
    if (value.size() != 8) return std::nullopt;
    std::uint32_t crc = 0;
    for (const char c : value) {
        const auto digit = hex_digit(c);
        if (!digit) return std::nullopt;
        // Each digit takes four bits, so eight fill the 32 exactly. In "0000001F" the 1 becomes 16
        // and the F makes it 31.
        crc = (crc << 4) | *digit;
    }
    return crc;
}

grf::GrfResult<CrcRows> parse_rows(std::string_view text) {
    CrcRows rows;
    for (const std::string_view line : lines_of(text)) {
        // Split at the first "=": a name that contains one leaves the rest in the value, where "="
        // is not a hexadecimal digit and the row is refused.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::unexpected(grf::GrfError::parsing("Malformed integrity row"));
        const std::string_view name = line.substr(0, equals);
        const auto crc = parse_crc(line.substr(equals + 1));
        if (name.empty() || !crc) return std::unexpected(grf::GrfError::parsing("Malformed integrity name/hash"));
        // The name is copied into the map, so the rows do not depend on the decoded text, which is
        // a temporary in verify_integrity_list.
        if (!rows.emplace(std::string(name), *crc).second)
            return std::unexpected(grf::GrfError::parsing("Duplicate integrity row"));
    }
    return rows;
}

// zlib takes the length as uInt, which may be narrower than size_t, so large content is fed in
// pieces with the running CRC carried over. Empty content gives 0.
std::uint32_t crc32_of(const grf::Bytes& content) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < content.size()) {
        const std::size_t piece = std::min<std::size_t>(content.size() - done, std::numeric_limits<uInt>::max());
        crc = crc32(crc, content.data() + done, static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<std::uint32_t>(crc);
}

// Every delivered entry (not a removal, not the list itself) must have exactly one row.
bool names_match(const grf::ThorArchive& archive, const CrcRows& rows) {
    std::size_t delivered = 0;
    for (const auto& [name, entry] : archive.entries()) {
        if (entry.is_removed || name == kIntegrityListName) continue;
        ++delivered;
        if (!rows.contains(name)) return false;
    }
    // Each delivered name was found, so equal counts mean no row is left over. With files a and b
    // and rows a, b and c, 2 differs from 3.
    return delivered == rows.size();
}

}  // namespace

grf::GrfResult<IntegrityOutcome> verify_integrity_list(grf::ThorArchive& archive) {
    const auto list = archive.read_entry(kIntegrityListName);
    if (!list) return std::unexpected(list.error());
    const auto rows = parse_rows(grf::decode_windows_1252(*list));
    if (!rows) return std::unexpected(rows.error());

    // Names are compared first, as that needs only the table and no inflating.
    if (!names_match(archive, *rows)) return IntegrityOutcome::IntegrityMismatch;
    grf::ThorReadBuffers buffers;
    for (const auto& [name, expected] : *rows) {
        // Any failure to read a listed entry counts as a mismatch, not as an error of the list.
        if (!archive.read_entry(name, buffers) || crc32_of(buffers.content) != expected)
            return IntegrityOutcome::IntegrityMismatch;
    }
    return IntegrityOutcome::IntegrityPassed;
}

}  // namespace tarvo
