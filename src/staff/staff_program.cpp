#include "staff_program.h"

#include <string_view>
#include <variant>

#include "client_check/client_description.h"
#include "file_safety/atomic_write.h"
#include "log_reader.h"
#include "patch_folder_check.h"
#include "platform/console.h"
#include "platform/text.h"
#include "report_output.h"
#include "staff_options.h"
#include "tarvo_build_settings.h"

namespace tarvo::staff {
namespace {

constexpr std::string_view kHelpText =
    "tarvo-staff 0.1.1\n"
    "Ferramenta da staff: le o log de um jogador e confere patches antes de publicar.\n"
    "Comandos: log ARQUIVO.jsonl [--html SAIDA.html] | check-patch PASTA [--against PASTA_DO_CLIENTE] | "
    "client-manifest PASTA_DO_CLIENTE PASTA_DE_SAIDA --index N | --help\n"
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

int run_client_manifest(const ClientManifestCommand& command) {
    auto published = publish_client_manifest(command.client_dir, command.out_dir, command.index);
    if (!published) {
        print_error("Nao foi possivel gerar o manifesto do cliente: " + full_text(published.error()) + "\n");
        return kStaffExitProblems;
    }
    const ClientManifest& manifest = published->manifest;
    print("Manifesto do cliente, indice " + std::to_string(manifest.index) + ": " +
          std::to_string(manifest.files.size()) + " arquivos, " + std::to_string(manifest.archives.size()) +
          " arquivos GRF com " + std::to_string(manifest.entry_count()) + " entradas.\n" +
          "Objetos novos gravados: " + std::to_string(published->objects_written) + "\n" +
          "Publique " + platform::path_to_text(command.out_dir) + " como cliente/ ao lado de plist.txt.\n");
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
    if (const auto* manifest = std::get_if<ClientManifestCommand>(&*command)) return run_client_manifest(*manifest);
    return run_check_patch(std::get<CheckPatchCommand>(*command), settings);
}

}  // namespace tarvo::staff
