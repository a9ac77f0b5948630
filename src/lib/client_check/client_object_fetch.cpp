#include "client_check/client_object_fetch.h"

#include <span>
#include <utility>

#include "archive_checks/archive_admission.h"
#include "client_check/client_objects.h"
#include "file_safety/atomic_write.h"
#include "grf/common/zlib_stream.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace tarvo {
namespace {

constexpr std::string_view kObjectDownload = "client-object.zlib";

// A zlib stream of `size` bytes of content is at most this long, whatever the content.
std::uint64_t stream_limit(std::uint64_t size) { return size + size / 256 + 64; }

Failure mismatch(std::string_view sha256, std::string why) {
    return with_context<FailureCode::ClientObjectMismatch>(fail(std::move(why)), std::string(sha256));
}

// The content of the downloaded stream, proven against the manifest's size and digest.
Result<grf::Bytes> proven_content(const std::filesystem::path& stream_file, const ClientObjectFetch& object) {
    auto stream = platform::read_whole_file_up_to(stream_file, stream_limit(object.size));
    if (!stream) return failed(fail_os(stream.error()));
    if (!*stream) return failed(mismatch(object.sha256, "o objeto e maior que o conteudo compactado pode ser"));
    const auto bytes = std::as_bytes(std::span(**stream));
    const std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // One byte past the size tells a stream that inflates past it.
    auto content = grf::inflate_zlib(input, static_cast<std::size_t>(object.size) + 1);
    if (!content) return failed(mismatch(object.sha256, "o objeto nao e um fluxo zlib valido: " + content.error().text));
    if (content->size() != object.size)
        return failed(mismatch(object.sha256, "o objeto descompacta em " + std::to_string(content->size()) +
                                                  " bytes, o manifesto diz " + std::to_string(object.size)));
    if (platform::sha256_hex(std::as_bytes(std::span(*content))) != object.sha256)
        return failed(mismatch(object.sha256, "o conteudo do objeto tem outro SHA-256"));
    return std::move(*content);
}

}  // namespace

Status fetch_client_object(const ClientObjectFetch& object, HttpClient& client, EventLog& log) {
    if (object.size > kEntryLimit) return failed(fail<FailureCode::ClientObjectLimit>(object.sha256));
    const std::filesystem::path stream_file = object.downloads_dir / platform::path_from_text(kObjectDownload);
    const std::string url = object.base_url + "cliente/" + client_object_path(object.sha256);
    if (Status downloaded = download_file(client, url, stream_file, log, object.retry_pause_step); !downloaded)
        return failed(with_context<FailureCode::ClientObjectDownload>(std::move(downloaded.error()), object.sha256));
    auto content = proven_content(stream_file, object);
    // The stream is of no use once read; a leftover is replaced by the next download anyway.
    static_cast<void>(platform::delete_file(stream_file));
    if (!content) return failed(std::move(content.error()));
    if (auto written = write_file_atomic(object.content_file, std::as_bytes(std::span(*content))); !written)
        return failed(std::move(written.error()));
    return {};
}

}  // namespace tarvo
