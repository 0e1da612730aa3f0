// Saving the settings window's working copy when the disk refuses it.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/file.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"
#include "ui/kit/look.hpp"

namespace {

using testing_support::AppFixture;

std::uint32_t saved_pixel_size(const AppFixture& f) {
    return f.saved() ? settings::load(f.settings_path()).profile.pixel_size : 0;
}

}  // namespace

namespace {

// A folder with something in it where settings.json belongs: no save can replace it.
void block_saves(const AppFixture& f) {
    std::filesystem::create_directories(f.settings_path() / "in the way");
}
void unblock_saves(const AppFixture& f) { std::filesystem::remove_all(f.settings_path()); }

TEST(AppCommit, AFailedSaveStaysDirtyIsShownAndIsTriedAgainLater) {
    AppFixture f;
    block_saves(f);
    f.app->working().profile.pixel_size = 60;
    f.app->commit(false);
    ASSERT_TRUE(f.app->notice());
    EXPECT_TRUE(f.app->notice()->text.starts_with("Couldn't save settings: ")) << f.app->notice()->text;
    EXPECT_EQ(f.app->notice()->colour, ui::kit::rgb(0xF0A03C));
    EXPECT_TRUE(f.app->dirty());

    unblock_saves(f);
    f.app->commit(false);  // not at once on every pass: a broken disk would fail each one
    EXPECT_FALSE(f.saved());
    f.clock.advance(ui::auto_save_interval);
    f.app->commit(false);
    EXPECT_EQ(saved_pixel_size(f), 60u);
    EXPECT_FALSE(f.app->dirty());
}

TEST(AppCommit, AFailedSaveIsWrittenOnExit) {
    AppFixture f;
    block_saves(f);
    f.app->working().profile.pixel_size = 61;
    f.app->commit(false);
    unblock_saves(f);
    f.app->exit();
    EXPECT_EQ(saved_pixel_size(f), 61u);
}

TEST(AppCommit, AFailedSaveIsTriedAgainAtOnceWhenTheWorkingCopyChanges) {
    AppFixture f;
    block_saves(f);
    f.app->working().profile.pixel_size = 62;
    f.app->commit(false);
    unblock_saves(f);
    f.app->working().profile.pixel_size = 63;
    f.app->commit(false);
    EXPECT_EQ(saved_pixel_size(f), 63u);
}

}  // namespace
