// Seeds for client_manifest_fuzz: the manifests the staff program writes for small clients made
// on the spot (loose files, a GRF archive listed by DATA.INI), and hand-made lines of each kind.

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_check/client_description.h"
#include "seed_folder.h"
#include "support/archives/grf_writer.h"

namespace {

// Parent folders are created first because an output stream creates only the file. Binary mode
// keeps the CR LF of DATA.INI and the archive bytes as given on every platform.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The staff program's own manifest of a client holding `archives` archives of two entries each.
std::string staff_manifest(const std::filesystem::path& scratch, int archives) {
    // The same scratch folder serves each call, so it is emptied first; otherwise the archives of
    // an earlier client would stay beside those of the next one.
    std::filesystem::remove_all(scratch);
    std::string data_ini = "[Data]\r\n";
    write_file(scratch / "kelmon.exe", "MZ client");
    write_file(scratch / "System" / "itemInfo.lub", "item info");
    // This name is UTF-8 on disk, while the archive entries below hold the single byte E9, so a
    // manifest with archives meets both forms.
    write_file(scratch / "AI" / "USER_AI" / "\xc3\xa9 ai.lua", "-- ai");
    for (int i = 0; i < archives; ++i) {
        const std::string name = "data" + std::to_string(i) + ".grf";
        data_ini += std::to_string(i) + "=" + name + "\r\n";
        // The number in the first name and its content makes them differ between archives; the
        // second entry has the same name in each archive and no content.
        const std::vector<grf::test::GrfEntrySpec> entries = {
            {.name = "data\\sprite\\\xe9" + std::to_string(i) + ".spr", .content = "sprite " + std::to_string(i)},
            {.name = "data\\texture\\empty.bmp", .content = ""}};
        grf::test::write_grf(scratch / name, entries);
    }
    write_file(scratch / "DATA.INI", data_ini);
    const auto manifest =
        tarvo::describe_client(scratch, 1200 + static_cast<std::uint64_t>(archives),
                               [](std::string_view, std::span<const std::uint8_t>) { return tarvo::Status{}; });
    // The exception leaves through generate and ends in run_seed_generator, which prints its text
    // and returns 1.
    if (!manifest) throw std::runtime_error(tarvo::full_text(manifest.error()));
    return tarvo::render_client_manifest(*manifest);
}

void generate(const std::filesystem::path& corpus) {
    std::random_device random;
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("client-manifest-seeds-" + std::to_string(random()));
    for (const int archives : {0, 1, 2})
        grf::fuzz::write_seed(corpus, "staff-" + std::to_string(archives), staff_manifest(scratch, archives));
    std::filesystem::remove_all(scratch);

    const std::string digest(64, 'a');
    // The header announces two files and one entry. The first seed below keeps to those counts,
    // with its entry line between the two file lines; the second stops after one file line and no
    // entry.
    const std::string header = R"({"format":"tarvo-client","version":1,"index":7,"files":2,"entries":1})";
    grf::fuzz::write_seed(corpus, "entries-between-files",
                          header + "\n" + R"({"file":"d.grf","grf":true})" + "\n" +
                              R"({"entry":"a\\b.spr","in":"d.grf","size":1,"sha256":")" + digest + "\"}\n" +
                              R"({"file":"a.txt","size":1,"sha256":")" + digest + "\"}\n");
    grf::fuzz::write_seed(corpus, "truncated",
                          header + "\n" + R"({"file":"a.txt","size":1,"sha256":")" + digest + "\"}\n");
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
