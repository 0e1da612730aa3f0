// Saving the settings window's working copy when the disk refuses it, and beside the engine's own saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "settings/file.hpp"
#include "support/temp_dir.hpp"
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

namespace {

// The settings file as read back; reverse mode on or off in the shared profile.
settings::Loaded file_of(const AppFixture& f) { return settings::read_file(f.settings_path()); }

// Reverse mode turned off by its hotkey (the engine's own change and save, on the tray's
// thread) lands at every point of a commit of the window, with and without an edit left from a
// pass with a pointer button held. However they interleave, the file ends up as the engine's
// settings once the window has taken them over: reverse mode off.
TEST(AppCommit, ReverseModeTurnedOffByItsHotkeyDuringACommitIsNeverLeftOnInTheFile) {
    constexpr int rounds = 120;  // each saves three times, and every save goes to the disk
    // Where the engine's change lands: before the commit, at the first, second or third
    // reading of the engine's clock inside it (or after it, when it reads the clock less
    // often), or from another thread racing it.
    constexpr int points = 5;
    AppFixture f;
    std::mt19937 random(24);
    int stale = 0;
    std::string first_stale;
    for (int round = 0; round < rounds; ++round) {
        // Reverse mode on everywhere: in the window, the engine and the file.
        f.app->working().profile.reverse = true;
        f.app->commit(false);
        const bool held = round % 2 == 1;
        const bool edited = round % 4 < 2;
        const int point = (round / 4) % points;
        if (held) {
            f.app->working().profile.pixel_size = 10 + round % 50;
            f.app->commit(true);
        }
        if (edited) f.app->working().profile.border_width = 1 + round % 12;  // this pass's edit

        std::optional<testing_support::HotkeyRacer> racer;
        bool landed = false;
        if (point == 0) {
            landed = f.shared->reverse_off();
        } else if (point == 4) {
            racer.emplace(*f.shared, std::uniform_int_distribution<int>(0, 4000)(random));
            landed = true;
        } else {
            *f.on_clock_read = [&f, &landed, countdown = point]() mutable {
                if (--countdown == 0) landed = f.shared->reverse_off();
            };
        }
        if (racer) racer->go();
        f.app->commit(false);
        *f.on_clock_read = nullptr;
        racer.reset();
        if (!landed) {
            ASSERT_TRUE(f.shared->reverse_off()) << "round " << round;
        }
        // The next passes take the engine's settings over.
        f.app->commit(false);
        f.app->commit(false);

        const settings::Settings live = f.shared->settings();
        ASSERT_FALSE(live.profile.reverse);
        ASSERT_EQ(f.app->working(), live) << "round " << round;
        const settings::Loaded saved = file_of(f);
        if (saved.failure || saved.settings != live) {
            if (stale++ == 0)
                first_stale = "round " + std::to_string(round) + ", point " + std::to_string(point) +
                              (held ? ", held" : "") + (edited ? ", edited" : "") +
                              (saved.settings.profile.reverse ? ": reverse mode on" : "");
        }
    }
    EXPECT_EQ(stale, 0) << "stale files in " << rounds << " rounds, the first at " << first_stale;
}

// The hotkey's save fails while another program holds the file; the window saves the engine's
// settings again as after a failed save of its own: not on every pass, after the retry
// interval, and when it closes.
TEST(AppCommit, AFailedSaveOfTheHotkeysChangeIsTriedAgainLaterAndOnExit) {
    for (const bool on_exit : {false, true}) {
        SCOPED_TRACE(on_exit ? "on exit" : "after the interval");
        AppFixture f;
        f.app->working().profile.reverse = true;
        f.app->commit(false);
        ASSERT_TRUE(file_of(f).settings.profile.reverse);
        const std::string before = testing_support::read_file(f.settings_path());
        std::filesystem::remove(f.settings_path());
        block_saves(f);
        ASSERT_TRUE(f.shared->reverse_off());
        // The other program lets go of the file, which still says what it said before.
        unblock_saves(f);
        testing_support::write_file(f.settings_path(), before);
        f.app->commit(false);
        f.app->commit(false);
        EXPECT_TRUE(file_of(f).settings.profile.reverse) << "not at once: the disk has just refused";
        if (on_exit) {
            f.app->exit();
        } else {
            f.clock.advance(ui::auto_save_interval);
            f.app->commit(false);
        }
        const settings::Loaded saved = file_of(f);
        EXPECT_FALSE(saved.failure);
        EXPECT_FALSE(saved.settings.profile.reverse);
        EXPECT_TRUE(saved.settings == f.shared->settings()) << "the file holds the live settings";
    }
}

}  // namespace
