// The kit without a pointer: on the configuration the window runs, Tab walks a page's controls
// in layout order, Space and Enter activate the focused one, the arrows step a focused slider,
// and a confirm dialog holds the focus while it is open.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/pass.hpp"
#include "support/imgui_harness.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/dialogs.hpp"
#include "ui/kit/kit_fixture.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/slider.hpp"

namespace {

using gui::access::Role;
using namespace ui::kit;

// A page with one of each control, and what each did.
struct Gallery {
    bool start_with_windows = false;
    // Starts at the lower end of the slider's range, so the first step up gives 0.1 + 0.009 =
    // 0.109.
    float sensitivity = 0.1f;
    std::array<std::uint8_t, 3> colour{236, 52, 110};
    // Counts activations by control. The keys are spelled exactly like the entries of `stops`,
    // because the activation test looks up the count under the label that has the focus.
    std::map<std::string, int> activated;

    // Draws the controls in the order `stops` lists them; moving a call here means moving its
    // entry there. A control's return value is true, or holds an index, in the pass that activates
    // it, and is counted at once.
    void page() {
        ImGui::SetCursorPosX(10);
        if (page_header("Sound")) ++activated["Back"];
        group([&](Rows& r) {
            if (r.toggle_if(true, "Start with Windows", std::nullopt, start_with_windows)) ++activated["Start with Windows"];
            if (r.nav("Style", "Glow")) ++activated["Style, Glow"];
            r.slider_with("Sensitivity", std::nullopt, "10%", [&] { return slider_with(sensitivity, 0.1f, 1.0f); });
            // Neither the slider nor the swatch is counted in `activated`. The tests judge them by
            // the slider's value and by whether a popup is open.
            r.color("Block colour", colour);
        });
        if (button_sized(false, "Save", true, 44, 0)) ++activated["Save"];
        ImGui::SameLine();
        if (button_sized(true, "Cancel", true, 44, 0)) ++activated["Cancel"];
        ImGui::SameLine();
        // Stands between two controls that take input, so a Tab that stopped here would show up as
        // a wrong label straight after "Cancel".
        button_sized(false, "Disabled", false, 44, 0);
        if (link("Open the logs folder")) ++activated["Open the logs folder"];
        const std::array<std::string_view, 2> borders{"None", "Solid"};
        // The result is the index of the chosen chip, or empty when none was chosen. The key is
        // put together again as "Border: None" or "Border: Solid" to match the label in `stops`.
        if (const auto chip = chips("Border", borders, 0)) ++activated[std::string("Border: ") + std::string(borders[*chip])];
        const std::array<std::string_view, 2> speeds{"Slow", "Fast"};
        if (const auto s = segmented("Speed", speeds, 0, true)) ++activated[std::string("Speed: ") + std::string(speeds[*s])];
        segmented("Rate", speeds, 0, false);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (window_button(at, ImVec2(at.x + 46, at.y + 32), 6, "Minimise", false)) ++activated["Minimise"];
        // The window button is placed by an explicit screen rectangle; this item of the same 46 by
        // 32 takes up that space in the layout.
        ImGui::Dummy(ImVec2(46, 32));
    }
};

// Passes through a shell, so the record tells which control is which.
struct Driver {
    // Members are built in the order they are declared and destroyed in reverse, so the ImGui
    // context exists before the shell and outlives it.
    kit_test::KitHarness h{kit_test::options(640, 760)};
    gui::Shell shell;
    Gallery gallery;

    // Runs the gallery's page inside the shell's pass. What the shell publishes there is what
    // focused() and the tests read afterwards, so a change in input shows up only after another
    // pass.
    void pass() {
        shell.pass({}, [&] { testing_support::ImguiHarness::page([&] { gallery.page(); }); });
    }
    // A key pressed in one pass and released in the next, as a key stroke arrives.
    void stroke(ImGuiKey key) {
        h.key(key, true);
        pass();
        h.key(key, false);
        pass();
    }
    // The label of the control that holds the focus ("slider" for the slider), or "" when none
    // does or its focus is hidden.
    std::string focused() const {
        const ImGuiContext& g = *GImGui;
        // ImGui keeps a NavId even while the focus is not displayed; NavDisableHighlight tells the
        // two apart. Both count as no focus here, since a user would see none.
        if (g.NavId == 0 || g.NavDisableHighlight) return "";
        for (const gui::access::Node& n : *shell.record().published())
            if (n.id == g.NavId) return n.role == Role::slider ? "slider" : n.label;
        // Something has the focus but is not in the published record. The answer differs from ""
        // so that a failing test shows which of the two happened.
        return "?";
    }
    // With AnyPopupId the name is ignored, so the empty string stands for whichever popup is open.
    // The tests need not know how the colour editor's popup is named.
    bool popup_open() const { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); }
};

// Every control that takes input, in layout order; the disabled ones are passed over.
const std::vector<std::string> stops{
    "Back", "Start with Windows", "Style, Glow", "slider", "Block colour", "Save", "Cancel", "Open the logs folder",
    "Border: None", "Border: Solid", "Speed: Slow", "Speed: Fast", "Minimise",
};

TEST(Keyboard, TabWalksEveryControlInLayoutOrder) {
    Driver d;
    d.pass();
    d.pass();
    EXPECT_EQ(d.focused(), "") << "no focus shown before a key is used";
    // Nothing has the focus at the start, so the first Tab must land on the first entry, and each
    // further stroke must move on by exactly one.
    for (const std::string& want : stops) {
        d.stroke(ImGuiKey_Tab);
        EXPECT_EQ(d.focused(), want);
    }
    d.stroke(ImGuiKey_Tab);
    EXPECT_EQ(d.focused(), stops.front()) << "Tab from the last control wraps to the first";
    // Shift stays held for both strokes that follow. From "Back" the first one wraps to "Minimise"
    // and the second goes to "Speed: Fast", the last entry but one.
    d.h.modifiers(false, true, false);
    d.stroke(ImGuiKey_Tab);
    EXPECT_EQ(d.focused(), stops.back()) << "Shift+Tab goes back";
    d.stroke(ImGuiKey_Tab);
    EXPECT_EQ(d.focused(), stops[stops.size() - 2]);
    EXPECT_TRUE(d.gallery.activated.empty()) << "reaching a control does not activate it";
}

TEST(Keyboard, SpaceAndEnterActivateTheFocusedControl) {
    for (const ImGuiKey key : {ImGuiKey_Space, ImGuiKey_Enter}) {
        const char* name = key == ImGuiKey_Space ? "Space" : "Enter";
        // A new driver for each key, so the counts and values start afresh and each control is
        // expected to have been activated exactly once.
        Driver d;
        d.pass();
        for (const std::string& stop : stops) {
            d.stroke(ImGuiKey_Tab);
            // Asserted because the key is pressed next: with the focus elsewhere it would activate
            // another control and every later check would mislead.
            ASSERT_EQ(d.focused(), stop) << name;
            const bool was_on = d.gallery.start_with_windows;
            const float was_value = d.gallery.sensitivity;
            d.stroke(key);
            if (stop == "Block colour") {
                EXPECT_TRUE(d.popup_open()) << name << " opens the colour editor";
                // The editor has to be closed before the loop goes on, since Tab stays inside it
                // while it is open and would never reach "Save".
                d.stroke(ImGuiKey_Escape);
                EXPECT_FALSE(d.popup_open()) << "Escape closes the colour editor";
                EXPECT_EQ(d.focused(), stop) << "the swatch has the focus back";
            } else if (stop == "slider") {
                EXPECT_EQ(d.gallery.sensitivity, was_value) << name << " does not move a slider";
            } else {
                // Exactly 1 rules out two errors at once: a key that did nothing, for which
                // operator[] creates a 0, and a key that acts both in the pass of the press and in
                // that of the release.
                EXPECT_EQ(d.gallery.activated[stop], 1) << name << " on " << stop;
                if (stop == "Start with Windows") {
                    EXPECT_NE(d.gallery.start_with_windows, was_on) << name;
                }
            }
            EXPECT_EQ(d.focused(), stop) << name << " keeps the focus on " << stop;
        }
    }
}

TEST(Keyboard, ArrowsStepTheFocusedSliderAndItShowsThePressedKnob) {
    Driver d;
    d.pass();
    while (d.focused() != "slider") {
        d.stroke(ImGuiKey_Tab);
        // "Minimise" is the last stop. Reaching it means a whole round went by without the slider,
        // so the test fails there instead of wrapping round again.
        ASSERT_NE(d.focused(), "Minimise") << "Tab never reached the slider";
    }
    d.stroke(ImGuiKey_RightArrow);
    // An arrow moves by a hundredth of the range: (1.0 - 0.1) / 100 = 0.009. The values run 0.1,
    // 0.109, 0.118 and back to 0.109.
    EXPECT_NEAR(d.gallery.sensitivity, 0.109, 1e-6);
    d.stroke(ImGuiKey_RightArrow);
    EXPECT_NEAR(d.gallery.sensitivity, 0.118, 1e-6);
    d.stroke(ImGuiKey_LeftArrow);
    EXPECT_NEAR(d.gallery.sensitivity, 0.109, 1e-6);
    EXPECT_EQ(d.focused(), "slider") << "left and right keep the focus on the slider";
    d.stroke(ImGuiKey_DownArrow);
    EXPECT_EQ(d.focused(), "Block colour") << "down leaves the slider for the row below";
}

TEST(Keyboard, PageKeysStepTenAndHomeAndEndGoToTheEnds) {
    Driver d;
    d.pass();
    while (d.focused() != "slider") {
        d.stroke(ImGuiKey_Tab);
        ASSERT_NE(d.focused(), "Minimise") << "Tab never reached the slider";
    }
    // The sensitivity runs from 0.1 to 1.0 in steps of 0.009.
    const struct {
        ImGuiKey key;
        const char* name;
        // The value expected after this stroke. The rows build on each other: a page is ten steps,
        // so 0.1 goes to 0.19, 0.28 and back to 0.19, and a page key pressed at either end leaves
        // the value there.
        float after;
    } strokes[] = {
        {ImGuiKey_PageUp, "PageUp", 0.19f},   {ImGuiKey_PageUp, "PageUp", 0.28f}, {ImGuiKey_PageDown, "PageDown", 0.19f},
        {ImGuiKey_End, "End", 1.0f},          {ImGuiKey_PageUp, "PageUp at the end", 1.0f},
        {ImGuiKey_Home, "Home", 0.1f},        {ImGuiKey_PageDown, "PageDown at the start", 0.1f},
    };
    for (const auto& k : strokes) {
        d.stroke(k.key);
        EXPECT_NEAR(d.gallery.sensitivity, k.after, 1e-6) << k.name;
        EXPECT_EQ(d.focused(), "slider") << k.name << " keeps the focus on the slider";
    }
    for (const gui::access::Node& n : *d.shell.record().published())
        if (n.role == Role::slider) {
            // The range is optional, so it has to be there before the next line reads through it.
            ASSERT_TRUE(n.state.range);
            EXPECT_NEAR(n.state.range->large_step, 0.09, 1e-9) << "readers are told the large change";
        }
}

TEST(Keyboard, ConfirmDialogTakesTheFocusAndGivesItBack) {
    kit_test::KitHarness h(kit_test::options(640, 600));
    bool reverse = false;
    bool asking = false;
    std::optional<std::uint8_t> answer;
    ImGuiID switch_id = 0;
    const auto page = [&] {
        group([&](Rows& r) {
            // The question is raised only when the switch has just been turned on; turning it off
            // raises none. This relies on the toggle having changed `reverse` by the time it
            // returns.
            if (r.toggle_if(true, "Reverse mode", std::nullopt, reverse) && reverse) asking = true;
            // GetItemID names the item submitted last, so this has to follow the toggle directly,
            // before another item is drawn.
            switch_id = ImGui::GetItemID();
        });
        if (asking) {
            const std::array<std::string_view, 1> paragraphs{"Everything but faces is covered."};
            // Called again in each pass while the question is open. It returns confirm_open until
            // the user decides; any other value is the answer, and clearing `asking` then stops
            // the dialog from being drawn.
            const std::uint8_t a = confirm("confirm-reverse", "Turn on reverse mode?", paragraphs, "Turn on");
            if (a != confirm_open) {
                answer = a;
                asking = false;
            }
        }
    };
    const auto stroke = [&](ImGuiKey key) {
        h.key(key, true);
        h.pass(page);
        h.key(key, false);
        h.pass(page);
        // One pass more than Driver::stroke runs, which gives a change of focus asked for in the
        // release pass time to take effect before the checks.
        h.pass(page);
    };
    h.pass(page);
    // The switch is the page's one control, so a single Tab reaches it and Space turns it on,
    // which raises the question.
    stroke(ImGuiKey_Tab);
    stroke(ImGuiKey_Space);
    ASSERT_TRUE(asking);
    const ImGuiContext& g = *GImGui;
    ASSERT_NE(g.NavWindow, nullptr);
    // The modal flag tells the dialog's window from the page's without the test having to know how
    // the window is named.
    EXPECT_TRUE(g.NavWindow->Flags & ImGuiWindowFlags_Modal) << "the open dialog holds the focus";
    // Tab stays inside the dialog: its two buttons and nothing of the page below.
    stroke(ImGuiKey_Tab);
    EXPECT_TRUE(g.NavWindow->Flags & ImGuiWindowFlags_Modal);
    stroke(ImGuiKey_Tab);
    EXPECT_TRUE(g.NavWindow->Flags & ImGuiWindowFlags_Modal);
    stroke(ImGuiKey_Escape);
    // Comparing with a filled optional fails both when no answer came and when the answer was
    // something other than 0.
    ASSERT_EQ(answer, std::optional<std::uint8_t>(0)) << "Escape declines";
    EXPECT_EQ(g.NavId, switch_id) << "the switch that opened the dialog has the focus again";
    EXPECT_FALSE(g.NavDisableHighlight) << "and shows it";
}

TEST(Keyboard, TheColourEditorTakesTheFocusOnItsFieldsAndEditsByKeys) {
    Driver d;
    d.pass();
    while (d.focused() != "Block colour") {
        d.stroke(ImGuiKey_Tab);
        ASSERT_NE(d.focused(), "Minimise") << "Tab never reached the swatch";
    }
    d.stroke(ImGuiKey_Enter);
    ASSERT_TRUE(d.popup_open());
    // The fields are in the tree by name, with the components as values.
    const auto node = [&](std::string_view name) -> std::optional<gui::access::Node> {
        // Returns a copy, so the caller's node does not depend on what later passes publish.
        for (const gui::access::Node& n : *d.shell.record().published())
            if (n.label == name) return n;
        return std::nullopt;
    };
    const struct {
        const char* name;
        double value;
    } fields[] = {{"Red", 236}, {"Green", 52}, {"Blue", 110}};
    for (const auto& f : fields) {
        const auto n = node(f.name);
        ASSERT_TRUE(n) << f.name << " is not in the tree";
        EXPECT_EQ(n->role, Role::slider) << f.name;
        EXPECT_EQ(n->state.value, f.value) << f.name;
    }
    // Reads the focus from the published events, as a reader of the tree would learn it, whereas
    // Driver::focused() compares ImGui's NavId.
    const auto told = [&]() -> std::string {
        for (const gui::access::Node& n : *d.shell.record().published())
            if (n.events.focused) return n.label;
        return "";
    };
    EXPECT_EQ(told(), "Red") << "the editor opens with the focus on its first field";
    // Enter types into the field; Tab takes the typed value and goes on to the next field.
    d.stroke(ImGuiKey_Enter);
    // Key and modifier are both set before the pass, so that it sees them together. Selecting
    // everything makes the digits replace 236 instead of being added to it.
    d.h.key(ImGuiKey_A, true);  // select all, as Ctrl+A
    d.h.modifiers(true, false, false);
    d.pass();
    d.h.key(ImGuiKey_A, false);
    // Ctrl has to be up before the digits arrive, because ImGui's text field ignores characters
    // while it is held.
    d.h.modifiers(false, false, false);
    d.h.text("200");
    d.pass();
    d.stroke(ImGuiKey_Tab);
    EXPECT_EQ(d.gallery.colour, (std::array<std::uint8_t, 3>{200, 52, 110}));
    EXPECT_EQ(told(), "Green");
    d.stroke(ImGuiKey_Escape);  // the typing ends, the editor stays
    EXPECT_TRUE(d.popup_open());
    // The focus is on "Green". This Tab goes to "Blue", Escape ends the typing there, and the next
    // Tab wraps to "Red".
    d.stroke(ImGuiKey_Tab);
    d.stroke(ImGuiKey_Escape);
    d.stroke(ImGuiKey_Tab);
    EXPECT_TRUE(d.popup_open()) << "Tab stays in the editor";
    EXPECT_EQ(told(), "Red") << "Tab wraps round the editor's fields";
    // Two strokes are needed: the first ends the typing in the field, the second closes the
    // editor.
    d.stroke(ImGuiKey_Escape);
    d.stroke(ImGuiKey_Escape);
    EXPECT_FALSE(d.popup_open());
    EXPECT_EQ(d.focused(), "Block colour") << "the swatch has the focus back";
    EXPECT_EQ(d.gallery.colour, (std::array<std::uint8_t, 3>{200, 52, 110}));
}

}  // namespace
