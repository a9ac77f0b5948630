#pragma once
// What each failure code means for the people who meet it: a short explanation for the staff of
// what happened, and what the player or the staff should do about it.

#include <span>
#include <string_view>

namespace tarvo::staff {

struct FailureAdvice {
    std::string_view code;
    std::string_view what;
    std::string_view action;
};

// Every code the tool can end with, in alphabetical order.
std::span<const FailureAdvice> failure_advice_table();

// The advice for `code`, or nothing for a code the table does not hold.
const FailureAdvice* find_failure_advice(std::string_view code);

}  // namespace tarvo::staff
