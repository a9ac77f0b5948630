// A transaction that an earlier run left "applying" is rolled back before a new patch is looked
// at, so every patch starts from a game folder that its journal can explain.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "apply_test_client.h"
#include "history/cache.h"
#include "platform/sha256.h"
#include "transaction/journal/journal_file.h"
#include "transaction/transaction_dir.h"

namespace tarvo::test {
namespace {

TEST(ApplyAfterInterruption, EarlierTransactionIsRolledBackBeforeTheNewPatch) {
    TransactionClient client;
    // An earlier run created data/half.txt and stopped before its journal was completed.
    auto earlier = create_transaction_dir(client.repair_dir(), kStartIndex + 1);
    ASSERT_TRUE(earlier.has_value()) << full_text(earlier.error());
    earlier->dir.keep();
    client.write("data/half.txt", "published by the interrupted run");
    const Journal interrupted{JournalStatus::applying,
                              kStartIndex + 1,
                              earlier->txn,
                              {Op{"data/half.txt", false, std::nullopt,
                                  platform::sha256_hex(std::string_view("published by the interrupted run"))}}};
    ASSERT_TRUE(save_journal(client.repair_dir(), interrupted).has_value());

    grf::test::ThorArchiveSpec description;
    description.files = {thor_file("data/next.txt", "next patch")};
    const auto result = client.apply(client.archive("next.thor", description), kStartIndex + 1);

    ASSERT_TRUE(result.has_value()) << full_text(result.error());
    EXPECT_EQ(client.read("data/half.txt"), std::nullopt);
    EXPECT_EQ(client.read("data/next.txt"), "next patch");
    EXPECT_EQ(client.read("Autopatch Tarvo.dat"), encode_cache(kStartIndex + 1));
    const auto events = client.event_names();
    const auto rollback = std::find(events.begin(), events.end(), "rollback_complete");
    const auto validated = std::find(events.begin(), events.end(), "archive_validated");
    ASSERT_NE(rollback, events.end());
    EXPECT_LT(rollback, validated);
}

}  // namespace
}  // namespace tarvo::test
