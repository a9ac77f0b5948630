/*
 * Works in two calls around a run: access_log_end notes the log's length beforehand, and
 * served_since later seeks to that offset and parses what was appended, line by line. Lines that
 * parse_line cannot split are dropped without notice, so the result may hold fewer requests than
 * the log gained lines.
 */
#include "access_log.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>

namespace bench {
namespace {

// `... "GET /path HTTP/1.1" 200 1234 "referer" "agent"`: the path and the body's bytes.
std::optional<ServedRequest> parse_line(std::string_view line) {
    const std::size_t request = line.find('"');
    if (request == std::string_view::npos) return std::nullopt;
    const std::size_t path = line.find(' ', request);
    const std::size_t request_end = line.find('"', request + 1);
    if (path == std::string_view::npos || request_end == std::string_view::npos || path > request_end)
        return std::nullopt;
    const std::size_t path_end = line.find(' ', path + 1);
    if (path_end == std::string_view::npos || path_end > request_end) return std::nullopt;
    // After the request: a space, the status, a space, the body's bytes.
    const std::size_t bytes = line.find(' ', request_end + 2);
    // Starting two past the closing quote skips the space before the status, so in `" 200 1234`
    // the space found is the one before 1234.
    if (bytes == std::string_view::npos) return std::nullopt;
    std::uint64_t body = 0;
    const char* start = line.data() + bytes + 1;
    if (std::from_chars(start, line.data() + line.size(), body).ec != std::errc()) return std::nullopt;
    return ServedRequest{std::string(line.substr(path + 1, path_end - path - 1)), body};
}

}  // namespace

std::uint64_t access_log_end(const std::filesystem::path& log) {
    std::error_code missing;
    const auto size = std::filesystem::file_size(log, missing);
    // A log that does not exist yet counts as empty, so a later read starts at its first byte.
    return missing ? 0 : size;
}

std::vector<ServedRequest> served_since(const std::filesystem::path& log, std::uint64_t from) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<ServedRequest> served;
    for (std::string line; std::getline(in, line);)
        if (auto request = parse_line(line)) served.push_back(std::move(*request));
    return served;
}

}  // namespace bench
