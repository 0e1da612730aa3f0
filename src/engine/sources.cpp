// The system's surfaces and the stop-aware wait every engine loop here uses.
#include "engine/sources.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "capture/monitors.hpp"
#include "engine/detector.hpp"
#include "engine/shared.hpp"

namespace engine {
namespace {

// Owns its duplicator by value, so the duplication lives as long as the source object. Calls are
// forwarded unchanged, and a refused capture therefore reaches the frame loop with the
// duplicator's own error.
class DuplicatorSource final : public FrameSource {
  public:
    explicit DuplicatorSource(capture::Duplicator duplicator) : duplicator_(std::move(duplicator)) {}

    core::Result<capture::Grab> capture(Duration timeout, bool want_half, bool want_full,
                                        capture::Buffers& buffers) override {
        return duplicator_.capture(timeout, want_half, want_full, buffers);
    }
    core::Result<bool> read_half(capture::Buffers& buffers) override { return duplicator_.read_half(buffers); }
    std::size_t width() const override { return duplicator_.width(); }
    std::size_t height() const override { return duplicator_.height(); }
    float capture_ms() const override { return duplicator_.capture_ms(); }

  private:
    capture::Duplicator duplicator_;
};

}  // namespace

core::Result<std::unique_ptr<FrameSource>> duplicate_display(const capture::MonitorInfo& info) {
    auto duplicator = capture::Duplicator::create(info);
    // The creation error is passed on as it is, and no source object exists on this path.
    if (!duplicator) return core::fail(std::move(duplicator.error()));
    return std::make_unique<DuplicatorSource>(std::move(*duplicator));
}

// `overlay`, `filters` and `rotation` stay empty functions here. Calling an empty `std::function`
// throws `std::bad_function_call`, so whoever uses the result must fill them or test them first,
// as `layout_line` does for its rotation.
Surfaces Surfaces::system() {
    Surfaces surfaces;
    surfaces.source = duplicate_display;
    surfaces.monitors = [] { return capture::monitors(); };
    surfaces.desktop = check_desktop;
    surfaces.pump = pump_messages;
    surfaces.detector = engine::detector;
    surfaces.sleep = [](Duration d) { std::this_thread::sleep_for(d); };
    return surfaces;
}

void wait_unless_stopped(const Surfaces& surfaces, Duration wait, const Shared& shared,
                         const std::atomic<bool>& flag) {
    constexpr Duration step = std::chrono::milliseconds(100);
    // Fixed once, so sleeps that overrun do not add up over the steps.
    const Instant deadline = shared.clock.now() + wait;
    for (;;) {
        // Tested before the clock and again after each step, so a flag set during a sleep is seen
        // when that step ends. Both exits look the same to the caller, which has to read the flags
        // itself to tell a stop from a wait that ran out.
        if (shared.stop.load() || flag.load()) return;
        const Instant now = shared.clock.now();
        if (now >= deadline) return;
        // A wait of 250 ms with exact sleeps takes steps of 100, 100 and 50 ms. The loop ends by
        // the shared clock, so a replaced `sleep` must go with a clock that moves on, or only a
        // flag ends it.
        surfaces.sleep(std::min<Duration>(deadline - now, step));
    }
}

}  // namespace engine
