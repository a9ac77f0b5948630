/*
 * Checks the whole client and, if anything is wrong, repairs it once the player agrees. The
 * check's manifest and report become a plan, and that one plan is printed, logged and passed to
 * repair_client. Confirmation comes before the log event and the check for running programs, so a
 * refusal stops the run before the repair begins. Both a client found clean and a repaired one end
 * in report_client_verified.
 */
#include "client_repair_stage.h"

#include <string_view>
#include <utility>

#include "client_check/client_repair.h"
#include "client_check/client_repair_plan.h"
#include "driver/prompt.h"
#include "driver/running_programs.h"
#include "platform/ascii_case.h"
#include "platform/console.h"

namespace tarvo {
namespace {

// The write's result is dropped on purpose: a console that cannot be written to does not stop a
// repair.
void print(std::string_view text) { static_cast<void>(platform::write_standard_output(text)); }

void print_plan(const ClientRepairPlan& plan) {
    print("\nReparo do cliente: " + std::to_string(plan.files.size()) + " arquivos e " +
          std::to_string(plan.entry_count()) + " entradas em " + std::to_string(plan.archives.size()) +
          " arquivos GRF a baixar de novo (" + std::to_string(plan.content_bytes()) + " bytes descompactados).\n");
    // Archives that are rebuilt get a line of their own, because all their entries are downloaded,
    // not just the damaged ones. Two entries of 10 and 30 bytes are shown as 2 entries and 40
    // bytes.
    for (const ArchiveRepair& archive : plan.archives) {
        if (!archive.rebuild) continue;
        std::uint64_t bytes = 0;
        for (const ClientEntry& entry : archive.entries) bytes += entry.size;
        print(archive.path + " nao pode ser lido ou nao existe: sera reconstruido inteiro com as suas " +
              std::to_string(archive.entries.size()) + " entradas, " + std::to_string(bytes) +
              " bytes descompactados a baixar.\n");
    }
}

Status log_repair_start(EventLog& log, const ClientRepairPlan& plan) {
    std::vector<std::string> rebuilt;
    for (const ArchiveRepair& archive : plan.archives)
        if (archive.rebuild) rebuilt.push_back(archive.path);
    return log_event(log, "client_repair_start",
                     {{"files", plan.files.size()},
                      {"archives", plan.archives.size()},
                      {"entries", plan.entry_count()},
                      {"content_bytes", plan.content_bytes()},
                      {"rebuilt_archives", rebuilt}});
}

// Asks for the word unless `yes` already answers it. ASCII case is ignored, so "reparar" passes
// too; an empty or different answer cancels, and a failed prompt is returned as its own failure.
Status confirm_repair(bool yes) {
    if (yes) return {};
    auto answer =
        prompt_line("Digite REPARAR para corrigir o cliente com backups. Mantenha jogo e launchers fechados.");
    if (!answer) return failed(std::move(answer.error()));
    if (!platform::ascii_iequals(*answer, "REPARAR")) return failed(fail<FailureCode::ClientRepairCanceled>());
    return {};
}

}  // namespace

Status verify_and_repair_client(const TransactionContext& context, const ClientVerifyRequest& request,
                                const ClientRepairOptions& options, HttpClient& client) {
    EventLog& log = context.log;
    auto checked = check_whole_client(request, client, log);
    if (!checked) return failed(std::move(checked.error()));
    if (checked->report.clean()) return report_client_verified(log, kClientVerifiedMessage);

    const ClientRepairPlan plan = plan_client_repair(checked->manifest, checked->report);
    print_plan(plan);
    if (Status confirmed = confirm_repair(options.yes); !confirmed) return confirmed;
    // Written after the confirmation, so a canceled run logs no repair start; a log failure stops
    // the run while the client is still unchanged.
    if (Status logged = log_repair_start(log, plan); !logged) return logged;
    // Checked again: a program can start while the player reads the question.
    if (Status closed = check_programs_closed(request.game_dir); !closed) return closed;
    print("\nBaixando, validando, preparando backup e reparando...\n");
    // The history names go together with request.client_index, the index check_whole_client has
    // already matched against the manifest.
    const ClientRepair repair{options.downloads_dir,
                              request.patch_base_url,
                              {options.history_names, request.client_index},
                              request.retry_pause_step};
    if (Status repaired = repair_client(context, repair, plan, client); !repaired)
        return failed(with_context<FailureCode::ClientRepairApply>(std::move(repaired.error())));
    // The client is not checked a second time: this message rests on repair_client having
    // succeeded and on the first check having listed everything else as sound.
    return report_client_verified(log,
                                  "Cliente reparado e verificado: todos os arquivos e entradas listados conferem.");
}

}  // namespace tarvo
