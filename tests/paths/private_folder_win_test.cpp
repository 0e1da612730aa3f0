// A private folder's access list, read back from the system: its own three entries, nothing
// inherited from a folder above that lets everyone in.
#include <gtest/gtest.h>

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
    ASSERT_EQ(read_dacl(dir / "updates").entries.size(), 2u) << "the system keeps access lists on this disk";

    const std::filesystem::path folder = dir / "updates" / "private";
    ASSERT_TRUE(paths::create_private_folder(folder));
    const Read read = read_dacl(folder);
    EXPECT_TRUE(read.is_protected);
    constexpr BYTE passed_on = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;  // and not INHERITED_ACE
    const std::set<Entry> expected = {
        {"S-1-3-4", ACCESS_ALLOWED_ACE_TYPE, passed_on, FILE_ALL_ACCESS},       // the owner
        {"S-1-5-18", ACCESS_ALLOWED_ACE_TYPE, passed_on, FILE_ALL_ACCESS},      // the system
        {"S-1-5-32-544", ACCESS_ALLOWED_ACE_TYPE, passed_on, FILE_ALL_ACCESS},  // administrators
    };
    ASSERT_EQ(read.entries.size(), expected.size());
    auto got = read.entries.begin();
    for (const Entry& want : expected) {
        EXPECT_EQ(got->sid, want.sid);
        EXPECT_EQ(got->type, want.type) << want.sid;
        EXPECT_EQ(got->flags, want.flags) << want.sid;
        EXPECT_EQ(got->mask, want.mask) << want.sid;
        ++got;
    }

    // A folder that exists already is never taken as a fresh one.
    const auto again = paths::create_private_folder(folder);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().os_code(), std::optional<std::uint32_t>(ERROR_ALREADY_EXISTS)) << again.error().text();
}

}  // namespace
