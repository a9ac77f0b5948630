// A folder of changed files may hold only folders and regular files: a link would make the patch
// carry whatever it points at, and a device or pipe has no content to carry. Each is refused by
// its path inside the folder, and nothing is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "make_patch.h"
#include "support/archives/scratch_folder.h"

namespace tarvo::staff {
namespace {

namespace fs = std::filesystem;

TEST(MakePatchSource, LinksAndSpecialFilesAreRefusedAndNothingIsWritten) {
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
        {"data\\link.txt: link ou ponto de juncao",
         [](const fs::path& source) { fs::create_symlink(source / "a.txt", source / "data" / "link.txt"); }},
        {"data\\pasta: link ou ponto de juncao",
         [](const fs::path& source) { fs::create_directory_symlink(source / "sub", source / "data" / "pasta"); }},
        {"data\\fila: arquivo especial",
         [](const fs::path& source) { ASSERT_EQ(::mkfifo((source / "data" / "fila").c_str(), 0600), 0); }},
    };
    for (const auto& [refusal, make] : cases) {
        SCOPED_TRACE(refusal);
        const grf::test::ScratchFolder scratch;
        const fs::path source = scratch / "origem";
        fs::create_directories(source / "data");
        fs::create_directories(source / "sub");
        std::ofstream(source / "a.txt") << "conteudo";
        make(source);
        fs::create_directories(scratch / "saida");
        const auto made = make_patch({source, scratch / "saida" / "p.thor", std::nullopt, std::nullopt, std::nullopt});
        ASSERT_FALSE(made);
        EXPECT_NE(full_text(made.error()).find("pasta de origem: " + refusal), std::string::npos)
            << full_text(made.error());
        EXPECT_TRUE(fs::is_empty(scratch / "saida"));
    }
}

TEST(MakePatchSource, APatchIsNotWrittenInsideItsOwnSourceFolder) {
    const grf::test::ScratchFolder scratch;
    std::ofstream(scratch / "a.txt") << "conteudo";
    const auto made = make_patch({scratch.path(), scratch / "p.thor", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_FALSE(made);
    EXPECT_EQ(full_text(made.error()),
              "o patch nao pode ser gravado dentro da pasta de origem: " + (scratch / "p.thor").string());
    EXPECT_FALSE(fs::exists(scratch / "p.thor"));
}

}  // namespace
}  // namespace tarvo::staff
