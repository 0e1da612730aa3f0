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
        const auto above = read_access(dir / "updates");
        ASSERT_TRUE(std::any_of(above.entries.begin(), above.entries.end(),
                                [](const AccessEntry& e) { return e.sid == "S-1-1-0"; }))
            << "everyone may enter the folder above: " << above.text();
    }

    const std::filesystem::path folder = dir / "updates" / "private";
    ASSERT_TRUE(paths::create_private_folder(folder));
    const auto read = read_access(folder);
    ASSERT_TRUE(read.read);
    // Windows keeps the list as given: protected, the owner, the system and administrators.
    // Wine keeps only what the folder's Unix mode can say (the owner, and the system it always
    // adds) and no protection flag; either way nobody else is let in and nothing is inherited.
    const std::set<std::string> allowed = {"S-1-3-4", user_sid(), "S-1-5-18", "S-1-5-32-544"};
    EXPECT_TRUE(std::any_of(read.entries.begin(), read.entries.end(),
                            [](const AccessEntry& e) { return e.sid == "S-1-3-4" || e.sid == user_sid(); }))
        << "the owner has no entry: " << read.text();
    for (const AccessEntry& e : read.entries) {
        EXPECT_TRUE(allowed.contains(e.sid)) << e.sid << " is let in: " << read.text();
        EXPECT_EQ(e.type, ACCESS_ALLOWED_ACE_TYPE) << e.sid;
        EXPECT_EQ(e.flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << e.sid << ": not its own entry";
        EXPECT_EQ(e.mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << e.sid;
    }
    if (read.is_protected) {
        EXPECT_EQ(read.entries.size(), 3u) << read.text();
    }

    // A folder that exists already is never taken as a fresh one.
    const auto again = paths::create_private_folder(folder);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().os_code(), std::optional<std::uint32_t>(ERROR_ALREADY_EXISTS)) << again.error().text();
}

using File = core::Unique<HANDLE, &CloseHandle, [] { return INVALID_HANDLE_VALUE; }>;

TEST(FolderLock, LeavesTheUserReadingAndDeletingAloneAndGivesTheAccessListBack) {
    TempDir dir;
    const std::filesystem::path folder = dir / "folder";
    ASSERT_TRUE(paths::create_private_folder(folder));
    const auto before = read_access(folder);
    ASSERT_TRUE(before.read);
    const std::filesystem::path inside = folder / "Pixelshroud-Setup-1.0.13.exe";
    testing_support::write_file(inside, "installer");
    const File handle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | WRITE_DAC,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    ASSERT_TRUE(handle);
    auto saved = paths::lock_folder(handle.get());
    ASSERT_TRUE(saved) << saved.error().text();

    // The list the lock sets: full access for the system and administrators; for the user and
    // the folder's owner, whose implicit right to change the list the owner entry takes away,
    // reading, listing, running and deleting only (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE |
    // DELETE). Protected, and every entry handed down to what the folder holds.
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

    // What the folder holds now reads back as that list where lists are kept; elsewhere (Wine
    // turns it into the folder's Unix mode) it reads back changed at least.
    const auto locked = read_access(folder);
    ASSERT_TRUE(locked.read);
    EXPECT_NE(locked.entries, before.entries) << locked.text();
    if (testing_support::keeps_access_lists(dir / "probe")) {
        EXPECT_TRUE(locked.is_protected) << locked.text();
        EXPECT_EQ(locked.entries, set.entries) << locked.text();
        // Handed down to what is in the folder: neither the user nor the owner may write the
        // installer or change its list.
        const auto file = read_access(inside);
        ASSERT_TRUE(file.read);
        for (const AccessEntry& e : file.entries) {
            if (e.sid == user_sid() || e.sid == "S-1-3-4") {
                EXPECT_EQ(e.mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER), 0u) << file.text();
            }
        }
        // The lock keeps the user out as well: nothing can be added beside what is there (unless
        // the test runs as an administrator, whom the lock lets in).
        BOOL administrator = FALSE;
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                     &administrators)) {
            CheckTokenMembership(nullptr, administrators, &administrator);
            FreeSid(administrators);
        }
        if (!administrator) {
            EXPECT_FALSE(CreateDirectoryW((folder / "planted").c_str(), nullptr));
        }
    }
    // Given back entry for entry, on every system.
    ASSERT_TRUE(paths::unlock_folder(handle.get(), *saved));
    const auto after = read_access(folder);
    EXPECT_EQ(after.entries, before.entries) << after.text() << " / before: " << before.text();
    EXPECT_EQ(after.is_protected, before.is_protected);
}

}  // namespace
