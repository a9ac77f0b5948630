/*
 * Turns environment variables into the stride and offset that of() steps through, and words them
 * so that a run can be repeated.
 */
#include "sweep_sample.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace tarvo::test {
namespace {

// A positive number from the variable, or `fallback` when it is unset or not one.
std::size_t number_from(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Text with a tail, such as "5x", stops the parse early and gives the fallback.
    return *end == '\0' ? static_cast<std::size_t>(value) : fallback;
}

}  // namespace

SweepSample SweepSample::from_environment() {
    SweepSample sample;
    const char* full = std::getenv("TARVO_SWEEP_FULL");
    if (full != nullptr && std::string_view(full) == "1") return sample;
    sample.stride_ = number_from("TARVO_SWEEP_STRIDE", 1);
    // A stride of 0 would divide by zero below and keep the loop in of() from advancing.
    if (sample.stride_ == 0) sample.stride_ = 1;
    const auto days =
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count();
    // With stride 5, day 20003 gives offset 3; a set offset of 13 also becomes 3.
    sample.offset_ = number_from("TARVO_SWEEP_OFFSET", static_cast<std::size_t>(days)) % sample.stride_;
    return sample;
}

std::string SweepSample::describe() const {
    if (stride_ == 1) return "every point";
    return "every " + std::to_string(stride_) + "th point from point " + std::to_string(offset_) +
           " (TARVO_SWEEP_OFFSET=" + std::to_string(offset_) + " repeats it)";
}

}  // namespace tarvo::test
