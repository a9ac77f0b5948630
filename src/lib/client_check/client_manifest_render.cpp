/*
 * Turns a client manifest into text with one JSON object per line. A header line comes first, then
 * a line for each loose file, then for each archive a line of its own followed by those of its
 * entries. The objects are put together by hand so that the keys keep this order, which a default
 * nlohmann::json object would sort; the library only escapes the strings.
 */
#include <nlohmann/json.hpp>

#include "client_check/client_manifest.h"

namespace tarvo {
namespace {

// A JSON string as the format writes it: UTF-8 as it is, quotes, backslashes and control
// characters escaped.
std::string json_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::string render_client_manifest(const ClientManifest& manifest) {
    // "files" counts loose files and archives together: 2 loose files and 1 archive give 3. The
    // escaping throws on text that is not valid UTF-8, here and in the lines below.
    std::string text = "{\"format\":" + json_string(kClientManifestFormat) +
                       ",\"version\":" + std::to_string(kClientManifestVersion) +
                       ",\"index\":" + std::to_string(manifest.index) +
                       ",\"files\":" + std::to_string(manifest.files.size() + manifest.archives.size()) +
                       ",\"entries\":" + std::to_string(manifest.entry_count()) + "}\n";
    for (const ClientFile& file : manifest.files)
        text += "{\"file\":" + json_string(file.path) + ",\"size\":" + std::to_string(file.size) +
                ",\"sha256\":" + json_string(file.sha256) + "}\n";
    for (const ClientArchive& archive : manifest.archives) {
        // An archive has no size or digest of its own here; "grf" tells its line from a loose
        // file's.
        text += "{\"file\":" + json_string(archive.path) + ",\"grf\":true}\n";
        // "in" repeats the archive's path, so an entry's line can be understood without the one
        // above it.
        for (const ClientEntry& entry : archive.entries)
            text += "{\"entry\":" + json_string(entry.name) + ",\"in\":" + json_string(archive.path) +
                    ",\"size\":" + std::to_string(entry.size) + ",\"sha256\":" + json_string(entry.sha256) + "}\n";
    }
    return text;
}

}  // namespace tarvo
