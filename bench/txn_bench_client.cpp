/*
 * Builds a throwaway game folder on disk and runs a patch transaction against it. The constructor
 * lays out the files, copies the patch in and opens the event log; apply_patch then passes the
 * folders, log and held handles to the engine. Members are destroyed in reverse order, so the log
 * and handles go before the work folder is deleted.
 */
#include "txn_bench_client.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "failures/failure.h"
#include "history/cache.h"
#include "transaction/apply_patch.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kHistoryIndex = 100;
constexpr const char* kHistoryName = "Autopatch Tarvo.dat";

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a failed open or write to light; the stream's destructor would swallow
    // it.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

TransactionClient::RemovedFolder::~RemovedFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing from a destructor.
    fs::remove_all(path, ignored);
}

TransactionClient::TransactionClient(const fs::path& work, const fs::path& patch) : work_{work} {
    if (!fs::create_directories(work)) throw std::runtime_error(work.string() + " exists already");
    fs::create_directories(work / "game");
    // fs::canonical needs an existing path, so the folder is created first.
    game_dir_ = fs::canonical(work / "game");
    repair_dir_ = game_dir_ / ".tarvo-repair";
    fs::create_directories(repair_dir_ / "downloads");
    write_file(game_dir_ / "DATA.INI", "[Data]\r\n0=main.grf\r\n");
    write_file(game_dir_ / kHistoryName, tarvo::encode_cache(kHistoryIndex));
    archive_ = repair_dir_ / "downloads" / patch.filename();
    fs::copy_file(patch, archive_);
    auto log = tarvo::open_event_log(work / "bench.jsonl", game_dir_);
    if (!log) throw std::runtime_error(tarvo::full_text(log.error()));
    log_.emplace(std::move(*log));
}

bool TransactionClient::apply_patch() {
    const tarvo::TransactionContext context{tarvo::GameFolder{game_dir_}, tarvo::WorkingFolder{repair_dir_}, *log_,
                                            held_};
    // Each call describes the same step, from index 100 to 101.
    const tarvo::PatchTransaction patch{
        archive_, kHistoryIndex + 1, {{kHistoryName}, kHistoryIndex}, std::string(64, '0')};
    const auto applied = tarvo::apply_patch(context, patch);
    if (!applied) std::printf("apply_patch failed: %s\n", tarvo::full_text(applied.error()).c_str());
    return applied.has_value();
}

}  // namespace bench
