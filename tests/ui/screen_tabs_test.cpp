// The screen chooser of a real App: which tabs it offers for which displays, how it rewrites a
// screen key that names no tab, and that a display's own profile is edited for it alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/app_fixture.hpp"
#include "ui/kit/access.hpp"
#include "ui/pages.hpp"
#include "ui/pages_fixture.hpp"

namespace {

using testing_support::AppFixture;
using ui::AppAccess;

// The key is what ties a screen to its entry in the working copy's monitors; the name is what its
// tab shows.
ui::Screen screen(std::string key, std::string name) { return ui::Screen{std::move(key), std::move(name), "", {}}; }

// The first value says whether the display is on, the second holds its own profile if it has one.
// A display without an entry is on and uses the shared profile.
settings::MonitorSettings own_profile() { return {true, settings::Profile{}}; }
settings::MonitorSettings turned_off() { return {false, std::nullopt}; }

// Draws the chooser alone, without the page around it, and records what it drew. Tests fill
// screens and the App's working copy first, then call pass(); find() and tabs() read the latest
// recorded pass.
struct Chooser {
    AppFixture f;
    std::vector<ui::Screen> screens;
    pages_test::Recorder rec;

    void pass() {
        rec.begin();
        f.harness.pass([&] { f.app->screen_tabs(screens); });
        rec.end();
    }
    // Clicks the middle of the control as it was last drawn, so a pass must have run before. Press
    // and release each get a pass of their own, because ImGui takes input in once per frame and a
    // button normally acts on the release. A missing label ends only this helper, not the calling
    // test.
    void click(std::string_view label) {
        // Points into the recorder's nodes, which the next pass replaces, so it is used only
        // before that pass.
        const auto* n = find(label);
        ASSERT_NE(n, nullptr) << label;
        f.harness.move({(n->min.x + n->max.x) / 2, (n->min.y + n->max.y) / 2});
        f.harness.press();
        pass();
        f.harness.release();
        pass();
    }
    const pages_test::Seen* find(std::string_view label) const {
        for (const auto& n : rec.nodes)
            if (n.label == label) return &n;
        return nullptr;
    }
    // The tab labels drawn in the last pass, in order.
    std::vector<std::string> tabs() const {
        std::vector<std::string> out;
        // The prefix is 17 characters long with its trailing space, so "Active monitors: Right"
        // yields "Right". The link to the monitor settings lacks the prefix and is left out.
        for (const auto& n : rec.nodes)
            if (n.label.starts_with("Active monitors: ")) out.push_back(n.label.substr(17));
        return out;
    }
};

TEST(ScreenTabs, TabsAndTheKeyTheyLeave) {
    // An absent key stands for the shared profile. The rows show the rule: a key is kept only if
    // it names a display that is on and has its own profile. Otherwise it falls back to the shared
    // profile if some display uses it, else to the first own profile: with k1 and k2 both on their
    // own, no key becomes "k1". A single choice still sets the key but draws no chooser.
    const struct {
        const char* name;
        std::vector<ui::Screen> screens;
        std::map<std::string, settings::MonitorSettings> monitors;
        std::optional<std::string> key_before;
        std::vector<std::string> tabs;  // empty: no chooser drawn
        std::optional<std::string> key_after;
    } cases[] = {
        {"no displays", {}, {}, std::nullopt, {}, std::nullopt},
        {"no displays, a stale key", {}, {{"k1", own_profile()}}, "k1", {}, std::nullopt},
        {"one display, no entry", {screen("k1", "Left")}, {}, std::nullopt, {}, std::nullopt},
        {"one display with its own profile", {screen("k1", "Left")}, {{"k1", own_profile()}}, std::nullopt, {}, "k1"},
        {"shared and own", {screen("k1", "Left"), screen("k2", "Right")}, {{"k2", own_profile()}}, std::nullopt,
         {"Shared", "Right"}, std::nullopt},
        {"the own tab kept", {screen("k1", "Left"), screen("k2", "Right")}, {{"k2", own_profile()}}, "k2",
         {"Shared", "Right"}, "k2"},
        {"a vanished display's key", {screen("k1", "Left"), screen("k2", "Right")}, {{"k2", own_profile()}}, "gone",
         {"Shared", "Right"}, std::nullopt},
        {"the selected display turned off", {screen("k1", "Left"), screen("k2", "Right"), screen("k3", "Top")},
         {{"k2", own_profile()}, {"k3", {false, settings::Profile{}}}}, "k3", {"Shared", "Right"}, std::nullopt},
        {"two own profiles, no shared display", {screen("k1", "Left"), screen("k2", "Right")},
         {{"k1", own_profile()}, {"k2", own_profile()}}, std::nullopt, {"Left", "Right"}, "k1"},
        {"every display off", {screen("k1", "Left"), screen("k2", "Right")}, {{"k1", turned_off()}, {"k2", turned_off()}},
         "k2", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new App for each row, so no key or recorded node carries over from the row before.
        Chooser ch;
        ch.screens = c.screens;
        ch.f.app->working().monitors = c.monitors;
        AppAccess::screen_key(*ch.f.app) = c.key_before;
        ch.pass();
        EXPECT_EQ(ch.tabs(), c.tabs) << c.name;
        EXPECT_EQ(AppAccess::screen_key(*ch.f.app), c.key_after) << c.name;
        // The link belongs to the chooser: it is drawn exactly when the tabs are.
        EXPECT_EQ(ch.find("Monitor settings") != nullptr, !c.tabs.empty()) << c.name;
    }
}

TEST(ScreenTabs, PickingATabAndTheMonitorsLink) {
    Chooser ch;
    ch.screens = {screen("k1", "Left"), screen("k2", "Right")};
    // Left has no entry and so uses the shared profile, which makes Shared the tab selected at the
    // start.
    ch.f.app->working().monitors = {{"k2", own_profile()}};
    ch.pass();
    EXPECT_EQ(ch.find("Active monitors: Shared")->selected, true);
    ch.click("Active monitors: Right");
    EXPECT_EQ(AppAccess::screen_key(*ch.f.app), "k2");
    ch.pass();
    EXPECT_EQ(ch.find("Active monitors: Right")->selected, true);
    ch.click("Monitor settings");
    EXPECT_EQ(ch.f.app->page(), ui::Page::Monitors);
    EXPECT_EQ(AppAccess::screen_key(*ch.f.app), "k2") << "changing the page keeps the key";
}

TEST(ScreenTabs, ADisplaysOwnProfileIsEditedForItAlone) {
    Chooser ch;
    ch.screens = {screen("k1", "Left"), screen("k2", "Right"), screen("k3", "Top")};
    // Two displays with equal own profiles, so that an edit reaching the wrong one would show, and
    // Left to keep the shared profile in use.
    ch.f.app->working().monitors = {{"k2", own_profile()}, {"k3", own_profile()}};
    ch.f.app->commit(false);
    ch.pass();
    ch.click("Active monitors: Right");
    ASSERT_EQ(AppAccess::screen_key(*ch.f.app), "k2");

    // The pages edit the profile the key names; the exchange carries it to the engine.
    settings::Profile& edited = *ch.f.app->working().monitors.at(*AppAccess::screen_key(*ch.f.app)).custom;
    // Brings an ImGui context of its own for drawing the page, which is why the chooser's context
    // is made current again before the commit.
    pages_test::Pages page;
    page.run([&] { ui::pages::censor(edited, false); });
    ASSERT_TRUE(page.click_on("Male chest", [&] { ui::pages::censor(edited, false); }));
    ImGui::SetCurrentContext(ch.f.harness.context());
    ch.f.app->commit(false);

    // Read back from the shared state and not from the working copy, so the checks cover the
    // commit as well as the edit.
    const settings::Settings live = ch.f.shared->settings();
    const settings::Profile untouched;
    EXPECT_NE(live.monitors.at("k2").custom->parts, untouched.parts) << "the chosen display's profile changed";
    // Comparing an optional with a plain profile is false when the optional is empty, so this also
    // proves that k3 still has a profile of its own.
    EXPECT_EQ(live.monitors.at("k3").custom, untouched) << "the other display's own profile did not";
    EXPECT_EQ(live.profile, untouched) << "nor did the shared profile";
}

// What the page dispatch does for a per-screen page, without it: the page over the working
// copy's shared profile, then the exchange of that pass.
TEST(ScreenTabs, OpeningEveryPageSavesNothing) {
    AppFixture f;
    bool confirmation_open = false;
    // All six pages are drawn in one pass over the same profile, so a control that writes back a
    // rounded or clamped value while being drawn would leave a trace.
    const auto pages = [&] {
        settings::Profile& p = f.app->working().profile;
        ui::pages::censor(p, false);
        ui::pages::look(p, ui::AppAccess::previews(*f.app));
        ui::pages::border(p);
        ui::pages::reverse(p, confirmation_open);
        ui::pages::filters(p);
        ui::pages::performance(p, false, 255, std::nullopt, {});
    };
    // Repeated because a control may write only on a later pass, once its layout or state from the
    // first one exists; each commit would pick such a change up.
    for (int i = 0; i < 3; ++i) {
        f.harness.pass(pages);
        f.app->commit(false);
    }
    EXPECT_FALSE(f.app->dirty());
    EXPECT_FALSE(f.saved()) << "settings.json was written";
    EXPECT_EQ(f.shared->settings(), settings::Settings::defaults());
}

// Commas separate the names except before the last, which gets "and" with no comma: A, B, C reads
// "A, B and C". An empty list still yields words that fit into a sentence.
TEST(ScreenTabs, ScreensSentence) {
    const struct {
        std::vector<std::string> names;
        const char* sentence;
    } cases[] = {
        {{}, "no screen"},
        {{"A"}, "A"},
        {{"A", "B"}, "A and B"},
        {{"A", "B", "C"}, "A, B and C"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::pages::screens_sentence(c.names), c.sentence);
}

}  // namespace
