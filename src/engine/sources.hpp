// What a display's frame loop, its supervisor and the layout watcher reach outside the engine:
// the frame source (desktop duplication), the overlay sink (the overlay window), the display
// lister, the screen-filter loop, the Windows desktop queries of the refusal test, the
// thread's window messages and the sleeps. The program fills them with the Windows surfaces;
// tests give fakes, and a sleep that moves their clock on instead of waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "canvas/look.hpp"
#include "canvas/region.hpp"
#include "canvas/shaped.hpp"
#include "capture/duplicator.hpp"
#include "capture/monitor.hpp"
#include "core/error.hpp"
#include "engine/clock.hpp"
#include "engine/exchange.hpp"
#include "engine/stats.hpp"

namespace engine {

struct Shared;

// One display's captured frames, as `capture::Duplicator` makes them.
class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // Waits at most `timeout` for a new desktop image and leaves its quarter-size copy
    // (always), its half-size copy (`want_half`) and the full frame (`want_full`) upright in
    // `buffers`.
    virtual core::Result<capture::Grab> capture(Duration timeout, bool want_half, bool want_full,
                                                capture::Buffers& buffers) = 0;
    // The half-size copy of the last frame between new frames; false when there is none.
    virtual core::Result<bool> read_half(capture::Buffers& buffers) = 0;

    // The upright size of the last captured frame (the display's size before the first).
    virtual std::size_t width() const = 0;
    virtual std::size_t height() const = 0;
    // Milliseconds the last captured frame's copies took.
    virtual float capture_ms() const = 0;
};

// One display's overlay window with its canvas. `render` keeps the window's contract:
// - in reverse mode (`look.reverse`) the whole canvas is painted with the regions left open
//   and copied whole; no changed rectangles are remembered;
// - otherwise, after a reverse frame, the whole canvas is first cleared to the colour key and
//   copied; with no regions and nothing left from the frame before it does nothing at all;
//   else it clears the previous frame's changed rectangles to the key, paints the regions,
//   takes each region grown by the border's reach (clamped to the canvas) as this frame's
//   changed rectangles, and copies the old and the new rectangles to the window.
// An empty frame, no regions and a look neither reversed nor bordered clear what was painted.
class OverlaySink {
  public:
    virtual ~OverlaySink() = default;

    // A failed copy to the window ends the frame loop's run with its error.
    virtual core::Status render(std::span<const canvas::Region> regions, std::span<const shape::Shaped> shapes,
                                std::span<const std::uint8_t> frame, const canvas::Look& look) = 0;

    // When the window was last put back in its place in the z-order.
    virtual Instant stacked_at() const = 0;
    // Puts the window right below `above` (a screen-filter window), or topmost when it is 0; a
    // failure is ignored. `stacked_at` becomes `now` either way.
    virtual void restack(std::uintptr_t above, Instant now) = 0;
    // Windows accepted the exclusion of the window from screen capture.
    virtual bool excluded() const = 0;
};

// What the refusal test asks Windows about the session.
struct DesktopCheck {
    // The user notification state, or nothing when it cannot be read.
    std::optional<std::uint32_t> notification_state;
    // The input desktop: 1 named "default" (ignoring case), 0 another or not opened, 2 its
    // name unreadable.
    std::uint8_t desktop = 0;
};

// One screen-filter window handle per display of a generation, in list order; 0 while the
// display has none. The filter loop writes them, each frame loop reads its own.
class FilterSlots {
  public:
    explicit FilterSlots(std::size_t count) : slots_(count) {}
    std::size_t size() const { return slots_.size(); }
    std::atomic<std::uintptr_t>& operator[](std::size_t index) { return slots_[index]; }
    const std::atomic<std::uintptr_t>& operator[](std::size_t index) const { return slots_[index]; }
    void clear() {
        for (auto& slot : slots_) slot.store(0);
    }

  private:
    std::vector<std::atomic<std::uintptr_t>> slots_;
};

using SharedSlots = std::shared_ptr<FilterSlots>;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The screen-filter loop of one generation: (the layout, the rectangle bounding it, the shared
// state, the slots, the generation's stop flag); returns when either stop flag is set.
using FilterLoop = std::function<void(std::span<const capture::MonitorInfo>, capture::Rect,
                                      const std::shared_ptr<Shared>&, const SharedSlots&, const StopFlag&)>;

template <typename T>
using Maker = std::function<core::Result<std::unique_ptr<T>>(const capture::MonitorInfo&)>;

struct Surfaces {
    // The display's overlay window, made on the supervisor's thread for each run.
    Maker<OverlaySink> overlay;
    // The display's frame source, made for each run and again after a refused capture.
    Maker<FrameSource> source;
    // The displays of the desktop now; `capture::NoMonitors` when none is attached.
    std::function<core::Result<std::vector<capture::MonitorInfo>>()> monitors;
    // The refusal test's questions to Windows.
    std::function<DesktopCheck()> desktop;
    // A display's rotation for "monitors.found".
    Rotation rotation;
    // The screen-filter loop; without one the generation's filter thread ends at once.
    FilterLoop filters;
    // Dispatches every window message waiting for the calling thread.
    std::function<void()> pump;
    // The detector thread's body.
    std::function<void(JobReceiver, ResultSender, std::shared_ptr<Shared>)> detector;
    // Waits about that long; every wait of these loops goes through here.
    std::function<void(Duration)> sleep;

    // The system's: desktop duplication, the display listing, the Windows desktop queries and
    // message pump, the detector and real sleeps. The overlay window, the filter loop and the
    // rotation query are given by the program.
    static Surfaces system();
};

// Desktop duplication of the display behind the frame-source interface.
core::Result<std::unique_ptr<FrameSource>> duplicate_display(const capture::MonitorInfo& info);

// Waits `wait` from the call, in steps of at most 100 ms, returning early once the engine's
// stop flag or `flag` is set. Time is the shared clock's; the steps are `surfaces.sleep`.
void wait_unless_stopped(const Surfaces& surfaces, Duration wait, const Shared& shared,
                         const std::atomic<bool>& flag);

// The refusal test's questions: the user notification state and the input desktop's name.
// Natively there is nothing to ask: the state is unreadable and the desktop unopened.
DesktopCheck check_desktop();
// Removes and dispatches every message waiting for the calling thread's windows; nothing
// natively.
void pump_messages();

}  // namespace engine
