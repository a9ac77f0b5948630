#pragma once
// A game folder with an event log that the tests read back, the run's held handles, and staging
// of ops the way the transaction does it.

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/held_handles.h"
#include "event_log/event_log.h"
#include "file_safety/atomic_write.h"
#include "folder_fixture.h"
#include "transaction/stage/record_op.h"
#include "transaction/transaction_context.h"

namespace tarvo::test {

class TransactionTest : public GameFolderTest {
protected:
    void SetUp() override {
        auto opened = open_event_log(log_path(), game_.root());
        ASSERT_TRUE(opened.has_value()) << full_text(opened.error());
        log_.emplace(std::move(*opened));
    }

    std::filesystem::path log_path() const { return game_.path("logs/test.jsonl"); }
    EventLog& log() { return *log_; }
    // The transaction's context over this game folder, with `held` for the published executables.
    TransactionContext context(HeldHandles& held) {
        return TransactionContext{GameFolder{game_.root()}, WorkingFolder{repair_dir()}, log(), held};
    }
    TransactionContext context() { return context(held_); }

    // The details of every record of the event `stage`, in order.
    std::vector<nlohmann::json> events(std::string_view stage) const {
        std::vector<nlohmann::json> found;
        std::istringstream lines(read_bytes(log_path()));
        for (std::string line; std::getline(lines, line);) {
            const auto record = nlohmann::json::parse(line);
            if (record.at("stage") == stage) found.push_back(record.at("details"));
        }
        return found;
    }

    // Stages `content` as the new content of `relative` (none: a deletion) and records the op,
    // as staging does.
    void stage(const std::filesystem::path& transaction_dir, std::string_view relative,
               std::optional<std::string_view> content) {
        std::optional<std::string> after;
        if (content) {
            auto written =
                write_file_atomic(numbered_file(transaction_dir, kStageFolder, journal_.ops.size()), *content);
            ASSERT_TRUE(written.has_value()) << full_text(written.error());
            after = *written;
        }
        auto recorded = record_op(context(), transaction_dir, relative, journal_, after);
        ASSERT_TRUE(recorded.has_value()) << full_text(recorded.error());
    }

    std::optional<EventLog> log_;
    HeldHandles held_;
};

}  // namespace tarvo::test
