// The folder lock over the Windows security calls.
#include "paths/folder_lock.hpp"

#include <array>
#include <cstring>
#include <string>

#include "core/win.hpp"
#include "paths/folder_itself_win.hpp"

#include <aclapi.h>
#include <sddl.h>

namespace paths {
namespace {

// Listing, reading and running what is in the folder (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)
// and deleting it (DELETE), so that a later pruning can remove the installer and its folder;
// no adding of files or folders, no writing, no changing of attributes, access list or owner.
constexpr const wchar_t* read_and_delete = L"0x1300a9";

}  // namespace

core::Result<std::wstring> detail::user_sid_text() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return core::fail(core::Error::windows("OpenProcessToken", GetLastError()));
    }
    alignas(TOKEN_USER) std::array<std::byte, 256> buffer{};
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!read) return core::fail(core::Error::windows("GetTokenInformation", error));
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return core::fail(core::Error::windows("ConvertSidToStringSidW", GetLastError()));
    }
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

core::Result<FolderAccess> locked_access() {
    const auto user = detail::user_sid_text();
    if (!user) return core::fail(user.error());
    // Protected (P): nothing inherited. Each entry is inherited by what is in the folder (OICI).
    const std::wstring text = std::wstring(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;") + read_and_delete + L";;;" +
                              *user + L")(A;OICI;" + read_and_delete + L";;;OW)";
    PSECURITY_DESCRIPTOR made = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &made, &size)) {
        return core::fail(core::Error::windows("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError()));
    }
    FolderAccess locked;
    locked.descriptor.resize(size);
    std::memcpy(locked.descriptor.data(), made, size);
    LocalFree(made);
    return locked;
}

core::Result<FolderAccess> lock_folder(void* folder) {
    PSECURITY_DESCRIPTOR current = nullptr;
    const DWORD got = GetSecurityInfo(static_cast<HANDLE>(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, nullptr, nullptr, &current);
    if (got != ERROR_SUCCESS) return core::fail(core::Error::windows("GetSecurityInfo", got));
    FolderAccess before;
    before.descriptor.resize(GetSecurityDescriptorLength(current));
    std::memcpy(before.descriptor.data(), current, before.descriptor.size());
    LocalFree(current);

    auto locked = locked_access();
    if (!locked) return core::fail(std::move(locked.error()));
    // Set on the folder alone: what it holds was made with the same entries for the user and
    // the owner, and the user, who may not change their lists, could not have them handed down.
    // The descriptor's own control marks the list protected.
    if (!SetKernelObjectSecurity(static_cast<HANDLE>(folder), DACL_SECURITY_INFORMATION, locked->descriptor.data())) {
        return core::fail(core::Error::windows("SetKernelObjectSecurity", GetLastError()));
    }
    return before;
}

core::Status unlock_folder(void* folder, const FolderAccess& before) {
    if (before.descriptor.empty()) return core::fail("no access list to give back");
    // The very list it had, entry for entry: set as it is, nothing inherited again.
    std::vector<std::byte> copy = before.descriptor;
    if (!SetKernelObjectSecurity(static_cast<HANDLE>(folder), DACL_SECURITY_INFORMATION, copy.data())) {
        return core::fail(core::Error::windows("SetKernelObjectSecurity", GetLastError()));
    }
    return {};
}

}  // namespace paths
