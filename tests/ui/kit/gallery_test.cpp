// The gallery: every look and painting helper of the kit drawn into PNGs in kit_png/ of the
// build tree, at one and two pixels per point, for a person to look at. Each picture is also
// checked for being drawn at all.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include <imgui.h>

#include "kit_fixture.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/text.hpp"

namespace {

using namespace ui::kit;
using kit_test::KitHarness;

// Call it after a pass, since it renders what the harness drew last. More than a fiftieth of the
// pixels must be lit: for a picture of 352 by 330 pixels that is more than 2323. Both checks are
// EXPECTs, so a nearly empty picture is still written and can be looked at.
void save(const KitHarness& h, const std::string& name) {
    const auto b = h.render();
    int lit = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) lit += kit_test::lit(b, x, y);
    EXPECT_GT(lit, b.width * b.height / 50) << name << " is nearly empty";
    EXPECT_TRUE(testing_support::save_png(b, PIXELSHROUD_KIT_PNG_DIR, name)) << name;
}

// Places the corners evenly round the circle, starting at the right and going clockwise on screen,
// because y grows downwards. With 72 corners the step is 5 degrees. The last corner stops one step
// short of the first, so no point is repeated.
std::vector<ImVec2> disc(ImVec2 c, float r, int corners) {
    std::vector<ImVec2> p;
    for (int i = 0; i < corners; ++i) {
        const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(corners);
        p.emplace_back(c.x + r * std::cos(a), c.y + r * std::sin(a));
    }
    return p;
}

void palette_page() {
    const ImU32 colours[] = {palette::text, palette::text_secondary, palette::caption, palette::quiet,
                             palette::chevron, palette::white, palette::hairline, palette::surface,
                             palette::surface_hover, palette::segment_selected, palette::close_hover,
                             palette::background, palette::entry, palette::accent_start, palette::accent_end};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The 15 must match the length of colours. Squares go five to a row, 64 apart: index 7 is
    // column 2 of row 1, at (144, 80).
    for (int i = 0; i < 15; ++i) {
        const float x = 16 + static_cast<float>(i % 5) * 64;
        const float y = 16 + static_cast<float>(i / 5) * 64;
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 56, y + 56), colours[i], theme::widget_rounding);
        // The outline keeps a square visible even where its fill is close to the background.
        dl->AddRect(ImVec2(x, y), ImVec2(x + 56, y + 56), palette::hairline, theme::widget_rounding);
    }
    // The share goes from 0.2 to 1 in steps of 0.2. The upper strip takes it as a fraction, the
    // lower one as a byte: 0.2 becomes 51 and 1 becomes 255, the largest value the byte can hold.
    for (int i = 0; i < 5; ++i) {
        const float a = 0.2f * static_cast<float>(i + 1);
        const float x = 16 + static_cast<float>(i) * 64;
        dl->AddRectFilled(ImVec2(x, 216), ImVec2(x + 56, 248), at_alpha(palette::accent, a), 8);
        dl->AddRectFilled(ImVec2(x, 256), ImVec2(x + 56, 288), tint(rgb(0x3CC97C), static_cast<std::uint8_t>(a * 255)), 8);
    }
    dl->AddRectFilled(ImVec2(16, 296), ImVec2(336, 316), palette::backdrop);
}

void text_page() {
    ImGui::SetCursorPos(ImVec2(24, 16));
    // The group makes each following line start at x 24. SetCursorPos alone would move just the
    // first item, and the next would fall back to the window's margin.
    ImGui::BeginGroup();
    label(headline("Border and text", 22));
    label(headline("Turn on reverse mode?", 20));
    section("What to censor");
    label({"Body: proportional 15, the text style of labels", {styles::body, palette::text, 0, 0}});
    label({"Button: semibold 14", {styles::button, palette::quiet, 0, 0}});
    label({"Small: proportional 12", {styles::small, palette::text_secondary, 0, 0}});
    label({"Bold 14 · semibold 15 · display 30", {{14, Family::bold}, palette::text, 0, 0}});
    label({"Semibold 15 row title", {{15, Family::semibold}, palette::text, 0, 0}});
    label({"Display 30", {{30, Family::display}, palette::text, -0.6f, 0}});
    label({"Monospace 13 (the toolkit's own font)", {{13, Family::monospace}, palette::text, 0, 0}});
    // The wrap position is an x within the window and not a width, so the cursor's own x is added
    // to get 300 points of text. It stays in force until the matching pop.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 300);
    note_colored("A note wraps at the width left for it, with rows 20 points apart, in the colour "
                 "its caller gives: here the green of good news.",
                 rgb(0x3CC97C));
    note_colored("A warning in orange: the display could not be captured.", rgb(0xF0A03C));
    ImGui::PopTextWrapPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The same text at widths of 60, 110, 160 and 210. The frame lies one point outside each
    // width, so text running past its limit would be easy to see. These are drawn straight into
    // the draw list, which does not move the layout cursor.
    for (int i = 0; i < 4; ++i) {
        const float w = 60 + 50 * static_cast<float>(i);
        const float y = at.y + 4 + static_cast<float>(i) * 22;
        dl->AddRect(ImVec2(at.x - 1, y - 1), ImVec2(at.x + w + 1, y + 17), palette::hairline);
        paint(dl, ImVec2(at.x, y), line("Frosted glass with a long name", {14, Family::bold}, palette::text_secondary, w));
    }
    ImGui::EndGroup();
}

void paint_page() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Switch tracks at five slide positions, a primary button, a selected chip.
    for (int i = 0; i < 5; ++i) {
        // t runs from 0 to 1 in quarters and drives both the strength of the gradient over the
        // idle track and the knob's place.
        const float t = 0.25f * static_cast<float>(i);
        const ImVec2 a(24, 20 + static_cast<float>(i) * 36), b(68, 46 + static_cast<float>(i) * 36);
        dl->AddRectFilled(a, b, palette::idle_fill, 13);
        // At 0 the gradient is left out, so the first track shows the plain idle fill.
        if (t > 0) gradient(dl, rounded(a, b, 13), 100, t);
        // The knob's centre stays 13, half the track's height, away from both ends: in a track
        // from 24 to 68 it goes from 37 to 55 and is at 46 when t is 0.5.
        const float x = (a.x + 13) * (1 - t) + (b.x - 13) * t;
        dl->AddCircleFilled(ImVec2(x, (a.y + b.y) / 2), 10, palette::white);
    }
    gradient(dl, rounded(ImVec2(100, 20), ImVec2(260, 64), 12), 100, 1);
    paint(dl, ImVec2(140, 34), layout("Restart to install", {{14, Family::bold}, palette::white, 0, 0}));
    gradient(dl, rounded(ImVec2(100, 80), ImVec2(200, 120), 20), 100, 0.45f);
    gradient(dl, disc(ImVec2(340, 110), 70, 72), 160, 1);
    // The icon's box has its centre at (340, 110), the same as the disc above, and is drawn later
    // so that it lies on top.
    icon(dl, Icon::power, ImVec2(300, 70), ImVec2(380, 150), palette::white, 2);
    // The eight icons at three sizes.
    for (int k = 0; k < 8; ++k) {
        const float x = 24 + static_cast<float>(k) * 56;
        icon(dl, static_cast<Icon>(k), ImVec2(x, 200), ImVec2(x + 18, 218), palette::quiet, 2.2f);
        icon(dl, static_cast<Icon>(k), ImVec2(x, 230), ImVec2(x + 24, 254), palette::text, 1.6f);
        dl->AddRectFilled(ImVec2(x - 4, 262), ImVec2(x + 52, 318), palette::surface, 8);
        icon(dl, static_cast<Icon>(k), ImVec2(x, 266), ImVec2(x + 48, 314), palette::accent, 2);
    }
}

TEST(KitGallery, WritesEveryLook) {
    // The page size stays in points while ppp changes the pixels per point; the suffix keeps the
    // second set from overwriting the first.
    for (const float ppp : {1.0f, 2.0f}) {
        const std::string suffix = ppp == 1 ? "" : "@2x";
        {
            // Each harness lives in its own block and is gone before the next is made, so the
            // pages share no toolkit state.
            KitHarness h(kit_test::options(352, 330, ppp));
            h.pass(palette_page);
            save(h, "palette" + suffix);
        }
        {
            KitHarness h(kit_test::options(420, 470, ppp));
            h.pass(text_page);
            save(h, "text" + suffix);
        }
        {
            KitHarness h(kit_test::options(480, 330, ppp));
            h.pass(paint_page);
            save(h, "paint" + suffix);
        }
    }
}

}  // namespace
