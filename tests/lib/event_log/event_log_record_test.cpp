/*
 * Pins the exact bytes of an event log record, because format_event_record must give one compact
 * JSON line with sorted members and a line feed at the end. The clock values are passed in as
 * arguments, so whole records can be compared as text.
 */
#include "event_log/event_log_record.h"

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

TEST(EventLogRecord, MembersInByteOrderCompactWithLineFeed) {
    // The argument 12 becomes elapsed_ms and 1700000000123 becomes utc_unix_ms; schema and version
    // are added by the formatter.
    EXPECT_EQ(format_event_record("no_pending", {{"complete_client_integrity_verified", false}}, 12, 1700000000123),
              R"({"details":{"complete_client_integrity_verified":false},"elapsed_ms":12,"schema":1,)"
              R"("stage":"no_pending","utc_unix_ms":1700000000123,"version":"0.1.1"})"
              "\n");
}

TEST(EventLogRecord, EmptyDetailsAreAnEmptyObject) {
    EXPECT_EQ(format_event_record("recovery_only_complete", {}, 0, 0),
              R"({"details":{},"elapsed_ms":0,"schema":1,"stage":"recovery_only_complete","utc_unix_ms":0,)"
              R"("version":"0.1.1"})"
              "\n");
}

TEST(EventLogRecord, DetailMembersSortedByBytesAtEveryDepth) {
    // Bytes decide the order: Z is 0x5A, z is 0x7A and the accented name starts with 0xC3. Only
    // member names are sorted, so the array 1, -5, 2 keeps its order.
    const EventDetails details = {
        {"zeta", 1},
        {"\xC3\xA9", 2},  // a non-ASCII name sorts after every ASCII one
        {"Zeta", 3},
        {"nested", {{"b", {1, -5, 2}}, {"B", nullptr}, {"a", true}}},
    };
    const std::string record = format_event_record("x", details, 1, 2);
    EXPECT_TRUE(record.starts_with(R"({"details":{"Zeta":3,"nested":{"B":null,"a":true,"b":[1,-5,2]},"zeta":1,)"
                                   "\"\xC3\xA9\":2},"))
        << record;
}

struct EscapeCase {
    std::string text;
    std::string written;
};

TEST(EventLogRecord, StringsUseStandardEscapesWithLowerCaseHex) {
    // The length 4 is needed because the text starts with a zero byte, which would otherwise end
    // it. Slashes, 0x7F and valid non-ASCII text go out unescaped, while the invalid byte 0xFF
    // becomes U+FFFD.
    const std::vector<EscapeCase> cases = {
        {"quote \" and backslash \\", R"("quote \" and backslash \\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1a\x1f", 4), R"("\u0000\u0001\u001a\u001f")"},
        {"C:/Jogos/<JOGO>", R"("C:/Jogos/<JOGO>")"},
        {"\x7f", "\"\x7f\""},
        {"travess\xC3\xA3o \xE2\x80\x94 \xF0\x9F\x98\x80", "\"travess\xC3\xA3o \xE2\x80\x94 \xF0\x9F\x98\x80\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const EscapeCase& c : cases) {
        const std::string record = format_event_record("s", {{"v", c.text}}, 0, 0);
        EXPECT_EQ(record, R"({"details":{"v":)" + c.written +
                              R"(},"elapsed_ms":0,"schema":1,"stage":"s","utc_unix_ms":0,"version":"0.1.1"})"
                              "\n")
            << c.written;
    }
}

}  // namespace
}  // namespace tarvo::test
