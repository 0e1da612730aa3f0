// A settings.json that is there but cannot be read at all: loading reports it, and no save
// replaces it without moving it aside first, nor when its folder cannot be listed for a free
// name to keep it under. Tests often run as root, who reads a file of mode
// 000 all the same, so the load and the save run on a thread that has given up the
// superuser's override of file permissions.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>
#include <thread>

#include "core/strings.hpp"
#include "settings/file.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using settings::Settings;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr std::string_view user_text = "{\"gpu\": false, \"texts\": [\"my own\"]}";

// Runs `f` on a thread of its own without the right to read or search what its permissions
// refuse. Capabilities belong to a thread, so the rest of the process keeps its own.
void as_plain_user(const std::function<void()>& f) {
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        f();
    });
    thread.join();
}

// A settings file of the user's that cannot be opened for reading.
fs::path unreadable_file(const TempDir& dir) {
    const fs::path path = dir / "settings.json";
    write_file(path, user_text);
    fs::permissions(path, fs::perms::none);
    as_plain_user([&] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
        ASSERT_LT(fd, 0) << "the file is still readable";
    });
    return path;
}

// After the save the user's text stands beside the new file, whole.
void expect_kept(const TempDir& dir) {
    EXPECT_EQ(read_file(dir / "settings.json.bad"), user_text);
    const auto saved = settings::read_file(dir / "settings.json");
    EXPECT_FALSE(saved.failure);
    EXPECT_TRUE(saved.settings == Settings::defaults());
}

TEST(UnreadableFile, IsALoadFailureAndIsKeptByTheFirstSave) {
    TempDir dir;
    const fs::path path = unreadable_file(dir);
    ASSERT_FALSE(HasFatalFailure());
    as_plain_user([&] {
        const settings::Loaded loaded = settings::read_file(path);
        ASSERT_TRUE(loaded.failure.has_value()) << "the unreadable file was taken for none";
        EXPECT_EQ(loaded.failure->kind(), core::ErrorKind::permission_denied)
            << loaded.failure->text();
        EXPECT_TRUE(loaded.settings == Settings::defaults());
        EXPECT_TRUE(settings::save(path, loaded.settings));
    });
    expect_kept(dir);
}

TEST(UnreadableFile, IsKeptByASaveWithoutALoad) {
    TempDir dir;
    const fs::path path = unreadable_file(dir);
    ASSERT_FALSE(HasFatalFailure());
    as_plain_user([&] { EXPECT_TRUE(settings::save(path, Settings::defaults())); });
    expect_kept(dir);
}

TEST(UnusableFile, IsNotReplacedWhenItCannotBeKept) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    write_file(path, "[\"mine\"]");
    // Files can be made and renamed in the folder, but its names cannot be listed.
    fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::owner_exec);
    as_plain_user([&] {
        const auto saved = settings::save(path, Settings::defaults());
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), "keeping " + core::path_text(dir / "settings.json.bad"));
    });
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(read_file(path), "[\"mine\"]");
    EXPECT_FALSE(fs::exists(dir / "settings.json.bad"));

    // Once the folder can be listed the next save keeps it after all.
    ASSERT_TRUE(settings::save(path, Settings::defaults()));
    EXPECT_EQ(read_file(dir / "settings.json.bad"), "[\"mine\"]");
}

}  // namespace
