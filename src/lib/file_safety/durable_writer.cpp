/*
 * Carries new content from a working file to its final name through one object whose variant says
 * which kind of file it holds. create_in, create_part and continue_part start a digest that write
 * extends; seal finishes it and compares it with what is read back, and rename_over then moves the
 * file, publish being the two in a row. A file from open_filled has no digest and goes through
 * seal_filled, and persist_over takes a temporary file that was already sealed.
 */
#include "file_safety/durable_writer.h"

#include <utility>

#include "platform/file_system.h"

namespace tarvo {
namespace {

// The failure of one step: its code, if the caller gave it one, over the cause.
Failure step_failure(const std::optional<FailureCode>& code, Failure cause) {
    if (!code) return cause;
    // The code goes on top and the cause stays beneath it, so the system's reason is kept.
    return with_context(std::move(cause), code_link(*code, {}));
}

Failure step_failure(const std::optional<FailureCode>& code, platform::OsError cause) {
    return step_failure(code, fail_os(cause));
}

}  // namespace

Result<DurableWriter> DurableWriter::create_in(const std::filesystem::path& folder, const DurableWriteCodes& codes) {
    auto temp_file = TempFile::create_in(folder);
    if (!temp_file) return failed(step_failure(codes.create, std::move(temp_file.error())));
    DurableWriter writer(std::move(*temp_file), codes);
    writer.digest_.emplace();
    return writer;
}

Result<DurableWriter> DurableWriter::open_filled(const std::filesystem::path& path, const DurableWriteCodes& codes) {
    auto file = platform::File::open_read_write(path);
    if (!file) return failed(fail_os(file.error()));
    return DurableWriter(FilledFile{path, std::move(*file)}, codes);
}

Result<DurableWriter> DurableWriter::create_part(const std::filesystem::path& path, const DurableWriteCodes& codes) {
    auto file = platform::File::create_new(path, false);
    if (!file) return failed(step_failure(codes.create, file.error()));
    DurableWriter writer(PartFile{path, std::move(*file)}, codes);
    writer.digest_.emplace();
    return writer;
}

Result<DurableWriter> DurableWriter::continue_part(const std::filesystem::path& path, std::uint64_t length,
                                                   const DurableWriteCodes& codes) {
    auto file = platform::File::open_read_write(path);
    if (!file) return failed(step_failure(codes.create, file.error()));
    DurableWriter writer(PartFile{path, std::move(*file)}, codes);
    writer.digest_.emplace();
    // Bytes from an earlier writer are unknown to this digest, so they are hashed again. If length
    // is 1000 and the file holds 600, hashed is 600 and the writer is refused.
    auto hashed = hash_file_start(writer.file(), length, *writer.digest_);
    if (!hashed) return failed(step_failure(codes.write, std::move(hashed.error())));
    if (*hashed != length) return failed(step_failure(codes.write, fail("arquivo parcial menor que o guardado")));
    writer.size_ = length;
    return writer;
}

platform::File& DurableWriter::file() {
    if (auto* temp_file = std::get_if<TempFile>(&file_)) return temp_file->file();
    if (auto* part_file = std::get_if<PartFile>(&file_)) return part_file->file;
    return std::get<FilledFile>(file_).file;
}

Status DurableWriter::write(std::span<const std::byte> bytes) {
    if (auto written = file().write_all(bytes); !written) {
        // Whatever part of the bytes went in is written over by the next write.
        if (digest_) (void)file().seek(size_);
        return failed(step_failure(codes_.write, written.error()));
    }
    // Reached only after a complete write, so digest_, where there is one, and size_ cover the
    // same bytes: a failed write of 50 after 100 leaves both at 100.
    if (digest_) digest_->update(bytes);
    size_ += bytes.size();
    return {};
}

Status DurableWriter::copy_from(platform::File& source) {
    // Copied bytes do not pass through write, so the digest would no longer describe the file;
    // seal takes its absence as the sign to flush only.
    digest_.reset();
    if (auto copied = platform::copy_remaining_content(source, file()); !copied)
        return failed(step_failure(codes_.write, copied.error()));
    return {};
}

Status DurableWriter::flush() {
    if (auto flushed = file().flush(); !flushed) return failed(step_failure(codes_.sync, flushed.error()));
    return {};
}

const std::string& DurableWriter::written_sha256() {
    // finish_hex runs once; the kept result serves both an early caller and seal.
    if (!sha256_) sha256_ = digest_->finish_hex();
    return *sha256_;
}

Status DurableWriter::seal() {
    if (!digest_) return flush();
    const std::string& sha256 = written_sha256();
    // Started before the flush so that the two can overlap; the comparison waits until the flush
    // has succeeded.
    auto read_back = start_sha256_open_file(file());
    if (auto flushed = flush(); !flushed) return flushed;
    if (auto proven = prove_written(std::move(read_back), sha256); !proven)
        return failed(step_failure(codes_.write, std::move(proven.error())));
    return {};
}

Result<Sha256InProgress> DurableWriter::seal_filled() && {
    // std::get throws unless the writer came from open_filled.
    auto read_back = start_sha256_file(std::get<FilledFile>(file_).path);
    if (!read_back) return failed(std::move(read_back.error()));
    if (auto flushed = flush(); !flushed) return failed(std::move(flushed.error()));
    return read_back;
}

std::expected<platform::File, PersistFailure> DurableWriter::persist_over(const std::filesystem::path& target) && {
    return persist(std::get<TempFile>(std::move(file_)), target);
}

Status DurableWriter::rename_over(const std::filesystem::path& target) {
    if (auto* part_file = std::get_if<PartFile>(&file_)) {
        if (auto renamed = platform::rename_replace(part_file->path, target); !renamed)
            return failed(step_failure(codes_.replace, renamed.error()));
        // The handle stays open during the rename and is closed here once that succeeded.
        part_file->file.close();
        return {};
    }
    auto persisted = persist(std::get<TempFile>(std::move(file_)), target);
    if (!persisted) return failed(step_failure(codes_.replace, persisted.error().error));
    return {};
}

Result<std::string> DurableWriter::publish(const std::filesystem::path& target) && {
    if (auto sealed = seal(); !sealed) return failed(std::move(sealed.error()));
    if (auto renamed = rename_over(target); !renamed) return failed(std::move(renamed.error()));
    // seal has filled sha256_, which it does only where a digest exists, so publish is for content
    // given to write.
    return std::move(*sha256_);
}

}  // namespace tarvo
