// The log report on logs that real runs of the tool wrote: a repair that succeeds, a download that
// fails, a commit that is rolled back and an interrupted transaction recovered by the next run.
// The HTML page is opened in a headless browser, which must show the failure and the timeline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "crash/patch_run_fixture.h"
#include "log_report.h"
#include "report_output.h"
#include "support/processes/child_process.h"

namespace tarvo::test {

using namespace staff;

namespace {

namespace fs = std::filesystem;

class LogReportOnRealRuns : public PatchRunTest {
protected:
    void SetUp() override { prepare(PatchKind::loose_files); }

    // The report of the log a run named on its console.
    LogReport report_of(const ToolRun& run) {
        EXPECT_FALSE(run.log_path.empty()) << run.output();
        auto content = read_event_log_file(run.log_path);
        if (!content) {
            ADD_FAILURE() << full_text(content.error());
            return {};
        }
        EXPECT_TRUE(content->damaged.empty());
        return build_log_report(*content);
    }

    // The first call of the clean run that renames a file into `relative`.
    long rename_of(const std::string& relative) {
        for (const FileCall& call : clean_calls())
            if (call.kind == "rename" && call.path == relative) return call.number;
        ADD_FAILURE() << "no rename of " << relative;
        return 0;
    }

    static void expect_contains(const std::string& text, const std::string& part) {
        EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
    }

    static std::vector<std::string> labels(const LogReport& report) {
        std::vector<std::string> names;
        for (const TimelineStage& stage : report.timeline) names.push_back(stage.label);
        return names;
    }
};

TEST_F(LogReportOnRealRuns, ASuccessfulRepair) {
    const ToolRun run = run_tool(fresh_client("ok"), {"--yes"});
    ASSERT_TRUE(run.succeeded()) << run.output();
    const LogReport report = report_of(run);

    EXPECT_EQ(report.run.version, "0.1.1");
    EXPECT_EQ(report.run.mode, "repair");
    EXPECT_EQ(report.run.end, "repair_complete");
    // A run that went well names no folder of the player's.
    EXPECT_TRUE(report.run.masked_folders.empty());
    EXPECT_FALSE(report.fatal);
    ASSERT_EQ(report.patches.size(), 1u);
    EXPECT_EQ(report.patches[0].file, "crash-patch.thor");
    EXPECT_EQ(report.patches[0].index, 2u);
    EXPECT_EQ(report.patches[0].outcome, PatchOutcome::applied);
    ASSERT_TRUE(report.patches[0].download);
    EXPECT_EQ(report.patches[0].download->attempts, 1);
    EXPECT_EQ(report.patches[0].download->bytes,
              static_cast<std::int64_t>(fs::file_size(fs::path(run.log_path).parent_path().parent_path() / "downloads" /
                                                      "crash-patch.thor")));
    // Three files of the patch and both launcher histories.
    EXPECT_EQ(report.patches[0].files_committed, 5);
    ASSERT_EQ(report.transactions_left.size(), 1u);
    EXPECT_TRUE(report.transactions_left[0].starts_with(".tarvo-repair/transactions/2-"));
    EXPECT_EQ(labels(report),
              (std::vector<std::string>{"Ambiente e arquivos do cliente", "Lista de patches", "Historico dos launchers",
                                        "Download crash-patch.thor", "Aplicacao de crash-patch.thor", "Fim"}));
    std::int64_t previous_end = 0;
    for (const TimelineStage& stage : report.timeline) {
        EXPECT_EQ(stage.start_ms, previous_end) << stage.label;
        EXPECT_GE(stage.duration_ms, 0) << stage.label;
        previous_end = stage.start_ms + stage.duration_ms;
    }

    const std::string text = render_report_text(report);
    expect_contains(text, "Modo: reparo\n");
    expect_contains(text, "Fim: reparo concluido\n");
    expect_contains(text, "crash-patch.thor (indice 2): aplicado\n");
    expect_contains(text, "Nenhuma falha encerrou a execucao.");
}

TEST_F(LogReportOnRealRuns, ADownloadThatFailsEveryAttempt) {
    const fs::path game = fresh_client("download");
    // The finished download cannot take the archive's place: a folder holds its name.
    fs::create_directories(game / ".tarvo-repair" / "downloads" / "crash-patch.thor");
    const ToolRun run = run_tool(game, {"--yes"});
    ASSERT_EQ(run.outcome.exit_code, 1) << run.output();
    const LogReport report = report_of(run);

    EXPECT_EQ(report.run.end, "fatal");
    ASSERT_TRUE(report.fatal);
    EXPECT_TRUE(report.fatal->display.starts_with(
        "PATCH_DOWNLOAD: crash-patch.thor: DOWNLOAD_RETRIES_EXHAUSTED: DOWNLOAD_REPLACE: "))
        << report.fatal->display;
    ASSERT_EQ(report.patches.size(), 1u);
    EXPECT_EQ(report.patches[0].outcome, PatchOutcome::not_reached);
    ASSERT_TRUE(report.patches[0].download);
    EXPECT_EQ(report.patches[0].download->attempts, 3);
    EXPECT_EQ(report.patches[0].download->failures.size(), 3u);
    EXPECT_EQ(report.other_failures.size(), 3u);
    ASSERT_FALSE(report.timeline.empty());
    EXPECT_TRUE(report.timeline.back().label == "Fim");
    EXPECT_TRUE(report.timeline[report.timeline.size() - 2].failed);

    const std::string text = render_report_text(report);
    expect_contains(text, "  " + report.fatal->display + "\n");
    expect_contains(text, "    DOWNLOAD_RETRIES_EXHAUSTED\n      O que houve: As tentativas de download acabaram");
    expect_contains(text,
                    "    Chamada do sistema que falhou: rename em <JOGO>/.tarvo-repair/downloads/crash-patch.thor\n");
    expect_contains(text, "      O que fazer: ");
    expect_contains(text, "Download: 3 tentativas; download nao concluido");
}

TEST_F(LogReportOnRealRuns, ACommitThatIsRolledBack) {
    const ToolRun run = run_tool(fresh_client("rollback"), {"--yes"}, {{rename_of("TARVO RPG.dat"), "eio"}});
    ASSERT_EQ(run.outcome.exit_code, 1) << run.output();
    const LogReport report = report_of(run);

    ASSERT_TRUE(report.fatal);
    EXPECT_NE(report.fatal->display.find("PATCH_ROLLED_BACK"), std::string::npos) << report.fatal->display;
    EXPECT_EQ(report.fatal->os_codes, std::vector<std::int64_t>{5});
    ASSERT_EQ(report.patches.size(), 1u);
    EXPECT_EQ(report.patches[0].outcome, PatchOutcome::rolled_back);
    EXPECT_GT(report.patches[0].files_restored, 0);
    EXPECT_TRUE(report.recovered.empty());
    const std::vector<std::string> stages = labels(report);
    EXPECT_NE(std::find(stages.begin(), stages.end(), "Desfazer patch 2"), stages.end());

    const std::string text = render_report_text(report);
    expect_contains(text, "crash-patch.thor (indice 2): desfeito (rollback)");
    expect_contains(text, "Codigos de erro do sistema: 5\n");
    expect_contains(text, "O que houve: A publicacao falhou e tudo foi desfeito");
}

TEST_F(LogReportOnRealRuns, AnInterruptedTransactionRecoveredByTheNextRun) {
    const fs::path game = fresh_client("recovery");
    ASSERT_TRUE(run_tool(game, {"--yes"}, {{rename_of("TARVO RPG.dat"), "crash"}}).crashed());
    const ToolRun run = run_tool(game, {"--recover-only"});
    ASSERT_TRUE(run.succeeded()) << run.output();
    const LogReport report = report_of(run);

    EXPECT_EQ(report.run.mode, "recover");
    EXPECT_EQ(report.run.end, "recovery_only_complete");
    EXPECT_EQ(report.recovered, std::vector<std::uint64_t>{2});
    const std::vector<std::string> stages = labels(report);
    EXPECT_NE(std::find(stages.begin(), stages.end(), "Recuperacao do patch 2"), stages.end());
    expect_contains(render_report_text(report), "Transacao interrompida do patch 2 desfeita a partir do diario");
}

TEST_F(LogReportOnRealRuns, ThePageShowsTheFailureAndTheTimelineInABrowser) {
    const fs::path browser = "/usr/bin/chromium";
    if (!fs::exists(browser)) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    const ToolRun run = run_tool(fresh_client("page"), {"--yes"}, {{rename_of("TARVO RPG.dat"), "eio"}});
    const LogReport report = report_of(run);
    ASSERT_TRUE(report.fatal);
    const fs::path page = scratch_ / "relatorio.html";
    {
        std::ofstream out(page, std::ios::binary);
        out << render_report_html(report);
    }

    tarvo::test::ProcessSetup setup;
    setup.arguments = {"--headless",    "--no-sandbox",
                       "--disable-gpu", "--user-data-dir=" + (scratch_ / "browser").string(),
                       "--dump-dom",    "file://" + page.string()};
    setup.streams = tarvo::test::Streams::files;
    setup.work_folder = scratch_ / "browser-streams";
    fs::create_directories(setup.work_folder);
    const tarvo::test::ProcessOutcome shown = tarvo::test::run_process(browser, setup);
    ASSERT_EQ(shown.exit_code, 0) << shown.standard_error;
    const std::string& dom = shown.standard_output;
    // The browser escapes markup characters in text again when it writes the page out.
    std::string display;
    for (const char c : report.fatal->display) display += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    expect_contains(dom, display);
    expect_contains(dom, "<svg");
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    for (const TimelineStage& stage : report.timeline) expect_contains(dom, ">" + stage.label + "</text>");
    expect_contains(dom, "fill=\"#c0392b\"");
}

}  // namespace
}  // namespace tarvo::test
