#include "staff_program.h"

#include <string_view>
#include <variant>

#include "client_check/client_description.h"
#include "file_safety/atomic_write.h"
#include "log_reader.h"
#include "make_patch.h"
#include "patch_folder_check.h"
#include "platform/console.h"
#include "platform/text.h"
#include "publish_patch.h"
#include "release/release_file.h"
#include "release_signing.h"
#include "report_output.h"
#include "signing_key_file.h"
#include "staff_options.h"
#include "tarvo_build_settings.h"

namespace tarvo::staff {
namespace {

constexpr std::string_view kHelpText =
    "tarvo-staff 0.1.1\n"
    "Ferramenta da staff: le o log de um jogador e confere patches antes de publicar.\n"
    "Comandos: log ARQUIVO.jsonl [--html SAIDA.html] | check-patch PASTA [--against PASTA_DO_CLIENTE] | "
    "keygen CHAVE.pem | sign PASTA --key CHAVE.pem | --help\n"
    "Publicar: make-patch PASTA_DE_ORIGEM SAIDA.thor [--into ARQUIVO.grf | --loose] [--remove LISTA] | "
    "publish PASTA_DO_SERVIDOR ARQUIVO.thor [--key CHAVE.pem] [--reference PASTA_DO_CLIENTE] | "
    "client-manifest PASTA_DO_CLIENTE PASTA_DE_SAIDA --index N\n"
    "Saida: 0 sem problemas, 1 problema encontrado, 2 linha de comando recusada\n";

// What the staff sees can no longer be reported anywhere when the console itself fails.
void print(std::string_view text) { static_cast<void>(platform::write_standard_output(text)); }
void print_error(std::string_view text) { static_cast<void>(platform::write_standard_error(text)); }

int run_log(const LogCommand& command) {
    auto content = read_event_log_file(command.log_file);
    if (!content) {
        print_error(platform::path_to_text(command.log_file) + ": " + full_text(content.error()) + "\n");
        return kStaffExitProblems;
    }
    const LogReport report = build_log_report(*content);
    print(render_report_text(report));
    if (command.html_file) {
        if (auto written = write_file_atomic(*command.html_file, render_report_html(report)); !written) {
            print_error("Nao foi possivel gravar " + platform::path_to_text(*command.html_file) + ": " +
                        full_text(written.error()) + "\n");
            return kStaffExitProblems;
        }
        print("\nPagina gravada: " + platform::path_to_text(*command.html_file) + "\n");
    }
    return report.damaged.empty() ? kStaffExitClean : kStaffExitProblems;
}

int run_check_patch(const CheckPatchCommand& command, const StaffSettings& settings) {
    auto report = check_patch_folder({command.patch_dir, command.client_dir, settings.legacy_1135_sha256});
    if (!report) {
        print_error("Nao foi possivel conferir: " + full_text(report.error()) + "\n");
        return kStaffExitProblems;
    }
    print(render_patch_folder_report(*report));
    return report->passed() ? kStaffExitClean : kStaffExitProblems;
}

int run_make_patch(const MakePatchCommand& command) {
    auto made = make_patch({command.source_dir, command.output, command.into, command.removal_list, std::nullopt});
    if (!made) {
        print_error("Patch recusado: " + full_text(made.error()) + "\nNada foi gravado.\n");
        return kStaffExitProblems;
    }
    print("Patch gravado: " + platform::path_to_text(command.output) + " (" + std::to_string(made->files) +
          " arquivos, " + std::to_string(made->removals) + " remocoes, " + std::to_string(made->archive_bytes) +
          " bytes)\n");
    for (const std::string& note : made->notes) print("  aviso: " + note + "\n");
    return kStaffExitClean;
}

std::string client_manifest_lines(const PublishedClientManifest& published) {
    const ClientManifest& manifest = published.manifest;
    return "Manifesto do cliente, indice " + std::to_string(manifest.index) + ": " +
           std::to_string(manifest.files.size()) + " arquivos, " + std::to_string(manifest.archives.size()) +
           " arquivos GRF com " + std::to_string(manifest.entry_count()) + " entradas.\n" +
           "Objetos novos gravados: " + std::to_string(published.objects_written) + "\n";
}

std::string release_signed_line(const Release& release) {
    return "Release " + std::to_string(release.serial) + " assinado: " + std::to_string(release.patches.size()) +
           " patches em " + std::string(kReleaseFile) + " e " + std::string(kReleaseSignatureFile) + ".\n";
}

int run_publish(const PublishCommand& command, const StaffSettings& settings) {
    // The key is read before anything changes, so that a wrong key refuses the whole publishing.
    std::optional<platform::P256KeyPair> key;
    if (command.key_file) {
        auto read = read_signing_key_file(*command.key_file);
        if (!read) {
            print_error("Publicacao recusada: " + platform::path_to_text(*command.key_file) + ": " +
                        full_text(read.error()) + "\nA pasta do servidor ficou como estava.\n");
            return kStaffExitProblems;
        }
        key = *read;
    }
    auto published =
        publish_patch({command.server_dir, command.archive, settings.legacy_1135_sha256, key, command.reference_dir});
    if (!published) {
        print_error("Publicacao recusada: " + full_text(published.error()) +
                    "\nA pasta do servidor ficou como estava.\n");
        return kStaffExitProblems;
    }
    print(published->check_report);
    print("Publicado: " + std::to_string(published->entry.index) + " " + published->entry.name + "\n");
    if (published->client_manifest) print(client_manifest_lines(*published->client_manifest));
    if (published->signed_release) print(release_signed_line(*published->signed_release));
    return kStaffExitClean;
}

int run_keygen(const KeygenCommand& command) {
    auto public_key = make_signing_key(command.key_file);
    if (!public_key) {
        print_error("Nao foi possivel criar " + platform::path_to_text(command.key_file) + ": " +
                    full_text(public_key.error()) + "\n");
        return kStaffExitProblems;
    }
    print("Chave privada gravada (so o dono pode ler): " + platform::path_to_text(command.key_file) +
          "\n"
          "Guarde-a fora do servidor de patches.\n"
          "Chave publica, para TARVO_RELEASE_PUBLIC_KEY:\n" +
          *public_key + "\n");
    return kStaffExitClean;
}

int run_sign(const SignCommand& command, const StaffSettings& settings) {
    auto key = read_signing_key_file(command.key_file);
    if (!key) {
        print_error(platform::path_to_text(command.key_file) + ": " + full_text(key.error()) + "\n");
        return kStaffExitProblems;
    }
    // Only a folder that passes every rule of the player's program is signed.
    if (const int checked = run_check_patch({command.server_dir, std::nullopt}, settings); checked != kStaffExitClean) {
        print_error("Release nao assinado: a pasta nao passou no check-patch; nada foi mudado.\n");
        return checked;
    }
    auto release = describe_release(command.server_dir);
    Status published = release ? publish_signed_release(command.server_dir, *release, *key)
                               : Status(failed(std::move(release.error())));
    if (!published) {
        print_error("Release nao assinado; nada foi mudado: " + full_text(published.error()) + "\n");
        return kStaffExitProblems;
    }
    print("\n" + release_signed_line(*release));
    return kStaffExitClean;
}

int run_client_manifest(const ClientManifestCommand& command) {
    auto published = publish_client_manifest(command.client_dir, command.out_dir, command.index);
    if (!published) {
        print_error("Nao foi possivel gerar o manifesto do cliente: " + full_text(published.error()) + "\n");
        return kStaffExitProblems;
    }
    print(client_manifest_lines(*published) + "Publique " + platform::path_to_text(command.out_dir) +
          " como cliente/ ao lado de plist.txt.\n");
    return kStaffExitClean;
}

}  // namespace

int run_staff_program(std::span<const platform::OsString> arguments) {
    return run_staff_program(arguments, StaffSettings{std::string(build_settings::kLegacy1135Sha256)});
}

int run_staff_program(std::span<const platform::OsString> arguments, const StaffSettings& settings) {
    platform::set_console_output_utf8();
    const auto command = parse_staff_command(arguments);
    if (!command) {
        print_error(command.error() + "\n");
        return kStaffExitCommandLine;
    }
    if (std::holds_alternative<HelpCommand>(*command)) {
        print(kHelpText);
        return kStaffExitClean;
    }
    if (const auto* log = std::get_if<LogCommand>(&*command)) return run_log(*log);
    if (const auto* make = std::get_if<MakePatchCommand>(&*command)) return run_make_patch(*make);
    if (const auto* publish = std::get_if<PublishCommand>(&*command)) return run_publish(*publish, settings);
    if (const auto* keygen = std::get_if<KeygenCommand>(&*command)) return run_keygen(*keygen);
    if (const auto* sign = std::get_if<SignCommand>(&*command)) return run_sign(*sign, settings);
    if (const auto* manifest = std::get_if<ClientManifestCommand>(&*command)) return run_client_manifest(*manifest);
    return run_check_patch(std::get<CheckPatchCommand>(*command), settings);
}

}  // namespace tarvo::staff
