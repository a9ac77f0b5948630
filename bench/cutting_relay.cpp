/*
 * Forwards TCP connections from a loopback port of its own to a host port on the same machine, and
 * can cut the first one after a given number of bytes from the host. One acceptor thread takes
 * connections and gives each a thread, which starts a second so that both directions flow at once.
 * Whichever direction ends first shuts both sockets down, and that ends the other. The destructor
 * stops the acceptor, then waits for the connections.
 */
#include "cutting_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

namespace bench {
namespace {

constexpr std::size_t kRelayBuffer = 262144;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool write_all(int socket, const char* bytes, std::size_t count) {
    while (count > 0) {
        // MSG_NOSIGNAL turns a peer that has gone away into an error return; otherwise SIGPIPE
        // would end the process.
        const ssize_t written = ::send(socket, bytes, count, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Passes bytes from `from` to `to` until `from` ends or `limit` bytes have passed; adds each
// passed byte to `counter`.
void pump(int from, int to, std::optional<std::uint64_t> limit, std::atomic<std::uint64_t>* counter) {
    std::vector<char> buffer(kRelayBuffer);
    std::uint64_t passed = 0;
    while (!limit || passed < *limit) {
        std::size_t wanted = buffer.size();
        // Never asks for more than the limit leaves, so the cut falls on the exact byte: with a
        // limit of 300000, a full first read of 262144 leaves at most 37856 for the next.
        if (limit) wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *limit - passed));
        const ssize_t count = ::recv(from, buffer.data(), wanted, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        if (!write_all(to, buffer.data(), static_cast<std::size_t>(count))) return;
        passed += static_cast<std::uint64_t>(count);
        // Counted only once the whole block has been written, so a block whose sending failed is
        // left out.
        if (counter != nullptr) *counter += static_cast<std::uint64_t>(count);
    }
}

// Ends both directions of both sockets, which wakes the pump still reading.
void end_both(int client, int host) {
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(host, SHUT_RDWR);
}

}  // namespace

std::unique_ptr<CuttingRelay> CuttingRelay::start(std::uint16_t host_port, std::optional<std::uint64_t> cut_after) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return nullptr;
    // Port 0 lets the system pick a free port, which getsockname then reads back into `address`.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return nullptr;
    }
    std::unique_ptr<CuttingRelay> relay(new CuttingRelay(listener, ntohs(address.sin_port), host_port, cut_after));
    // The thread holds the plain pointer to the heap object, which stays valid when the returned
    // unique_ptr is moved.
    relay->acceptor_ = std::thread([relay = relay.get()] { relay->accept_connections(); });
    return relay;
}

CuttingRelay::~CuttingRelay() {
    // Wakes the accept call, which then fails and ends the acceptor.
    ::shutdown(listener_, SHUT_RDWR);
    // The acceptor adds to connections_, so it must have ended before the loop below walks them.
    acceptor_.join();
    ::close(listener_);
    // Each join waits until that connection has ended by itself, so a client that keeps one open
    // holds the destructor here.
    for (std::thread& connection : connections_) connection.join();
}

void CuttingRelay::accept_connections() {
    // `first` means the first accepted connection, even if the host could not be reached for it:
    // `continue` also clears the flag, and no later connection is cut.
    for (bool first = true;; first = false) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int host = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(host_port_);
        if (host < 0 || ::connect(host, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (host >= 0) ::close(host);
            ::close(client);
            continue;
        }
        const std::lock_guard lock(connections_mutex_);
        connections_.emplace_back([this, client, host, first] { relay(client, host, first); });
    }
}

void CuttingRelay::relay(int client, int host, bool first) {
    std::thread upstream([client, host] {
        pump(client, host, std::nullopt, nullptr);
        end_both(client, host);
    });
    // Only the host's bytes are counted and limited. At the limit pump simply returns, and
    // end_both makes the cut.
    pump(host, client, first ? cut_after_ : std::nullopt, &bytes_from_host_);
    end_both(client, host);
    // The descriptors are closed only after the other pump has ended, since a closed number could
    // be reused while it still reads from it.
    upstream.join();
    ::close(client);
    ::close(host);
}

std::optional<std::uint16_t> port_of(const std::string& url) {
    const std::size_t host_start = url.find("://");
    if (host_start == std::string::npos) return std::nullopt;
    const std::size_t path_start = url.find('/', host_start + 3);
    const std::size_t colon = url.rfind(':', path_start);
    if (colon == std::string::npos || colon < host_start + 3) return std::nullopt;
    std::uint16_t port = 0;
    const char* end = url.data() + (path_start == std::string::npos ? url.size() : path_start);
    const auto parsed = std::from_chars(url.data() + colon + 1, end, port);
    // The digits must fill the range up to the path: "80x" stops early, and 70000 does not fit 16
    // bits.
    if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return port;
}

std::optional<std::string> with_port(const std::string& url, std::uint16_t port) {
    // This check guarantees that "://" and the port's colon exist, so the searches below need no
    // tests of their own.
    if (!port_of(url)) return std::nullopt;
    const std::size_t path_start = url.find('/', url.find("://") + 3);
    const std::size_t colon = url.rfind(':', path_start);
    return url.substr(0, colon + 1) + std::to_string(port) +
           (path_start == std::string::npos ? "" : url.substr(path_start));
}

}  // namespace bench
