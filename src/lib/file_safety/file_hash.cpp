#include "file_safety/file_hash.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/file.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace tarvo {

Result<std::string> sha256_file(const std::filesystem::path& path) {
    auto file = open_for_hashing(path);
    if (!file) return failed(file.error());
    return sha256_open_file(*file);
}

Result<platform::File> open_for_hashing(const std::filesystem::path& path) {
    auto file = platform::File::open_read(path);
    if (!file) return failed(with_context<FailureCode::HashOpen>(file.error(), platform::path_to_text(path)));
    return std::move(*file);
}

Result<std::string> sha256_open_file(platform::File& file) {
    platform::Sha256 digest;
    if (auto hashed = hash_file_start(file, std::numeric_limits<std::uint64_t>::max(), digest); !hashed)
        return failed(std::move(hashed.error()));
    return digest.finish_hex();
}

Result<std::uint64_t> hash_file_start(platform::File& file, std::uint64_t limit, platform::Sha256& digest) {
    if (auto sought = file.seek(0); !sought) return failed(fail_os(sought.error()));
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(limit, kHashBufferSize)));
    std::uint64_t hashed = 0;
    while (hashed < limit) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(limit - hashed, buffer.size()));
        const auto count = file.read(std::span(buffer).first(wanted));
        if (!count) return failed(fail_os(count.error()));
        if (*count == 0) break;
        digest.update(std::span(buffer).first(*count));
        hashed += *count;
    }
    return hashed;
}

Sha256InProgress start_sha256_open_file(platform::File& file) {
    const auto size = file.size();
    // Where no thread can be started, the hashing is left to finish.
    const auto policy =
        size && *size >= kHashBesideMinimum ? std::launch::async | std::launch::deferred : std::launch::deferred;
    Sha256InProgress hashing;
    hashing.digest_ = std::async(policy, [&file] { return sha256_open_file(file); });
    return hashing;
}

Result<Sha256InProgress> start_sha256_file(const std::filesystem::path& path) {
    auto file = open_for_hashing(path);
    if (!file) return failed(file.error());
    auto opened = std::make_unique<platform::File>(std::move(*file));
    Sha256InProgress hashing = start_sha256_open_file(*opened);
    hashing.opened_ = std::move(opened);
    return hashing;
}

Result<std::string> Sha256InProgress::finish() && {
    auto digest = digest_.get();
    // The caller's next steps may replace the file, which an open handle could stand in the way of.
    opened_.reset();
    return digest;
}

Status prove_written(Sha256InProgress read_back, std::string_view expected) {
    const auto written = std::move(read_back).finish();
    if (!written) return failed(written.error());
    if (*written != expected) return failed(fail("conteudo relido difere do gravado"));
    return {};
}

}  // namespace tarvo
