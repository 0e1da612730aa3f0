// The settings window's application object against a real engine state: the settings
// exchange, the start-with-Windows applier and the frame pass's logic.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "settings/file.hpp"
#include "support/bounded.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::AppFixture;
using Access = ui::AppAccess;

// The settings file's profile pixel size, or 0 when there is no file.
std::uint32_t saved_pixel_size(const AppFixture& f) {
    return f.saved() ? settings::load(f.settings_path()).profile.pixel_size : 0;
}

TEST(AppCommit, AnEditReachesTheEngineOnTheSamePassAndIsSaved) {
    AppFixture f;
    f.pass();
    EXPECT_FALSE(f.saved());  // nothing changed: nothing written
    f.app->working().profile.pixel_size = 33;
    f.app->commit(false);
    EXPECT_EQ(f.shared->settings().profile.pixel_size, 33u);
    EXPECT_EQ(saved_pixel_size(f), 33u);
    EXPECT_FALSE(f.app->dirty());
}

TEST(AppCommit, WhileAButtonIsHeldTheEngineFollowsAndTheFileWaitsForTheRelease) {
    AppFixture f;
    f.harness.move({300, 500});
    f.harness.press();
    for (std::uint32_t size : {21u, 22u, 23u}) {
        f.app->working().profile.pixel_size = size;
        f.pass();
        EXPECT_EQ(f.shared->settings().profile.pixel_size, size);
        EXPECT_FALSE(f.saved());
        EXPECT_TRUE(f.app->dirty());
    }
    f.harness.release();
    f.pass();
    EXPECT_EQ(saved_pixel_size(f), 23u);
    EXPECT_FALSE(f.app->dirty());
}

TEST(AppCommit, AChangedEngineRevisionReplacesTheWorkingCopyAndSavesNothing) {
    AppFixture f;
    f.app->working().profile.pixel_size = 40;  // an earlier edit, already in the engine
    f.app->commit(true);
    f.shared->write_settings([](settings::Settings& s) { s.profile.border_width = 3; });
    f.shared->settings_rev.fetch_add(1);
    f.app->working().profile.pixel_size = 41;  // this pass's edit is lost to the engine's change
    f.app->commit(false);
    EXPECT_EQ(f.app->working(), f.shared->settings());
    EXPECT_EQ(f.app->working().profile.pixel_size, 40u);
    EXPECT_EQ(f.app->working().profile.border_width, 3u);
    EXPECT_EQ(Access::settings_rev_seen(*f.app), 1u);
    EXPECT_FALSE(f.app->dirty());
    EXPECT_FALSE(f.saved());  // the engine saved its own change
    f.app->working().profile.pixel_size = 42;  // and the next edit goes through again
    f.app->commit(false);
    EXPECT_EQ(f.shared->settings().profile.pixel_size, 42u);
    EXPECT_EQ(saved_pixel_size(f), 42u);
}

TEST(AppCommit, TheExitHookSavesTheLastEditAndStopsTheEngineUnlessTheWindowWasLost) {
    for (const bool lost : {false, true}) {
        AppFixture f;
        f.lost.lost->store(lost);
        f.app->working().profile.pixel_size = 50;
        f.app->commit(true);
        f.app->exit();
        EXPECT_EQ(saved_pixel_size(f), 50u) << lost;
        EXPECT_EQ(f.shared->stop.load(), !lost);
    }
}

}  // namespace

