// When the frame loop sends scan jobs: one sweep over a still screen and no more, the
// half-size read between frames, one job at a time, and the growing rest after failed scans.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame_loop.hpp"
#include "loop_support.hpp"

namespace {

using namespace std::chrono_literals;
using capture::Grab;
using testing_support::LoopRun;

engine::Duration since_start(const LoopRun& run) { return run.clock.now() - run.state->clock_origin; }

struct Sent {
    std::uint64_t frame;
    engine::Duration at;
};

// Answers every job at the head of the next pass and notes when it was taken.
std::function<void(LoopRun&)> answer_all(std::vector<Sent>& sent, std::optional<std::string> error = std::nullopt) {
    return [&sent, error](LoopRun& r) {
        if (auto job = r.take_job()) {
            sent.push_back({job->frame, since_start(r)});
            r.answer(std::move(*job), {}, error);
        }
    };
}

TEST(ScanScheduleTest, AStillScreenIsScannedForOneSweepAndTheNextChangedFrameStartsAnother) {
    for (const bool rotations : {true, false}) {
        SCOPED_TRACE(rotations ? "with turned scans" : "upright only");
        settings::Settings live;
        live.profile.rotations = rotations;
        LoopRun run(live);
        run.script = [&run, changed_again = false](std::size_t call) mutable -> core::Result<Grab> {
            if (call == 0) return Grab::Changed;
            if (!changed_again && since_start(run) >= 5s) {
                changed_again = true;
                return Grab::Changed;
            }
            return Grab::Unchanged;
        };
        std::vector<Sent> sent;
        run.on_pass = answer_all(sent);
        ASSERT_TRUE(run.run_for(8s));

        // One display square: a sweep is 3 scans with turned scans, 1 without.
        const std::size_t sweep = rotations ? 3 : 1;
        ASSERT_EQ(sent.size(), 2 * sweep);
        for (std::size_t i = 0; i < sweep; ++i) {
            EXPECT_EQ(sent[i].frame, 1u);
            EXPECT_EQ(sent[sweep + i].frame, 2u);
        }
        EXPECT_LT(sent[0].at, 100ms);
        if (rotations) {
            // After the first result the frame waits until it has been still for a second.
            EXPECT_GE(sent[1].at, 1s);
            EXPECT_LT(sent[2].at, 1500ms);
        }
        EXPECT_GE(sent[sweep].at, 5s);
        EXPECT_LT(sent[sweep].at, 5100ms);
    }
}

TEST(ScanScheduleTest, TheHalfSizeReadBetweenFramesSendsNothingWhenItFails) {
    struct Case {
        const char* name;
        Grab outcome;
        core::Result<bool> read;
        std::size_t least, most;  // half-size reads in one second
    };
    const Case cases[] = {
        // Nothing read leaves the last job's time alone, so every pass tries again.
        {"nothing to read", Grab::NoFrame, false, 150, 210},
        // A failed read counts the next try from now, and no frame comes to end the failure.
        {"a failed read without frames", Grab::NoFrame, core::fail("Map staging: lost"), 1, 1},
        // Unchanged frames end each failure; the next read waits the scan interval.
        {"a failed read between unchanged frames", Grab::Unchanged, core::fail("Map staging: lost"), 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRun run;
        run.script = [&c](std::size_t) { return c.outcome; };
        run.half = [&c] { return c.read; };
        std::vector<Sent> sent;
        run.on_pass = answer_all(sent);
        ASSERT_TRUE(run.run_for(1s));
        EXPECT_TRUE(sent.empty());
        EXPECT_GE(run.source_log->read_halves, c.least);
        EXPECT_LE(run.source_log->read_halves, c.most);
    }
}

TEST(ScanScheduleTest, AScanThatNeverReturnsIsNeverJoinedByASecondJob) {
    LoopRun run;
    std::size_t taken = 0;
    run.on_pass = [&](LoopRun& r) {
        if (r.take_job()) ++taken;
    };
    ASSERT_TRUE(run.run_for(15s));
    EXPECT_EQ(taken, 1u);
    EXPECT_TRUE(run.state->scan_outstanding);
}

TEST(ScanScheduleTest, AfterTenSecondsOfFailedScansEachFailureAddsASecondBeforeTheNextJob) {
    LoopRun run;
    std::vector<Sent> sent;
    run.on_pass = answer_all(sent, "NudeNet inference: broke");
    ASSERT_TRUE(run.run_for(20s));
    ASSERT_GT(sent.size(), 10u);
    std::size_t late = 0;
    for (std::size_t i = 1; i < sent.size(); ++i) {
        const engine::Duration gap = sent[i].at - sent[i - 1].at;
        if (sent[i].at < 9s) {
            EXPECT_LT(gap, 200ms);
        }
        if (sent[i - 1].at > 11s) {
            EXPECT_GE(gap, 1125ms);
            ++late;
        }
    }
    EXPECT_GE(late, 5u);
}

}  // namespace
