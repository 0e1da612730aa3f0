// A long run of one display's frame loop, shared by the leak test and the soak benchmark: a
// screen whose textured patches move, come and go; scan results scripted from where the
// patches are, answered at the head of the pass after the job went out; a style that repaints
// every pass while something is censored; and the overlay's render on a canvas that reaches no
// window. Time is scripted: every sleep of the loop moves the clock on at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "canvas/canvas.hpp"
#include "engine/one_display.hpp"
#include "engine/shared.hpp"
#include "engine/sources.hpp"
#include "support/fake_clock.hpp"
#include "support/value_noise.hpp"

namespace engine_soak {

using namespace std::chrono_literals;

inline constexpr std::int32_t patch_side = 64;  // display pixels, a multiple of 4
inline constexpr std::int32_t step = 4;         // display pixels a patch moves each frame
inline constexpr std::int32_t travel = 256;     // how far it goes before it turns back
// A patch shows for four phases of 240 frames and stays away for the fifth, each patch in
// its own turn; in the last 120 frames of every cycle of 1,200 none shows, so the screen
// stands still, the tracks are dropped and nothing is painted for a while.
inline constexpr std::uint64_t phase = 240;
inline constexpr std::uint64_t cycle = 1200;
inline constexpr std::uint64_t quiet = 120;

inline constexpr std::uint64_t steps_per_trip = travel / step;

inline std::uint32_t lcg(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

// Where the patches are in each frame, by the frame's number from 0.
class Scene {
  public:
    Scene(std::int32_t width, std::int32_t height, std::size_t patches)
        : width_(width), height_(height), patches_(patches) {}

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::size_t patches() const { return patches_; }

    bool present(std::size_t patch, std::uint64_t frame) const {
        if (frame % cycle >= cycle - quiet) return false;
        return (frame / phase + patch) % 5 != 0;
    }
    // The patch's top-left corner in display pixels: each keeps to a lane of its own and goes
    // back and forth along it.
    std::pair<std::int32_t, std::int32_t> place(std::size_t patch, std::uint64_t frame) const {
        const auto lanes = static_cast<std::int32_t>(patches_);
        const std::int32_t spacing = (height_ - 16 - patch_side) / std::max(1, lanes - 1) / 4 * 4;
        const std::int32_t y = 8 + static_cast<std::int32_t>(patch) * spacing;
        const std::int32_t room = std::max(4, width_ - travel - patch_side - 16);
        const std::int32_t x0 = 8 + (static_cast<std::int32_t>(patch) * 388 % room) / 4 * 4;
        const std::uint64_t leg = (frame + patch * 17) % (2 * steps_per_trip);
        const auto along = static_cast<std::int32_t>(leg < steps_per_trip ? leg : 2 * steps_per_trip - leg);
        return {x0 + along * step, y};
    }
    static vision::parts::Part part(std::size_t patch) {
        constexpr vision::parts::Part parts[] = {vision::parts::Part::Chest, vision::parts::Part::Groin,
                                                 vision::parts::Part::Buttocks, vision::parts::Part::Anus};
        return parts[patch % 4];
    }
    // What a scan of the frame finds: every patch that shows, where it is.
    std::vector<vision::parts::Detection> found(std::uint64_t frame) const {
        std::vector<vision::parts::Detection> out;
        for (std::size_t i = 0; i < patches_; ++i) {
            if (!present(i, frame)) continue;
            const auto [x, y] = place(i, frame);
            constexpr auto side = static_cast<float>(patch_side);
            out.push_back({0.9f, static_cast<float>(x), static_cast<float>(y), side, side, part(i), false});
        }
        return out;
    }

  private:
    std::int32_t width_, height_;
    std::size_t patches_;
};

// The pictures the fake display shows, made once: a fixed full-size and half-size picture
// (only the painted styles and the scripted scans read them), and the quarter-size textured
// background and patch textures that each frame's quarter-size copy is put together from.
struct Desktop {
    explicit Desktop(Scene s) : scene(s) {
        const auto w = static_cast<std::size_t>(scene.width()), h = static_cast<std::size_t>(scene.height());
        std::uint32_t state = 12345;
        full.resize(w * h * 4);
        for (auto& byte : full) byte = static_cast<std::uint8_t>(lcg(state));
        half.resize((w / 2) * (h / 2) * 4);
        for (auto& byte : half) byte = static_cast<std::uint8_t>(lcg(state));
        background = gray_texture(w / 4, h / 4, 7);
        for (std::size_t i = 0; i < scene.patches(); ++i) {
            textures.push_back(gray_texture(patch_side / 4, patch_side / 4, static_cast<std::uint32_t>(100 + i)));
        }
    }

    static std::vector<std::uint8_t> gray_texture(std::size_t w, std::size_t h, std::uint32_t seed) {
        std::vector<std::uint8_t> out(w * h * 4);
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                const double v = 128 + 70 * testing_support::value_noise(seed, 7.0, static_cast<double>(x),
                                                                         static_cast<double>(y)) +
                                 40 * testing_support::value_noise(seed + 101, 2.75, static_cast<double>(x),
                                                                   static_cast<double>(y));
                std::uint8_t* p = &out[(y * w + x) * 4];
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
                p[3] = 255;
            }
        }
        return out;
    }

    Scene scene;
    std::vector<std::uint8_t> full, half, background;
    std::vector<std::vector<std::uint8_t>> textures;
};

// The display as desktop duplication shows it: a frame is changed when a patch moved, came or
// went since the one before.
class Source final : public engine::FrameSource {
  public:
    explicit Source(std::shared_ptr<const Desktop> desktop) : desktop_(std::move(desktop)) {}

    core::Result<capture::Grab> capture(engine::Duration, bool want_half, bool want_full,
                                        capture::Buffers& buffers) override {
        const Scene& scene = desktop_->scene;
        const std::uint64_t frame = frames_++;
        bool changed = frame == 0;
        for (std::size_t i = 0; i < scene.patches() && !changed; ++i) {
            const bool shown = scene.present(i, frame), before = scene.present(i, frame - 1);
            changed = shown != before || (shown && scene.place(i, frame) != scene.place(i, frame - 1));
        }
        if (want_full) buffers.full.assign(desktop_->full.begin(), desktop_->full.end());
        if (!changed) return capture::Grab::Unchanged;
        paint_quarter(frame, buffers.quarter);
        if (!want_half) return capture::Grab::Changed;
        buffers.half.assign(desktop_->half.begin(), desktop_->half.end());
        return capture::Grab::ChangedHalf;
    }
    core::Result<bool> read_half(capture::Buffers& buffers) override {
        buffers.half.assign(desktop_->half.begin(), desktop_->half.end());
        return true;
    }
    std::size_t width() const override { return static_cast<std::size_t>(desktop_->scene.width()); }
    std::size_t height() const override { return static_cast<std::size_t>(desktop_->scene.height()); }
    float capture_ms() const override { return 1.0f; }

    // The number of the last captured frame.
    std::uint64_t last_frame() const { return frames_ - 1; }

  private:
    void paint_quarter(std::uint64_t frame, std::vector<std::uint8_t>& quarter) const {
        const Scene& scene = desktop_->scene;
        const auto qw = static_cast<std::size_t>(scene.width() / 4);
        constexpr auto side = static_cast<std::size_t>(patch_side / 4);
        quarter.assign(desktop_->background.begin(), desktop_->background.end());
        for (std::size_t i = 0; i < scene.patches(); ++i) {
            if (!scene.present(i, frame)) continue;
            const auto [x, y] = scene.place(i, frame);
            const std::vector<std::uint8_t>& texture = desktop_->textures[i];
            const auto qx = static_cast<std::size_t>(x / 4), qy = static_cast<std::size_t>(y / 4);
            for (std::size_t row = 0; row < side; ++row) {
                const std::size_t at = ((qy + row) * qw + qx) * 4;
                std::copy_n(texture.begin() + static_cast<std::ptrdiff_t>(row * side * 4), side * 4,
                            quarter.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }

    std::shared_ptr<const Desktop> desktop_;
    std::uint64_t frames_ = 0;
};

// The profile of the run: a style that reads the picture and moves on its own, round shapes,
// and a fixed speed so that the pace does not depend on the scripted scan times.
inline settings::Settings soak_settings() {
    settings::Settings live;
    live.profile.style = canvas::Style::Glitch;
    live.profile.shape = shape::Shape::Circle;
    live.profile.auto_speed = false;
    live.profile.speed = settings::Speed::Medium;
    return live;
}

// One display's run, a pass per call of `pass`. Each job the loop sends is answered at the
// head of the next pass with what the scene shows in the last captured frame.
class Soak {
  public:
    static core::Result<std::unique_ptr<Soak>> start(std::shared_ptr<const Desktop> desktop) {
        auto canvas = canvas::Canvas::create(desktop->scene.width(), desktop->scene.height());
        if (!canvas) return core::fail(std::move(canvas.error()));
        return std::unique_ptr<Soak>(new Soak(std::move(desktop), std::move(*canvas)));
    }
    Soak(const Soak&) = delete;
    Soak& operator=(const Soak&) = delete;

    // One pass of the frame loop; its error when it ended the run.
    core::Status pass() { return loop_->pass(); }

    const Source& source() const { return *source_; }
    const one_display::CanvasSink& sink() const { return *sink_; }

    testing_support::FakeClock clock;
    std::shared_ptr<engine::Shared> shared;
    std::uint64_t results = 0;  // scan results handed to the loop

  private:
    Soak(std::shared_ptr<const Desktop> desktop, canvas::Canvas canvas)
        : shared(std::make_shared<engine::Shared>(soak_settings(), "no-models", clock.clock())),
          scene_(desktop->scene) {
        const capture::MonitorInfo info{"\\\\.\\DISPLAY1", "soak", "Soak",
                                        {0, 0, desktop->scene.width(), desktop->scene.height()}, 0, 0};
        auto source = std::make_unique<Source>(std::move(desktop));
        auto sink = std::make_unique<one_display::CanvasSink>(std::move(canvas));
        source_ = source.get();
        sink_ = sink.get();
        loop_.emplace(*shared, info, std::move(source), std::move(sink), [this] { answer(); },
                      [clock = clock](engine::Duration d) mutable { clock.advance(d); });
    }

    void answer() {
        engine::ScanJob job;
        if (loop_->jobs->try_recv(job) != core::RecvStatus::received) return;
        engine::ScanResult result;
        result.result = vision::parts::Scanned{scene_.found(source_->last_frame()), {}, std::nullopt};
        result.frame = job.frame;
        result.profile.add(engine::Stage::scan, 100);
        result.squares = 1;
        result.half = std::move(job.half);
        result.quarter = std::move(job.quarter);
        loop_->answers->send(std::move(result));
        ++results;
    }

    Scene scene_;
    const Source* source_ = nullptr;
    const one_display::CanvasSink* sink_ = nullptr;
    std::optional<one_display::Loop> loop_;
};

}  // namespace engine_soak
