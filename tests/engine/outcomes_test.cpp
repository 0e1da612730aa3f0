// Capture outcomes through the frame loop: which problem each kind of failure shows and when,
// the runs that end, the sleeps that pace failing passes, and the refusal test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame_loop.hpp"
#include "loop_support.hpp"

namespace {

using namespace std::chrono_literals;
using capture::Grab;
using engine::Problem;
using testing_support::LoopRun;

// The context goes in front of the message, so the text reads "AcquireNextFrame: The device hung".
// The error is built from text alone, without a result code, so it counts as an ordinary capture
// failure and not as a lost device.
core::Error hung() { return core::Error("The device hung").context("AcquireNextFrame"); }

// Time on the run's own clock, not wall time. Scripts and checks both read it, so a script can
// change its outcome at a set moment and a check can name the same moment.
engine::Duration since_start(const LoopRun& run) { return run.clock.now() - run.state->clock_origin; }

// The first problem the display showed, and when.
struct FirstProblem {
    // Empty until a pass finds a problem, then left alone, so `at` belongs to the first problem
    // and not to a later one.
    std::optional<Problem> problem;
    engine::Duration at{};
};

// Each case runs 2.5 s longer than the failure must last, and the first problem has to fall inside
// a window. For a lock screen (3 s) the run is 5.5 s long and the problem must appear between 3 s
// and 5.1 s. The lower bound catches a problem shown too early, the upper one a missed hand-over.
TEST(CaptureOutcomesTest, EachFailureShowsItsProblemOnlyOnceItHasLasted) {
    struct Case {
        const char* name;
        testing_support::FakeSource::Script script;
        testing_support::FakeSource::HalfScript half;
        std::optional<std::string> scans_fail;  // every job answered with this error
        // When false the test never takes the job, so the scan stays open for the whole run.
        bool answer = true;
        bool excluded = true;
        Problem expected;
        engine::Duration lasted;
    };
    // The outcome is copied into the returned function, because the script is called long after
    // this call has ended.
    const auto always = [](core::Result<Grab> outcome) {
        return [outcome](std::size_t) { return outcome; };
    };
    const Case cases[] = {
        {"a lock screen", always(Grab::Blocked), {}, {}, true, true, Problem::capture_blocked(), 3s},
        {"an interrupted duplication", always(Grab::Interrupted), {}, {}, true, true, Problem::capture_interrupted(), 3s},
        {"capture errors after a frame",
         [](std::size_t call) { return call == 0 ? core::Result<Grab>(Grab::Changed) : core::fail(hung()); }, {}, {},
         true, true, Problem::capture_failing("AcquireNextFrame: The device hung"), 3s},
        // Before the run's first frame nothing has shown that capture works.
        {"capture errors from the start", always(core::fail(hung())), {}, {}, true, true,
         Problem::capture_failing("AcquireNextFrame: The device hung"), 0s},
        {"half-size reads failing", always(Grab::NoFrame),
         [] { return core::Result<bool>(core::fail(core::Error("no staging").context("Map staging"))); }, {}, true, true,
         Problem::capture_failing("Map staging: no staging"), 3s},
        {"scans failing", {}, {}, "NudeNet inference: broke", true, true, Problem::detection_failing("NudeNet inference: broke"),
         3s},
        {"a scan that never returns", {}, {}, {}, false, true, Problem::detection_failing("a scan has not finished in 10 s"),
         10s},
        {"an overlay that capture can see", {}, {}, {}, true, false, Problem::overlay_visible(), 0s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRun run;
        run.script = c.script;
        run.half = c.half;
        run.excluded = c.excluded;
        FirstProblem first;
        run.on_pass = [&](LoopRun& r) {
            if (c.answer) {
                // Every job found is answered, with the case's error if it has one. Otherwise the
                // open scan would itself become a detection problem in the longer cases.
                if (auto job = r.take_job()) r.answer(std::move(*job), {}, c.scans_fail);
            }
            if (!first.problem && r.problem()) first = {r.problem(), since_start(r)};
        };
        // A problem on show must not end the run. The capture error cases stay within 5.5 s, short
        // of the 10 s of failing that does end one.
        ASSERT_TRUE(run.run_for(c.lasted + 2500ms));
        ASSERT_TRUE(first.problem);
        EXPECT_EQ(first.problem->kind, c.expected.kind);
        // The reason holds a number of seconds that depends on the hand-over. With the problem due
        // between 10 s and 12.1 s it can say 10, 11 or 12, so only the text up to the shared digit
        // 1 is compared.
        if (c.expected.kind == Problem::Kind::detection_failing && !c.answer) {
            // Whole seconds since the job went out, at the hand-over that first found it stuck.
            EXPECT_TRUE(first.problem->reason.starts_with("a scan has not finished in 1")) << first.problem->reason;
        } else {
            EXPECT_EQ(first.problem->reason, c.expected.reason);
        }
        EXPECT_GE(first.at, c.lasted);
        EXPECT_LE(first.at, c.lasted + 2100ms);  // by the next hand-over
        // The kind went into the statistics record at the hand-over.
        EXPECT_EQ(run.stats->lock()->faults.count(std::string(c.expected.name())), 1u);
    }
}

// Blocked passes neither add to the failing time nor reset it. The error must also carry the last
// capture failure, so the text names its cause.
TEST(CaptureOutcomesTest, CaptureFailingForTenSecondsEndsTheRunWithoutCountingBlockedTime) {
    for (const bool blocked_between : {false, true}) {
        SCOPED_TRACE(blocked_between ? "200 s blocked after 5 s of errors" : "errors only");
        LoopRun run;
        run.script = [&run, blocked_between](std::size_t) -> core::Result<Grab> {
            const auto t = since_start(run);
            // The window is half open: errors until 5 s, blocked from 5 s up to 205 s, then errors
            // again.
            if (blocked_between && t >= 5s && t < 205s) return Grab::Blocked;
            return core::fail(hung());
        };
        // The limit only has to lie beyond both expected ends; the run is meant to stop by itself.
        const core::Status status = run.run_for(300s);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().text(), "screen capture kept failing for 10 s: AcquireNextFrame: The device hung");
        // 5 s of errors, 200 s blocked and 5 s more of errors make 210 s. If blocked time counted,
        // the run would end by about 205 s; if it reset the count, at 215 s. Both fall outside the
        // 500 ms allowed below, which leaves room for the 250 ms sleeps after errors.
        const engine::Duration expected = blocked_between ? 210s : 10s;
        EXPECT_GE(since_start(run), expected);
        EXPECT_LT(since_start(run), expected + 500ms);
    }
}

// The decision rests on the result code carried by the error. Two codes end the run on its first
// pass; the third is treated as an ordinary capture failure and the run goes on.
TEST(CaptureOutcomesTest, ARemovedOrResetDeviceEndsTheRunAtOnce) {
    struct Case {
        std::uint32_t code;
        bool ends;
    };
    for (const Case c : {Case{0x887A0005, true}, Case{0x887A0007, true}, Case{0x887A0026, false}}) {
        SCOPED_TRACE(c.code);
        // The codes have their top bit set and do not fit a signed 32-bit value, hence the cast.
        // The same bits must come back from the run's error below.
        const core::Error error = core::Error::hresult("ReleaseFrame", static_cast<std::int32_t>(c.code));
        EXPECT_EQ(engine::device_lost(error), c.ends);
        // Wrapping an error in context must not lose its code, since errors gather context on
        // their way up to the loop.
        EXPECT_EQ(engine::device_lost(core::Error(error).context("capturing")), c.ends);
        // The code is data on the error; a message that merely quotes one is not a lost device.
        EXPECT_FALSE(engine::device_lost(core::Error(error.text())));
        LoopRun run;
        run.script = [error](std::size_t) -> core::Result<Grab> { return core::fail(error); };
        // 1 s is far below the 10 s after which ordinary errors end a run, so the third code must
        // leave the status good.
        const core::Status status = run.run_for(1s);
        if (c.ends) {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().text(), "the GPU used for screen capture was removed or reset: " + error.text());
            EXPECT_EQ(status.error().hresult(), c.code) << "the run's error keeps the code";
            EXPECT_EQ(run.passes, 1u);
        } else {
            EXPECT_TRUE(status);
        }
    }
}

TEST(CaptureOutcomesTest, WhenALockScreenClosesTheProblemGoesAtTheNextPass) {
    LoopRun run;
    // 5 s of blocking is more than the 3 s a lock screen needs before its problem shows, so there
    // is a problem to clear.
    run.script = [&run](std::size_t) -> core::Result<Grab> {
        return since_start(run) < 5s ? Grab::Blocked : Grab::Changed;
    };
    std::optional<std::size_t> back;  // the first pass with frames
    std::optional<Problem> problem_then;
    run.on_pass = [&](LoopRun& r) {
        if (auto job = r.take_job()) r.answer(std::move(*job));
        if (back && r.passes == *back + 1) problem_then = r.problem();
        // `back` is set once, while the problem must still be on show. The check above then looks
        // at exactly the following pass, which pins the clearing to that pass and not merely to
        // some later time.
        if (!back && since_start(r) >= 5s) {
            EXPECT_EQ(r.problem(), Problem::capture_blocked());
            back = r.passes;
        }
    };
    ASSERT_TRUE(run.run_for(6s));
    ASSERT_TRUE(back);
    EXPECT_FALSE(problem_then);
}

// The loop's sleeps are recorded, and their lengths are checked one by one. An interruption is
// retried quickly once, after 5 ms, and then every 50 ms; the other outcomes keep one length
// throughout.
TEST(CaptureOutcomesTest, FailingPassesSleepSoTheLoopNeverSpins) {
    struct Case {
        const char* name;
        core::Result<Grab> outcome;
        engine::Duration first, then;
    };
    const Case cases[] = {
        {"no frame at once", Grab::NoFrame, 5ms, 5ms},
        {"interrupted", Grab::Interrupted, 5ms, 50ms},
        {"blocked", Grab::Blocked, 250ms, 250ms},
        {"an error", core::fail(hung()), 250ms, 250ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRun run;
        run.script = [&c](std::size_t) { return c.outcome; };
        // At 250 ms a sleep, 2 s holds about 8 sleeps, enough for a first and several later ones,
        // and is too short for the errors to end the run.
        ASSERT_TRUE(run.run_for(2s));
        const auto& sleeps = run.test.sleeps->list;
        ASSERT_GE(sleeps.size(), 3u);
        EXPECT_EQ(sleeps[0], c.first);
        for (std::size_t i = 1; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], c.then);
    }
}

// A refusal needs 120 s without a frame and a desktop that gives no reason for it. One question is
// enough to settle on a refusal; when the answer does explain the blocking, the loop asks again
// later, 3 times in 185 s.
TEST(RefusalTest, TwoMinutesOfBlockedCaptureWithNothingToExplainItIsARefusal) {
    struct Case {
        const char* name;
        // Of the pairs below only {5, 1} leaves the blocking unexplained. A missing first value
        // counts against a refusal too.
        engine::DesktopCheck desktop;
        std::function<Grab(engine::Duration)> outcome;  // by time since the start
        bool refused;
        std::size_t checks;  // questions to Windows in 185 s
    };
    const auto blocked = [](engine::Duration) { return Grab::Blocked; };
    const Case cases[] = {
        {"default desktop, accepting notifications", {5, 1}, blocked, true, 1},
        {"a lock screen", {1, 1}, blocked, false, 3},
        {"a full-screen Direct3D app", {3, 1}, blocked, false, 3},
        {"another desktop", {5, 0}, blocked, false, 3},
        {"no notification state", {std::nullopt, 1}, blocked, false, 3},
        {"interrupted instead of blocked", {5, 1}, [](engine::Duration) { return Grab::Interrupted; }, true, 1},
        {"short breaks without frames keep the clock",
         {5, 1},
         [](engine::Duration t) { return t % 10s < 1s ? Grab::NoFrame : Grab::Blocked; },
         true,
         1},
        {"a frame restarts the clock", {5, 1},
         [](engine::Duration t) { return t >= 100s && t < 101s ? Grab::Changed : Grab::Blocked; }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRun run;
        std::size_t checks = 0;
        // Stands in for the question to Windows and counts how often it is asked.
        run.test.surfaces.desktop = [&] {
            ++checks;
            return c.desktop;
        };
        run.script = [&](std::size_t) -> core::Result<Grab> { return c.outcome(since_start(run)); };
        bool seen = false;
        run.on_pass = [&](LoopRun& r) {
            if (auto job = r.take_job()) r.answer(std::move(*job));
            // Remembered from any pass, so the check does not depend on which problem is on show
            // at the end.
            if (r.problem() == Problem::capture_refused()) seen = true;
        };
        // 185 s passes the 120 s mark with time for repeated questions. In the case with frames
        // the clock restarts at about 101 s and has run only some 84 s by the end, so nothing is
        // asked.
        ASSERT_TRUE(run.run_for(185s));
        EXPECT_EQ(seen, c.refused);
        EXPECT_EQ(run.state->faults.refused, c.refused);
        EXPECT_EQ(run.stats->lock()->refused, c.refused);
        EXPECT_EQ(run.sources_made, c.refused ? 1u : 0u);  // a fresh duplication after a refusal
        EXPECT_EQ(checks, c.checks);
    }
}

}  // namespace
