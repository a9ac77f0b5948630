/*
 * Pins down which relative paths resolve_patch_path accepts and the exact text of each refusal.
 * The tables feed one parameterized test that compares only the outcome; the PathRulesResolution
 * tests then look at the resolved path and at what exists on disk, such as folders and links.
 * Order matters throughout: a path that breaks two rules must report the one tested first, so
 * moving a check inside the resolver can change the expected texts even when the same paths are
 * refused.
 */
#include "file_safety/path_rules.h"

#include <gtest/gtest.h>

#include "link_maker.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

struct PathCase {
    std::string relative;
    // False turns off the protected-name test alone: "PRN" with false still fails as PATH_DEVICE,
    // while "DATA.INI" with false resolves.
    bool check_protected;
    // The failure's text, or empty when the path resolves.
    std::string failure;
};

// GoogleTest prints a failing parameter through this operator. It is found by argument-dependent
// lookup, so it has to stay in the namespace of PathCase.
std::ostream& operator<<(std::ostream& out, const PathCase& c) {
    return out << '"' << c.relative << "\" protected=" << c.check_protected;
}

class PathRules : public ::testing::TestWithParam<PathCase> {
protected:
    test::ClientFolder folder;
};

TEST_P(PathRules, RefusesOrResolvesUnderTheBase) {
    const PathCase& c = GetParam();
    const auto resolved = resolve_patch_path(folder.root(), c.relative, c.check_protected);
    if (c.failure.empty()) {
        // The streamed text is evaluated only when the assertion fails, which is when an error
        // exists to be read.
        ASSERT_TRUE(resolved) << full_text(resolved.error());
    } else {
        ASSERT_FALSE(resolved);
        EXPECT_EQ(full_text(resolved.error()), c.failure);
    }
}

// Slash and backslash both separate components, so "data/sub\file.txt" resolves. A leading,
// doubled or trailing separator leaves an empty component and is refused, and so is a colon, with
// or without a slash after it.
INSTANTIATE_TEST_SUITE_P(
    EmptyAndSeparators, PathRules,
    ::testing::Values(PathCase{"", true, "PATH_EMPTY"}, PathCase{"", false, "PATH_EMPTY"},
                      PathCase{"/data/x", true, "PATH_UNSAFE"}, PathCase{"data//x", true, "PATH_UNSAFE"},
                      PathCase{"data/x/", true, "PATH_UNSAFE"}, PathCase{"\\x", true, "PATH_UNSAFE"},
                      PathCase{"data\\\\x", false, "PATH_UNSAFE"}, PathCase{"C:/x", true, "PATH_UNSAFE"},
                      PathCase{"C:x", true, "PATH_UNSAFE"}, PathCase{"data/sub\\file.txt", true, ""}));

// Windows drops dots and spaces at the end of a name, so "file." would reach the same file as
// "file"; the rule holds for folders too, as "dir./file" shows. Leading spaces and dots are kept
// by the system and allowed.
INSTANTIATE_TEST_SUITE_P(
    DotsAndSpaces, PathRules,
    ::testing::Values(PathCase{"a/./b", true, "PATH_UNSAFE"}, PathCase{"a/../b", true, "PATH_UNSAFE"},
                      PathCase{"..", true, "PATH_UNSAFE"}, PathCase{".", false, "PATH_UNSAFE"},
                      PathCase{"file.", true, "PATH_UNSAFE"}, PathCase{"file ", true, "PATH_UNSAFE"},
                      PathCase{"dir./file", true, "PATH_UNSAFE"}, PathCase{" leading space.txt", true, ""},
                      PathCase{"inner space/and dots.v1.txt", true, ""}, PathCase{".hidden", true, ""}));

// The bytes C2 80 to C2 9F are the control characters U+0080 to U+009F and are refused at both
// ends of that range, while C2 A0, the next code point, is accepted. The explicit length 3 keeps
// the NUL inside "a\0b"; built from the literal alone, the string would end after "a" and the case
// would test a valid name.
INSTANTIATE_TEST_SUITE_P(
    UnsafeCharacters, PathRules,
    ::testing::Values(PathCase{"readme~1.txt", true, "PATH_UNSAFE"}, PathCase{"a*b", true, "PATH_UNSAFE"},
                      PathCase{"x?.txt", true, "PATH_UNSAFE"}, PathCase{"a<b", true, "PATH_UNSAFE"},
                      PathCase{"a>b", true, "PATH_UNSAFE"}, PathCase{"a|b", true, "PATH_UNSAFE"},
                      PathCase{"a\"b", true, "PATH_UNSAFE"}, PathCase{"sub/a:b", true, "PATH_UNSAFE"},
                      PathCase{std::string("a\0b", 3), true, "PATH_UNSAFE"}, PathCase{"a\tb", true, "PATH_UNSAFE"},
                      PathCase{"a\x1F", true, "PATH_UNSAFE"}, PathCase{"a\x7F", true, "PATH_UNSAFE"},
                      PathCase{"a\xC2\x85", true, "PATH_UNSAFE"}, PathCase{"a\xC2\x80", true, "PATH_UNSAFE"},
                      PathCase{"a\xC2\x9F", true, "PATH_UNSAFE"}, PathCase{"not utf-8 \xFF", true, "PATH_UNSAFE"},
                      PathCase{"\xC2\xA0nbsp and \xC3\xA9t\xC3\xA9.txt", true, ""},
                      PathCase{"\xEC\x9C\xA0\xEC\xA0\x80/\xED\x8C\x8C\xEC\x9D\xBC.bmp", true, ""}));

// The part before the first dot decides, whatever its case: "aux.tar.gz" is refused for "aux". COM
// and LPT need exactly one digit from 1 to 9, so com0 and com10 pass. The superscripts one, two
// and three (C2 B9, C2 B2, C2 B3) count as digits as well, but the neighbouring C2 B4 does not.
INSTANTIATE_TEST_SUITE_P(
    DeviceNames, PathRules,
    ::testing::Values(PathCase{"con", true, "PATH_DEVICE"}, PathCase{"Con.txt", true, "PATH_DEVICE"},
                      PathCase{"aux.tar.gz", true, "PATH_DEVICE"}, PathCase{"sub/nul", true, "PATH_DEVICE"},
                      PathCase{"PRN", false, "PATH_DEVICE"}, PathCase{"CONOUT$.log", true, "PATH_DEVICE"},
                      PathCase{"conin$", true, "PATH_DEVICE"}, PathCase{"com1", true, "PATH_DEVICE"},
                      PathCase{"LPT9.dat", true, "PATH_DEVICE"}, PathCase{"com\xC2\xB9", true, "PATH_DEVICE"},
                      PathCase{"lpt\xC2\xB2.x", true, "PATH_DEVICE"}, PathCase{"COM\xC2\xB3", true, "PATH_DEVICE"},
                      PathCase{"com0", true, ""}, PathCase{"com10", true, ""}, PathCase{"console", true, ""},
                      PathCase{"nul_", true, ""}, PathCase{"lpt", true, ""}, PathCase{"com\xC2\xB4", true, ""},
                      PathCase{"xcon", true, ""}));

// Components are judged from left to right, characters and endings before device names: "con/a<b"
// stops at "con", "a<b/con" at "a<b", and "nul." at its dot. The protected test comes after all of
// these, so "DATA.INI/a*b" reports the star.
INSTANTIATE_TEST_SUITE_P(RuleOrder, PathRules,
                         ::testing::Values(PathCase{"nul.", true, "PATH_UNSAFE"},
                                           PathCase{"con/a<b", true, "PATH_DEVICE"},
                                           PathCase{"a<b/con", true, "PATH_UNSAFE"},
                                           PathCase{"con/x.lock", true, "PATH_DEVICE"},
                                           PathCase{"DATA.INI/a*b", true, "PATH_UNSAFE"}));

// Whole names are protected only as the first component, ignoring case: "data.ini/x" is refused
// but "data/data.ini" is not. The .lock ending is refused in a subfolder too. The failure repeats
// the path as it was given, backslashes included.
INSTANTIATE_TEST_SUITE_P(
    ProtectedNames, PathRules,
    ::testing::Values(PathCase{"DATA.INI", true, "PATH_PROTECTED: DATA.INI"},
                      PathCase{"data.ini/x", true, "PATH_PROTECTED: data.ini/x"},
                      PathCase{".Tarvo-Repair/journal", true, "PATH_PROTECTED: .Tarvo-Repair/journal"},
                      PathCase{".tarvo-repair\\active.json", true, "PATH_PROTECTED: .tarvo-repair\\active.json"},
                      PathCase{"Daradav Tarvo.exe", true, "PATH_PROTECTED: Daradav Tarvo.exe"},
                      PathCase{"autopatch tarvo.dat", true, "PATH_PROTECTED: autopatch tarvo.dat"},
                      PathCase{"TARVO RPG.DAT", true, "PATH_PROTECTED: TARVO RPG.DAT"},
                      PathCase{"x/y.LOCK", true, "PATH_PROTECTED: x/y.LOCK"},
                      PathCase{".lock", true, "PATH_PROTECTED: .lock"},
                      PathCase{"TARVO RPG.lock", true, "PATH_PROTECTED: TARVO RPG.lock"},
                      PathCase{"sub/TARVO RPG.dat", true, ""}, PathCase{"data/data.ini", true, ""},
                      PathCase{"lock", true, ""}, PathCase{"x.locks", true, ""}, PathCase{"DATA.INI", false, ""},
                      PathCase{"Autopatch Tarvo.dat", false, ""}, PathCase{"x/y.lock", false, ""},
                      PathCase{".tarvo-repair/x", false, ""}));

TEST(PathRulesResolution, JoinsEachComponentToTheBase) {
    const test::ClientFolder folder;
    // On POSIX a backslash is an ordinary character in a name, so the expected path is built
    // component by component to show that it was split rather than kept.
    EXPECT_EQ(resolve_patch_path(folder.root(), "data\\sub/file.txt", true).value(),
              folder.root() / "data" / "sub" / "file.txt");
    EXPECT_EQ(resolve_patch_path(folder.root(), "kelmon.exe", true).value(), folder.root() / "kelmon.exe");
}

TEST(PathRulesResolution, HistoryFileResolvesWithoutTheProtectedTest) {
    const test::ClientFolder folder;
    // With check_protected true this name is refused, so a caller that works on this file has to
    // pass false.
    folder.write_history("Autopatch Tarvo.dat", 1200);
    EXPECT_EQ(resolve_patch_path(folder.root(), "Autopatch Tarvo.dat", false).value(),
              folder.path("Autopatch Tarvo.dat"));
}

TEST(PathRulesResolution, ExistingFoldersAreNotFiles) {
    const test::ClientFolder folder;
    folder.make_folder("data/sub");
    const auto resolved = resolve_patch_path(folder.root(), "data/sub", true);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(full_text(resolved.error()), "PATH_NOT_FILE: data/sub");
    // The same folder is fine as a parent, and the last component does not have to exist.
    EXPECT_TRUE(resolve_patch_path(folder.root(), "data/sub/new.bin", true));
}

TEST(PathRulesResolution, LinksOnTheWayAreRefused) {
    const test::ClientFolder outside(test::ClientFolder::Contents::empty);
    const test::ClientFolder folder;
    const std::string why = test::make_folder_link(folder.path("linked"), outside.root());
    if (!why.empty()) GTEST_SKIP() << "no folder link can be made here: " << why;
    // The last two targets do not exist behind the link, so being missing must not hide the link
    // above them.
    for (const char* relative : {"linked", "linked/file.bin", "linked/sub/file.bin"}) {
        const auto resolved = resolve_patch_path(folder.root(), relative, true);
        ASSERT_FALSE(resolved) << relative;
        EXPECT_EQ(full_text(resolved.error()), "PATH_LINK") << relative;
    }
}

// The relative paths hold no link themselves; the refusal shows that the base folder is checked
// too. Passing false keeps the protected test from answering first for "Autopatch Tarvo.dat".
TEST(PathRulesResolution, AGameFolderReachedThroughALinkRefusesEveryPath) {
    const test::ClientFolder folder;
    const test::ClientFolder links(test::ClientFolder::Contents::empty);
    const std::string why = test::make_folder_link(links.path("game"), folder.root());
    if (!why.empty()) GTEST_SKIP() << "no folder link can be made here: " << why;
    for (const char* relative : {"kelmon.exe", "new/file.bin", "Autopatch Tarvo.dat"}) {
        const auto resolved = resolve_patch_path(links.path("game"), relative, false);
        ASSERT_FALSE(resolved) << relative;
        EXPECT_EQ(full_text(resolved.error()), "PATH_LINK") << relative;
    }
}

}  // namespace
}  // namespace tarvo::test
