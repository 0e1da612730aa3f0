// Start-up's log preparation over a data folder of the test's own.
#include <algorithm>

#include <gtest/gtest.h>

#include "main/prepare_logs.hpp"
#include "support/log_lines.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using log_lines::texts;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// A folder listing has no order to rely on, so the names are sorted before they are compared. A
// failed listing ends the test through value().
std::vector<std::string> sorted_names(const fs::path& folder) {
    auto names = paths::list_names(folder).value();
    std::sort(names.begin(), names.end());
    return names;
}

// Each entry of the older folder shows one outcome: events.log moves, error.log stays because the
// log folder already has one, the trim's leftover is deleted, and notes.txt is not a log.
TEST(PrepareLogs, GathersOlderLogsThenTurnsTheLogOn) {
    TempDir dir;
    const auto older = dir / ".tmp";
    const auto logs_dir = dir / "Logs";
    // A folder whose name ends like a log file; it must stay where it is. Creating it also creates
    // the older folder above it.
    ASSERT_TRUE(paths::create_folders(older / "sub.log"));
    ASSERT_TRUE(paths::create_folders(logs_dir));
    write_file(older / "events.log", "moved");
    write_file(older / "error.log", "older copy");
    write_file(logs_dir / "error.log", "newer copy");
    write_file(older / "events.log.tmp", "left by a trim");
    write_file(older / "notes.txt", "mine");

    // Starts without a folder; prepare_logs_in gives it one.
    logs::Log log;
    std::atomic<std::uint64_t> run_start{0};
    entry::prepare_logs_in(dir.path(), log, run_start, 1797249600, {});

    EXPECT_EQ(run_start.load(), 1797249600u);
    EXPECT_EQ(log.dir(), logs_dir);
    EXPECT_EQ(read_file(logs_dir / "events.log"), "moved");
    EXPECT_EQ(read_file(logs_dir / "error.log"), "newer copy");
    // What could not move keeps the older folder alive.
    EXPECT_EQ(sorted_names(older), (std::vector<std::string>{"error.log", "notes.txt", "sub.log"}));
    EXPECT_EQ(read_file(older / "error.log"), "older copy");
}

// Failures from before the log existed are written once it does, each with its own sentence and
// its own error number.
TEST(PrepareLogs, LogsTheKeptFailuresInOrder) {
    TempDir dir;
    logs::Log log;
    std::atomic<std::uint64_t> run_start{0};
    entry::EarlyFailures kept;
    kept.dll_directories = core::Error::windows("SetDefaultDllDirectories", 5);
    kept.image_load_policy = core::Error::windows("SetProcessMitigationPolicy", 87);
    // No older folder and no data folder yet: the log folder is made with its parents.
    entry::prepare_logs_in(dir / "Pixelshroud", log, run_start, 42, kept);

    EXPECT_EQ(run_start.load(), 42u);
    EXPECT_EQ(log.dir(), dir / "Pixelshroud" / "Logs");
    EXPECT_EQ(texts(dir / "Pixelshroud" / "Logs" / "error.log"),
              (std::vector<std::string>{
                  "Couldn't apply a Windows security setting at start (Windows error 5)",
                  "Couldn't apply a Windows loading setting at start (Windows error 87)"}));
}

// One file moves and the leftover is deleted, which empties the older folder, so it is removed.
TEST(PrepareLogs, RemovesTheOlderFolderOnceEmptyAndKeepsASetFolder) {
    TempDir dir;
    ASSERT_TRUE(paths::create_folders(dir / ".tmp"));
    write_file(dir / ".tmp" / "events.log", "moved");
    write_file(dir / ".tmp" / "error.log.tmp", "left by a trim");
    // This log already has a folder. It keeps it, while the older files still go to Logs under the
    // data folder.
    logs::Log log(dir / "chosen");
    std::atomic<std::uint64_t> run_start{0};
    entry::prepare_logs_in(dir.path(), log, run_start, 42, {});

    EXPECT_FALSE(fs::exists(dir / ".tmp"));
    EXPECT_EQ(read_file(dir / "Logs" / "events.log"), "moved");
    EXPECT_EQ(log.dir(), dir / "chosen");
}

}  // namespace
