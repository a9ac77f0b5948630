#include "driver/prompt.h"

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

struct TrimCase {
    std::string line;
    std::string answer;
};

TEST(Prompt, AnswerLosesUnicodeWhiteSpaceAtBothEnds) {
    const std::vector<TrimCase> cases = {
        {"ATUALIZAR\n", "ATUALIZAR"},
        {"ATUALIZAR\r\n", "ATUALIZAR"},
        {" \t 1 \t\n", "1"},
        {"\n", ""},
        {"  \t  ", ""},
        {"\xC2\xA0"
         "2"
         "\xE3\x80\x80\xE2\x80\xA8\n",
         "2"},  // no-break space, ideographic space, line separator
        {"\xE2\x80\x83sim n\xC3\xA3o\xE2\x80\x8A", "sim n\xC3\xA3o"},  // em space, hair space
        {"a \x0b\x0c b", "a \x0b\x0c b"},                              // inner white space stays
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},  // zero-width space is not white space
        {"\xC3\xA9\n", "\xC3\xA9"},
        {"\xFF"
         "ok \n",
         "\xEF\xBF\xBD"
         "ok"},
    };
    for (const TrimCase& c : cases) EXPECT_EQ(prompt_answer(c.line), c.answer) << c.line;
}

}  // namespace
}  // namespace tarvo::test
