#include "staff_options.h"

#include <vector>

#include "platform/text.h"

namespace tarvo::staff {
namespace {

using Rejection = std::unexpected<std::string>;

std::optional<std::string> argument_text(const platform::OsString& argument) {
    return platform::path_to_exact_text(std::filesystem::path(argument));
}

// The command's own arguments: one positional path and the options it knows, each with a value.
struct CommandArguments {
    std::optional<std::filesystem::path> positional;
    std::optional<std::filesystem::path> option_value;
};

std::expected<CommandArguments, std::string> read_command_arguments(std::span<const platform::OsString> arguments,
                                                                    std::string_view option) {
    CommandArguments read;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::optional<std::string> text = argument_text(arguments[i]);
        if (!option.empty() && text == option) {
            if (i + 1 == arguments.size()) return Rejection("Falta o valor de " + std::string(option));
            read.option_value = std::filesystem::path(arguments[++i]);
        } else if (text && text->starts_with('-')) {
            return Rejection("Opcao desconhecida: " + *text);
        } else if (read.positional) {
            return Rejection("Argumento a mais: " + platform::path_to_text(std::filesystem::path(arguments[i])));
        } else {
            read.positional = std::filesystem::path(arguments[i]);
        }
    }
    return read;
}

}  // namespace

std::expected<StaffCommand, std::string> parse_staff_command(std::span<const platform::OsString> arguments) {
    if (arguments.empty()) return Rejection("Falta o comando: log ou check-patch (--help mostra a ajuda)");
    const std::optional<std::string> command = argument_text(arguments.front());
    const auto rest = arguments.subspan(1);
    if (command == "--help" || command == "-h") {
        if (!rest.empty()) return Rejection("--help nao leva argumentos");
        return HelpCommand{};
    }
    if (command == "log") {
        auto read = read_command_arguments(rest, "--html");
        if (!read) return Rejection(read.error());
        if (!read->positional) return Rejection("Falta o arquivo de log");
        return LogCommand{*read->positional, read->option_value};
    }
    if (command == "check-patch") {
        auto read = read_command_arguments(rest, "--against");
        if (!read) return Rejection(read.error());
        if (!read->positional) return Rejection("Falta a pasta de patches");
        return CheckPatchCommand{*read->positional, read->option_value};
    }
    if (command == "make-patch") return parse_make_patch_command(rest);
    if (command == "publish") return parse_publish_command(rest);
    if (command == "keygen") {
        auto read = read_command_arguments(rest, {});
        if (!read) return Rejection(read.error());
        if (!read->positional) return Rejection("Falta o arquivo da chave privada");
        return KeygenCommand{*read->positional};
    }
    if (command == "sign") {
        auto read = read_command_arguments(rest, "--key");
        if (!read) return Rejection(read.error());
        if (!read->positional) return Rejection("Falta a pasta de patches");
        if (!read->option_value) return Rejection("Falta --key com o arquivo da chave privada");
        return SignCommand{*read->positional, *read->option_value};
    }
    return Rejection("Comando desconhecido: " + platform::path_to_text(std::filesystem::path(arguments.front())));
}

}  // namespace tarvo::staff
