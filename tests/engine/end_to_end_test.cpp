// The frame loop through the real pieces: a painted screen, the detector thread with the
// synthetic models, the tracker and the scan schedule. A red patch is found, followed when it
// moves, and held for a while after it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "engine/detector.hpp"
#include "engine/models.hpp"
#include "engine/profile.hpp"
#include "loop_support.hpp"
#include "support/bounded.hpp"
#include "support/model_folder.hpp"
#include "vision/resample/resample.hpp"

namespace {

using namespace std::chrono_literals;
using capture::Grab;

// One display square of 1280 pixels, so that the half-size level is the model's input pixel
// for pixel and a 64-pixel patch on the 64-pixel grid is one cell of the body-part model.
constexpr std::size_t side = 1280;
constexpr std::size_t patch = 64;

struct Place {
    std::size_t x, y;
    friend bool operator==(const Place&, const Place&) = default;
};

// A black screen with a red patch where the script puts it, captured as the desktop
// duplication would: a frame whose quarter-size copy is within 1 of the last one is unchanged.
class PaintedScreen final : public engine::FrameSource {
  public:
    explicit PaintedScreen(std::function<std::optional<Place>()> script) : script_(std::move(script)) {}

    core::Result<Grab> capture(engine::Duration, bool want_half, bool want_full, capture::Buffers& buffers) override {
        const std::optional<Place> place = script_();
        if (!painted_ || place != place_) {
            paint(place);
            vision::resample::downsample(frame_, side, side, 4, buffers.quarter);
        }
        if (want_full) buffers.full = frame_;
        if (capture::same_frame(buffers.quarter, previous_)) return Grab::Unchanged;
        previous_ = buffers.quarter;
        if (!want_half) return Grab::Changed;
        vision::resample::downsample(frame_, side, side, 2, buffers.half);
        return Grab::ChangedHalf;
    }
    core::Result<bool> read_half(capture::Buffers& buffers) override {
        vision::resample::downsample(frame_, side, side, 2, buffers.half);
        return true;
    }
    std::size_t width() const override { return side; }
    std::size_t height() const override { return side; }
    float capture_ms() const override { return 2.0f; }

  private:
    void paint(std::optional<Place> place) {
        frame_.assign(side * side * 4, 0);
        for (std::size_t i = 3; i < frame_.size(); i += 4) frame_[i] = 255;
        if (place) {
            for (std::size_t y = place->y; y < place->y + patch; ++y) {
                for (std::size_t x = place->x; x < place->x + patch; ++x) frame_[(y * side + x) * 4 + 2] = 255;
            }
        }
        place_ = place;
        painted_ = true;
    }

    std::function<std::optional<Place>()> script_;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> previous_;
    std::optional<Place> place_;
    bool painted_ = false;
};

bool covers(const canvas::Region& r, Place p) {
    return r.left <= static_cast<std::int32_t>(p.x) && r.top <= static_cast<std::int32_t>(p.y) &&
           r.right >= static_cast<std::int32_t>(p.x + patch) && r.bottom >= static_cast<std::int32_t>(p.y + patch);
}

// A frame loop on the test's thread with the real detector on its own. Each time the loop
// sleeps, a job it sent is scanned to the end before the test clock moves on, so that a scan
// takes no time on that clock and every run is the same.
class RealPieces : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
        live.gpu = false;
        live.profile.rotations = false;
    }

    // Starts the detector and builds the run; with `loaded` the models are in place first.
    void start(bool loaded, std::function<std::optional<Place>()> place) {
        run.emplace(live, testing_support::monitor("panel", {0, 0, static_cast<std::int32_t>(side),
                                                             static_cast<std::int32_t>(side)}));
        run->shared = testing_support::make_shared_state(run->clock, live, folder.path());
        if (loaded) {
            ASSERT_TRUE(engine::swap_models(*run->shared, false));
        }
        auto [job_sender, job_receiver] = engine::job_channel();
        auto [result_sender, result_receiver] = engine::result_channel();
        jobs.emplace(std::move(job_sender));
        results.emplace(std::move(result_receiver));
        detector = std::thread(engine::detector, std::move(job_receiver), std::move(result_sender), run->shared);
        run->test.surfaces.sleep = [this, clock = run->clock](engine::Duration d) mutable {
            // A job goes out on the pass whose frame it carries; that capture took no time.
            if (auto job = run->take_job()) {
                scanned.push_back(since_start());
                ASSERT_TRUE(jobs->send(std::move(*job)));
                std::optional<engine::ScanResult> result;
                testing_support::within("the detector's answer", [&] { result = results->recv(); });
                ASSERT_TRUE(result);
                // Nor on the scan times the pacing smooths: the scan interval stays at its
                // floor however long this machine took for the scan.
                result->profile.totals[engine::Profile::index(engine::Stage::scan)] = 0;
                run->results->send(std::move(*result));
            }
            clock.advance(d);
        };
        run->build();
        run->state->source = std::make_unique<PaintedScreen>(std::move(place));
    }

    void TearDown() override {
        jobs.reset();
        if (detector.joinable()) testing_support::within("the detector thread's end", [&] { detector.join(); });
        if (run) run->shared->reloads.join_all();
    }

    engine::Duration since_start() const { return run->clock.now() - run->state->clock_origin; }
    engine::Duration at(const testing_support::Painted& f) const { return f.at - run->state->clock_origin; }

    testing_support::ModelFolder folder;
    settings::Settings live;
    std::optional<testing_support::LoopRun> run;
    std::optional<engine::JobSender> jobs;
    std::optional<engine::ResultReceiver> results;
    std::thread detector;
    std::vector<engine::Duration> scanned;  // when each job's frame was captured
};

TEST_F(RealPieces, APatchIsFoundFollowedAndHeldAfterItGoes) {
    const Place first{128, 192};
    start(true, [this, first]() -> std::optional<Place> {
        const auto now = since_start();
        if (now < 2s) return first;
        if (now < 4s) {
            // 4 pixels every thirtieth of a second for a second, then still.
            const auto frames = std::min<std::int64_t>((now - 2s) / pacing::frame_time(settings::Speed::Medium), 30);
            return Place{first.x + 4 * static_cast<std::size_t>(frames), first.y};
        }
        return std::nullopt;
    });
    const core::Status status = run->run_for(12s);
    ASSERT_TRUE(status) << status.error().text();

    const auto& frames = run->sink_log->frames;
    // Found within the first scan interval (the models run on the processor, so the speed is
    // Low, whose interval is twice the one compared with here).
    const auto found = std::find_if(frames.begin(), frames.end(), [&](const auto& f) {
        return std::any_of(f.regions.begin(), f.regions.end(), [&](const auto& r) { return covers(r, first); });
    });
    ASSERT_NE(found, frames.end());
    EXPECT_LT(at(*found), pacing::scan_floor(settings::Speed::Medium));

    // Followed: the last frame painted before the patch went covers it where it stopped, and
    // nothing is left where it started.
    const Place last{first.x + 4 * 30, first.y};
    const auto before_gone = std::find_if(frames.rbegin(), frames.rend(), [&](const auto& f) { return at(f) < 4s; });
    ASSERT_NE(before_gone, frames.rend());
    EXPECT_TRUE(std::any_of(before_gone->regions.begin(), before_gone->regions.end(),
                            [&](const auto& r) { return covers(r, last); }));
    EXPECT_FALSE(std::any_of(before_gone->regions.begin(), before_gone->regions.end(),
                             [&](const auto& r) { return r.right <= static_cast<std::int32_t>(last.x); }));

    // Held for the profile's hold time after the last scan that saw the patch, then dropped.
    const auto last_seen = std::find_if(scanned.rbegin(), scanned.rend(), [](engine::Duration d) { return d < 4s; });
    ASSERT_NE(last_seen, scanned.rend());
    const auto dropped = std::find_if(frames.begin(), frames.end(), [&](const auto& f) {
        return at(f) >= 4s && f.regions.empty();
    });
    ASSERT_NE(dropped, frames.end());
    EXPECT_GE(at(*dropped), *last_seen + std::chrono::milliseconds(live.profile.hold_ms));
    EXPECT_LT(at(*dropped), 10s);
    EXPECT_TRUE(std::none_of(dropped, frames.end(), [](const auto& f) { return !f.regions.empty(); }));
}

TEST_F(RealPieces, FailingScansKeepTheLoopGoingUntilTheAutomaticReloadBringsTheModelsBack) {
    const Place patch_at{128, 192};
    start(false, [patch_at] { return std::optional<Place>(patch_at); });
    std::optional<engine::Problem> first_problem;
    run->on_pass = [&](testing_support::LoopRun& r) {
        if (!first_problem && r.problem()) first_problem = r.problem();
    };
    ASSERT_TRUE(run->run_for(8s));
    EXPECT_EQ(first_problem, engine::Problem::detection_failing("models are still loading"));
    // Five seconds of failed scans start an automatic reload (which loads in real time, so
    // scans may already work again by now).
    const auto reload_at = run->shared->last_auto_reload.get();
    ASSERT_TRUE(reload_at);
    EXPECT_GE(*reload_at - run->state->clock_origin, engine::reload_after);
    EXPECT_LT(*reload_at - run->state->clock_origin, engine::reload_after + 500ms);
    run->shared->reloads.join_all();  // the load itself takes real time
    ASSERT_TRUE(run->shared->models.lock()->has_value());

    ASSERT_TRUE(run->run_for(3s));
    const auto& last = run->sink_log->frames.back();
    EXPECT_TRUE(std::any_of(last.regions.begin(), last.regions.end(), [&](const auto& r) { return covers(r, patch_at); }));
    EXPECT_FALSE(run->problem());
    EXPECT_EQ(run->shared->auto_reloads.load(), 0u);  // a scan has worked since
}

}  // namespace
