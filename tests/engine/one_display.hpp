// One display's frame loop run a pass at a time on the caller's thread, shared by the soak
// and censoring quality harnesses and the engine benchmark: the loop's surfaces, whose pump
// ends each pass, the test's ends of the job and result channels, and the overlay window's
// render on a canvas that reaches no window.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "canvas/canvas.hpp"
#include "engine/frame_loop.hpp"
#include "engine/shared.hpp"
#include "engine/sources.hpp"
#include "overlay/render.hpp"

namespace one_display {

using namespace std::chrono_literals;

// The overlay window's render on its canvas, with the copies to the window left out.
class CanvasSink final : public engine::OverlaySink {
  public:
    explicit CanvasSink(canvas::Canvas canvas) : canvas_(std::move(canvas)) {}

    core::Status render(std::span<const canvas::Region> regions, std::span<const shape::Shaped> shapes,
                        std::span<const std::uint8_t> frame, const canvas::Look& look) override {
        ++renders;
        last.assign(regions.begin(), regions.end());
        return changes_.render(canvas_, regions, shapes, frame, look, nowhere_);
    }
    engine::Instant stacked_at() const override { return engine::Instant::max(); }
    void restack(std::uintptr_t, engine::Instant) override {}
    bool excluded() const override { return true; }

    const canvas::Canvas& canvas() const { return canvas_; }

    std::uint64_t renders = 0;
    std::vector<canvas::Region> last;  // the regions of the last render

  private:
    struct Nowhere final : overlay::Target {
        core::Status copy(const canvas::Canvas&, std::span<const canvas::Region>,
                          std::span<const canvas::Region>) override {
            return {};
        }
        core::Status present(const canvas::Canvas&) override { return {}; }
    };

    canvas::Canvas canvas_;
    overlay::Changes changes_;
    Nowhere nowhere_;
};

// The frame loop of the one display `info` over `source` and `sink`, listed in `shared` as
// its only display. `at_head` runs at the head of every pass, where a scan result may be
// handed to the loop; `sleep` stands for every sleep of the loop.
class Loop {
  public:
    Loop(engine::Shared& shared, const capture::MonitorInfo& info, std::unique_ptr<engine::FrameSource> source,
         std::unique_ptr<engine::OverlaySink> sink, std::function<void()> at_head,
         std::function<void(engine::Duration)> sleep)
        : shared_(shared) {
        auto [job_sender, job_receiver] = engine::job_channel();
        auto [result_sender, result_receiver] = engine::result_channel();
        jobs.emplace(std::move(job_receiver));
        answers.emplace(std::move(result_sender));
        auto surfaces = std::make_shared<engine::Surfaces>();
        surfaces->pump = [this, at_head = std::move(at_head)] {
            at_head();
            stop_ = true;  // one pass per call of the loop
        };
        surfaces->sleep = std::move(sleep);
        surfaces->desktop = [] { return engine::DesktopCheck{}; };
        state = std::make_unique<engine::WorkerState>(
            engine::RunParts{std::move(sink), std::move(source), tracker::Tracker(700ms), info, 0,
                             std::make_shared<engine::FilterSlots>(1),
                             std::make_shared<engine::Guarded<engine::StatsLog>>(engine::StatsLog(info.device)),
                             std::move(job_sender), std::move(result_receiver), std::move(surfaces)},
            shared.clock.now());
        engine::list_monitors(shared, std::span(&info, 1));
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // One pass of the frame loop; its error when it ended the run.
    core::Status pass() {
        stop_ = false;
        return engine::worker(*state, shared_, stop_);
    }

    std::unique_ptr<engine::WorkerState> state;
    std::optional<engine::JobReceiver> jobs;      // the jobs the loop sends
    std::optional<engine::ResultSender> answers;  // the results handed to it

  private:
    engine::Shared& shared_;
    std::atomic<bool> stop_{false};
};

}  // namespace one_display
