// Censoring quality on a 1920 x 1080 display through the real pieces: a marked patch is
// covered within one scan interval, one scan and one frame of showing up; the cover stays on
// a scrolled page; and once the patch goes, the cover is held for the hold time its sightings
// earned, then dropped with nothing left behind. The figures themselves come from
// bench/quality_bench.cpp; these are its scenes cut short, at speed High, where every scan
// covers the whole screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include "engine/quality.hpp"
#include "support/model_folder.hpp"
#include "support/run_log.hpp"
#include "support/test_models.hpp"

namespace {

namespace eq = engine_quality;
using namespace std::chrono_literals;
using engine::Duration;

class Quality : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
        testing_support::log_dir();
        // Two frames of latency for every scan, whatever the machine takes for it.
        auto started = eq::Run::start({folder.path(), settings::Speed::High, latency});
        ASSERT_TRUE(started) << started.error().text();
        run = std::move(*started);
    }

    // Passes until `done` holds after one, failing the test after `limit` on the run's clock.
    template <typename Done>
    bool run_until(Done done, Duration limit) {
        const engine::Instant end = run->clock.now() + limit;
        while (run->clock.now() < end) {
            const core::Status ran = run->pass();
            if (!ran) {
                ADD_FAILURE() << ran.error().text();
                broken = true;
                return false;
            }
            if (done()) return true;
        }
        return false;
    }
    bool still_for(Duration d) {
        run_until([] { return false; }, d);
        return !broken;
    }
    bool covered() const { return run->coverage() && *run->coverage() >= 0.95; }

    testing_support::ModelFolder folder;
    const Duration latency = 2 * pacing::frame_time(settings::Speed::High);
    std::unique_ptr<eq::Run> run;
    bool broken = false;  // a pass ended the run
};

TEST_F(Quality, APatchIsCoveredWithinOneScanIntervalOneScanAndOneFrame) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3; ++trial) {
        // A still screen, then the patch at a random moment of a frame.
        ASSERT_TRUE(still_for(1500ms + std::chrono::milliseconds(rng() % 1000)));
        const engine::Instant at = run->clock.now() + Duration(rng() % run->frame_time().count());
        run->scene.show(at);
        ASSERT_TRUE(run_until([&] { return covered(); }, 5s)) << "trial " << trial << ": never covered";
        const Duration floor = run->interval() + latency + run->frame_time();
        EXPECT_LE(run->source().captured_at() - at, floor) << "trial " << trial;
        run->scene.hide(run->clock.now());
        ASSERT_TRUE(run_until([&] { return run->state().regions.empty(); }, 10s));
    }
}

TEST_F(Quality, TheCoverStaysOnAScrolledPage) {
    ASSERT_TRUE(still_for(1500ms));
    run->scene.show(run->clock.now(), eq::patch_x, 864);
    ASSERT_TRUE(run_until([&] { return covered(); }, 5s));
    ASSERT_TRUE(still_for(300ms));
    run->scene.move({eq::Motion::scroll, 200, 1500ms}, run->clock.now());
    int frames = 0;
    ASSERT_TRUE(run_until(
        [&] {
            if (run->coverage()) {
                ++frames;
                EXPECT_GE(*run->coverage(), 0.9) << "frame " << frames << " of the scroll";
            }
            return run->scene.moved(run->source().captured_at());
        },
        5s));
    EXPECT_GE(frames, 40);
}

// On a screen that keeps changing the scans go on, so a patch shown for a few seconds has been
// seen by enough of them to be held a multiple of the hold time; on a still one it is held once.
TEST_F(Quality, AGonePatchIsHeldForTheHoldItsSightingsEarnedThenNothingIsLeft) {
    for (const bool busy : {true, false}) {
        run->scene.set_busy(busy);
        ASSERT_TRUE(still_for(1500ms));
        run->scene.show(run->clock.now());
        ASSERT_TRUE(run_until([&] { return covered(); }, 5s));
        ASSERT_TRUE(still_for(busy ? 4000ms : 200ms));

        const engine::Instant gone_at = run->clock.now();
        run->scene.hide(gone_at);
        engine::Instant last_seen{};
        std::uint32_t hits = 0;
        ASSERT_TRUE(run_until(
            [&] {
                for (const tracker::Track& t : run->state().tracker.tracks) {
                    if (!t.visible) continue;
                    last_seen = std::max(last_seen, t.seen);
                    hits = std::max(hits, t.hits);
                }
                return run->state().regions.empty();
            },
            10s))
            << (busy ? "busy" : "still") << ": the cover was never dropped";
        const Duration held = run->source().captured_at() - last_seen;
        const Duration hold = run->state().hold * (hits >= 15 ? 3 : hits >= 5 ? 2 : 1);
        if (busy) {
            EXPECT_GE(hits, 5u);
        }
        // Tracks are let go only when a scan result is merged.
        EXPECT_GE(held, hold) << (busy ? "busy" : "still");
        EXPECT_LE(held, hold + run->interval() + latency + run->frame_time()) << (busy ? "busy" : "still");
        EXPECT_EQ(run->painted(), 0) << (busy ? "busy" : "still") << ": painted after the cover was dropped";
        ASSERT_TRUE(still_for(500ms));
        EXPECT_EQ(run->painted(), 0) << (busy ? "busy" : "still") << ": painted a while after";
    }
}

}  // namespace
