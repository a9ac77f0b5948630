#pragma once
// A TCP relay on loopback in front of the patch host, to stand for a connection that breaks: every
// connection made to it is passed through to the host both ways, the bytes the host sends are
// counted (what went over the wire: TLS records, headers and body), and the first connection is
// closed on both sides once it has passed a given number of them. Linux only, as the benchmarks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class CuttingRelay {
public:
    // Listens on 127.0.0.1 on a port of the system's choice and relays to 127.0.0.1:`host_port`;
    // the first connection ends after `cut_after` bytes from the host, never when it is nothing.
    // Nothing when the port cannot be opened.
    static std::unique_ptr<CuttingRelay> start(std::uint16_t host_port, std::optional<std::uint64_t> cut_after);
    // Stops listening and waits for the connections to end.
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    std::uint16_t port() const { return port_; }
    std::uint64_t bytes_from_host() const { return bytes_from_host_.load(); }

private:
    CuttingRelay(int listener, std::uint16_t port, std::uint16_t host_port, std::optional<std::uint64_t> cut_after)
        : listener_(listener), port_(port), host_port_(host_port), cut_after_(cut_after) {}
    void accept_connections();
    void relay(int client, int host, bool first);

    int listener_;
    std::uint16_t port_;
    std::uint16_t host_port_;
    std::optional<std::uint64_t> cut_after_;
    std::atomic<std::uint64_t> bytes_from_host_{0};
    std::thread acceptor_;
    std::mutex connections_mutex_;
    std::vector<std::thread> connections_;
};

// The URL with its port replaced by `port` ("https://localhost:47444/a" -> "https://localhost:{port}/a");
// nothing when it names no port.
std::optional<std::string> with_port(const std::string& url, std::uint16_t port);
// The port the URL names; nothing when it names none.
std::optional<std::uint16_t> port_of(const std::string& url);

}  // namespace bench
