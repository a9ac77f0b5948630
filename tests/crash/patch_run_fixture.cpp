#include "patch_run_fixture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "client_check/client_description.h"
#include "fault_plan.h"
#include "grf/reader/grf_archive.h"
#include "platform/text.h"
#include "support/archives/grf_writer.h"
#include "support/archives/patch_writer.h"
#include "support/https/test_server.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPatchName = "crash-patch.thor";

// A run takes seconds, under Wine and with sanitizers too; one that has not ended after this long
// hangs, and is stopped so that the test reports where instead of running into its time limit.
constexpr std::chrono::seconds kRunLimit{300};

// Windows hands every inheritable handle of the test to a program it starts, and the C runtime
// opens files inheritably: a run started by one worker while another copies or reads its client
// would hold that file open, without sharing deletion, for as long as it runs, and the other
// worker's next run or copy would find it in use. The test's own file accesses and the program
// starts therefore take turns.
std::mutex test_files_turn;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A new file, a replaced one and a removed one, as loose files or as entries of main.grf.
grf::test::PatchSpec patch_of(PatchKind kind) {
    using grf::test::patch_file;
    using grf::test::patch_removal;
    grf::test::PatchSpec description;
    if (kind == PatchKind::client_program) {
        description.files = {patch_file("kelmon.exe", "new client program")};
    } else if (kind == PatchKind::loose_files) {
        description.files = {patch_file("data/new.txt", "new file"), patch_file("data/replace.txt", "new content"),
                             patch_removal("data/remove.txt")};
    } else {
        description.use_grf_merging = true;
        description.target_grf = "main.grf";
        description.files = {patch_file("data\\new.txt", "new entry"),
                             patch_file("data\\replace.txt", "new entry content"), patch_removal("data\\remove.txt")};
    }
    return description;
}

// The single patches a run of this kind applies, in order.
std::vector<PatchKind> patches_of(PatchKind kind) {
    if (kind == PatchKind::loose_files_then_grf_merging) return {PatchKind::loose_files, PatchKind::grf_merging};
    return {kind};
}

// The archive name of the patch at this position of the run; the first is index 2.
std::string patch_file_name(std::size_t position) {
    if (position == 0) return std::string(kPatchName);
    return "crash-patch-" + std::to_string(position + 2) + ".thor";
}

void build_client(const fs::path& game) {
    write_text(game / "kelmon.exe", "client program");
    write_text(game / "DATA.INI", "[Data]\r\n0=main.grf\r\n");
    write_text(game / "Autopatch Tarvo.dat", R"({"last_patch_index":1})");
    write_text(game / "TARVO RPG.dat", R"({"last_patch_index":1})");
    // The launchers' lock files, which every run takes.
    write_text(game / "Autopatch Tarvo.lock", "");
    write_text(game / "TARVO RPG.lock", "");
    write_text(game / "data" / "replace.txt", "old content");
    write_text(game / "data" / "remove.txt", "removed by the patch");
    const std::vector<grf::test::GrfEntrySpec> entries = {
        {.name = "data\\keep.txt", .content = "untouched entry"},
        {.name = "data\\replace.txt", .content = "old entry"},
        {.name = "data\\remove.txt", .content = "removed entry"},
    };
    grf::test::write_grf(game / "main.grf", entries);
}

// The clean client with a loose file damaged and one gone, and main.grf with an entry damaged and
// one gone: what the client repair puts back.
void damage_client(const fs::path& game) {
    write_text(game / "data" / "replace.txt", "old contenT");
    fs::remove(game / "data" / "remove.txt");
    const std::vector<grf::test::GrfEntrySpec> entries = {
        {.name = "data\\keep.txt", .content = "untouched entry"},
        {.name = "data\\replace.txt", .content = "old entrY"},
    };
    grf::test::write_grf(game / "main.grf", entries);
}

std::string entry_text(grf::GrfArchive& archive, std::string_view name) {
    auto content = archive.read_entry(name);
    if (!content) return "<unreadable>";
    return std::string(content->begin(), content->end());
}

// The state the `applied` patches must produce, apart from the merged archive's exact bytes, which
// are checked through its entries.
void expect_patched(const std::vector<PatchKind>& applied, const Snapshot& before, const Snapshot& after,
                    const fs::path& game) {
    Snapshot expected = before;
    const std::string history = R"({"last_patch_index":)" + std::to_string(applied.size() + 1) + "}";
    expected["Autopatch Tarvo.dat"] = history;
    expected["TARVO RPG.dat"] = history;
    const bool merged = std::ranges::find(applied, PatchKind::grf_merging) != applied.end();
    if (std::ranges::find(applied, PatchKind::client_program) != applied.end())
        expected["kelmon.exe"] = "new client program";
    if (std::ranges::find(applied, PatchKind::loose_files) != applied.end()) {
        expected["data/new.txt"] = "new file";
        expected["data/replace.txt"] = "new content";
        expected.erase("data/remove.txt");
    }
    if (!merged) {
        EXPECT_EQ(after, expected);
        return;
    }
    ASSERT_TRUE(after.contains("main.grf"));
    expected["main.grf"] = after.at("main.grf");
    EXPECT_EQ(after, expected);
    auto archive = grf::GrfArchive::open(game / "main.grf");
    ASSERT_TRUE(archive.has_value()) << "the merged archive does not open";
    EXPECT_EQ(entry_text(*archive, "data\\keep.txt"), "untouched entry");
    EXPECT_EQ(entry_text(*archive, "data\\replace.txt"), "new entry content");
    EXPECT_EQ(entry_text(*archive, "data\\new.txt"), "new entry");
    EXPECT_FALSE(archive->get_entry("data\\remove.txt").has_value());
}

// The repaired client must be the clean one, apart from the repaired archive's exact bytes, which
// are checked through its entries.
void expect_repaired(const Snapshot& clean, const Snapshot& after, const fs::path& game) {
    Snapshot expected = clean;
    ASSERT_TRUE(after.contains("main.grf"));
    expected["main.grf"] = after.at("main.grf");
    EXPECT_EQ(after, expected);
    auto archive = grf::GrfArchive::open(game / "main.grf");
    ASSERT_TRUE(archive.has_value()) << "the repaired archive does not open";
    EXPECT_EQ(archive->file_count(), 3u);
    EXPECT_EQ(entry_text(*archive, "data\\keep.txt"), "untouched entry");
    EXPECT_EQ(entry_text(*archive, "data\\replace.txt"), "old entry");
    EXPECT_EQ(entry_text(*archive, "data\\remove.txt"), "removed entry");
}

std::vector<FileCall> read_trace(const fs::path& path) {
    std::vector<FileCall> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FileCall call;
        fields >> call.number >> call.kind;
        fields.get();  // the space before the path, which may hold spaces itself
        std::getline(fields, call.path);
        calls.push_back(std::move(call));
    }
    return calls;
}

std::string last_calls(const std::vector<FileCall>& calls) {
    constexpr std::size_t kShown = 8;
    std::string text;
    for (std::size_t i = calls.size() > kShown ? calls.size() - kShown : 0; i < calls.size(); ++i)
        text += std::to_string(calls[i].number) + " " + calls[i].kind + " " + calls[i].path + "\n";
    return text;
}

std::string faults_text(const std::vector<FileFault>& faults) {
    std::string text;
    for (const FileFault& fault : faults) {
        if (!text.empty()) text += ",";
        text += std::to_string(fault.number) + ":" + fault.action;
    }
    return text;
}

std::string log_path_of(const std::string& output) {
    const std::string marker = "Log: ";
    const auto start = output.find(marker);
    if (start == std::string::npos) return {};
    const auto end = output.find('\n', start);
    return output.substr(start + marker.size(), end - start - marker.size());
}

platform::OsString os_text(std::string_view text) { return platform::path_from_text(text).native(); }

bool is_temporary_file_name(const std::string& name) {
    if (name.size() != 10 || !name.starts_with(".tmp")) return false;
    for (std::size_t i = 4; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace

bool ToolRun::crashed() const { return outcome.exit_code == FAULT_PLAN_CRASH_EXIT_CODE; }

std::vector<std::string> ToolRun::event_names() const {
    const std::lock_guard turn(test_files_turn);
    std::vector<std::string> names;
    if (log_path.empty()) return names;
    std::ifstream in(log_path);
    std::string line;
    while (std::getline(in, line)) names.push_back(nlohmann::json::parse(line).at("stage").get<std::string>());
    return names;
}

void PatchRunTest::prepare(PatchKind kind) {
    const auto server = tarvo::test::HttpsTestServer::find();
    if (!server) GTEST_SKIP() << "the loopback HTTPS test server is not running";
    kind_ = kind;
    if (kind == PatchKind::client_repair)
        prepare_client_repair(*server);
    else
        prepare_patches(*server, kind);
    ASSERT_FALSE(::testing::Test::HasFailure());
}

std::vector<std::string> PatchRunTest::apply_mode() const {
    if (kind_ == PatchKind::client_repair) return {"--yes", "--verify"};
    return {"--yes"};
}

void PatchRunTest::prepare_patches(const HttpsTestServer& server, PatchKind kind) {
    build_client(scratch_ / "template");
    before_ = snapshot(scratch_ / "template");

    // One host folder for each number of patches listed, so that the state after each patch
    // comes from a run of its own; the last one lists them all.
    const std::vector<PatchKind> patches = patches_of(kind);
    for (std::size_t listed = 1; listed <= patches.size(); ++listed) {
        const std::string host_folder = tarvo::test::HttpsTestServer::unique_name("") + "/direzuzu";
        std::string list = "1 crash-base.thor\n";
        for (std::size_t position = 0; position < listed; ++position) {
            const std::string name = patch_file_name(position);
            list += std::to_string(position + 2) + " " + name + "\n";
            const grf::Bytes patch = grf::test::build_patch(patch_of(patches[position]));
            server.put(host_folder + "/data/" + name, std::string(patch.begin(), patch.end()));
        }
        server.put(host_folder + "/plist.txt", list);
        base_url_ = server.url("ok/" + host_folder + "/");

        const fs::path game = fresh_client();
        const ToolRun clean = run_tool(game, {"--yes"});
        ASSERT_TRUE(clean.succeeded()) << clean.output();
        patched_.push_back(snapshot(game));
        ASSERT_NO_FATAL_FAILURE(expect_patched({patches.begin(), patches.begin() + static_cast<std::ptrdiff_t>(listed)},
                                               before_, patched_.back(), game));
        clean_calls_ = clean.calls;
    }
}

void PatchRunTest::prepare_client_repair(const HttpsTestServer& server) {
    // The staff's manifest and objects of the clean client, with nothing pending in the list.
    build_client(scratch_ / "reference");
    const std::string host_folder = tarvo::test::HttpsTestServer::unique_name("") + "/direzuzu";
    server.put(host_folder + "/plist.txt", "1 crash-base.thor\n");
    const auto published = publish_client_manifest(scratch_ / "reference", server.folder(host_folder) / "cliente", 1);
    ASSERT_TRUE(published) << full_text(published.error());
    base_url_ = server.url("ok/" + host_folder + "/");

    build_client(scratch_ / "template");
    damage_client(scratch_ / "template");
    before_ = snapshot(scratch_ / "template");
    const fs::path game = fresh_client();
    const ToolRun clean = run_tool(game, apply_mode());
    ASSERT_TRUE(clean.succeeded()) << clean.output();
    patched_.push_back(snapshot(game));
    ASSERT_NO_FATAL_FAILURE(expect_repaired(snapshot(scratch_ / "reference"), patched_.back(), game));
    clean_calls_ = clean.calls;
}

fs::path PatchRunTest::fresh_client(const std::string& name) {
    const std::lock_guard turn(test_files_turn);
    const fs::path game = scratch_ / name;
    fs::remove_all(game);
    fs::copy(scratch_ / "template", game, fs::copy_options::recursive);
    return fs::canonical(game);
}

ToolRun PatchRunTest::run_tool(const fs::path& game, const std::vector<std::string>& mode,
                               const std::vector<FileFault>& faults) {
    tarvo::test::ProcessSetup setup;
    setup.arguments = {os_text("--game-dir"), game.native(), os_text("--no-pause")};
    for (const std::string& option : mode) setup.arguments.push_back(os_text(option));
    setup.streams = tarvo::test::Streams::files;
    setup.work_folder = game.parent_path() / (game.filename().string() + ".streams");
    const fs::path trace = game.parent_path() / (game.filename().string() + ".trace");
    tarvo::test::EnvironmentVariables environment = layer_.environment;
    environment.insert(environment.end(), {{"TARVO_CRASH_RUN_BASE_URL", base_url_},
                                           {"TARVO_FILE_SCOPE", game.string()},
                                           {"TARVO_FILE_TRACE", trace.string()},
                                           {"TARVO_FILE_FAULTS", faults_text(faults)}});
    auto program = [&] {
        const std::lock_guard turn(test_files_turn);
        fs::create_directories(setup.work_folder);
        fs::remove(trace);
        return tarvo::test::ChildProcess::start(layer_.program, setup, environment);
    }();
    ToolRun run;
    const bool hung = program.started() && !program.ends_within(kRunLimit);
    if (hung) program.stop();
    if (program.started()) run.outcome = program.finish();
    const std::lock_guard turn(test_files_turn);
    run.calls = read_trace(trace);
    run.log_path = log_path_of(run.outcome.standard_output);
    if (hung)
        ADD_FAILURE() << "a run on " << game << " with faults \"" << faults_text(faults) << "\" did not end within "
                      << kRunLimit.count() << " s and was stopped; its last file calls:\n"
                      << last_calls(run.calls) << run.output();
    return run;
}

Snapshot snapshot(const fs::path& game, long* temporary_files) {
    const std::lock_guard turn(test_files_turn);
    Snapshot files;
    for (auto it = fs::recursive_directory_iterator(game); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".tarvo-repair") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        if (is_temporary_file_name(it->path().filename().string())) {
            if (temporary_files != nullptr) ++*temporary_files;
            continue;
        }
        files[it->path().lexically_relative(game).generic_string()] = read_text(it->path());
    }
    return files;
}

std::string journal_status(const fs::path& game) {
    const std::lock_guard turn(test_files_turn);
    const fs::path active = game / ".tarvo-repair" / "active.json";
    if (!fs::exists(active)) return "none";
    return nlohmann::json::parse(read_text(active)).at("status").get<std::string>();
}

}  // namespace tarvo::test
