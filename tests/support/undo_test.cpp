// A test program that has to end at once, because a wait never returned, still undoes what its
// tests changed outside it: what is still registered runs, the latest first, what already ran
// does not run again, and the test's own folder is removed.
#include "support/undo.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "support/bounded.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::Undo;

void append(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

TEST(EndAtOnceDeathTest, AWaitThatNeverReturnsStillUndoesWhatTheTestChanged) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this test again in a new process, which inherits the variable and so
    // writes into the parent's folder.
    constexpr std::string_view shared = "PIXELSHROUD_TEST_UNDO_DATA";
    std::optional<TempDir> dir;
    if (!core::get_env(shared)) {
        dir.emplace();
        core::set_env(shared, core::path_text(dir->path()));
    }
    const fs::path data = core::path_from(core::get_env(shared).value());
    const fs::path undone = data / "undone";  // each undo adds its letter

    EXPECT_EXIT(
        {
            const TempDir own;
            append(data / "own", core::path_text(own.path()));
            { const Undo done([&] { append(undone, "a"); }); }
            const Undo earlier([&] { append(undone, "b"); });
            const Undo later([&] { append(undone, "c"); });
            std::promise<void> never;
            testing_support::within("a wait that never returns", [&] { never.get_future().wait(); },
                                    std::chrono::milliseconds(10));
        },
        testing::ExitedWithCode(1), "a wait that never returns did not return");

    core::set_env(shared, std::nullopt);
    EXPECT_EQ(read_file(undone), "acb");
    const std::string own = read_file(data / "own");
    ASSERT_FALSE(own.empty());
    EXPECT_FALSE(fs::exists(core::path_from(own))) << own;
}

}  // namespace
