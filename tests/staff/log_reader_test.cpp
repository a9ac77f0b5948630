// The strict reading of a player's log: a line counts only as the tool writes it; a damaged line
// is named by its number and the lines around it are still read.
#include <gtest/gtest.h>

#include "event_log/event_log_record.h"
#include "log_reader.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"

namespace tarvo::test {

using namespace staff;

namespace {

std::string record(std::string_view stage, EventDetails details = {}) {
    return format_event_record(stage, std::move(details), 12, 1765900000000);
}

TEST(LogReader, RecordsAsTheToolWritesThemAreRead) {
    const EventLogContent content = parse_event_log(record("environment", {{"mode", "repair"}}) + record("fatal"));
    ASSERT_EQ(content.records.size(), 2u);
    EXPECT_TRUE(content.damaged.empty());
    EXPECT_EQ(content.records[0].stage, "environment");
    EXPECT_EQ(content.records[0].line, 1u);
    EXPECT_EQ(content.records[0].elapsed_ms, 12);
    EXPECT_EQ(content.records[0].utc_unix_ms, 1765900000000);
    EXPECT_EQ(content.records[0].details.at("mode"), "repair");
    EXPECT_EQ(content.records[1].line, 2u);
}

TEST(LogReader, EachDamagedLineIsNamedAndTheRestIsStillRead) {
    const std::string good = record("no_pending");
    std::string valid_line = good.substr(0, good.size() - 1);
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"", "nao e JSON valido"},
        {"{\"details\":{}", "nao e JSON valido"},
        {"[1,2]", "nao e um objeto JSON"},
        {R"({"details":{},"elapsed_ms":1,"schema":2,"stage":"x","utc_unix_ms":1,"version":"0.1.1"})",
         "nao tem os membros"},
        {R"({"details":[],"elapsed_ms":1,"schema":1,"stage":"x","utc_unix_ms":1,"version":"0.1.1"})",
         "nao tem os membros"},
        {R"({"details":{},"elapsed_ms":"1","schema":1,"stage":"x","utc_unix_ms":1,"version":"0.1.1"})",
         "nao tem os membros"},
        {R"({"details":{},"elapsed_ms":1,"schema":1,"stage":"x","utc_unix_ms":1})", "nao tem os membros"},
        {R"({"details":{},"elapsed_ms":1,"extra":0,"schema":1,"stage":"x","utc_unix_ms":1,"version":"0.1.1"})",
         "nao tem os membros"},
        {R"({"details":{}, "elapsed_ms":1,"schema":1,"stage":"x","utc_unix_ms":1,"version":"0.1.1"})", "forma exata"},
        {R"({"elapsed_ms":1,"details":{},"schema":1,"stage":"x","utc_unix_ms":1,"version":"0.1.1"})", "forma exata"},
        {R"({"details":{},"elapsed_ms":1,"schema":1,"stage":"x","stage":"y","utc_unix_ms":1,"version":"0.1.1"})",
         "forma exata"},
        {valid_line + "\r", "forma exata"},
    };
    for (const auto& [line, reason] : damaged) {
        SCOPED_TRACE(line);
        const EventLogContent content = parse_event_log(good + line + "\n" + good);
        ASSERT_EQ(content.damaged.size(), 1u);
        EXPECT_EQ(content.damaged[0].line, 2u);
        EXPECT_NE(content.damaged[0].reason.find(reason), std::string::npos) << content.damaged[0].reason;
        ASSERT_EQ(content.records.size(), 2u);
        EXPECT_EQ(content.records[1].line, 3u);
    }
}

TEST(LogReader, AFileWithoutAnyRecordIsNotALog) {
    grf::test::ScratchFolder scratch;
    EXPECT_FALSE(read_event_log_file(scratch / "ausente.jsonl"));
    const std::vector<std::string> not_logs = {"", "not json at all\n", "{\"a\":1}\n{\"b\":2}\n", "\x1f\x8b\x08\x00"};
    for (const std::string& bytes : not_logs) {
        grf::test::write_bytes(scratch / "x.jsonl", grf::test::bytes_of(bytes));
        const auto content = read_event_log_file(scratch / "x.jsonl");
        ASSERT_FALSE(content);
        EXPECT_NE(full_text(content.error()).find("nenhuma linha e um registro"), std::string::npos);
    }
    grf::test::write_bytes(scratch / "x.jsonl", grf::test::bytes_of("lixo\n" + record("fatal")));
    const auto content = read_event_log_file(scratch / "x.jsonl");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->records.size(), 1u);
    ASSERT_EQ(content->damaged.size(), 1u);
    EXPECT_EQ(content->damaged[0].line, 1u);
}

}  // namespace
}  // namespace tarvo::test
