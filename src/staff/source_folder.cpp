#include "source_folder.h"

#include <utility>

#include "file_safety/link_check.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tarvo::staff {
namespace {

Failure refused_entry(const std::string& name, std::string reason) {
    return fail("pasta de origem: " + name + ": " + std::move(reason));
}

Status list_below(const std::filesystem::path& folder, const std::string& prefix, std::vector<SourceFile>& files) {
    auto names = platform::list_folder(folder);
    if (!names) return failed(with_context(names.error(), "pasta de origem: " + platform::path_to_text(folder)));
    for (const std::filesystem::path& entry_name : *names) {
        const std::optional<std::string> text = platform::path_to_exact_text(entry_name);
        const std::string name = prefix + (text ? *text : platform::path_to_text(entry_name));
        if (!text) return failed(refused_entry(name, "nome que nao e texto"));
        const std::filesystem::path path = folder / entry_name;
        auto metadata = platform::entry_metadata(path);
        if (!metadata) return failed(with_context(metadata.error(), "pasta de origem: " + name));
        if (metadata->kind == platform::EntryKind::link || metadata->other_reparse_point)
            return failed(refused_entry(name, "link ou ponto de juncao; copie o arquivo em si"));
        if (metadata->kind == platform::EntryKind::directory) {
            if (auto listed = list_below(path, name + "\\", files); !listed) return listed;
        } else if (metadata->kind == platform::EntryKind::regular_file) {
            files.push_back({name, path, metadata->size});
        } else {
            return failed(refused_entry(name, "arquivo especial (dispositivo, pipe ou socket)"));
        }
    }
    return {};
}

}  // namespace

Result<std::vector<SourceFile>> list_source_files(const std::filesystem::path& folder) {
    if (auto no_links = ensure_no_links(folder); !no_links)
        return failed(with_context(std::move(no_links.error()), "pasta de origem: " + platform::path_to_text(folder)));
    auto metadata = platform::entry_metadata(folder);
    if (!metadata) return failed(with_context(metadata.error(), "pasta de origem: " + platform::path_to_text(folder)));
    if (metadata->kind != platform::EntryKind::directory)
        return failed(fail("pasta de origem: " + platform::path_to_text(folder) + ": nao e uma pasta"));
    std::vector<SourceFile> files;
    if (auto listed = list_below(folder, "", files); !listed) return failed(std::move(listed.error()));
    return files;
}

}  // namespace tarvo::staff
