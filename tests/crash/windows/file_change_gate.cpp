// The fault seam of the Windows crash and fault test build (see platform/file_change_gate.h; the
// archive library's reads and writes go through the same file layer and pass the same gates): the file
// layer's calls below the folder TARVO_FILE_SCOPE are numbered in one sequence with the plan of
// fault_plan.c, written to TARVO_FILE_TRACE as "{number} {kind} {path}" (the path relative to the
// scope, with "/"; for a rename the new name) and treated as TARVO_FILE_FAULTS says:
//   crash              the program ends before the call (TerminateProcess, exit code 137)
//   torn               as crash, but a write first puts half its bytes in the file
//   disk_full          the call fails with ERROR_DISK_FULL and changes nothing
//   access_denied      the call fails with ERROR_ACCESS_DENIED and changes nothing
//   sharing_violation  the call fails with ERROR_SHARING_VIOLATION and changes nothing
//   corrupt            (an opening for reading) every read through it has its first byte inverted;
//                      (a write) the bytes written have their first byte inverted; (a copy) the
//                      copy's first byte is inverted once it is made
#include "platform/file_change_gate.h"

#include <windows.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crash/fault_plan.h"
#include "crash/file_change_kind.h"

namespace tarvo::platform::file_gate {
namespace {

std::wstring environment_text(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return {};
    value.resize(length);
    return value;
}

// A path as comparable text: without the extended-length prefix, with "\" only.
std::wstring plain(std::wstring text) {
    if (text.starts_with(L"\\\\?\\")) text.erase(0, 4);
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    while (text.size() > 3 && text.back() == L'\\') text.pop_back();
    return text;
}

struct Settings {
    std::wstring scope;
    std::wstring trace;
};

const Settings& settings() {
    static const Settings read = [] {
        fault_plan_read();
        return Settings{plain(environment_text(L"TARVO_FILE_SCOPE")), environment_text(L"TARVO_FILE_TRACE")};
    }();
    return read;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// The path below the scope, with "/", "." for the scope itself; nothing when it lies outside.
std::optional<std::string> below_scope(const std::wstring& path) {
    const std::wstring& scope = settings().scope;
    if (scope.empty()) return std::nullopt;
    const std::wstring text = plain(path);
    if (text.size() < scope.size()) return std::nullopt;
    if (CompareStringOrdinal(text.data(), static_cast<int>(scope.size()), scope.data(), static_cast<int>(scope.size()),
                             TRUE) != CSTR_EQUAL)
        return std::nullopt;
    if (text.size() == scope.size()) return ".";
    if (text[scope.size()] != L'\\') return std::nullopt;
    std::string relative = utf8(std::wstring_view(text).substr(scope.size() + 1));
    for (char& c : relative)
        if (c == '\\') c = '/';
    return relative;
}

std::optional<std::string> below_scope(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return std::nullopt;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::nullopt;
        if (length < path.size()) {
            path.resize(length);
            return below_scope(path);
        }
        path.resize(length);
    }
}

void append_trace(long number, const char* kind, const std::string& relative) {
    const std::wstring& trace = settings().trace;
    if (trace.empty()) return;
    std::array<char, 4096> line{};
    const std::size_t length = fault_plan_trace_line(line.data(), line.size(), number, kind, relative.c_str());
    if (length == 0) return;
    const HANDLE file = CreateFileW(trace.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // A short trace shows up as a missing line; there is nowhere else to report it.
    WriteFile(file, line.data(), static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

// Numbers one call below the scope and returns the action chosen for it ("" for none).
std::string_view number_call(const char* kind, const std::optional<std::string>& relative) {
    if (!relative) return {};
    const long number = fault_plan_next_number();
    append_trace(number, kind, *relative);
    const char* action = fault_plan_action(number);
    return action == nullptr ? std::string_view() : std::string_view(action);
}

[[noreturn]] void end_program() {
    TerminateProcess(GetCurrentProcess(), UINT{FAULT_PLAN_CRASH_EXIT_CODE});
    for (;;) Sleep(INFINITE);
}

// The error a failing action stands for; ends the program for a crash.
std::int32_t apply(std::string_view action) {
    if (action == "crash" || action == "torn") end_program();
    if (action == "disk_full") return ERROR_DISK_FULL;
    if (action == "access_denied") return ERROR_ACCESS_DENIED;
    if (action == "sharing_violation") return ERROR_SHARING_VIOLATION;
    return kGoOn;
}

// Openings whose reads come back damaged.
std::mutex corrupted_lock;
std::array<HANDLE, 16> corrupted{};

bool is_corrupted(HANDLE file) {
    const std::lock_guard guard(corrupted_lock);
    for (const HANDLE held : corrupted)
        if (held == file) return true;
    return false;
}

// A copy whose result is to be damaged once it is made; copies run one at a time per thread.
thread_local bool damage_next_copy = false;

// The bytes a damaged write hands on: a copy of the caller's with the first byte inverted.
thread_local std::vector<std::byte> damaged_bytes;

}  // namespace

std::int32_t before_change(Change change, const std::filesystem::path& path) {
    const std::string_view action = number_call(test::change_kind_name(change), below_scope(path.native()));
    if (change == Change::copy && action == "corrupt") damage_next_copy = true;
    return apply(action);
}

void copied(const std::filesystem::path& path) {
    if (!std::exchange(damage_next_copy, false)) return;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::byte first{};
    DWORD count = 0;
    if (ReadFile(file, &first, 1, &count, nullptr) && count == 1) {
        first ^= std::byte{0xFF};
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        WriteFile(file, &first, 1, &count, nullptr);
    }
    CloseHandle(file);
}

std::int32_t before_change_of(NativeFile file, Change change) {
    return apply(number_call(test::change_kind_name(change), below_scope(file)));
}

std::int32_t before_write(NativeFile file, std::span<const std::byte>& bytes) {
    const std::string_view action = number_call("write", below_scope(file));
    if (action == "torn" && bytes.size() >= 2) {
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size() / 2), &written, nullptr);
    }
    if (action == "corrupt" && !bytes.empty()) {
        damaged_bytes.assign(bytes.begin(), bytes.end());
        damaged_bytes.front() ^= std::byte{0xFF};
        bytes = damaged_bytes;
    }
    return apply(action);
}

void opened_for_reading(NativeFile file) {
    if (number_call("read", below_scope(file)) != "corrupt") return;
    const std::lock_guard guard(corrupted_lock);
    for (HANDLE& slot : corrupted) {
        if (slot == nullptr) {
            slot = file;
            return;
        }
    }
}

void after_read(NativeFile file, std::span<std::byte> bytes) {
    if (!bytes.empty() && is_corrupted(file)) bytes[0] ^= std::byte{0xFF};
}

void closing(NativeFile file) {
    const std::lock_guard guard(corrupted_lock);
    for (HANDLE& slot : corrupted)
        if (slot == file) slot = nullptr;
}

}  // namespace tarvo::platform::file_gate
