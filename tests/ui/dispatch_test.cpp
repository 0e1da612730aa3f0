// The page dispatch of the per-screen pages, read through the Performance page: which profile
// it edits, and what the engine's display records add up to (the speed level the displays
// agree on, the largest hold, the "Right now" lines while censoring is on).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/monitor_stats.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"
#include "ui/page_recorder.hpp"

namespace {

using testing_support::AppFixture;
using Access = ui::AppAccess;

engine::MonitorStats display(std::string key, std::string name, std::uint8_t speed, std::uint32_t hold) {
    engine::MonitorStats s;
    s.key = std::move(key);
    s.name = std::move(name);
    s.speed = speed;
    s.hold_ms = hold;
    return s;
}

// How far the content of the page's scroll area reached in the last pass.
float page_height() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    std::optional<float> height;
    for (const ImGuiWindow* w : g.Windows) {
        constexpr ImGuiWindowFlags area = ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoBackground |
                                          ImGuiWindowFlags_AlwaysUseWindowPadding;
        if (!w->Active || (w->Flags & area) != area) continue;
        EXPECT_FALSE(height.has_value()) << "one scroll area a pass";
        height = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
    }
    EXPECT_TRUE(height.has_value()) << "no scroll area drawn";
    return height.value_or(0);
}

TEST(Dispatch, PerScreenPagesGetTheEditedProfileAndItsDisplays) {
    struct Case {
        const char* name;
        std::optional<std::string> key;
        bool blocking;
        bool gpu;
        std::uint8_t third_speed;  // the level the third display reports
        bool own;                  // the page edits B's own profile, not the shared one
        const char* speed;         // the segment shown selected; none: none selected
        bool hold_note;            // a display of the profile holds boxes longer than the page's hold
        int lines;                 // "Right now" lines
    };
    const Case cases[] = {
        {"shared, blocking", {}, true, true, 255, false, "Medium", true, 2},
        {"shared, not blocking", {}, false, true, 255, false, "Medium", true, 0},
        {"shared, levels differ", {}, true, true, 0, false, nullptr, true, 2},
        {"shared, locked", {}, true, false, 255, false, "Low", true, 2},
        {"own", "B", true, true, 255, true, "High", false, 1},
        {"own, not blocking", "B", false, true, 255, true, "High", false, 0},
        // The chooser falls back to the shared profile for a key without a profile of its own.
        {"no own profile", "A", true, true, 255, false, "Medium", true, 2},
        {"gone", "gone", true, true, 255, false, "Medium", true, 2},
    };
    // What each drawn case's facts added to the page's height.
    std::vector<std::pair<const Case*, float>> added;
    for (const Case& c : cases) {
        AppFixture::Options o;
        o.live.start_blocking = c.blocking;
        o.live.gpu = c.gpu;
        o.live.monitors["B"] = {true, o.live.profile};
        AppFixture f(o);
        const auto stats = [&](std::uint32_t hold) {
            f.shared->stats.set({display("A", "Left", 1, hold), display("B", "Right", 2, 0),
                                 display("C", "Third", c.third_speed, 0)});
        };
        stats(900);
        f.app->set_page(ui::Page::Performance);
        Access::screen_key(*f.app) = c.key;
        pages_test::Recorder rec;
        f.pass();
        pages_test::recorded_pass(f, rec);
        const float height = page_height();
        EXPECT_TRUE(rec.has("Active monitors: Shared")) << c.name << ": the screen chooser";
        ASSERT_TRUE(rec.has("Choose automatically")) << c.name;
        for (const char* level : {"Low", "Medium", "High"}) {
            const pages_test::Seen* segment = rec.find(std::string("Speed: ") + level);
            ASSERT_NE(segment, nullptr) << c.name;
            EXPECT_EQ(segment->selected.value_or(false), c.speed && std::string_view(c.speed) == level)
                << c.name << " " << level;
        }

        // Without the holds and with censoring off the page loses just the note and the lines.
        stats(0);
        f.shared->blocking.store(false);
        f.pass();
        f.pass();
        added.emplace_back(&c, height - page_height());

        // The toggle edits the chosen profile, which the engine has after the commit.
        ASSERT_TRUE(pages_test::click(f, rec, "Choose automatically")) << c.name;
        f.pass();
        const settings::Settings live = f.shared->settings();
        const bool shared_auto = live.profile.auto_speed;
        const bool own_auto = live.monitors.at("B").custom->auto_speed;
        const bool edits = c.gpu;  // locked, the toggle is off limits
        EXPECT_EQ(shared_auto, !(edits && !c.own)) << c.name;
        EXPECT_EQ(own_auto, !(edits && c.own)) << c.name;
    }
    for (const auto& [c, extra] : added) {
        EXPECT_EQ(extra > 0.5f, c->hold_note || c->lines > 0) << c->name << " added " << extra;
        for (const auto& [d, other] : added) {
            if (c->hold_note == d->hold_note && c->lines == d->lines) {
                EXPECT_LT(std::abs(extra - other), 0.5f) << c->name << " / " << d->name;
            }
            if (c->hold_note == d->hold_note && c->lines > d->lines) {
                EXPECT_GT(extra, other + 10) << c->name << " has more lines than " << d->name;
            }
            if (c->hold_note && !d->hold_note && c->lines == d->lines) {
                EXPECT_GT(extra, other + 10) << c->name << " has the hold note, " << d->name << " not";
            }
        }
    }
}

// A click on the reverse mode switch of the last recorded pass (the page's title has its name too).
bool click_reverse_switch(AppFixture& f, pages_test::Recorder& rec) {
    for (const pages_test::Seen& n : rec.nodes()) {
        if (n.label != "Reverse mode" || n.role != gui::access::Role::checkbox) continue;
        const ImVec2 at((n.min.x + n.max.x) / 2, (n.min.y + n.max.y) / 2);
        rec.clear(f);
        f.click(at);
        return true;
    }
    return false;
}

// The reverse mode dialog answers for the profile it was opened for. When the pages come to
// edit another one while it is open, it closes unanswered, and the page takes input again.
TEST(Dispatch, TheReverseModeDialogClosesWhenItsProfileIsNoLongerEdited) {
    struct Case {
        const char* name;
        std::optional<std::string> key;  // whose profile the dialog is opened for
        void (*change)(AppFixture&);
        std::optional<std::string> key_after;  // whose profile the page edits then
    };
    const Case cases[] = {
        {"its display unplugged", "B", [](AppFixture& f) { f.shared->stats.set({display("A", "Left", 255, 0)}); },
         std::nullopt},
        {"its display's own profile dropped by the engine", "B",
         [](AppFixture& f) {
             f.shared->write_settings([](settings::Settings& s) { s.monitors["B"].custom.reset(); });
             f.shared->settings_rev.fetch_add(1);
         },
         std::nullopt},
        {"the shared profile's display unplugged", std::nullopt,
         [](AppFixture& f) { f.shared->stats.set({display("B", "Right", 255, 0)}); }, "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture::Options o;
        o.live.monitors["B"] = {true, o.live.profile};
        AppFixture f(o);
        f.shared->stats.set({display("A", "Left", 255, 0), display("B", "Right", 255, 0)});
        f.app->set_page(ui::Page::Reverse);
        Access::screen_key(*f.app) = c.key;
        pages_test::Recorder rec;
        f.pass();
        pages_test::recorded_pass(f, rec);
        ASSERT_TRUE(click_reverse_switch(f, rec));
        f.pass();
        ASSERT_TRUE(rec.has("Turn it on")) << "the dialog opened";

        c.change(f);
        pages_test::recorded_pass(f, rec);
        pages_test::recorded_pass(f, rec);
        EXPECT_EQ(Access::screen_key(*f.app), c.key_after);
        EXPECT_FALSE(rec.has("Turn it on")) << "the dialog closed";
        EXPECT_FALSE(Access::page_confirmation_open(*f.app));
        EXPECT_FALSE(f.shared->settings().profile.reverse);

        // The page answers the pointer at once, and the dialog opens for the profile now edited.
        ASSERT_TRUE(click_reverse_switch(f, rec));
        f.pass();
        ASSERT_TRUE(rec.has("Turn it on")) << "the switch took the click";
        ASSERT_TRUE(pages_test::click(f, rec, "Turn it on"));
        f.pass();
        const settings::Settings live = f.shared->settings();
        const bool own = c.key_after.has_value();
        EXPECT_EQ(live.profile.reverse, !own);
        if (live.monitors.at("B").custom) {
            EXPECT_EQ(live.monitors.at("B").custom->reverse, own);
        }
    }
}

}  // namespace
