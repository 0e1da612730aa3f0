// The frame loop with a scripted frame source, a recording overlay and the test answering the
// scan jobs: idle passes, pacing, painting, the statistics hand-over, the run's end and the
// paint parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "engine/frame_loop.hpp"
#include "loop_support.hpp"

namespace {

using namespace std::chrono_literals;
using capture::Grab;
using testing_support::LoopRun;

vision::parts::Detection chest(float x, float y, float size = 20) {
    vision::parts::Detection d;
    d.score = 1;
    d.x = x;
    d.y = y;
    d.w = size;
    d.h = size;
    d.part = vision::parts::Part::Chest;
    return d;
}

// Every job answered at the head of the next pass, with `found` while `finding` is set.
struct Answering {
    // The default, an empty list, answers each job as a scan that found nothing, which keeps the
    // screen free of boxes.
    explicit Answering(std::vector<vision::parts::Detection> found = {}) : found(std::move(found)) {}

    std::vector<vision::parts::Detection> found;
    bool finding = true;
    std::vector<engine::ScanJob> sent;  // copies of the jobs, buffers left out
    std::vector<engine::Instant> sent_at;

    // Tests that read the records afterwards pass this object through std::ref or call it from a
    // lambda that captures it by reference; a plain copy in the callback would leave the test's
    // own `sent` empty.
    void operator()(LoopRun& run) {
        if (auto job = run.take_job()) {
            // The request and frame are copied first because the job itself is moved back with its
            // answer below.
            engine::ScanJob copy;
            copy.request = job->request;
            copy.frame = job->frame;
            sent.push_back(copy);
            sent_at.push_back(run.clock.now());
            run.answer(std::move(*job), finding ? found : std::vector<vision::parts::Detection>{});
        }
    }
};

// Each round switches off just one of the two conditions, so either one alone has to make the loop
// idle.
TEST(FrameLoopTest, ADisabledDisplayOrCensoringOffGivesClearedIdlePassesEvery50Ms) {
    for (const bool entry_off : {true, false}) {
        SCOPED_TRACE(entry_off ? "display entry off" : "censoring off");
        settings::Settings live;
        if (entry_off) live.monitors["panel"].enabled = false;
        LoopRun run(live);
        run.shared->blocking = entry_off;  // on for the disabled entry, off otherwise
        ASSERT_TRUE(run.run_for(1s));
        // An idle pass does not grab the screen at all.
        EXPECT_TRUE(run.source_log->calls.empty());
        // Passes fall at 0, 50, 100 and so on up to 1000 ms: 20 intervals give 21 passes.
        EXPECT_EQ(run.passes, 21u);  // the pass at the end time still runs
        ASSERT_FALSE(run.sink_log->frames.empty());
        for (const auto& frame : run.sink_log->frames) {
            EXPECT_TRUE(frame.regions.empty());
            EXPECT_EQ(frame.frame_bytes, 0u);
            EXPECT_EQ(frame.style, canvas::Style::Black);
            EXPECT_FALSE(frame.reverse);
        }
        for (const auto d : run.test.sleeps->list) EXPECT_EQ(d, 50ms);
        EXPECT_FALSE(run.problem());
    }
}

// The timeline has five stages: normal answers up to 800 ms, one job held back until 1 s,
// censoring off until 2 s, the held job answered while still off until 3 s, then censoring on with
// fresh answers until 4 s. Each stage uses its own box position, so the painted left edge tells
// which scan a region came from.
TEST(FrameLoopTest, AResultOfAJobSentBeforeCensoringPausedIsDroppedAndNothingShowsUntilANewScan) {
    LoopRun run;
    std::optional<engine::ScanJob> held;  // the job out when censoring is switched off
    Answering answering({chest(10, 10)});
    run.on_pass = [&](LoopRun& r) {
        const auto t = r.clock.now() - r.state->clock_origin;
        if (t < 800ms) {
            answering(r);
        } else if (t < 1s) {
            // Only the first job of this stage is kept; later passes must not overwrite it, as it
            // has to be the one sent before the pause.
            if (!held) held = r.take_job();
        } else if (t < 2s) {
            ASSERT_TRUE(held);
            r.shared->blocking = false;
        } else if (t < 3s) {
            if (held) r.answer(std::move(*held), {chest(30, 30)});
            // Moving the job out leaves the optional engaged, so without the reset the next pass
            // would answer an already moved-from job.
            held.reset();
        } else {
            r.shared->blocking = true;
            answering.found = {chest(40, 40)};
            answering(r);
        }
        if (t >= 4s) r.stop = true;
    };
    ASSERT_TRUE(run.run());
    bool shown_before = false, cleared = false, stale_shown = false, fresh_shown = false;
    for (const auto& f : run.sink_log->frames) {
        const auto t = f.at - run.state->clock_origin;
        // Proves that boxes were on show before the pause; without it the later empty frames would
        // prove nothing.
        if (t < 1s && !f.regions.empty()) shown_before = true;
        if (t >= 1s && t < 3s && f.regions.empty()) cleared = true;
        for (const auto& r : f.regions) {
            // The stale answer arrives while censoring is off, so it could only show once
            // censoring is back at 3 s; earlier frames are left out.
            if (t < 3s) continue;
            // Each detection padded by 0.2 of its size: the stale one at 26, the new one at 36.
            if (r.left == 26) stale_shown = true;
            if (r.left == 36) fresh_shown = true;
        }
    }
    EXPECT_TRUE(shown_before);
    EXPECT_TRUE(cleared);
    EXPECT_FALSE(stale_shown);
    EXPECT_TRUE(fresh_shown);
}

TEST(FrameLoopTest, PassesKeepTheFramePaceAndAStillEmptyScreenIsPolledEvery100Ms) {
    struct Case {
        const char* name;
        settings::Speed speed;
        Grab after_first;
        std::optional<engine::Duration> pass;  // the pace from 2 s on; the frame time if none
    };
    // The last case relies on the answers being empty: with nothing painted and nothing changing,
    // the loop slows from the frame time to 100 ms.
    const Case cases[] = {
        {"changed frames at Medium", settings::Speed::Medium, Grab::Changed, std::nullopt},
        {"changed frames at Low", settings::Speed::Low, Grab::Changed, std::nullopt},
        {"an unchanged screen with nothing painted", settings::Speed::Medium, Grab::Unchanged, 100ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings::Settings live;
        // With automatic speed on, the loop could leave the speed this case sets, and the expected
        // frame time would no longer apply.
        live.profile.auto_speed = false;
        live.profile.speed = c.speed;
        LoopRun run(live);
        run.script = [&c](std::size_t call) -> core::Result<Grab> { return call == 0 ? Grab::Changed : c.after_first; };
        Answering answering;
        std::vector<engine::Instant> heads;
        run.on_pass = [&](LoopRun& r) {
            answering(r);
            heads.push_back(r.clock.now());
        };
        ASSERT_TRUE(run.run_for(4s));
        const engine::Duration frame_time = pacing::frame_time(c.speed);
        EXPECT_EQ(run.source_log->calls.front().timeout, frame_time);
        for (std::size_t i = 1; i < heads.size(); ++i) {
            // The first 2 s are left to settle. After that the distance between two pass heads has
            // to match exactly, which the hand-moved clock makes possible.
            if (heads[i] - heads.front() < 2s) continue;
            EXPECT_EQ(heads[i] - heads[i - 1], c.pass.value_or(frame_time));
        }
    }
}

TEST(FrameLoopTest, TracksArePaintedWithTheProfilesLookAndTheRegionsOnly) {
    settings::Settings live;
    live.profile.style = canvas::Style::Black;  // needs no picture
    live.profile.texts = {"ONE", "TWO"};
    LoopRun run(live);
    Answering answering({chest(10, 10)});
    run.on_pass = std::ref(answering);
    // The display's figures are published with the two-second hand-over, so a shorter run would
    // leave the region count checked at the end unset.
    ASSERT_TRUE(run.run_for(2100ms));  // past the first hand-over
    ASSERT_GE(answering.sent.size(), 1u);
    const auto& request = answering.sent.front().request;
    EXPECT_EQ(request.parts, live.profile.parts);
    EXPECT_FLOAT_EQ(request.min_score, live.profile.threshold);
    EXPECT_TRUE(request.rotations);
    EXPECT_FALSE(request.single);
    // The frames before the first answer have no regions, so the look is checked on the first
    // frame that has some.
    const auto painted = std::find_if(run.sink_log->frames.begin(), run.sink_log->frames.end(),
                                      [](const auto& f) { return !f.regions.empty(); });
    ASSERT_NE(painted, run.sink_log->frames.end());
    ASSERT_EQ(painted->regions.size(), 1u);
    // The detection grown by the profile's pad of 0.2 on every side.
    const canvas::Region& r = painted->regions[0];
    // The box spans 10 to 30 and the pad is 0.2 * 20 = 4, giving 10 - 4 = 6 and 30 + 4 = 34 on
    // both axes.
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}), (std::array{6, 6, 34, 34}));
    EXPECT_EQ(painted->style, canvas::Style::Black);
    // Labels change once a second, and the first painted frame falls within the first second, so
    // the first text is due.
    EXPECT_EQ(painted->text, "ONE");
    // The picture is not read back for a style that does not use it.
    for (const auto& call : run.source_log->calls) EXPECT_FALSE(call.want_full);
    EXPECT_EQ(run.record().regions, 1u);
}

TEST(FrameLoopTest, AStillPictureIsRepaintedEveryPassOnlyWhileSomethingInItMoves) {
    struct Case {
        const char* name;
        std::function<void(settings::Profile&)> look;
        bool every_pass;
    };
    // The cases separate settings that move from those that merely could: a moving text effect
    // needs a visible label, so a single blank does not count, and a ring effect needs the ring
    // switched on. Painting on every pass in those cases would be wasted work.
    const Case cases[] = {
        {"a plain box", [](settings::Profile&) {}, false},
        {"an animated style", [](settings::Profile& p) { p.style = canvas::Style::Scanlines; }, true},
        {"an animated border", [](settings::Profile& p) { p.border = canvas::Border::Rainbow; }, true},
        {"moving label text", [](settings::Profile& p) { p.text_effect = canvas::TextEffect::Ticker; }, true},
        {"a moving effect with no label text",
         [](settings::Profile& p) {
             p.text_effect = canvas::TextEffect::Glitch;
             p.texts = {" "};
         },
         false},
        {"reverse with the ring off",
         [](settings::Profile& p) {
             p.reverse = true;
             p.ring = false;
             p.ring_effect = canvas::RingEffect::Neon;
         },
         false},
        {"reverse with a still ring", [](settings::Profile& p) { p.reverse = true; }, false},
        {"reverse with an orbiting ring",
         [](settings::Profile& p) {
             p.reverse = true;
             p.ring_style = canvas::RingStyle::Orbit;
         },
         true},
        {"reverse with a ring effect",
         [](settings::Profile& p) {
             p.reverse = true;
             p.ring_effect = canvas::RingEffect::Wave;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings::Settings live;
        settings::Profile& p = live.profile;
        // Everything starts out still, so the one change a case makes is the only possible source
        // of movement.
        p.style = canvas::Style::Black;
        p.border = canvas::Border::None;
        p.text_effect = canvas::TextEffect::Plain;
        p.texts = {"ONE"};
        p.ring = true;
        p.ring_texts = {"RING"};
        p.ring_style = canvas::RingStyle::Viewfinder;
        p.ring_effect = canvas::RingEffect::Plain;
        c.look(p);
        LoopRun run(live);
        // One changed frame, then a still screen: once its sweep is done nothing changes.
        run.script = [](std::size_t call) -> core::Result<Grab> { return call == 0 ? Grab::Changed : Grab::Unchanged; };
        Answering answering({chest(10, 10)});
        std::size_t late_passes = 0;
        run.on_pass = [&](LoopRun& r) {
            answering(r);
            // Passes and renders are both counted from 3 s on, when the sweep of the single
            // changed frame is over.
            if (r.clock.now() - r.state->clock_origin >= 3s) ++late_passes;
        };
        ASSERT_TRUE(run.run_for(4s));
        const auto late_renders = static_cast<std::size_t>(
            std::count_if(run.sink_log->frames.begin(), run.sink_log->frames.end(),
                          [&](const auto& f) { return f.at - run.state->clock_origin >= 3s; }));
        // Boxes are still on show at the end, so a count of zero renders means the picture was
        // left standing, not that there was nothing to paint.
        EXPECT_FALSE(run.state->regions.empty());
        // Keeps the comparison below from succeeding on two zeros, and shows that the loop still
        // runs at more than the 10 passes a second of an empty still screen.
        EXPECT_GT(late_passes, 20u);
        EXPECT_EQ(late_renders, c.every_pass ? late_passes : 0u);
    }
}

TEST(FrameLoopTest, SettingsChangedWhileAScanIsOutArePickedUpOnTheNextPass) {
    LoopRun run;
    std::optional<engine::ScanJob> out;
    std::vector<std::vector<vision::parts::Part>> requested;
    std::size_t painted_before = 0;
    run.on_pass = [&](LoopRun& r) {
        if (auto job = r.take_job()) {
            requested.push_back(job->request.parts);
            // The job stays here unanswered, which keeps the scan out while the settings change.
            // The second job is never answered, so no third request is expected before the run
            // stops.
            out = std::move(job);
        }
        if (r.passes == 3) {
            ASSERT_TRUE(out);  // the first job is still being scanned
            r.shared->write_settings([](settings::Settings& s) {
                s.profile.style = canvas::Style::Hazard;
                s.profile.parts = {vision::parts::Part::Groin};
            });
            // The number of frames so far is also the index of the first frame painted after the
            // change, which already has to carry the new style although the old scan is still out.
            painted_before = r.sink_log->frames.size();
        }
        if (r.passes == 5) r.answer(std::move(*out));
        if (r.passes == 12) r.stop = true;
    };
    ASSERT_TRUE(run.run());
    ASSERT_GT(run.sink_log->frames.size(), painted_before);
    EXPECT_EQ(run.sink_log->frames[painted_before].style, canvas::Style::Hazard);
    ASSERT_EQ(requested.size(), 2u);
    // The job sent before the change keeps its old parts; the new list takes effect with the next
    // job, sent after the answer in pass 5.
    EXPECT_EQ(requested[1], std::vector<vision::parts::Part>{vision::parts::Part::Groin});
}

TEST(FrameLoopTest, TheOverlayIsPutBackUnderTheFilterWindowEveryTwoSeconds) {
    LoopRun run;
    (*run.slots)[0].store(0x1234);
    Answering answering;
    run.on_pass = std::ref(answering);
    ASSERT_TRUE(run.run_for(5s));
    // In 5 s the two-second interval comes due twice, at about 2 s and 4 s; the third would fall
    // at about 6 s.
    EXPECT_EQ(run.sink_log->restacked_under, (std::vector<std::uintptr_t>{0x1234, 0x1234}));
}

TEST(FrameLoopTest, EveryTwoSecondsThePeriodGoesToTheStatisticsRecordAndTheDisplaysFigures) {
    LoopRun run;
    Answering answering;
    run.on_pass = std::ref(answering);
    ASSERT_TRUE(run.run_for(2100ms));
    // The record is copied under its lock, so the checks below work on one consistent state
    // without holding the lock.
    const engine::StatsLog log = [&] {
        auto record = run.stats->lock();
        return engine::StatsLog(*record);
    }();
    EXPECT_GE(log.seconds, 2.0);
    EXPECT_LT(log.seconds, 2.1);
    EXPECT_GE(log.frames, 59u);
    EXPECT_GE(log.scans, 14u);  // one every 125 ms
    // 2 s at 125 ms make 16 scans; the range leaves room for the first scan and for scans that
    // have to wait for the next pass.
    EXPECT_LE(log.scans, 17u);
    EXPECT_EQ(log.scan_interval_ms, 125u);
    EXPECT_EQ(log.profile.count(engine::Stage::capture_copy), log.frames);
    // Loop processor time is sampled once per period, unlike the copy stage, which is sampled once
    // per frame.
    EXPECT_EQ(log.profile.count(engine::Stage::loop_cpu), 1u);
    EXPECT_TRUE(log.faults.empty());
    const engine::MonitorStats figures = run.record();
    EXPECT_NEAR(figures.fps, static_cast<float>(log.frames) / static_cast<float>(log.seconds), 0.01f);
    EXPECT_EQ(figures.speed, 1u);
    // The profile's hold wins here: one sweep of 125 ms plus 200 ms is only 325 ms.
    EXPECT_EQ(figures.hold_ms, 700u);
    EXPECT_FLOAT_EQ(figures.scan_ms, 100.0f);
    EXPECT_EQ(figures.detail, "64x64, main");
}

TEST(FrameLoopTest, TheRunEndsOnAFailedRenderAGoneDetectorOrAStopFlag) {
    struct Case {
        const char* name;
        std::function<void(LoopRun&)> setup;
        std::function<void(LoopRun&)> on_pass;
        std::optional<std::string> error;
        std::size_t passes;
    };
    // Failures end the run with an error text, while a stop flag ends it with success. The pass in
    // which a flag is set is still counted, so a stop in pass 3 gives 3 passes and one set
    // beforehand gives 0.
    const Case cases[] = {
        {"the overlay cannot copy", [](LoopRun& r) { r.fail_render_at = 0; }, {}, "BitBlt overlay: Access is denied.", 1},
        {"results cannot come back", {}, [](LoopRun& r) { if (r.passes == 2) r.results.reset(); },
         "detector thread stopped", 2},
        {"jobs cannot be handed over", [](LoopRun& r) { r.build(); r.jobs.reset(); }, {}, "detector thread stopped", 1},
        {"the engine stopped before the first pass", [](LoopRun& r) { r.shared->stop = true; }, {}, std::nullopt, 0},
        {"the engine stops during a pass", {}, [](LoopRun& r) { if (r.passes == 3) r.shared->stop = true; },
         std::nullopt, 3},
        {"the generation stops", {}, [](LoopRun& r) { if (r.passes == 3) r.stop = true; }, std::nullopt, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRun run;
        if (c.setup) c.setup(run);
        run.on_pass = [&c](LoopRun& r) {
            if (c.on_pass) c.on_pass(r);
            // A run that misses its end condition is stopped here, so the case fails on its pass
            // count instead of looping forever.
            if (r.passes > 20) r.stop = true;
        };
        const core::Status status = run.run();
        if (c.error) {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().text(), *c.error);
        } else {
            EXPECT_TRUE(status);
        }
        EXPECT_EQ(run.passes, c.passes);
    }
}

TEST(PaintClockTest, MillisecondsSinceTheRunStartWrapAt32Bits) {
    // A time before the run's start is clamped to 0; converted to unsigned as it stands, it would
    // become a huge number.
    EXPECT_EQ(engine::paint_clock(-5ms), 0u);
    EXPECT_EQ(engine::paint_clock(0ns), 0u);
    // Parts of a millisecond are cut off, not rounded: 1999.999999 ms gives 1999.
    EXPECT_EQ(engine::paint_clock(1999999999ns), 1999u);
    // The shift is done in 64 bits because shifting a 32-bit 1 by 32 places is undefined. 2^32 ms
    // is about 49.7 days, after which the count starts again at 0.
    const engine::Duration wrap = std::chrono::milliseconds(std::uint64_t{1} << 32);
    EXPECT_EQ(engine::paint_clock(wrap), 0u);
    EXPECT_EQ(engine::paint_clock(wrap + 1500ms), 1500u);
    EXPECT_EQ(engine::paint_clock(wrap - 1ms), std::numeric_limits<std::uint32_t>::max());
}

// The larger of two times wins: the profile's hold, or the scan interval times the third argument
// plus 200 ms. With 250 ms and 2 both are 700 ms; with 300 ms and 2 the sweep needs 600 + 200 =
// 800 ms, so boxes last until the next sweep can renew them.
TEST(HoldTimeTest, TheProfilesHoldOrOneSweepPlus200Ms) {
    EXPECT_EQ(engine::hold_time(700, 125ms, 1), 700ms);
    EXPECT_EQ(engine::hold_time(700, 250ms, 2), 700ms);
    EXPECT_EQ(engine::hold_time(700, 300ms, 2), 800ms);
    // A hold of 0 still yields 125 + 200 = 325 ms, so boxes do not vanish between two scans.
    EXPECT_EQ(engine::hold_time(0, 125ms, 1), 325ms);
    EXPECT_EQ(engine::hold_time(600000, 125ms, 3), 600000ms);
}

TEST(LookTest, TheActiveLookFollowsTheProfileAndTheIdleLookPaintsNothing) {
    settings::Profile p;
    p.texts = {"A", "B"};
    p.ring_texts = {"R"};
    p.ring = false;
    p.reverse = true;
    p.style = canvas::Style::Thermal;
    const canvas::Look look = engine::active_look(p, 1500);
    // At 1500 ms one full second has passed, so the second of the two texts is due.
    EXPECT_EQ(look.text, "B");  // one second each
    EXPECT_EQ(look.ring_text, "R");
    EXPECT_EQ(look.texts.size(), 2u);
    EXPECT_EQ(look.ms, 1500u);
    // Switching the ring off overrides whatever ring style the profile holds; the same field
    // carries the style's number once the ring is on.
    EXPECT_EQ(look.ring_style, canvas::no_ring);
    EXPECT_EQ(look.style, canvas::Style::Thermal);
    EXPECT_TRUE(look.reverse);
    p.ring = true;
    p.ring_style = canvas::RingStyle::Viewfinder;
    EXPECT_EQ(engine::active_look(p, 0).ring_style, 1u);

    // The idle look takes no profile, so no text, border, ring or reverse setting can leak into a
    // cleared display.
    const canvas::Look idle = engine::neutral_look();
    EXPECT_TRUE(idle.text.empty());
    EXPECT_TRUE(idle.texts.empty());
    EXPECT_EQ(idle.style, canvas::Style::Black);
    EXPECT_EQ(idle.border, canvas::Border::None);
    EXPECT_EQ(idle.ring_style, canvas::no_ring);
    EXPECT_EQ(idle.ring_color, (settings::Rgb{255, 255, 255}));
    EXPECT_FALSE(idle.reverse);
}

TEST(DisplayProfileTest, AnEntryChoosesItsOwnProfileTheSharedOneOrNone) {
    settings::Settings live;
    live.profile.pixel_size = 11;
    live.monitors["own"].custom = settings::Profile{};
    live.monitors["own"].custom->pixel_size = 22;
    // An entry without a profile of its own behaves like a display that is not listed: both use
    // the shared profile.
    live.monitors["plain"] = {};
    live.monitors["off"].enabled = false;
    live.monitors["off"].custom = settings::Profile{};
    EXPECT_EQ(engine::display_profile(live, "own")->pixel_size, 22u);
    EXPECT_EQ(engine::display_profile(live, "plain")->pixel_size, 11u);
    EXPECT_EQ(engine::display_profile(live, "unlisted")->pixel_size, 11u);
    // Being disabled outranks the entry's own profile. The null pointer means "do not censor this
    // display", so callers have to test for it before reading a setting.
    EXPECT_EQ(engine::display_profile(live, "off"), nullptr);
}

}  // namespace
