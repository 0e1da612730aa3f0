// Repaint scheduling on a fake clock: passes come after input, requests, animations and
// deadlines, and the loop's wait runs to the next deadline and no further.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "gui/schedule.hpp"

namespace {

using namespace std::chrono_literals;
using gui::Clock;

const Clock::time_point t0{};

// Drives a window loop over `span` of fake time in 1 ms steps, making each due pass and
// letting `frame` ask for more, and counts the passes.
template <typename Frame>
int passes_over(gui::Schedule& s, Clock::duration span, Frame frame) {
    int passes = 0;
    for (auto now = t0; now < t0 + span; now += 1ms) {
        if (!s.due(now)) continue;
        s.begin_pass(now);
        ++passes;
        frame(now);
    }
    return passes;
}

TEST(Schedule, IdleWindowPassesOnlyAtItsDeadlines) {
    gui::Schedule s;
    s.request();
    // Each pass asks for the next one 750 ms later, as the settings window does.
    const int passes = passes_over(s, 10s, [&](Clock::time_point now) { s.request_after(now, 750ms); });
    EXPECT_EQ(passes, 14);  // t = 0, 750, ..., 9750
}

TEST(Schedule, NothingScheduledMeansWaitingForMessagesOnly) {
    gui::Schedule s;
    EXPECT_FALSE(s.due(t0));
    EXPECT_EQ(s.wait(t0), std::nullopt);
    EXPECT_EQ(s.wait_ms(t0), std::nullopt);
    EXPECT_EQ(passes_over(s, 5s, [](Clock::time_point) {}), 0);
}

TEST(Schedule, WaitRunsToTheDeadlineRoundedUp) {
    gui::Schedule s;
    s.request_after(t0, 750ms);
    EXPECT_EQ(s.wait(t0 + 100ms), Clock::duration(650ms));
    EXPECT_EQ(s.wait_ms(t0 + 100ms), 650u);
    // Rounding down would wake the loop before the deadline, find nothing due and spin.
    EXPECT_EQ(s.wait_ms(t0 + 100ms + 300us), 650u);
    EXPECT_FALSE(s.due(t0 + 749ms));
    EXPECT_TRUE(s.due(t0 + 750ms));
    EXPECT_EQ(s.wait_ms(t0 + 750ms), 0u);
    // The earlier of two deadlines counts; a negative delay is due at once.
    s.request_after(t0, 2s);
    EXPECT_EQ(s.wait_ms(t0), 750u);
    s.request_after(t0, -5s);
    EXPECT_TRUE(s.due(t0));
}

TEST(Schedule, ADeadlineSurvivesPassesBeforeIt) {
    gui::Schedule s;
    s.request_after(t0, 6s);  // a notice's expiry, asked for once
    s.input();
    EXPECT_EQ(passes_over(s, 5s, [](Clock::time_point) {}), 2);
    EXPECT_TRUE(s.due(t0 + 6s));
    s.begin_pass(t0 + 6s);
    EXPECT_EQ(s.wait(t0 + 6s), std::nullopt);
}

struct Trigger {
    const char* name;
    int passes;  // within 1 s, nothing else asking
    void (*make)(gui::Schedule&);
};

class ScheduleTrigger : public testing::TestWithParam<Trigger> {};

TEST_P(ScheduleTrigger, MakesItsPassesAndThenStops) {
    gui::Schedule s;
    GetParam().make(s);
    EXPECT_TRUE(s.due(t0));
    EXPECT_EQ(passes_over(s, 1s, [](Clock::time_point) {}), GetParam().passes);
    EXPECT_FALSE(s.due(t0 + 1s));
}

INSTANTIATE_TEST_SUITE_P(
    All, ScheduleTrigger,
    testing::Values(Trigger{"input", 2, [](gui::Schedule& s) { s.input(); }},
                    Trigger{"request", 1, [](gui::Schedule& s) { s.request(); }},
                    Trigger{"animation", 1, [](gui::Schedule& s) { s.animating(); }},
                    Trigger{"deadline", 1, [](gui::Schedule& s) { s.request_after(t0, 0ms); }}),
    [](const testing::TestParamInfo<Trigger>& info) { return std::string(info.param.name); });

TEST(Schedule, AnimationKeepsPassesComingAFrameApartUntilItEnds) {
    gui::Schedule s;
    s.request();
    int frames_left = 5;
    std::vector<Clock::time_point> at;
    const int passes = passes_over(s, 1s, [&](Clock::time_point now) {
        at.push_back(now);
        if (frames_left-- > 0) s.animating();
    });
    EXPECT_EQ(passes, 6);
    // Each a frame after the one before, rounded up to the loop's millisecond steps.
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], Clock::duration(17ms)) << i;
}

TEST(Schedule, RequestFromAnotherThreadWakesTheLoopAndMakesOnePass) {
    std::atomic<int> wakes{0};
    gui::Schedule s([&] { ++wakes; });
    std::thread other([&] { s.request(); });
    other.join();
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(passes_over(s, 1s, [](Clock::time_point) {}), 1);
}

TEST(Schedule, RequestDuringAPassCountsForTheNextOne) {
    gui::Schedule s;
    s.request();
    s.begin_pass(t0);
    s.request();  // the engine's change callback fires while the pass is drawing
    EXPECT_TRUE(s.due(t0));
    s.begin_pass(t0);
    EXPECT_FALSE(s.due(t0));
}

}  // namespace
