// Parses the input as a saved journal. An accepted journal must read back the same from the bytes
// the tool writes for it, stay the same with white space around it, and be refused with anything
// but white space after it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "transaction/journal/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = tarvo::parse_journal(bytes);
    if (!parsed) {
        const auto code = tarvo::outer_code(parsed.error());
        if (code != tarvo::FailureCode::JournalInvalid && code != tarvo::FailureCode::JournalSchemaStatus)
            __builtin_trap();
        return 0;
    }
    const auto reread = tarvo::parse_journal(tarvo::render_journal(*parsed));
    if (!reread || *reread != *parsed) __builtin_trap();

    const auto surrounded = tarvo::parse_journal(" \n" + bytes + "\r\n\t");
    if (!surrounded || *surrounded != *parsed) __builtin_trap();
    for (const std::string_view tail : {"0", "x", "{}", "[]", ",", "\"\""}) {
        if (tarvo::parse_journal(bytes + "\n" + std::string(tail))) __builtin_trap();
    }
    return 0;
}
