#pragma once
// What a test needs to know about the loopback HTTPS test server (tests/support/https_server.py),
// started by the CTest fixture "https_server": its addresses and the folder it serves.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::test {

class HttpsTestServer {
public:
    enum class Listener { good, wrong_host, untrusted };

    // Reads the fixture's state; nothing when the fixture did not run.
    static std::optional<HttpsTestServer> find();

    // "https://localhost:{port}/" of the listener followed by `path` (no leading slash).
    std::string url(std::string_view path, Listener listener = Listener::good) const;

    // Writes a file the server then offers under /{mode}/.../{name}; `name` may hold folders
    // separated by "/".
    void put(const std::string& name, std::string_view content) const;
    // The local folder whose files the server offers under /{mode}/{name}/, for tools that work
    // on a served folder in place.
    std::filesystem::path folder(std::string_view name) const { return root_ / name; }

    // The folder whose files the server offers under /{mode}/{path}.
    std::filesystem::path folder(std::string_view path) const { return root_ / path; }

    // A file name no other test of this process uses, with the given extension.
    static std::string unique_name(std::string_view extension);

private:
    std::filesystem::path root_;
    int good_port_ = 0;
    int wrong_host_port_ = 0;
    int untrusted_port_ = 0;
};

}  // namespace tarvo::test
