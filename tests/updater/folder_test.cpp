// The two pruning passes over the installer folder.
#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.hpp"
#include "updater/folder.hpp"

namespace updater {
namespace {

using testing_support::TempDir;

std::set<std::string> names(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
}

void make(const TempDir& dir, std::initializer_list<const char*> files) {
    for (const char* file : files) testing_support::write_file(dir / file, "x");
}

TEST(SetupNames, ReplaceTheExtensionForThePartialFile) {
    EXPECT_EQ(setup_name("1.0.13"), "Pixelshroud-Setup-1.0.13.exe");
    EXPECT_EQ(part_name("1.0.13"), "Pixelshroud-Setup-1.0.13.part");
}

TEST(KeepOnly, KeepsBothFilesOfTheOfferedVersionAndNoOtherSetupFile) {
    TempDir dir;
    make(dir, {"Pixelshroud-Setup-1.0.13.exe", "Pixelshroud-Setup-1.0.13.part", "Pixelshroud-Setup-1.0.12.exe",
               "Pixelshroud-Setup-1.0.14.part", "Pixelshroud-Setup-1.0.130.exe", "Pixelshroud-Setup.exe",
               "notes.txt", "Pixelshroud-Setup-1.0.13.exe.old"});
    keep_only(dir.path(), std::string("1.0.13"));
    EXPECT_EQ(names(dir.path()),
              (std::set<std::string>{"Pixelshroud-Setup-1.0.13.exe", "Pixelshroud-Setup-1.0.13.part",
                                     "Pixelshroud-Setup.exe", "notes.txt", "Pixelshroud-Setup-1.0.13.exe.old"}));
    keep_only(dir.path(), std::nullopt);
    EXPECT_EQ(names(dir.path()),
              (std::set<std::string>{"Pixelshroud-Setup.exe", "notes.txt", "Pixelshroud-Setup-1.0.13.exe.old"}));
    keep_only(dir / "missing", std::nullopt);  // an unreadable folder is no failure
}

TEST(PruneAtStart, KeepsOnlyInstallersOfNewerVersions) {
    TempDir dir;
    make(dir, {"Pixelshroud-Setup-1.0.13.exe", "Pixelshroud-Setup-1.0.13.part", "Pixelshroud-Setup-1.0.12.exe",
               "Pixelshroud-Setup-1.0.9.exe", "Pixelshroud-Setup-junk.exe", "notes.txt"});
    std::filesystem::create_directory(dir / "folder");
    const std::atomic<bool> idle{false};
    prune_at_start(dir.path(), idle);
    // A folder cannot be removed as a file; that failure is ignored.
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"Pixelshroud-Setup-1.0.13.exe", "folder"}));
}

TEST(PruneAtStart, LeavesThePartialFileOfARunningDownload) {
    TempDir dir;
    make(dir, {"Pixelshroud-Setup-1.0.13.part", "Pixelshroud-Setup-1.0.12.exe"});
    std::atomic<bool> active{false};
    mark_download_active(active);
    ASSERT_TRUE(active.load());
    prune_at_start(dir.path(), active);
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"Pixelshroud-Setup-1.0.13.part"}));
    active = false;
    prune_at_start(dir.path(), active);
    EXPECT_TRUE(names(dir.path()).empty());
}

}  // namespace
}  // namespace updater
