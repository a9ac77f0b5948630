// Seeds for patch_list_fuzz: lists as the test server publishes them, with every kind of line the
// list may hold, and a few that are refused.

#include <string>

#include "seed_folder.h"

namespace {

void generate(const std::filesystem::path& corpus) {
    // Some literals are cut in two because a hex escape takes in every hex digit after it: without
    // the cut, the 3 after \x80 or the a after \xA0 would become part of the escape.
    const struct {
        const char* name;
        std::string text;
    } lists[] = {
        {"server", "1 tarvo-0001.thor\n2 tarvo-0002.thor\n"},
        {"crlf-no-final-line-end", "1 a.thor\r\n2 b.thor\r\n5 c.thor"},
        {"comments-blanks-tabs", "// patches\n\n   // indented\n \t \n7\tPatch_01.thor\n+8 a-b.c.thor\n"},
        {"unicode-space",
         "\xE3\x80\x80"
         "3\xC2\xA0"
         "a.thor\xE2\x80\xA8\n4\xE2\x80\x83"
         "b.thor"},
        {"largest-index", "18446744073709551615 last.thor"},
        {"byte-order-mark",
         "\xEF\xBB\xBF"
         "1 a.thor\n"},
        {"three-fields", "// c\n\n1 a.thor x"},
        {"descending", "3 a.thor\n2 b.thor"},
        {"bad-name", "1 dir/p.thor\n2 .hidden.thor"},
        {"duplicate-name", "1 a.thor\n2 a.thor"},
    };
    for (const auto& list : lists) grf::fuzz::write_seed(corpus, list.name, list.text);

    // The comment line ends in LF and the 200 rows in CR LF, so this list mixes both line ends.
    // The indexes rise by one from 1, which keeps them ascending and the names unique.
    std::string long_list = "// every patch since the first\n";
    for (int index = 1; index <= 200; ++index)
        long_list += std::to_string(index) + " tarvo-" + std::to_string(index) + ".thor\r\n";
    grf::fuzz::write_seed(corpus, "long", long_list);
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
