// One pass of a display's frame loop at 1920 x 1080 with 10 censor regions, inference left out:
// a frame source that copies the captured frame, the gray pyramid, the track advance, the
// censors and the paint of the changed rectangles on a real canvas; beside one memcpy of the
// same frame.
#include <cstring>
#include <memory>
#include <vector>

#include "tracker/scene.hpp"
#include "bench_frame.hpp"
#include "canvas/canvas.hpp"
#include "engine/frame_loop.hpp"
#include "engine/one_display.hpp"
#include "engine/shared.hpp"
#include "vision/resample/resample.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t width = static_cast<std::int32_t>(bench::frame_width);
constexpr std::int32_t height = static_cast<std::int32_t>(bench::frame_height);
constexpr int regions = 10;

// Ten textured patches; the second frame moves each by (10, 6).
tracker_test::Screen screen(float dx, float dy) {
    tracker_test::Screen s{width, height, 5, 0, 0, {}};
    for (int i = 0; i < regions; ++i) {
        const float cx = 200 + 360 * static_cast<float>(i % 5) + dx;
        const float cy = 300 + 480 * static_cast<float>(i / 5) + dy;
        s.patches.push_back({cx, cy, 70, 56, 0, static_cast<std::uint32_t>(100 + i)});
    }
    return s;
}

// Two captured frames in turn, copied into the loop's buffers as the duplication copies them.
class AlternatingFrames final : public engine::FrameSource {
  public:
    AlternatingFrames() {
        for (int i = 0; i < 2; ++i) {
            full_[i] = bench::frame();
            quarter_[i] = tracker_test::quarter_of(screen(i == 0 ? 0.0f : 10.0f, i == 0 ? 0.0f : 6.0f));
            vision::resample::downsample(full_[i], bench::frame_width, bench::frame_height, 2, half_[i]);
        }
    }
    core::Result<capture::Grab> capture(engine::Duration, bool want_half, bool want_full,
                                        capture::Buffers& buffers) override {
        next_ ^= 1;
        buffers.quarter.assign(quarter_[next_].begin(), quarter_[next_].end());
        if (want_full) buffers.full.assign(full_[next_].begin(), full_[next_].end());
        if (!want_half) return capture::Grab::Changed;
        buffers.half.assign(half_[next_].begin(), half_[next_].end());
        return capture::Grab::ChangedHalf;
    }
    core::Result<bool> read_half(capture::Buffers&) override { return false; }
    std::size_t width() const override { return bench::frame_width; }
    std::size_t height() const override { return bench::frame_height; }
    float capture_ms() const override { return 0; }

  private:
    std::vector<std::uint8_t> full_[2], quarter_[2], half_[2];
    int next_ = 0;
};

void pass(benchmark::State& state) {
    settings::Settings live;
    auto shared = std::make_shared<engine::Shared>(live, "no-models");
    auto [jobs, detector_jobs] = engine::job_channel();
    auto [detector_results, results] = engine::result_channel();

    auto canvas = canvas::Canvas::create(width, height);
    if (!canvas) {
        state.SkipWithError(canvas.error().text().c_str());
        return;
    }
    tracker::Tracker tracker(700ms);
    const motion::Pyramid first = tracker_test::pyramid_of(screen(0, 0));
    for (const tracker_test::Patch& p : screen(0, 0).patches) {
        tracker::Track t;
        t.box = p.box();
        t.look = tracker::part_look(first, t.box);
        t.visible = true;
        tracker.tracks.push_back(std::move(t));
    }

    std::atomic<bool> stop{false};
    auto surfaces = std::make_shared<engine::Surfaces>();
    surfaces->pump = [&stop] { stop = true; };  // one pass per call of the loop
    surfaces->sleep = [](engine::Duration) {};
    const capture::MonitorInfo info{"\\\\.\\DISPLAY1", "bench", "Bench", {0, 0, width, height}, 0, 0};
    engine::WorkerState worker_state(
        engine::RunParts{std::make_unique<one_display::CanvasSink>(std::move(*canvas)),
                         std::make_unique<AlternatingFrames>(), std::move(tracker), info, 0,
                         std::make_shared<engine::FilterSlots>(1),
                         std::make_shared<engine::Guarded<engine::StatsLog>>(engine::StatsLog(info.device)),
                         std::move(jobs), std::move(results), surfaces},
        shared->clock.now());
    engine::list_monitors(*shared, std::span(&info, 1));

    // The first pass sends the one scan job, which is never answered: no inference from here on.
    stop = false;
    (void)engine::worker(worker_state, *shared, stop);
    for (auto _ : state) {
        stop = false;
        if (auto ran = engine::worker(worker_state, *shared, stop); !ran) {
            state.SkipWithError(ran.error().text().c_str());
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["regions"] = static_cast<double>(worker_state.regions.size());
}

void frame_memcpy(benchmark::State& state) {
    const std::vector<std::uint8_t>& frame = bench::frame();
    std::vector<std::uint8_t> copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::add("engine_pass", pass);
    bench::add("engine_frame_memcpy", frame_memcpy);
    return bench::run_all(argc, argv);
}
