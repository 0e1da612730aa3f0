// Windows sharing rules: a file another handle holds open for writing, or is about to
// rename over, still reads.
#include <gtest/gtest.h>

#include "core/win.hpp"
#include "paths/paths.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

TEST(ReadUserFileWindows, ReadsAFileHeldOpenForWritingAndDeleting) {
    TempDir dir;
    write_file(dir / "settings.json", "{}");
    // The handle has write and delete access, so the reader's own open must share both, or Windows
    // refuses it with a sharing violation. The share flags here are the other half: they let the
    // reader in.
    HANDLE writer = CreateFileW((dir / "settings.json").c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    auto text = paths::read_user_file(dir / "settings.json");
    // Closed before the checks, since a fatal one returns at once and would leave the file open
    // while the temporary folder is removed.
    CloseHandle(writer);
    ASSERT_TRUE(text.has_value()) << text.error().text();
    EXPECT_EQ(*text, "{}");
}

TEST(ReadUserFileWindows, AFileLockedWithoutSharingFailsAsAnOrdinaryError) {
    TempDir dir;
    write_file(dir / "settings.json", "{}");
    // A share mode of 0 refuses other opens for reading, writing or deleting until the handle is
    // closed.
    HANDLE locker = CreateFileW((dir / "settings.json").c_str(), GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    auto text = paths::read_user_file(dir / "settings.json");
    CloseHandle(locker);
    ASSERT_FALSE(text.has_value());
    // The contents were never seen, so they must not be called invalid. Error 32 is
    // ERROR_SHARING_VIOLATION.
    EXPECT_NE(text.error().kind(), core::ErrorKind::invalid_data);
    EXPECT_NE(text.error().text().find("os error 32"), std::string::npos) << text.error().text();
}

}  // namespace
