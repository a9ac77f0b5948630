#include "client_check/client_check.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "archive_checks/archive_admission.h"
#include "archive_checks/grf_failure.h"
#include "client_check/check_pool.h"
#include "file_safety/file_hash.h"
#include "file_safety/path_rules.h"
#include "grf/common/archive_file.h"
#include "grf/common/zlib_stream.h"
#include "grf/reader/grf_archive.h"
#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "platform/sha256.h"

namespace tarvo {
namespace {

// Stored bytes read ahead and held by jobs not done yet: a few extents for each worker, so that
// reading overlaps inflating. (Each worker also keeps one buffer as large as the largest content
// it has inflated, reused from entry to entry.)
constexpr std::uint64_t kInFlightBudget = 8 << 20;
// Neighbouring entries are read as one extent of up to this many bytes (or one entry, however
// large), with at most this many bytes of other entries between two of them: reading a gap costs
// less than one more read call and one more job for a worker.
constexpr std::uint64_t kExtentBytes = 1 << 20;
constexpr std::uint64_t kExtentGap = 64 << 10;

using Kind = ClientProblem::Kind;

// What one job found: nothing, a problem, or a failure to read.
struct Outcome {
    std::optional<Kind> problem;
    std::optional<Failure> failure;
};

Failure read_failure(Failure cause, std::string_view path) {
    return with_context<FailureCode::ClientCheckRead>(std::move(cause), path);
}

class ClientChecker {
public:
    ClientChecker(const std::filesystem::path& game_dir, const ClientManifest& manifest,
                  const ClientCheckProgress& progress)
        : game_dir_(game_dir),
          manifest_(manifest),
          progress_(progress),
          total_(client_check_total(manifest)),
          pool_(check_worker_count(), kInFlightBudget) {}

    Result<ClientCheckReport> run() {
        file_outcomes_.resize(manifest_.files.size());
        for (std::size_t i = 0; i < manifest_.files.size(); ++i) {
            check_file(manifest_.files[i], file_outcomes_[i]);
            report_progress();
        }
        archive_outcomes_.resize(manifest_.archives.size());
        for (std::size_t i = 0; i < manifest_.archives.size(); ++i) {
            ArchiveOutcome& outcome = archive_outcomes_[i];
            outcome.entries.resize(manifest_.archives[i].entries.size());
            check_archive(manifest_.archives[i], outcome);
        }
        pool_.wait_all();
        if (progress_) progress_(total_, total_);
        return gather();
    }

private:
    struct ArchiveOutcome {
        Outcome archive;
        std::vector<Outcome> entries;
    };

    void report_progress() {
        if (progress_) progress_(std::min(total_, counted_ + pool_.done_bytes()), total_);
    }

    // The full path of a listed name, or the outcome that says why there is none to read.
    std::optional<std::filesystem::path> locate(std::string_view relative, std::uint64_t size, Outcome& outcome) {
        auto path = resolve_patch_path(game_dir_, relative, true);
        if (!path) {
            // A folder where the file belongs is a file that is not there.
            if (outer_code(path.error()) == FailureCode::PathNotFile)
                outcome.problem = Kind::missing;
            else
                outcome.failure = read_failure(std::move(path).error(), relative);
            counted_ += size;
            return std::nullopt;
        }
        return std::move(*path);
    }

    void check_file(const ClientFile& file, Outcome& outcome) {
        const auto path = locate(file.path, file.size, outcome);
        if (!path) return;
        const auto metadata = platform::followed_metadata(*path);
        if (!metadata) {
            if (platform::is_not_found(metadata.error()))
                outcome.problem = Kind::missing;
            else
                outcome.failure = read_failure(fail_os(metadata.error()), file.path);
            counted_ += file.size;
            return;
        }
        if (metadata->size != file.size) {
            outcome.problem = Kind::damaged;
            counted_ += file.size;
            return;
        }
        pool_.submit(kHashBufferSize, file.size, [&file, &outcome, full = *path] {
            auto digest = sha256_file(full);
            if (!digest)
                outcome.failure = read_failure(std::move(digest).error(), file.path);
            else if (*digest != file.sha256)
                outcome.problem = Kind::damaged;
        });
    }

    static std::uint64_t entry_bytes(const ClientArchive& archive) {
        std::uint64_t bytes = 0;
        for (const ClientEntry& entry : archive.entries) bytes += entry.size;
        return bytes;
    }

    void check_archive(const ClientArchive& listed, ArchiveOutcome& outcome) {
        const std::uint64_t bytes = entry_bytes(listed);
        const auto path = locate(listed.path, bytes, outcome.archive);
        if (!path) return;
        if (const auto metadata = platform::followed_metadata(*path); !metadata) {
            if (platform::is_not_found(metadata.error()))
                outcome.archive.problem = Kind::missing;
            else
                outcome.archive.failure = read_failure(fail_os(metadata.error()), listed.path);
            counted_ += bytes;
            return;
        }
        auto archive = grf::GrfArchive::open(*path);
        auto file = grf::ArchiveFile::open_for_reading(*path);
        if (!file) {
            outcome.archive.failure = read_failure(grf_failure(file.error()), listed.path);
            counted_ += bytes;
            return;
        }
        if (!archive) {
            outcome.archive.problem = Kind::unreadable;
            counted_ += bytes;
            return;
        }
        const grf::GrfTable& table = archive->entries();
        // The table's records that the manifest lists; the others are extra.
        std::vector<bool> listed_records(table.size());
        std::vector<StoredEntry> stored;
        for (std::size_t i = 0; i < listed.entries.size(); ++i)
            if (auto record = stored_record(listed.entries[i], table, listed_records, outcome.entries[i]))
                stored.push_back(StoredEntry{i, *record});
        // In the order of the archive's layout, so that neighbours are read in one piece and the
        // disk is read front to back.
        std::ranges::sort(stored, {}, [](const StoredEntry& entry) { return entry.record.offset; });
        for (std::span<const StoredEntry> rest(stored); !rest.empty();) {
            const std::size_t taken = extent_length(rest);
            if (!read_extent(listed, rest.first(taken), *file, outcome)) return;
            rest = rest.subspan(taken);
            report_progress();
        }
        for (std::size_t i = 0; i < table.size(); ++i)
            if ((table.record(i).flags & 0x01) != 0 && !listed_records[i]) ++extra_entries_;
    }

    // A listed entry whose stored content is to be read, and where it is stored.
    struct StoredEntry {
        std::size_t listed;
        grf::GrfRecord record;
    };

    // The record of a listed entry whose content must be read to be judged; nothing when the
    // table alone tells that it is missing or damaged (its outcome says so).
    std::optional<grf::GrfRecord> stored_record(const ClientEntry& entry, const grf::GrfTable& table,
                                                std::vector<bool>& listed_records, Outcome& outcome) {
        const auto found = table.find(entry.name);
        if (found) listed_records[*found] = true;
        if (!found || (table.record(*found).flags & 0x01) == 0) {
            outcome.problem = Kind::missing;
            counted_ += entry.size;
            return std::nullopt;
        }
        const grf::GrfRecord record = table.record(*found);
        const bool enciphered = (table.entry(*found).enciphered);
        if (enciphered || record.real_size != entry.size || record.aligned_size > kLegacyEntryLimit) {
            outcome.problem = Kind::damaged;
            counted_ += entry.size;
            return std::nullopt;
        }
        return record;
    }

    // How many of the first entries (in layout order) are read as one extent: neighbours with
    // little or nothing between them, up to a piece that keeps every worker fed.
    static std::size_t extent_length(std::span<const StoredEntry> entries) {
        const std::uint64_t start = entries.front().record.offset;
        std::uint64_t end = start + entries.front().record.aligned_size;
        std::size_t taken = 1;
        for (; taken < entries.size(); ++taken) {
            const grf::GrfRecord& next = entries[taken].record;
            const std::uint64_t next_end = std::max(end, next.offset + next.aligned_size);
            if (next.offset > end + kExtentGap || next_end - start > kExtentBytes) break;
            end = next_end;
        }
        return taken;
    }

    // Reads the stored contents of `entries` in one piece and hands their inflating and hashing
    // to a worker; false when the archive could not be read (the first entry's outcome says why).
    bool read_extent(const ClientArchive& listed, std::span<const StoredEntry> entries, grf::ArchiveFile& file,
                     ArchiveOutcome& outcome) {
        const std::uint64_t start = entries.front().record.offset;
        std::uint64_t end = start;
        std::uint64_t content_bytes = 0;
        for (const StoredEntry& entry : entries) {
            end = std::max(end, entry.record.offset + entry.record.aligned_size);
            content_bytes += entry.record.real_size;
        }
        auto extent = std::make_shared<Extent>(start, end - start, entries);
        if (end > start) {
            grf::GrfResult<std::size_t> read = 0;
            if (auto sought = file.seek(start); !sought)
                read = std::unexpected(std::move(sought).error());
            else
                read = file.read_up_to(std::span(extent->bytes.get(), end - start));
            if (!read) {
                const ClientEntry& first = listed.entries[entries.front().listed];
                outcome.entries[entries.front().listed].failure =
                    read_failure(grf_failure(read.error()), listed.path + ": " + first.name);
                counted_ += content_bytes;
                return false;
            }
            // What lies past the archive's end is not there: the entries stored there are cut short.
            extent->length = *read;
        }
        pool_.submit(end - start, content_bytes, [&listed, &outcome, extent] {
            for (const StoredEntry& entry : extent->entries)
                outcome.entries[entry.listed].problem =
                    judge_entry(listed.entries[entry.listed], entry.record, *extent);
        });
        return true;
    }

    // Stored bytes read from the archive in one piece, and the entries stored in them.
    struct Extent {
        Extent(std::uint64_t at, std::uint64_t size, std::span<const StoredEntry> stored)
            : start(at),
              length(size),
              bytes(std::make_unique_for_overwrite<std::uint8_t[]>(size)),
              entries(stored.begin(), stored.end()) {}
        std::uint64_t start;
        std::uint64_t length;
        std::unique_ptr<std::uint8_t[]> bytes;
        std::vector<StoredEntry> entries;

        // The stored content of one of its entries, as much of it as was there to read.
        std::span<const std::uint8_t> stored(const grf::GrfRecord& record) const {
            const std::uint64_t from = std::min(length, record.offset - start);
            return {bytes.get() + from, std::min<std::uint64_t>(record.aligned_size, length - from)};
        }
    };

    // Inflates and hashes one entry on a worker: nothing when it matches the manifest.
    static std::optional<Kind> judge_entry(const ClientEntry& entry, const grf::GrfRecord& record,
                                           const Extent& extent) {
        thread_local grf::Bytes content;
        if (record.real_size == 0) {
            content.clear();
        } else if (!grf::inflate_zlib_into(extent.stored(record), std::size_t{record.real_size} + 1, content)) {
            return Kind::damaged;
        }
        if (content.size() != entry.size || platform::sha256_hex(std::as_bytes(std::span(content))) != entry.sha256)
            return Kind::damaged;
        return std::nullopt;
    }

    Result<ClientCheckReport> gather() {
        ClientCheckReport report;
        report.bytes_checked = total_;
        report.extra_entries = extra_entries_;
        for (std::size_t i = 0; i < manifest_.files.size(); ++i) {
            Outcome& outcome = file_outcomes_[i];
            if (outcome.failure) return failed(std::move(*outcome.failure));
            ++report.files_checked;
            if (outcome.problem)
                report.problems.push_back(ClientProblem{*outcome.problem, manifest_.files[i].path, {}});
        }
        for (std::size_t i = 0; i < manifest_.archives.size(); ++i) {
            const ClientArchive& listed = manifest_.archives[i];
            ArchiveOutcome& outcome = archive_outcomes_[i];
            if (outcome.archive.failure) return failed(std::move(*outcome.archive.failure));
            ++report.files_checked;
            if (outcome.archive.problem) {
                report.problems.push_back(ClientProblem{*outcome.archive.problem, listed.path, {}});
                continue;
            }
            for (std::size_t j = 0; j < listed.entries.size(); ++j) {
                Outcome& entry = outcome.entries[j];
                if (entry.failure) return failed(std::move(*entry.failure));
                ++report.entries_checked;
                if (entry.problem)
                    report.problems.push_back(ClientProblem{*entry.problem, listed.path, listed.entries[j].name});
            }
        }
        return report;
    }

    const std::filesystem::path& game_dir_;
    const ClientManifest& manifest_;
    const ClientCheckProgress& progress_;
    const std::uint64_t total_;
    // Bytes settled on this thread without a job (missing, or told apart by size alone).
    std::uint64_t counted_ = 0;
    std::uint64_t extra_entries_ = 0;
    std::vector<Outcome> file_outcomes_;
    std::vector<ArchiveOutcome> archive_outcomes_;
    // Last, so that its workers are gone before the outcomes they write to.
    CheckPool pool_;
};

}  // namespace

std::uint64_t client_check_total(const ClientManifest& manifest) {
    std::uint64_t total = 0;
    for (const ClientFile& file : manifest.files) total += file.size;
    for (const ClientArchive& archive : manifest.archives)
        for (const ClientEntry& entry : archive.entries) total += entry.size;
    return total;
}

Result<ClientCheckReport> check_client(const std::filesystem::path& game_dir, const ClientManifest& manifest,
                                       const ClientCheckProgress& progress) {
    return ClientChecker(game_dir, manifest, progress).run();
}

std::string problem_text(const ClientProblem& problem) {
    const char* kind = problem.kind == Kind::missing   ? "ausente"
                       : problem.kind == Kind::damaged ? "danificado"
                                                       : "ilegivel";
    return std::string(kind) + ": " + problem.path + (problem.entry ? ": " + *problem.entry : "");
}

}  // namespace tarvo
