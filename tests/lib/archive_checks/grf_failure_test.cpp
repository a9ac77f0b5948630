/*
 * Builds archive library errors by hand and checks how grf_failure turns them into the tool's
 * Failure. The first link carries the error's full displayed text and each cause follows as a link
 * of its own. Where the cause came from the system, its code, and the call and path if given, must
 * remain retrievable through os_codes and os_sites.
 */
#include "archive_checks/grf_failure.h"

#include <gtest/gtest.h>

#include "grf/common/zlib_stream.h"

namespace tarvo::test {
namespace {

TEST(GrfFailure, DisplayedTextThenCauseLinks) {
    struct Case {
        grf::GrfError error;
        std::vector<std::string> chain;
    };
    // The last two errors have a cause, whose text therefore appears twice: after the prefix in
    // the first link and alone in the second. Neither cause has a system code, so os_codes stays
    // empty.
    const Case cases[] = {
        {grf::GrfError::parsing("Invalid THOR header mode"), {"failed to parse archive: Invalid THOR header mode"}},
        {grf::GrfError::entry_not_found(), {"failed to find file entry"}},
        {grf::GrfError::dyn_alloc(), {"dyn_alloc error"}},
        {grf::GrfError::invalid_content("bad"), {"failed to read content: bad"}},
        {grf::GrfError::serialization("Encoding failed"), {"failed to serialize data: Encoding failed"}},
        {grf::GrfError::io(grf::ErrorCause{grf::kCorruptDeflateStream, std::nullopt}),
         {"io error: corrupt deflate stream", "corrupt deflate stream"}},
        {grf::GrfError::field_overflow(grf::ErrorCause{"out of range", std::nullopt}),
         {"int conversion error: out of range", "out of range"}},
    };
    for (const Case& c : cases) {
        const Failure failure = grf_failure(c.error);
        EXPECT_EQ(error_chain(failure), c.chain);
        EXPECT_TRUE(os_codes(failure).empty());
    }
}

TEST(GrfFailure, SystemErrorBecomesAnOsErrorLinkWithItsCode) {
    const grf::GrfError error = grf::GrfError::io(grf::os_error_cause(2));
    // with_context puts its code in front of the existing links, giving three in all: context,
    // library text, system error.
    const Failure failure = with_context<FailureCode::ArchiveOpen>(grf_failure(error));
    const FailureLink os_link = os_error_link(platform::OsError{2});
    EXPECT_EQ(error_chain(failure),
              (std::vector<std::string>{"ARCHIVE_OPEN", "io error: " + os_link.text, os_link.text}));
    // Compares the whole link with one built from the same code, which is stricter than comparing
    // the text.
    EXPECT_EQ(failure.links().back(), os_link);
    EXPECT_EQ(os_codes(failure), std::vector<std::int32_t>{2});
}

TEST(GrfFailure, HeaderWriteErrorKeepsItsPrefixAndCause) {
    const grf::GrfError error = grf::GrfError::header_write(grf::os_error_cause(28));
    const Failure failure = grf_failure(error);
    // Must stop the test on failure, because the next check indexes the links.
    ASSERT_EQ(failure.links().size(), 2u);
    EXPECT_EQ(failure.links()[0].text, error.text());
    EXPECT_TRUE(error.text().ends_with(": " + error.cause()->text));
    EXPECT_EQ(os_codes(failure), std::vector<std::int32_t>{28});
}

// An archive that cannot be read names the archive library's call and the archive, as the tool's own
// file layer would.
TEST(GrfFailure, SystemErrorKeepsItsCallAndPath) {
    const grf::GrfError error = grf::GrfError::io(grf::os_error_cause(13, "read", "game/data.grf"));
    const Failure failure = grf_failure(error);
    EXPECT_EQ(os_sites(failure), (std::vector<OsSite>{{"read", "game/data.grf"}}));
    // Call and path travel beside the text: the last link reads the same as one made from the bare
    // code 13.
    EXPECT_EQ(failure.links().back().text, os_error_link(platform::OsError{13}).text);
}

}  // namespace
}  // namespace tarvo::test
