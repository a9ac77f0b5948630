// What a resumable download keeps and how it judges an answer: the part sidecar read strictly, the
// part file checked before it is continued, the answer to a range request, the attempt count.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/download_attempts.h"
#include "server/part_file.h"
#include "server/part_sidecar.h"
#include "server/range_answer.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

// Tests the pieces that decide whether a download may be resumed, without a server. Sidecars go
// through encode and decode as text, and answers to range requests are built by hand and judged
// against a kept part. KeptPartTest leaves a part and its sidecar in a temporary folder and checks
// that find_kept_part returns both or discards them. This URL is the one the good sidecars carry,
// so a case can differ from it on purpose.
const std::string kUrl = "https://localhost/direzuzu/data/a.thor";

// Inserts the values as raw JSON, so the caller supplies the quotes of a string and can pass a
// wrong type, such as "1.0" or a quoted number for bytes.
std::string sidecar_with(std::string_view bytes, std::string_view length, std::string_view url,
                         std::string_view validator) {
    return "{\"bytes\":" + std::string(bytes) + ",\"length\":" + std::string(length) + ",\"url\":" + std::string(url) +
           ",\"validator\":" + std::string(validator) + "}";
}

TEST(PartSidecarTest, ReadsOnlyTheExactFormAndWritesItBack) {
    const PartSidecar etag{kUrl, 1000, "\"abc-1\"", 600};
    // 2147483648 is 2 GiB, the largest length accepted, and bytes equal to the length are valid
    // too; the refused table holds the next value, 2147483649.
    const PartSidecar date{kUrl, 2147483648, "Thu, 17 Dec 2026 20:00:00 GMT", 2147483648};
    for (const PartSidecar& sidecar : {etag, date}) {
        const auto decoded = decode_part_sidecar(encode_part_sidecar(sidecar));
        ASSERT_TRUE(decoded) << full_text(decoded.error());
        EXPECT_EQ(*decoded, sidecar);
    }
    // Pins the written form: no blanks, a fixed member order, and the tag's own quotes kept as
    // part of the validator and escaped.
    EXPECT_EQ(
        encode_part_sidecar(etag),
        "{\"bytes\":600,\"length\":1000,\"url\":\"https://localhost/direzuzu/data/a.thor\",\"validator\":\"\\\"abc-1\\\"\"}");
    // Reading is looser than writing in two ways only shown here: members may come in another
    // order, and blanks may surround the tokens and the object.
    const auto blanks =
        decode_part_sidecar(" {\"validator\" : \"\\\"v\\\"\", \"url\":\"u\",\"length\":5,\"bytes\":0}\r\n");
    ASSERT_TRUE(blanks) << full_text(blanks.error());
    EXPECT_EQ(*blanks, (PartSidecar{"u", 5, "\"v\"", 0}));

    const char* url = "\"u\"";
    // Two layers of escapes: the JSON text is "\"v\"", which decodes to a tag v with its quotes.
    const char* tag = "\"\\\"v\\\"\"";
    struct Refused {
        const char* label;
        std::string text;
    };
    // The oversized case adds only trailing blanks, which are otherwise accepted, so the size
    // alone refuses it. The validator cases keep out text that could not be sent as a single
    // strong tag, such as one with a line break that would begin another header.
    const Refused refused[] = {
        {"bytes beyond the length", sidecar_with("6", "5", url, tag)},
        {"length 0", sidecar_with("0", "0", url, tag)},
        {"length beyond 2 GiB", sidecar_with("0", "2147483649", url, tag)},
        {"negative bytes", sidecar_with("-1", "5", url, tag)},
        {"fraction", sidecar_with("1.0", "5", url, tag)},
        {"bytes as text", sidecar_with("\"1\"", "5", url, tag)},
        {"weak tag", sidecar_with("1", "5", url, "\"W/\\\"v\\\"\"")},
        {"line break in the validator", sidecar_with("1", "5", url, "\"\\\"v\\\"\\r\\nX: y\"")},
        {"quote inside a tag", sidecar_with("1", "5", url, "\"\\\"v\\\"w\\\"\"")},
        {"empty validator", sidecar_with("1", "5", url, "\"\"")},
        {"validator not ASCII", sidecar_with("1", "5", url, "\"\\\"v\\u00e9\\\"\"")},
        {"empty url", sidecar_with("1", "5", "\"\"", tag)},
        {"url with a space", sidecar_with("1", "5", "\"a b\"", tag)},
        {"unknown member", "{\"bytes\":1,\"length\":5,\"url\":\"u\",\"validator\":\"\\\"v\\\"\",\"sha256\":\"\"}"},
        {"missing member", "{\"bytes\":1,\"length\":5,\"url\":\"u\"}"},
        {"repeated member", "{\"bytes\":1,\"bytes\":1,\"length\":5,\"url\":\"u\",\"validator\":\"\\\"v\\\"\"}"},
        {"array", "[1,5,\"u\",\"\\\"v\\\"\"]"},
        {"trailing value", encode_part_sidecar(etag) + " {}"},
        {"byte order mark", "\xEF\xBB\xBF" + encode_part_sidecar(etag)},
        {"empty", ""},
        {"too large", encode_part_sidecar(etag) + std::string(kMaxPartSidecarBytes, ' ')},
    };
    for (const Refused& c : refused) {
        const auto decoded = decode_part_sidecar(c.text);
        ASSERT_FALSE(decoded) << c.label;
        // The wording is left open; a refusal only has to explain itself with some text.
        EXPECT_FALSE(full_text(decoded.error()).empty()) << c.label;
    }
}

// The body is null, so a test using this answer can rest only on the status and the header values.
platform::HttpResponse answer(std::uint16_t status, std::optional<std::uint64_t> length,
                              std::optional<std::string> range, std::optional<std::string> etag = std::nullopt,
                              std::optional<std::string> last_modified = std::nullopt) {
    return platform::HttpResponse{
        status, length, std::move(etag), std::move(last_modified), std::move(range), platform::HttpBody(nullptr)};
}

TEST(RangeAnswerTest, TakesOnlyAPartialAnswerThatContinuesTheKeptBytes) {
    const std::string tag = "\"v1\"";
    struct Case {
        const char* label;
        platform::HttpResponse response;
        RangeAnswer expected;
    };
    // The kept part has 600 of 1000 bytes, so the one fitting range is 600-999/1000 with a body of
    // 400. The wrong ranges carry a body length that agrees with their own range, such as 399 for
    // 601-999, so only the range can give them away. A missing tag is accepted, but a different or
    // weak one is not.
    Case cases[] = {
        {"exact, same tag", answer(206, 400, "bytes 600-999/1000", tag), RangeAnswer::continues},
        {"exact, no tag", answer(206, 400, "bytes 600-999/1000"), RangeAnswer::continues},
        {"another tag", answer(206, 400, "bytes 600-999/1000", "\"v2\""), RangeAnswer::mismatch},
        {"weak form of the tag", answer(206, 400, "bytes 600-999/1000", "W/\"v1\""), RangeAnswer::mismatch},
        {"starts later", answer(206, 399, "bytes 601-999/1000", tag), RangeAnswer::mismatch},
        {"starts earlier", answer(206, 401, "bytes 599-999/1000", tag), RangeAnswer::mismatch},
        {"ends early", answer(206, 300, "bytes 600-899/1000", tag), RangeAnswer::mismatch},
        {"another length", answer(206, 500, "bytes 600-1099/1100", tag), RangeAnswer::mismatch},
        {"body of another length", answer(206, 401, "bytes 600-999/1000", tag), RangeAnswer::mismatch},
        {"body without length", answer(206, std::nullopt, "bytes 600-999/1000", tag), RangeAnswer::mismatch},
        {"no Content-Range", answer(206, 400, std::nullopt, tag), RangeAnswer::mismatch},
        {"unknown length", answer(206, 400, "bytes 600-999/*", tag), RangeAnswer::mismatch},
        {"416", answer(416, 0, "bytes */1000"), RangeAnswer::mismatch},
        {"200", answer(200, 1000, std::nullopt, tag), RangeAnswer::whole_file},
        {"503", answer(503, 4, std::nullopt), RangeAnswer::other_status},
    };
    for (Case& c : cases) EXPECT_EQ(judge_range_answer(c.response, 600, 1000, tag), c.expected) << c.label;
}

TEST(RangeAnswerTest, ValidatorIsTheStrongTagElseTheDate) {
    const std::string date = "Thu, 17 Dec 2026 20:00:00 GMT";
    EXPECT_EQ(resume_validator(answer(200, 1, std::nullopt, "\"v1\"", date)), "\"v1\"");
    // A weak tag does not promise identical bytes, so it is passed over for the date; without a
    // date there is no validator and nothing to resume by.
    EXPECT_EQ(resume_validator(answer(200, 1, std::nullopt, "W/\"v1\"", date)), date);
    EXPECT_EQ(resume_validator(answer(200, 1, std::nullopt, std::nullopt, date)), date);
    EXPECT_EQ(resume_validator(answer(200, 1, std::nullopt, "W/\"v1\"")), std::nullopt);
    // Two tags in one value start and end with a quote like a single tag, but the quotes inside
    // give them away.
    EXPECT_EQ(resume_validator(answer(200, 1, std::nullopt, "\"a\", \"b\"")), std::nullopt);
    EXPECT_EQ(resume_validator(answer(200, 1, std::nullopt)), std::nullopt);
}

TEST(DownloadAttemptsTest, ProgressingAttemptsDoNotUseUpATryUpToTwentyAttempts) {
    DownloadAttempts idle;
    EXPECT_TRUE(idle.another_after_failure(0));
    // One byte below the threshold still counts as no progress, so this failure uses up the second
    // of three tries.
    EXPECT_TRUE(idle.another_after_failure(kProgressingAttemptBytes - 1));
    EXPECT_FALSE(idle.another_after_failure(100));

    DownloadAttempts mixed;
    EXPECT_TRUE(mixed.another_after_failure(0));
    // Ten progressing failures cost nothing: only the first failure and the two short ones after
    // this loop count, and the third of those ends the download.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(mixed.another_after_failure(kProgressingAttemptBytes));
    EXPECT_TRUE(mixed.another_after_failure(5));
    EXPECT_FALSE(mixed.another_after_failure(5));

    DownloadAttempts progressing;
    // Starts at 1 because the first attempt is made before any failure is reported; progress alone
    // would otherwise never end the loop.
    int made = 1;
    while (progressing.another_after_failure(kProgressingAttemptBytes)) ++made;
    EXPECT_EQ(made, kMaxDownloadAttempts);
}

class KeptPartTest : public ::testing::Test {
protected:
    std::filesystem::path destination() const { return folder_.path("downloads/a.thor"); }
    void leave(std::string_view part, const std::string& sidecar) const {
        folder_.write("downloads/a.thor.part", part);
        folder_.write("downloads/a.thor.part.json", sidecar);
    }
    bool nothing_left() const {
        return !folder_.exists("downloads/a.thor.part") && !folder_.exists("downloads/a.thor.part.json");
    }

    ClientFolder folder_{ClientFolder::Contents::empty};
};

TEST_F(KeptPartTest, ContinuesAPartThatChecks) {
    const PartSidecar sidecar{kUrl, 1000, "\"v1\"", 300};
    // The file holds 600 bytes but the sidecar vouches for only 300. That is accepted, since the
    // size may lie anywhere from the flushed bytes up to the length, and the size returned is that
    // of the file.
    leave(std::string(600, 'x'), encode_part_sidecar(sidecar));
    const auto kept = find_kept_part(destination(), kUrl);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->sidecar, sidecar);
    EXPECT_EQ(kept->size, 600u);
    EXPECT_TRUE(folder_.exists("downloads/a.thor.part"));
}

TEST_F(KeptPartTest, DiscardsBothWhenAnythingFails) {
    const std::string good = encode_part_sidecar({kUrl, 1000, "\"v1\"", 300});
    struct Case {
        const char* label;
        std::string part;
        std::string sidecar;
        std::string url;
    };
    // The sizes sit one byte outside the accepted range of 300 to 1000. The damaged sidecar lacks
    // only its closing brace.
    const Case cases[] = {
        {"damaged sidecar", std::string(600, 'x'), good.substr(0, good.size() - 1), kUrl},
        {"another URL", std::string(600, 'x'), good, kUrl + "x"},
        {"part longer than the length", std::string(1001, 'x'), good, kUrl},
        {"part shorter than the bytes flushed", std::string(299, 'x'), good, kUrl},
    };
    for (const Case& c : cases) {
        // Both files are written anew for each case, since the previous refusal must have removed
        // them.
        leave(c.part, c.sidecar);
        EXPECT_FALSE(find_kept_part(destination(), c.url)) << c.label;
        EXPECT_TRUE(nothing_left()) << c.label;
    }
    // A part without a sidecar has nothing to be checked against, so it is removed as well.
    folder_.write("downloads/a.thor.part", "x");
    EXPECT_FALSE(find_kept_part(destination(), kUrl)) << "no sidecar";
    EXPECT_TRUE(nothing_left());
}

TEST_F(KeptPartTest, RefusesAPartThatIsALinkOrAFolder) {
    // With 0 bytes flushed and a length of 1000, the 10-byte target would pass the size checks, so
    // only its being a link can refuse it.
    const std::string good = encode_part_sidecar({kUrl, 1000, "\"v1\"", 0});
    const std::filesystem::path outside = folder_.write("outside.bin", std::string(10, 'o'));
    std::error_code error;
    std::filesystem::create_symlink(outside, folder_.path("downloads/a.thor.part"), error);
    // Creating a link can fail where the platform or account does not allow it; that half is then
    // skipped.
    if (!error) {
        folder_.write("downloads/a.thor.part.json", good);
        EXPECT_FALSE(find_kept_part(destination(), kUrl));
        EXPECT_TRUE(nothing_left());
        // Discarding must remove the link itself and leave the file it points to untouched.
        EXPECT_EQ(folder_.read("outside.bin"), std::string(10, 'o'));
    }
    folder_.make_folder("downloads/a.thor.part");
    folder_.write("downloads/a.thor.part.json", good);
    // For a folder only the refusal is checked, not whether it is removed.
    EXPECT_FALSE(find_kept_part(destination(), kUrl));
}

TEST_F(KeptPartTest, RemovesEveryPartOfTheDownloadsFolderAndNothingElse) {
    // "c.thor.partial" contains ".part" without ending in it, so matching anywhere in the name
    // would delete too much; "b.thor.part" has no sidecar and must still go.
    for (const char* name : {"a.thor.part", "a.thor.part.json", "b.thor.part", "b.thor", "plist.txt", "c.thor.partial"})
        folder_.write(std::string("downloads/") + name, "x");
    remove_part_files(folder_.path("downloads"));
    for (const char* name : {"b.thor", "plist.txt", "c.thor.partial"})
        EXPECT_TRUE(folder_.exists(std::string("downloads/") + name)) << name;
    for (const char* name : {"a.thor.part", "a.thor.part.json", "b.thor.part"})
        EXPECT_FALSE(folder_.exists(std::string("downloads/") + name)) << name;
}

}  // namespace
}  // namespace tarvo::test
