#include "staff_program.h"

#include <string_view>
#include <variant>

#include "file_safety/atomic_write.h"
#include "log_reader.h"
#include "make_patch.h"
#include "patch_folder_check.h"
#include "platform/console.h"
#include "platform/text.h"
#include "publish_patch.h"
#include "report_output.h"
#include "staff_options.h"
#include "tarvo_build_settings.h"

namespace tarvo::staff {
namespace {

constexpr std::string_view kHelpText =
    "tarvo-staff 0.1.1\n"
    "Ferramenta da staff: le o log de um jogador e confere patches antes de publicar.\n"
    "Comandos: log ARQUIVO.jsonl [--html SAIDA.html] | check-patch PASTA [--against PASTA_DO_CLIENTE] | "
    "--help\n"
    "Publicar: make-patch PASTA_DE_ORIGEM SAIDA.thor [--into ARQUIVO.grf | --loose] [--remove LISTA] | "
    "publish PASTA_DO_SERVIDOR ARQUIVO.thor\n"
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

int run_publish(const PublishCommand& command, const StaffSettings& settings) {
    auto published = publish_patch({command.server_dir, command.archive, settings.legacy_1135_sha256});
    if (!published) {
        print_error("Publicacao recusada: " + full_text(published.error()) +
                    "\nA pasta do servidor ficou como estava.\n");
        return kStaffExitProblems;
    }
    print(published->check_report);
    print("Publicado: " + std::to_string(published->entry.index) + " " + published->entry.name + "\n");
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
    return run_check_patch(std::get<CheckPatchCommand>(*command), settings);
}

}  // namespace tarvo::staff
