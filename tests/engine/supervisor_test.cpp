// The display supervisor with fake surfaces on the test clock: the back-off schedule and its
// reset, the restart texts of each way a run ends, and what carries from one run to the next
// (the refused flag, and the problem shown until a new run has captured).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/supervisor.hpp"
#include "loop_support.hpp"

namespace {

using namespace std::chrono_literals;
using capture::Grab;
using engine::Problem;
using testing_support::FakeSource;
using testing_support::RecordingSink;

// Answers every job with a scan that found nothing.
void empty_scans(engine::JobReceiver jobs, engine::ResultSender results, std::shared_ptr<engine::Shared>) {
    // The loop ends when recv has no more jobs to give, which is how the detector learns that the
    // frame loop is done. Both image buffers travel back with the result, and a failed send means
    // that nobody is left to read it.
    while (std::optional<engine::ScanJob> job = jobs.recv()) {
        engine::ScanResult result;
        result.frame = job->frame;
        result.half = std::move(job->half);
        result.quarter = std::move(job->quarter);
        if (!results.send(std::move(result))) return;
    }
}

// One supervisor on the test's thread. Each run gets a recording overlay and a scripted
// frame source unless the test says otherwise; `on_run` sees every run start.
class SupervisorRun {
  public:
    // The factories capture this, so the object must stay where it was built. They read the error,
    // script and flags anew for each run, which lets a test change them between runs.
    SupervisorRun() {
        testing_support::log_dir();
        test.surfaces.detector = empty_scans;
        test.surfaces.overlay = [this](const capture::MonitorInfo&) -> core::Result<std::unique_ptr<engine::OverlaySink>> {
            // The order matters. The start time and problem are recorded first, so both vectors
            // share one index per run and since_run already refers to the new run. Then on_run is
            // called before overlay_error is read, so it can set or clear the failure of the very
            // run that is starting.
            starts.push_back(clock.now());
            problems.push_back(problem());
            if (on_run) on_run(*this);
            if (overlay_error) return core::fail(core::Error(*overlay_error));
            return std::make_unique<RecordingSink>(clock, sink_log, excluded, fail_render_at);
        };
        test.surfaces.source = [this](const capture::MonitorInfo&) -> core::Result<std::unique_ptr<engine::FrameSource>> {
            return std::make_unique<FakeSource>(64, 64, source_log, script);
        };
    }

    // Runs on the calling thread and returns once supervision ends, so a test has to arrange for a
    // stop beforehand. The display is listed first because problem() reads entry 0 of the stats.
    // The surfaces are copied here, so a detector, pump or sleep replaced after this point has no
    // effect.
    void go() {
        engine::list_monitors(*shared, std::span(&info, 1));
        engine::supervise(0, info, shared, stop, {slots, stats}, std::make_shared<engine::Surfaces>(test.surfaces));
    }
    std::optional<Problem> problem() const { return shared->stats.get().at(0).problem; }
    // Valid only after a run has started, since it reads the last entry of starts. Time spent in a
    // back-off still counts towards the run before it.
    engine::Duration since_run() const { return clock.now() - starts.back(); }

    // Declared first because the shared state and the surfaces below are built from it, and
    // members are initialised in the order of declaration.
    testing_support::FakeClock clock;
    std::shared_ptr<engine::Shared> shared = testing_support::make_shared_state(clock);
    testing_support::TestSurfaces test{clock};
    capture::MonitorInfo info = testing_support::small_display();
    // Ends this display's supervision only; shared->stop is the separate flag for the whole
    // engine.
    engine::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    engine::SharedSlots slots = std::make_shared<engine::FilterSlots>(1);
    engine::SharedStatsLog stats = std::make_shared<engine::Guarded<engine::StatsLog>>(engine::StatsLog("\\\\.\\DISPLAY1"));
    std::shared_ptr<RecordingSink::Log> sink_log = std::make_shared<RecordingSink::Log>();
    std::shared_ptr<FakeSource::Log> source_log = std::make_shared<FakeSource::Log>();
    FakeSource::Script script;
    std::optional<std::string> overlay_error;
    std::optional<std::size_t> fail_render_at;
    bool excluded = true;  // whether each run's overlay is kept out of capture
    std::function<void(SupervisorRun&)> on_run;
    std::vector<engine::Instant> starts;              // when each run began
    std::vector<std::optional<Problem>> problems;     // the display's problem then
};

TEST(SupervisorTest, RunsThatFailAtOnceWait1248And16ThenEvery30Seconds) {
    SupervisorRun run;
    run.overlay_error = "CreateWindowExW overlay: Access is denied.";
    // The ninth run raises the flag as it starts and then fails like the others, so nine starts
    // leave eight waits to measure.
    run.on_run = [](SupervisorRun& r) {
        if (r.starts.size() == 9) r.stop->store(true);
    };
    run.go();
    ASSERT_EQ(run.starts.size(), 9u);
    // The wait doubles from 1 s. After 16 s the next would be 32 s, which is held at 30 s from
    // then on.
    const std::vector<engine::Duration> waits{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
    for (std::size_t i = 1; i < run.starts.size(); ++i) {
        SCOPED_TRACE(i);
        // The differences are exact because a run that fails at once takes no time on the test
        // clock; only the back-off moves it. Run index 3, for instance, starts 4 s after index 2
        // and sees attempt 3.
        EXPECT_EQ(run.starts[i] - run.starts[i - 1], waits[i - 1]);
        EXPECT_EQ(run.problems[i], Problem::restarting("CreateWindowExW overlay: Access is denied.",
                                                       static_cast<std::uint32_t>(i)));
    }
    // The generation stopped during the last run: no restart after it.
    EXPECT_EQ(run.problem(), Problem::restarting("CreateWindowExW overlay: Access is denied.", 8));
}

TEST(SupervisorTest, ARunThatLastedAMinuteStartsTheSeriesAfresh) {
    SupervisorRun run;
    run.on_run = [](SupervisorRun& r) {
        // Runs 1 and 2 fail at once; run 3 lasts 70 s; run 4 ends the test.
        r.overlay_error.reset();
        if (r.starts.size() <= 2) r.overlay_error = "no window";
        if (r.starts.size() == 4) r.stop->store(true);
    };
    // Only the third run gets far enough to grab frames and reach 70 s: the first two have no
    // overlay and the fourth is told to stop as it starts.
    run.script = [&run](std::size_t) -> core::Result<Grab> {
        if (run.since_run() >= 70s) return core::fail(core::Error::hresult("AcquireNextFrame", static_cast<std::int32_t>(0x887A0005)));
        return Grab::Changed;
    };
    run.go();
    ASSERT_EQ(run.starts.size(), 4u);
    EXPECT_EQ(run.problems[2], Problem::restarting("no window", 2));
    EXPECT_EQ(run.starts[2] - run.starts[1], 2s);
    // Before the third run the count stood at 2. The long run resets it, so the fourth sees
    // attempt 1 and waits 1 s again: 70 s of running plus 1 s gives the lower bound of 71 s, and
    // the second above it leaves room for the loop's last pass.
    ASSERT_TRUE(run.problems[3]);
    EXPECT_EQ(run.problems[3]->attempt, 1u);
    EXPECT_TRUE(run.problems[3]->reason.starts_with("the GPU used for screen capture was removed or reset: "));
    EXPECT_GE(run.starts[3] - run.starts[2], 71s);
    EXPECT_LT(run.starts[3] - run.starts[2], 72s);
}

TEST(SupervisorTest, EachWayARunEndsGivesItsRestartText) {
    struct Case {
        const char* name;
        std::function<void(SupervisorRun&)> setup;
        std::string text;
    };
    // Each setup makes the first run end in its own way. The second run exists only so that its
    // start can record the problem left by the first.
    const Case cases[] = {
        {"the frame loop returned an error", [](SupervisorRun& r) { r.fail_render_at = 0; },
         "BitBlt overlay: Access is denied."},
        {"the frame loop failed unexpectedly",
         [](SupervisorRun& r) {
             r.script = [](std::size_t) -> core::Result<Grab> { throw std::runtime_error("capture blew up"); };
         },
         "crashed: capture blew up"},
        {"the detector failed unexpectedly",
         [](SupervisorRun& r) {
             // Throws only when a job has arrived, so a run that closes the channel without one
             // ends normally. The expected text shows that a failure on the detector's thread is
             // reported in general words, without the exception's own message.
             r.test.surfaces.detector = [](engine::JobReceiver jobs, engine::ResultSender, std::shared_ptr<engine::Shared>) {
                 if (jobs.recv()) throw std::runtime_error("scan blew up");
             };
         },
         "crashed: a scoped thread panicked"},
        {"the frame loop returned with no stop flag set",
         [](SupervisorRun& r) {
             // The generation's flag is up while the loop looks and down again once the
             // detector has ended, as if the loop had returned by itself.
             r.test.surfaces.pump = [&r] { r.stop->store(true); };
             r.test.surfaces.detector = [&r](engine::JobReceiver jobs, engine::ResultSender results,
                                             std::shared_ptr<engine::Shared> shared) {
                 empty_scans(std::move(jobs), std::move(results), std::move(shared));
                 // Cleared in the first run only. In the second the flag must stay up, or the pump
                 // and the detector would go on raising and clearing it and the supervisor would
                 // restart without end.
                 if (r.starts.size() == 1) r.stop->store(false);
             };
         },
         "the worker stopped unexpectedly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupervisorRun run;
        // Has to come before go, which copies the surfaces.
        c.setup(run);
        run.on_run = [](SupervisorRun& r) {
            if (r.starts.size() == 2) r.stop->store(true);
        };
        run.go();
        ASSERT_EQ(run.starts.size(), 2u);
        EXPECT_EQ(run.problems[1], Problem::restarting(c.text, 1));
    }
}

TEST(SupervisorTest, AStoppedEngineHandsTheLastActivePeriodOverAndSetsNoProblem) {
    for (const bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "active passes" : "idle passes");
        SupervisorRun run;
        run.shared->blocking = blocking;
        // Uses the engine's flag and not the display's, three seconds into the run, so that one
        // second is left over after the hand-over at 2 s.
        run.test.surfaces.pump = [&run] {
            if (run.since_run() >= 3s) run.shared->stop = true;
        };
        run.go();
        EXPECT_EQ(run.starts.size(), 1u);
        // Copies the record under its lock and lets the lock go at once, so the checks below work
        // on a fixed snapshot.
        const engine::StatsLog log = [&] { return engine::StatsLog(*run.stats->lock()); }();
        if (blocking) {
            // The loop's hand-over at 2 s and the supervisor's for the rest.
            EXPECT_GE(log.seconds, 3.0);
            EXPECT_LT(log.seconds, 3.1);
            // One sample for each hand-over. Three seconds at about 30 frames a second make 90
            // frames, and the bound below allows one fewer.
            EXPECT_EQ(log.profile.count(engine::Stage::loop_cpu), 2u);
            EXPECT_GE(log.frames, 89u);
        } else {
            // Idle passes add neither time nor samples, so a still period cannot pull down the
            // averages of the active ones.
            EXPECT_EQ(log.seconds, 0.0);
            EXPECT_EQ(log.profile.count(engine::Stage::loop_cpu), 0u);
        }
        EXPECT_FALSE(run.problem());
    }
}

TEST(SupervisorTest, TheGenerationStoppingDuringABackOffEndsTheWaitWithin100Ms) {
    SupervisorRun run;
    run.overlay_error = "no window";
    engine::Instant failed{};
    // The init-capture copies the present sleep before the assignment replaces it; without that
    // copy the wrapper would call itself. The first call marks the start of the back-off, with a
    // default Instant meaning that none has begun.
    run.test.surfaces.sleep = [&run, &failed, inner = run.test.surfaces.sleep](engine::Duration d) {
        if (failed == engine::Instant{}) failed = run.clock.now();
        inner(d);
        // The first wait is 1 s, so the flag rises partway through it. With slices of 100 ms it
        // would go up after the fifth, at 500 ms, just inside the bound; one undivided sleep would
        // end at 1 s and fail the test.
        if (run.clock.now() - failed >= 450ms) run.stop->store(true);
    };
    run.go();
    EXPECT_EQ(run.starts.size(), 1u);
    EXPECT_LE(run.clock.now() - failed, 500ms);
}

TEST(SupervisorTest, ARefusedCaptureIsCarriedIntoTheNextRun) {
    SupervisorRun run;
    run.stats->lock()->refused = true;  // reported by an earlier run
    // The first run is blocked for 3 s and then fails, which forces a restart. The second is
    // blocked throughout, so nothing in it could clear the refusal.
    run.script = [&run](std::size_t) -> core::Result<Grab> {
        if (run.starts.size() == 1 && run.since_run() >= 3s) {
            return core::fail(core::Error::hresult("AcquireNextFrame", static_cast<std::int32_t>(0x887A0007)));
        }
        return Grab::Blocked;
    };
    run.test.surfaces.pump = [&] {
        // The loop hands its period over at 2 s, so stopping at 2.5 s leaves time for exactly one
        // hand-over in the second run.
        if (run.starts.size() == 2 && run.since_run() >= 2500ms) run.stop->store(true);
    };
    run.go();
    ASSERT_EQ(run.starts.size(), 2u);
    // At the start of the second run the restart problem is the one on show; the refusal takes its
    // place only later, through the flag carried in the stats record.
    EXPECT_EQ(run.problems[1]->kind, Problem::Kind::restarting);
    EXPECT_EQ(run.problem(), Problem::capture_refused());  // the second run's first hand-over
    EXPECT_TRUE(run.stats->lock()->refused);
}

// The display's problem at the head of every pass, with the run it was seen in.
struct Sample {
    std::size_t run;
    engine::Duration since_run;
    std::optional<Problem> problem;
};

// Only for failure messages, so that a wrong sample shows its kind, attempt and reason.
std::string text_of(const std::optional<Problem>& problem) {
    if (!problem) return "no problem";
    return std::string(problem->name()) + " " + std::to_string(problem->attempt) + " " + problem->reason;
}

TEST(SupervisorTest, ADisplayWhoseCaptureKeepsFailingNeverShowsNoProblem) {
    for (const bool excluded : {true, false}) {
        SCOPED_TRACE(excluded ? "overlay kept out of capture" : "overlay visible to capture");
        SupervisorRun run;
        run.excluded = excluded;
        std::size_t balloons = 0;
        run.shared->on_balloon.set([&](const std::string&) { ++balloons; });
        // The source itself is created without trouble and every grab fails, so each run makes
        // many passes before it ends and the pump can sample the problem throughout.
        run.script = [](std::size_t) -> core::Result<Grab> {
            return core::fail(core::Error::hresult("DuplicateOutput", static_cast<std::int32_t>(0x887A0004)));
        };
        std::vector<Sample> samples;
        run.test.surfaces.pump = [&] {
            samples.push_back({run.starts.size(), run.since_run(), run.problem()});
            // Stopping 5 s into the fourth run covers three restarts as well as a stretch of
            // failing capture after the last of them.
            if (run.starts.size() == 4 && run.since_run() >= 5s) run.stop->store(true);
        };
        run.go();
        ASSERT_EQ(run.starts.size(), 4u);
        // Keeps the loop below from passing merely because there was little to look at.
        ASSERT_GT(samples.size(), 100u);
        // Only the first pass of all comes before any capture was tried.
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const Sample& sample = samples[i];
            // Either kind will do, because a restart's problem gives way to the capture failure
            // during a run. Having no problem, or reporting a visible overlay without a captured
            // frame to show it, would both be wrong.
            const bool told = sample.problem && (sample.problem->kind == Problem::Kind::capture_failing ||
                                                 sample.problem->kind == Problem::Kind::restarting);
            ASSERT_TRUE(told) << "run " << sample.run << " at " << sample.since_run.count() << " ns: "
                              << text_of(sample.problem);
        }
        // Restarts 1 to 3 and the capture failure of four runs raise one balloon, the first.
        EXPECT_EQ(balloons, 1u);
    }
}

TEST(SupervisorTest, ARestartedRunShowsTheLastRunsProblemUntilItsFirstFrame) {
    for (const bool excluded : {true, false}) {
        SCOPED_TRACE(excluded ? "overlay kept out of capture" : "overlay visible to capture");
        SupervisorRun run;
        run.excluded = excluded;
        // The error is cleared at every start and set again for the first run only, so the second
        // gets its overlay.
        run.on_run = [](SupervisorRun& r) {
            r.overlay_error.reset();
            if (r.starts.size() == 1) r.overlay_error = "no window";
        };
        // The second run sees nothing new on screen for 5 s, then frames.
        run.script = [&run](std::size_t) -> core::Result<Grab> {
            // NoFrame is neither a failure nor a captured frame, so it must not clear the problem
            // left by the first run.
            return run.since_run() < 5s ? Grab::NoFrame : Grab::Changed;
        };
        std::vector<Sample> samples;
        run.test.surfaces.pump = [&] {
            samples.push_back({run.starts.size(), run.since_run(), run.problem()});
            if (run.since_run() >= 8s) run.stop->store(true);
        };
        run.go();
        ASSERT_EQ(run.starts.size(), 2u);
        ASSERT_FALSE(samples.empty());
        // Once frames arrive the restart problem has to go. What remains depends on the overlay:
        // nothing if it is kept out of capture, otherwise the report that capture can see it.
        const std::optional<Problem> after_frames =
            excluded ? std::nullopt : std::optional<Problem>(Problem::overlay_visible());
        for (const Sample& sample : samples) {
            // Samples between 5 s and 7.5 s are not checked, since the problem needs some time
            // after the first frame to change. The run goes on to 8 s so that there are samples
            // past that gap.
            if (sample.since_run < 5s) {
                EXPECT_EQ(sample.problem, Problem::restarting("no window", 1))
                    << sample.since_run.count() << " ns: " << text_of(sample.problem);
            } else if (sample.since_run >= 7500ms) {
                EXPECT_EQ(sample.problem, after_frames) << sample.since_run.count() << " ns: " << text_of(sample.problem);
            }
        }
        // Read after the supervisor has returned: being stopped must not alter the problem on
        // show.
        EXPECT_EQ(run.problem(), after_frames);
    }
}

}  // namespace
