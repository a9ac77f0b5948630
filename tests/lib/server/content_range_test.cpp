// The Content-Range header of a partial answer, read strictly.
#include "server/content_range.h"

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

// Both positions are inclusive and counted from 0, so the last one must be below the total: 0-0/1
// is one whole byte, while 100-1000/1000 reaches one byte too far.
TEST(ContentRangeTest, ReadsOnlyTheExactForm) {
    struct Case {
        const char* text;
        std::optional<ContentRange> range;
    };
    // The large values test overflow: a total of 18446744073709551614 still fits 64 bits, but
    // 18446744073709551616 is 2^64 and must be refused, not wrapped round to 0.
    const Case cases[] = {
        {"bytes 0-0/1", ContentRange{0, 0, 1}},
        {"bytes 100-999/1000", ContentRange{100, 999, 1000}},
        {"bytes 0-18446744073709551613/18446744073709551614",
         ContentRange{0, 18446744073709551613ull, 18446744073709551614ull}},
        {"bytes 100-999/18446744073709551616", std::nullopt},
        {"bytes 100-1000/1000", std::nullopt},
        {"bytes 101-100/1000", std::nullopt},
        {"bytes */1000", std::nullopt},
        {"bytes 100-999/*", std::nullopt},
        {"bytes 100-/1000", std::nullopt},
        {"bytes -999/1000", std::nullopt},
        {"Bytes 100-999/1000", std::nullopt},
        {"bytes  100-999/1000", std::nullopt},
        {"bytes 100-999/1000 ", std::nullopt},
        {"bytes +100-999/1000", std::nullopt},
        {"bytes 100 -999/1000", std::nullopt},
        {"bytes 100-999/1000, bytes 0-99/1000", std::nullopt},
        {"items 100-999/1000", std::nullopt},
        {"", std::nullopt},
    };
    // An empty optional stands for a refusal, so one comparison covers both kinds of row.
    for (const Case& c : cases) EXPECT_EQ(parse_content_range(c.text), c.range) << c.text;
}

}  // namespace
}  // namespace tarvo::test
