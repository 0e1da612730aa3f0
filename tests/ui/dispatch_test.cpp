// The page dispatch of the per-screen pages, read through the stand-ins of their contents:
// which profile they edit and what the engine's display records add up to.
#include <gtest/gtest.h>

#include "engine/monitor_stats.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"
#include "ui/screen_standins.hpp"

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

TEST(Dispatch, PerScreenPagesGetTheEditedProfileAndItsDisplays) {
    settings::Profile own;
    own.pixel_size = 99;
    struct Case {
        const char* name;
        std::optional<std::string> key;
        bool blocking;
        bool drawn;
        std::uint8_t speed;
        std::optional<std::uint32_t> hold;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"shared, blocking", {}, true, true, 255, 900, {"Left right now", "Third right now"}},
        {"shared, not blocking", {}, false, true, 255, 900, {}},
        {"own", "B", true, true, 2, std::nullopt, {"Right right now"}},
        {"no own profile", "A", true, false, 0, {}, {}},
        {"gone", "gone", true, false, 0, {}, {}},
    };
    for (const Case& c : cases) {
        AppFixture::Options o;
        o.live.start_blocking = c.blocking;
        o.live.gpu = false;
        o.live.monitors["B"] = {true, own};
        AppFixture f(o);
        f.shared->stats.set({display("A", "Left", 1, 900), display("B", "Right", 2, 0), display("C", "Third", 0, 0)});
        f.app->set_page(ui::Page::Performance);
        Access::screen_key(*f.app) = c.key;
        standins::calls = {};
        f.pass();
        EXPECT_EQ(standins::calls.screen_tabs, 1) << c.name;
        ASSERT_EQ(standins::calls.page.has_value(), c.drawn) << c.name;
        if (!c.drawn) continue;
        const settings::Profile* expected = c.key ? &*f.app->working().monitors.at(*c.key).custom : &f.app->working().profile;
        EXPECT_EQ(standins::calls.profile, expected) << c.name;
        EXPECT_TRUE(standins::calls.locked) << c.name << ": the GPU is off";
        EXPECT_EQ(standins::calls.common_speed, c.speed) << c.name;
        EXPECT_EQ(standins::calls.largest_hold, c.hold) << c.name;
        EXPECT_EQ(standins::calls.right_now, c.lines) << c.name;
    }
}

}  // namespace
