// The Sound page through headless passes: what it shows for each choice and the switch's edit.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "gui/pass.hpp"
#include "support/imgui_harness.hpp"
#include "ui/app_fixture.hpp"
#include "ui/kit/access.hpp"
#include "ui/kit/look.hpp"
#include "ui/page_recorder.hpp"
#include "ui/pages.hpp"

namespace {

// A tall headless context with the kit's fonts and theme, as the window creator installs them.
struct Harness : testing_support::ImguiHarness {
    // The first lambda is called on the spot, because the base class needs finished options before
    // this struct has a body to run. The second is handed over uncalled, for the base to run as
    // its setup.
    Harness()
        : ImguiHarness(
              [] {
                  Options o;
                  o.width = 640;
                  o.height = 1200;
                  o.atlas = testing_support::app_atlas();
                  return o;
              }(),
              [] {
                  ui::kit::install_fonts();
                  ui::kit::install_theme();
              }) {}
};

// find() compares whole labels, so these two must match the page's wording to the letter. A
// reworded warning would otherwise make the rows that expect no warning pass for the wrong reason.
constexpr std::string_view volume_warning = "The volume is all the way down, so nothing will be heard.";
constexpr std::string_view tone_warning = "No tone is switched on, so nothing will be heard.";

TEST(SoundPage, ShowsWhatTheChoicesMean) {
    struct Case {
        const char* name;
        settings::Sound sound;
        bool rows_below;
        bool volume_warned;
        bool tone_warned;
        bool moon_rows;
    };
    // The variants are copies of this one with a single aspect changed, so each row's difference
    // from "on" has one cause. The "on" row expects no warning, which relies on defaults with an
    // audible volume and a tone switched on.
    settings::Sound on;
    on.enabled = true;
    settings::Sound silent = on;
    silent.volume = 0;
    settings::Sound no_tone = on;
    // Both tones have to be off for the warning: the pulse alone, in the next variant, is enough
    // to prevent it.
    no_tone.pulse = false;
    no_tone.moon = false;
    settings::Sound pulse_only = on;
    pulse_only.moon = false;
    const Case cases[] = {
        {"off", settings::Sound{}, false, false, false, false},
        {"on", on, true, false, false, true},
        {"volume down", silent, true, true, false, true},
        {"no tone", no_tone, true, false, true, false},
        {"pulse only", pulse_only, true, false, false, false},
    };
    for (const Case& c : cases) {
        Harness h;
        pages_test::PassRecord rec;
        // The page edits what it is given, so it gets a copy and the row's original stays for the
        // comparison at the end.
        settings::Sound sound = c.sound;
        rec.begin();
        h.pass([&] { ui::pages::sound(sound); });
        rec.end();
        EXPECT_NE(rec.find("Play tones while blocking"), nullptr) << c.name;
        EXPECT_EQ(rec.find("Resting pulse") != nullptr, c.rows_below) << c.name;
        EXPECT_EQ(rec.find(volume_warning) != nullptr, c.volume_warned) << c.name;
        EXPECT_EQ(rec.find(tone_warning) != nullptr, c.tone_warned) << c.name;
        // Follows the main switch and not the moon setting: the row stays while the moon tone is
        // off, or the user could not switch it on again.
        EXPECT_EQ(rec.find("Synodic moon") != nullptr, c.rows_below) << c.name;
        EXPECT_EQ(sound, c.sound) << c.name << ": drawing the page edits nothing";
    }
}

TEST(SoundPage, SwitchTurnsTheTonesOn) {
    Harness h;
    pages_test::PassRecord rec;
    settings::Sound sound;
    const auto page = [&] { ui::pages::sound(sound); };
    rec.begin();
    h.pass(page);
    rec.end();
    const pages_test::Seen* row = rec.find("Play tones while blocking");
    ASSERT_NE(row, nullptr);
    // The rectangle comes from the pass just recorded, and the click lands in its middle. The page
    // must therefore be laid out the same way in the click's passes.
    const ImVec2 at((row->min.x + row->max.x) / 2, (row->min.y + row->max.y) / 2);
    h.click(at, page);
    EXPECT_TRUE(sound.enabled);
}

TEST(SoundPage, ReadersTellTheSlidersApartAndCanSetThem) {
    Harness h;
    // The shell keeps its own record, so this test needs no PassRecord and can also send a request
    // back through it.
    gui::Shell shell;
    settings::Sound sound;
    sound.enabled = true;
    const auto page = [&] { testing_support::ImguiHarness::page([&] { ui::pages::sound(sound); }); };
    shell.pass({}, page);
    struct Want {
        const char* name;
        double value, minimum, maximum;
    };
    // The settings are floats and the record holds doubles, compared exactly. double(0.3f) is
    // about 0.3000000119, so a plain 0.3 would fail; 70 and 3 are exact in both types.
    const Want wants[] = {
        {"Volume", double(0.3f), 0, 1},
        {"Rate", 70, 40, 90},
        {"Tone", double(210.42f), 100, 600},
        {"Beat", 3, double(0.1f), 16},
    };
    // Copies of the nodes, in reading order, so the rate slider's identity is still at hand for
    // the request after the loop.
    std::vector<gui::access::Node> sliders;
    for (const auto& n : *shell.record().published())
        if (n.role == gui::access::Role::slider) sliders.push_back(n);
    // Stops here on a mismatch, since the loop indexes the expected values by slider.
    ASSERT_EQ(sliders.size(), std::size(wants));
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        EXPECT_EQ(sliders[i].label, wants[i].name);
        EXPECT_EQ(sliders[i].state.value, wants[i].value) << wants[i].name;
        ASSERT_TRUE(sliders[i].state.range) << wants[i].name;
        EXPECT_EQ(sliders[i].state.range->minimum, wants[i].minimum) << wants[i].name;
        EXPECT_EQ(sliders[i].state.range->maximum, wants[i].maximum) << wants[i].name;
    }
    // The rate set by a reader is the page's setting after the next pass.
    shell.record().request({sliders[1].id, 55, std::nullopt});
    // A request only waits in the record until a pass draws the slider it names. Here that is the
    // second one, Rate, and 55 lies inside its range of 40 to 90.
    shell.pass({}, page);
    EXPECT_EQ(sound.pulse_bpm, 55.0f);
}

}  // namespace
