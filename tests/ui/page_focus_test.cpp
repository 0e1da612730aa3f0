// Where the keyboard focus goes when the page changes: into the page the user arrives at (its
// back button; on Home the row of the page left), never to the title bar, whose buttons hide
// the window; and a reader is told the focus only where it is drawn.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/monitor_stats.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"

namespace {

using gui::access::Node;
using gui::access::Request;
using gui::access::Role;
using testing_support::AppFixture;
using testing_support::display;

// Two displays, the second with a profile of its own, so Home shows the screen chooser and its
// link to the Monitors page.
AppFixture::Options two_displays() {
    AppFixture::Options o;
    o.height = 1400;  // Home whole, so a click reaches every row
    o.live.monitors["B"] = {true, o.live.profile};
    return o;
}

class Window {
  public:
    Window() : f(two_displays()) {
        f.shared->stats.set({display("A", "Left"), display("B", "Right")});
        f.harness.move({-100, -100});
        f.pass();
        f.pass();
    }

    std::optional<Node> find(const std::function<bool(const Node&)>& match) const {
        const auto tree = f.shell.record().published();
        const auto it = std::find_if(tree->begin(), tree->end(), match);
        return it == tree->end() ? std::nullopt : std::optional<Node>(*it);
    }
    std::optional<Node> named(std::string_view prefix) const {
        return find([&](const Node& n) { return n.label.starts_with(prefix); });
    }
    // The focus as a reader is told it: where it is drawn.
    std::optional<Node> told() const { return find([](const Node& n) { return n.events.focused; }); }
    ImGuiID focus() const { return GImGui->NavId; }

    void stroke(ImGuiKey key) {
        f.harness.key(key, true);
        f.pass();
        f.harness.key(key, false);
        f.pass();
    }
    // Presses Tab until a reader hears the focus on a control whose label starts with `prefix`.
    bool tab_to(std::string_view prefix) {
        for (int i = 0; i < 60; ++i) {
            stroke(ImGuiKey_Tab);
            if (const auto now = told(); now && now->label.starts_with(prefix)) return true;
        }
        return false;
    }
    bool click(std::string_view prefix, int button = 0) {
        const auto n = named(prefix);
        if (!n) return false;
        const ImVec2 at((n->rect.left + n->rect.right) / 2, (n->rect.top + n->rect.bottom) / 2);
        f.harness.move(at);
        f.harness.press(button);
        f.pass();
        f.harness.release(button);
        f.pass();
        f.harness.move({-100, -100});
        f.pass();
        return true;
    }
    ImGuiID id_of(std::string_view prefix) const {
        const auto n = named(prefix);
        return n ? n->id : 0;
    }
    bool hidden() const {
        const auto calls = f.window->calls();
        return std::find(calls.begin(), calls.end(), "hide") != calls.end();
    }

    AppFixture f;
};

TEST(PageFocus, EveryPageChangePutsTheFocusInsideTheArrivingPage) {
    struct Case {
        const char* name;
        std::function<bool(Window&)> change;
        ui::Page page;
        const char* focus;  // the control focused after the change
        bool shown;         // drawn (and told to a reader), as after key use
    };
    const auto open_by_enter = [](Window& w) {
        if (!w.tab_to("Sound, ")) return false;
        w.stroke(ImGuiKey_Enter);
        return true;
    };
    const Case cases[] = {
        {"Enter on a row", open_by_enter, ui::Page::Sound, "Back", true},
        {"a click on a row", [](Window& w) { return w.click("Sound, "); }, ui::Page::Sound, "Back", false},
        {"Enter on the chooser's link",
         [](Window& w) {
             if (!w.tab_to("Monitor settings")) return false;
             w.stroke(ImGuiKey_Enter);
             return true;
         },
         ui::Page::Monitors, "Back", true},
        {"Space on Back",
         [&](Window& w) {
             if (!open_by_enter(w)) return false;
             w.stroke(ImGuiKey_Space);
             return true;
         },
         ui::Page::Home, "Sound, ", true},
        {"Escape",
         [&](Window& w) {
             if (!open_by_enter(w)) return false;
             w.stroke(ImGuiKey_Escape);
             return true;
         },
         ui::Page::Home, "Sound, ", true},
        {"Escape while typing in an entry",
         [](Window& w) {
             w.f.app->set_page(ui::Page::Border);
             w.f.pass();
             if (!w.tab_to("Text 1")) return false;
             w.f.harness.text("a");
             w.f.pass();
             w.stroke(ImGuiKey_Escape);
             return true;
         },
         ui::Page::Home, "Border and text, ", true},
        {"a click on Back",
         [](Window& w) { return w.click("Sound, ") && w.click("Back"); }, ui::Page::Home, "Sound, ", false},
        {"the pointer's back button",
         [](Window& w) { return w.click("Sound, ") && w.click("Play tones while blocking", 3); }, ui::Page::Home,
         "Sound, ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        ASSERT_TRUE(c.change(w));
        w.f.pass();
        ASSERT_EQ(w.f.app->page(), c.page);
        EXPECT_EQ(w.focus(), w.id_of(c.focus)) << "the focus is not on " << c.focus;
        const auto told = w.told();
        if (c.shown) {
            ASSERT_TRUE(told);
            EXPECT_TRUE(told->label.starts_with(c.focus)) << told->label;
        } else {
            EXPECT_FALSE(told) << "a reader is told the hidden focus is on " << told->label;
        }
        // The next Tab goes on inside the page, not to the title bar.
        w.stroke(ImGuiKey_Tab);
        const auto next = w.told();
        ASSERT_TRUE(next);
        EXPECT_NE(next->label, "Minimise");
        EXPECT_NE(next->label, "Close to the tray");
        // Enter and Space on whatever holds the focus never hide the window.
        for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Space, ImGuiKey_Enter}) {
            w.stroke(key);
            EXPECT_FALSE(w.hidden()) << "the window hid";
        }
    }
}

// A window hidden or minimised from the keyboard and shown again (the tray's open, a second
// start) has no focus drawn, as when it first opened, and none on the title bar: the next Enter
// does nothing and the next Tab goes into the page.
TEST(PageFocus, AWindowShownAgainKeepsNoFocusOnTheTitleBar) {
    struct Case {
        const char* name;
        const char* button;
        ui::Page page;
        std::function<void(testing_support::RecordingWindow&, bool away)> report;
        bool pass_while_away;  // the window makes a pass while out of sight
    };
    const auto hidden = [](testing_support::RecordingWindow& win, bool away) { win.shown = !away; };
    const auto iconic = [](testing_support::RecordingWindow& win, bool away) { win.iconic = away; };
    const Case cases[] = {
        {"closed to the tray", "Close to the tray", ui::Page::Home, hidden, true},
        {"closed to the tray from a page", "Close to the tray", ui::Page::Sound, hidden, true},
        {"closed, no pass until shown", "Close to the tray", ui::Page::Home, hidden, false},
        {"minimised", "Minimise", ui::Page::Home, iconic, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        c.report(*w.f.window, false);
        w.f.app->set_page(c.page);
        w.f.pass();
        ASSERT_TRUE(w.tab_to(c.button));
        w.stroke(ImGuiKey_Space);
        const std::size_t calls = w.f.window->calls().size();
        ASSERT_EQ(calls, 1u);
        if (c.pass_while_away) {
            c.report(*w.f.window, true);
            w.f.pass();
        }
        c.report(*w.f.window, false);
        w.f.pass();
        w.f.pass();
        EXPECT_EQ(w.f.app->page(), c.page);
        for (const char* button : {"Minimise", "Close to the tray"}) EXPECT_NE(w.focus(), w.id_of(button)) << button;
        EXPECT_FALSE(w.told()) << "a focus is drawn on " << w.told()->label;
        for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Space}) w.stroke(key);
        EXPECT_EQ(w.f.window->calls().size(), calls) << "a key hid or minimised the window again";
        EXPECT_EQ(w.f.app->page(), c.page);
        w.stroke(ImGuiKey_Tab);
        const auto next = w.told();
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->label.starts_with(c.page == ui::Page::Home ? "Active monitors" : "Back")) << next->label;
    }
}

// A fresh window draws no focus, so a reader is told none (the toolkit picks a first control
// of a new window but shows it only once a key is used); the first Tab shows it.
TEST(PageFocus, AFreshWindowTellsAReaderNoFocusUntilAKeyIsUsed) {
    Window w;
    EXPECT_FALSE(w.told()) << w.told()->label;
    w.stroke(ImGuiKey_Tab);
    EXPECT_TRUE(w.told());
}

// The title bar's buttons are reached by Tab and Shift+Tab alone: the page keys and the arrows
// move among the page's controls, and Escape on Home leaves the focus where it was.
TEST(PageFocus, PageKeysArrowsAndEscapeOnHomeKeepTheFocusInsideThePage) {
    struct Case {
        const char* name;
        ui::Page page;
        const char* from;   // the control focused by Tab first
        ImGuiKey key;
        const char* after;  // the control focused after the key; null: any of the page's
    };
    const Case cases[] = {
        {"PageUp on Home", ui::Page::Home, "Sound, ", ImGuiKey_PageUp, nullptr},
        {"PageUp from a page", ui::Page::Censor, "Mouth", ImGuiKey_PageUp, nullptr},
        {"Up from Back", ui::Page::Sound, "Back", ImGuiKey_UpArrow, "Back"},
        {"Escape on Home", ui::Page::Home, "Sound, ", ImGuiKey_Escape, "Sound, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.f.app->set_page(c.page);
        w.f.pass();
        ASSERT_TRUE(w.tab_to(c.from));
        w.stroke(c.key);
        w.f.pass();
        EXPECT_EQ(w.f.app->page(), c.page);
        const auto told = w.told();
        ASSERT_TRUE(told) << "no control is focused";
        EXPECT_EQ(w.focus(), told->id);
        EXPECT_NE(told->label, "Minimise");
        EXPECT_NE(told->label, "Close to the tray");
        if (c.after) {
            EXPECT_TRUE(told->label.starts_with(c.after)) << told->label;
        }
        w.stroke(ImGuiKey_Enter);
        EXPECT_FALSE(w.hidden()) << "the window hid";
    }
    // Tab and Shift+Tab still reach them.
    Window w;
    EXPECT_TRUE(w.tab_to("Minimise"));
    w.f.harness.modifiers(false, true, false);
    EXPECT_TRUE(w.tab_to("Close to the tray"));
    w.f.harness.modifiers(false, false, false);
}

// A focused control that goes away hands the focus to the nearest one still there, the one
// before it in Tab order, drawn and told to readers; Shift+Tab goes back from there.
TEST(PageFocus, AFocusedControlThatGoesAwayLeavesTheFocusOnTheOneBeforeIt) {
    struct Case {
        const char* name;
        ui::Page page;
        std::function<void(settings::Settings&)> arrange;
        const char* from;  // the control that has the focus when it goes
        std::function<void(Window&)> remove;
        const char* after;  // the start of the label of the control that has it then
    };
    const auto reverse_on = [](settings::Settings& s) { s.profile.reverse = true; };
    const Case cases[] = {
        {"reverse mode turned off by its hotkey", ui::Page::Reverse, reverse_on, "Ring text size",
         [](Window& w) { w.f.shared->reverse_off(); }, "Reverse mode"},
        {"a switch that hides its options", ui::Page::Reverse, reverse_on, "Ring text size",
         [](Window& w) { w.f.shell.record().request(Request::activate(w.id_of("Mark the openings"))); },
         "Mark the openings"},
        {"a text row removed", ui::Page::Border, [](settings::Settings& s) { s.profile.texts = {"a", "b"}; },
         "Text 3",
         [](Window& w) { w.f.shell.record().request({w.id_of("Text 2"), std::nullopt, "", Request::Act::set}); },
         "Text 2"},
        {"a display that goes away", ui::Page::Monitors, [](settings::Settings&) {}, "Right: Own",
         [](Window& w) { w.f.shared->stats.set({display("A", "Left")}); }, "Left: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        c.arrange(w.f.app->working());
        w.f.app->set_page(c.page);
        w.f.pass();
        ASSERT_TRUE(w.tab_to(c.from));
        c.remove(w);
        // A change a reader or the engine makes reaches the page in the next pass, the focus
        // the pass after.
        for (int i = 0; i < 3; ++i) w.f.pass();
        ASSERT_FALSE(w.named(c.from)) << c.from << " is still there";
        const auto told = w.told();
        if (!told) {
            ADD_FAILURE() << "no control is focused";
            continue;
        }
        EXPECT_EQ(w.focus(), told->id);
        EXPECT_TRUE(told->label.starts_with(c.after)) << told->label;
        w.f.harness.modifiers(false, true, false);
        w.stroke(ImGuiKey_Tab);
        w.f.harness.modifiers(false, false, false);
        const auto previous = w.told();
        if (!previous) {
            ADD_FAILURE() << "no control is focused after Shift+Tab";
            continue;
        }
        EXPECT_NE(previous->id, told->id);
        EXPECT_NE(previous->label, "Minimise");
        EXPECT_NE(previous->label, "Close to the tray");
    }
}

TEST(PageFocus, EscapeInTheColourEditorClosesTheEditorAlone) {
    Window w;
    w.f.app->working().profile.border = canvas::Border::Solid;
    w.f.app->set_page(ui::Page::Border);
    w.f.pass();
    ASSERT_TRUE(w.tab_to("Border colour"));
    w.stroke(ImGuiKey_Enter);
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    ASSERT_TRUE(w.told());
    EXPECT_EQ(w.told()->label, "Red") << "the editor opens with the focus on its first field";
    w.stroke(ImGuiKey_Escape);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    EXPECT_EQ(w.f.app->page(), ui::Page::Border) << "the first Escape left the page";
    ASSERT_TRUE(w.told());
    EXPECT_EQ(w.told()->label, "Border colour") << "the swatch has the focus back";
    w.stroke(ImGuiKey_Escape);
    EXPECT_EQ(w.f.app->page(), ui::Page::Home) << "a second Escape goes Home";
    for (const ImGuiKey key : {ImGuiKey_Space, ImGuiKey_Enter}) {
        w.stroke(key);
        EXPECT_FALSE(w.hidden()) << "the window hid";
    }
}

TEST(DialogFocus, ADialogOpensWithTheFocusOnCancelAndReadersSeeItAlone) {
    struct Case {
        const char* name;
        ui::Page page;
        const char* opener;  // the control that opens the dialog
        const char* title;
        const char* paragraph;
        std::function<bool(const Window&)> changed;  // what the dialog would change
    };
    const Case cases[] = {
        {"reset", ui::Page::Settings, "Reset all settings", "Reset all settings?", "Every screen goes back",
         [](const Window& w) { return w.named("Settings are back to their defaults.").has_value(); }},
        {"reverse mode", ui::Page::Reverse, "Reverse mode", "Turn on reverse mode?", "It covers your whole screen",
         [](const Window& w) { return w.f.shared->settings().profile.reverse; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.f.app->set_page(c.page);
        w.f.pass();
        ASSERT_TRUE(w.tab_to(c.opener));
        w.stroke(ImGuiKey_Enter);
        w.f.pass();
        ASSERT_TRUE(w.named(c.title)) << "the title is not in the tree";
        ASSERT_TRUE(w.named(c.paragraph)) << "the paragraph is not in the tree";
        for (const char* behind : {"Back", c.opener, "Close to the tray", "Pixelshroud"})
            EXPECT_FALSE(w.find([&](const Node& n) { return n.label == behind; })) << behind << " is behind the dialog";
        const auto told = w.told();
        ASSERT_TRUE(told);
        EXPECT_EQ(told->label, "Cancel");
        EXPECT_EQ(w.focus(), told->id);
        // An Enter meant for the page behind declines.
        w.stroke(ImGuiKey_Enter);
        w.f.pass();
        EXPECT_FALSE(w.named(c.title)) << "the dialog is still open";
        EXPECT_FALSE(c.changed(w)) << "the dialog made its change";
        EXPECT_TRUE(w.named("Back")) << "the page is back in the tree";
    }
}

}  // namespace

// Focus rings a person can find: Home's switch is ringed clear of its disc, and the back
// button, which reaches into the page margin past the page's clipping, is ringed whole (its
// left side as bright as its right, a point in from each edge).
TEST(PageFocus, TheFocusRingsOfHomesSwitchAndTheBackButtonAreClearAndWhole) {
    Window w;
    const auto bright = [](const testing_support::Bitmap& frame, float x, float y) {
        return frame.green(static_cast<int>(x), static_cast<int>(y)) > 0xC0;
    };
    w.f.shared->detection.set(engine::DetectionState::ready(std::string(engine::gpu_provider)));
    w.f.pass();
    ASSERT_TRUE(w.tab_to("Blocking is "));
    const auto power = w.told();
    const float cx = (power->rect.left + power->rect.right) / 2;
    EXPECT_TRUE(bright(w.f.harness.render(), cx, power->rect.top - 4)) << "no ring just outside the switch's disc";

    ASSERT_TRUE(w.tab_to("Sound, "));
    w.stroke(ImGuiKey_Enter);
    ASSERT_EQ(w.f.app->page(), ui::Page::Sound);
    const auto back = w.told();
    ASSERT_TRUE(back && back->label == "Back");
    const testing_support::Bitmap frame = w.f.harness.render();
    const float mid = (back->rect.top + back->rect.bottom) / 2;
    EXPECT_TRUE(bright(frame, back->rect.right - 2, mid)) << "no ring on the right of Back";
    EXPECT_TRUE(bright(frame, back->rect.left + 1, mid)) << "Back's ring is clipped on the left";
}
