#include "file_safety/temp_name.h"

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/text.h"

namespace tarvo {
namespace {

constexpr std::string_view kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomCharacters = 6;
// Attempts made with the first state before it is reseeded.
constexpr std::uint32_t kAttemptsBeforeReseed = 3;

std::optional<std::uint64_t> system_seed() {
    std::array<std::byte, 8> bytes{};
    if (!platform::system_random(bytes)) return std::nullopt;
    std::uint64_t seed = 0;
    std::memcpy(&seed, bytes.data(), sizeof seed);
    return seed;
}

// Fast per-thread generator (SplitMix64): names must be hard to guess, not secret.
struct NameGenerator {
    std::uint64_t state;

    NameGenerator() {
        const auto seed = system_seed();
        state = seed ? *seed
                     : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           std::hash<std::thread::id>{}(std::this_thread::get_id());
    }

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    char next_character() {
        // Values at or above the last whole multiple of 62 would favour the first characters.
        constexpr std::uint64_t kLimit = UINT64_MAX - UINT64_MAX % kNameCharacters.size();
        for (;;) {
            const std::uint64_t value = next();
            if (value < kLimit) return kNameCharacters[value % kNameCharacters.size()];
        }
    }
};

NameGenerator& thread_generator() {
    thread_local NameGenerator generator;
    return generator;
}

Failure os_failure_at(platform::OsError error, const std::filesystem::path& path) {
    FailureLink link = os_error_link(error);
    link.text += " at path " + platform::path_to_text(path);
    return Failure({std::move(link)});
}

}  // namespace

std::string draw_temp_name(std::string_view prefix) {
    std::string name(prefix);
    for (std::size_t i = 0; i < kRandomCharacters; ++i) name += thread_generator().next_character();
    return name;
}

void seed_temp_names(std::uint64_t seed) { thread_generator().state = seed; }

void reseed_temp_names_from_system() {
    if (const auto seed = system_seed()) seed_temp_names(*seed);
}

Result<std::filesystem::path> create_with_unique_name(
    const std::filesystem::path& folder, std::string_view prefix,
    const std::function<std::expected<void, platform::OsError>(const std::filesystem::path&)>& create) {
    std::filesystem::path base = folder;
    if (!platform::is_absolute_path(base)) {
        std::error_code error;
        base = std::filesystem::current_path(error) / folder;
        if (error) return failed(fail_os(platform::OsError{error.value(), platform::os_operation::current_folder}));
    }
    // The last name found taken; its call is the one that kept failing.
    platform::OsError taken = platform::already_exists_error();
    for (std::uint32_t attempt = 1; attempt <= kTempNameAttempts; ++attempt) {
        if (attempt == kAttemptsBeforeReseed + 1) reseed_temp_names_from_system();
        const std::filesystem::path candidate = base / platform::path_from_text(draw_temp_name(prefix));
        auto created = create(candidate);
        if (created) return candidate;
        if (!platform::is_already_exists(created.error())) return failed(os_failure_at(created.error(), candidate));
        taken = std::move(created.error());
    }
    return failed(Failure({FailureLink{"too many temporary files exist at path " + platform::path_to_text(base),
                                       platform::already_exists_error().code, std::nullopt,
                                       OsSite{std::string(taken.operation), base}}}));
}

}  // namespace tarvo
