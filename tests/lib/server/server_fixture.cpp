/*
 * Sets up each server test and reads back what it left on disk. SetUp needs the HTTPS server to be
 * running already, then makes the downloads folder, the client and the event log in turn. A failed
 * assertion stops it there, so the members after it stay empty. The readers go back to the log
 * file or the folder on every call.
 */
#include "server_fixture.h"

#include <fstream>

namespace tarvo::test {

void ServerTest::SetUp() {
    auto found = test::HttpsTestServer::find();
    ASSERT_TRUE(found) << "the https_server test fixture did not run";
    server_ = *found;
    folder_.make_folder("downloads");
    auto client = build_http_client(kTimeouts);
    ASSERT_TRUE(client) << full_text(client.error());
    client_.emplace(std::move(*client));
    auto log = open_event_log(folder_.path("logs/test.jsonl"), folder_.root());
    ASSERT_TRUE(log) << full_text(log.error());
    log_.emplace(std::move(*log));
}

std::string ServerTest::serve(std::string_view content) const {
    const std::string name = test::HttpsTestServer::unique_name(".thor");
    server_.put(name, content);
    return name;
}

std::vector<nlohmann::json> ServerTest::records() const {
    std::vector<nlohmann::json> result;
    std::ifstream file(log_->path(), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) result.push_back(nlohmann::json::parse(line));
    return result;
}

std::vector<std::string> ServerTest::stages() const {
    std::vector<std::string> result;
    for (const nlohmann::json& record : records()) result.push_back(record.at("stage"));
    return result;
}

std::vector<std::string> ServerTest::download_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(downloads()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so sorting lets tests compare against a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The quotient breaks the 256-byte period of i * 7: byte 0 is 0, but byte 256 is (1792 + 1) &
    // 0xFF = 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

}  // namespace tarvo::test
