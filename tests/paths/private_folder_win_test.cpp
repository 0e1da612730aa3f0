// A private folder's access list, read back from the system: its own entries for its owner,
// the system and administrators, nothing inherited from a folder above that lets everyone in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <set>
#include <string>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "paths/files.hpp"
#include "support/temp_dir.hpp"

#include <aclapi.h>
#include <sddl.h>

namespace {

using testing_support::TempDir;

// One entry of an access list: who, what, how it is inherited.
struct Entry {
    std::string sid;
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    friend bool operator<(const Entry& a, const Entry& b) { return a.sid < b.sid; }
};

struct Read {
    bool is_protected = false;
    std::set<Entry> entries;
};

// The running user's SID as text.
std::string user_sid() {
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

Read read_dacl(const std::filesystem::path& path) {
    Read read;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                            &dacl, nullptr, &descriptor);
    EXPECT_EQ(got, static_cast<DWORD>(ERROR_SUCCESS)) << core::path_text(path);
    if (got != ERROR_SUCCESS) return read;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    EXPECT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    read.is_protected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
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
        read.entries.insert({sid, header->AceType, header->AceFlags, allowed->Mask});
    }
    LocalFree(descriptor);
    return read;
}

TEST(PrivateFolder, HasItsOwnAccessListAndInheritsNothing) {
    TempDir dir;
    // The folder above lets everyone in, and passes that on to what is made inside it.
    PSECURITY_DESCRIPTOR open_to_all = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)(A;OICI;FA;;;OW)",
                                                                     SDDL_REVISION_1, &open_to_all, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, open_to_all, FALSE};
    ASSERT_TRUE(CreateDirectoryW((dir / "updates").c_str(), &attributes));
    LocalFree(open_to_all);
    {
        const Read above = read_dacl(dir / "updates");
        std::string listed;
        for (const Entry& e : above.entries) listed += fmt::format(" {}/{:x}/{:x}/{:x}", e.sid, e.type, e.flags, e.mask);
        ASSERT_TRUE(above.entries.contains(Entry{"S-1-1-0", 0, 0, 0})) << "everyone may enter the folder above:" << listed;
    }

    const std::filesystem::path folder = dir / "updates" / "private";
    ASSERT_TRUE(paths::create_private_folder(folder));
    const Read read = read_dacl(folder);
    std::string listed;
    for (const Entry& e : read.entries) listed += fmt::format(" {}/{:x}/{:x}/{:x}", e.sid, e.type, e.flags, e.mask);
    // Windows keeps the list as given: protected, the owner, the system and administrators.
    // Wine keeps only what the folder's Unix mode can say (the owner, and the system it always
    // adds) and no protection flag; either way nobody else is let in and nothing is inherited.
    const std::set<std::string> allowed = {"S-1-3-4", user_sid(), "S-1-5-18", "S-1-5-32-544"};
    EXPECT_TRUE(read.entries.contains(Entry{"S-1-3-4", 0, 0, 0}) || read.entries.contains(Entry{user_sid(), 0, 0, 0}))
        << "the owner has no entry:" << listed;
    for (const Entry& e : read.entries) {
        EXPECT_TRUE(allowed.contains(e.sid)) << e.sid << " is let in:" << listed;
        EXPECT_EQ(e.type, ACCESS_ALLOWED_ACE_TYPE) << e.sid;
        EXPECT_EQ(e.flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << e.sid << ": not its own entry";
        EXPECT_EQ(e.mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << e.sid;
    }
    if (read.is_protected) {
        EXPECT_EQ(read.entries.size(), 3u) << listed;
    }

    // A folder that exists already is never taken as a fresh one.
    const auto again = paths::create_private_folder(folder);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().os_code(), std::optional<std::uint32_t>(ERROR_ALREADY_EXISTS)) << again.error().text();
}

}  // namespace
