#include "support/https/test_server.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvo::test {

std::optional<HttpsTestServer> HttpsTestServer::find() {
    const char* state = std::getenv("TARVO_TEST_HTTPS_STATE");
    if (state == nullptr) return std::nullopt;
    const std::filesystem::path folder(state);
    std::ifstream ports(folder / "ports");
    if (!ports) return std::nullopt;
    HttpsTestServer server;
    server.root_ = folder / "root";
    std::string line;
    while (std::getline(ports, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const int port = std::stoi(line.substr(equals + 1));
        if (name == "good") server.good_port_ = port;
        if (name == "wrong_host") server.wrong_host_port_ = port;
        if (name == "untrusted") server.untrusted_port_ = port;
    }
    if (server.good_port_ == 0 || server.wrong_host_port_ == 0 || server.untrusted_port_ == 0) return std::nullopt;
    return server;
}

std::string HttpsTestServer::url(std::string_view path, Listener listener) const {
    const int port = listener == Listener::good         ? good_port_
                     : listener == Listener::wrong_host ? wrong_host_port_
                                                        : untrusted_port_;
    return "https://localhost:" + std::to_string(port) + "/" + std::string(path);
}

void HttpsTestServer::put(const std::string& name, std::string_view content) const {
    const std::filesystem::path path = root_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file.flush()) throw std::runtime_error("cannot write the test server's file " + name);
}

std::string HttpsTestServer::unique_name(std::string_view extension) {
    static std::atomic<int> counter{0};
    static const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::ostringstream name;
    name << "f" << stamp << "-" << counter++ << extension;
    return name.str();
}

}  // namespace tarvo::test
