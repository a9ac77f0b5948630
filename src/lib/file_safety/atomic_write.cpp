/*
 * Replaces a file's content by handing the work to DurableWriter, once the link check and the
 * parent folder are settled.
 */
#include "file_safety/atomic_write.h"

#include "file_safety/durable_writer.h"
#include "file_safety/link_check.h"
#include "platform/file_system.h"

namespace tarvo {
namespace {

constexpr DurableWriteCodes kAtomicWriteCodes{
    .create = FailureCode::WriteTempCreate,
    .write = FailureCode::WriteBytes,
    .sync = FailureCode::WriteSync,
    .replace = FailureCode::WriteReplace,
};

}  // namespace

Result<std::string> write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes) {
    // Checked before anything is created, so a refused target leaves no new folders behind.
    if (auto links = ensure_no_links(target); !links) return failed(std::move(links.error()));
    const auto parent = platform::parent_folder(target);
    if (!parent) return failed(fail<FailureCode::WriteParent>());
    // A bare file name lives in the current folder.
    const std::filesystem::path folder = parent->empty() ? std::filesystem::path(".") : *parent;
    if (auto folders = platform::create_folders(folder); !folders) return failed(fail_os(folders.error()));

    // Same folder as the target, so the final rename stays within one volume.
    auto writer = DurableWriter::create_in(folder, kAtomicWriteCodes);
    if (!writer) return failed(std::move(writer.error()));
    if (auto written = writer->write(bytes); !written) return failed(std::move(written.error()));
    // Consumes the writer; on the earlier returns it is destroyed unpublished.
    return std::move(*writer).publish(target);
}

}  // namespace tarvo
