// Cards and their rows, driven through headless passes: hairlines, row heights, what each row
// returns and how it looks.
#include "ui/kit/rows.hpp"

#include "ui/kit/look.hpp"
#include "ui/kit/recorder.hpp"
#include "ui/kit/slider.hpp"
#include "support/imgui_harness.hpp"
#include "ui/kit/kit_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ui::kit;
using testing_support::Bitmap;
using ImguiHarness = kit_test::KitHarness;

int brightness(const Bitmap& b, int x, int y) { return b.red(x, y) + b.green(x, y) + b.blue(x, y); }
// The mask drops the top byte, so colours compare by their three channels alone. Float coordinates
// are truncated, so 593.9 reads pixel 593.
std::uint32_t rgb(const Bitmap& b, float x, float y) { return b.at(int(x), int(y)) & 0xFFFFFF; }

// The rows of the pixel column at x (from y0 to y1) that differ from the card's fill.
int bands_off_fill(const Bitmap& b, int x, int y0, int y1) {
    // Counts runs, not pixels: a band starts where an off-fill pixel follows a fill pixel, so a
    // line two pixels thick still counts once. A column reading fill, off, off, fill, off gives 2.
    int bands = 0;
    bool in = false;
    for (int y = y0; y < y1; ++y) {
        const bool off = rgb(b, float(x), float(y)) != 0x1B1B24u;
        if (off && !in) ++bands;
        in = off;
    }
    return bands;
}

TEST(Card, HairlinesBetweenRowsAcrossTheFullWidth) {
    // One row must give no hairline at all and three rows exactly two. With three rows the scan
    // runs from y 15 to 141 and crosses the row boundaries at 52 and 104.
    for (const int rows : {1, 3}) {
        ImguiHarness h;
        h.pass([&] {
            group([&](Rows& r) {
                for (int i = 0; i < rows; ++i) r.nav("A", "");
            });
        });
        const Bitmap b = h.render();
        // Inside the card, clear of its rounded corners and of the rows' texts and chevrons.
        for (const int x : {2, 320, 637})
            EXPECT_EQ(bands_off_fill(b, x, 15, rows * 52 - 15), rows - 1) << rows << " rows, x " << x;
        // Four points below the last row, at y 56 for one row and 160 for three, the fill must
        // already be gone.
        EXPECT_NE(rgb(b, 320, float(rows * 52 + 4)), 0x1B1B24u) << "the card ends with its rows";
    }
}

TEST(Card, ReturnsWhatItsBuildReturns) {
    ImguiHarness h;
    // Starts as true, true, so the check below passes only if the result of group really was
    // assigned.
    std::pair<bool, bool> got{true, true};
    // Braces evaluate their elements from left to right, so "Terms" is laid out above "Privacy".
    // With a plain function call the order of the two rows would be unspecified.
    h.pass([&] { got = group([](Rows& r) { return std::pair{r.nav("Terms", ""), r.nav("Privacy", "")}; }); });
    EXPECT_EQ(got, std::pair(false, false));
}

struct Heights {
    const char* name;
    // An empty optional means the row has no description. The view does not own its text, so the
    // cases pass literals; the title is a string because one case builds it at run time.
    std::optional<std::string_view> description;
    std::string title;
    float height;  // 0: the wrapped title block + 16
};

TEST(SwitchRow, Heights) {
    const Heights cases[] = {
        {"no description", std::nullopt, "Start with Windows", 52},
        {"one-line description", "Shown in the tray", "Start with Windows", 64},
        {"title that wraps", std::nullopt, [] {
             std::string t;
             for (int i = 0; i < 6; ++i) t += "Every word of this title makes the row taller when it wraps. ";
             return t;
         }(), 0},
    };
    for (const auto& c : cases) {
        ImguiHarness h;
        kit_test::Recorder rec;
        bool on = false;
        float block = 0;
        h.pass([&] {
            group([&](Rows& r) {
                // Measured in the same pass and from the same title and description as the row
                // below, so both wrap under the same fonts.
                block = Rows::text_block(c.title, c.description, 56).height;
                r.toggle_if(true, c.title, c.description, on);
            });
        });
        ASSERT_EQ(rec.nodes().size(), 1u) << c.name;
        const auto& n = rec.nodes()[0];
        EXPECT_EQ(n.role, gui::access::Role::checkbox);
        EXPECT_EQ(n.label, c.title);
        const float expected = c.height > 0 ? c.height : block + 16;
        // Guards the case itself: the title must make the row taller than the 64 of a one-line
        // description, or this case would no longer show that wrapping adds height.
        if (c.height == 0) {
            EXPECT_GT(expected, 64) << c.name;
        }
        EXPECT_FLOAT_EQ(n.rect.bottom - n.rect.top, expected) << c.name;
        EXPECT_FLOAT_EQ(n.rect.right - n.rect.left, 640) << c.name;
    }
}

TEST(SwitchRow, ClickAnywhereFlipsOnceWhenEnabled) {
    for (const bool enabled : {true, false}) {
        ImguiHarness h;
        bool on = false;
        // The sum runs over all passes, while changed holds only the latest pass's answer.
        // Together they tell a single flip from one that is reported again later.
        int changes = 0;
        bool changed = false;
        const auto body = [&] {
            group([&](Rows& r) {
                changed = r.toggle_if(enabled, "Start with Windows", std::nullopt, on);
                changes += changed;
            });
        };
        // ImGui finds the hovered window from the windows of the frame before, so the card needs
        // one pass on screen before the pointer moves onto it.
        h.pass(body);
        h.move({20, 26});  // on the title
        h.pass(body);
        EXPECT_EQ(ImGui::GetMouseCursor(), enabled ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
        h.press();
        h.pass(body);
        h.release();
        h.pass(body);
        // Since changed is overwritten in each pass, this requires the flip to be reported in the
        // pass that sees the release, not in the one that saw the press.
        EXPECT_EQ(changed, enabled);
        EXPECT_EQ(on, enabled);
        // One more pass without input: the row must report a change for a single pass only, and a
        // disabled row must never have reported one.
        h.pass(body);
        EXPECT_FALSE(changed);
        EXPECT_EQ(changes, enabled ? 1 : 0);
    }
}

// The knob's centre: 13 in from the track's ends; the track ends 16 from the row's right.
constexpr float knob_off_x = 640 - 60 + 13;
// In a 640-wide row the track runs from 580 to 624, so the knob's centre travels 18 points, from
// 593 when off to 611 when on.
constexpr float knob_on_x = 640 - 16 - 13;

// The knob's centre on the row's middle line: the middle of its white pixels.
float knob_centre(const Bitmap& b, int y) {
    int first = -1, last = -1;
    // Starting at 560, left of the track's end at 580, keeps the title out of the scan. Only pure
    // white counts, so blended edge pixels are left out.
    for (int x = 560; x < 640; ++x)
        if (rgb(b, float(x), float(y)) == 0xFFFFFFu) {
            if (first < 0) first = x;
            last = x;
        }
    // The added 1 accounts for the width of the last pixel: white from 601 to 620 covers 601 to
    // 621, whose centre is 611. Without any white pixel the result is -1, which lies outside the
    // row.
    return first < 0 ? -1.0f : (float(first) + float(last) + 1.0f) * 0.5f;
}

TEST(SwitchRow, SlidesWhileShownAndJumpsWhenItComesIntoView) {
    ImguiHarness h;
    bool on = true;
    const auto body = [&] { group([&](Rows& r) { r.toggle_if(true, "Reverse mode", std::nullopt, on); }); };
    // The switch is on in its very first pass, so the knob must be drawn at the on end without
    // sliding there from the off end.
    h.pass(body);
    EXPECT_NEAR(knob_centre(h.render(), 26), knob_on_x, 0.5) << "shown on at once";
    h.click({100, 26}, body);
    EXPECT_FALSE(on);
    float previous = knob_centre(h.render(), 26);
    EXPECT_LT(previous, knob_on_x - 1) << "moving";
    for (int i = 0; i < 3; ++i) {
        h.pass(body);
        // Each pass must move the knob further left while it stays more than a point short of 593.
        // A jump to the end would fail the second check, a stalled slide the first.
        const float now = knob_centre(h.render(), 26);
        EXPECT_LT(now, previous) << i;
        EXPECT_GT(now, knob_off_x + 1) << i << ": not there yet";
        previous = now;
    }
    for (int i = 0; i < 12; ++i) h.pass(body);  // past 0.2 s
    EXPECT_NEAR(knob_centre(h.render(), 26), knob_off_x, 0.5);
}

TEST(SwitchRow, DisabledLooks) {
    ImguiHarness h;
    // Both switches are on, so any difference between the two rows comes from the enabled flag
    // alone.
    bool on_enabled = true;
    bool on_disabled = true;
    h.pass([&] {
        group([&](Rows& r) {
            r.toggle_if(true, "A", std::nullopt, on_enabled);
            r.toggle_if(false, "B", std::nullopt, on_disabled);
        });
    });
    const Bitmap b = h.render();
    const int y_enabled = 26, y_disabled = 52 + 26;
    // The knob at alpha 0.6 is dimmer than the white knob, brighter than the track beside it.
    EXPECT_EQ(rgb(b, knob_on_x, y_enabled), 0xFFFFFFu);
    EXPECT_LT(brightness(b, int(knob_on_x), y_disabled), brightness(b, int(knob_on_x), y_enabled));
    // The track is sampled at x 583, 10 left of the off position and just inside the track's left
    // end. The margin of 200 is in summed channels, of at most 765.
    EXPECT_GT(brightness(b, int(knob_on_x), y_disabled), brightness(b, int(knob_off_x) - 10, y_disabled) + 200);
    // The gradient shows at alpha 0.4: the track's left end is darker than the enabled one.
    const int track_x = 640 - 60 + 4;
    EXPECT_LT(brightness(b, track_x, y_disabled), brightness(b, track_x, y_enabled));
}

TEST(NavRow, ClicksAndLabelsItselfWithTheValue) {
    struct Case {
        const char* value;
        const char* label;
    };
    // The label is the title, a comma and a space, then the value. An empty value leaves the
    // separator in place, and the lookup needs the exact label.
    for (const Case& c : {Case{"Pixelate", "Style, Pixelate"}, Case{"", "Style, "}}) {
        ImguiHarness h;
        kit_test::Recorder rec;
        bool clicked = false;
        const auto body = [&] { group([&](Rows& r) { clicked = r.nav("Style", c.value); }); };
        h.pass(body);
        h.click({300, 26}, body);
        EXPECT_TRUE(clicked);
        // ASSERT ends the test here when no node matches, since the lines below dereference what
        // find returns.
        ASSERT_NE(rec.find(c.label), nullptr) << c.label;
        EXPECT_FLOAT_EQ(rec.find(c.label)->rect.bottom - rec.find(c.label)->rect.top, 52);
        EXPECT_EQ(rec.find(c.label)->role, gui::access::Role::button);
    }
}

TEST(NavRow, LongTitleAndValueKeepTwelveApart) {
    ImguiHarness h;
    const std::string title(80, 'T');
    const std::string value(80, 'V');
    float value_width = 0;
    h.pass([&] {
        // Measures the value as a single line limited to 0.45 of the row, 288 points, to learn how
        // wide it is once cut. Its left edge is derived from that width.
        value_width = line(value, FontId{14, Family::proportional}, palette::text_secondary, 0.45f * 640).size.x;
        group([&](Rows& r) { r.nav(title, value); });
    });
    EXPECT_LE(value_width, 0.45f * 640);
    const Bitmap b = h.render();
    // The value ends 37 from the row's right, at 603; at the full 288 wide it would start at 315.
    // The loop below leaves out the outermost column on each side of the gap.
    const int value_left = int(640 - 37 - value_width);
    // Nothing but the card's fill in the 12 points between the cut title and the cut value,
    // and no value text left of 0.45 of the width from its right end.
    for (int x = value_left - 11; x < value_left - 1; ++x)
        for (int y = 10; y < 42; ++y) ASSERT_EQ(rgb(b, float(x), float(y)), 0x1B1B24u) << x << ", " << y;
    // Makes the gap check meaningful: blank fill would also pass it if the value were drawn
    // elsewhere, so a column 3 inside the expected start must contain text.
    int text_pixels = 0;
    for (int y = 10; y < 42; ++y) text_pixels += rgb(b, float(value_left + 3), float(y)) != 0x1B1B24u;
    EXPECT_GT(text_pixels, 0) << "the value starts where expected";
}

TEST(SliderRow, LaysOutTitleDescriptionAndAFullWidthSlider) {
    for (const bool with_description : {false, true}) {
        ImguiHarness h;
        kit_test::Recorder rec;
        float value = 0.5f;
        float description_height = 0;
        Response got;
        const auto body = [&] {
            if (with_description)
                description_height = layout("Lower finds more", TextFormat{FontId{13, Family::proportional}}, 640 - 32).size.y;
            group([&](Rows& r) {
                // The row takes the slider as a callable and returns its result. Inside the
                // lambda, slider_with is the free function, not the row's method of the same name.
                got = r.slider_with("Sensitivity", with_description ? std::optional<std::string_view>("Lower finds more") : std::nullopt,
                                    "50%", [&] { return slider_with(value, 0.1f, 1.0f); });
                r.nav("Next", "");
            });
        };
        h.pass(body);
        const auto* slider = &rec.nodes()[0];
        ASSERT_EQ(slider->role, gui::access::Role::slider);
        // Without a description the slider starts at 12 + 32 + 8 = 52. A description adds its
        // measured height and a gap of 2.
        const float expected_top = with_description ? 12 + 32 + 2 + description_height + 8 : 12 + 32 + 8;
        EXPECT_FLOAT_EQ(slider->rect.top, expected_top) << with_description;
        EXPECT_FLOAT_EQ(slider->rect.left, 16);
        EXPECT_FLOAT_EQ(slider->rect.right, 640 - 16);
        EXPECT_FLOAT_EQ(rec.nodes()[1].rect.top, slider->rect.bottom + 12) << "12 below the slider the next row starts";
        // The row hands back the slider's result.
        rec.clear();
        h.click({320, slider->rect.top + 16}, body);
        EXPECT_TRUE(got.changed);
        EXPECT_NE(value, 0.5f);
    }
}

TEST(TextRow, RefusesCharactersBeyondTheMaximum) {
    struct Case {
        const char* name;
        std::string start;
        const char* typed;
        std::string expected;
    };
    // The third case types five two-byte characters, ten bytes, and keeps four of them, eight
    // bytes. A limit counted in bytes would have kept only two.
    const Case cases[] = {
        {"typed past the limit", "", "abcdef", "abcd"},
        {"at the limit already", "abcd", "e", "abcd"},
        {"characters, not bytes", "", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"long text grows the string", "", "ab", "ab"},
    };
    for (const auto& c : cases) {
        ImguiHarness h;
        std::string text = c.start;
        bool changed = false;
        const auto body = [&] { group([&](Rows& r) { changed = r.text_input("Label", text, "Type here", 4); }); };
        h.pass(body);
        h.click({400, 30}, body);
        h.text(c.typed);
        h.pass(body);
        // The expected flag follows from the texts: a character refused at the limit leaves the
        // string as it was, so the row must report no change.
        EXPECT_EQ(changed, c.expected != c.start) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(TextRow, OutlineAndTextCursorFollowTheTheme) {
    // The entry of a 640-wide row runs from after its title to 16 before the right edge, about
    // 13 to 47 high; its top edge is scanned at x 300 and its inside along y 30.
    struct Case {
        const char* name;
        bool editing;
        ImVec2 pointer;
    };
    const Case cases[] = {
        {"idle", false, {600, 400}},
        {"hovered", false, {400, 30}},
        {"editing", true, {600, 400}},
    };
    // Filled by the idle case and read by the hovered one, so idle has to stay first in the list.
    int idle_edge = 0;
    for (const Case& c : cases) {
        ImguiHarness h;
        std::string text;
        const auto body = [&] { group([&](Rows& r) { r.text_input("Label", text, "", 40); }); };
        h.pass(body);
        if (c.editing) {
            h.click({400, 30}, body);
            h.text("ab");
        }
        // In the editing case the pointer leaves the entry, so hovering cannot account for the
        // outline's colour.
        h.move(c.pointer);
        h.pass(body);
        h.pass(body);
        const Bitmap b = h.render();
        // The top edge: its brightest pixel is the outline's.
        int edge = 0, ex = 300, ey = 8;
        for (int y = 8; y < 20; ++y)
            if (brightness(b, 300, y) > edge) {
                edge = brightness(b, 300, y);
                ey = y;
            }
        // The text cursor: accent pixels inside the entry, away from its sides.
        int accent_columns = 0;
        float coverage = 0;  // of the accent over the entry's background, summed over the columns
        for (int x = 70; x < 610; ++x) {
            // Grey text and background have nearly equal red and green, so a lead of 40 in red
            // picks out the accent.
            const bool reddish = b.red(x, 30) > b.green(x, 30) + 40;
            accent_columns += reddish;
            // Each column adds the share of accent in it, from 0x0C for pure background to 0xEC
            // for pure accent; a red of 124 adds 0.5. A cursor 2 wide that straddles pixels as 0.5
            // + 1 + 0.5 still sums to 2.
            if (reddish) coverage += float(b.red(x, 30) - 0x0C) / float(0xEC - 0x0C);
        }
        // The name is a C string, so it is wrapped to compare the characters rather than the
        // pointers.
        if (c.name == std::string("idle")) {
            idle_edge = edge;
            EXPECT_EQ(accent_columns, 0) << c.name;
        } else if (!c.editing) {
            EXPECT_GT(edge, idle_edge + 40) << "the hovered outline #444454 is brighter than the idle one";
            EXPECT_LE(b.red(ex, ey), b.blue(ex, ey)) << "and grey, not the accent";
            EXPECT_EQ(accent_columns, 0) << c.name;
        } else {
            EXPECT_GT(b.red(ex, ey), b.green(ex, ey) + 80) << "the outline of an entry being edited is the accent";
            EXPECT_EQ(text, "ab");
            EXPECT_GE(accent_columns, 2) << "the text cursor is in the accent";
            EXPECT_NEAR(coverage, theme::text_cursor_width, 0.5f) << "and 2 wide";
        }
    }
}

TEST(TextRow, ShowsTheHintWhileEmpty) {
    ImguiHarness h;
    std::string text;
    h.pass([&] { group([&](Rows& r) { r.text_input("Label", text, "Type here", 40); }); });
    const Bitmap b = h.render();
    // The hint's brightest pixels are its colour: nothing brighter is drawn in the entry.
    int entry_pixels = 0, brightest = 0, bx = 0, by = 0;
    for (int y = 16; y < 44; ++y)
        for (int x = 52; x < 600; ++x) {
            // Counts exact matches with the entry's background, which proves that the scanned area
            // really lies in the entry.
            entry_pixels += rgb(b, float(x), float(y)) == 0x0C0C12u;
            if (brightness(b, x, y) > brightest) {
                brightest = brightness(b, x, y);
                bx = x;
                by = y;
            }
        }
    EXPECT_GT(entry_pixels, 1000) << "the entry's background";
    // The tolerance of 12 allows for glyph pixels that are not fully covered. The last check
    // requires blue above red, which a neutral grey within the same tolerance would fail.
    EXPECT_NEAR(b.red(bx, by), 0x8A, 12);
    EXPECT_NEAR(b.green(bx, by), 0x8A, 12);
    EXPECT_NEAR(b.blue(bx, by), 0x9A, 12);
    EXPECT_GT(b.blue(bx, by), b.red(bx, by));
}

}  // namespace
