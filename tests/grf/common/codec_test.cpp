/*
 * Checks the Windows-1252 conversion and the zlib helpers mostly by sending data there and back.
 * Decoding turns stored bytes into UTF-8 and accepts each of the 256 byte values, while encoding
 * returns an empty optional for text it cannot represent. The stream tests compress a repeatable
 * pattern, in one call or in pieces, and inflate it under an output limit. The tests share no
 * state, only the pattern function.
 */
#include <gtest/gtest.h>

#include <string>

#include "grf/common/windows_1252.h"
#include "grf/common/zlib_stream.h"

namespace grf::test {
namespace {

TEST(Windows1252, EveryByteDecodesAndEncodesBackUnchanged) {
    Bytes all;
    for (int value = 0; value < 256; ++value) {
        const Bytes one{static_cast<std::uint8_t>(value)};
        const std::optional<Bytes> back = encode_windows_1252(decode_windows_1252(one));
        ASSERT_TRUE(back.has_value()) << "byte " << value;
        EXPECT_EQ(*back, one) << "byte " << value;
        all.push_back(static_cast<std::uint8_t>(value));
    }
    // The 256 bytes are also converted in one go, which shows that neighbouring characters do not
    // affect each other.
    EXPECT_EQ(encode_windows_1252(decode_windows_1252(all)), all);
}

TEST(Windows1252, DecodesToTheTableCharacters) {
    struct Case {
        std::uint8_t byte;
        std::string utf8;
    };
    // The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D decode to the control characters of the same
    // number, which is what lets every byte make the round trip. The zero byte needs an explicit
    // length, since a plain literal would end before it.
    const Case cases[] = {
        {0x41, "A"},        {0x80, "\u20AC"},
        {0x81, "\xC2\x81"}, {0x8D, "\xC2\x8D"},
        {0x8F, "\xC2\x8F"}, {0x90, "\xC2\x90"},
        {0x9D, "\xC2\x9D"}, {0x8A, "\u0160"},
        {0x9F, "\u0178"},   {0x99, "\u2122"},
        {0xA0, "\u00A0"},   {0xE9, "\u00E9"},
        {0xFF, "\u00FF"},   {0x00, std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        const Bytes one{c.byte};
        EXPECT_EQ(decode_windows_1252(one), c.utf8) << "byte " << int{c.byte};
    }
}

TEST(Windows1252, EncodingRefusesTextOutsideTheTable) {
    const std::string refused[] = {
        "\xC2\x80",          // U+0080: the table puts the euro sign at 0x80
        "\xC2\x9F",          // U+009F: not one of the five round-trip controls
        "\u0100",            // beyond Latin-1 and not in the 0x80-0x9F row
        "caf\u00E9 \u4E2D",  // one unencodable character among encodable ones
        "\U0001F600",
    };
    for (const std::string& text : refused) EXPECT_FALSE(encode_windows_1252(text).has_value()) << text;
}

TEST(Windows1252, EncodingRefusesMalformedUtf8) {
    const std::string malformed[] = {
        "\x80",              // lone continuation byte
        "\xC3",              // cut sequence
        "\xC0\x80",          // overlong
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
    };
    for (const std::string& text : malformed) EXPECT_FALSE(encode_windows_1252(text).has_value());
}

TEST(Windows1252, EmptyTextRoundTrips) {
    EXPECT_EQ(decode_windows_1252({}), "");
    EXPECT_EQ(encode_windows_1252(""), Bytes{});
}

// Repeatable content without long runs of one value: for i = 20 the byte is (400 + 2) % 251 = 151.
Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * i + i / 7) % 251);
    return bytes;
}

TEST(ZlibStream, DeflaterFedInPiecesRoundTrips) {
    const Bytes content = patterned(200000);
    ZlibDeflater deflater;
    std::size_t done = 0;
    // The pieces add up to 200000 bytes and include empty ones at the start and in the middle,
    // which must leave the stream unharmed.
    for (const std::size_t piece : {0u, 1u, 8192u, 70000u, 0u, 121807u}) {
        deflater.feed(std::span(content).subspan(done, piece));
        done += piece;
    }
    ASSERT_EQ(done, content.size());
    const Bytes stream = deflater.finish();
    // The limit is one byte above the expected size, so a surplus byte would show up instead of
    // being cut off.
    EXPECT_EQ(inflate_zlib(stream, content.size() + 1), content);
    // How the content was divided must not show in the stream: feeding pieces gives the same bytes
    // as a single call.
    EXPECT_EQ(stream, deflate_zlib(content));
}

TEST(ZlibStream, EmptyContentIsAStreamOfItsOwn) {
    const Bytes stream = deflate_zlib({});
    EXPECT_FALSE(stream.empty());
    EXPECT_EQ(inflate_zlib(stream, 1), Bytes{});
}

// Reaching the limit is a success that returns the first bytes, not an error, so a caller that
// needs the full content must compare the sizes itself.
TEST(ZlibStream, InflationStopsAtTheOutputLimit) {
    const Bytes content = patterned(100000);
    const auto prefix = inflate_zlib(deflate_zlib(content), 1000);
    ASSERT_TRUE(prefix.has_value());
    EXPECT_EQ(*prefix, Bytes(content.begin(), content.begin() + 1000));
}

}  // namespace
}  // namespace grf::test
