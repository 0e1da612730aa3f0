// The folder lock over the Windows security calls.
#include "paths/folder_lock.hpp"

#include <array>
#include <cstring>
#include <string>

#include "core/win.hpp"

#include <aclapi.h>
#include <sddl.h>

namespace paths {
namespace {

// Listing, reading and running what is in the folder (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)
// and deleting it (DELETE), so that a later pruning can remove the installer and its folder;
// no adding of files or folders, no writing, no changing of attributes, access list or owner.
constexpr const wchar_t* read_and_delete = L"0x1300a9";

// The running user's SID as text.
core::Result<std::wstring> user_sid() {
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

}  // namespace

core::Result<FolderAccess> locked_access() {
    const auto user = user_sid();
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
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(locked->descriptor.data(), &present, &dacl, &defaulted) || !present) {
        return core::fail(core::Error::windows("GetSecurityDescriptorDacl", GetLastError()));
    }
    // Set through the higher-level call, which also hands the inheritable entries down to what
    // the folder holds, so its owner loses the right to change the installer's list too.
    const DWORD set = SetSecurityInfo(static_cast<HANDLE>(folder), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      dacl, nullptr);
    if (set != ERROR_SUCCESS) return core::fail(core::Error::windows("SetSecurityInfo", set));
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
