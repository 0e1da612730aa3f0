// A private folder's access list, read back from the system: its own entries for its owner,
// the system and administrators, nothing inherited from a folder above that lets everyone in.
// And the lock of an installer's folder, and the access list it gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/handle.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "paths/files.hpp"
#include "paths/folder_lock.hpp"
#include "support/access_win.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::AccessEntry;
using testing_support::read_access;
using testing_support::TempDir;
using testing_support::user_sid;
using File = core::Unique<HANDLE, &CloseHandle, [] { return INVALID_HANDLE_VALUE; }>;

bool is_administrator() {
    BOOL administrator = FALSE;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &administrators)) {
        CheckTokenMembership(nullptr, administrators, &administrator);
        FreeSid(administrators);
    }
    return administrator != FALSE;
}

// The access the system granted an open handle.
ACCESS_MASK granted(HANDLE handle) {
    struct Basic {
        ULONG attributes;
        ACCESS_MASK access;
        ULONG counts[10];
        LARGE_INTEGER created;
    } basic{};
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (query == nullptr || query(handle, 0, &basic, sizeof basic, nullptr) < 0) return 0;
    return basic.access;
}

// The list of the open file or folder, read through its handle.
testing_support::AccessList access_through(HANDLE handle) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    auto list = testing_support::access_of(descriptor);
    LocalFree(descriptor);
    return list;
}

TEST(PrivateFolder, IsMadeHeldWithAListNoProcessOfTheUserCanChange) {
    TempDir dir;
    // The folder above lets everyone in, and passes that on to what is made inside it.
    PSECURITY_DESCRIPTOR open_to_all = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)(A;OICI;FA;;;OW)",
                                                                     SDDL_REVISION_1, &open_to_all, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, open_to_all, FALSE};
    ASSERT_TRUE(CreateDirectoryW((dir / "updates").c_str(), &attributes));
    LocalFree(open_to_all);
    const bool kept = testing_support::keeps_access_lists(dir / "probe");

    const std::filesystem::path folder = dir / "updates" / "private";
    {
        auto own = paths::create_private_folder(folder);
        ASSERT_TRUE(own) << own.error().text();
        // The creator's handle may change the list, which no later open of the user's can.
        const ACCESS_MASK access = granted(static_cast<HANDLE>(own->handle()));
        EXPECT_EQ(access & (WRITE_DAC | READ_CONTROL), static_cast<ACCESS_MASK>(WRITE_DAC | READ_CONTROL)) << std::hex << access;
        EXPECT_EQ(access & DELETE, 0u) << std::hex << access;
        // Held without delete sharing: the folder can be neither renamed nor removed.
        EXPECT_FALSE(MoveFileW(folder.c_str(), (dir / "updates" / "moved").c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));

        const auto read = access_through(static_cast<HANDLE>(own->handle()));
        ASSERT_TRUE(read.read);
        const std::string user = user_sid();
        if (kept) {
            // Its own list, nothing inherited: full access for the system and administrators;
            // for the user and the owner, in the folder itself listing, reading, running,
            // deleting and adding files, and what is made inside the same without adding.
            EXPECT_TRUE(read.is_protected) << read.text();
            const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
            EXPECT_EQ(read.entries, (std::set<AccessEntry>{{"S-1-5-18", 0, inherit, FILE_ALL_ACCESS},
                                                           {"S-1-5-32-544", 0, inherit, FILE_ALL_ACCESS},
                                                           {user, 0, 0, 0x1300ab},
                                                           {"S-1-3-4", 0, 0, 0x1300ab},
                                                           {user, 0, inherit | INHERIT_ONLY_ACE, 0x1300a9},
                                                           {"S-1-3-4", 0, inherit | INHERIT_ONLY_ACE, 0x1300a9}}))
                << read.text();
            EXPECT_TRUE(testing_support::granting_others(read, WRITE_DAC | WRITE_OWNER).empty()) << read.text();
            // An open by the user that asks to change the list is refused (an administrator
            // is let in, and the test then cannot show it).
            if (!is_administrator()) {
                const File early(CreateFileW(folder.c_str(), WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
                EXPECT_FALSE(early);
            }
        } else {
            // Measured under Wine: it keeps no list it is given, and reads back one of its own
            // made from the folder's Unix mode; it lets every process of the test's user (root)
            // in whatever the list says.
            RecordProperty("access_lists", "not kept: " + read.text());
        }

        // A folder that exists already is never taken as a fresh one.
        const auto again = paths::create_private_folder(folder);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().os_code(), std::optional<std::uint32_t>(ERROR_ALREADY_EXISTS)) << again.error().text();
    }
    // Let go: now it can be renamed.
    EXPECT_TRUE(MoveFileW(folder.c_str(), (dir / "updates" / "moved").c_str()));
    // The parent must be a folder itself.
    EXPECT_FALSE(paths::create_private_folder(dir / "missing" / "private"));
}

TEST(FolderLock, TakesAddingAwayFromTheUserAndGivesTheAccessListBack) {
    TempDir dir;
    const std::filesystem::path folder = dir / "folder";
    auto own = paths::create_private_folder(folder);
    ASSERT_TRUE(own) << own.error().text();
    HANDLE handle = static_cast<HANDLE>(own->handle());
    const auto before = access_through(handle);
    ASSERT_TRUE(before.read);
    const std::filesystem::path inside = folder / "Pixelshroud-Setup-1.0.13.exe";
    testing_support::write_file(inside, "installer");
    auto saved = paths::lock_folder(handle);
    ASSERT_TRUE(saved) << saved.error().text();

    // The list the lock sets: full access for the system and administrators; for the user and
    // the folder's owner, whose implicit right to change the list the owner entry takes away,
    // reading, listing, running and deleting only (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE |
    // DELETE). Protected, and every entry inheritable.
    auto lock = paths::locked_access();
    ASSERT_TRUE(lock) << lock.error().text();
    const auto set = testing_support::access_of(lock->descriptor.data());
    const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    EXPECT_TRUE(set.is_protected) << set.text();
    EXPECT_EQ(set.entries, (std::set<AccessEntry>{{"S-1-5-18", 0, inherit, FILE_ALL_ACCESS},
                                                  {"S-1-5-32-544", 0, inherit, FILE_ALL_ACCESS},
                                                  {user_sid(), 0, inherit, 0x1300a9},
                                                  {"S-1-3-4", 0, inherit, 0x1300a9}}))
        << set.text();

    // Read back where lists are kept: the folder and what it holds grant nobody but the system
    // and the administrators any right to add, write or change a list or an owner. Wine keeps
    // none (see above), so there the list set is all that can be checked.
    const auto locked = access_through(handle);
    ASSERT_TRUE(locked.read);
    if (testing_support::keeps_access_lists(dir / "probe")) {
        EXPECT_TRUE(locked.is_protected) << locked.text();
        EXPECT_EQ(locked.entries, set.entries) << locked.text();
        EXPECT_TRUE(testing_support::granting_others(locked, testing_support::changing_rights).empty()) << locked.text();
        const auto file = read_access(inside);
        ASSERT_TRUE(file.read);
        EXPECT_TRUE(testing_support::granting_others(file, testing_support::changing_rights & ~FILE_DELETE_CHILD).empty())
            << file.text();
        // Nothing can be added beside what is there, by the creator either (unless the test
        // runs as an administrator, whom the lock lets in).
        if (!is_administrator()) {
            EXPECT_FALSE(CreateDirectoryW((folder / "planted").c_str(), nullptr));
            EXPECT_FALSE(CopyFileW(inside.c_str(), (folder / "version.dll").c_str(), TRUE));
        }
    }
    // Given back entry for entry, on every system.
    ASSERT_TRUE(paths::unlock_folder(handle, *saved));
    const auto after = access_through(handle);
    EXPECT_EQ(after.entries, before.entries) << after.text() << " / before: " << before.text();
    EXPECT_EQ(after.is_protected, before.is_protected);
    std::filesystem::remove(inside);
}

}  // namespace
