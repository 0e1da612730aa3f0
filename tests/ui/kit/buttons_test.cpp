// Buttons, links, chips, the segmented control and the title-bar buttons, driven through
// headless passes.
#include "ui/kit/buttons.hpp"

#include "ui/kit/recorder.hpp"
#include "ui/kit/text.hpp"
#include "support/imgui_harness.hpp"
#include "ui/kit/kit_fixture.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <string>

namespace {

using namespace ui::kit;
using ImguiHarness = kit_test::KitHarness;

// Drops the top byte, leaving a value that can be compared with a colour written as 0xRRGGBB. The
// coordinates are cut to whole pixels.
std::uint32_t rgb(const testing_support::Bitmap& b, float x, float y) { return b.at(int(x), int(y)) & 0xFFFFFF; }

// The plain sum of the three channels, good enough to tell lighter from darker where a gradient or
// a blend has no single expected colour.
int brightness(const testing_support::Bitmap& b, float x, float y) {
    return b.red(int(x), int(y)) + b.green(int(x), int(y)) + b.blue(int(x), int(y));
}

// Measures in bold at size 14. The widths expected below hold only while this matches the font the
// button draws its label in.
float text_width(std::string_view text) { return layout(text, TextFormat{FontId{14, Family::bold}}).size.x; }

// The width is the larger of the text plus 36 and the minimum. In the second case the minimum
// equals the bare text width, so the text plus 36 still wins; in the third, text plus 100 does.
TEST(SizedButton, WidthIsTheTextPlus36OrTheMinimum) {
    ImguiHarness h;
    float tw = 0;
    // A pass of its own, because the table of cases is computed from this width.
    h.pass([&] { tw = text_width("Restart to install"); });
    struct Case {
        const char* name;
        float min_width;
        float width;
    };
    const Case cases[] = {
        {"no minimum", 0, tw + 36},
        {"text wider than the minimum", tw, tw + 36},
        {"minimum wider than the text", tw + 100, tw + 100},
    };
    for (const auto& c : cases) {
        ImVec2 min, max;
        h.pass([&] {
            button_sized(false, "Restart to install", true, 44, c.min_width);
            // These calls describe the last item submitted, so they have to follow the button
            // directly, inside the same pass.
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
        });
        EXPECT_FLOAT_EQ(max.x - min.x, c.width) << c.name;
        EXPECT_FLOAT_EQ(max.y - min.y, 44) << c.name;
    }
}

// The clicked result is followed through rest, hover, press, release and one more pass; only the
// release may report it, and only if the button is enabled.
TEST(SizedButton, ClickedOnlyWhenEnabledAndOnlyInTheReleasePass) {
    for (const bool enabled : {true, false}) {
        ImguiHarness h;
        bool clicked = false;
        int clicks = 0;
        const auto body = [&] {
            clicked = button_sized(true, "Cancel", enabled, 44, 0);
            // Adds 0 or 1 in every pass, so the total at the end also shows that the click was not
            // reported a second time.
            clicks += clicked;
        };
        // The toolkit finds what is under the mouse from windows it already knows, so the button
        // is laid out once before the mouse moves over it.
        h.pass(body);
        h.move({20, 20});
        h.pass(body);
        EXPECT_EQ(ImGui::GetMouseCursor(), enabled ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
        h.press();
        h.pass(body);
        EXPECT_FALSE(clicked) << "not on the press";
        h.release();
        h.pass(body);
        EXPECT_EQ(clicked, enabled);
        h.pass(body);
        EXPECT_EQ(clicks, enabled ? 1 : 0);
    }
}

TEST(SizedButton, HoverLooks) {
    struct Case {
        const char* name;
        bool secondary;
        bool enabled;
    };
    const Case cases[] = {{"primary", false, true}, {"secondary", true, true}, {"disabled primary", false, false},
                          {"disabled secondary", true, false}};
    for (const auto& c : cases) {
        ImguiHarness h;
        const auto body = [&] { button_sized(c.secondary, "Go", c.enabled, 44, 120); };
        // A point inside the button, clear of its text and outline.
        const ImVec2 probe(8, 22);
        // Parks the mouse well away from the 120 by 44 button, so the first picture shows it at
        // rest.
        h.move({400, 400});
        h.pass(body);
        const auto rest = h.render();
        h.move(probe);
        h.pass(body);
        const auto hover = h.render();
        if (!c.enabled) {
            EXPECT_EQ(rest.at(8, 22), hover.at(8, 22)) << c.name << ": no hover look";
        } else if (c.secondary) {
            // The secondary button has a flat fill, so exact colours can be named. The primary one
            // is a gradient, and only its change in brightness is checked.
            EXPECT_EQ(rgb(rest, probe.x, probe.y), 0x111117u) << c.name;
            EXPECT_EQ(rgb(hover, probe.x, probe.y), 0x1B1B24u) << c.name;
        } else {
            EXPECT_GT(brightness(hover, probe.x, probe.y), brightness(rest, probe.x, probe.y)) << c.name << ": the veil";
        }
    }
    // A disabled primary button is the same gradient at alpha 0.45: darker over the panel.
    ImguiHarness h;
    h.move({400, 400});
    h.pass([] { button_sized(false, "Go", true, 44, 120); });
    const auto on = h.render();
    h.pass([] { button_sized(false, "Go", false, 44, 120); });
    const auto off = h.render();
    EXPECT_LT(brightness(off, 8, 22), brightness(on, 8, 22));
    // The point at 400, 400 is bare panel. The two checks together place the disabled button
    // between the full gradient and the panel: faded but not gone.
    EXPECT_GT(brightness(off, 8, 22), brightness(on, 400, 400));
    // A disabled secondary button keeps its outline at full strength.
    h.pass([] { button_sized(true, "Go", true, 44, 120); });
    const auto outlined = h.render();
    h.pass([] { button_sized(true, "Go", false, 44, 120); });
    const auto faded = h.render();
    // The point at 60, 0 is on the top edge, half way along. Showing first that it is brighter
    // than the fill proves that the comparison below is of two outline pixels.
    EXPECT_GT(brightness(outlined, 60, 0), brightness(outlined, 8, 22)) << "the outline shows";
    EXPECT_EQ(outlined.at(60, 0), faded.at(60, 0));
}

TEST(Link, ClicksAndShowsTheHand) {
    ImguiHarness h;
    // Not handed to anything: the recorder collects the nodes of passes that run while it exists.
    kit_test::Recorder rec;
    bool clicked = false;
    const auto body = [&] { clicked = link("Open the logs folder"); };
    h.pass(body);
    h.move({10, 8});
    h.pass(body);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    h.click({10, 8}, body);
    EXPECT_TRUE(clicked);
    const auto* node = rec.find("Open the logs folder");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role, gui::access::Role::link);
}

const std::array<std::string_view, 3> speeds{"Slow", "Normal", "Fast"};

// The chips do not keep the selection. They return the index clicked in that pass and nothing
// otherwise, and the caller decides what to do with it; since this body never stores it, Normal
// stays selected throughout.
TEST(Chips, ReturnTheClickedIndexAndDescribeTheirSelection) {
    ImguiHarness h;
    kit_test::Recorder rec;
    std::optional<std::size_t> selected = 1;
    std::optional<std::size_t> result;
    const auto body = [&] { result = chips("Speed", speeds, selected); };
    rec.clear();
    h.pass(body);
    ASSERT_EQ(rec.nodes().size(), 3u);
    const auto* fast = rec.find("Speed: Fast");
    const auto* normal = rec.find("Speed: Normal");
    ASSERT_TRUE(fast && normal);
    EXPECT_EQ(normal->state.selected, true);
    EXPECT_EQ(fast->state.selected, false);
    EXPECT_EQ(fast->role, gui::access::Role::radio_button);
    EXPECT_FLOAT_EQ(fast->rect.bottom - fast->rect.top, 40);
    EXPECT_FLOAT_EQ(fast->rect.left - rec.find("Speed: Normal")->rect.right, 8);
    // The points to click are worked out here, before further passes are run with the recorder
    // active.
    const ImVec2 fast_at((fast->rect.left + fast->rect.right) / 2, 20);
    const ImVec2 normal_at(normal->rect.left + 6, 20);
    h.click(fast_at, body);
    EXPECT_EQ(result, 2u);
    h.pass(body);
    EXPECT_EQ(result, std::nullopt);
    h.click(normal_at, body);
    // Clicking the selected chip still returns its index, so a caller that wants to treat that as
    // no change or as a deselection has to do so itself.
    EXPECT_EQ(result, 1u) << "the selected chip again";
}

TEST(Chips, Colours) {
    ImguiHarness h;
    const auto body = [&] { chips("Speed", speeds, 0); };
    h.pass(body);
    // Created after the first pass, so the nodes below come from the pass with the mouse parked,
    // with Slow and Normal as the first two.
    kit_test::Recorder rec;
    {
        h.move({400, 400});
        h.pass(body);
    }
    const auto rest = h.render();
    const auto& slow = rec.nodes()[0];
    const auto& normal = rec.nodes()[1];
    const ImVec2 probe(normal.rect.left + 8, 20);
    EXPECT_EQ(rgb(rest, probe.x, probe.y), 0x1B1B24u);
    // At y 0 the sample is on the chip's top edge, which has to stand out from the fill 20 below.
    EXPECT_GT(brightness(rest, normal.rect.left + 40, 0), brightness(rest, probe.x, probe.y)) << "the outline";
    EXPECT_NE(rgb(rest, slow.rect.left + 8, 20), 0x1B1B24u) << "the selected chip is the gradient";
    h.move(probe);
    h.pass(body);
    EXPECT_EQ(rgb(h.render(), probe.x, probe.y), 0x23232Eu);
}

// The child is 220 wide, too narrow for the four chips in one line.
TEST(Chips, WrapOntoTheNextLineEightBelow) {
    ImguiHarness h;
    kit_test::Recorder rec;
    const std::array<std::string_view, 4> options{"Solid", "Dashed", "Hazard stripes", "Torn paper"};
    h.pass([&] {
        ImGui::BeginChild("narrow", ImVec2(220, 300));
        chips("Border", options, std::nullopt);
        ImGui::EndChild();
    });
    ASSERT_EQ(rec.nodes().size(), 4u);
    EXPECT_FLOAT_EQ(rec.nodes()[0].rect.top, rec.nodes()[1].rect.top);
    float lines = 1;
    for (std::size_t i = 1; i < rec.nodes().size(); ++i) {
        const auto& n = rec.nodes()[i];
        EXPECT_LE(n.rect.right, 220) << i;
        // A different top marks the start of a new line. It must lie 8 below the chip before it
        // and start at the left edge of the very first chip.
        if (n.rect.top != rec.nodes()[i - 1].rect.top) {
            EXPECT_FLOAT_EQ(n.rect.top, rec.nodes()[i - 1].rect.bottom + 8) << i;
            EXPECT_FLOAT_EQ(n.rect.left, rec.nodes()[0].rect.left) << i;
            ++lines;
        }
    }
    // Makes sure that the wrapping branch in the loop ran at all; without a wrap its checks would
    // be skipped unnoticed.
    EXPECT_GE(lines, 2);
}

// In a width of 400, a margin of 4 on both sides and two gaps of 4 leave 384, or 128 for each of
// three segments. They start at 4, 136 and 268, and the last one ends at 396.
TEST(Segmented, SegmentGeometry) {
    ImguiHarness h;
    kit_test::Recorder rec;
    h.pass([&] {
        ImGui::BeginChild("wide", ImVec2(400, 100));
        segmented("Ring style", speeds, 0, true);
        ImGui::EndChild();
    });
    ASSERT_EQ(rec.nodes().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(rec.nodes()[i].rect.right - rec.nodes()[i].rect.left, 128) << i;
        EXPECT_FLOAT_EQ(rec.nodes()[i].rect.left, 4 + 132 * float(i)) << i;
        EXPECT_FLOAT_EQ(rec.nodes()[i].rect.top, 4) << i;
        EXPECT_FLOAT_EQ(rec.nodes()[i].rect.bottom, 42) << i;
    }
    EXPECT_EQ(rec.nodes()[0].label, "Ring style: Slow");
    EXPECT_EQ(rec.nodes()[0].state.selected, true);
}

// By the same geometry x 300 falls in the third segment and x 140 in the second, the selected one.
// When enabled, both clicks return an index, even the one on the current selection; when disabled,
// neither does.
TEST(Segmented, ClicksWhenEnabledAndKeepsTheSelectionWhenDisabled) {
    for (const bool enabled : {true, false}) {
        ImguiHarness h;
        std::optional<std::size_t> result;
        const auto body = [&] {
            ImGui::BeginChild("wide", ImVec2(400, 100));
            result = segmented("Speed", speeds, 1, enabled);
            ImGui::EndChild();
        };
        h.pass(body);
        h.click({300, 20}, body);
        EXPECT_EQ(result, enabled ? std::optional<std::size_t>(2) : std::nullopt);
        h.click({140, 20}, body);
        EXPECT_EQ(result, enabled ? std::optional<std::size_t>(1) : std::nullopt) << "the selected one again";
        // At y 8 the pixels sampled below lie near the top of the segments, clear of the text.
        h.move({300, 8});
        h.pass(body);
        const auto b = h.render();
        EXPECT_EQ(rgb(b, 140, 8), 0x2E2E3Cu) << "the selected segment";
        // A disabled segment under the mouse shows the same colour as the empty trough, so it has
        // no hover look.
        EXPECT_EQ(rgb(b, 300, 8), enabled ? 0x23232Eu : 0x1B1B24u) << "the hovered one";
        EXPECT_EQ(ImGui::GetMouseCursor(), enabled ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
    }
}

TEST(Segmented, NoOptionsDrawsOnlyTheTrough) {
    ImguiHarness h;
    // Starts at 0 and not empty, so the check below proves that the call returned no choice.
    std::optional<std::size_t> result = 0;
    const auto body = [&] { result = segmented("Nothing", {}, std::nullopt, true); };
    h.click({100, 20}, body);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(rgb(h.render(), 100, 20), 0x1B1B24u);
}

TEST(WindowButton, HoverFillsAndClicksWithoutReservingSpace) {
    struct Case {
        const char* name;
        bool close;
        std::uint32_t hover;
    };
    const Case cases[] = {{"close", true, 0xC42B1C}, {"minimise", false, 0x1B1B24}};
    for (const auto& c : cases) {
        ImguiHarness h;
        bool clicked = false;
        ImVec2 before, after;
        const auto body = [&] {
            before = ImGui::GetCursorScreenPos();
            // The second point is the opposite corner and not a size: the icon is sampled at 123,
            // 16, the middle between 100, 0 and 146, 32.
            clicked = window_button({100, 0}, {146, 32}, c.close ? 7 : 6, c.name, c.close);
            after = ImGui::GetCursorScreenPos();
        };
        h.pass(body);
        // The button is placed by its corners alone, so the layout cursor must not move; otherwise
        // it would push down whatever the page draws next.
        EXPECT_EQ(before.x, after.x);
        EXPECT_EQ(before.y, after.y);
        // The icon's middle: where the close icon's lines cross, on the minus icon's line.
        const testing_support::Bitmap rest = h.render();
        // The corner point at 103, 3 is clear of the icon, so it shows the bare panel at rest and
        // the fill when hovered.
        EXPECT_EQ(rgb(rest, 103, 3), 0x111117u) << c.name;
        h.move({103, 3});
        h.pass(body);
        const testing_support::Bitmap hover = h.render();
        EXPECT_EQ(rgb(hover, 103, 3), c.hover) << c.name;
        // 0x11 is the panel's red value, so the icon must be clearly brighter than the background,
        // by more than 40.
        EXPECT_GT(rest.red(123, 16), 0x11 + 40) << c.name << ": the icon at rest";
        EXPECT_GT(hover.red(123, 16) + hover.green(123, 16) + hover.blue(123, 16),
                  rest.red(123, 16) + rest.green(123, 16) + rest.blue(123, 16)) << c.name << ": white when hovered";
        EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow) << c.name << ": the normal cursor";
        h.click({103, 3}, body);
        EXPECT_TRUE(clicked) << c.name;
    }
}

}  // namespace
