/*
 * Checks the way from a path to a verdict on free space: the path is normalized, matched against
 * the mount points of the volumes, and the space found is compared with the amount required.
 * Made-up volumes test the matching with fixed numbers, and a real test folder runs the same way
 * against the system. The saturating arithmetic belongs here because callers compute the required
 * amount with it.
 */
#include "file_safety/disk_space.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

platform::Volume volume(const char* mount_point, std::uint64_t available) {
    return platform::Volume{platform::path_from_text(mount_point), available};
}

TEST(NormalizePathText, DropsVerbatimPrefixesTurnsSeparatorsAndLowersCase) {
    // A verbatim prefix is dropped even when it occurs twice, and for a UNC path the word unc
    // stays in front. Lowering the case also covers letters outside ASCII, not just A to Z.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\", "c:/"},
        {"\\\\?\\C:\\Games\\X", "c:/games/x"},
        {"\\\\?\\\\\\?\\D:\\Data", "d:/data"},
        {"\\\\?\\UNC\\Server\\Share", "unc/server/share"},
        {"/Home/User/Game", "/home/user/game"},
        {"C:\\\xC3\x81GUA\\\xC3\x87\xC3\x83O", "c:/\xC3\xA1gua/\xC3\xA7\xC3\xA3o"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(normalize_path_text(platform::path_from_text(path)), expected) << path;
}

struct SpaceCase {
    const char* path;
    // 0: no volume matches.
    std::uint64_t available;
};

TEST(AvailableSpace, TheLongestMatchingMountPointWins) {
    const std::vector<platform::Volume> volumes = {
        volume("C:\\", 100),        volume("D:\\", 200), volume("D:\\Data\\Extra\\", 300),
        volume("C:\\Games\\", 400), volume("E:\\", 500), volume("E:\\", 600),
    };
    const SpaceCase cases[] = {
        {"D:\\Data\\Extra\\file.grf", 300},
        {"D:\\Data\\Extra\\", 300},
        {"D:\\Data\\Extra", 200},  // the mount folder itself, without its separator
        {"D:\\Data\\ExtraX\\file", 200},
        {"\\\\?\\D:\\DATA\\extra\\file.grf", 300},
        {"d:\\data\\other", 200},
        {"C:\\GamesX\\file", 100},
        {"C:\\Games", 100},
        {"C:\\Games\\kelmon\\data.grf", 400},
        {"\\\\?\\c:\\games\\kelmon", 400},
        {"E:\\x", 600},  // of two equal mount points the later one counts
        {"\\\\Server\\Share\\x", 0},
        {"Z:\\x", 0},
        {"relative\\x", 0},
    };
    for (const SpaceCase& c : cases) {
        const auto available = available_space_among(volumes, platform::path_from_text(c.path));
        if (c.available == 0) {
            ASSERT_FALSE(available) << c.path;
            EXPECT_EQ(full_text(available.error()), "DISK_UNKNOWN") << c.path;
        } else {
            ASSERT_TRUE(available) << c.path;
            EXPECT_EQ(*available, c.available) << c.path;
        }
    }
    EXPECT_FALSE(available_space_among({}, platform::path_from_text("C:\\x")));
}

TEST(AvailableSpace, TheRealVolumeOfATestFolderIsKnown) {
    const test::ClientFolder folder(test::ClientFolder::Contents::empty);
    // Neither the file nor its folders exist yet; the space has to be known before anything is
    // created.
    const auto available = available_space(folder.path("not/yet/there.bin"));
    ASSERT_TRUE(available) << full_text(available.error());
    EXPECT_GT(*available, 0u);
    EXPECT_TRUE(ensure_disk_space(folder.root(), 0));
    // A relative path matches no mount point, and an unknown volume is a failure even when zero
    // bytes are required.
    const auto unknown = ensure_disk_space(platform::path_from_text("relative/x"), 0);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(full_text(unknown.error()), "DISK_UNKNOWN");
}

TEST(DiskSpace, AtLeastTheRequiredAmountPasses) {
    EXPECT_TRUE(check_space(1000, 1000));
    EXPECT_TRUE(check_space(1001, 1000));
    EXPECT_TRUE(check_space(0, 0));
    const auto short_by_one = check_space(999, 1000);
    ASSERT_FALSE(short_by_one);
    EXPECT_EQ(full_text(short_by_one.error()), "DISK_SPACE: necessita 1000 bytes; disponivel 999");
}

TEST(DiskSpace, SaturatedAmountsAlwaysFail) {
    // Three times this value is kMax + 3, which would wrap around to 2 in plain arithmetic. Three
    // times kMax / 3 still fits and must come out exact.
    const std::uint64_t third_plus = kMax / 3 + 1;
    EXPECT_EQ(saturating_mul(3, third_plus), kMax);
    EXPECT_EQ(saturating_mul(third_plus, 3), kMax);
    EXPECT_EQ(saturating_mul(3, kMax / 3), kMax / 3 * 3);
    EXPECT_EQ(saturating_mul(0, kMax), 0u);
    EXPECT_EQ(saturating_add(kMax - 1, 1), kMax);
    EXPECT_EQ(saturating_add(kMax - 1, 2), kMax);
    EXPECT_EQ(saturating_add(kMax, kMax), kMax);
    EXPECT_EQ(saturating_add(1, 2), 3u);

    // A GRF archive of more than a third of the range: 3 x size + 3 x expanded + reserve.
    const std::uint64_t required =
        saturating_add(saturating_add(saturating_mul(3, third_plus), saturating_mul(3, 10)), kDiskReserve);
    // Once the first product has saturated, the later sums stay at kMax. With wrapping, the total
    // would be only 2 + 30 + kDiskReserve, and a far too small disk would pass.
    EXPECT_EQ(required, kMax);
    const auto checked = check_space(kMax - 1, required);
    ASSERT_FALSE(checked);
    EXPECT_EQ(full_text(checked.error()),
              "DISK_SPACE: necessita 18446744073709551615 bytes; disponivel 18446744073709551614");

    const test::ClientFolder folder(test::ClientFolder::Contents::empty);
    const auto real = ensure_disk_space(folder.root(), kMax);
    ASSERT_FALSE(real);
    // The free space of the real volume varies, so the text is compared only up to that number.
    EXPECT_TRUE(full_text(real.error()).starts_with("DISK_SPACE: necessita 18446744073709551615 bytes; disponivel "));
}

}  // namespace
}  // namespace tarvo::test
