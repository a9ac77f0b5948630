#pragma once
// The one way a file is put on disk for good: new content goes to a temporary file beside its
// target, its digest is taken from the source (the bytes handed over, a received stream), the file
// is read back beside its flush and proven against that digest, and only then renamed over the
// target (the rename flushes the folder). A file another writer filled where it stands (the
// system's copy, the archive builder) is flushed and read back the same way. New content that may
// take more than one writer to complete (a download that resumes) goes to a part file under a
// stable name instead, which stays when its writer goes and is continued by the next one.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "failures/failure.h"
#include "file_safety/file_hash.h"
#include "file_safety/temp_file.h"
#include "platform/file.h"
#include "platform/sha256.h"

namespace tarvo {

// The failure codes a caller gives the steps of its write, each over the cause of the step's
// failure; a step without a code fails with its cause alone (for a system error, the plain system
// error). None of them takes a detail.
struct DurableWriteCodes {
    // Creating the temporary file.
    std::optional<FailureCode> create = std::nullopt;
    // A write or a copy into the file, and a read-back that finds other bytes than were written.
    std::optional<FailureCode> write = std::nullopt;
    // The flush.
    std::optional<FailureCode> sync = std::nullopt;
    // The rename over the target.
    std::optional<FailureCode> replace = std::nullopt;
};

class DurableWriter {
public:
    // New content: a temporary file created in `folder` (see TempFile::create_in), deleted unless
    // it is published. Failure: the create code over the system error.
    static Result<DurableWriter> create_in(const std::filesystem::path& folder, const DurableWriteCodes& codes);
    // A file another writer has filled where it stands, opened for reading and writing to be put
    // on disk with seal_filled; it stays where it is. Failure: the plain system error.
    static Result<DurableWriter> open_filled(const std::filesystem::path& path, const DurableWriteCodes& codes);
    // New content in a part file: `path` created new (failing when it exists), which stays on disk
    // when the writer goes unpublished; removing it is for its owner. Failure: the create code over
    // the system error.
    static Result<DurableWriter> create_part(const std::filesystem::path& path, const DurableWriteCodes& codes);
    // The part file at `path` continued after its first `length` bytes, which the digest takes
    // again from the disk; what lies beyond them is written over. Failures: the create code over
    // the opening's system error, the write code over a read's or over a file shorter than that.
    static Result<DurableWriter> continue_part(const std::filesystem::path& path, std::uint64_t length,
                                               const DurableWriteCodes& codes);

    // Appends `bytes`; the digest the file is proven against follows them. Failure: the write code;
    // the next write then goes after the bytes written before the failed one.
    Status write(std::span<const std::byte> bytes);
    // The bytes handed to write so far (for a continued part, those it was continued after too).
    std::uint64_t written_size() const { return size_; }
    // Appends the rest of `source` from its position, copied by the system where it can be. The
    // writer then has no digest of the content: its caller proves the published copy against the
    // digest of its source. Failure: the write code.
    Status copy_from(platform::File& source);

    // The SHA-256 of the bytes handed to write, for new content that took no copy; nothing may be
    // written after it is asked for. Lets a caller refuse content before it is put on disk.
    const std::string& written_sha256();

    // Flushes what was written so far, without a read-back: for a part file whose bytes are
    // counted on by a later writer. Failure: the sync code.
    Status flush();

    // Puts the written content on disk: the file is read back through its own handle while the
    // flush waits on the disk (a large one on a second thread), and must hold exactly the bytes
    // handed to write. A copy is only flushed. Failures: the sync code, the write code over the
    // read-back's failure or mismatch.
    Status seal();
    // Puts a filled file on disk: it is opened again for reading (failing as sha256_file does) and
    // read beside the flush; returns the digest of what it holds, for the caller to prove or to
    // take. Failures: the opening's, the sync code.
    Result<Sha256InProgress> seal_filled() &&;

    // Renames the sealed temporary file over `target` (see persist) and returns its handle, which
    // now belongs to `target`; a refused rename hands the temporary file back with the error.
    std::expected<platform::File, PersistFailure> persist_over(const std::filesystem::path& target) &&;
    // For written content: seal, then persist_over (a part file: renamed over `target` alike),
    // closing the file: the target then holds the written bytes, proven. Returns their SHA-256,
    // taken from them as they were written. Failures: seal's, the replace code over the rename's
    // system error; the target is untouched after each, and the temporary file gone (a part file
    // stays for its owner to judge).
    Result<std::string> publish(const std::filesystem::path& target) &&;

private:
    struct FilledFile {
        std::filesystem::path path;
        platform::File file;
    };
    struct PartFile {
        std::filesystem::path path;
        platform::File file;
    };

    DurableWriter(std::variant<TempFile, FilledFile, PartFile> file, const DurableWriteCodes& codes)
        : file_(std::move(file)), codes_(codes) {}
    platform::File& file();
    Status rename_over(const std::filesystem::path& target);

    std::variant<TempFile, FilledFile, PartFile> file_;
    DurableWriteCodes codes_;
    // The digest of the bytes written so far into new content; nothing for a filled file or once
    // a copy went in.
    std::optional<platform::Sha256> digest_;
    // The bytes of new content written so far.
    std::uint64_t size_ = 0;
    // The finished digest, once sealed.
    std::optional<std::string> sha256_;
};

}  // namespace tarvo
