/*
 * Runs real patch transactions on a small game folder for the tests. The constructor writes a
 * DATA.INI and a history at kStartIndex and opens the event log; tests then add files, build a
 * patch with archive() and hand it to apply(). Afterwards the readers show the game folder, the
 * transaction folders and the logged events as they are on disk at that moment, so nothing needs
 * refreshing between calls.
 */
#include "apply_test_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "relative_text.h"
#include "transaction/apply_patch.h"

namespace tarvo::test {
namespace {

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are; in text mode Windows would turn CR LF into LF, and
    // contents and digests would no longer match.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TransactionClient::TransactionClient() {
    repair_dir_ = folder_.root() / ".tarvo-repair";
    folder_.write("DATA.INI", "[Data]\r\n0=data.grf\r\n1=main.grf\r\n");
    folder_.write_history("Autopatch Tarvo.dat", kStartIndex);
    folder_.make_folder(".tarvo-repair/downloads");
    log_path_ = logs_ / "repair.jsonl";
    auto opened = open_event_log(log_path_, folder_.root());
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failure is thrown instead.
    if (!opened) throw std::runtime_error(full_text(opened.error()));
    log_.emplace(std::move(*opened));
}

void TransactionClient::write(std::string_view relative, std::string_view content) const {
    folder_.write(relative, content);
}

std::optional<std::string> TransactionClient::read(std::string_view relative) const {
    // Lets a test tell a removed file, nullopt, from an empty one.
    if (!std::filesystem::is_regular_file(folder_.path(relative))) return std::nullopt;
    return folder_.read(relative);
}

std::filesystem::path TransactionClient::archive(std::string_view name,
                                                 const grf::test::ThorArchiveSpec& description) const {
    const auto path = repair_dir_ / "downloads" / name;
    grf::test::write_thor(path, description);
    return path;
}

Status TransactionClient::apply(const std::filesystem::path& archive, std::uint64_t index,
                                const std::string& legacy_sha256) {
    const TransactionContext context{GameFolder{folder_.root()}, WorkingFolder{repair_dir_}, *log_, held_};
    // The expected history is fixed at kStartIndex and not read from the file. A test can
    // therefore change the file to play a concurrent run, but a second apply() after a successful
    // one also meets a history that has moved on.
    const PatchTransaction patch{archive, index, {{"Autopatch Tarvo.dat"}, kStartIndex}, legacy_sha256};
    return apply_patch(context, patch);
}

std::map<std::string, std::string> TransactionClient::snapshot() const {
    std::map<std::string, std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder_.root());
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // The repair folder holds the patches, journals and backups, which change even when the
        // game does not. Recursion must be switched off before the loop advances, or its contents
        // would still be visited; this needs the iterator itself, which a range-for would hide.
        if (it->path().filename() == ".tarvo-repair") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        files[test::relative_text(folder_.root(), it->path())] = read_file(it->path());
    }
    return files;
}

std::vector<std::string> TransactionClient::transaction_folders() const {
    std::vector<std::string> names;
    const auto folder = repair_dir_ / "transactions";
    // Iterating over a missing folder throws, and before the first transaction there may be none.
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

std::vector<std::string> TransactionClient::event_names() const {
    std::vector<std::string> names;
    std::istringstream lines(read_file(log_path_));
    // The log holds one JSON object per line, so the names come out in the order they were
    // written, which lets tests compare positions.
    for (std::string line; std::getline(lines, line);) names.push_back(nlohmann::json::parse(line).at("stage"));
    return names;
}

grf::test::ThorFileSpec thor_file(std::string name, std::string_view content) {
    grf::test::ThorFileSpec file;
    file.name = std::move(name);
    file.content = grf::test::bytes_of(content);
    return file;
}

grf::test::ThorFileSpec thor_removal(std::string name) {
    grf::test::ThorFileSpec file;
    file.name = std::move(name);
    file.removed = true;
    return file;
}

}  // namespace tarvo::test
