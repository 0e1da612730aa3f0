// The screen-filter loop of one display layout: it keeps a filter window on every display whose
// profile switches a filter on, draws them about 60 times a second and publishes their handles
// in the layout's slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "capture/monitor.hpp"
#include "core/error.hpp"
#include "engine/clock.hpp"
#include "engine/live.hpp"
#include "filters/frame.hpp"
#include "filters/screen.hpp"

namespace engine {

// One slot per display of the layout, in list order: the display's filter window handle, or
// 0 while it has none. The filter loop writes them; each display's frame loop reads its own.
using FilterSlot = std::atomic<std::uintptr_t>;

// Where the loop's error reports go: the scope, the error, and the display's device name or
// "all".
using FilterErrorLog =
    std::function<void(std::string_view scope, const core::Error& error, std::string_view monitor)>;

// The error log of the filter loop, with one rate limit for the whole loop: nothing is logged
// while fewer than 10 whole seconds have passed since `last_error` (or the clock reads earlier
// than it); otherwise `log` gets the report and `last_error` becomes `now`.
void filter_loop_report(std::optional<Instant>& last_error, Instant now, std::string_view scope,
                        const core::Error& error, std::string_view monitor,
                        const FilterErrorLog& log);

// Runs until the engine's or the generation's stop flag is set, then returns with every slot
// 0 and every Direct3D object released. `slots` has one entry per display of `monitors`. The
// generation's filter thread calls it again after an unexpected failure.
void filter_loop(std::span<const capture::MonitorInfo> monitors, capture::Rect desk, Live& live,
                 std::span<FilterSlot> slots, const std::atomic<bool>& stop);

}  // namespace engine

namespace filters {

// One run of the filter loop over a screen, with its per-display windows, retry times and
// phases, the shared error rate limit and the frame deadline.
class Loop {
  public:
    // What the loop does besides drawing: its waits and its error log.
    struct Hooks {
        std::function<void(engine::Duration)> sleep;  // a plain sleep
        // Whole seconds, returning early once either stop flag is set.
        std::function<void(std::uint64_t)> wait;
        engine::FilterErrorLog log;
    };
    // Real sleeps, `engine::sleep_unless_stopped` and the process log.
    static Hooks system_hooks(const engine::Live& live, const std::atomic<bool>& stop);

    Loop(std::span<const capture::MonitorInfo> monitors, capture::Rect desk, engine::Live& live,
         std::span<engine::FilterSlot> slots, const std::atomic<bool>& stop, Screen& screen,
         Hooks hooks);
    // Clears every slot, drops every window and releases the renderer.
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Passes until either stop flag is set.
    void run();
    // One pass; false, and nothing done, once the generation's stop flag is set.
    bool pass();

    const Phases& phases(std::size_t display) const { return displays_.at(display).phases; }

  private:
    struct Display {
        capture::MonitorInfo monitor;
        std::unique_ptr<Window> window;
        std::optional<engine::Instant> retry_at;
        Phases phases;
        std::optional<settings::Filters> filters;  // this pass's choice
        bool wants = false;
    };

    void open_windows();
    core::Status draw(Display& display, float dt, engine::Instant now);
    // Each slot is cleared before its window goes, so no frame loop stacks its overlay under
    // a handle that no longer names a window.
    void drop(std::size_t index);
    void drop_all();
    void report(std::string_view scope, const core::Error& error, std::string_view monitor);
    void publish(std::size_t index, std::uintptr_t handle);

    engine::Live& live_;
    std::span<engine::FilterSlot> slots_;
    const std::atomic<bool>& stop_;
    Screen& screen_;
    Hooks hooks_;
    capture::Rect desk_;
    std::vector<Display> displays_;
    std::optional<engine::Instant> last_error_;
    engine::Instant deadline_;
    engine::Instant previous_;  // the previous drawn frame
};

}  // namespace filters
