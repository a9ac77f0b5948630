/*
 * Checks that client manifests survive a round trip and that malformed ones are refused with the
 * right error at the right line. A manifest is text with one JSON object per line: a header with
 * the counts, then a line for each loose file, archive or archive entry. Small helpers write
 * single lines, which the tests join into good or bad texts for read_client_manifest. Most errors
 * are compared by the start of their full text.
 */
#include "client_check/client_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::test {
namespace {

const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

// Writes the counts as given, so a case can announce totals its lines do not match. `files` covers
// loose files and archives together, `entries` only what lies inside archives: one archive with
// two entries needs header(1, 2).
std::string header(int files, int entries, int index = 7) {
    return "{\"format\":\"tarvo-client\",\"version\":1,\"index\":" + std::to_string(index) +
           ",\"files\":" + std::to_string(files) + ",\"entries\":" + std::to_string(entries) + "}\n";
}
// The path goes in without JSON escaping, which lets a case carry raw bad bytes but leaves escapes
// to the caller: s\\\\a.txt in the source is s\\a.txt in the manifest and s\a.txt once parsed.
std::string file_line(const std::string& path, const std::string& digest = kDigestA, int size = 3) {
    return "{\"file\":\"" + path + "\",\"size\":" + std::to_string(size) + ",\"sha256\":\"" + digest + "\"}\n";
}
std::string archive_line(const std::string& path) { return "{\"file\":\"" + path + "\",\"grf\":true}\n"; }
// `in` must name an archive whose line came earlier. The fixed size of 5 plays no part in any
// expected result.
std::string entry_line(const std::string& name, const std::string& in, const std::string& digest = kDigestB) {
    return "{\"entry\":\"" + name + "\",\"in\":\"" + in + "\",\"size\":5,\"sha256\":\"" + digest + "\"}\n";
}

// Holds what a round trip could lose: a file of zero bytes, a non-ASCII name, backslashes and an
// archive without entries.
ClientManifest sample() {
    return ClientManifest{
        1200,
        {{"kelmon.exe", 27, kDigestA}, {"System/itemInfo.lub", 0, kDigestB}},
        {{"data.grf", {{"data\\sprite\\a.spr", 5, kDigestB}, {"data\\texture\\\xc3\xa9.bmp", 9, kDigestA}}},
         {"rdata.grf", {}}}};
}

TEST(ClientManifestRead, WhatIsRenderedReadsBackTheSame) {
    const ClientManifest manifest = sample();
    const std::string bytes = render_client_manifest(manifest);
    // The file count is 4 because the two archives, the empty one included, are added to the two
    // loose files.
    EXPECT_TRUE(
        bytes.starts_with("{\"format\":\"tarvo-client\",\"version\":1,\"index\":1200,\"files\":4,\"entries\":2}\n"));
    // JSON doubles each backslash of the name and the C++ literal doubles it again, so four here
    // stand for one in memory.
    EXPECT_NE(bytes.find("{\"entry\":\"data\\\\sprite\\\\a.spr\",\"in\":\"data.grf\",\"size\":5,\"sha256\":\""),
              std::string::npos);
    const auto read = read_client_manifest(bytes);
    ASSERT_TRUE(read) << full_text(read.error());
    EXPECT_EQ(*read, manifest);
    EXPECT_EQ(read->entry_count(), 2u);
}

TEST(ClientManifestRead, LinesComeInAnyOrderOnceTheirArchiveIsListed) {
    // The second entry comes after an unrelated line and spells its archive Data.GRF; both entries
    // landing in archives[0] shows that archive names match regardless of case.
    const std::string bytes = header(3, 2) + archive_line("data.grf") + entry_line("a.spr", "data.grf") +
                              file_line("kelmon.exe") + entry_line("b.spr", "Data.GRF") + archive_line("sub/x.grf");
    const auto read = read_client_manifest(bytes);
    ASSERT_TRUE(read) << full_text(read.error());
    ASSERT_EQ(read->archives.size(), 2u);
    EXPECT_EQ(read->archives[0].entries.size(), 2u);
    EXPECT_EQ(read->files.size(), 1u);
}

TEST(ClientManifestRead, RefusesWhatTheFormatDoesNotAllow) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string failure_start;
    };
    const Case cases[] = {
        {"empty", "", "CLIENT_MANIFEST_LINE: linha 1 invalida"},
        {"truncated: fewer lines", header(2, 0) + file_line("a.txt"),
         "CLIENT_MANIFEST_COUNT: cabecalho diz 2 arquivos e 0"},
        {"more lines than announced", header(1, 0) + file_line("a.txt") + file_line("b.txt"), "CLIENT_MANIFEST_COUNT"},
        {"entries counted as files", header(2, 0) + archive_line("d.grf") + entry_line("a", "d.grf"),
         "CLIENT_MANIFEST_COUNT"},
        {"last line end missing", header(1, 0) + "{\"file\":\"a.txt\",\"size\":3,\"sha256\":\"" + kDigestA + "\"}",
         "CLIENT_MANIFEST_LINE: linha 2 invalida: line without its line end"},
        {"carriage return", header(1, 0) + "{\"file\":\"a.txt\",\"size\":3,\"sha256\":\"" + kDigestA + "\"}\r\n",
         "CLIENT_MANIFEST_LINE: linha 2 invalida: carriage return"},
        {"blank line", header(1, 0) + "\n" + file_line("a.txt"), "CLIENT_MANIFEST_LINE: linha 2 invalida: blank line"},
        {"other format", "{\"format\":\"x\",\"version\":1,\"index\":1,\"files\":0,\"entries\":0}\n",
         "CLIENT_MANIFEST_LINE: linha 1"},
        {"other version", "{\"format\":\"tarvo-client\",\"version\":2,\"index\":1,\"files\":0,\"entries\":0}\n",
         "CLIENT_MANIFEST_LINE: linha 1"},
        {"header member missing", "{\"format\":\"tarvo-client\",\"version\":1,\"index\":1,\"files\":0}\n",
         "CLIENT_MANIFEST_LINE: linha 1 invalida: member \"entries\" missing"},
        {"counts whose sum passes the largest number",
         "{\"format\":\"tarvo-client\",\"version\":1,\"index\":1,\"files\":18446744073709551615,\"entries\":2}\n" +
             file_line("a.txt") + file_line("../x"),
         "CLIENT_MANIFEST_PATH: linha 3"},
        {"negative count", "{\"format\":\"tarvo-client\",\"version\":1,\"index\":1,\"files\":-1,\"entries\":0}\n",
         "CLIENT_MANIFEST_LINE: linha 1"},
        {"two objects on a line", header(1, 0) + "{}{}\n", "CLIENT_MANIFEST_LINE: linha 2"},
        {"unknown member", header(1, 0) + "{\"file\":\"a\",\"size\":1,\"sha256\":\"" + kDigestA + "\",\"mode\":1}\n",
         "CLIENT_MANIFEST_LINE: linha 2 invalida: unknown member \"mode\""},
        {"repeated member",
         header(1, 0) + "{\"file\":\"a\",\"file\":\"b\",\"size\":1,\"sha256\":\"" + kDigestA + "\"}\n",
         "CLIENT_MANIFEST_LINE: linha 2 invalida: member \"file\" repeated"},
        {"mixed kinds", header(1, 0) + "{\"file\":\"a\",\"grf\":true,\"size\":1,\"sha256\":\"" + kDigestA + "\"}\n",
         "CLIENT_MANIFEST_LINE: linha 2 invalida: members of no kind"},
        {"grf false", header(1, 0) + "{\"file\":\"a.grf\",\"grf\":false}\n", "CLIENT_MANIFEST_LINE: linha 2"},
        {"upper-case digest", header(1, 0) + file_line("a.txt", std::string(64, 'A')), "CLIENT_MANIFEST_LINE: linha 2"},
        {"short digest", header(1, 0) + file_line("a.txt", std::string(63, 'a')), "CLIENT_MANIFEST_LINE: linha 2"},
        {"fractional size", header(1, 0) + "{\"file\":\"a\",\"size\":1.5,\"sha256\":\"" + kDigestA + "\"}\n",
         "CLIENT_MANIFEST_LINE: linha 2"},
        {"outside the folder", header(1, 0) + file_line("../x.dll"), "CLIENT_MANIFEST_PATH: linha 2: PATH_UNSAFE"},
        {"absolute", header(1, 0) + file_line("/etc/x"), "CLIENT_MANIFEST_PATH: linha 2: PATH_UNSAFE"},
        {"drive", header(1, 0) + file_line("C:/x"), "CLIENT_MANIFEST_PATH: linha 2: PATH_UNSAFE"},
        {"device", header(1, 0) + file_line("sub/con.txt"), "CLIENT_MANIFEST_PATH: linha 2: PATH_DEVICE"},
        {"archive list", header(1, 0) + file_line("data.ini"), "CLIENT_MANIFEST_PATH: linha 2: PATH_PROTECTED"},
        {"history file", header(1, 0) + file_line("TARVO RPG.dat"), "CLIENT_MANIFEST_PATH: linha 2: PATH_PROTECTED"},
        {"working folder", header(1, 0) + file_line(".tarvo-repair/logs/x"),
         "CLIENT_MANIFEST_PATH: linha 2: PATH_PROTECTED"},
        {"lock file", header(1, 0) + file_line("Autopatch Tarvo.lock"),
         "CLIENT_MANIFEST_PATH: linha 2: PATH_PROTECTED"},
        {"bad archive path", header(1, 0) + archive_line("..\\\\d.grf"), "CLIENT_MANIFEST_PATH: linha 2"},
        {"bad entry name", header(1, 1) + archive_line("d.grf") + entry_line("data\\\\..\\\\x", "d.grf"),
         "CLIENT_MANIFEST_PATH: linha 3"},
        {"duplicate file", header(2, 0) + file_line("a.txt") + file_line("A.TXT"),
         "CLIENT_MANIFEST_DUPLICATE: linha 3"},
        {"file twice by slash", header(2, 0) + file_line("s/a.txt") + file_line("s\\\\a.txt"),
         "CLIENT_MANIFEST_DUPLICATE: linha 3"},
        {"archive as a file too", header(2, 0) + archive_line("d.grf") + file_line("D.grf"),
         "CLIENT_MANIFEST_DUPLICATE: linha 3"},
        {"duplicate entry",
         header(1, 2) + archive_line("d.grf") + entry_line("a\\\\b", "d.grf") + entry_line("A/B", "d.grf"),
         "CLIENT_MANIFEST_DUPLICATE: linha 4"},
        {"entry before its archive", header(1, 1) + entry_line("a", "d.grf") + archive_line("d.grf"),
         "CLIENT_MANIFEST_ARCHIVE: linha 2"},
        {"entry of a loose file", header(1, 1) + file_line("d.grf") + entry_line("a", "d.grf"),
         "CLIENT_MANIFEST_ARCHIVE: linha 3"},
        {"byte-order mark", "\xEF\xBB\xBF" + header(0, 0), "CLIENT_MANIFEST_LINE: linha 1"},
        {"not UTF-8", header(1, 0) + file_line("a\xff.txt"), "CLIENT_MANIFEST_LINE: linha 2"},
    };
    for (const Case& c : cases) {
        const auto read = read_client_manifest(c.bytes);
        // ASSERT ends the test at the first manifest wrongly accepted, since there is then no
        // error to read; a wrong message below fails only its case and the loop goes on.
        ASSERT_FALSE(read) << c.what;
        EXPECT_TRUE(full_text(read.error()).starts_with(c.failure_start)) << c.what << ": " << full_text(read.error());
    }
}

// A manifest of many lines, as a real client's is: thousands of entries in one archive.
ClientManifest long_sample(int entries) {
    // One loose file and one archive, so the rendered text has entries + 3 lines, header included:
    // 10003 for 10'000 entries.
    ClientManifest manifest{9, {{"kelmon.exe", 27, kDigestA}}, {{"data.grf", {}}}};
    // The number keeps each name unique, as the reader demands, and doubles as the size, so
    // entries mixed up with one another would break the equality check.
    for (int i = 0; i < entries; ++i)
        manifest.archives[0].entries.push_back({"data\\e" + std::to_string(i) + ".spr", std::uint64_t(i), kDigestB});
    return manifest;
}

TEST(ClientManifestRead, ALongManifestReadsBackTheSame) {
    const ClientManifest manifest = long_sample(10'000);
    const auto read = read_client_manifest(render_client_manifest(manifest));
    ASSERT_TRUE(read) << full_text(read.error());
    EXPECT_EQ(*read, manifest);
}

// Far apart in a long manifest, the first line at fault in the order of the lines is the one
// named, whatever else is wrong after it.
TEST(ClientManifestRead, NamesTheFirstLineAtFaultOfALongManifest) {
    const std::string base = render_client_manifest(long_sample(10'000));
    // The offset where line `number` (1 for the header) of `bytes` starts.
    const auto line_start = [](const std::string& bytes, int number) {
        std::size_t at = 0;
        for (int i = 1; i < number; ++i) at = bytes.find('\n', at) + 1;
        return at;
    };
    // `bytes` with line `number` replaced by `line`.
    const auto replace_line = [&line_start](std::string bytes, int number, const std::string& line) {
        // The old line goes out with its line end, so `line` must bring its own. `bytes` is a
        // copy, which leaves the shared base text unchanged.
        const std::size_t at = line_start(bytes, number);
        return bytes.replace(at, bytes.find('\n', at) + 1 - at, line);
    };
    // Swapping one entry line for another keeps the header's counts true, so no count error can
    // mask the fault under test.
    const auto replaced = [&](int number, const std::string& line) { return replace_line(base, number, line); };
    struct Case {
        const char* what;
        std::string bytes;
        std::string failure;
    };
    // Names the same entry as data\e5.spr, with other letter case and slash. The later of the two
    // lines is the one to be reported.
    const std::string duplicate = entry_line("DATA/E5.spr", "data.grf");
    const Case cases[] = {
        {"a bad path late", replaced(9'000, entry_line("..\\\\x", "data.grf")), "CLIENT_MANIFEST_PATH: linha 9000"},
        {"a duplicate in place of a line, a bad path after it",
         replace_line(replaced(8'000, entry_line("..\\\\x", "data.grf")), 2'500, duplicate),
         "CLIENT_MANIFEST_DUPLICATE: linha 2500"},
        {"an entry of an unknown archive", replaced(6'001, entry_line("x.spr", "other.grf")),
         "CLIENT_MANIFEST_ARCHIVE: linha 6001"},
        {"cut short after many lines", base.substr(0, base.size() - 1),
         "CLIENT_MANIFEST_LINE: linha 10003 invalida: line without its line end"},
        {"lines past the count", base + file_line("extra.txt") + std::string(5'000, '\n'), "CLIENT_MANIFEST_COUNT"},
        {"fewer lines than counted", base.substr(0, line_start(base, 7'000)), "CLIENT_MANIFEST_COUNT"},
    };
    for (const Case& c : cases) {
        const auto read = read_client_manifest(c.bytes);
        ASSERT_FALSE(read) << c.what;
        EXPECT_TRUE(full_text(read.error()).starts_with(c.failure)) << c.what << ": " << full_text(read.error());
    }
}

TEST(ClientManifestRead, AcceptsAnEmptyClientAndRefusesBeyondTheSizeLimit) {
    // A header alone, with both counts at 0, is a complete manifest.
    const auto empty = read_client_manifest(header(0, 0, 3));
    ASSERT_TRUE(empty) << full_text(empty.error());
    EXPECT_EQ(empty->index, 3u);

    std::string oversized = header(0, 0);
    // Spaces take the text one byte past the limit. It still starts with a valid header, and the
    // error must be the size limit alone, with no line number.
    oversized.resize(kClientManifestLimit + 1, ' ');
    const auto refused = read_client_manifest(oversized);
    ASSERT_FALSE(refused);
    EXPECT_EQ(full_text(refused.error()), "CLIENT_MANIFEST_SIZE_LIMIT");
}

}  // namespace
}  // namespace tarvo::test
