// The kit's controls reach the window's accessibility record: a shell's pass over kit widgets
// publishes each one's role, label and state.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/pass.hpp"
#include "support/imgui_harness.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/dialogs.hpp"
#include "ui/kit/kit_fixture.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/slider.hpp"

#include <imgui_internal.h>

namespace {

using gui::access::Role;
using namespace ui::kit;

// The same frame is used in three ways: in a shell's pass that publishes a tree, in a bare harness
// pass that must leave the tree alone, and in passes with a click whose events are read back from
// the record.
TEST(KitAccess, AShellPassPublishesTheKitsControls) {
    kit_test::KitHarness h;
    gui::Shell shell;
    bool sound = true;
    bool muted = false;
    float volume = 0.25f;
    const std::array<std::string_view, 2> speeds{"Slow", "Fast"};
    // Captures the values by reference, so an edit made in one pass is what the next pass draws.
    const auto frame = [&] {
        testing_support::ImguiHarness::page([&] {
            group([&](Rows& r) {
                // The first argument is the enabled state: Sound is on and can be used, Mute is
                // off and disabled.
                r.toggle_if(true, "Sound", std::nullopt, sound);
                r.toggle_if(false, "Mute", std::nullopt, muted);
                r.nav("Style", "Glow");
            });
            segmented("Speed", speeds, 1, true);
            // Drawn outside a row, so no row gives it a name. The test therefore looks it up by
            // role and not by label.
            slider_with(volume, 0.0f, 1.0f);
            link("Open the logs folder");
        });
    };
    shell.pass({}, frame);
    const auto tree = shell.record().published();

    struct Want {
        std::string label;
        Role role;
        // An empty value means the control has no such state, which is not the same as false: a
        // button is neither checked nor unchecked.
        std::optional<bool> checked, selected;
        bool enabled;
    };
    const Want wants[] = {
        {"Sound", Role::checkbox, true, std::nullopt, true},
        {"Mute", Role::checkbox, false, std::nullopt, false},
        {"Style, Glow", Role::button, std::nullopt, std::nullopt, true},
        {"Speed: Slow", Role::radio_button, std::nullopt, false, true},
        {"Speed: Fast", Role::radio_button, std::nullopt, true, true},
        {"Open the logs folder", Role::link, std::nullopt, std::nullopt, true},
    };
    for (const Want& w : wants) {
        const gui::access::Node* found = nullptr;
        // Runs to the end and keeps the last match, so the labels in the frame have to be unique.
        for (const auto& n : *tree)
            if (n.label == w.label) found = &n;
        ASSERT_NE(found, nullptr) << w.label;
        EXPECT_EQ(found->role, w.role) << w.label;
        EXPECT_EQ(found->state.checked, w.checked) << w.label;
        EXPECT_EQ(found->state.selected, w.selected) << w.label;
        EXPECT_EQ(found->state.enabled, w.enabled) << w.label;
        EXPECT_NE(found->id, 0u) << w.label;
        EXPECT_GT(found->rect.right, found->rect.left) << w.label;
    }
    int sliders = 0;
    for (const auto& n : *tree)
        if (n.role == Role::slider) {
            ++sliders;
            // 0.25 has an exact binary form, so the float widened to double compares equal without
            // a tolerance.
            EXPECT_EQ(n.state.value, 0.25);
            // The range is 0 to 1 with a small step of a hundredth of it and a large step of a
            // tenth.
            EXPECT_EQ(n.state.range, (gui::access::Range{0, 1, 0.01, 0.1}));
        }
    EXPECT_EQ(sliders, 1);

    // Outside a shell's pass the same widgets note nothing into it.
    h.pass(frame);
    EXPECT_EQ(shell.record().published(), tree);

    // A click on the switch is an event of the pass it lands in; the next pass shows it off.
    const auto find = [&](std::string_view label) {
        // Returns a copy, so a rectangle read here stays usable after later passes. A missing
        // label fails the test but yields an empty node, and the remaining checks still run.
        for (const auto& n : *shell.record().published())
            if (n.label == label) return n;
        ADD_FAILURE() << label << " is not in the record";
        return gui::access::Node{};
    };
    const gui::Area r = find("Sound").rect;
    // Aims at the middle of the switch as the record reports it, which also ties the published
    // rectangle to where the control really takes clicks.
    h.move(ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    h.press();
    shell.pass({}, frame);
    EXPECT_FALSE(find("Sound").events.clicked) << "not on the press";
    h.release();
    shell.pass({}, frame);
    EXPECT_TRUE(find("Sound").events.clicked);
    EXPECT_FALSE(find("Mute").events.clicked);
    // The click lasts for one pass, while the state it changed stays: clicked is false again and
    // checked remains false.
    shell.pass({}, frame);
    EXPECT_FALSE(find("Sound").events.clicked);
    EXPECT_EQ(find("Sound").state.checked, false);
}

// The nodes of the last published pass with that role, in order.
std::vector<gui::access::Node> with_role(const gui::Shell& shell, Role role) {
    // The nodes are copied out, so a result can be held and compared after further passes have
    // published new ones.
    std::vector<gui::access::Node> out;
    for (const auto& n : *shell.record().published())
        if (n.role == role) out.push_back(n);
    return out;
}

// The slider rows of a Sound-like page: one row of each value kind, one of them disabled.
struct SliderPage {
    float volume = 0.5f;
    std::uint32_t size = 31;
    std::uint64_t keep = 600;
    float margin = 0.2f;
    // Written anew in each pass, in row order: Volume, Size, Keep, Margin. A true value therefore
    // speaks only of the latest pass.
    bool changed[4] = {};

    void operator()() {
        testing_support::ImguiHarness::page([&] {
            group([&](Rows& r) {
                changed[0] = r.slider_with("Volume", std::nullopt, "50%",
                                           [&] { return slider_with(volume, 0.1f, 1.0f); }).changed;
                changed[1] = r.slider_with("Size", "Bigger is easier to read", "31",
                                           [&] { return slider_with(size, 6u, 160u, true); }).changed;
                changed[2] = r.slider_with("Keep", std::nullopt, "600 ms",
                                           [&] { return slider_with(keep, 0ull, 1500ull); }).changed;
                // Only the Margin row lies between this call and its matching end, so the other
                // three stay enabled.
                ImGui::BeginDisabled();
                changed[3] = r.slider_with("Margin", std::nullopt, "20%",
                                           [&] { return slider_with(margin, 0.0f, 0.4f); }).changed;
                ImGui::EndDisabled();
            });
        });
    }
};

TEST(KitAccess, SlidersAreNamedByTheirRowsWithTheirRanges) {
    kit_test::KitHarness h;
    gui::Shell shell;
    SliderPage page;
    // The lambda refers to page, so edits and changed flags land in the object the test looks at.
    shell.pass({}, [&] { page(); });
    const auto sliders = with_role(shell, Role::slider);
    struct Want {
        const char* label;
        double value;
        gui::access::Range range;
        bool enabled;
    };
    // The float bounds are widened to double because 0.1f is not exactly 0.1. A float slider steps
    // by a hundredth of its range, so Volume moves by about 0.009 and Margin by about 0.004, while
    // the whole-number sliders step by 1.
    const Want wants[] = {
        {"Volume", 0.5, {double(0.1f), 1.0, (1.0 - double(0.1f)) / 100}, true},
        {"Size", 31, {6, 160, 1}, true},
        {"Keep", 600, {0, 1500, 1}, true},
        {"Margin", double(0.2f), {0, double(0.4f), double(0.4f) / 100}, false},
    };
    // The loop pairs sliders with rows by index, so the counts must agree before it starts.
    ASSERT_EQ(sliders.size(), std::size(wants));
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        EXPECT_EQ(sliders[i].label, wants[i].label);
        EXPECT_EQ(sliders[i].state.value, wants[i].value) << wants[i].label;
        ASSERT_TRUE(sliders[i].state.range) << wants[i].label;
        // The bounds and the step are compared with the small tolerance of EXPECT_DOUBLE_EQ, as a
        // computed step may be rounded; the value above must match exactly.
        EXPECT_DOUBLE_EQ(sliders[i].state.range->minimum, wants[i].range.minimum) << wants[i].label;
        EXPECT_DOUBLE_EQ(sliders[i].state.range->maximum, wants[i].range.maximum) << wants[i].label;
        EXPECT_DOUBLE_EQ(sliders[i].state.range->step, wants[i].range.step) << wants[i].label;
        EXPECT_EQ(sliders[i].state.enabled, wants[i].enabled) << wants[i].label;
        EXPECT_NE(sliders[i].id, 0u) << wants[i].label;
    }
}

// Requests name a control by the id it had in the first pass and wait in the record until the next
// one. The edits only arrive if the ids stay the same between the two.
TEST(KitAccess, AReadersValueEditsTheSettingInTheNextPass) {
    kit_test::KitHarness h;
    gui::Shell shell;
    SliderPage page;
    const auto frame = [&] { page(); };
    shell.pass({}, frame);
    const auto sliders = with_role(shell, Role::slider);
    ASSERT_EQ(sliders.size(), 4u);
    // Each request as a drag to that value would land: on the kind's values, in the range.
    shell.record().request({sliders[0].id, 0.75, std::nullopt});
    // Size holds whole numbers, so 7.4 ends as 7.
    shell.record().request({sliders[1].id, 7.4, std::nullopt});
    // Above the top of Keep's range of 0 to 1500, so it ends as 1500.
    shell.record().request({sliders[2].id, 2000, std::nullopt});
    shell.record().request({sliders[3].id, 0.3, std::nullopt});  // disabled: no edit
    EXPECT_EQ(page.volume, 0.5f) << "nothing happens before the pass";
    shell.pass({}, frame);
    EXPECT_EQ(page.volume, 0.75f);
    EXPECT_EQ(page.size, 7u);
    EXPECT_EQ(page.keep, 1500u);
    EXPECT_EQ(page.margin, 0.2f);
    EXPECT_TRUE(page.changed[0] && page.changed[1] && page.changed[2]) << "the page persists the edits";
    EXPECT_FALSE(page.changed[3]);
    const auto after = with_role(shell, Role::slider);
    EXPECT_EQ(after[0].state.value, 0.75) << "the record shows the new value";
    EXPECT_TRUE(after[0].events.value_changed);
    // With no request left, the changed flags must fall back to false; otherwise the page would go
    // on persisting the same edit in every pass.
    shell.pass({}, frame);
    EXPECT_FALSE(page.changed[0] || page.changed[1] || page.changed[2]) << "a request is taken once";
}

TEST(KitAccess, EntriesTitlesAndFocusReachTheRecord) {
    kit_test::KitHarness h;
    gui::Shell shell;
    std::string label = "Boxes";
    float volume = 0.5f;
    bool typed = false;
    // Zero is the toolkit's id for no control, and it makes the frame leave the focus alone.
    ImGuiID focus = 0;
    const auto frame = [&] {
        testing_support::ImguiHarness::page([&] {
            page_header("Sound");
            group([&](Rows& r) {
                // The last argument is the limit that cuts the reader's text further down: "Faces
                // and boxes" keeps its first eight characters, "Faces an".
                typed = r.text_input("Label", label, "Type here", 8);
                r.slider_with("Volume", std::nullopt, "50%", [&] { return slider_with(volume, 0.0f, 1.0f); });
            });
            // Keyboard focus set as the toolkit sets it, on a control of this window, and
            // shown as after a key.
            if (focus != 0) {
                ImGui::SetFocusID(focus, ImGui::GetCurrentWindow());
                GImGui->NavDisableHighlight = false;
            }
        });
    };
    shell.pass({}, frame);
    const auto entries = with_role(shell, Role::edit);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, "Label");
    EXPECT_EQ(entries[0].state.text, "Boxes");
    EXPECT_NE(entries[0].id, 0u);
    const auto titles = with_role(shell, Role::text);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].label, "Sound");
    EXPECT_NE(titles[0].id, 0u) << "a reader can only follow a title with an identity";
    shell.pass({}, frame);
    EXPECT_EQ(with_role(shell, Role::text).at(0).id, titles[0].id) << "the same from pass to pass";

    // A reader's text replaces the entry's, cut to its limit, as typing it would.
    shell.record().request({entries[0].id, std::nullopt, "Faces and boxes"});
    shell.pass({}, frame);
    EXPECT_EQ(label, "Faces an");
    EXPECT_TRUE(typed);
    EXPECT_EQ(with_role(shell, Role::edit).at(0).state.text, "Faces an");

    // The focused control is the one holding the toolkit's focus; nothing else is.
    const auto volume_id = with_role(shell, Role::slider).at(0).id;
    // The frame sets the focus after its controls are drawn, so the record can only be relied on a
    // pass later. The request is cleared first, so that second pass shows focus the toolkit holds
    // by itself.
    focus = volume_id;
    shell.pass({}, frame);
    focus = 0;
    shell.pass({}, frame);
    for (const auto& n : *shell.record().published()) EXPECT_EQ(n.events.focused, n.id == volume_id) << n.label;
}

}  // namespace
