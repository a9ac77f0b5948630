// HTTPS client over WinHTTP (Secure Channel), used synchronously on the client's own thread. Each
// blocking WinHTTP call is handed to that thread, and a response's body is read ahead there
// (body_pump.h); when a call or a read outlasts its time-out the caller closes the request handle,
// which makes WinHTTP abandon the call.
#include "platform/https.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/https_range.h"
#include "platform/os_error.h"
#include "platform/windows/body_pump.h"
#include "platform/windows/wide_text.h"
#include "tarvo_build_settings.h"

namespace tarvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The text of a message table entry of `module`, or nothing when the module has none for `code`.
std::wstring module_message(HMODULE module, DWORD code) {
    if (module == nullptr) return {};
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                       module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
}

// WinHTTP's own codes are described by the message table of winhttp.dll. Where that module carries
// no table, the same codes are described by wininet.dll, read as a resource file only; the
// remaining codes are the system's own.
std::string winhttp_error_text(DWORD code) {
    std::wstring text = module_message(GetModuleHandleW(L"winhttp.dll"), code);
    if (text.empty()) {
        const HMODULE descriptions =
            LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        text = module_message(descriptions, code);
        if (descriptions != nullptr) FreeLibrary(descriptions);
    }
    if (text.empty()) return os_error_message(static_cast<std::int32_t>(code));
    return windows::to_utf8(text);
}

std::string winhttp_message(const char* call, DWORD code) {
    return std::string(call) + ": " + winhttp_error_text(code) + " (error " + std::to_string(code) + ")";
}

HttpError last_error(const char* call) { return HttpError{winhttp_message(call, GetLastError())}; }

class Handle {
public:
    Handle() = default;
    explicit Handle(HINTERNET handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Handle() { close(); }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void close() {
        if (handle_ != nullptr) WinHttpCloseHandle(std::exchange(handle_, nullptr));
    }

private:
    HINTERNET handle_ = nullptr;
};

// The thread that makes the blocking calls of one request. A call that outlasts its time-out is
// cancelled by closing the request handle; WinHTTP does not always give up at once, so the caller
// stops waiting and the thread finishes the call on its own and then ends. Jobs therefore own
// everything they touch.
class Worker {
public:
    Worker() : state_(std::make_shared<State>()) {
        std::thread([state = state_] { serve(*state); }).detach();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->changed.notify_all();
    }

    // Starts `job` on the thread; false when the thread is still busy with an earlier one.
    bool start(std::function<void()> job) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->job || !state_->done) return false;
            state_->job = std::move(job);
            state_->done = false;
        }
        state_->changed.notify_all();
        return true;
    }

    // Runs `job` on the thread; false when it has not ended within `limit`.
    bool run(std::function<void()> job, std::chrono::milliseconds limit) {
        if (!start(std::move(job))) return false;
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_until(lock, Clock::now() + limit, [&] { return state_->done; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> job;
        bool done = true;
        bool stopping = false;
    };

    static void serve(State& state) {
        std::unique_lock lock(state.mutex);
        while (true) {
            state.changed.wait(lock, [&] { return state.stopping || state.job; });
            if (!state.job) return;
            std::function<void()> job = std::exchange(state.job, nullptr);
            lock.unlock();
            job();
            lock.lock();
            state.done = true;
            state.changed.notify_all();
        }
    }

    std::shared_ptr<State> state_;
};

struct Session {
    Handle handle;
    HttpTimeouts timeouts;
};

// What one blocking call reports back; shared with the worker, which may outlive the wait.
struct CallOutcome {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD count = 0;
};

std::optional<std::uint64_t> parse_length(std::wstring_view text) {
    std::string digits;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        digits += static_cast<char>(c);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// A response header as text, or nothing when the response lacks it.
HttpResult<std::optional<std::wstring>> query_text(HINTERNET request, DWORD query) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    const DWORD error = GetLastError();
    if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::nullopt;
    if (error != ERROR_INSUFFICIENT_BUFFER)
        return std::unexpected(HttpError{winhttp_message("WinHttpQueryHeaders", error)});
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(last_error("WinHttpQueryHeaders"));
    text.resize(size / sizeof(wchar_t));
    return text;
}

// Every value of a response header, joined by ", " as UTF-8, or nothing when the response lacks it.
HttpResult<std::optional<std::string>> query_all(HINTERNET request, DWORD query) {
    std::optional<std::string> joined;
    for (DWORD index = 0;;) {
        const DWORD asked = index;
        DWORD size = 0;
        WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, &index);
        const DWORD error = GetLastError();
        if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) return joined;
        if (error != ERROR_INSUFFICIENT_BUFFER)
            return std::unexpected(HttpError{winhttp_message("WinHttpQueryHeaders", error)});
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        index = asked;
        if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, &index))
            return std::unexpected(last_error("WinHttpQueryHeaders"));
        text.resize(size / sizeof(wchar_t));
        const std::string value = windows::to_utf8(text);
        joined = joined ? *joined + ", " + value : value;
        if (index == asked) return joined;
    }
}

}  // namespace

struct HttpTransfer {
    std::shared_ptr<Session> session;
    Handle connection;
    Handle request;
    Worker worker;
    // The body's reading on the worker, from the first read of it on.
    std::shared_ptr<BodyPump> pump;

    // The pump makes no further call; closing the request then ends the one it may be in.
    ~HttpTransfer() {
        if (pump) pump->stop();
    }

    // Runs one blocking WinHTTP call on the request's thread within `limit`. The call receives the
    // request handle and an outcome to fill; its own failure is taken from GetLastError.
    HttpResult<DWORD> call(const char* name, std::chrono::milliseconds limit,
                           std::function<BOOL(HINTERNET, CallOutcome&)> work) {
        if (!request) return std::unexpected(HttpError{std::string(name) + ": the request was abandoned"});
        auto outcome = std::make_shared<CallOutcome>();
        const bool in_time = worker.run(
            [outcome, work = std::move(work), handle = request.get()] {
                outcome->ok = work(handle, *outcome);
                if (!outcome->ok) outcome->error = GetLastError();
            },
            limit);
        if (!in_time) {
            request.close();
            return std::unexpected(HttpError{std::string(name) + ": no answer from the server within the time limit"});
        }
        if (!outcome->ok) {
            request.close();
            return std::unexpected(HttpError{winhttp_message(name, outcome->error)});
        }
        return outcome->count;
    }
};

struct HttpClient::Backend {
    std::shared_ptr<Session> session;
};

HttpResult<HttpClient> HttpClient::create(HttpTimeouts timeouts) {
    const std::wstring user_agent = windows::to_wide(std::string("Tarvo-Repair/") + build_settings::kVersion);
    Handle handle(WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
    if (!handle) return std::unexpected(last_error("WinHttpOpen"));
    auto session = std::make_shared<Session>();
    session->handle = std::move(handle);
    session->timeouts = timeouts;
    return HttpClient(std::make_unique<Backend>(Backend{std::move(session)}));
}

HttpClient::HttpClient(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpResult<HttpResponse> HttpClient::get(const std::string& url, const std::optional<HttpRangeRequest>& range) {
    const std::shared_ptr<Session>& session = backend_->session;
    const HttpTimeouts timeouts = session->timeouts;
    std::wstring extra_headers;
    if (range) {
        auto range_headers = range_request_headers(*range);
        if (!range_headers) return std::unexpected(range_headers.error());
        for (const std::string& header : *range_headers) extra_headers += windows::to_wide(header) + L"\r\n";
    }

    std::wstring wide_url = windows::to_wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts))
        return std::unexpected(last_error("WinHttpCrackUrl"));
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    auto transfer = std::make_shared<HttpTransfer>();
    transfer->session = session;
    transfer->connection = Handle(WinHttpConnect(session->handle.get(), host.c_str(), parts.nPort, 0));
    if (!transfer->connection) return std::unexpected(last_error("WinHttpConnect"));
    const wchar_t* accept_types[] = {L"*/*", nullptr};
    transfer->request =
        Handle(WinHttpOpenRequest(transfer->connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  accept_types, parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!transfer->request) return std::unexpected(last_error("WinHttpOpenRequest"));
    HINTERNET request = transfer->request.get();

    // Every request gets a fresh connection: a server that sends more than it announced must not
    // corrupt the next response on the same connection.
    DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION |
                     WINHTTP_DISABLE_KEEP_ALIVE;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled))
        return std::unexpected(last_error("WinHttpSetOption"));
    DWORD autologon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &autologon, sizeof autologon))
        return std::unexpected(last_error("WinHttpSetOption"));
    // WinHTTP's own limits back up the caller's: the TLS handshake happens while sending.
    const int connect_ms = static_cast<int>(timeouts.connect.count());
    const int response_ms = static_cast<int>(timeouts.response.count());
    if (!WinHttpSetTimeouts(request, connect_ms, connect_ms, connect_ms, response_ms))
        return std::unexpected(last_error("WinHttpSetTimeouts"));

    auto sent = transfer->call("WinHttpSendRequest", timeouts.connect, [extra_headers](HINTERNET handle, CallOutcome&) {
        if (extra_headers.empty())
            return WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
        return WinHttpSendRequest(handle, extra_headers.c_str(), static_cast<DWORD>(extra_headers.size()),
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
    });
    if (!sent) return std::unexpected(sent.error());
    auto received = transfer->call("WinHttpReceiveResponse", timeouts.response, [](HINTERNET handle, CallOutcome&) {
        return WinHttpReceiveResponse(handle, nullptr);
    });
    if (!received) return std::unexpected(received.error());

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(last_error("WinHttpQueryHeaders"));

    std::optional<std::uint64_t> content_length;
    auto coding = query_text(request, WINHTTP_QUERY_TRANSFER_ENCODING);
    if (!coding) return std::unexpected(coding.error());
    auto length = query_text(request, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!length) return std::unexpected(length.error());
    if (*length && !*coding) {
        content_length = parse_length(**length);
        if (!content_length) return std::unexpected(HttpError{"invalid Content-Length in the response"});
    }
    auto etag = query_all(request, WINHTTP_QUERY_ETAG);
    if (!etag) return std::unexpected(etag.error());
    auto last_modified = query_all(request, WINHTTP_QUERY_LAST_MODIFIED);
    if (!last_modified) return std::unexpected(last_modified.error());
    auto content_range = query_all(request, WINHTTP_QUERY_CONTENT_RANGE);
    if (!content_range) return std::unexpected(content_range.error());
    return HttpResponse{static_cast<std::uint16_t>(std::min<DWORD>(status, 65535)),
                        content_length,
                        std::move(*etag),
                        std::move(*last_modified),
                        std::move(*content_range),
                        HttpBody(std::move(transfer))};
}

HttpBody::HttpBody(std::shared_ptr<HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
HttpBody::HttpBody(HttpBody&&) noexcept = default;
HttpBody& HttpBody::operator=(HttpBody&&) noexcept = default;
HttpBody::~HttpBody() = default;

HttpResult<std::size_t> HttpBody::read(std::span<std::byte> buffer) {
    // The name of the first call of each read before the body was read ahead, kept in the texts.
    constexpr const char* kReadCall = "WinHttpQueryDataAvailable";
    HttpTransfer& transfer = *transfer_;
    if (!transfer.request) return std::unexpected(HttpError{std::string(kReadCall) + ": the request was abandoned"});
    if (!transfer.pump) {
        auto pump = std::make_shared<BodyPump>();
        if (!transfer.worker.start([pump, handle = transfer.request.get()] { pump->run(handle); }))
            return std::unexpected(HttpError{std::string(kReadCall) + ": the request's thread is still busy"});
        transfer.pump = std::move(pump);
    }
    const BodyTake taken = transfer.pump->take(buffer, transfer.session->timeouts.response);
    if (!taken.timed_out && !taken.failure) return taken.count;
    transfer.pump->stop();
    transfer.request.close();
    if (taken.timed_out)
        return std::unexpected(HttpError{std::string(kReadCall) + ": no answer from the server within the time limit"});
    return std::unexpected(HttpError{winhttp_message(taken.failure->name, taken.failure->error)});
}

}  // namespace tarvo::platform
