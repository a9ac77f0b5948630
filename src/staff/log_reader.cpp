/*
 * Splits a log into lines and sorts them into records and damaged lines, numbering both by their
 * place in the file. A line is parsed, checked for the members of a record, then written out again
 * and compared with the original text. The file reader adds a size limit and refuses a log without
 * a single record.
 */
#include "log_reader.h"

#include <utility>

#include "platform/file.h"

namespace tarvo::staff {
namespace {

using Json = nlohmann::json;

bool is_integer(const Json& value) { return value.is_number_integer(); }

// Why `line` is not a record, or nothing when it is one.
std::optional<std::string> record_problem(std::string_view line, const Json& value) {
    // This has to come first: a discarded value is what the parser returns for text that is not
    // JSON.
    if (value.is_discarded()) return "nao e JSON valido";
    if (!value.is_object()) return "nao e um objeto JSON";
    // Six members in all and the six names present together mean that there is no other member.
    // Each contains comes before its lookup, because a const lookup needs the key to exist.
    const bool shape = value.size() == 6 && value.contains("details") && value["details"].is_object() &&
                       value.contains("elapsed_ms") && is_integer(value["elapsed_ms"]) && value.contains("schema") &&
                       value["schema"] == 1 && value.contains("stage") && value["stage"].is_string() &&
                       value.contains("utc_unix_ms") && is_integer(value["utc_unix_ms"]) && value.contains("version") &&
                       value["version"].is_string();
    if (!shape) return "nao tem os membros de um registro (details, elapsed_ms, schema 1, stage, utc_unix_ms, version)";
    // The tool writes each record in one exact form: anything else was changed after it was written.
    if (value.dump(-1, ' ', false, Json::error_handler_t::replace) != line)
        return "nao esta na forma exata em que o programa escreve (membro repetido, espacos ou ordem)";
    return std::nullopt;
}

}  // namespace

EventLogContent parse_event_log(std::string_view text) {
    EventLogContent content;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // On a last line without a line break, end is npos and substr takes all that is left.
        const std::string_view line = text.substr(0, end);
        // A break at the very end adds no extra line, but an empty line in the middle is counted
        // and ends up as damaged. In "a\n\nb" the line "b" is number 3.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        // With false as the third argument the parser returns a discarded value instead of
        // throwing.
        const Json value = Json::parse(line, nullptr, false);
        if (auto problem = record_problem(line, value)) {
            content.damaged.push_back(DamagedLine{number, std::move(*problem)});
            continue;
        }
        content.records.push_back(
            LogRecord{number, value["stage"].get<std::string>(), value["elapsed_ms"].get<std::int64_t>(),
                      value["utc_unix_ms"].get<std::int64_t>(), value["version"].get<std::string>(), value["details"]});
    }
    return content;
}

Result<EventLogContent> read_event_log_file(const std::filesystem::path& path) {
    auto text = platform::read_whole_file_up_to(path, kLogSizeLimit);
    if (!text) return failed(with_context(text.error(), "Nao foi possivel ler o log"));
    // The read succeeded but gave no text: the file is over the limit.
    if (!*text) return failed(fail("Log maior que " + std::to_string(kLogSizeLimit) + " bytes"));
    EventLogContent content = parse_event_log(**text);
    // This also refuses an empty file, which has no damaged lines either.
    if (content.records.empty())
        return failed(fail("O arquivo nao e um log de eventos do Daradav Tarvo: nenhuma linha e um registro"));
    return content;
}

}  // namespace tarvo::staff
