/*
 * Builds raw reparse buffers in memory and attaches them to folders with FSCTL_SET_REPARSE_POINT.
 * Both public functions lay out a ReparseHeader followed by their own data, then hand the buffer
 * to set_reparse_data, which opens the folder, issues the control code and closes the handle. A
 * failed system call comes back as text that names the step and the error number.
 */
#include "reparse_points.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

namespace tarvo::test {
namespace {

// The layout of a reparse buffer; declared here because the driver headers are not at hand.
struct ReparseHeader {
    DWORD tag;
    // Counts only the bytes after this 8-byte header, so the whole buffer is 8 bytes longer than
    // the value stored here.
    WORD data_length;
    WORD reserved;
};

std::string describe(const char* step) {
    return std::string(step) + " failed with error " + std::to_string(GetLastError());
}

std::string set_reparse_data(const std::filesystem::path& folder, const std::vector<char>& buffer) {
    // Backup semantics are needed to open a folder at all, and the reparse flag opens the folder
    // itself instead of whatever it may already lead to.
    const HANDLE handle = CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return describe("opening the folder");
    DWORD returned = 0;
    const BOOL done = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, const_cast<char*>(buffer.data()),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    // The text has to be built before CloseHandle, since describe reads GetLastError and a later
    // call may overwrite it.
    std::string result = done ? std::string() : describe("FSCTL_SET_REPARSE_POINT");
    CloseHandle(handle);
    return result;
}

}  // namespace

std::string make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return describe("creating the junction folder");
    std::wstring substitute = target.native();
    if (substitute.starts_with(L"\\\\?\\")) substitute = substitute.substr(4);
    substitute = L"\\??\\" + substitute;
    const std::wstring print = target.native();
    // Mount point data: four offsets/lengths, then both names, each ending with a null.
    const std::size_t names_bytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    const std::size_t data_length = 8 + names_bytes;
    std::vector<char> buffer(sizeof(ReparseHeader) + data_length, 0);
    const ReparseHeader header{IO_REPARSE_TAG_MOUNT_POINT, static_cast<WORD>(data_length), 0};
    std::memcpy(buffer.data(), &header, sizeof header);
    // Offsets and lengths are in bytes, and the lengths leave out the nulls. For the target C:\t
    // the substitute name has 8 characters, giving offset 0 and length 16; the print name then
    // starts at 18, past the null, with length 8.
    const WORD offsets[4] = {0, static_cast<WORD>(substitute.size() * sizeof(wchar_t)),
                             static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t)),
                             static_cast<WORD>(print.size() * sizeof(wchar_t))};
    std::memcpy(buffer.data() + sizeof header, offsets, sizeof offsets);
    char* names = buffer.data() + sizeof header + sizeof offsets;
    std::memcpy(names, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(names + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(), (print.size() + 1) * sizeof(wchar_t));
    return set_reparse_data(link, buffer);
}

std::string set_reparse_tag(const std::filesystem::path& folder, std::uint32_t tag) {
    // Tags without the Microsoft bit need a GUID header; only Microsoft-style tags are used here.
    const char payload[8] = {'t', 'a', 'r', 'v', 'o', 't', 'a', 'g'};
    std::vector<char> buffer(sizeof(ReparseHeader) + sizeof payload, 0);
    const ReparseHeader header{tag, static_cast<WORD>(sizeof payload), 0};
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, payload, sizeof payload);
    return set_reparse_data(folder, buffer);
}

}  // namespace tarvo::test
