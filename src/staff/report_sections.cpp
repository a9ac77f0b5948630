/*
 * Turns the facts of a parsed log report into titled sections of Portuguese lines, which the text
 * and HTML renderers then lay out. Each section has its own builder, and report_sections calls
 * them in the fixed order in which readers see them. The builders only read the report and keep no
 * state. They put plain text into the lines, so escaping is left to the output, and most of them
 * say so in a line of their own when there is nothing to report.
 */
#include "report_sections.h"

#include <chrono>
#include <cstdio>

#include "failures/failure_codes.h"

namespace tarvo::staff {
namespace {

// Formats with a fixed number of digits and then turns the point into the decimal comma of
// Portuguese. There is no grouping of thousands, so 1234.5 with 3 digits reads "1234,500".
std::string decimal(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text(buffer);
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

// Divides by 1048576, that is 1024 * 1024, and keeps one digit: 1572864 bytes read "1,5 MiB".
std::string mebibytes(std::int64_t bytes) { return decimal(static_cast<double>(bytes) / 1048576.0, 1) + " MiB"; }

std::string mode_text(const std::string& mode) {
    if (mode == "repair") return "reparo";
    if (mode == "diagnose") return "diagnostico (--diagnose)";
    if (mode == "recover") return "somente recuperacao (--recover-only)";
    return "nao registrado";
}

// The fallback also covers an empty or unknown end value, so a new way of ending a run needs its
// own case here or it is reported as an interruption.
std::string end_text(const std::string& end) {
    if (end == "repair_complete") return "reparo concluido";
    if (end == "no_pending") return "nada pendente";
    if (end == "diagnosis_complete") return "diagnostico concluido";
    if (end == "recovery_only_complete") return "recuperacao concluida";
    if (end == "fatal") return "falhou";
    return "o log termina antes do fim da execucao (programa interrompido ou computador desligado)";
}

// There is no default label, so a compiler that checks switches over enums can point out an
// outcome without wording. A value outside the cases falls through to the empty string.
std::string outcome_text(PatchOutcome outcome) {
    switch (outcome) {
        case PatchOutcome::not_reached: return "nao chegou a ser aplicado";
        case PatchOutcome::downloaded: return "baixado; a aplicacao nao terminou no log";
        case PatchOutcome::applied: return "aplicado";
        case PatchOutcome::rolled_back: return "desfeito (rollback): arquivos e historico anteriores restaurados";
        case PatchOutcome::rollback_incomplete:
            return "rollback incompleto: backups preservados; o jogador nao deve abrir o jogo";
        case PatchOutcome::failed_before_commit: return "recusado antes de mudar qualquer arquivo do jogo";
    }
    return {};
}

// A refusal decides the whole line, and the serials are then left out. Otherwise an absent serial
// shows as "?" and an absent earlier one as "nenhum".
std::string release_text(const ReleaseFacts& release) {
    if (!release.refusal.empty()) return "Release assinado: recusado: " + release.refusal;
    return "Release assinado: serial " + (release.serial ? std::to_string(*release.serial) : std::string("?")) +
           ", assinatura valida; serial aceito antes neste cliente: " +
           (release.kept_serial ? std::to_string(*release.kept_serial) : std::string("nenhum"));
}

ReportSection run_section(const RunFacts& run) {
    ReportSection section{"Execucao", {}};
    // Lines added through this helper never carry the alarm mark; the one line of this section
    // that can is the release line, which report_sections appends.
    auto add = [&](std::string text, int depth = 0) { section.lines.push_back({std::move(text), depth, false}); };
    add("Versao: " + run.version);
    add("Modo: " + mode_text(run.mode));
    add("Sistema: " + (run.system.empty() ? std::string("nao registrado") : run.system));
    // An unknown memory size leaves the line out, while unknown free space is stated as unknown.
    if (run.memory_total) add("Memoria: " + mebibytes(*run.memory_total));
    add("Espaco livre na pasta do jogo: " +
        (run.disk_available ? mebibytes(*run.disk_available) : std::string("desconhecido")));
    if (!run.https_host.empty()) add("Servidor de patches: " + run.https_host);
    add("Inicio: " + utc_text(run.started_utc_ms) + " UTC; duracao: " + seconds_text(run.duration_ms));
    std::string masks;
    // Only the exact mask "<JOGO>" is labelled as the game folder; any other mask is labelled as
    // the user's folder.
    for (const std::string& mask : run.masked_folders)
        masks += (masks.empty() ? "" : ", ") + mask + (mask == "<JOGO>" ? " (pasta do jogo)" : " (pasta do usuario)");
    add("Pastas mascaradas: " + (masks.empty() ? std::string("nenhuma aparece no log") : masks));
    add("Fim: " + end_text(run.end));
    if (!run.client_files.empty()) add("Arquivos do cliente no inicio:");
    for (const std::string& file : run.client_files) add(file, 1);
    return section;
}

// A stage that starts at 1500 ms and lasts 250 ms reads "+1,500 s  0,250 s  " followed by its
// label. The title is also what render_report_html looks for to place the chart.
ReportSection timeline_section(const std::vector<TimelineStage>& timeline) {
    ReportSection section{"Linha do tempo", {}};
    for (const TimelineStage& stage : timeline)
        section.lines.push_back({"+" + seconds_text(stage.start_ms) + "  " + seconds_text(stage.duration_ms) + "  " +
                                     stage.label + (stage.failed ? "  (falha)" : ""),
                                 0, stage.failed});
    return section;
}

std::string download_text(const DownloadFacts& download) {
    std::string text = std::to_string(download.attempts) + (download.attempts == 1 ? " tentativa" : " tentativas");
    // Both values are needed to call a download finished; with either one absent the text says it
    // was not concluded.
    if (download.bytes && download.duration_ms) {
        text += "; baixados " + std::to_string(*download.bytes) + " bytes (" + mebibytes(*download.bytes) + ") em " +
                seconds_text(*download.duration_ms);
        // The check for zero avoids a division by zero for a download too short to measure.
        // 10485760 bytes in 2000 ms give 5242880 bytes per second, shown as "5,0 MiB/s".
        if (*download.duration_ms > 0) text += " (" + mebibytes(*download.bytes * 1000 / *download.duration_ms) + "/s)";
    } else {
        text += "; download nao concluido";
    }
    return text;
}

ReportSection patches_section(const LogReport& report) {
    ReportSection section{"Patches", {}};
    for (const PatchFacts& patch : report.patches) {
        // Only outcomes that refused or undid the patch raise the alarm. A patch that was not
        // reached, or whose application has no end in the log, is shown without it.
        const bool bad = patch.outcome == PatchOutcome::rolled_back ||
                         patch.outcome == PatchOutcome::rollback_incomplete ||
                         patch.outcome == PatchOutcome::failed_before_commit;
        section.lines.push_back({patch.file + (patch.index ? " (indice " + std::to_string(*patch.index) + ")" : "") +
                                     ": " + outcome_text(patch.outcome),
                                 0, bad});
        if (patch.download) section.lines.push_back({"Download: " + download_text(*patch.download), 1, false});
        if (patch.files_committed > 0)
            section.lines.push_back({"Arquivos publicados: " + std::to_string(patch.files_committed), 1, false});
        if (patch.files_restored > 0)
            section.lines.push_back({"Arquivos restaurados: " + std::to_string(patch.files_restored), 1, false});
        // Failed attempts are listed even when a later attempt succeeded, so an applied patch can
        // still have alarm lines under it.
        if (patch.download)
            for (const std::string& failure : patch.download->failures)
                section.lines.push_back({"Tentativa falhou: " + failure, 1, true});
    }
    // These transactions were undone from the journal and are known by patch index only, so they
    // get lines of their own after the patches.
    for (const std::uint64_t index : report.recovered)
        section.lines.push_back(
            {"Transacao interrompida do patch " + std::to_string(index) + " desfeita a partir do diario (recuperacao)",
             0, false});
    // Must come after both loops: a run that only recovered an interrupted transaction has lines
    // already and does not get this one.
    if (section.lines.empty()) section.lines.push_back({"Nenhum patch foi baixado nesta execucao.", 0, false});
    return section;
}

// Which call of the file layer failed, and on which path, for each system error of the failure.
void add_os_sites(ReportSection& section, const FailureFacts& failure, int indent) {
    for (const OsSiteFacts& site : failure.os_sites) {
        std::string text =
            "Chamada do sistema que falhou: " + (site.operation.empty() ? "desconhecida" : site.operation);
        if (site.path) text += " em " + *site.path;
        section.lines.push_back({std::move(text), indent, false});
    }
}

// Writes the failure at depth 0 and its details below it: system codes, failed calls, then each
// link of the cause chain. With explain set, a link whose code is known is followed by what
// happened and what to do, one level deeper.
void add_failure(ReportSection& section, const FailureFacts& failure, bool explain) {
    section.lines.push_back({failure.display, 0, true});
    if (!failure.os_codes.empty()) {
        std::string codes;
        for (const std::int64_t code : failure.os_codes) codes += (codes.empty() ? "" : ", ") + std::to_string(code);
        section.lines.push_back({"Codigos de erro do sistema: " + codes, 1, false});
    }
    add_os_sites(section, failure, 1);
    if (!explain) return;
    for (const std::string& link : failure.chain) {
        section.lines.push_back({link, 1, false});
        const std::optional<std::string> text = link_code(link);
        const std::optional<FailureCode> code = text ? find_failure_code(*text) : std::nullopt;
        // A link without a code, or with one the program does not know, stays as a bare line
        // without advice.
        if (!code) continue;
        section.lines.push_back({"O que houve: " + std::string(code_info(*code).what), 2, false});
        section.lines.push_back({"O que fazer: " + std::string(code_info(*code).action), 2, false});
    }
}

ReportSection failure_section(const LogReport& report) {
    ReportSection section{"Falha", {}};
    if (report.fatal)
        add_failure(section, *report.fatal, true);
    else
        section.lines.push_back({"Nenhuma falha encerrou a execucao.", 0, false});
    if (!report.other_failures.empty()) section.lines.push_back({"Outras falhas registradas no caminho:", 0, false});
    // These failures did not end the run, so they get one line each and their failed system calls,
    // without the chain and its advice. They sit at depth 1 under the heading above, and the calls
    // at depth 2.
    for (const FailureFacts& failure : report.other_failures) {
        section.lines.push_back({failure.event + ": " + failure.display, 1, true});
        add_os_sites(section, failure, 2);
    }
    return section;
}

ReportSection leftovers_section(const LogReport& report) {
    ReportSection section{"Transacoes e backups deixados", {}};
    for (const std::string& folder : report.transactions_left)
        section.lines.push_back({folder + " (backups dos arquivos trocados e manifest.json)", 0, false});
    // Patches that were rolled back keep their transaction folder too. Only an incomplete rollback
    // raises the alarm, since a complete one has restored the earlier files.
    for (const PatchFacts& patch : report.patches)
        if (patch.outcome == PatchOutcome::rolled_back || patch.outcome == PatchOutcome::rollback_incomplete)
            section.lines.push_back(
                {"a pasta de transacao de " + patch.file + " fica em .tarvo-repair/transactions com os backups", 0,
                 patch.outcome == PatchOutcome::rollback_incomplete});
    // This test has to come before the closing line is added, because after that the section is
    // never empty.
    if (section.lines.empty())
        section.lines.push_back({"Nenhuma transacao chegou a ser publicada nesta execucao.", 0, false});
    section.lines.push_back({"Logs e backups nunca sao apagados pelo programa.", 0, false});
    return section;
}

ReportSection damaged_section(const std::vector<DamagedLine>& damaged) {
    ReportSection section{"Linhas danificadas", {}};
    for (const DamagedLine& line : damaged)
        section.lines.push_back({"linha " + std::to_string(line.line) + ": " + line.reason, 0, true});
    return section;
}

}  // namespace

// Keeps all three digits of the milliseconds, so 250 reads "0,250 s" and 61000 reads "61,000 s";
// longer times are not split into minutes.
std::string seconds_text(std::int64_t milliseconds) {
    return decimal(static_cast<double>(milliseconds) / 1000.0, 3) + " s";
}

std::string utc_text(std::int64_t utc_unix_ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> instant{milliseconds(utc_unix_ms)};
    // Rounding down rather than toward zero keeps the time of day from going negative before 1970:
    // -1000 ms becomes 1969-12-31 23:59:59. After it, 90061999 ms becomes 1970-01-02 01:01:01,
    // with the milliseconds dropped.
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(instant - day)};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return buffer;
}

std::vector<ReportSection> report_sections(const LogReport& report) {
    ReportSection run = run_section(report.run);
    // The release line closes the run section and raises the alarm only when the release was
    // refused. A log without release facts gets no such line.
    if (report.release) run.lines.push_back({release_text(*report.release), 0, !report.release->refusal.empty()});
    std::vector<ReportSection> sections{std::move(run), timeline_section(report.timeline), patches_section(report),
                                        failure_section(report), leftovers_section(report)};
    // Unlike the five sections above, this one appears only when it has lines, so an intact log
    // does not mention damage.
    if (!report.damaged.empty()) sections.push_back(damaged_section(report.damaged));
    return sections;
}

}  // namespace tarvo::staff
