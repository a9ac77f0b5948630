// HTTPS client over libcurl with OpenSSL. One easy handle, driven by the client's own thread,
// keeps the connection for reuse between requests. curl's write callback stores body bytes ahead
// of the reader, up to kReadAhead, and the reader takes as many as its buffer holds at once: each
// side wakes the other only when that one waits, so a fast body costs a wake-up per many pieces
// rather than one per piece.
#include "platform/https.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/https_range.h"
#include "tarvo_build_settings.h"

namespace tarvo::platform {

struct HttpTransfer {
    static constexpr std::size_t kReadAhead = 1 << 20;
    // A callback that found the read-ahead full waits until this much of it is free again.
    static constexpr std::size_t kRoomToResume = kReadAhead / 2;

    explicit HttpTransfer(HttpTimeouts limits) : timeouts(limits) {}

    const HttpTimeouts timeouts;
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the reader's side when it gives up; curl's callbacks then end the transfer.
    std::atomic<bool> abandoned{false};

    // Guarded by `mutex`.
    bool headers_ready = false;
    bool finished = false;
    std::uint16_t status = 0;
    std::optional<std::uint64_t> content_length;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> content_range;
    std::optional<std::string> failure;
    // Body bytes received and not yet taken: `ahead_count` bytes from `ahead_start` on, in a ring
    // of kReadAhead bytes allocated with the first of them.
    std::vector<std::byte> ahead;
    std::size_t ahead_start = 0;
    std::size_t ahead_count = 0;
    bool reader_waiting = false;
    bool callback_waiting = false;

    // Appends up to `bytes.size()` bytes to the ring, as many as fit; returns their count.
    std::size_t store(std::span<const std::byte> bytes) {
        if (ahead.empty()) ahead.resize(kReadAhead);
        const std::size_t count = std::min(bytes.size(), kReadAhead - ahead_count);
        const std::size_t end = (ahead_start + ahead_count) % kReadAhead;
        const std::size_t first = std::min(count, kReadAhead - end);
        std::memcpy(ahead.data() + end, bytes.data(), first);
        std::memcpy(ahead.data(), bytes.data() + first, count - first);
        ahead_count += count;
        return count;
    }

    // Moves up to `buffer.size()` bytes from the ring into `buffer`; returns their count.
    std::size_t take(std::span<std::byte> buffer) {
        const std::size_t count = std::min(buffer.size(), ahead_count);
        const std::size_t first = std::min(count, kReadAhead - ahead_start);
        std::memcpy(buffer.data(), ahead.data() + ahead_start, first);
        std::memcpy(buffer.data() + first, ahead.data(), count - first);
        ahead_start = (ahead_start + count) % kReadAhead;
        ahead_count -= count;
        return count;
    }

    void abandon() {
        {
            std::lock_guard lock(mutex);
            abandoned = true;
        }
        changed.notify_all();
    }
};

namespace {

using Clock = std::chrono::steady_clock;

std::string curl_message(CURLcode code, const char* detail) {
    if (detail != nullptr && *detail != '\0') return detail;
    return curl_easy_strerror(code);
}

// The values of header `name` in the latest response, joined by ", "; nothing when it has none.
std::optional<std::string> header_value(CURL* easy, const char* name) {
    std::optional<std::string> joined;
    curl_header* header = nullptr;
    for (std::size_t index = 0; curl_easy_header(easy, name, index, CURLH_HEADER, -1, &header) == CURLHE_OK; ++index) {
        joined = joined ? *joined + ", " + header->value : std::string(header->value);
        if (index + 1 >= header->amount) break;
    }
    return joined;
}

// Trust exactly the roots OpenSSL finds by default (SSL_CERT_FILE, SSL_CERT_DIR, the system's).
CURLcode use_default_roots(CURL*, void* ssl_ctx, void*) {
    return SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

struct CurlCallbacks {
    static std::size_t header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& job = *static_cast<Job*>(user);
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        if (line != "\r\n" && line != "\n") return length;
        // The end of one header block: a final (non-1xx) status makes the response ready.
        long status = 0;
        curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return length;
        curl_off_t announced = -1;
        curl_easy_getinfo(job.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        {
            std::lock_guard lock(job.transfer->mutex);
            job.transfer->status = static_cast<std::uint16_t>(std::min(status, 65535L));
            if (announced >= 0) job.transfer->content_length = static_cast<std::uint64_t>(announced);
            job.transfer->etag = header_value(job.easy, "ETag");
            job.transfer->last_modified = header_value(job.easy, "Last-Modified");
            job.transfer->content_range = header_value(job.easy, "Content-Range");
            job.transfer->headers_ready = true;
        }
        job.transfer->changed.notify_all();
        return length;
    }

    static std::size_t body(char* data, std::size_t size, std::size_t count, void* user) {
        HttpTransfer& transfer = *static_cast<Job*>(user)->transfer;
        const std::size_t length = size * count;
        std::span<const std::byte> rest(reinterpret_cast<const std::byte*>(data), length);
        std::unique_lock lock(transfer.mutex);
        while (true) {
            if (transfer.abandoned) return CURL_WRITEFUNC_ERROR;
            rest = rest.subspan(transfer.store(rest));
            if (transfer.reader_waiting) transfer.changed.notify_all();
            if (rest.empty()) return length;
            transfer.callback_waiting = true;
            transfer.changed.wait(lock, [&] {
                return transfer.abandoned ||
                       HttpTransfer::kReadAhead - transfer.ahead_count >= HttpTransfer::kRoomToResume;
            });
            transfer.callback_waiting = false;
        }
    }

    // Called about once a second even while the connection is silent.
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Job*>(user)->transfer->abandoned ? 1 : 0;
    }

    struct Job {
        CURL* easy;
        std::shared_ptr<HttpTransfer> transfer;
    };
};

}  // namespace

struct HttpClient::Backend {
    Backend(CURL* handle, HttpTimeouts limits) : easy(handle), timeouts(limits) {
        worker = std::thread([this] { serve(); });
    }

    ~Backend() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            if (auto running = current.lock()) running->abandon();
        }
        wake.notify_all();
        worker.join();
        curl_easy_cleanup(easy);
    }

    HttpResult<HttpResponse> get(const std::string& url, const std::optional<HttpRangeRequest>& range) {
        std::vector<std::string> headers{"Accept: */*"};
        if (range) {
            auto range_headers = range_request_headers(*range);
            if (!range_headers) return std::unexpected(range_headers.error());
            headers.insert(headers.end(), range_headers->begin(), range_headers->end());
        }
        auto transfer = std::make_shared<HttpTransfer>(timeouts);
        {
            std::unique_lock lock(mutex);
            if (auto running = current.lock()) running->abandon();
            wake.wait(lock, [&] { return !busy; });
            current = transfer;
            pending_url = url;
            pending_headers = std::move(headers);
            busy = true;
        }
        wake.notify_all();

        std::unique_lock lock(transfer->mutex);
        const bool arrived = transfer->changed.wait_until(
            lock, Clock::now() + timeouts.response, [&] { return transfer->headers_ready || transfer->finished; });
        if (!arrived) {
            lock.unlock();
            transfer->abandon();
            return std::unexpected(HttpError{"no response from the server within the time limit"});
        }
        if (!transfer->headers_ready)
            return std::unexpected(HttpError{transfer->failure.value_or("the server sent no response")});
        const std::uint16_t status = transfer->status;
        HttpResponse response{status,
                              transfer->content_length,
                              transfer->etag,
                              transfer->last_modified,
                              transfer->content_range,
                              HttpBody(nullptr)};
        lock.unlock();
        response.body = HttpBody(std::move(transfer));
        return response;
    }

private:
    void serve() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stopping || busy; });
            if (stopping) return;
            // The caller may have given up on the request before it started.
            if (std::shared_ptr<HttpTransfer> transfer = current.lock()) {
                const std::string url = pending_url;
                const std::vector<std::string> headers = pending_headers;
                lock.unlock();
                perform(url, headers, std::move(transfer));
                lock.lock();
            }
            busy = false;
            wake.notify_all();
        }
    }

    void perform(const std::string& url, const std::vector<std::string>& headers,
                 std::shared_ptr<HttpTransfer> transfer) {
        CurlCallbacks::Job job{easy, transfer};
        char detail[CURL_ERROR_SIZE] = {};
        curl_slist* header_list = nullptr;
        for (const std::string& header : headers) {
            curl_slist* longer = curl_slist_append(header_list, header.c_str());
            if (longer == nullptr) {
                curl_slist_free_all(header_list);
                return finish(*transfer, CURLE_OUT_OF_MEMORY, "");
            }
            header_list = longer;
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &job);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &job);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &job);
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(header_list);
        finish(*transfer, code, detail);
    }

    static void finish(HttpTransfer& transfer, CURLcode code, const char* detail) {
        {
            std::lock_guard lock(transfer.mutex);
            transfer.finished = true;
            if (code != CURLE_OK) transfer.failure = curl_message(code, detail);
        }
        transfer.changed.notify_all();
    }

    CURL* const easy;
    const HttpTimeouts timeouts;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool busy = false;
    std::weak_ptr<HttpTransfer> current;
    std::string pending_url;
    std::vector<std::string> pending_headers;
};

namespace {

bool configure(CURL* easy, HttpTimeouts timeouts) {
    static const std::string user_agent = std::string("Tarvo-Repair/") + build_settings::kVersion;
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_USERAGENT, user_agent.c_str());
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_PROXY, "");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CAINFO, nullptr);
    set(CURLOPT_CAPATH, nullptr);
    set(CURLOPT_SSL_CTX_FUNCTION, &use_default_roots);
    set(CURLOPT_HEADERFUNCTION, &CurlCallbacks::header);
    set(CURLOPT_WRITEFUNCTION, &CurlCallbacks::body);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::progress);
    set(CURLOPT_BUFFERSIZE, 131072L);
    return ok;
}

}  // namespace

HttpResult<HttpClient> HttpClient::create(HttpTimeouts timeouts) {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return std::unexpected(HttpError{curl_easy_strerror(global)});
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        curl_easy_cleanup(easy);
        return std::unexpected(HttpError{"the HTTP library could not be initialised"});
    }
    if (!configure(easy, timeouts)) {
        curl_easy_cleanup(easy);
        return std::unexpected(HttpError{"the HTTP library refused a required setting"});
    }
    return HttpClient(std::make_unique<Backend>(easy, timeouts));
}

HttpClient::HttpClient(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpResult<HttpResponse> HttpClient::get(const std::string& url, const std::optional<HttpRangeRequest>& range) {
    return backend_->get(url, range);
}

HttpBody::HttpBody(std::shared_ptr<HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
HttpBody::HttpBody(HttpBody&&) noexcept = default;
HttpBody& HttpBody::operator=(HttpBody&& other) noexcept {
    if (this != &other) {
        if (transfer_) transfer_->abandon();
        transfer_ = std::move(other.transfer_);
    }
    return *this;
}
HttpBody::~HttpBody() {
    if (transfer_) transfer_->abandon();
}

HttpResult<std::size_t> HttpBody::read(std::span<std::byte> buffer) {
    HttpTransfer& transfer = *transfer_;
    std::unique_lock lock(transfer.mutex);
    if (transfer.abandoned) return std::unexpected(HttpError{"the response was abandoned"});
    const auto has_bytes = [&] { return transfer.ahead_count > 0; };
    transfer.reader_waiting = true;
    const bool ready = transfer.changed.wait_until(lock, Clock::now() + transfer.timeouts.response, [&] {
        return has_bytes() || transfer.finished || transfer.abandoned;
    });
    transfer.reader_waiting = false;
    if (transfer.abandoned) return std::unexpected(HttpError{"the response was abandoned"});
    if (!ready) {
        lock.unlock();
        transfer.abandon();
        return std::unexpected(HttpError{"no data from the server within the time limit"});
    }
    if (!has_bytes()) {
        if (transfer.failure) return std::unexpected(HttpError{*transfer.failure});
        return 0;
    }
    const std::size_t count = transfer.take(buffer);
    if (transfer.callback_waiting && HttpTransfer::kReadAhead - transfer.ahead_count >= HttpTransfer::kRoomToResume)
        transfer.changed.notify_all();
    return count;
}

}  // namespace tarvo::platform
