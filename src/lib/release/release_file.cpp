/*
 * Turns the release text into a Release and back. parse_release cuts the text at line feeds and
 * hands each line to a ReleaseReader, which uses its line count and what it has gathered so far to
 * decide which form the line must have. The first failure ends the reading and carries the number
 * of its line. The serial line has its own functions, which the kept serial shares, so both places
 * accept the same spelling.
 */
#include "release/release_file.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "server/download.h"
#include "server/manifest.h"

namespace tarvo {
namespace {

constexpr std::string_view kHeaderLine = "tarvo-release 1";
constexpr std::string_view kSerialWord = "serial";
constexpr std::string_view kPatchWord = "patch";
constexpr std::string_view kClientManifestWord = "client-manifest";

// The fields of a line split at single spaces; an empty field (two spaces, a space at either
// end) stays empty and so fails whatever reads it.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        // For the last field `space` is npos, and substr cuts the oversized count down to the end
        // of the line. "patch 3 " gives "patch", "3" and an empty field; an empty line gives one
        // empty field, so fields[0] always exists.
        const std::size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos) return fields;
        start = space + 1;
    }
}

// Decimal digits without sign or leading zero, from 1 to `max`.
Result<std::uint64_t> parse_number(std::string_view field, std::uint64_t max, std::string_view what) {
    std::uint64_t value = 0;
    const bool digits_only = !field.empty() && std::ranges::all_of(field, [](char c) { return c >= '0' && c <= '9'; });
    // The digit test comes first because front() needs a non-empty field. "0" and "007" fall to
    // the leading-zero test, and a number too big for 64 bits makes from_chars report an error
    // before `value` is compared with `max`.
    if (!digits_only || field.front() == '0' ||
        std::from_chars(field.data(), field.data() + field.size(), value).ec != std::errc() || value > max)
        return failed(fail(std::string(what) + " is not a decimal number from 1 to " + std::to_string(max)));
    return value;
}

// Upper-case digits are refused, so a digest has one spelling and can be compared as plain text.
Result<std::string> parse_digest(std::string_view field) {
    const bool lower_hex =
        std::ranges::all_of(field, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (field.size() != 64 || !lower_hex) return failed(fail("sha256 is not 64 lower-case hexadecimal digits"));
    return std::string(field);
}

// The count is checked before any field is indexed. It also refuses a file name with a space in
// it, which would split into more than five fields.
Result<ReleasePatch> parse_patch_line(const std::vector<std::string_view>& fields) {
    if (fields.size() != 5) return failed(fail("a patch line has five fields"));
    auto index = parse_number(fields[1], std::numeric_limits<std::uint64_t>::max(), "index");
    if (!index) return failed(std::move(index.error()));
    if (!is_valid_patch_name(fields[2])) return failed(fail("file name breaks the patch name rule"));
    auto size = parse_number(fields[3], kDownloadLengthLimit, "size");
    if (!size) return failed(std::move(size.error()));
    auto sha256 = parse_digest(fields[4]);
    if (!sha256) return failed(std::move(sha256.error()));
    return ReleasePatch{*index, std::string(fields[2]), *size, std::move(*sha256)};
}

// Differs from a patch line in having no file name, so size and digest sit one field earlier.
Result<ReleaseClientManifest> parse_client_manifest_line(const std::vector<std::string_view>& fields) {
    if (fields.size() != 4) return failed(fail("a client-manifest line has four fields"));
    auto index = parse_number(fields[1], std::numeric_limits<std::uint64_t>::max(), "index");
    if (!index) return failed(std::move(index.error()));
    auto size = parse_number(fields[2], kDownloadLengthLimit, "size");
    if (!size) return failed(std::move(size.error()));
    auto sha256 = parse_digest(fields[3]);
    if (!sha256) return failed(std::move(sha256.error()));
    return ReleaseClientManifest{*index, *size, std::move(*sha256)};
}

// Reads the lines in order; what a line may be depends on the lines before it.
class ReleaseReader {
public:
    // Lines must be passed in file order, without their line feed, and reading must stop at the
    // first failure.
    Status read_line(std::string_view line) {
        // Counted before the line is judged, so a failure names the current line, starting from 1.
        ++line_number_;
        const std::vector<std::string_view> fields = fields_of(line);
        if (line_number_ == 1) {
            if (line != kHeaderLine) return refuse("first line is not '" + std::string(kHeaderLine) + "'");
            return {};
        }
        if (line_number_ == 2) {
            auto serial = parse_serial_line(line);
            if (!serial) return failed(with_context<FailureCode::ReleaseLine>(std::move(serial.error()), line_number_));
            release_.serial = *serial;
            return {};
        }
        // Tested before the keyword, so a second client-manifest line is refused just like a patch
        // line after the first one.
        if (release_.client_manifest) return refuse("nothing may follow the client-manifest line");
        if (fields[0] == kPatchWord) return add_patch(fields);
        // A client-manifest line before any patch does not enter here and ends at the refusal
        // below with "a patch line expected".
        if (fields[0] == kClientManifestWord && !release_.patches.empty()) {
            auto manifest = parse_client_manifest_line(fields);
            if (!manifest)
                return failed(with_context<FailureCode::ReleaseLine>(std::move(manifest.error()), line_number_));
            release_.client_manifest = std::move(*manifest);
            return {};
        }
        return refuse(release_.patches.empty() ? "a patch line expected" : "a patch or client-manifest line expected");
    }

    // The line after the last one read, which has no line feed and so cuts the file short.
    Failure unended_line() {
        ++line_number_;
        return with_context<FailureCode::ReleaseLine>(fail("the line has no line feed"), line_number_);
    }

    Result<Release> finish() {
        if (!release_.patches.empty()) return std::move(release_);
        ++line_number_;
        const char* missing = line_number_ == 1   ? "the first line is missing"
                              : line_number_ == 2 ? "the serial line is missing"
                                                  : "the release lists no patch";
        return failed(with_context<FailureCode::ReleaseLine>(fail(missing), line_number_));
    }

private:
    Status add_patch(const std::vector<std::string_view>& fields) {
        auto patch = parse_patch_line(fields);
        if (!patch) return failed(with_context<FailureCode::ReleaseLine>(std::move(patch.error()), line_number_));
        // Indexes must rise but may leave gaps: after 5, both 5 and 4 are refused while 9 is
        // accepted.
        if (!release_.patches.empty() && patch->index <= release_.patches.back().index)
            return refuse("patch index repeated or out of order");
        // Distinct indexes do not rule out a repeated name, hence the set. It stores its own copy,
        // which leaves patch->name intact for the move below.
        if (!names_.insert(patch->name).second) return refuse("patch file name repeated");
        release_.patches.push_back(std::move(*patch));
        return {};
    }

    // Returns the bare unexpected value, which converts to the Status of read_line and add_patch
    // alike.
    std::unexpected<Failure> refuse(const std::string& reason) const {
        return failed(with_context<FailureCode::ReleaseLine>(fail(reason), line_number_));
    }

    // The number of the last line read, 0 before the first.
    std::uint64_t line_number_ = 0;
    // Filled line by line; it meets the rules of Release only once finish has returned it.
    Release release_{};
    std::unordered_set<std::string> names_;
};

}  // namespace

Result<std::uint64_t> parse_serial_line(std::string_view line) {
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() != 2 || fields[0] != kSerialWord) return failed(fail("a serial line is 'serial' and a number"));
    return parse_number(fields[1], kReleaseSerialMax, "serial");
}

// Does not check the range: 0 would be written here but refused by parse_serial_line.
std::string serial_line(std::uint64_t serial) { return std::string(kSerialWord) + " " + std::to_string(serial); }

Result<Release> parse_release(std::string_view text) {
    // Repeats the limit of verify_release for callers that come here directly.
    if (text.size() > kReleaseSizeLimit) return failed(fail<FailureCode::ReleaseSizeLimit>());
    ReleaseReader reader;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // A last line without its line feed is a file cut short.
        if (end == std::string_view::npos) return failed(reader.unended_line());
        // The line feed is left out but a carriage return is not, so a file with "\r\n" endings
        // already fails on its first line. A blank line is passed on as an empty one and refused
        // too.
        if (auto read = reader.read_line(rest.substr(0, end)); !read) return failed(std::move(read.error()));
        rest.remove_prefix(end + 1);
    }
    return reader.finish();
}

// Writes the fields without checking them, in the order the reader demands. The text reads back
// only if `release` already keeps the rules stated for Release and its total size stays within the
// limit.
std::string render_release(const Release& release) {
    std::string text = std::string(kHeaderLine) + "\n" + serial_line(release.serial) + "\n";
    for (const ReleasePatch& patch : release.patches)
        text += std::string(kPatchWord) + " " + std::to_string(patch.index) + " " + patch.name + " " +
                std::to_string(patch.size) + " " + patch.sha256 + "\n";
    if (const auto& manifest = release.client_manifest)
        text += std::string(kClientManifestWord) + " " + std::to_string(manifest->index) + " " +
                std::to_string(manifest->size) + " " + manifest->sha256 + "\n";
    return text;
}

}  // namespace tarvo
