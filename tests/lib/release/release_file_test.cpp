// The release file read strictly: what the staff's writer writes reads back as it was, and every
// other form is refused at the line that breaks it.
#include <gtest/gtest.h>

#include "release/release_file.h"

namespace tarvo {
namespace {

// Sixty-four digits, the exact length a sha256 field must have; the refusal cases shorten it to 63
// or use capitals.
const std::string kDigestA(64, 'a');
const std::string kDigestB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Valid, but close to the edges: the indices jump from 1 to 5, since they need only rise, the
// second size is the largest allowed, and its name mixes capitals, digits, an underscore and a
// hyphen.
Release sample_release() {
    return Release{7, {{1, "a.thor", 10, kDigestA}, {5, "Patch_2-b.thor", 2147483648, kDigestB}}, std::nullopt};
}

// Pins the exact text as well as the round trip, because a writer and a reader that changed
// together would still agree with each other.
TEST(ReleaseFile, TheWritersTextReadsBackAsItWas) {
    Release release = sample_release();
    const std::string text = render_release(release);
    EXPECT_EQ(text, "tarvo-release 1\nserial 7\npatch 1 a.thor 10 " + kDigestA +
                        "\npatch 5 Patch_2-b.thor 2147483648 " + kDigestB + "\n");
    EXPECT_EQ(parse_release(text), release);

    // The highest serial must survive the trip unchanged, and the optional client-manifest line
    // must come last.
    release.serial = kReleaseSerialMax;
    release.client_manifest = ReleaseClientManifest{5, 123, kDigestB};
    const std::string with_manifest = render_release(release);
    EXPECT_TRUE(with_manifest.ends_with("client-manifest 5 123 " + kDigestB + "\n"));
    EXPECT_EQ(parse_release(with_manifest), release);
}

TEST(ReleaseFile, EveryOtherFormIsRefusedAtItsLine) {
    const std::string head = "tarvo-release 1\nserial 7\n";
    const std::string patch = "patch 1 a.thor 10 " + kDigestA + "\n";
    const std::string manifest = "client-manifest 1 10 " + kDigestA + "\n";
    // Number rows sit just outside a range: 9223372036854775808 is one above the highest serial,
    // 2147483649 one above the largest size, and 0 one below the smallest value. Leading zeros and
    // plus signs are refused too, so each number has a single spelling. Fields are parted by
    // exactly one space, which is why a trailing space breaks the five-field rule. A repeated
    // patch line breaks both the index and the name rule, and the index is reported; only a new
    // index with the old name reaches the name check.
    const struct {
        std::string text;
        // The full error text, so a row fails if the right reason is given for the wrong line.
        std::string refusal;
    } cases[] = {
        {"", "RELEASE_LINE: linha 1 invalida: the first line is missing"},
        {"tarvo-release 2\nserial 7\n" + patch, "RELEASE_LINE: linha 1 invalida: first line is not 'tarvo-release 1'"},
        {"\xEF\xBB\xBFtarvo-release 1\nserial 7\n" + patch,
         "RELEASE_LINE: linha 1 invalida: first line is not 'tarvo-release 1'"},
        {"tarvo-release 1\r\nserial 7\r\n" + patch,
         "RELEASE_LINE: linha 1 invalida: first line is not 'tarvo-release 1'"},
        {"tarvo-release 1\n", "RELEASE_LINE: linha 2 invalida: the serial line is missing"},
        {"tarvo-release 1\nserial 0\n" + patch,
         "RELEASE_LINE: linha 2 invalida: serial is not a decimal number from 1 to 9223372036854775807"},
        {"tarvo-release 1\nserial 9223372036854775808\n" + patch,
         "RELEASE_LINE: linha 2 invalida: serial is not a decimal number from 1 to 9223372036854775807"},
        {"tarvo-release 1\nserial 07\n" + patch,
         "RELEASE_LINE: linha 2 invalida: serial is not a decimal number from 1 to 9223372036854775807"},
        {"tarvo-release 1\nserial +7\n" + patch,
         "RELEASE_LINE: linha 2 invalida: serial is not a decimal number from 1 to 9223372036854775807"},
        {"tarvo-release 1\nserial  7\n" + patch,
         "RELEASE_LINE: linha 2 invalida: a serial line is 'serial' and a number"},
        {"tarvo-release 1\nSerial 7\n" + patch,
         "RELEASE_LINE: linha 2 invalida: a serial line is 'serial' and a number"},
        {head, "RELEASE_LINE: linha 3 invalida: the release lists no patch"},
        {head + manifest, "RELEASE_LINE: linha 3 invalida: a patch line expected"},
        {head + "\n" + patch, "RELEASE_LINE: linha 3 invalida: a patch line expected"},
        {head + "patch 1 a.thor 10 " + kDigestA, "RELEASE_LINE: linha 3 invalida: the line has no line feed"},
        {head + "patch 1 a.thor 10 " + kDigestA + " \n",
         "RELEASE_LINE: linha 3 invalida: a patch line has five fields"},
        {head + "patch 1 a.thor 10\n", "RELEASE_LINE: linha 3 invalida: a patch line has five fields"},
        {head + "patch 0 a.thor 10 " + kDigestA + "\n",
         "RELEASE_LINE: linha 3 invalida: index is not a decimal number from 1 to 18446744073709551615"},
        {head + "patch 1 a.THOR 10 " + kDigestA + "\n",
         "RELEASE_LINE: linha 3 invalida: file name breaks the patch name rule"},
        {head + "patch 1 ../a.thor 10 " + kDigestA + "\n",
         "RELEASE_LINE: linha 3 invalida: file name breaks the patch name rule"},
        {head + "patch 1 a.thor 0 " + kDigestA + "\n",
         "RELEASE_LINE: linha 3 invalida: size is not a decimal number from 1 to 2147483648"},
        {head + "patch 1 a.thor 2147483649 " + kDigestA + "\n",
         "RELEASE_LINE: linha 3 invalida: size is not a decimal number from 1 to 2147483648"},
        {head + "patch 1 a.thor 10 " + std::string(64, 'A') + "\n",
         "RELEASE_LINE: linha 3 invalida: sha256 is not 64 lower-case hexadecimal digits"},
        {head + "patch 1 a.thor 10 " + std::string(63, 'a') + "\n",
         "RELEASE_LINE: linha 3 invalida: sha256 is not 64 lower-case hexadecimal digits"},
        {head + patch + patch, "RELEASE_LINE: linha 4 invalida: patch index repeated or out of order"},
        {head + patch + "patch 2 a.thor 10 " + kDigestA + "\n",
         "RELEASE_LINE: linha 4 invalida: patch file name repeated"},
        {head + patch + "client-manifest 1 10\n",
         "RELEASE_LINE: linha 4 invalida: a client-manifest line has four fields"},
        {head + patch + manifest + manifest,
         "RELEASE_LINE: linha 5 invalida: nothing may follow the client-manifest line"},
        {head + patch + manifest + patch,
         "RELEASE_LINE: linha 5 invalida: nothing may follow the client-manifest line"},
        {head + patch + "// comment\n", "RELEASE_LINE: linha 4 invalida: a patch or client-manifest line expected"},
    };
    // The text is added to the trace because the rows have no labels of their own.
    for (const auto& [text, refusal] : cases) {
        SCOPED_TRACE(text);
        const auto read = parse_release(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(full_text(read.error()), refusal);
    }
}

TEST(ReleaseFile, TheSizeLimitIsOneMebibyte) {
    std::string text = render_release(sample_release());
    // Padding that is itself a refused line shows which check spoke first.
    text.resize(kReleaseSizeLimit + 1, 'x');
    const auto read = parse_release(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(full_text(read.error()), "RELEASE_SIZE_LIMIT");
}

// These two work on a line without its line feed: the writer does not add one, and the reader
// refuses one. A caller that stores the line in a file has to add and strip it.
TEST(ReleaseFile, SerialLinesReadAndWriteAlone) {
    EXPECT_EQ(serial_line(42), "serial 42");
    EXPECT_EQ(parse_serial_line("serial 42"), 42u);
    EXPECT_FALSE(parse_serial_line("serial 42\n"));
    EXPECT_FALSE(parse_serial_line("serial"));
}

}  // namespace
}  // namespace tarvo
