// A file or folder's access list read back from the system, for the tests of the folders the
// program keeps to itself. Windows only.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "core/win.hpp"

#include <aclapi.h>
#include <sddl.h>

namespace testing_support {

// One entry of an access list: who, what, how it is inherited.
struct AccessEntry {
    std::string sid;
    BYTE type = 0;
    BYTE flags = 0;
    ACCESS_MASK mask = 0;
    friend auto operator<=>(const AccessEntry&, const AccessEntry&) = default;
};

struct AccessList {
    bool read = false;
    bool is_protected = false;
    std::set<AccessEntry> entries;
    // The entries as one line, for failure messages.
    std::string text() const {
        std::string out = is_protected ? "protected:" : "inherits:";
        for (const AccessEntry& e : entries) out += fmt::format(" {}/{:x}/{:x}/{:x}", e.sid, e.type, e.flags, e.mask);
        return out;
    }
};

// The running user's SID as text.
inline std::string user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "?";
    alignas(TOKEN_USER) std::array<std::byte, 256> buffer{};
    DWORD size = 0;
    std::string sid = "?";
    if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            sid = core::narrow(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

// The access list a security descriptor holds.
inline AccessList access_of(PSECURITY_DESCRIPTOR descriptor) {
    AccessList list;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return list;
    list.read = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision)) list.is_protected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; present && dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* text = nullptr;
        std::string sid = "?";
        if (ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &text)) {
            sid = core::narrow(text);
            LocalFree(text);
        }
        list.entries.insert({sid, header->AceType, header->AceFlags, allowed->Mask});
    }
    return list;
}

// The access list of the file or folder at `path`; `read` is false when it could not be read.
inline AccessList read_access(const std::filesystem::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    AccessList list = access_of(descriptor);
    LocalFree(descriptor);
    return list;
}

// Whether this system keeps the access lists it is given: a folder made with one reads back as
// that very list. Windows does; Wine shows a list of its own derived from the folder's Unix mode
// whatever it was given (full access for the system and the file's owner, never protected).
inline bool keeps_access_lists(const std::filesystem::path& probe_folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;0x1200a9;;;SY)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;
    }
    const AccessList given = access_of(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const BOOL made = CreateDirectoryW(probe_folder.c_str(), &attributes);
    LocalFree(descriptor);
    if (!made) return false;
    const AccessList read = read_access(probe_folder);
    RemoveDirectoryW(probe_folder.c_str());
    return read.is_protected && read.entries == given.entries;
}

// The rights that change a folder or what it holds, its access list or its owner: adding files
// or folders, writing, deleting children, changing attributes, the list or the owner.
inline constexpr ACCESS_MASK changing_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                               FILE_WRITE_ATTRIBUTES | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                               GENERIC_ALL;

// The entries of a list that grant anyone but the system and the administrators any of `rights`.
inline std::set<AccessEntry> granting_others(const AccessList& list, ACCESS_MASK rights) {
    std::set<AccessEntry> found;
    for (const AccessEntry& e : list.entries) {
        if (e.type == ACCESS_ALLOWED_ACE_TYPE && (e.mask & rights) != 0 && e.sid != "S-1-5-18" && e.sid != "S-1-5-32-544") {
            found.insert(e);
        }
    }
    return found;
}

}  // namespace testing_support
