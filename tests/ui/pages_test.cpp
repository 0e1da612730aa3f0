// The page dispatch and the global pages on a real App against a real engine state: opening a
// page edits nothing, the reset waits for its dialog, and a display's choice on the Monitors
// page edits only that display.
// GCC 12 at -O3 takes the optional profiles of the tables' entries for uninitialised when it
// copies them; they are initialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "engine/monitor_stats.hpp"
#include "settings/file.hpp"
#include "shell/tray.hpp"
#include "support/bounded.hpp"
#include "support/temp_dir.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"
#include "ui/page_recorder.hpp"

namespace {

using testing_support::AppFixture;
using Access = ui::AppAccess;
using pages_test::Recorder;

// Builds the figures for one screen. The key is what ties it to its entry in the settings'
// monitors map, and the name begins the labels of its choices on the Monitors page: "Left" gives
// "Left: Own".
engine::MonitorStats display(std::string key, std::string name) {
    engine::MonitorStats s;
    s.key = std::move(key);
    s.name = std::move(name);
    s.detail = "1920x1080";
    return s;
}

// A profile that differs from a fresh one in its pixel size alone. The tests compare whole
// profiles, so an odd size such as 99 shows whether a display's own profile was kept or replaced
// by the shared one.
settings::Profile own_profile(std::uint32_t pixel_size) {
    settings::Profile p;
    p.pixel_size = pixel_size;
    return p;
}

TEST(Pages, OpeningAndPassingOverEveryPageEditsNothing) {
    AppFixture::Options o;
    // With the three displays set below, the entries cover each state: A has none, B is on with
    // its own profile, and C is off with no profile.
    o.live.monitors["B"] = {true, own_profile(99)};
    o.live.monitors["C"] = {false, std::nullopt};
    AppFixture f(o);
    f.shared->stats.set({display("A", "Left"), display("B", "Right"), display("C", "Third")});
    f.shared->detection.set(engine::DetectionState::ready(std::string(engine::gpu_provider)));
    // Counts through the enum by value, so it relies on the pages being numbered from 0 without
    // gaps and on About being the last. A page added after About would not be visited.
    for (int page = 0; page <= static_cast<int>(ui::Page::About); ++page) {
        // Also with a selection whose display has no entry: looking it up must not make one.
        for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>("B"),
                                                      std::optional<std::string>("gone")}) {
            f.app->set_page(static_cast<ui::Page>(page));
            // Set after the page change, so the passes below see this selection whatever set_page
            // does with it.
            Access::screen_key(*f.app) = key;
            // Several passes, so that an edit made only on a page's second or third pass is caught
            // as well.
            for (int i = 0; i < 3; ++i) f.pass();
            // Two comparisons are needed. This one finds an edit still held in the App's working
            // copy; the next also finds one that has already reached the shared settings, where
            // both sides here would have changed alike.
            EXPECT_EQ(f.app->working(), f.shared->settings()) << "page " << page << " key " << key.value_or("-");
            EXPECT_EQ(f.app->working(), o.live) << "page " << page << " key " << key.value_or("-");
            EXPECT_FALSE(f.app->dirty()) << "page " << page;
            EXPECT_FALSE(f.saved()) << "page " << page << " key " << key.value_or("-");
        }
    }
}

TEST(Pages, BackButtonReturnsHome) {
    AppFixture f;
    Recorder rec;
    f.app->set_page(ui::Page::Sound);
    // The click looks its label up in the last recorded pass, so the page has to be drawn and
    // recorded once before it.
    pages_test::recorded_pass(f, rec);
    ASSERT_TRUE(pages_test::click(f, rec, "Back"));
    EXPECT_EQ(f.app->page(), ui::Page::Home);
}

TEST(SettingsPage, ResetRestoresTheDefaultsOnlyAfterTheDialogConfirms) {
    struct Case {
        const char* name;
        const char* answer;
        bool reset;
    };
    const Case cases[] = {{"confirmed", "Reset everything", true}, {"cancelled", "Cancel", false}};
    for (const Case& c : cases) {
        // Starts away from the defaults in the global settings, the shared profile and one
        // display's entry, so a reset that skips any of these groups fails the whole-settings
        // comparison at the end.
        AppFixture::Options o;
        o.live.start_blocking = false;
        o.live.launch_at_startup = true;
        o.live.gpu = false;
        o.live.sound.enabled = true;
        o.live.sound.volume = 0.8f;
        o.live.profile.pixel_size = 50;
        o.live.monitors["A"] = {false, own_profile(70)};
        // Tall enough that the button lies well above the dialog centred in the window.
        o.height = 1400;
        AppFixture f(o);
        Recorder rec;
        f.app->set_page(ui::Page::Settings);
        pages_test::recorded_pass(f, rec);
        ASSERT_TRUE(pages_test::click(f, rec, "Reset all settings")) << c.name;
        // The release that clicked the button lands on the dialog's backdrop in the dialog's
        // first pass; it must neither close the dialog nor answer it.
        EXPECT_TRUE(rec.has(c.answer)) << c.name << ": the dialog shows on the pass of the click";
        EXPECT_TRUE(Access::reset_confirmation_open(*f.app)) << c.name;
        EXPECT_EQ(f.app->working(), o.live) << c.name << ": nothing changes while the dialog asks";
        // Passes without input, to show that the dialog waits for an answer. Each one also records
        // afresh, so the click on the answer aims at where the button is now and not at its place
        // on the dialog's first pass.
        for (int i = 0; i < 3; ++i) pages_test::recorded_pass(f, rec);
        EXPECT_TRUE(Access::reset_confirmation_open(*f.app)) << c.name;
        EXPECT_EQ(f.app->working(), o.live) << c.name << ": nothing changes while the dialog asks";
        EXPECT_FALSE(f.saved()) << c.name;
        ASSERT_TRUE(pages_test::click(f, rec, c.answer)) << c.name;
        f.pass();
        EXPECT_FALSE(Access::reset_confirmation_open(*f.app)) << c.name;

        // On cancel the expected settings are the starting ones, where start_blocking is already
        // false, so the next line matters only to the confirmed case: a reset takes everything
        // from the defaults except that switch.
        settings::Settings expected = c.reset ? settings::Settings::defaults() : o.live;
        expected.start_blocking = false;  // left as it was
        EXPECT_EQ(f.app->working(), expected) << c.name;
        EXPECT_EQ(f.shared->settings(), expected) << c.name;
        // A cancelled dialog must not write the file, even with unchanged contents; a confirmed
        // one must, and the file is read back below.
        EXPECT_EQ(f.saved(), c.reset) << c.name;
        if (c.reset) {
            EXPECT_EQ(settings::load(f.settings_path()), expected) << c.name;
            ASSERT_TRUE(f.app->notice()) << c.name;
            EXPECT_EQ(f.app->notice()->text, "Settings are back to their defaults.");
            // The write happens off the test's thread, so it is polled for under the mutex that
            // guards the list. Comparing the whole list asks for exactly one write, of false.
            EXPECT_TRUE(testing_support::eventually([&] {
                std::lock_guard lock(f.autostart_mutex);
                return f.autostart_writes == std::vector<bool>{false};
            })) << c.name << ": start with Windows goes off";
        }
    }
}

TEST(SettingsPage, QuitSetsTheFlagAndClosesTheWindow) {
    AppFixture f;
    Recorder rec;
    f.app->set_page(ui::Page::Settings);
    pages_test::recorded_pass(f, rec);
    ASSERT_TRUE(pages_test::click(f, rec, "Quit Pixelshroud"));
    EXPECT_TRUE(f.quit->load());
    // The tray's quit flag too, so the tray tells a start made now that this copy is going away.
    EXPECT_TRUE(shell::HANDS.quit.load());
    // The whole list is compared, so the order counts: the window is hidden first and then closed,
    // with no other call before, between or after.
    EXPECT_EQ(f.window->calls(), (std::vector<std::string>{"hide", "close"}));
}

TEST(MonitorsPage, AChoiceEditsOnlyThatDisplay) {
    using Monitors = std::map<std::string, settings::MonitorSettings>;
    // What a display gets when it is switched to its own profile for the first time. No case
    // changes the fixture's shared profile, so the first case holds only while that profile equals
    // the defaults.
    const settings::Profile shared = settings::Profile::defaults();
    struct Case {
        const char* name;
        std::vector<engine::MonitorStats> displays;
        Monitors before;
        std::vector<std::string> picks;
        Monitors after;
    };
    // The number of displays decides the choices offered: with several, each has Own, Shared and
    // Off; a single one has just On and Off, which is why the last case picks "Panel: On".
    const std::vector<engine::MonitorStats> two{display("A", "Left"), display("B", "Right")};
    const std::vector<engine::MonitorStats> one{display("A", "Panel")};
    // An entry is whether the display is on, then its own profile or nullopt for the shared one.
    // Picking "Right: Off" on {true, 99} must give {false, 99}: the switch changes and the profile
    // stays, ready for when the display is turned on again.
    const Case cases[] = {
        {"own copies the shared profile", two, {}, {"Left: Own"}, {{"A", {true, shared}}}},
        {"own keeps an own profile", two, {{"A", {true, own_profile(99)}}}, {"Left: Own"}, {{"A", {true, own_profile(99)}}}},
        {"shared lets it go", two, {{"A", {true, own_profile(99)}}}, {"Left: Shared"}, {{"A", {true, std::nullopt}}}},
        {"off makes an entry", two, {}, {"Right: Off"}, {{"B", {false, std::nullopt}}}},
        {"off keeps the own profile", two, {{"B", {true, own_profile(99)}}}, {"Right: Off"},
         {{"B", {false, own_profile(99)}}}},
        {"one display: off then on keeps its own profile", one, {{"A", {true, own_profile(99)}}},
         {"Panel: Off", "Panel: On"}, {{"A", {true, own_profile(99)}}}},
    };
    for (const Case& c : cases) {
        AppFixture::Options o;
        o.live.monitors = c.before;
        AppFixture f(o);
        f.shared->stats.set(c.displays);
        Recorder rec;
        f.app->set_page(ui::Page::Monitors);
        pages_test::recorded_pass(f, rec);
        // Picks run in order, with a new recording after each, so the second click of an
        // off-then-on case finds its control as drawn after the first.
        for (const std::string& pick : c.picks) {
            ASSERT_TRUE(pages_test::click(f, rec, pick)) << c.name << ": " << pick;
            pages_test::recorded_pass(f, rec);
        }
        // Compares the whole map, so an entry made for the display that was not clicked fails the
        // case too.
        EXPECT_EQ(f.app->working().monitors, c.after) << c.name;
        EXPECT_EQ(f.shared->settings().monitors, c.after) << c.name << ": on the same pass";
    }
}

TEST(MonitorsPage, ShowsTheCurrentChoice) {
    struct Case {
        const char* name;
        std::vector<engine::MonitorStats> displays;
        // Stored for display A in every case, so the label looked up is always one of Left's
        // choices.
        settings::MonitorSettings entry;
        std::string selected;
    };
    // Off wins over an own profile: {false, 9} shows "Left: Off", not "Left: Own". A lone display
    // with an own profile shows "On", as it has no Own choice.
    const Case cases[] = {
        {"own among several", {display("A", "Left"), display("B", "Right")}, {true, own_profile(9)}, "Left: Own"},
        {"own alone", {display("A", "Left")}, {true, own_profile(9)}, "Left: On"},
        {"off", {display("A", "Left"), display("B", "Right")}, {false, own_profile(9)}, "Left: Off"},
        {"shared", {display("A", "Left"), display("B", "Right")}, {true, std::nullopt}, "Left: Shared"},
    };
    for (const Case& c : cases) {
        AppFixture::Options o;
        o.live.monitors["A"] = c.entry;
        AppFixture f(o);
        f.shared->stats.set(c.displays);
        Recorder rec;
        f.app->set_page(ui::Page::Monitors);
        pages_test::recorded_pass(f, rec);
        const pages_test::Seen* node = rec.find(c.selected);
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ(node->selected, true) << c.name;
    }
}

}  // namespace

namespace {

TEST(AboutPage, LinksOpenTheSitesPages) {
    struct Case {
        const char* row;
        std::string address;
    };
    // The click compares whole labels, so each row's text must match to its closing comma and
    // space. The version in the support address is the one in the page's heading checked below,
    // and both strings change together.
    const Case cases[] = {
        {"Contact support, ", "https://pixelshroud.example/support?version=1.0.12"},
        {"Terms of service, ", "https://pixelshroud.example/terms"},
        {"Privacy policy, ", "https://pixelshroud.example/privacy"},
    };
    for (const Case& c : cases) {
        AppFixture f;
        Recorder rec;
        f.app->set_page(ui::Page::About);
        pages_test::recorded_pass(f, rec);
        EXPECT_TRUE(rec.has("Pixelshroud v1.0.12")) << c.row;
        ASSERT_TRUE(pages_test::click(f, rec, c.row)) << c.row;
        // The fixture notes what would be opened instead of opening it: first the address, then
        // the sentence to show if that fails. It is new for each row, so exactly one entry is
        // expected.
        ASSERT_EQ(f.opened.size(), 1u) << c.row;
        EXPECT_EQ(f.opened[0].first, c.address);
        EXPECT_EQ(f.opened[0].second,
                  "Pixelshroud couldn't open your browser. Open this address in it yourself:\n\n" + c.address);
    }
}

}  // namespace

namespace {

TEST(SettingsPage, StartWithWindowsGoesThroughTheApplier) {
    AppFixture f;
    Recorder rec;
    f.app->set_page(ui::Page::Settings);
    pages_test::recorded_pass(f, rec);
    ASSERT_TRUE(pages_test::click(f, rec, "Launch Pixelshroud when Windows starts"));
    // The setting changes in the working copy and in the shared settings by the time the click
    // returns; the write to Windows' startup follows on its own time and is waited for below.
    EXPECT_TRUE(f.app->working().launch_at_startup);
    EXPECT_TRUE(f.shared->settings().launch_at_startup);
    EXPECT_TRUE(testing_support::eventually([&] {
        std::lock_guard lock(f.autostart_mutex);
        return f.autostart_writes == std::vector<bool>{true};
    }));
}

}  // namespace

namespace {

// The Settings page's GPU switch and the reset change the GPU setting and reload the models:
// the reload sees the new setting (the models loaded no longer match it, so a load is tried;
// in this test's empty models folder it fails and the working models stay, with the failure
// shown beside them).
TEST(SettingsPage, TheGpuSwitchAndTheResetReloadTheModelsForTheNewSetting) {
    struct Case {
        const char* name;
        bool gpu_before;
        bool reset;  // else the GPU switch
    };
    const Case cases[] = {{"the GPU switch turned off", true, false},
                          {"the GPU switch turned on", false, false},
                          {"a reset with the GPU off", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture::Options o;
        o.live.gpu = c.gpu_before;
        o.height = 1400;
        AppFixture f(o);
        // Together these describe a finished start whose models match the setting: GPU models for
        // true, CPU models for false. The click is then the only thing that can make the setting
        // and the loaded models differ.
        f.shared->booted.store(true);
        f.shared->loaded_gpu.set(c.gpu_before);
        const std::string provider(c.gpu_before ? engine::gpu_provider : engine::cpu_provider);
        f.shared->detection.set(engine::DetectionState::ready(provider));
        Recorder rec;
        f.app->set_page(ui::Page::Settings);
        pages_test::recorded_pass(f, rec);
        if (c.reset) {
            ASSERT_TRUE(pages_test::click(f, rec, "Reset all settings"));
            for (int i = 0; i < 3; ++i) pages_test::recorded_pass(f, rec);  // the dialog settles in its place
            ASSERT_TRUE(pages_test::click(f, rec, "Reset everything"));
        } else {
            ASSERT_TRUE(pages_test::click(f, rec, "Use GPU acceleration"));
        }
        // This holds for the reset as well because its case starts with the GPU off and the
        // default is on. A reset case starting with it on would change nothing here and give no
        // reason to reload.
        EXPECT_EQ(f.shared->settings().gpu, !c.gpu_before);
        EXPECT_TRUE(testing_support::eventually([&] {
            // Ready alone proves nothing, since the state was Ready before the click. The failure
            // beside it is the sign that a load was tried, and Ready with it that the working
            // models were not dropped.
            const engine::DetectionState state = f.shared->detection.get();
            return state.kind == engine::DetectionState::Kind::Ready && state.reload_failure.has_value();
        })) << "no reload for the new setting";
        EXPECT_EQ(f.shared->loaded_gpu.get(), c.gpu_before) << "the working models stay after the failed load";
    }
}

// "Open the logs folder" makes the folder when it is missing and hands it to File Explorer,
// with the sentence to show when Explorer cannot open it; a folder that cannot be made is
// still handed over.
TEST(AboutPage, OpenTheLogsFolderMakesItAndHandsItToExplorer) {
    // Kept to be put back after the loop, since the variable belongs to the whole test program; an
    // empty optional stands for a variable that was not set.
    const std::optional<std::string> local = core::get_env("LOCALAPPDATA");
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "a file where the folder belongs" : "no folder yet");
        // Declared before the fixture, so it outlives the App that makes folders inside it. A new
        // one for each round keeps the first round's folder out of the second.
        testing_support::TempDir data;
        core::set_env("LOCALAPPDATA", core::path_text(data.path()));
        const std::filesystem::path folder = data.path() / "Pixelshroud" / "Logs";
        // A plain file takes the name of the parent folder, so "Logs" cannot be made beneath it.
        // The checks below then expect no folder, yet the same path and sentence handed over.
        if (blocked) testing_support::write_file(data.path() / "Pixelshroud", "in the way");
        AppFixture f;
        Recorder rec;
        f.app->set_page(ui::Page::About);
        pages_test::recorded_pass(f, rec);
        ASSERT_TRUE(pages_test::click(f, rec, "Open the logs folder, "));
        EXPECT_EQ(std::filesystem::is_directory(folder), !blocked);
        const std::string text = core::path_text(folder);
        ASSERT_EQ(f.opened.size(), 1u);
        EXPECT_EQ(f.opened[0].first, text);
        EXPECT_EQ(f.opened[0].second, "Pixelshroud couldn't open File Explorer. Open this folder in it yourself:\n\n" + text);
    }
    core::set_env("LOCALAPPDATA", local);
}

}  // namespace
