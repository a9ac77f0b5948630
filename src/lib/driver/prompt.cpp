#include "driver/prompt.h"

#include "platform/console.h"
#include "platform/text.h"
#include "platform/unicode_space.h"

namespace tarvo {

std::string prompt_answer(std::string_view line) {
    return std::string(platform::trim_unicode_space(platform::sanitize_utf8(line)));
}

Result<std::string> prompt_line(std::string_view text) {
    // Standard output is written unbuffered, so the question is on screen before the read. A
    // console that cannot show it does not stop the answer from being read, as with every other
    // console line.
    std::string question(text);
    question += "\n> ";
    static_cast<void>(platform::write_standard_output(question));
    auto line = platform::read_standard_input_line();
    if (!line) return failed(fail_os(line.error()));
    if (line->empty()) return failed(fail<FailureCode::InputClosed>());
    return prompt_answer(*line);
}

}  // namespace tarvo
