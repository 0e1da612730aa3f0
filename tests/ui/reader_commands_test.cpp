// A reader's commands on the real App: Invoke, Toggle and Select activate a control in the next
// pass as a click does (the page changes, the setting is saved, the window hides), SetFocus puts
// the keyboard focus on it and scrolls it into view, and a disabled control does nothing.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/app.hpp"
#include "ui/app_fixture.hpp"

namespace {

using gui::access::Node;
using gui::access::Request;
using gui::access::Role;
using testing_support::AppFixture;

// Searches the snapshot published last, so a caller must run a pass before it can see the effect
// of a change. With several matches the first in tree order wins, and with none the result is
// empty.
std::optional<Node> find(const AppFixture& f, const std::function<bool(const Node&)>& match) {
    const auto tree = f.shell.record().published();
    const auto it = std::find_if(tree->begin(), tree->end(), match);
    // The node is copied out, so the result doesn't depend on the local `tree`. It also keeps its
    // old values after later passes; look it up again for new ones.
    return it == tree->end() ? std::nullopt : std::optional<Node>(*it);
}

// Looks through all the recorded calls, not just the latest, so it tells something about one
// request only when it was false beforehand.
bool hidden(const AppFixture& f) {
    const auto calls = f.window->calls();
    return std::find(calls.begin(), calls.end(), "hide") != calls.end();
}

TEST(ReaderCommands, EachActsInTheNextPassAsAClickOrTheKeyboardWould) {
    // `control` picks the node to act on, and `done` must be false before the request and true
    // after it.
    struct Case {
        const char* name;
        ui::Page page;
        std::function<bool(const Node&)> control;
        Request::Act act;
        std::function<bool(AppFixture&)> done;
    };
    // The prefix is captured by value because the returned predicate runs long after this call's
    // parameter is gone.
    const auto labelled = [](std::string prefix) {
        return [prefix](const Node& n) { return n.label.starts_with(prefix); };
    };
    const Case cases[] = {
        {"Invoke on a page row", ui::Page::Home, labelled("Sound, "), Request::Act::activate,
         [](AppFixture& f) { return f.app->page() == ui::Page::Sound; }},
        {"Invoke on Back", ui::Page::Sound, labelled("Back"), Request::Act::activate,
         [](AppFixture& f) { return f.app->page() == ui::Page::Home; }},
        {"Invoke on a title-bar button", ui::Page::Home, labelled("Close to the tray"), Request::Act::activate, hidden},
        {"Invoke on a link row", ui::Page::About, labelled("Contact support"), Request::Act::activate,
         [](AppFixture& f) { return f.opened.size() == 1; }},
        {"Invoke on a swatch opens its editor", ui::Page::Border, labelled("Border colour"), Request::Act::activate,
         [](AppFixture&) { return GImGui->OpenPopupStack.Size == 1; }},
        {"Toggle on Home's switch", ui::Page::Home, labelled("Blocking is off"), Request::Act::activate,
         [](AppFixture& f) { return f.shared->blocking.load(); }},
        {"Toggle on a switch row, saved", ui::Page::Sound, labelled("Play tones while blocking"),
         Request::Act::activate,
         [](AppFixture& f) { return f.shared->settings().sound.enabled && f.saved(); }},
        {"Select on a chip", ui::Page::Border, labelled("Border: Hazard tape"), Request::Act::activate,
         [](AppFixture& f) { return f.shared->settings().profile.border == canvas::Border::Hazard; }},
        {"Select on a segment", ui::Page::Look, labelled("Shape: Circle"), Request::Act::activate,
         [](AppFixture& f) { return f.shared->settings().profile.shape == shape::Shape::Circle; }},
        {"Select on a style tile", ui::Page::Look,
         [](const Node& n) { return n.label.starts_with("Style: ") && n.state.selected == false; },
         Request::Act::activate,
         [](AppFixture& f) { return f.shared->settings().profile.style != settings::Profile::defaults().style; }},
        {"SetFocus on a page row", ui::Page::Home, labelled("Sound, "), Request::Act::focus,
         [](AppFixture& f) {
             // Two things must agree: the node published as focused and ImGui's own `NavId`. A
             // focus that was only announced, or only moved, fails.
             const auto told = find(f, [](const Node& n) { return n.events.focused; });
             return told && told->label.starts_with("Sound, ") && GImGui->NavId == told->id;
         }},
        {"SetFocus on a slider", ui::Page::Border, labelled("Thickness"), Request::Act::focus,
         [](AppFixture& f) {
             const auto told = find(f, [](const Node& n) { return n.events.focused; });
             return told && told->label == "Thickness" && GImGui->NavId == told->id;
         }},
    };
    // Each case gets a fresh fixture, so a recorded hide or an opened link can't carry over and
    // satisfy a later case.
    for (const Case& c : cases) {
        AppFixture::Options o;
        // Starting from Solid makes the choice of Hazard a real change; starting from Hazard,
        // `done` would hold too early.
        o.live.profile.border = canvas::Border::Solid;
        o.live.start_blocking = false;
        AppFixture f(o);
        // Home's switch is disabled until detection is ready, and the toggle case needs it
        // enabled.
        f.shared->detection.set(engine::DetectionState::ready("CPU"));
        f.harness.move({-100, -100});
        f.app->set_page(c.page);
        f.pass();
        f.pass();
        const auto control = find(f, c.control);
        ASSERT_TRUE(control) << c.name;
        // Without this check a case whose goal already held would pass even if the request did
        // nothing.
        ASSERT_FALSE(c.done(f)) << c.name << ": done before the reader asked";
        f.shell.record().request({control->id, std::nullopt, std::nullopt, c.act});
        // Just one pass, so an action that takes effect a pass late fails.
        f.pass();
        EXPECT_TRUE(c.done(f)) << c.name;
    }
}

// A focus a reader places, like one Tab moves, brings its control into view: a following Space
// never acts on a control the user cannot see.
TEST(ReaderCommands, SetFocusBelowTheFoldScrollsTheControlIntoView) {
    AppFixture f;
    f.harness.move({-100, -100});
    f.app->set_page(ui::Page::Censor);
    f.pass();
    f.pass();
    // `last` points into this snapshot and is still used after the later passes, so `tree` has to
    // stay in scope.
    const auto tree = f.shell.record().published();
    const auto last = std::find_if(tree->rbegin(), tree->rend(), [](const Node& n) { return n.role == Role::checkbox; });
    ASSERT_NE(last, tree->rend());
    // The test proves scrolling only if the switch starts below 860.
    ASSERT_GT(last->rect.top, 860) << "the page's last switch is in view already";
    f.shell.record().request(Request::focus(last->id));
    f.pass();
    f.pass();
    // Found again by id, since `last->rect` still holds the position from before the scroll.
    const auto now = find(f, [&](const Node& n) { return n.id == last->id; });
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->events.focused);
    // Together the two bounds want the whole control visible: a top of 830 with a bottom of 870
    // fails the second.
    EXPECT_GE(now->rect.top, 48) << "under the title bar";
    EXPECT_LE(now->rect.bottom, 860) << "below the window";
}

TEST(ReaderCommands, ADisabledControlDoesNothing) {
    // While the models load, Home's switch is disabled.
    AppFixture::Options o;
    o.live.start_blocking = false;
    AppFixture f(o);
    f.pass();
    f.pass();
    const auto control = find(f, [](const Node& n) { return n.role == Role::checkbox; });
    ASSERT_TRUE(control);
    // Confirms the starting state; on an enabled switch the checks below would test something
    // else.
    ASSERT_FALSE(control->state.enabled);
    f.shell.record().request(Request::activate(control->id));
    f.shell.record().request(Request::focus(control->id));
    f.pass();
    f.pass();
    // Blocking started off, so true here would mean that the disabled switch had acted.
    EXPECT_FALSE(f.shared->blocking.load());
    EXPECT_NE(GImGui->NavId, control->id);
}

}  // namespace
