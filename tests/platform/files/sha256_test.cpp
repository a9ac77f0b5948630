/*
 * Compares SHA-256 digests with known answers, computed in one call and by feeding a digest object
 * piece by piece. A second test checks that one object can be used for several messages in a row.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::test {

using namespace platform;

namespace {

struct DigestVector {
    std::string message;
    std::string hex;
};

class Sha256Vectors : public ::testing::TestWithParam<DigestVector> {};

TEST_P(Sha256Vectors, OneShotAndSplitFeedingAgree) {
    const DigestVector& vector = GetParam();
    EXPECT_EQ(sha256_hex(vector.message), vector.hex);

    // For the empty message the loop below does not run, so finishing without any update must work
    // too.
    Sha256 digest;
    // Odd-sized pieces cross the 64-byte block boundaries at varying offsets.
    for (std::size_t start = 0; start < vector.message.size(); start += 7)
        digest.update(std::string_view(vector.message).substr(start, 7));
    EXPECT_EQ(digest.finish_hex(), vector.hex);
}

// The third message has 56 bytes. With the padding byte and the 8-byte length it needs 65, one
// more than a block, so the padding spills into a second block.
INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, Sha256Vectors,
    ::testing::Values(DigestVector{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                      DigestVector{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      DigestVector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                      DigestVector{std::string(1000000, 'a'),
                                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

TEST(Sha256, FinishStartsANewMessageAndResetDropsInput) {
    Sha256 digest;
    digest.update("abc");
    EXPECT_EQ(digest.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The first finish left no input behind, so this is the digest of a message with no bytes.
    EXPECT_EQ(digest.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    digest.update("junk");
    // Without the reset the digest would cover "junkabc".
    digest.reset();
    digest.update("abc");
    EXPECT_EQ(digest.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tarvo::test
