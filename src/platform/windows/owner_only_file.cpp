/*
 * Creates a new file whose access list admits only the current user, writes the content and
 * flushes it to disk. prepare builds the security attributes from the user's SID, CreateFileW
 * applies them, and write_and_flush moves the bytes. If anything fails after creation, the file is
 * closed and then deleted, so a caller is not left with half the content.
 */
#include "platform/owner_only_file.h"

#include <windows.h>

#include <memory>
#include <vector>

namespace tarvo::platform {
namespace {

struct HandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The current user's SID, in a buffer that holds it.
std::expected<std::vector<BYTE>, OsError> current_user() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::unexpected(last_os_error(os_operation::access_list));
    const OwnedHandle owned(token);
    DWORD length = 0;
    // Called without a buffer, this only reports the size needed. The SID lies in the same buffer
    // as the TOKEN_USER that points to it, so the vector must outlive any use of the SID.
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<BYTE> user(length);
    if (length == 0 || !GetTokenInformation(token, TokenUser, user.data(), length, &length))
        return std::unexpected(last_os_error(os_operation::access_list));
    return user;
}

// A protected access list (nothing inherited from the folder) with one entry: the user, full access.
struct OwnerOnlySecurity {
    // The attributes point to the descriptor and the descriptor points into acl, so a prepared
    // object must stay where it is until the file is created.
    std::vector<BYTE> user;
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};

std::expected<void, OsError> prepare(OwnerOnlySecurity& security) {
    auto user = current_user();
    if (!user) return std::unexpected(user.error());
    security.user = std::move(*user);
    PSID sid = reinterpret_cast<TOKEN_USER*>(security.user.data())->User.Sid;
    // ACCESS_ALLOWED_ACE already counts the SID's first four bytes, so the sum leaves four to
    // spare: a 28-byte SID gives 8 + 12 + 28 = 48 where 44 would do.
    security.acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(security.acl.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(security.acl.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&security.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security.descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&security.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return std::unexpected(last_os_error(os_operation::access_list));
    security.attributes = {sizeof(SECURITY_ATTRIBUTES), &security.descriptor, FALSE};
    return {};
}

std::expected<void, OsError> write_and_flush(HANDLE file, const std::filesystem::path& path, std::string_view content) {
    while (!content.empty()) {
        DWORD written = 0;
        // WriteFile counts in a DWORD, so 3 GiB goes out in at least three writes. Empty content
        // skips the loop and gives an empty file.
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        if (!WriteFile(file, content.data(), wanted, &written, nullptr))
            return std::unexpected(last_os_error(os_operation::write, path));
        // A write that succeeds with zero bytes would keep this loop running forever, so it counts
        // as an error.
        if (written == 0) return std::unexpected(OsError{ERROR_WRITE_FAULT, os_operation::write, path});
        content.remove_prefix(written);
    }
    if (!FlushFileBuffers(file)) return std::unexpected(last_os_error(os_operation::flush, path));
    return {};
}

}  // namespace

std::expected<void, OsError> write_owner_only_file(const std::filesystem::path& path, std::string_view content) {
    OwnerOnlySecurity security;
    if (auto prepared = prepare(security); !prepared) return prepared;
    // The access list is given at creation, so the file is never open to others, not even for a moment.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, &security.attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW fails if the path exists. Returning here keeps the deletion below away from a
    // file this call did not create.
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error(os_operation::create_new, path));
    auto written = write_and_flush(file, path, content);
    // A failed close is reported only when no earlier error is there to keep.
    if (!CloseHandle(file) && written) written = std::unexpected(last_os_error(os_operation::flush, path));
    // The file was opened without sharing, so deletion can work only once the handle is closed.
    if (!written) DeleteFileW(path.c_str());
    return written;
}

}  // namespace tarvo::platform
