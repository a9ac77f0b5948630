// Looks an archive up in a fuzzed DATA.INI. The first input byte picks the archive's name, the
// rest is the file. The answer must not depend on how lines end or on sections of other names
// appended after the text, and one more "[data]" line for the archive must turn a single match
// into none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "line_ends.h"
#include "platform/text.h"
#include "transaction/plan/data_ini.h"

namespace {

constexpr std::string_view kTargets[] = {"main.grf", "data.grf", "Main.GRF", "r\xC3\xA9sum\xC3\xA9.grf",
                                         "a b.grf",  "=.grf"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view target = kTargets[data[0] % std::size(kTargets)];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The engine reads DATA.INI as UTF-8 text and refuses anything else before the lookup.
    if (!tarvo::platform::is_valid_utf8(text)) return 0;

    const std::optional<std::string> found = tarvo::find_grf_in_data_ini(text, target);
    if (found && text.find(*found) == std::string::npos) __builtin_trap();

    if (tarvo::find_grf_in_data_ini(tarvo::fuzz::with_crlf_line_ends(text), target) != found) __builtin_trap();
    const std::string other_section = text + "\n[datas]\n0=" + std::string(target) + "\n[]\n1=" + std::string(target);
    if (tarvo::find_grf_in_data_ini(other_section, target) != found) __builtin_trap();

    const std::string one_more = text + "\n[DATA]\n 4294967295 = " + std::string(target) + "\n";
    const std::optional<std::string> after = tarvo::find_grf_in_data_ini(one_more, target);
    // With no match before, the new line is the only one; with two or more, still none.
    if (found ? after.has_value() : after.has_value() && *after != "4294967295") __builtin_trap();
    return 0;
}
