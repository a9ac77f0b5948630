#pragma once
// What the download and patch-list tests share: the loopback HTTPS server, a fresh folder with a
// "downloads" folder, a client with short time-outs, an event log and its records read back.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "event_log/event_log.h"
#include "server/http_client.h"
#include "support/client_folder.h"
#include "support/https/test_server.h"

namespace tarvo::test {

class ServerTest : public ::testing::Test {
protected:
    // Short enough for the silence cases, long enough for a loaded machine.
    static constexpr platform::HttpTimeouts kTimeouts{std::chrono::seconds(5), std::chrono::seconds(2)};
    static constexpr std::chrono::milliseconds kPauseStep{1};

    void SetUp() override;

    std::filesystem::path downloads() const { return folder_.path("downloads"); }
    // Offers `content` on the server under a new name and returns the name.
    std::string serve(std::string_view content) const;
    // The records written so far, oldest first.
    std::vector<nlohmann::json> records() const;
    std::vector<std::string> stages() const;
    // The names in the downloads folder.
    std::vector<std::string> download_entries() const;

    ClientFolder folder_{ClientFolder::Contents::empty};
    test::HttpsTestServer server_;
    std::optional<HttpClient> client_;
    std::optional<EventLog> log_;
};

// Deterministic bytes that differ from one position to the next.
std::string pattern_bytes(std::size_t size);

}  // namespace tarvo::test
