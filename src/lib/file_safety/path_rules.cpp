#include "file_safety/path_rules.h"

#include <string>
#include <vector>

#include "file_safety/link_check.h"
#include "platform/ascii_case.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "product/product_names.h"

namespace tarvo {
namespace {

using platform::ascii_lower;
using platform::ascii_upper;

std::vector<std::string_view> split_components(std::string_view relative) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= relative.size(); ++i) {
        if (i == relative.size() || relative[i] == '/' || relative[i] == '\\') {
            components.push_back(relative.substr(start, i - start));
            start = i + 1;
        }
    }
    return components;
}

// Control characters (C0, DEL and C1) and the characters Windows reserves in names, plus "~",
// which short 8.3 aliases use.
bool has_unsafe_character(std::string_view component) {
    for (std::size_t i = 0; i < component.size(); ++i) {
        const auto byte = static_cast<unsigned char>(component[i]);
        if (byte <= 0x1F || byte == 0x7F) return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < component.size()) {
            const auto next = static_cast<unsigned char>(component[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
        if (std::string_view("<>:\"|?*~").find(static_cast<char>(byte)) != std::string_view::npos) return true;
    }
    return false;
}

bool is_device_stem(std::string_view component) {
    const std::string stem = ascii_upper(component.substr(0, component.find('.')));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
    const std::string_view number = std::string_view(stem).substr(3);
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    // Superscript one, two and three (U+00B9, U+00B2, U+00B3).
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool component_is_unsafe(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return true;
    if (component.back() == ' ' || component.back() == '.') return true;
    // Names reach the system as Unicode; bytes that are not UTF-8 cannot name anything safely.
    return has_unsafe_character(component) || !platform::is_valid_utf8(component);
}

bool is_protected(std::string_view relative, std::string_view first_component) {
    for (const std::string_view name : {product::kArchiveList, product::kToolExecutable, product::kRepairFolder})
        if (platform::ascii_iequals(first_component, name)) return true;
    for (const std::string_view history : product::kHistoryFileNames)
        if (platform::ascii_iequals(relative, history)) return true;
    const std::string whole = ascii_lower(relative);
    return whole.size() >= 5 && whole.ends_with(".lock");
}

}  // namespace

Status check_relative_path(std::string_view relative, bool check_protected) {
    if (relative.empty()) return failed(fail<FailureCode::PathEmpty>());
    const std::vector<std::string_view> components = split_components(relative);
    for (const std::string_view component : components) {
        if (component_is_unsafe(component)) return failed(fail<FailureCode::PathUnsafe>());
        if (is_device_stem(component)) return failed(fail<FailureCode::PathDevice>());
    }
    if (check_protected && is_protected(relative, components.front()))
        return failed(fail<FailureCode::PathProtected>(relative));
    return {};
}

Result<std::filesystem::path> resolve_patch_path(const std::filesystem::path& base, std::string_view relative,
                                                 bool check_protected) {
    if (auto checked = check_relative_path(relative, check_protected); !checked)
        return std::unexpected(std::move(checked).error());
    const std::vector<std::string_view> components = split_components(relative);

    std::filesystem::path full = base;
    for (const std::string_view component : components) full /= platform::path_from_text(component);

    if (auto links = ensure_no_links(full); !links) return std::unexpected(std::move(links).error());

    const auto metadata = platform::followed_metadata(full);
    if (metadata && metadata->kind != platform::EntryKind::regular_file)
        return failed(fail<FailureCode::PathNotFile>(relative));
    return full;
}

}  // namespace tarvo
