// The kit's controls reach the window's accessibility record: a shell's pass over kit widgets
// publishes each one's role, label and state.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "gui/pass.hpp"
#include "support/imgui_harness.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/kit_fixture.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/slider.hpp"

namespace {

using gui::access::Role;
using namespace ui::kit;

TEST(KitAccess, AShellPassPublishesTheKitsControls) {
    kit_test::KitHarness h;
    gui::Shell shell;
    bool sound = true;
    bool muted = false;
    float volume = 0.25f;
    const std::array<std::string_view, 2> speeds{"Slow", "Fast"};
    const auto frame = [&] {
        testing_support::ImguiHarness::page([&] {
            group([&](Rows& r) {
                r.toggle_if(true, "Sound", std::nullopt, sound);
                r.toggle_if(false, "Mute", std::nullopt, muted);
                r.nav("Style", "Glow");
            });
            segmented("Speed", speeds, 1, true);
            slider_with(volume, 0.0f, 1.0f);
            link("Open the logs folder");
        });
    };
    shell.pass({}, frame);
    const auto tree = shell.record().published();

    struct Want {
        std::string label;
        Role role;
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
            EXPECT_EQ(n.state.value, 0.25);
        }
    EXPECT_EQ(sliders, 1);

    // Outside a shell's pass the same widgets note nothing into it.
    h.pass(frame);
    EXPECT_EQ(shell.record().published(), tree);

    // A click on the switch is an event of the pass it lands in; the next pass shows it off.
    const auto find = [&](std::string_view label) {
        for (const auto& n : *shell.record().published())
            if (n.label == label) return n;
        ADD_FAILURE() << label << " is not in the record";
        return gui::access::Node{};
    };
    const gui::Area r = find("Sound").rect;
    h.move(ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    h.press();
    shell.pass({}, frame);
    EXPECT_FALSE(find("Sound").events.clicked) << "not on the press";
    h.release();
    shell.pass({}, frame);
    EXPECT_TRUE(find("Sound").events.clicked);
    EXPECT_FALSE(find("Mute").events.clicked);
    shell.pass({}, frame);
    EXPECT_FALSE(find("Sound").events.clicked);
    EXPECT_EQ(find("Sound").state.checked, false);
}

}  // namespace
