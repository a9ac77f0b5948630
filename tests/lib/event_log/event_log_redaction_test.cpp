/*
 * Checks how private folder paths are masked before text reaches the log. build_redactions turns
 * the game folder and the user's profile into an ordered list of patterns, redact_text applies
 * such a list to one string, and redact_json applies it to the strings inside a JSON value. Order
 * matters when one folder lies inside another.
 */
#include "event_log/event_log_redaction.h"

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

const std::vector<Redaction> kWindowsGameFolder = {{R"(\\?\C:\Jogos\Tarvo)", "<JOGO>"}};

struct MaskCase {
    std::string text;
    std::string masked;
};

TEST(EventLogRedaction, ExtendedLengthFolderMasksEveryWayOfWritingIt) {
    const std::vector<MaskCase> cases = {
        {R"(\\?\C:\Jogos\Tarvo\kelmon.exe)", R"(<JOGO>\kelmon.exe)"},
        {R"(C:\Jogos\Tarvo\DATA.INI)", R"(<JOGO>\DATA.INI)"},
        {"C:/Jogos/Tarvo/data.grf", "<JOGO>/data.grf"},
        {"//?/C:/Jogos/Tarvo/x", "<JOGO>/x"},
        {R"(c:\JOGOS\tarvo)", "<JOGO>"},
        {R"(antes C:\Jogos\Tarvo e C:/jogos/tarvo depois)", "antes <JOGO> e <JOGO> depois"},
        {R"(C:\Jogos\Outro)", R"(C:\Jogos\Outro)"},
        {"", ""},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(redact_text(c.text, kWindowsGameFolder), c.masked) << c.text;
}

TEST(EventLogRedaction, OnlyAsciiLettersIgnoreCase) {
    // The two letters are the bytes C3 89 and C3 A9; only A to Z are folded, so they stay
    // different while JOGOS still matches jogos.
    const std::vector<Redaction> redactions = {{"/jogos/\xC3\x89pico", "<JOGO>"}};  // "/jogos/Épico"
    EXPECT_EQ(redact_text("/JOGOS/\xC3\x89pico/a", redactions), "<JOGO>/a");
    EXPECT_EQ(redact_text("/jogos/\xC3\xA9pico/a", redactions), "/jogos/\xC3\xA9pico/a");  // "é" is another letter
}

TEST(EventLogRedaction, MatchesStartOnlyAtCharacterBoundaries) {
    // A pattern that begins inside a character must not match the tail of "é".
    const std::vector<Redaction> redactions = {{"\xA9x", "<X>"}};
    EXPECT_EQ(redact_text("\xC3\xA9x", redactions), "\xC3\xA9x");
}

// Matches are taken from the left at offsets 0 and 2, and the single letter left over stays.
TEST(EventLogRedaction, MatchesDoNotOverlap) { EXPECT_EQ(redact_text("aaaaa", {{"aa", "<X>"}}), "<X><X>a"); }

TEST(EventLogRedaction, GameFolderGoesBeforeTheProfileThatHoldsIt) {
    // Were the profile masked first, /home/ana/jogo would become <PERFIL>/jogo and the game
    // folder's pattern would no longer match.
    const std::vector<Redaction> redactions =
        build_redactions(std::filesystem::path("/home/ana/jogo"), "jogo", std::filesystem::path("/home/ana"));
    EXPECT_EQ(redact_text("/home/ana/jogo/kelmon.exe e /home/ana/.cache", redactions),
              "<JOGO>/kelmon.exe e <PERFIL>/.cache");
}

TEST(EventLogRedaction, RelativeTypedFolderIsNeverAPattern) {
    // As a pattern, "." would mask every full stop in the log.
    const std::vector<Redaction> redactions = build_redactions(std::filesystem::path("/srv/jogo"), ".", std::nullopt);
    ASSERT_EQ(redactions.size(), 1u);
    EXPECT_EQ(redactions[0].pattern, "/srv/jogo");
    EXPECT_EQ(redact_text("./a.txt e /srv/jogo/b", redactions), "./a.txt e <JOGO>/b");
}

TEST(EventLogRedaction, AbsoluteTypedFolderIsMaskedBesideTheCanonicalOne) {
    // Built on the current folder so that it is absolute on any system; the check below then reads
    // the pattern back instead of spelling it out.
    const std::filesystem::path typed = std::filesystem::current_path() / "atalho";
    const std::vector<Redaction> redactions = build_redactions(std::filesystem::path("/srv/jogo"), typed, std::nullopt);
    ASSERT_EQ(redactions.size(), 2u);
    EXPECT_EQ(redactions[1].replacement, "<JOGO>");
    EXPECT_EQ(redact_text(redactions[1].pattern + "/x", redactions), "<JOGO>/x");
}

TEST(EventLogRedaction, UnsetProfileOrUnknownCanonicalFolderAddsNothing) {
    EXPECT_TRUE(build_redactions(std::nullopt, "jogo", std::nullopt).empty());
}

TEST(EventLogRedaction, BareRootIsNeverAPattern) {
    // A profile of "/" would mask every slash, even those in web addresses, so only the game
    // folder remains.
    const std::vector<Redaction> redactions =
        build_redactions(std::filesystem::path("/srv/jogo"), "jogo", std::filesystem::path("/"));
    ASSERT_EQ(redactions.size(), 1u);
    EXPECT_EQ(redact_text("https://host/direzuzu/", redactions), "https://host/direzuzu/");
}

TEST(EventLogRedaction, WalksStringsAtEveryDepthButNotMemberNames) {
    // The first member's name is itself a folder path: it must stay as it is while its value is
    // masked. Numbers and null pass through unchanged.
    nlohmann::json details = {
        {"/srv/jogo", "/srv/jogo/a"},
        {"list", {"/SRV/JOGO/b", 7, nullptr, {{"deep", "x /srv/jogo"}}}},
        {"number", 3},
    };
    redact_json(details, {{"/srv/jogo", "<JOGO>"}});
    const nlohmann::json expected = {
        {"/srv/jogo", "<JOGO>/a"},
        {"list", {"<JOGO>/b", 7, nullptr, {{"deep", "x <JOGO>"}}}},
        {"number", 3},
    };
    EXPECT_EQ(details, expected);
}

}  // namespace
}  // namespace tarvo::test
