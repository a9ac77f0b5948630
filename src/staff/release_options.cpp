/*
 * Turns the arguments of make-patch and publish into command structs, or into a sentence that says
 * what is wrong. Both parsers share read_arguments, which sorts the arguments into positional
 * paths and options according to the command's kind. Each parser then requires exactly two
 * positional paths and builds its struct from them. Nothing here looks at the disk, so a path that
 * does not exist still parses.
 */
#include "release_options.h"

#include <vector>

#include "platform/text.h"

namespace tarvo::staff {
namespace {

using Rejection = std::unexpected<std::string>;

struct ReadArguments {
    std::vector<std::filesystem::path> positional;
    std::optional<std::filesystem::path> into;
    std::optional<std::filesystem::path> remove;
    std::optional<std::filesystem::path> key;
    std::optional<std::filesystem::path> reference;
    bool loose = false;
};

// Which options a command takes besides its positional paths.
enum class CommandKind { make_patch, publish };

// Returns the field of `read` that the option fills, or null if the text is not a value option of
// this command. "--key" given to make-patch therefore ends up refused as an unknown option.
std::optional<std::filesystem::path>* value_option(ReadArguments& read, CommandKind kind, const std::string& text) {
    if (kind == CommandKind::make_patch && text == "--into") return &read.into;
    if (kind == CommandKind::make_patch && text == "--remove") return &read.remove;
    if (kind == CommandKind::publish && text == "--key") return &read.key;
    if (kind == CommandKind::publish && text == "--reference") return &read.reference;
    return nullptr;
}

// Reads positional paths and the command's own options; any other argument that begins with "-"
// is refused.
std::expected<ReadArguments, std::string> read_arguments(std::span<const platform::OsString> arguments,
                                                         CommandKind kind) {
    ReadArguments read;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // An argument that does not convert to text exactly cannot match an option, so it is kept
        // as a positional path in its original form.
        const std::optional<std::string> text = platform::path_to_exact_text(std::filesystem::path(arguments[i]));
        if (auto* value = text ? value_option(read, kind, *text) : nullptr) {
            // Checked before the index moves on, so the value is always an existing argument. The
            // value is taken as it stands, even if it begins with "-".
            if (i + 1 == arguments.size()) return Rejection("Falta o valor de " + *text);
            if (*value) return Rejection(*text + " repetido");
            *value = std::filesystem::path(arguments[++i]);
        } else if (kind == CommandKind::make_patch && text == "--loose") {
            // Repeating this flag changes nothing, unlike a value option, where a second value
            // would silently replace the first.
            read.loose = true;
        } else if (text && text->starts_with('-')) {
            return Rejection("Opcao desconhecida: " + *text);
        } else {
            read.positional.emplace_back(arguments[i]);
        }
    }
    return read;
}

// Returns nothing only when there are exactly two positional paths, which is what lets both
// parsers index elements 0 and 1 without another test.
std::optional<std::string> positional_problem(const ReadArguments& read, const char* first, const char* second) {
    if (read.positional.empty()) return std::string("Falta ") + first;
    if (read.positional.size() == 1) return std::string("Falta ") + second;
    if (read.positional.size() > 2) return "Argumento a mais: " + platform::path_to_text(read.positional[2]);
    return std::nullopt;
}

}  // namespace

std::expected<MakePatchCommand, std::string> parse_make_patch_command(std::span<const platform::OsString> arguments) {
    auto read = read_arguments(arguments, CommandKind::make_patch);
    if (!read) return Rejection(read.error());
    if (auto problem = positional_problem(*read, "a pasta de origem", "o arquivo .thor de saida"))
        return Rejection(*problem);
    // The flag matters only for this conflict. Without "--into" the patch is loose anyway, so the
    // command struct does not carry it.
    if (read->into && read->loose) return Rejection("--into e --loose nao vao juntos");
    std::optional<std::string> into;
    if (read->into) {
        // The archive's name is handed on as text and not as a path, so a name that would change
        // in the conversion is refused.
        into = platform::path_to_exact_text(*read->into);
        if (!into) return Rejection("--into: nome que nao e texto");
    }
    return MakePatchCommand{read->positional[0], read->positional[1], into, read->remove};
}

std::expected<PublishCommand, std::string> parse_publish_command(std::span<const platform::OsString> arguments) {
    auto read = read_arguments(arguments, CommandKind::publish);
    if (!read) return Rejection(read.error());
    if (auto problem = positional_problem(*read, "a pasta do servidor", "o arquivo .thor")) return Rejection(*problem);
    return PublishCommand{read->positional[0], read->positional[1], read->key, read->reference};
}

}  // namespace tarvo::staff
