#include "program_run.h"

#include <string>
#include <string_view>

#include "driver/prompt.h"
#include "event_log/event_log.h"
#include "fault_guard.h"
#include "game_folder.h"
#include "platform/console.h"
#include "platform/text.h"
#include "product/product_names.h"
#include "run_log.h"
#include "run_options.h"

namespace tarvo {
namespace {

std::string help_text() {
    using namespace product;
    return "Daradav Tarvo " + std::string(kVersion) +
           "\n"
           "Coloque na pasta do jogo, feche os clientes e execute.\n"
           "Opcoes: --game-dir PASTA | --diagnose | --recover-only | --history \"" +
           std::string(kAutopatchHistory) + "\" ou \"" + std::string(kRpgLauncherHistory) +
           "\" | --verify | --yes | --no-pause\n"
           "Nao altera servidor, conta ou senha. Backups e logs: " +
           std::string(kRepairFolder) + "\n";
}

std::string banner() {
    return "DARADAV TARVO " + std::string(product::kVersion) +
           " \u2014 atualizador independente\n"
           "Feche todos os clientes e launchers antes de continuar.\n";
}

// What the user sees can no longer be reported anywhere when the console itself fails.
void print(std::string_view text) { static_cast<void>(platform::write_standard_output(text)); }
void print_error(std::string_view text) { static_cast<void>(platform::write_standard_error(text)); }

void report_failed_run(EventLog& log, const Failure& failure) {
    // The run has failed already; a log that cannot take the last record changes nothing.
    static_cast<void>(log_failure(log, "fatal", failure));
    print_error("\nNao foi possivel concluir:\n" + full_text(failure) + "\n\nEnvie este log para a staff: " +
                platform::path_to_text(log.path()) + "\nNao apague .dat nem a pasta de backups.\n");
}

}  // namespace

int run_program(std::span<const platform::OsString> arguments, const RunSettings& settings) {
    platform::set_console_output_utf8();

    const Result<RunOptions> options = parse_run_options(arguments);
    if (!options) {
        print_error(full_text(options.error()) + "\n");
        return kExitCommandLine;
    }
    if (options->help) {
        print(help_text());
        return kExitSuccess;
    }
    print(banner());

    const std::filesystem::path game_dir = options->game_dir.value_or(default_game_folder());
    Result<EventLog> log = open_run_log(game_dir);
    if (!log) {
        print_error("Nao foi possivel criar log: " + full_text(log.error()) + "\n");
        return kExitNoLog;
    }

    int exit_code = kExitSuccess;
    const Status outcome = run_guarded([&] { return run_repair(*options, game_dir, *log, settings); });
    if (!outcome) {
        report_failed_run(*log, outcome.error());
        // A check that found and named the damage is told apart from one that could not check.
        const bool damage_named = options->diagnose && outer_code(outcome.error()) == FailureCode::ClientDamaged;
        exit_code = damage_named ? kExitClientDamaged : kExitRunFailed;
    }

    // Output is unbuffered, so everything printed is already out before the pause.
    if (!options->no_pause && platform::standard_input_is_console())
        static_cast<void>(prompt_line("Pressione ENTER para fechar."));
    return exit_code;
}

}  // namespace tarvo
