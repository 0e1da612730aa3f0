// Shared by the frame-loop, supervisor and watcher tests: a scripted frame source, an overlay
// sink that records what it is given, surfaces whose sleeps move the test clock on, and a
// frame loop run on the test's own thread with the test standing in for the detector.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/frame_loop.hpp"
#include "engine/monitor_stats.hpp"
#include "engine/shared.hpp"
#include "engine/sources.hpp"
#include "support/engine.hpp"

namespace testing_support {

using namespace std::chrono_literals;
using capture::Grab;

// One call of the frame source.
struct CaptureCall {
    engine::Duration timeout{};
    bool want_half = false;
    bool want_full = false;
};

// Frames of a fixed size whose outcome a script decides pass by pass; without a script every
// pass gets a changed frame whose picture differs from the one before.
class FakeSource final : public engine::FrameSource {
  public:
    struct Log {
        std::vector<CaptureCall> calls;
        std::uint32_t read_halves = 0;
    };
    using Script = std::function<core::Result<Grab>(std::size_t call)>;
    using HalfScript = std::function<core::Result<bool>()>;

    FakeSource(std::size_t width, std::size_t height, std::shared_ptr<Log> log, Script script = {},
               HalfScript half = {})
        : width_(width), height_(height), log_(std::move(log)), script_(std::move(script)), half_(std::move(half)) {}

    core::Result<Grab> capture(engine::Duration timeout, bool want_half, bool want_full,
                               capture::Buffers& buffers) override {
        const std::size_t call = log_->calls.size();
        log_->calls.push_back({timeout, want_half, want_full});
        core::Result<Grab> outcome = script_ ? script_(call) : core::Result<Grab>(Grab::Changed);
        // A changed frame comes with the half-size copy whenever it was asked for.
        if (outcome && *outcome == Grab::Changed && want_half) outcome = Grab::ChangedHalf;
        if (outcome && (*outcome == Grab::Changed || *outcome == Grab::ChangedHalf || *outcome == Grab::Unchanged)) {
            fill(buffers.quarter, 4, *outcome == Grab::Unchanged ? shade_ : ++shade_);
            if (want_full) fill(buffers.full, 1, shade_);
        }
        if (outcome && *outcome == Grab::ChangedHalf) fill(buffers.half, 2, shade_);
        return outcome;
    }
    core::Result<bool> read_half(capture::Buffers& buffers) override {
        ++log_->read_halves;
        const core::Result<bool> read = half_ ? half_() : core::Result<bool>(true);
        if (read && *read) fill(buffers.half, 2, shade_);
        return read;
    }
    std::size_t width() const override { return width_; }
    std::size_t height() const override { return height_; }
    float capture_ms() const override { return 1.5f; }

  private:
    void fill(std::vector<std::uint8_t>& image, std::size_t factor, std::uint8_t value) const {
        image.assign((width_ / factor) * (height_ / factor) * 4, value);
    }

    std::size_t width_, height_;
    std::shared_ptr<Log> log_;
    Script script_;
    HalfScript half_;
    std::uint8_t shade_ = 0;
};

// What the overlay was given, frame by frame.
struct Painted {
    std::vector<canvas::Region> regions;
    std::size_t shapes = 0;
    std::size_t frame_bytes = 0;
    canvas::Style style = canvas::Style::Pixelate;
    bool reverse = false;
    std::string text;
    engine::Instant at;
};

class RecordingSink final : public engine::OverlaySink {
  public:
    struct Log {
        std::vector<Painted> frames;
        std::vector<std::uintptr_t> restacked_under;
    };

    RecordingSink(const FakeClock& clock, std::shared_ptr<Log> log, bool excluded = true,
                  std::optional<std::size_t> fail_at = std::nullopt)
        : clock_(clock), log_(std::move(log)), excluded_(excluded), fail_at_(fail_at), stacked_(clock.now()) {}

    core::Status render(std::span<const canvas::Region> regions, std::span<const shape::Shaped> shapes,
                        std::span<const std::uint8_t> frame, const canvas::Look& look) override {
        if (fail_at_ && log_->frames.size() == *fail_at_) return core::fail(core::Error("Access is denied.").context("BitBlt overlay"));
        log_->frames.push_back({{regions.begin(), regions.end()}, shapes.size(), frame.size(), look.style, look.reverse,
                                std::string(look.text), clock_.now()});
        return {};
    }
    engine::Instant stacked_at() const override { return stacked_; }
    void restack(std::uintptr_t above, engine::Instant now) override {
        log_->restacked_under.push_back(above);
        stacked_ = now;
    }
    bool excluded() const override { return excluded_; }

  private:
    FakeClock clock_;
    std::shared_ptr<Log> log_;
    bool excluded_;
    std::optional<std::size_t> fail_at_;
    engine::Instant stacked_;
};

// Surfaces whose sleeps move the test clock on at once and are written down.
struct TestSurfaces {
    explicit TestSurfaces(const FakeClock& clock) {
        surfaces.sleep = [clock = FakeClock(clock), sleeps = sleeps](engine::Duration d) mutable {
            {
                std::lock_guard lock(sleeps->mutex);
                sleeps->list.push_back(d);
            }
            clock.advance(d);
        };
        surfaces.desktop = [] { return engine::DesktopCheck{}; };
    }
    struct Sleeps {
        std::mutex mutex;
        std::vector<engine::Duration> list;
    };
    std::shared_ptr<Sleeps> sleeps = std::make_shared<Sleeps>();
    engine::Surfaces surfaces;
};

// A small display with one square: the scan schedule's sweeps are one scan long.
inline capture::MonitorInfo small_display(std::string key = "panel") {
    return monitor(std::move(key), {0, 0, 64, 64});
}

// One run of a frame loop on the test's thread. The test answers the loop's scan jobs itself
// through `jobs` and `results`; `on_pass` runs at the head of every pass (where the loop
// dispatches its window messages) and may set `stop` to end the run after that pass.
class LoopRun {
  public:
    explicit LoopRun(settings::Settings live = {}, capture::MonitorInfo info = small_display())
        : shared(make_shared_state(clock, std::move(live))), info(std::move(info)) {
        log_dir();
    }

    // Builds the run's state; `source` and `sink` may be replaced before.
    void build() {
        auto [job_sender, job_receiver] = engine::job_channel();
        auto [result_sender, result_receiver] = engine::result_channel();
        jobs.emplace(std::move(job_receiver));
        results.emplace(std::move(result_sender));
        test.surfaces.pump = [this] {
            ++passes;
            if (on_pass) on_pass(*this);
            if (until && clock.now() >= *until) stop = true;
        };
        test.surfaces.source = [this](const capture::MonitorInfo&) -> core::Result<std::unique_ptr<engine::FrameSource>> {
            ++sources_made;
            return std::make_unique<FakeSource>(width(), height(), source_log, script, half);
        };
        auto made = test.surfaces.source(info);
        sources_made = 0;
        state = std::make_unique<engine::WorkerState>(
            engine::RunParts{std::make_unique<RecordingSink>(clock, sink_log, excluded, fail_render_at),
                             std::move(*made), tracker::Tracker(700ms), info, 0, slots, stats,
                             std::move(job_sender), std::move(result_receiver),
                             std::make_shared<engine::Surfaces>(test.surfaces)},
            clock.now());
        state->faults = engine::Faults::starting(stats->lock()->refused, clock.now());
        engine::list_monitors(*shared, std::span(&this->info, 1));
    }

    // Runs passes until `on_pass` sets `stop` or the run ends; the loop's result.
    core::Status run() {
        if (!state) build();
        return engine::worker(*state, *shared, stop);
    }
    // Runs until the test clock has moved on by `span` (the pass at that time still runs).
    core::Status run_for(engine::Duration span) {
        until = clock.now() + span;
        stop = false;
        return run();
    }

    // The next job the loop sent, if any.
    std::optional<engine::ScanJob> take_job() {
        engine::ScanJob job;
        if (jobs->try_recv(job) != core::RecvStatus::received) return std::nullopt;
        return job;
    }
    // Answers a job with a scan that found `found`, or with an error.
    void answer(engine::ScanJob job, std::vector<vision::parts::Detection> found = {},
                std::optional<std::string> error = std::nullopt) {
        engine::ScanResult result;
        if (error) {
            result.result = core::fail(*error);
        } else {
            result.result = vision::parts::Scanned{std::move(found), {}, std::nullopt};
        }
        result.frame = job.frame;
        result.profile.add(engine::Stage::scan, 100);  // keeps the speed at Medium and the interval at 125 ms
        result.squares = 1;
        result.half = std::move(job.half);
        result.quarter = std::move(job.quarter);
        results->send(std::move(result));
    }

    std::optional<engine::Problem> problem() const { return shared->stats.get().at(0).problem; }
    engine::MonitorStats record() const { return shared->stats.get().at(0); }

    std::size_t width() const { return static_cast<std::size_t>(info.rect.right - info.rect.left); }
    std::size_t height() const { return static_cast<std::size_t>(info.rect.bottom - info.rect.top); }

    FakeClock clock;
    std::shared_ptr<engine::Shared> shared;
    capture::MonitorInfo info;
    TestSurfaces test{clock};
    std::shared_ptr<FakeSource::Log> source_log = std::make_shared<FakeSource::Log>();
    std::shared_ptr<RecordingSink::Log> sink_log = std::make_shared<RecordingSink::Log>();
    FakeSource::Script script;
    FakeSource::HalfScript half;
    bool excluded = true;
    std::optional<std::size_t> fail_render_at;
    engine::SharedSlots slots = std::make_shared<engine::FilterSlots>(1);
    engine::SharedStatsLog stats = std::make_shared<engine::Guarded<engine::StatsLog>>(engine::StatsLog("\\\\.\\DISPLAY1"));
    std::optional<engine::JobReceiver> jobs;
    std::optional<engine::ResultSender> results;
    std::unique_ptr<engine::WorkerState> state;
    std::function<void(LoopRun&)> on_pass;
    std::optional<engine::Instant> until;
    std::atomic<bool> stop{false};
    std::size_t passes = 0;
    std::size_t sources_made = 0;
};

}  // namespace testing_support
