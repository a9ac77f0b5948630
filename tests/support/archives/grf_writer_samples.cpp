/*
 * Builds each sample in memory with `make_grf`, most from one shared list of four entries, varying
 * the table position, the version or a stored field.
 */
#include "support/archives/grf_writer_samples.h"

#include "support/archives/grf_writer.h"

namespace grf::test {

std::vector<std::pair<std::string, std::string>> sample_grf_archives() {
    // The entries cover a plain file, one with a gap and padding, a name with non-ASCII bytes, and
    // a record without data whose offset points at nothing written for it.
    const std::vector<GrfEntrySpec> entries = {
        {.name = "data\\a.txt", .content = "alpha"},
        {.name = "data\\texture\\b.bmp", .content = std::string(300, 'B'), .gap = 40, .padding = 8},
        {.name = "caf\xE9\x81.txt", .content = ""},
        {.name = "nothing", .stream = "", .offset = 12345},
    };
    std::vector<GrfEntrySpec> table_between = entries;
    // Widens the gap to 240 bytes. The table starts right after the first stream, and its 8 size
    // bytes and 116 bytes of records, compressed, fit before the second entry.
    table_between[1].gap += 200;
    return {
        {"grf-empty", make_grf({})},
        {"grf-entries", make_grf(entries)},
        {"grf-table-between", make_grf(table_between, {.table_position = 46 + zlib_stream("alpha").size()})},
        {"grf-minor-version", make_grf(entries, {.version = 0x0205})},
        {"grf-version-1", make_grf(entries, {.version = 0x0103})},
        {"grf-wrong-real-size", make_grf(std::vector<GrfEntrySpec>{{.name = "a", .content = "abc", .real_size = 4}})},
        {"grf-overlap", make_grf(std::vector<GrfEntrySpec>{{.name = "a", .content = "abc"},
                                                           {.name = "b", .content = "abc", .offset = 1}})},
    };
}

}  // namespace grf::test
