// The colour row: exact round trips of 8-bit colours through the editor's form, the swatch
// and its popup, and the hue kept through greys.
#include "ui/kit/color.hpp"

#include "ui/kit/recorder.hpp"
#include "ui/kit/rows.hpp"
#include "support/imgui_harness.hpp"
#include "ui/kit/kit_fixture.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

namespace {

using namespace ui::kit;
using color::Rgb8;
using ImguiHarness = kit_test::KitHarness;

// All 256 x 256 x 256 colours, about 16.8 million, go through to_hsv and back. The loops count
// mismatches instead of asserting inside, so a broken conversion gives one message naming one
// colour rather than millions of failures.
TEST(ColorConversion, EveryEightBitColourComesBackExactly) {
    long failures = 0;
    Rgb8 first_failure{};
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const Rgb8 c{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
                // The && reaches failures++ only for a mismatch, and the old count it yields is 0
                // just once, so first_failure keeps the earliest colour that came back changed.
                if (color::to_rgb8(color::to_hsv(c)) != c && failures++ == 0) first_failure = c;
            }
    EXPECT_EQ(failures, 0) << "first: " << int(first_failure[0]) << ", " << int(first_failure[1]) << ", "
                           << int(first_failure[2]);
}

// Finite values are expected to stop at the nearer end of their range: value 7 counts as 1 and -1
// as 0. A hue or saturation that is no finite number counts as 0, which leaves red for the hue
// cases and white for the saturation case.
TEST(ColorConversion, EditorValuesOutsideTheirRangeAreClamped) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        color::Hsv hsv;
        Rgb8 rgb;
    };
    const Case cases[] = {
        {"value above 1", {0, 1, 7}, {255, 0, 0}},
        {"value below 0", {0.5f, 1, -1}, {0, 0, 0}},
        {"hue of 1 is red", {1, 1, 1}, {255, 0, 0}},
        {"hue not a number", {nan, 1, 1}, {255, 0, 0}},
        {"saturation not a number", {0.3f, nan, 1}, {255, 255, 255}},
        {"infinite hue", {std::numeric_limits<float>::infinity(), 1, 1}, {255, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(color::to_rgb8(c.hsv), c.rgb) << c.name;
}

// The row runs on the same variables for 30 passes, so a rounding error too small to notice in one
// pass would have time to add up.
TEST(ColorRow, AnUntouchedColourStaysExactlyAsItIs) {
    ImguiHarness h;
    Rgb8 red{255, 0, 0};
    Rgb8 odd{1, 254, 127};
    const auto body = [&] {
        group([&](Rows& r) {
            r.color("Block colour", red);
            r.color("Border colour", odd);
        });
    };
    for (int i = 0; i < 30; ++i) h.pass(body);
    EXPECT_EQ(red, (Rgb8{255, 0, 0}));
    EXPECT_EQ(odd, (Rgb8{1, 254, 127}));
}

// The swatch: 44 by 32, 16 from the row's right edge, centred on the 56-high row.
const ImVec2 swatch_centre(640 - 16 - 22, 28);

// The innermost popup is the last stack entry. Its window is also null while the popup is
// requested but not yet begun, so callers must check the pointer before using it.
ImGuiWindow* open_popup() {
    ImGuiContext& g = *GImGui;
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
}

TEST(ColorRow, SwatchTogglesTheEditorAndDescribesItself) {
    ImguiHarness h;
    kit_test::Recorder rec;
    Rgb8 colour{20, 200, 90};
    const auto body = [&] { group([&](Rows& r) { r.color("Ring colour", colour); }); };
    h.pass(body);
    ASSERT_NE(rec.find("Ring colour"), nullptr);
    // A copy, because the rectangle from this first pass is compared with the popup after several
    // more recorded passes.
    const gui::access::Node swatch = *rec.find("Ring colour");
    const gui::access::Node* node = &swatch;
    EXPECT_EQ(node->role, gui::access::Role::colour_button);
    EXPECT_FLOAT_EQ(node->rect.right - node->rect.left, 44);
    EXPECT_FLOAT_EQ(node->rect.bottom - node->rect.top, 32);
    EXPECT_FLOAT_EQ(node->rect.right, 640 - 16);
    h.click(swatch_centre, body);
    h.pass(body);
    ASSERT_NE(open_popup(), nullptr);
    EXPECT_GE(open_popup()->Pos.y, node->rect.bottom) << "below the swatch";
    h.click(swatch_centre, body);
    h.pass(body);
    EXPECT_EQ(open_popup(), nullptr) << "a second click closes it";
    h.click(swatch_centre, body);
    h.pass(body);
    ASSERT_NE(open_popup(), nullptr);
    h.click({300, 400}, body);
    h.pass(body);
    EXPECT_EQ(open_popup(), nullptr) << "a click outside closes it";
    EXPECT_EQ(colour, (Rgb8{20, 200, 90}));
}

// A grey in RGB carries no hue, so the row must remember the green hue apart from the Rgb8. If it
// were derived again from the grey it would be 0, which is red.
TEST(ColorRow, DraggingThroughGreyKeepsTheHue) {
    ImguiHarness h;
    Rgb8 colour{0, 200, 0};
    const auto body = [&] { group([&](Rows& r) { r.color("Stripes", colour); }); };
    h.pass(body);
    h.click(swatch_centre, body);
    h.pass(body);
    ImGuiWindow* popup = open_popup();
    ASSERT_NE(popup, nullptr);
    // The saturation-value square starts at the popup's content corner: its left edge is
    // saturation 0.
    const ImVec2 corner(popup->Pos.x + ImGui::GetStyle().WindowPadding.x, popup->Pos.y + ImGui::GetStyle().WindowPadding.y);
    h.move({corner.x, corner.y + 10});
    h.press();
    h.pass(body);
    EXPECT_EQ(colour[0], colour[1]) << "grey";
    EXPECT_EQ(colour[1], colour[2]) << "grey";
    // The colour started with a brightest channel of 200, so a larger value proves that the press
    // near the top of the square set the brightness too.
    EXPECT_GT(colour[0], 200);
    // The button is still down from the press above, so this move continues the same drag.
    h.move({corner.x + 60, corner.y + 10});
    h.pass(body);
    h.release();
    h.pass(body);
    EXPECT_GT(colour[1], colour[0]) << "green again, not red";
    EXPECT_EQ(colour[0], colour[2]);
}

}  // namespace
