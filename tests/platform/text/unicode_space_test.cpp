#include "platform/unicode_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::test {

using namespace platform;

namespace {

struct SpaceCase {
    std::string text;
    std::string trimmed;
    std::vector<std::string> pieces;
};

std::vector<std::string> as_strings(const std::vector<std::string_view>& pieces) {
    return {pieces.begin(), pieces.end()};
}

TEST(UnicodeSpace, TrimsAndSplitsAtWhiteSpaceOnly) {
    const std::vector<SpaceCase> cases = {
        {"", "", {}},
        {" \t\r\n\v\f", "", {}},
        {"ATUALIZAR\r\n", "ATUALIZAR", {"ATUALIZAR"}},
        {" \t 1 \t\n", "1", {"1"}},
        {"a \x0b\x0c b", "a \x0b\x0c b", {"a", "b"}},
        // no-break space, ideographic space, line separator, next line, narrow no-break space
        {"\xC2\xA0"
         "2"
         "\xE3\x80\x80\xE2\x80\xA8",
         "2",
         {"2"}},
        {"\xC2\x85"
         "3\xE2\x80\xAF"
         "a.thor\xE2\x81\x9F",
         "3\xE2\x80\xAF"
         "a.thor",
         {"3", "a.thor"}},
        // em space, hair space, ogham space mark
        {"\xE2\x80\x83sim n\xC3\xA3o\xE2\x80\x8A\xE1\x9A\x80", "sim n\xC3\xA3o", {"sim", "n\xC3\xA3o"}},
        // zero-width space and the byte-order mark are not white space
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x",
         {"\xE2\x80\x8B"
          "x"}},
        {"\xEF\xBB\xBF"
         "1 a",
         "\xEF\xBB\xBF"
         "1 a",
         {"\xEF\xBB\xBF"
          "1",
          "a"}},
        // ill-formed bytes are kept; over-long and cut-off forms of spaces are not spaces
        {"\xFF"
         "ok \n",
         "\xFF"
         "ok",
         {"\xFF"
          "ok"}},
        {"\xC0\xA0"
         "x\xE0\x80\xA0",
         "\xC0\xA0"
         "x\xE0\x80\xA0",
         {"\xC0\xA0"
          "x\xE0\x80\xA0"}},
        {"x\xE2\x80", "x\xE2\x80", {"x\xE2\x80"}},
        {"\xE2\xE2\x80\x80"
         "x",
         "\xE2\xE2\x80\x80"
         "x",
         {"\xE2", "x"}},
    };
    for (const SpaceCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(trim_unicode_space(c.text), c.trimmed);
        EXPECT_EQ(as_strings(split_unicode_space(c.text)), c.pieces);
    }
}

}  // namespace
}  // namespace tarvo::test
