// Failure runs and catching them up with paused capture.
#include <gtest/gtest.h>

#include "engine/faults.hpp"
#include "engine/profile.hpp"

namespace {

using namespace std::chrono_literals;
using engine::Failing;
using engine::Faults;
using engine::Instant;

// Fixed start of the test time; the events below are placed as offsets from it.
const Instant t0 = Instant(1000h);

TEST(FaultsTest, ARunKeepsItsStartAndTheLatestText) {
    Failing failing;
    // Without a recorded failure even a length of 0 s is not reached, so "no run" stays distinct
    // from "a run that has just begun".
    EXPECT_FALSE(failing.active_for(0s, t0));
    failing.fail("first", t0);
    failing.fail("second", t0 + 2s);
    EXPECT_EQ(failing.error, "second");
    // The second failure replaces the text but not the start; if the start moved too, a fault
    // reported again and again would never reach its limit.
    EXPECT_EQ(failing.since, t0);
    EXPECT_FALSE(failing.active_for(3s, t0 + 2999ms));
    EXPECT_TRUE(failing.active_for(3s, t0 + 3s));
    failing.clear();
    EXPECT_FALSE(failing.active());
    EXPECT_TRUE(failing.error.empty());
}

TEST(FaultsTest, PausedTimeDoesNotCountTowardsARun) {
    struct Case {
        const char* name;
        Instant since;         // the run's start
        Instant paused_at;     // capture blocked from then
        Instant resumed_at;    // frames came back then
        Instant expected;      // the run's start afterwards
    };
    // The first run has failed for 10 s when the pause begins and still counts 10 s at its end, t0
    // + 210 s less t0 + 200 s. The second cannot move by the full 200 s, since t0 + 250 s lies
    // after the resume, so it counts as starting at the resume.
    const Case cases[] = {
        {"a run that began before 200 s of blocked capture", t0, t0 + 10s, t0 + 210s, t0 + 200s},
        {"a run that began during the pause", t0 + 50s, t0 + 10s, t0 + 210s, t0 + 210s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Faults faults;
        faults.capture.fail("capture error", c.since);
        faults.read.fail("read error", c.since);
        faults.scan.fail("scan error", c.since);
        // The loop marks the pause and catches up on every pass while it lasts.
        faults.capture_paused = c.paused_at;
        faults.work_paused = c.paused_at;
        for (Instant now = c.paused_at; now <= c.resumed_at; now += 30s) faults.catch_up(now);
        // The 30 s steps end at t0 + 190 s, so this call accounts for the last 20 s.
        faults.catch_up(c.resumed_at);
        faults.capture_paused.reset();
        faults.work_paused.reset();
        EXPECT_EQ(faults.capture.since, c.expected);
        EXPECT_EQ(faults.read.since, c.expected);
        EXPECT_EQ(faults.scan.since, c.expected);
        faults.catch_up(c.resumed_at + 100s);  // no pause: nothing moves
        EXPECT_EQ(faults.capture.since, c.expected);
    }
}

TEST(FaultsTest, EachPauseMarkMovesOnlyItsOwnClocks) {
    Faults faults = Faults::starting(true, t0);
    EXPECT_TRUE(faults.refused);
    EXPECT_EQ(faults.refused_seen, t0);
    EXPECT_EQ(faults.notify_ok, 2u);
    faults.capture.fail("capture", t0);
    faults.scan.fail("scan", t0);
    faults.capture_paused = t0 + 5s;
    faults.catch_up(t0 + 8s);
    EXPECT_EQ(faults.capture.since, t0 + 3s);
    EXPECT_EQ(faults.scan.since, t0);
    // The mark moves up to the time already caught up, so the next pass adds only newer time and
    // no second is counted twice.
    EXPECT_EQ(faults.capture_paused, t0 + 8s);
    EXPECT_FALSE(faults.read.active());  // an inactive run stays inactive
    EXPECT_FALSE(Faults::starting(false, t0).refused_seen);
}

TEST(ProfileTest, SamplesAddUpAndAbsorbStageByStage) {
    engine::Profile a;
    a.add(engine::Stage::scan, 40);
    a.add(engine::Stage::scan, 60);
    engine::Profile b;
    b.add(engine::Stage::loop_cpu, 5);
    b.add(engine::Stage::scan, 20);
    a.absorb(b);
    EXPECT_DOUBLE_EQ(a.total(engine::Stage::scan), 120);
    EXPECT_EQ(a.count(engine::Stage::scan), 3u);
    // The mean comes from the joined total and count, 120 / 3, not from averaging the two
    // profiles' means of 50 and 20, which would give 35.
    EXPECT_DOUBLE_EQ(a.mean(engine::Stage::scan), 40);
    EXPECT_EQ(a.count(engine::Stage::loop_cpu), 1u);
    EXPECT_DOUBLE_EQ(a.mean(engine::Stage::render), 0);
    EXPECT_EQ(engine::stage_names[engine::Profile::index(engine::Stage::nudenet_infer)], "nudenet_infer");
}

}  // namespace
