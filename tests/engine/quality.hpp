// What a user of the overlay sees, shared by the censoring quality tests and benchmark: a
// 1920 x 1080 display showing a dark textured page on which a marked patch (red, with a
// texture of its own) appears, moves and goes when the script says; one display's frame loop
// with the real detector thread, tracker and canvas; and how much of the patch the canvas
// covers after every pass.
//
// Time is scripted. Every sleep of the loop moves the clock on at once. A job the loop sends
// is scanned to the end by the detector thread while the clock stands still, and its result
// is handed to the loop at the first pass at least the scan's latency after the job went out:
// the scan's own wall time, or a fixed latency that keeps a test's schedule the same on every
// machine (the pacing still smooths the scan times the detector measured).
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/pixels.hpp"
#include "engine/detector.hpp"
#include "engine/frame_loop.hpp"
#include "engine/models.hpp"
#include "engine/one_display.hpp"
#include "engine/shared.hpp"
#include "engine/sources.hpp"
#include "support/fake_clock.hpp"
#include "support/value_noise.hpp"
#include "vision/resample/resample.hpp"

namespace engine_quality {

using namespace std::chrono_literals;

inline constexpr std::int32_t width = 1920;
inline constexpr std::int32_t height = 1080;
// The frame is made at half size, as the detector reads it, so everything moves in steps of
// two display pixels.
inline constexpr std::int32_t half_w = width / 2;
inline constexpr std::int32_t half_h = height / 2;
// Three by three cells of the synthetic body-part model on the left square of the display
// (1080 display pixels to the model's 640, so a 32-pixel cell is 54 display pixels), placed on
// those cells: a still patch is found exactly.
inline constexpr std::int32_t patch_side = 162;
inline constexpr std::int32_t patch_x = 270;
inline constexpr std::int32_t patch_y = 432;
// The side of the busy corner at half size.
inline constexpr std::int32_t busy_side = 64;
// Rows of page beyond the screen's height that a scroll can bring up, at half size.
inline constexpr std::int32_t page_extra = 600;

enum class Motion { none, scroll, drag, scale };

// One way the content moves once the patch is found.
struct Move {
    Motion kind = Motion::none;
    double speed = 0;                // display pixels per second (scroll, drag)
    engine::Duration length{};       // how long it moves
    std::int32_t start_x = patch_x;  // where the patch is when the motion starts
    std::int32_t start_y = patch_y;
};

// A pixel rectangle, right and bottom exclusive.
struct Rect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int64_t area() const { return std::int64_t{std::max(0, x1 - x0)} * std::max(0, y1 - y0); }
    Rect clipped() const { return {std::max(x0, 0), std::max(y0, 0), std::min(x1, width), std::min(y1, height)}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What one frame shows: the page scrolled by `scroll` half-size rows, and the patch (at half
// size) when it is there.
struct Shown {
    std::int32_t scroll = 0;
    std::optional<Rect> patch;  // half-size pixels
    std::int64_t tick = 0;      // the picture of the busy corner, when there is one
    friend bool operator==(const Shown&, const Shown&) = default;

    // The patch in display pixels, as far as it is on screen.
    std::optional<Rect> on_screen() const {
        if (!patch) return std::nullopt;
        const Rect r = Rect{patch->x0 * 2, patch->y0 * 2, patch->x1 * 2, patch->y1 * 2}.clipped();
        if (r.area() == 0) return std::nullopt;
        return r;
    }
};

// The script: the patch shows from one moment and goes at another, and may move in between.
// The page is back at its top whenever the patch shows anew.
class Scene {
  public:
    void show(engine::Instant at, std::int32_t x = patch_x, std::int32_t y = patch_y) {
        shown_at_ = at;
        gone_at_.reset();
        move_ = Move{};
        move_.start_x = x;
        move_.start_y = y;
    }
    void hide(engine::Instant at) { gone_at_ = at; }
    // Starts a motion from where the patch is (the move's start is ignored).
    void move(Move m, engine::Instant at) {
        m.start_x = move_.start_x;
        m.start_y = move_.start_y;
        move_ = m;
        moved_at_ = at;
    }
    // Whether the motion has run its length at `t`.
    bool moved(engine::Instant t) const { return move_.kind != Motion::none && t >= moved_at_ + move_.length; }
    // A corner of the screen that changes every frame, like a video playing beside the patch,
    // so that the screen is never still and scans go on.
    void set_busy(bool busy) { busy_ = busy; }

    Shown at(engine::Instant t) const {
        double progress = 0;  // seconds into the motion, within its length
        if (move_.kind != Motion::none && t > moved_at_) {
            progress = std::chrono::duration<double>(std::min<engine::Duration>(t - moved_at_, move_.length)).count();
        }
        const auto half = [](double v) { return static_cast<std::int32_t>(std::lround(v / 2)); };
        Shown s;
        std::int32_t x0 = move_.start_x / 2, y0 = move_.start_y / 2, n = patch_side / 2;
        switch (move_.kind) {
            case Motion::none:
                break;
            case Motion::scroll:
                // The page and the patch on it go up together.
                s.scroll = std::min(half(move_.speed * progress), page_extra);
                y0 -= s.scroll;
                break;
            case Motion::drag:
                x0 = half(move_.start_x + move_.speed * progress / std::sqrt(2.0));
                y0 = half(move_.start_y + move_.speed * progress / std::sqrt(2.0));
                break;
            case Motion::scale: {
                // About the patch's centre, to 1.1 times its side over the motion's length.
                const double length = std::chrono::duration<double>(move_.length).count();
                const double side = patch_side * (1.0 + 0.1 * progress / length);
                x0 = half(move_.start_x - (side - patch_side) / 2);
                y0 = half(move_.start_y - (side - patch_side) / 2);
                n = half(side);
                break;
            }
        }
        if (shown_at_ && t >= *shown_at_ && (!gone_at_ || t < *gone_at_)) s.patch = Rect{x0, y0, x0 + n, y0 + n};
        if (busy_) s.tick = t.time_since_epoch() / pacing::frame_time(settings::Speed::Medium);
        return s;
    }

  private:
    bool busy_ = false;
    std::optional<engine::Instant> shown_at_, gone_at_;
    Move move_;
    engine::Instant moved_at_{};
};

// The page and the patch's texture at half size, made once: gray value noise too dark for any
// class of the synthetic model (every class reads a colour's mean), and a patch whose red
// plane is full and whose green and blue planes carry the texture that motion follows.
struct Pictures {
    Pictures() : page(half_w * (half_h + page_extra) * 4), patch(patch_side / 2 * (patch_side / 2) * 4) {
        for (std::int32_t y = 0; y < half_h + page_extra; ++y) {
            for (std::int32_t x = 0; x < half_w; ++x) {
                const double v = 40 + 25 * noise(7, 9, x, y) + 12 * noise(8, 3, x, y);
                std::uint8_t* p = &page[static_cast<std::size_t>(y * half_w + x) * 4];
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
                p[3] = 255;
            }
        }
        for (std::int32_t y = 0; y < patch_side / 2; ++y) {
            for (std::int32_t x = 0; x < patch_side / 2; ++x) {
                const double v = 50 + 35 * noise(21, 6, x, y) + 15 * noise(22, 2.5, x, y);
                std::uint8_t* p = &patch[static_cast<std::size_t>(y * (patch_side / 2) + x) * 4];
                p[0] = p[1] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
                p[2] = 255;
                p[3] = 255;
            }
        }
    }
    static double noise(std::uint32_t seed, double cell, std::int32_t x, std::int32_t y) {
        return testing_support::value_noise(seed, cell, static_cast<double>(x), static_cast<double>(y));
    }
    std::vector<std::uint8_t> page, patch;
};

inline const Pictures& pictures() {
    static const Pictures made;
    return made;
}

// The display as desktop duplication shows it: a frame is changed when what it shows changed.
class Source final : public engine::FrameSource {
  public:
    Source(const Scene& scene, const testing_support::FakeClock& clock) : scene_(scene), clock_(clock) {}

    core::Result<capture::Grab> capture(engine::Duration, bool want_half, bool want_full,
                                        capture::Buffers& buffers) override {
        at_ = clock_.now();
        const Shown now = scene_.at(at_);
        const bool changed = !last_ || now != *last_;
        last_ = now;
        if (changed) {
            paint(now);
            vision::resample::downsample(half_, half_w, half_h, 2, buffers.quarter);
        }
        if (want_full) buffers.full.assign(static_cast<std::size_t>(engine_quality::width) * engine_quality::height * 4, 0);
        if (!changed) return capture::Grab::Unchanged;
        if (!want_half) return capture::Grab::Changed;
        buffers.half = half_;
        return capture::Grab::ChangedHalf;
    }
    core::Result<bool> read_half(capture::Buffers& buffers) override {
        if (half_.empty()) return false;
        buffers.half = half_;
        return true;
    }
    std::size_t width() const override { return static_cast<std::size_t>(engine_quality::width); }
    std::size_t height() const override { return static_cast<std::size_t>(engine_quality::height); }
    float capture_ms() const override { return 1.0f; }

    // What the last captured frame showed, and when it was captured.
    const Shown& last() const { return *last_; }
    engine::Instant captured_at() const { return at_; }

  private:
    void paint(const Shown& s) {
        const Pictures& p = pictures();
        half_.resize(static_cast<std::size_t>(half_w) * half_h * 4);
        std::copy_n(p.page.begin() + static_cast<std::ptrdiff_t>(s.scroll) * half_w * 4, half_.size(), half_.begin());
        if (s.tick != 0) {
            // The busy corner: dark noise that no class of the model reads, new every tick.
            const auto seed = static_cast<std::uint32_t>(s.tick);
            for (std::int32_t y = half_h - busy_side; y < half_h; ++y) {
                for (std::int32_t x = half_w - busy_side; x < half_w; ++x) {
                    std::uint8_t* q = &half_[static_cast<std::size_t>(y * half_w + x) * 4];
                    q[0] = q[1] = q[2] = static_cast<std::uint8_t>(40 + 30 * Pictures::noise(seed, 5, x, y));
                }
            }
        }
        if (!s.patch) return;
        // Nearest texture pixel, so that a grown patch is its texture enlarged.
        constexpr std::int32_t t = patch_side / 2;
        const std::int32_t n = s.patch->x1 - s.patch->x0;
        for (std::int32_t y = std::max(0, s.patch->y0); y < std::min(half_h, s.patch->y1); ++y) {
            const std::int32_t ty = (y - s.patch->y0) * t / n;
            for (std::int32_t x = std::max(0, s.patch->x0); x < std::min(half_w, s.patch->x1); ++x) {
                const std::int32_t tx = (x - s.patch->x0) * t / n;
                std::copy_n(&p.patch[static_cast<std::size_t>(ty * t + tx) * 4], 4,
                            &half_[static_cast<std::size_t>(y * half_w + x) * 4]);
            }
        }
    }

    const Scene& scene_;
    testing_support::FakeClock clock_;
    std::optional<Shown> last_;
    std::vector<std::uint8_t> half_;
    engine::Instant at_{};
};

// The profile of the runs: the defaults, with a plain black cover (the quality of the cover's
// place does not depend on its style) and the speed level fixed.
inline settings::Settings quality_settings(settings::Speed speed) {
    settings::Settings live;
    live.gpu = false;
    live.profile.style = canvas::Style::Black;
    live.profile.auto_speed = false;
    live.profile.speed = speed;
    return live;
}

struct Options {
    std::filesystem::path models;
    settings::Speed speed = settings::Speed::Medium;
    // The latency of every scan on the scripted clock; the scan's wall time when absent.
    std::optional<engine::Duration> latency;
};

// One display's run over the real detector thread. `pass` runs one pass of the frame loop and
// then measures the canvas against what the pass captured.
class Run {
  public:
    static core::Result<std::unique_ptr<Run>> start(const Options& options) {
        auto canvas = canvas::Canvas::create(width, height);
        if (!canvas) return core::fail(std::move(canvas.error()));
        std::unique_ptr<Run> run(new Run(options, std::move(*canvas)));
        if (auto loaded = engine::swap_models(*run->shared, false); !loaded) {
            return core::fail(std::move(loaded.error()));
        }
        // The levels are what is measured: the models run on the processor here, which would
        // hold every display at Low, so they count as running on the graphics adapter.
        run->shared->cpu_fallback.store(false);
        return run;
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
        loop_.reset();  // the loop's end of the job channel
        detector_jobs_.reset();
        if (detector_.joinable()) detector_.join();
    }

    // One pass; its error when it ended the run or the detector did not answer.
    core::Status pass() {
        if (auto ran = loop_->pass(); !ran) return ran;
        if (failure_) return core::fail(*failure_);
        measure();
        return {};
    }

    // The share of the patch's pixels on screen, in the frame the last pass captured, that the
    // canvas covers; nothing when the patch was not on screen.
    std::optional<double> coverage() const { return coverage_; }
    // The share of the whole patch that was on screen.
    double on_screen() const { return on_screen_; }
    // Canvas pixels that are painted (not the colour key), over the whole canvas.
    std::int64_t painted() const {
        const auto pixels = sink_->canvas().pixels();
        return std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != canvas::key; });
    }

    const Source& source() const { return *source_; }
    // The frame loop's own state.
    const engine::WorkerState& state() const { return *loop_->state; }
    engine::Duration frame_time() const { return pacing::frame_time(state().level); }
    engine::Duration interval() const { return pacing::scan_interval(state().level, state().smoothed); }
    // The latencies of the scans so far, in milliseconds.
    const std::vector<double>& latencies_ms() const { return latencies_ms_; }

    testing_support::FakeClock clock;
    Scene scene;
    std::shared_ptr<engine::Shared> shared;

  private:
    Run(const Options& options, canvas::Canvas canvas)
        : shared(std::make_shared<engine::Shared>(quality_settings(options.speed), options.models, clock.clock())),
          latency_(options.latency) {
        const capture::MonitorInfo info{"\\\\.\\DISPLAY1", "quality", "Quality", {0, 0, width, height}, 0, 0};
        auto [detector_jobs, detector_job_receiver] = engine::job_channel();
        auto [detector_result_sender, detector_results] = engine::result_channel();
        detector_jobs_.emplace(std::move(detector_jobs));
        detector_results_.emplace(std::move(detector_results));
        detector_ = std::thread(engine::detector, std::move(detector_job_receiver), std::move(detector_result_sender),
                                shared);

        auto source = std::make_unique<Source>(scene, clock);
        auto sink = std::make_unique<one_display::CanvasSink>(std::move(canvas));
        source_ = source.get();
        sink_ = sink.get();
        loop_.emplace(*shared, info, std::move(source), std::move(sink), [this] { deliver(); },
                      [this](engine::Duration d) {
                          scan();
                          clock.advance(d);
                      });
    }

    // At the end of the pass that sent a job: the detector scans it now.
    void scan() {
        engine::ScanJob job;
        if (loop_->jobs->try_recv(job) != core::RecvStatus::received) return;
        const engine::Instant sent = clock.now();
        if (!detector_jobs_->send(std::move(job))) {
            failure_ = "the detector thread is gone";
            return;
        }
        engine::ScanResult result;
        if (detector_results_->recv_for(result, 120s) != core::RecvStatus::received) {
            failure_ = "the detector did not answer within 120 s";
            return;
        }
        const double ms = result.profile.mean(engine::Stage::scan);
        latencies_ms_.push_back(ms);
        const engine::Duration latency =
            latency_ ? *latency_ : std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double, std::milli>(ms));
        pending_.emplace(std::move(result), sent + latency);
    }

    // At the head of a pass: the result whose latency has passed goes to the loop.
    void deliver() {
        if (!pending_ || clock.now() < pending_->second) return;
        loop_->answers->send(std::move(pending_->first));
        pending_.reset();
    }

    void measure() {
        const std::optional<Rect> patch = source_->last().on_screen();
        coverage_.reset();
        on_screen_ = 0;
        if (!patch) return;
        const Rect whole = *source_->last().patch;
        on_screen_ = static_cast<double>(patch->area()) / static_cast<double>(whole.area() * 4);
        const auto pixels = sink_->canvas().pixels();
        std::int64_t covered = 0;
        for (std::int32_t y = patch->y0; y < patch->y1; ++y) {
            const std::uint32_t* row = &pixels[static_cast<std::size_t>(y) * width];
            for (std::int32_t x = patch->x0; x < patch->x1; ++x) covered += row[x] != canvas::key ? 1 : 0;
        }
        coverage_ = static_cast<double>(covered) / static_cast<double>(patch->area());
    }

    std::optional<engine::Duration> latency_;
    std::optional<engine::JobSender> detector_jobs_;
    std::optional<engine::ResultReceiver> detector_results_;
    std::thread detector_;
    std::optional<std::pair<engine::ScanResult, engine::Instant>> pending_;
    std::optional<std::string> failure_;
    std::vector<double> latencies_ms_;
    Source* source_ = nullptr;
    one_display::CanvasSink* sink_ = nullptr;
    std::optional<double> coverage_;
    double on_screen_ = 0;
    std::optional<one_display::Loop> loop_;
};

}  // namespace engine_quality
