#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <limits>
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
    std::string syntax(std::string_view parser_message) const override { return parser_message_text(parser_message); }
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

Failure line_failure(std::uint64_t number, std::string message) {
    return with_context<FailureCode::ClientManifestLine>(fail(std::move(message)), number);
}

Result<Json> parse(std::uint64_t number, std::string_view line, const JsonRule& rule) {
    // JSON takes a carriage return as white space; the format's lines end in "\n" alone.
    if (line.empty()) return failed(line_failure(number, "blank line"));
    if (line.find('\r') != std::string_view::npos) return failed(line_failure(number, "carriage return in the line"));
    auto document = read_strict_json(line, rule, LineWording{});
    if (!document) return failed(with_context<FailureCode::ClientManifestLine>(std::move(document).error(), number));
    return document;
}

std::optional<Failure> path_fault(std::uint64_t number, std::string_view path) {
    if (auto checked = check_relative_path(path, true); !checked)
        return with_context<FailureCode::ClientManifestPath>(std::move(checked).error(), number);
    return std::nullopt;
}

std::optional<Failure> digest_fault(std::uint64_t number, std::string_view sha256) {
    if (!is_digest(sha256)) return line_failure(number, "sha256 is not 64 lower-case hex digits");
    return std::nullopt;
}

// One line after the header, read on its own: everything about it that depends on no other line.
// What depends on the lines before it (the counts, the archive an entry names, duplicates) is
// judged afterwards, in the order of the lines, with the faults found here in the order a reader
// going line by line meets them.
struct LineReading {
    enum class Kind { file, archive, entry };
    // The line is no line of the manifest (its JSON, or members of no kind of line).
    std::optional<Failure> refusal;
    Kind kind = Kind::file;
    // A fault of the line met before an entry's archive is looked up, and one met after it.
    std::optional<Failure> fault;
    std::optional<Failure> late_fault;
    // The path (a file's or an archive's) or the entry's name, with its size and digest.
    ClientEntry listed;
    // The key under which the line must be unique, and an entry's archive's key.
    std::string key;
    std::string archive_key;
};

LineReading read_line_alone(std::uint64_t number, std::string_view line) {
    LineReading reading;
    auto document = parse(number, line, kLine);
    if (!document) {
        reading.refusal = std::move(document).error();
        return reading;
    }
    const Json& value = *document;
    const auto has = [&value](const char* name) { return value.contains(name); };
    const bool sized = has("size") && has("sha256");
    using Kind = LineReading::Kind;
    if (has("file") && sized && !has("grf") && !has("entry") && !has("in"))
        reading.kind = Kind::file;
    else if (has("file") && has("grf") && !has("size") && !has("sha256") && !has("entry") && !has("in"))
        reading.kind = Kind::archive;
    else if (has("entry") && has("in") && sized && !has("file") && !has("grf"))
        reading.kind = Kind::entry;
    else {
        reading.refusal = line_failure(number, "members of no kind of line");
        return reading;
    }
    reading.listed.name = value.at(reading.kind == Kind::entry ? "entry" : "file").get<std::string>();
    if (reading.kind == Kind::archive && !value.at("grf").get<bool>())
        reading.fault = line_failure(number, "grf other than true");
    // An entry name is a path of the game folder's files as the client sees them.
    else
        reading.fault = path_fault(number, reading.listed.name);
    reading.key = unique_key(reading.listed.name);
    if (reading.kind == Kind::archive) return reading;
    reading.listed.size = value.at("size").get<std::uint64_t>();
    reading.listed.sha256 = value.at("sha256").get<std::string>();
    reading.late_fault = digest_fault(number, reading.listed.sha256);
    if (reading.kind == Kind::entry) {
        reading.archive_key = unique_key(value.at("in").get<std::string>());
        // An entry's key holds its archive's, which no path of the folder can: "/" ends no path.
        reading.key = reading.archive_key + "/\n" + reading.key;
    }
    return reading;
}

// Lines read on their own at a time, on one worker each: enough to keep every core busy while
// the lines before them are judged, few enough that a manifest refused early costs little.
constexpr std::size_t kBlockLines = 1024;
// {"file":"a","grf":true} and its line end.
constexpr std::size_t kShortestLine = 24;
constexpr std::size_t kBlocksAhead = 4;

struct LineBlock {
    std::uint64_t first_number = 0;
    std::vector<std::string_view> lines;
    // Set when the last line of the manifest has no line end.
    bool cut_short = false;
};

std::vector<LineReading> read_block(const LineBlock& block) {
    std::vector<LineReading> readings;
    readings.reserve(block.lines.size());
    for (std::size_t i = 0; i < block.lines.size(); ++i)
        readings.push_back(read_line_alone(block.first_number + i, block.lines[i]));
    return readings;
}

// Reads the manifest into the manifest value: the lines after the header are read on their own
// on worker threads, block by block, and judged here in their order.
class ManifestReader {
public:
    Result<ClientManifest> read(std::string_view bytes) {
        if (bytes.size() > kClientManifestLimit) return failed(fail<FailureCode::ClientManifestSizeLimit>());
        if (bytes.empty()) return failed(line_failure(1, "no header"));
        const std::size_t header_end = bytes.find('\n');
        if (header_end == std::string_view::npos) return failed(line_failure(1, "line without its line end"));
        if (auto header = read_header(bytes.substr(0, header_end), bytes.size() - header_end - 1); !header)
            return std::unexpected(std::move(header).error());
        rest_ = bytes.substr(header_end + 1);
        // The first block on this thread: a small manifest, as most tests and a fresh client's
        // are, needs no worker at all.
        const LineBlock first = next_block(2);
        if (auto judged = judge(first, read_block(first)); !judged) return std::unexpected(std::move(judged).error());
        std::uint64_t number = first.first_number + first.lines.size();
        std::deque<std::pair<LineBlock, std::future<std::vector<LineReading>>>> ahead;
        while (!rest_.empty() || !ahead.empty()) {
            while (ahead.size() < kBlocksAhead && !rest_.empty()) {
                LineBlock block = next_block(number);
                number += block.lines.size();
                auto readings = std::async(std::launch::async, read_block, block);
                ahead.emplace_back(std::move(block), std::move(readings));
            }
            auto [block, readings] = std::move(ahead.front());
            ahead.pop_front();
            if (auto judged = judge(block, readings.get()); !judged) return std::unexpected(std::move(judged).error());
        }
        if (files_seen_ != files_ || entries_seen_ != entries_) return failed(count_failure());
        return std::move(manifest_);
    }

private:
    // The next lines from the bytes not yet handed out, numbered from `number`: a block of them,
    // fewer at the end, and never more than one line past those the header announced (that one is
    // refused as one too many; nothing after it is read).
    LineBlock next_block(std::uint64_t number) {
        LineBlock block{number, {}, false};
        while (!rest_.empty() && block.lines.size() < kBlockLines) {
            const std::size_t end = rest_.find('\n');
            if (end == std::string_view::npos) {
                block.cut_short = true;
                rest_ = {};
                break;
            }
            block.lines.push_back(rest_.substr(0, end));
            rest_.remove_prefix(end + 1);
            if (number + block.lines.size() - 2 > announced_lines_) {
                rest_ = {};
                break;
            }
        }
        return block;
    }

    Failure count_failure() const { return fail<FailureCode::ClientManifestCount>(files_, entries_); }

    Status read_header(std::string_view line, std::size_t bytes_after_header) {
        auto header = parse(1, line, kHeader);
        if (!header) return std::unexpected(std::move(header).error());
        if (header->at("format").get<std::string>() != kClientManifestFormat)
            return failed(line_failure(1, "format other than tarvo-client"));
        if (header->at("version").get<std::uint64_t>() != kClientManifestVersion)
            return failed(line_failure(1, "version other than 1"));
        manifest_.index = header->at("index").get<std::uint64_t>();
        files_ = header->at("files").get<std::uint64_t>();
        entries_ = header->at("entries").get<std::uint64_t>();
        // Counts whose sum passes the largest number announce more lines than any manifest holds.
        announced_lines_ = files_ + entries_ < files_ ? std::numeric_limits<std::uint64_t>::max() : files_ + entries_;
        // As many keys as lines announced, but never more than the bytes can hold lines.
        keys_.reserve(std::min(announced_lines_, std::uint64_t{bytes_after_header / kShortestLine}));
        return {};
    }

    Status judge(const LineBlock& block, std::vector<LineReading> readings) {
        for (std::size_t i = 0; i < readings.size(); ++i)
            if (auto taken = take(block.first_number + i, std::move(readings[i])); !taken) return taken;
        // A last line without its line end may be a manifest cut short.
        if (block.cut_short)
            return failed(line_failure(block.first_number + readings.size(), "line without its line end"));
        return {};
    }

    Status take(std::uint64_t number, LineReading line) {
        // More lines than the header announced.
        if (number - 1 > announced_lines_) return failed(count_failure());
        if (line.refusal) return failed(std::move(*line.refusal));
        using Kind = LineReading::Kind;
        const bool entry = line.kind == Kind::entry;
        if (entry ? ++entries_seen_ > entries_ : ++files_seen_ > files_) return failed(count_failure());
        if (line.fault) return failed(std::move(*line.fault));
        const auto archive = entry ? archive_positions_.find(line.archive_key) : archive_positions_.end();
        if (entry && archive == archive_positions_.end())
            return failed(fail<FailureCode::ClientManifestArchive>(number));
        if (line.late_fault) return failed(std::move(*line.late_fault));
        if (!keys_.insert(line.kind == Kind::archive ? line.key : std::move(line.key)).second)
            return failed(fail<FailureCode::ClientManifestDuplicate>(number));
        ClientEntry& listed = line.listed;
        switch (line.kind) {
            case Kind::file:
                manifest_.files.push_back(ClientFile{std::move(listed.name), listed.size, std::move(listed.sha256)});
                break;
            case Kind::archive:
                archive_positions_.emplace(std::move(line.key), manifest_.archives.size());
                manifest_.archives.push_back(ClientArchive{std::move(listed.name), {}});
                break;
            case Kind::entry: manifest_.archives[archive->second].entries.push_back(std::move(listed)); break;
        }
        return {};
    }

    std::string_view rest_;
    ClientManifest manifest_;
    std::uint64_t files_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t announced_lines_ = 0;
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
