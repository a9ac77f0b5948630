/*
 * Names, writes and proves the objects of the store, where a content is kept as a zlib stream
 * under the digest of its uncompressed bytes. Storing and fetching share client_object_path, so
 * both sides agree on where an object is. Reading back trusts neither the stream's length nor its
 * content: the proof bounds the read, bounds the inflate, then compares size and digest.
 */
#include "client_check/client_objects.h"

#include "archive_checks/archive_admission.h"
#include "client_check/client_paths.h"
#include "file_safety/atomic_write.h"
#include "grf/common/zlib_stream.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace tarvo {
namespace {

// A zlib stream of `size` bytes of content is at most this long, whatever the content.
std::uint64_t stream_limit(std::uint64_t size) { return size + size / 256 + 64; }

// Puts the digest's mismatch failure over the reason, so the caller sees both which object failed
// and why.
Failure mismatch(std::string_view sha256, std::string why) {
    return with_context<FailureCode::ClientObjectMismatch>(fail(std::move(why)), std::string(sha256));
}

}  // namespace

std::string client_object_path(std::string_view sha256) {
    return std::string(kClientObjectsFolder) + "/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256);
}

// The digest is taken as given and not computed from `content`; a wrong one would file the content
// under a name that prove_client_object later rejects.
Result<bool> store_client_object(const std::filesystem::path& store_dir, std::string_view sha256,
                                 std::span<const std::uint8_t> content) {
    const std::filesystem::path target = path_under(store_dir, client_object_path(sha256));
    // Presence alone decides: the digest names the content, so an object already there is not read
    // or written again.
    if (platform::entry_metadata(target)) return false;
    // One fixed level, so that the same content always gives the same object.
    const grf::Bytes stream = grf::deflate_zlib(content, 6);
    if (auto written = write_file_atomic(target, std::as_bytes(std::span(stream))); !written)
        return failed(with_context(std::move(written).error(), "objeto " + std::string(sha256)));
    return true;
}

Status check_client_object_limit(std::string_view sha256, std::uint64_t size) {
    // A size equal to the limit still passes.
    if (size > kEntryLimit) return failed(fail<FailureCode::ClientObjectLimit>(std::string(sha256)));
    return {};
}

Result<grf::Bytes> prove_client_object(const std::filesystem::path& stream_file, std::string_view sha256,
                                       std::uint64_t size) {
    // For a size of 1000 the read stops at 1000 + 3 + 64 = 1067 bytes; for an empty content at 64.
    auto stream = platform::read_whole_file_up_to(stream_file, stream_limit(size));
    if (!stream) return failed(fail_os(stream.error()));
    // The outer result is the read's own failure; an empty inner one means the file is longer than
    // the limit.
    if (!*stream) return failed(mismatch(sha256, "o objeto e maior que o conteudo compactado pode ser"));
    const auto bytes = std::as_bytes(std::span(**stream));
    // A view of the bytes that `stream` owns, not a copy, so `stream` must live until the inflate
    // is done.
    const std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // One byte past the size tells a stream that inflates past it.
    auto content = grf::inflate_zlib(input, static_cast<std::size_t>(size) + 1);
    if (!content) return failed(mismatch(sha256, "o objeto nao e um fluxo zlib valido: " + content.error().text));
    // Catches both directions: for a size of 1000, 999 bytes fail here and so do 1001.
    if (content->size() != size)
        return failed(mismatch(sha256, "o objeto descompacta em " + std::to_string(content->size()) +
                                           " bytes, o manifesto diz " + std::to_string(size)));
    // Compared as text, so the manifest's digest must use the same letter case as sha256_hex.
    if (platform::sha256_hex(std::as_bytes(std::span(*content))) != sha256)
        return failed(mismatch(sha256, "o conteudo do objeto tem outro SHA-256"));
    // Moves the bytes out of the result; returning `*content` alone would copy them.
    return std::move(*content);
}

}  // namespace tarvo
