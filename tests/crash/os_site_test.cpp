// A failure caused by a system error names the call that failed and the path it failed on, in the
// log's failure record ("os_sites", the path masked as every path of the log) and in the staff's
// report of that log, while every text the player and the log show stays as it was: a publish into
// the game folder, a backup and a download, each failed by the fault layer at its call.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/fault_layer.h"
#include "log_reader.h"
#include "log_report.h"
#include "patch_run_fixture.h"
#include "platform/os_error.h"
#include "report_output.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

struct SiteCase {
    const char* label;
    std::function<bool(const FileCall&)> call;  // the call the fault layer fails
    std::string failure_record;                 // the record ("stage") that carries the failure
    std::string display_start;                  // the failure's text up to the system's message
    std::string operation;
    // The masked path, "/" for every separator; a "*" stands for the transaction's or temporary
    // file's generated name.
    std::string path;
};

// Whether `text` is `pattern`, where each "*" stands for one or more characters other than "/".
bool matches(std::string_view pattern, std::string_view text) {
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) return pattern == text;
    if (text.substr(0, star) != pattern.substr(0, star)) return false;
    for (std::size_t end = star + 1; end <= text.size() && text[end - 1] != '/'; ++end)
        if (matches(pattern.substr(star + 1), text.substr(end))) return true;
    return false;
}

std::vector<SiteCase> site_cases() {
    return {
        {"publish", [](const FileCall& call) { return call.kind == "rename" && call.path == "data/replace.txt"; },
         "fatal",
         "PATCH_APPLY: crash-patch.thor: PATCH_ROLLED_BACK: historico e arquivos anteriores preservados: "
         "COMMIT_REPLACE: data/replace.txt: COPY_REPLACE: ",
         "rename", "<JOGO>/data/replace.txt"},
        {"backup",
         [](const FileCall& call) {
             return call.kind == "copy" && call.path.starts_with(".tarvo-repair/transactions/") &&
                    call.path.find("/backup/") != std::string::npos;
         },
         "fatal", "PATCH_APPLY: crash-patch.thor: BACKUP_COPY: ", "copy",
         "<JOGO>/.tarvo-repair/transactions/*/backup/*"},
        // The attempt fails and the next one completes the run.
        {"download",
         [](const FileCall& call) {
             return call.kind == "write" && call.path.starts_with(".tarvo-repair/downloads/.tmp");
         },
         "download_failure", "DOWNLOAD_DISK_WRITE: ", "write", "<JOGO>/.tarvo-repair/downloads/*"},
    };
}

std::string with_forward_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The first record named `stage` of the log.
nlohmann::json first_record(const std::string& log_path, const std::string& stage) {
    std::ifstream in(log_path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json record = nlohmann::json::parse(line);
        if (record.at("stage") == stage) return record;
    }
    return nullptr;
}

class OsSites : public PatchRunTest, public ::testing::WithParamInterface<SiteCase> {
protected:
    void SetUp() override { prepare(PatchKind::loose_files); }
};

void PrintTo(const SiteCase& site_case, std::ostream* out) { *out << site_case.label; }

TEST_P(OsSites, TheLogAndTheReportNameTheCallAndThePath) {
    const SiteCase& site = GetParam();
    const auto call = std::find_if(clean_calls().begin(), clean_calls().end(), site.call);
    ASSERT_NE(call, clean_calls().end()) << "the clean run made no such call";
    const FailureKind kind = failure_kinds().front();
    const std::string os_text =
        platform::os_error_message(kind.os_code) + " (os error " + std::to_string(kind.os_code) + ")";

    const ToolRun run = run_tool(fresh_client(), {"--yes"}, {{call->number, kind.action}});
    ASSERT_FALSE(run.log_path.empty()) << run.output();
    const nlohmann::json record = first_record(run.log_path, site.failure_record);
    ASSERT_TRUE(record.is_object()) << "no " << site.failure_record << " record";
    const nlohmann::json& details = record["details"];

    // The texts are those of a run without the new member.
    const std::string display = details["display"].get<std::string>();
    EXPECT_TRUE(display.starts_with(site.display_start)) << display;
    EXPECT_TRUE(display.ends_with(": " + os_text)) << display;
    EXPECT_EQ(details["os_codes"], nlohmann::json::array({kind.os_code}));
    EXPECT_EQ(details["error_chain"].back(), os_text);
    if (site.failure_record == "fatal") {
        EXPECT_NE(run.outcome.standard_error.find("\nNao foi possivel concluir:\n" + display + "\n"), std::string::npos)
            << run.output();
    }
    // The new member comes last, one entry for the one system error.
    ASSERT_EQ(details.size(), 4u) << details.dump();
    ASSERT_EQ(std::prev(details.end()).key(), "os_sites");
    ASSERT_EQ(details["os_sites"].size(), 1u) << details.dump();
    const nlohmann::json& os_site = details["os_sites"][0];
    EXPECT_EQ(os_site["operation"], site.operation);
    ASSERT_TRUE(os_site["path"].is_string()) << os_site.dump();
    const std::string path = with_forward_slashes(os_site["path"].get<std::string>());
    EXPECT_TRUE(matches(site.path, path)) << path;

    // The staff's report, as text and as a page, says the same.
    auto content = staff::read_event_log_file(run.log_path);
    ASSERT_TRUE(content) << full_text(content.error());
    const staff::LogReport report = staff::build_log_report(*content);
    const std::string line =
        "Chamada do sistema que falhou: " + site.operation + " em " + os_site["path"].get<std::string>();
    const std::string text = staff::render_report_text(report);
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << text;
    std::string escaped;  // the page writes "<JOGO>" as text
    for (const char c : line) escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    EXPECT_NE(staff::render_report_html(report).find(escaped), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Steps, OsSites, ::testing::ValuesIn(site_cases()),
                         [](const ::testing::TestParamInfo<SiteCase>& param_info) {
                             return std::string(param_info.param.label);
                         });

}  // namespace
}  // namespace tarvo::test
