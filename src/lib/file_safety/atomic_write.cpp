#include "file_safety/atomic_write.h"

#include "file_safety/file_hash.h"
#include "file_safety/link_check.h"
#include "file_safety/temp_file.h"
#include "platform/file_system.h"
#include "platform/sha256.h"

namespace tarvo {

Result<std::string> write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes) {
    // The digest of the bytes in memory, taken before anything is written, is what the file on
    // disk is proven against.
    std::string sha256 = platform::sha256_hex(bytes);
    if (auto links = ensure_no_links(target); !links) return failed(std::move(links.error()));
    const auto parent = platform::parent_folder(target);
    if (!parent) return failed(fail<FailureCode::WriteParent>());
    // A bare file name lives in the current folder.
    const std::filesystem::path folder = parent->empty() ? std::filesystem::path(".") : *parent;
    if (auto folders = platform::create_folders(folder); !folders) return failed(fail_os(folders.error()));

    auto temp_file = TempFile::create_in(folder);
    if (!temp_file) return failed(with_context<FailureCode::WriteTempCreate>(std::move(temp_file).error()));
    if (auto written = temp_file->write_all(bytes); !written) return failed(with_context<FailureCode::WriteBytes>(written.error()));
    // A large file is read back while its flush waits on the disk.
    auto read_back = start_sha256_open_file(temp_file->file());
    if (auto flushed = temp_file->flush(); !flushed) return failed(with_context<FailureCode::WriteSync>(flushed.error()));
    if (auto proven = prove_written(std::move(read_back), sha256); !proven)
        return failed(with_context<FailureCode::WriteBytes>(std::move(proven.error())));
    auto persisted = persist(std::move(*temp_file), target);
    if (!persisted) return failed(with_context<FailureCode::WriteReplace>(persisted.error().error));
    return sha256;
}

}  // namespace tarvo
