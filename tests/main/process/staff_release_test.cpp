// A release as the staff make it: folders of changed files made into patches with the staff
// program, published into the folder the loopback test server serves, and applied by the program
// to a client. The client must end with exactly the folders' files, the removals gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "grf/reader/grf_archive.h"
#include "platform/text.h"
#include "program_under_test.h"
#include "support/archives/grf_writer.h"
#include "support/archives/scratch_folder.h"
#include "support/client_folder.h"
#include "support/https/test_server.h"
#include "support/processes/child_process.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using platform::OsString;

fs::path staff_program() {
    const auto self = platform::own_executable_path();
    if (!self) throw std::runtime_error("this test cannot find its own executable");
    return (self->parent_path() / TARVO_STAFF_RELATIVE_DIR / TARVO_STAFF_FILE_NAME).lexically_normal();
}

// `relative` is UTF-8 with "/" between folders.
void write_file(const fs::path& folder, std::string_view relative, std::string_view content) {
    const fs::path path = folder / platform::path_from_text(relative);
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file.flush()) throw std::runtime_error("cannot write " + platform::path_to_text(path));
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// 100 MiB of numbered lines: large, and quick to compress even in a sanitizer build.
std::string large_content() {
    std::string content;
    content.reserve(100u << 20);
    for (std::size_t line = 0; content.size() < (100u << 20); ++line)
        content += "linha " + std::to_string(line) + " do arquivo grande\n";
    content.resize(100u << 20);
    return content;
}

class StaffRelease : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = HttpsTestServer::find();
        ASSERT_TRUE(server_.has_value()) << "the HTTPS test server fixture did not run";
        server_dir_ = server_->folder("program/direzuzu");
        fs::create_directories(server_dir_);
        // Earlier tests' lists; their archives have names of their own and stay.
        fs::remove(server_dir_ / "plist.txt");
    }

    ProcessOutcome run(const fs::path& program, const std::vector<OsString>& arguments) {
        ProcessSetup setup;
        setup.arguments = arguments;
        setup.streams = Streams::files;
        setup.work_folder = scratch_ / ("streams-" + std::to_string(runs_++));
        fs::create_directories(setup.work_folder);
        return run_process(program, setup);
    }

    ProcessOutcome staff(const std::vector<OsString>& arguments) { return run(staff_program(), arguments); }

    std::optional<HttpsTestServer> server_;
    fs::path server_dir_;
    grf::test::ScratchFolder scratch_;
    int runs_ = 0;
};

TEST_F(StaffRelease, FoldersMadeIntoPatchesAndPublishedAreWhatTheClientEndsWith) {
    ClientFolder game;
    // The client stands at the server's first patch, which brought data/fica.txt.
    game.write_history("Autopatch Tarvo.dat", 1);
    game.write("data/velho.txt", "removido pelo patch");
    game.write("data/fica.txt", "nao muda");
    const std::vector<grf::test::GrfEntrySpec> grf_entries = {
        {.name = "data\\fica.spr", .content = "entrada que fica"},
        {.name = "data\\velho.spr", .content = "entrada removida"},
    };
    grf::test::write_grf(game.path("data.grf"), grf_entries);

    // Loose files: ASCII names, an empty file, a file of 100 MiB, a removal.
    const fs::path loose = scratch_ / "soltos";
    const std::map<std::string, std::string> loose_files = {
        {"leiame.txt", "novidades da versao"},
        {"data/vazio.txt", ""},
        {"data/grande.bin", large_content()},
    };
    for (const auto& [name, content] : loose_files) write_file(loose, name, content);
    write_file(scratch_.path(), "remover-soltos.txt", "data\\velho.txt\r\n");
    // Entries of data.grf: Windows-1252 names, an empty file, a removal.
    const fs::path merged = scratch_ / "mesclados";
    const std::map<std::string, std::string> merged_files = {
        {"data/caf\xC3\xA9.txt", "acentos"},
        {"data/\xE2\x82\xAC"
         "uro.txt",
         "moeda"},
        {"data/texture/vazio.bmp", ""},
    };
    for (const auto& [name, content] : merged_files) write_file(merged, name, content);
    write_file(scratch_.path(), "remover-grf.txt", "data\\velho.spr\n");

    const fs::path base = scratch_ / "base";
    write_file(base, "data/fica.txt", "nao muda");
    const std::string base_name = HttpsTestServer::unique_name(".thor");
    const std::string loose_name = HttpsTestServer::unique_name(".thor");
    const std::string merged_name = HttpsTestServer::unique_name(".thor");
    const fs::path out = scratch_ / "saida";
    fs::create_directories(out);
    const auto made_base = staff({os("make-patch"), base.native(), (out / base_name).native()});
    ASSERT_EQ(made_base.exit_code, 0) << made_base.standard_error;
    const auto made_loose = staff({os("make-patch"), loose.native(), (out / loose_name).native(), os("--loose"),
                                   os("--remove"), (scratch_ / "remover-soltos.txt").native()});
    ASSERT_EQ(made_loose.exit_code, 0) << made_loose.standard_error;
    const auto made_merged = staff({os("make-patch"), merged.native(), (out / merged_name).native(), os("--into"),
                                    os("data.grf"), os("--remove"), (scratch_ / "remover-grf.txt").native()});
    ASSERT_EQ(made_merged.exit_code, 0) << made_merged.standard_error;

    // The same folder made again gives the same bytes.
    const auto again = staff({os("make-patch"), loose.native(), (scratch_ / "de-novo.thor").native(), os("--remove"),
                              (scratch_ / "remover-soltos.txt").native()});
    ASSERT_EQ(again.exit_code, 0) << again.standard_error;
    EXPECT_EQ(read_file(scratch_ / "de-novo.thor"), read_file(out / loose_name));

    for (const std::string& name : {base_name, loose_name, merged_name}) {
        const auto published = staff({os("publish"), server_dir_.native(), (out / name).native()});
        ASSERT_EQ(published.exit_code, 0) << published.standard_output << published.standard_error;
    }
    EXPECT_EQ(read_file(server_dir_ / "plist.txt"),
              "1 " + base_name + "\n2 " + loose_name + "\n3 " + merged_name + "\n");

    const ClientFolder work(ClientFolder::Contents::empty);
    const auto applied = run(program_path(), {os("--game-dir"), game.root().native(), os("--no-pause"), os("--yes")});
    ASSERT_EQ(applied.exit_code, 0) << applied.standard_output << applied.standard_error;

    // Every file of the client but the tool's and the launchers' own.
    std::map<std::string, std::string> client;
    // Compared as text: under Wine the root is an extended-length path that fs::relative does not
    // take apart.
    const std::string root_text = platform::path_to_text(game.root());
    for (const auto& entry : fs::recursive_directory_iterator(game.root())) {
        std::string relative = platform::path_to_text(entry.path()).substr(root_text.size() + 1);
        std::ranges::replace(relative, '\\', '/');
        if (!entry.is_regular_file() || relative.starts_with(".tarvo-repair") || relative.ends_with(".lock") ||
            relative.ends_with(".dat") || relative == "data.grf")
            continue;
        client[relative] = read_file(entry.path());
    }
    std::map<std::string, std::string> expected = loose_files;
    expected["kelmon.exe"] = ClientFolder::kClientBytes;
    expected["DATA.INI"] = ClientFolder::kDataIniBytes;
    expected["data/fica.txt"] = "nao muda";
    EXPECT_EQ(client.size(), expected.size());
    for (const auto& [name, content] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(client.count(name), 1u);
        EXPECT_TRUE(client[name] == content) << "the file differs";
    }

    auto archive = grf::GrfArchive::open(game.path("data.grf"));
    ASSERT_TRUE(archive) << archive.error().text();
    std::set<std::string> names;
    for (const grf::GrfEntry& entry : archive->entries()) names.insert(entry.name);
    std::set<std::string> expected_names = {"data\\fica.spr"};
    for (const auto& [name, content] : merged_files) {
        std::string stored = name;
        for (char& c : stored)
            if (c == '/') c = '\\';
        expected_names.insert(stored);
        auto read = archive->read_entry(stored);
        ASSERT_TRUE(read) << stored;
        EXPECT_EQ(std::string(read->begin(), read->end()), content);
    }
    EXPECT_EQ(names, expected_names);
    EXPECT_EQ(game.read("Autopatch Tarvo.dat"), "{\"last_patch_index\":3}");
}

}  // namespace
}  // namespace tarvo::test
