// Seeds for thor_open_fuzz: valid archives of both modes and a few near misses.

#include "seed_folder.h"
#include "support/archives/thor_writer.h"

namespace {

using grf::test::bytes_of;
using grf::test::ThorArchiveSpec;

// Returns a fresh description on each call, so the seeds below can change one part without
// touching the others. The files cover short text, 300 equal bytes, an empty file whose name is
// not UTF-8, and a removal.
ThorArchiveSpec table_archive() {
    ThorArchiveSpec description;
    description.target_grf = "data.grf";
    description.merge_flag = 1;
    description.files = {grf::test::thor_file("a.txt", bytes_of("alpha")),
                         grf::test::thor_file("data\\texture\\b.bmp", grf::Bytes(300, 0x42)),
                         grf::test::thor_file("caf\xE9\x81.txt", grf::Bytes{}), grf::test::thor_removal("old.txt")};
    return description;
}

void generate(const std::filesystem::path& corpus) {
    grf::fuzz::write_seed(corpus, "table", grf::test::build_thor(table_archive()));

    // This mode is given exactly one file and no target archive name.
    ThorArchiveSpec single;
    single.mode = grf::test::ThorWriterMode::SingleFile;
    single.files = {grf::test::thor_file("only.txt", bytes_of("single content"))};
    grf::fuzz::write_seed(corpus, "single-file", grf::test::build_thor(single));

    // No entry here carries content, so the archive has only names to remove.
    ThorArchiveSpec removals_only;
    removals_only.files = {grf::test::thor_removal("x"), grf::test::thor_removal("y")};
    grf::fuzz::write_seed(corpus, "removals-only", grf::test::build_thor(removals_only));

    ThorArchiveSpec wrong_size = table_archive();
    // The first file is a.txt, whose content alpha has five bytes, so a declared size of 4
    // contradicts it. Reordering the files in table_archive would change what this seed tests.
    wrong_size.files[0].decompressed_size = 4;
    grf::fuzz::write_seed(corpus, "wrong-size", grf::test::build_thor(wrong_size));

    ThorArchiveSpec with_list = table_archive();
    // The list travels as an ordinary file of the archive, and its one row names a.txt, which is
    // in the same archive.
    with_list.files.push_back(grf::test::thor_file("data.integrity", bytes_of("a.txt=0x12345678\r\n")));
    grf::fuzz::write_seed(corpus, "with-list", grf::test::build_thor(with_list));
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
