/*
 * Runs the file helpers against real files, each test in a temporary folder of its own. Contents
 * are mostly prepared and read back with the support helpers of similar names, so an operation is
 * not judged by its own counterpart. The helpers report failure through the returned result, and
 * the tests check both that result and what is left on disk, since a refused operation must leave
 * its source and target as they were.
 */
#include "paths/files.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(Files, WriteAppendAndReplace) {
    TempDir dir;
    ASSERT_TRUE(paths::write_file(dir / "a.tmp", "new"));
    // Without the namespace this is the support helper; the qualified call above is the one under
    // test.
    write_file(dir / "a", "old");
    ASSERT_TRUE(paths::replace_file(dir / "a.tmp", dir / "a"));
    EXPECT_EQ(read_file(dir / "a"), "new");
    EXPECT_FALSE(fs::exists(dir / "a.tmp"));
    ASSERT_TRUE(paths::append_shared(dir / "a", " line"));
    // Nothing named "b" exists yet, so this append has to create it.
    ASSERT_TRUE(paths::append_shared(dir / "b", "created"));
    EXPECT_EQ(read_file(dir / "a"), "new line");
    EXPECT_EQ(read_file(dir / "b"), "created");
    // "new" and " line" make 3 + 5 = 8 bytes.
    EXPECT_EQ(paths::file_size(dir / "a").value(), 8u);
}

TEST(Files, ARenameToANewNameReplacesNothing) {
    TempDir dir;
    write_file(dir / "a", "first");
    write_file(dir / "b", "second");
    fs::create_directory(dir / "c");
    // A file and a folder both count as taken, and both must give the same kind of error.
    for (const char* taken : {"b", "c"}) {
        auto moved = paths::rename_new(dir / "a", dir / taken);
        ASSERT_FALSE(moved) << taken;
        EXPECT_EQ(moved.error().kind(), core::ErrorKind::already_exists) << moved.error().text();
    }
    // The source has to survive both refusals, because the rename to the free name "d" below still
    // needs it.
    EXPECT_EQ(read_file(dir / "a"), "first");
    EXPECT_EQ(read_file(dir / "b"), "second");
    ASSERT_TRUE(paths::rename_new(dir / "a", dir / "d"));
    EXPECT_EQ(read_file(dir / "d"), "first");
    EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(Files, FailuresKeepTheirKind) {
    TempDir dir;
    auto moved = paths::replace_file(dir / "missing", dir / "a");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind(), core::ErrorKind::not_found) << moved.error().text();
    EXPECT_TRUE(paths::remove_file(dir / "missing"));  // nothing to delete is fine
    EXPECT_FALSE(paths::list_names(dir / "missing"));
    EXPECT_FALSE(paths::modified_time(dir / "missing"));
}

TEST(Files, ModifiedTimeCanBeSetBack) {
    TempDir dir;
    write_file(dir / "f", "x");
    const auto before = paths::modified_time(dir / "f").value();
    paths::FileTime earlier = before;
#ifdef _WIN32
    constexpr std::int64_t ticks_per_second = 10000000;  // 100 ns
#else
    constexpr std::int64_t ticks_per_second = 1000000000;
#endif
    // One hour is 36,000,000,000 ticks of 100 ns, or 3,600,000,000,000 of 1 ns. Neither fits in 32
    // bits, hence the 64-bit constant.
    earlier.ticks -= 3600 * ticks_per_second;
    ASSERT_TRUE(paths::set_modified_time(dir / "f", earlier));
    // Compared tick for tick, so a time written back must not be rounded on the way.
    EXPECT_EQ(paths::modified_time(dir / "f").value(), earlier);
    EXPECT_NEAR(static_cast<double>(paths::unix_seconds(before) - paths::unix_seconds(earlier)),
                3600.0, 1.0);
}

TEST(Files, ListsNamesAndRemovesOnlyEmptyFolders) {
    TempDir dir;
    write_file(dir / "one.log", "");
    ASSERT_TRUE(paths::create_folders(dir / "sub" / "deeper"));
    auto names = paths::list_names(dir.path()).value();
    // A folder is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // The list holds bare names, with folders among the files, and does not go down into "sub".
    EXPECT_EQ(names, (std::vector<std::string>{"one.log", "sub"}));
    // The order matters: "sub" is refused while "deeper" is still in it, and "deeper" itself is
    // empty and can go.
    EXPECT_FALSE(paths::remove_empty_folder(dir / "sub"));
    EXPECT_TRUE(paths::remove_empty_folder(dir / "sub" / "deeper"));
    EXPECT_FALSE(fs::exists(dir / "sub" / "deeper"));
}

}  // namespace
