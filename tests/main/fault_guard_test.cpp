/*
 * Pins down what run_guarded does with the callable it is given: a returned Status comes back
 * unchanged, whether success or failure, and each kind of exception tried here comes back as the
 * same fixed failure, without system codes.
 */
#include "fault_guard.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

const std::string kPanic =
    "UNEXPECTED_PANIC: operacao interrompida; conserve backups e execute novamente para recuperar";

TEST(FaultGuard, OutcomeOfTheRunPassesThrough) {
    EXPECT_TRUE(run_guarded([] { return Status{}; }).has_value());
    const Status failure =
        run_guarded([]() -> Status { return failed(fail<FailureCode::GameExeMissingAfterRecovery>()); });
    ASSERT_FALSE(failure.has_value());
    EXPECT_EQ(full_text(failure.error()), "GAME_EXE_MISSING_AFTER_RECOVERY");
}

TEST(FaultGuard, EscapingFaultsBecomeUnexpectedPanic) {
    // The second entry throws std::out_of_range from at(3) on an empty vector; the last throws an
    // int, which a handler for std::exception alone would let through.
    const std::vector<std::function<Status()>> faults = {
        []() -> Status { throw std::logic_error("broken invariant"); },
        []() -> Status { return std::vector<int>{}.at(3), Status{}; },
        []() -> Status { throw std::bad_alloc(); },
        []() -> Status { throw 42; },
    };
    for (const auto& fault : faults) {
        const Status outcome = run_guarded(fault);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(full_text(outcome.error()), kPanic);
        EXPECT_TRUE(os_codes(outcome.error()).empty());
    }
}

}  // namespace
}  // namespace tarvo::test
