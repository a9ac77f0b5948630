#pragma once
// What the loopback patch host served, from its access log (nginx's default format): each
// request's path and the bytes of the body sent for it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ServedRequest {
    std::string path;
    std::uint64_t body_bytes;
};

// The log's length now, to read what is served after it.
std::uint64_t access_log_end(const std::filesystem::path& log);

// The requests logged from byte `from` on; a line not in the default format is skipped.
std::vector<ServedRequest> served_since(const std::filesystem::path& log, std::uint64_t from);

}  // namespace bench
