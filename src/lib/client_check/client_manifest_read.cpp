#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "client_check/client_manifest.h"
#include "file_safety/path_rules.h"
#include "json/parser_message.h"
#include "json/strict_json.h"
#include "platform/text_case.h"

namespace tarvo {
namespace {

using Json = nlohmann::json;

constexpr JsonRule kText{.scalars = json_kinds({JsonKind::string})};
constexpr JsonRule kCount{.scalars = json_kinds({JsonKind::unsigned_integer})};
constexpr JsonRule kFlag{.scalars = json_kinds({JsonKind::boolean})};

constexpr std::array<JsonMember, 5> kHeaderMembers = {{
    {"format", true, &kText, "a string"},
    {"version", true, &kCount, "a number"},
    {"index", true, &kCount, "a number"},
    {"files", true, &kCount, "a number"},
    {"entries", true, &kCount, "a number"},
}};
constexpr JsonRule kHeader{.object = true, .members = kHeaderMembers};

// The three kinds of line after the header share one shape; which members a line holds says
// which kind it is.
constexpr std::array<JsonMember, 6> kLineMembers = {{
    {"file", false, &kText, "a string"},
    {"grf", false, &kFlag, "true"},
    {"entry", false, &kText, "a string"},
    {"in", false, &kText, "a string"},
    {"size", false, &kCount, "a number"},
    {"sha256", false, &kText, "a string"},
}};
constexpr JsonRule kLine{.object = true, .members = kLineMembers};

std::string kind_text(JsonKind kind) {
    switch (kind) {
        case JsonKind::null: return "null";
        case JsonKind::boolean: return "a boolean";
        case JsonKind::negative_integer: return "a negative number";
        case JsonKind::unsigned_integer: return "a number";
        case JsonKind::other_number: return "a number with a fraction or exponent";
        case JsonKind::string: return "a string";
        case JsonKind::object: return "an object";
        case JsonKind::array: return "an array";
    }
    return "a value";
}

class LineWording final : public JsonWording {
public:
    std::string byte_order_mark() const override { return "byte-order mark before the object"; }
    std::string nul_byte() const override { return "NUL byte in the line"; }
    std::string syntax(std::string_view parser_message) const override {
        return parser_message_text(parser_message);
    }
    std::string unexpected(const JsonFound& found, const JsonValuePlace& place) const override {
        if (place.holder != JsonValuePlace::Holder::member) return kind_text(found.kind) + " instead of an object";
        return kind_text(found.kind) + " for \"" + std::string(place.member->name) + "\", expected " +
               std::string(place.member->description);
    }
    std::string unknown_member(std::string_view name, const JsonObjectPlace&) const override {
        return "unknown member \"" + std::string(name) + "\"";
    }
    std::string repeated_member(std::string_view name, const JsonObjectPlace&) const override {
        return "member \"" + std::string(name) + "\" repeated";
    }
    std::string missing_member(std::string_view name, const JsonObjectPlace&) const override {
        return "member \"" + std::string(name) + "\" missing";
    }
};

bool is_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The key under which a path or an entry name is unique: Windows names files without regard to
// letter case, and the archive and the tool take either slash as a separator.
std::string unique_key(std::string_view text) {
    std::string key = platform::lowercase_text(text);
    for (char& c : key)
        if (c == '\\') c = '/';
    return key;
}

// Reads the manifest line by line into the manifest value.
class ManifestReader {
public:
    Result<ClientManifest> read(std::string_view bytes) {
        if (bytes.size() > kClientManifestLimit) return failed(fail<FailureCode::ClientManifestSizeLimit>());
        std::uint64_t number = 0;
        while (!bytes.empty()) {
            ++number;
            const std::size_t end = bytes.find('\n');
            // A last line without its line end may be a manifest cut short.
            if (end == std::string_view::npos) return failed(line_failure(number, "line without its line end"));
            const std::string_view line = bytes.substr(0, end);
            bytes.remove_prefix(end + 1);
            if (auto read = number == 1 ? read_header(line) : read_line(number, line); !read)
                return std::unexpected(std::move(read).error());
        }
        if (number == 0) return failed(line_failure(1, "no header"));
        if (files_seen_ != files_ || entries_seen_ != entries_) return failed(count_failure());
        return std::move(manifest_);
    }

private:
    static Failure line_failure(std::uint64_t number, std::string message) {
        return with_context<FailureCode::ClientManifestLine>(fail(std::move(message)), number);
    }
    Failure count_failure() const { return fail<FailureCode::ClientManifestCount>(files_, entries_); }

    Result<Json> parse(std::uint64_t number, std::string_view line, const JsonRule& rule) const {
        // JSON takes a carriage return as white space; the format's lines end in "\n" alone.
        if (line.empty()) return failed(line_failure(number, "blank line"));
        if (line.find('\r') != std::string_view::npos) return failed(line_failure(number, "carriage return in the line"));
        auto document = read_strict_json(line, rule, LineWording{});
        if (!document) return failed(with_context<FailureCode::ClientManifestLine>(std::move(document).error(), number));
        return document;
    }

    Status read_header(std::string_view line) {
        auto header = parse(1, line, kHeader);
        if (!header) return std::unexpected(std::move(header).error());
        if (header->at("format").get<std::string>() != kClientManifestFormat)
            return failed(line_failure(1, "format other than tarvo-client"));
        if (header->at("version").get<std::uint64_t>() != kClientManifestVersion)
            return failed(line_failure(1, "version other than 1"));
        manifest_.index = header->at("index").get<std::uint64_t>();
        files_ = header->at("files").get<std::uint64_t>();
        entries_ = header->at("entries").get<std::uint64_t>();
        return {};
    }

    Status read_line(std::uint64_t number, std::string_view line) {
        // More lines than the header announced: refused before the line is read.
        if (number - 1 > files_ + entries_) return failed(count_failure());
        auto document = parse(number, line, kLine);
        if (!document) return std::unexpected(std::move(document).error());
        const Json& value = *document;
        const auto has = [&value](const char* name) { return value.contains(name); };
        const bool sized = has("size") && has("sha256");
        if (has("file") && sized && !has("grf") && !has("entry") && !has("in")) return add_file(number, value);
        if (has("file") && has("grf") && !has("size") && !has("sha256") && !has("entry") && !has("in"))
            return add_archive(number, value);
        if (has("entry") && has("in") && sized && !has("file") && !has("grf")) return add_entry(number, value);
        return failed(line_failure(number, "members of no kind of line"));
    }

    static Status check_path(std::uint64_t number, std::string_view path) {
        if (auto checked = check_relative_path(path, true); !checked)
            return failed(with_context<FailureCode::ClientManifestPath>(std::move(checked).error(), number));
        return {};
    }

    static Result<std::string> digest(std::uint64_t number, const Json& value) {
        std::string text = value.at("sha256").get<std::string>();
        if (!is_digest(text)) return failed(line_failure(number, "sha256 is not 64 lower-case hex digits"));
        return text;
    }

    Status claim(std::uint64_t number, std::string key) {
        if (!keys_.insert(std::move(key)).second) return failed(fail<FailureCode::ClientManifestDuplicate>(number));
        return {};
    }

    Status add_file(std::uint64_t number, const Json& value) {
        if (++files_seen_ > files_) return failed(count_failure());
        std::string path = value.at("file").get<std::string>();
        if (auto checked = check_path(number, path); !checked) return checked;
        auto sha256 = digest(number, value);
        if (!sha256) return std::unexpected(std::move(sha256).error());
        if (auto claimed = claim(number, unique_key(path)); !claimed) return claimed;
        manifest_.files.push_back(ClientFile{std::move(path), value.at("size").get<std::uint64_t>(), std::move(*sha256)});
        return {};
    }

    Status add_archive(std::uint64_t number, const Json& value) {
        if (++files_seen_ > files_) return failed(count_failure());
        if (!value.at("grf").get<bool>()) return failed(line_failure(number, "grf other than true"));
        std::string path = value.at("file").get<std::string>();
        if (auto checked = check_path(number, path); !checked) return checked;
        std::string key = unique_key(path);
        if (auto claimed = claim(number, key); !claimed) return claimed;
        archive_positions_.emplace(std::move(key), manifest_.archives.size());
        manifest_.archives.push_back(ClientArchive{std::move(path), {}});
        return {};
    }

    Status add_entry(std::uint64_t number, const Json& value) {
        if (++entries_seen_ > entries_) return failed(count_failure());
        std::string name = value.at("entry").get<std::string>();
        // An entry name is a path of the game folder's files as the client sees them.
        if (auto checked = check_path(number, name); !checked) return checked;
        const std::string archive_key = unique_key(value.at("in").get<std::string>());
        const auto archive = archive_positions_.find(archive_key);
        if (archive == archive_positions_.end()) return failed(fail<FailureCode::ClientManifestArchive>(number));
        auto sha256 = digest(number, value);
        if (!sha256) return std::unexpected(std::move(sha256).error());
        // An entry's key holds its archive's, which no path of the folder can: "/" ends no path.
        if (auto claimed = claim(number, archive_key + "/\n" + unique_key(name)); !claimed) return claimed;
        manifest_.archives[archive->second].entries.push_back(
            ClientEntry{std::move(name), value.at("size").get<std::uint64_t>(), std::move(*sha256)});
        return {};
    }

    ClientManifest manifest_;
    std::uint64_t files_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t files_seen_ = 0;
    std::uint64_t entries_seen_ = 0;
    std::unordered_set<std::string> keys_;
    std::unordered_map<std::string, std::size_t> archive_positions_;
};

}  // namespace

std::uint64_t ClientManifest::entry_count() const {
    std::uint64_t count = 0;
    for (const ClientArchive& archive : archives) count += archive.entries.size();
    return count;
}

Result<ClientManifest> read_client_manifest(std::string_view bytes) { return ManifestReader{}.read(bytes); }

}  // namespace tarvo
