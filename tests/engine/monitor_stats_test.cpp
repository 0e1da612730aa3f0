// Publishing the display records: detail texts, problem changes, tray balloons with their
// 600 s pause, records of another layout, and the rebuild for a new layout.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/monitor_stats.hpp"
#include "engine/shared.hpp"
#include "support/engine.hpp"

namespace {

using engine::Problem;
using testing_support::FakeClock;
using testing_support::monitor;

// The cases fix the precedence: a display whose corner is at 0,0 is main even when it is taller
// than wide, so 1080x1920 there reads "main", not "vertical". A landscape display elsewhere gets
// the size alone. Sizes are differences of the edges: 3000 - 1920 gives 1080, and 0 - (-1280)
// gives 1280.
TEST(MonitorStatsTest, DetailNamesTheSizeAndMainOrVertical) {
    struct Case {
        capture::Rect rect;
        const char* detail;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, "1920x1080, main"},
        {{1920, 0, 3000, 1920}, "1080x1920, vertical"},
        {{0, 0, 1080, 1920}, "1080x1920, main"},
        {{-1280, 0, 0, 1024}, "1280x1024"},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::detail_text(c.rect), c.detail);
}

// Two listed displays with both callbacks counted. A test passes an index together with a display,
// and the pair has to agree with the order of displays_ for a record to be touched.
class PublishTest : public testing::Test {
  protected:
    void SetUp() override {
        shared_ = testing_support::make_shared_state(clock_);
        shared_->on_balloon.set([this](const std::string& text) { balloons_.push_back(text); });
        shared_->on_change.set([this] { ++changes_; });
        // Listing fills in the records that set_problem and publish look up by index and key, so
        // it has to come before either call. It raises no change itself, which is why the tests
        // count changes_ from 0.
        engine::list_monitors(*shared_, displays_);
    }

    // Sets each problem in turn, `seconds` after the start, and returns the balloons raised.
    std::vector<std::string> run(const std::vector<std::pair<int, std::optional<Problem>>>& steps) {
        const engine::Instant start = clock_.now();
        for (const auto& [seconds, problem] : steps) {
            // The seconds are offsets from the start, not gaps between steps, so only the
            // remainder is added: steps at 10 and 700 advance the clock by 10 and then 690.
            clock_.advance(start + std::chrono::seconds(seconds) - clock_.now());
            engine::set_problem(*shared_, 0, displays_[0], problem);
        }
        // This is everything gathered since balloons_ was last cleared, so a caller that runs
        // several step lists has to clear it in between.
        return balloons_;
    }

    FakeClock clock_;
    std::shared_ptr<engine::Shared> shared_;
    std::vector<capture::MonitorInfo> displays_{monitor("key-a"), monitor("key-b", {1920, 0, 3840, 1080}, "Side")};
    std::vector<std::string> balloons_;
    int changes_ = 0;
};

TEST_F(PublishTest, NotifiableProblemsRaiseOneBalloonPerKindAtMostEvery600Seconds) {
    const std::string failing = "Panel isn't being censored. Can't capture this screen: a";
    const std::string detection = "Panel isn't being censored. Detection is failing: b";
    const std::string restart = "Panel isn't being censored. Stopped on an error and is restarting: r";
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::optional<Problem>>> steps;
        std::vector<std::string> balloons;
    };
    // The pause belongs to the display, not to the kind: a different problem is held back at 599 s
    // and let through at exactly 600 s. The silent kinds are spaced 700 s apart so that the pause
    // can't be what keeps them quiet.
    const Case cases[] = {
        {"restarting attempts 1, 2, 3",
         {{0, Problem::restarting("r", 1)}, {1, Problem::restarting("r", 2)}, {2, Problem::restarting("r", 3)}},
         {restart}},
        {"a new reason of the same kind",
         {{0, Problem::capture_failing("a")}, {1, Problem::capture_failing("other")}},
         {failing}},
        {"another kind 100 s later",
         {{0, Problem::capture_failing("a")}, {100, Problem::detection_failing("b")}},
         {failing}},
        {"another kind 599 s later", {{0, Problem::capture_failing("a")}, {599, Problem::detection_failing("b")}},
         {failing}},
        {"another kind 600 s later", {{0, Problem::capture_failing("a")}, {600, Problem::detection_failing("b")}},
         {failing, detection}},
        {"the same kind again after a clear spell",
         {{0, Problem::capture_failing("a")}, {10, std::nullopt}, {700, Problem::capture_failing("a")}},
         {failing, failing}},
        {"kinds that never notify",
         {{0, Problem::capture_blocked()}, {700, Problem::capture_interrupted()}, {1400, Problem::overlay_visible()}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh shared state drops the balloon time of the previous case, which would otherwise
        // hold back the first balloon of this one. The clock keeps running, which is harmless
        // because run counts from the current time.
        SetUp();
        balloons_.clear();
        EXPECT_EQ(run(c.steps), c.balloons);
    }
}

TEST_F(PublishTest, TheSameProblemAgainPublishesNothing) {
    engine::set_problem(*shared_, 0, displays_[0], Problem::capture_failing("a"));
    EXPECT_EQ(changes_, 1);
    engine::set_problem(*shared_, 0, displays_[0], Problem::capture_failing("a"));
    // Clearing a display that has no problem is also no change.
    engine::set_problem(*shared_, 1, displays_[1], std::nullopt);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(shared_->stats.get()[0].problem, Problem::capture_failing("a"));
}

TEST_F(PublishTest, ARecordOfAnotherLayoutChangesNothing) {
    const std::vector<engine::MonitorStats> before = shared_->stats.get();
    capture::MonitorInfo moved = displays_[0];
    moved.key = "key-gone";
    // Index 2 is past the two records, and the next call has a valid index but a key that isn't
    // listed there. Both index and key must match.
    engine::set_problem(*shared_, 2, displays_[0], Problem::capture_refused());
    engine::set_problem(*shared_, 0, moved, Problem::capture_refused());
    engine::MonitorStats record;
    record.key = displays_[0].key;
    record.fps = 30;
    engine::publish(*shared_, 5, displays_[0], record);
    // Index 1 exists but holds key-b, so a record for key-a must not overwrite it.
    engine::publish(*shared_, 1, displays_[0], record);
    EXPECT_EQ(shared_->stats.get(), before);
    EXPECT_EQ(changes_, 0);
    EXPECT_TRUE(balloons_.empty());
}

TEST_F(PublishTest, PublishStoresTheFiguresAndKeepsTheBalloonTime) {
    engine::set_problem(*shared_, 0, displays_[0], Problem::capture_refused());
    const auto balloon_time = shared_->stats.get()[0].last_balloon;
    ASSERT_TRUE(balloon_time);
    // Moves the clock so that a balloon time stamped again by publish would differ from the kept
    // one.
    clock_.advance(std::chrono::seconds(5));
    engine::MonitorStats record;
    record.key = displays_[0].key;
    record.name = displays_[0].name;
    record.fps = 24;
    record.speed = 0;
    record.problem = Problem::capture_refused();
    engine::publish(*shared_, 0, displays_[0], record);
    const engine::MonitorStats stored = shared_->stats.get()[0];
    EXPECT_EQ(stored.fps, 24.0f);
    EXPECT_EQ(stored.speed, 0);
    EXPECT_EQ(stored.last_balloon, balloon_time);
    EXPECT_EQ(balloons_.size(), 1u);
    // One change comes from set_problem and one from publish; the repeated problem raises no
    // second balloon.
    EXPECT_EQ(changes_, 2);
}

TEST_F(PublishTest, ANewLayoutKeepsBalloonTimesByKeyAndClearsTheRest) {
    engine::set_problem(*shared_, 0, displays_[0], Problem::capture_refused());
    const auto balloon_time = shared_->stats.get()[0].last_balloon;
    const int changes = changes_;
    // key-a moves to the second place, key-b leaves, key-c is new.
    const std::vector<capture::MonitorInfo> next{monitor("key-c", {0, 0, 1080, 1920}, "New"), displays_[0]};
    engine::list_monitors(*shared_, next);
    const std::vector<engine::MonitorStats> stats = shared_->stats.get();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].key, "key-c");
    EXPECT_EQ(stats[0].name, "New");
    EXPECT_EQ(stats[0].detail, "1080x1920, main");
    EXPECT_FALSE(stats[0].last_balloon);
    EXPECT_EQ(stats[0].speed, 255);
    EXPECT_EQ(stats[1].key, "key-a");
    EXPECT_EQ(stats[1].last_balloon, balloon_time);
    EXPECT_FALSE(stats[1].problem);
    EXPECT_EQ(changes_, changes);
    // The kept balloon time still holds back the next balloon.
    engine::set_problem(*shared_, 1, displays_[0], Problem::capture_refused());
    // The relisting cleared the problem, so this one counts as new, and no time has passed since
    // the first balloon. Only the time carried over from index 0 to index 1 by key keeps the count
    // at 1.
    EXPECT_EQ(balloons_.size(), 1u);
}

}  // namespace
