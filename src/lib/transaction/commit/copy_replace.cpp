#include "transaction/commit/copy_replace.h"

#include "file_safety/durable_writer.h"
#include "file_safety/link_check.h"
#include "platform/ascii_case.h"
#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tarvo {
namespace {

// The rename's failure is the caller's to name: a refused rename may still end in the retirement of
// a running executable.
constexpr DurableWriteCodes kCopyCodes{
    .create = FailureCode::CopyTempCreate,
    .write = FailureCode::CopyBytes,
    .sync = FailureCode::CopySync,
};

// Only an existing regular file that is one of the game's executables, refused with access denied
// (as Windows refuses to replace a running image), may be moved aside; and only while the temporary
// file is still there: a rename that took effect before a later step failed (the flush of the
// folder) has already replaced the file.
bool may_retire(const std::filesystem::path& destination, const PersistFailure& refused) {
    if (!platform::is_access_denied(refused.error)) return false;
    if (!platform::entry_metadata(refused.temp_file.path())) return false;
    const auto metadata = platform::entry_metadata(destination);
    if (!metadata || metadata->kind != platform::EntryKind::regular_file) return false;
    const auto name = platform::path_to_exact_text(destination.filename());
    return name && is_retirable_executable(*name);
}

// Moves the old executable to `retire` and publishes the temporary file under its name; puts the
// old file back when the second publication fails.
Result<platform::File> retire_and_publish(TempFile temp, const std::filesystem::path& destination,
                                          const std::optional<std::filesystem::path>& retire) {
    if (!retire) return failed(fail<FailureCode::ExeRetirePathRequired>());
    if (auto checked = ensure_no_links(*retire); !checked) return failed(checked.error());
    if (platform::entry_metadata(*retire)) return failed(fail<FailureCode::ExeRetireAlreadyExists>());
    const auto retire_parent = platform::parent_folder(*retire);
    if (!retire_parent) return failed(fail<FailureCode::ExeRetireParent>());
    if (auto created = platform::create_folders(*retire_parent); !created) return failed(fail_os(created.error()));
    if (auto moved = platform::rename_replace(destination, *retire); !moved)
        return failed(with_context<FailureCode::ExeRetireRename>(moved.error()));

    auto published = persist(std::move(temp), destination);
    if (published) return std::move(*published);
    if (auto restored = platform::rename_replace(*retire, destination); !restored)
        return failed(with_context<FailureCode::ExeRestoreRename>(restored.error()));
    return failed(with_context<FailureCode::ExePublishRename>(published.error().error));
}

}  // namespace

bool is_retirable_executable(std::string_view name) {
    for (std::string_view executable : kRetirableExecutables)
        if (platform::ascii_iequals(name, executable)) return true;
    return false;
}

Result<platform::File> copy_file_replace(const std::filesystem::path& source, const std::filesystem::path& destination,
                                         const std::optional<std::filesystem::path>& retire) {
    if (auto checked = ensure_no_links(destination); !checked) return failed(checked.error());
    const auto parent = platform::parent_folder(destination);
    if (!parent) return failed(fail<FailureCode::CopyParent>());
    if (auto created = platform::create_folders(*parent); !created) return failed(fail_os(created.error()));

    // From here on the temporary file is deleted whenever `writer` is dropped unpublished.
    auto writer = DurableWriter::create_in(*parent, kCopyCodes);
    if (!writer) return failed(std::move(writer.error()));
    {
        auto input = platform::File::open_read(source);
        if (!input) return failed(fail_os(input.error()));
        if (auto copied = writer->copy_from(*input); !copied) return failed(std::move(copied.error()));
    }
    if (auto sealed = writer->seal(); !sealed) return failed(std::move(sealed.error()));

    auto published = std::move(*writer).persist_over(destination);
    if (published) return std::move(*published);
    if (!may_retire(destination, published.error()))
        return failed(with_context<FailureCode::CopyReplace>(published.error().error));
    return retire_and_publish(std::move(published.error().temp_file), destination, retire);
}

}  // namespace tarvo
