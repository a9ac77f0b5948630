#include "staff_options.h"

#include <cstdint>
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

// A history index: decimal digits only, within 64 bits.
std::optional<std::uint64_t> index_value(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// client-manifest CLIENT_DIR OUT_DIR --index N
std::expected<StaffCommand, std::string> parse_client_manifest(std::span<const platform::OsString> arguments) {
    std::vector<std::filesystem::path> folders;
    std::optional<std::uint64_t> index;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::optional<std::string> text = argument_text(arguments[i]);
        if (text == "--index") {
            if (i + 1 == arguments.size()) return Rejection("Falta o valor de --index");
            index = index_value(argument_text(arguments[++i]));
            if (!index) return Rejection("--index pede um numero inteiro sem sinal");
        } else if (text && text->starts_with('-')) {
            return Rejection("Opcao desconhecida: " + *text);
        } else if (folders.size() == 2) {
            return Rejection("Argumento a mais: " + platform::path_to_text(std::filesystem::path(arguments[i])));
        } else {
            folders.emplace_back(arguments[i]);
        }
    }
    if (folders.size() < 2) return Rejection("Faltam a pasta do cliente de referencia e a pasta de saida");
    if (!index) return Rejection("Falta --index N (o indice do historico que o cliente tem)");
    return ClientManifestCommand{folders[0], folders[1], *index};
}

}  // namespace

std::expected<StaffCommand, std::string> parse_staff_command(std::span<const platform::OsString> arguments) {
    if (arguments.empty())
        return Rejection("Falta o comando: log, check-patch ou client-manifest (--help mostra a ajuda)");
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
    if (command == "client-manifest") return parse_client_manifest(rest);
    return Rejection("Comando desconhecido: " + platform::path_to_text(std::filesystem::path(arguments.front())));
}

}  // namespace tarvo::staff
