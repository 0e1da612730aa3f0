// The screen-filter loop: windows made and dropped as the settings and censoring change, one
// frame drawn per display about 60 times a second, failures reported under one rate limit and
// answered by dropping everything and starting again.
#include "filters/filter_loop.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "log/log.hpp"

namespace engine {

// The same timestamp serves every scope and display, so a draw failure on one display can silence
// a creation failure on another.
void filter_loop_report(std::optional<Instant>& last_error, Instant now, std::string_view scope,
                        const core::Error& error, std::string_view monitor,
                        const FilterErrorLog& log) {
    // A suppressed report leaves the timestamp alone. With reports at 0, 4 and 10 seconds, the
    // first and third are logged; had the second moved the timestamp, a steady failure would go
    // quiet for good.
    if (last_error && (now < *last_error || whole_seconds(*last_error, now) < std::chrono::seconds(10))) {
        return;
    }
    log(scope, error, monitor);
    last_error = now;
}

void filter_loop(std::span<const capture::MonitorInfo> monitors, capture::Rect desk, Live& live,
                 std::span<FilterSlot> slots, const std::atomic<bool>& stop) {
    // The screen is declared before the loop so that it is destroyed after it: the loop's
    // destructor still drops windows and releases the renderer through this reference.
    const auto screen = filters::system_screen();
    filters::Loop loop(monitors, desk, live, slots, stop, *screen, filters::Loop::system_hooks(live, stop));
    loop.run();
}

}  // namespace engine

namespace filters {
namespace {

constexpr engine::Duration frame_time = std::chrono::nanoseconds(16'667'000);
// With no window wanted the loop looks at the settings ten times a second, so a filter switched on
// can take about this long to be noticed.
constexpr engine::Duration idle_step = std::chrono::milliseconds(100);
// Held per display, so one display that cannot get a window does not delay the others.
constexpr engine::Duration retry_after = std::chrono::seconds(10);
constexpr engine::Duration restack_after = std::chrono::seconds(2);

}  // namespace

// The wait hook captures both arguments by reference, so they must outlive the returned hooks.
Loop::Hooks Loop::system_hooks(const engine::Live& live, const std::atomic<bool>& stop) {
    return {
        .sleep = [](engine::Duration time) { std::this_thread::sleep_for(time); },
        .wait = [&live, &stop](std::uint64_t seconds) {
            engine::sleep_unless_stopped(seconds, live, stop);
        },
        .log = [](std::string_view scope, const core::Error& error, std::string_view monitor) {
            logs::error(scope, error, logs::Json{{"monitor", std::string(monitor)}});
        },
    };
}

// The monitors are copied into the displays, but the live state, slots, stop flag and screen are
// only referred to and must outlive the loop.
Loop::Loop(std::span<const capture::MonitorInfo> monitors, capture::Rect desk, engine::Live& live,
           std::span<engine::FilterSlot> slots, const std::atomic<bool>& stop, Screen& screen,
           Hooks hooks)
    : live_(live), slots_(slots), stop_(stop), screen_(screen), hooks_(std::move(hooks)),
      desk_(desk) {
    displays_.reserve(monitors.size());
    for (const auto& monitor : monitors) {
        Display display;
        display.monitor = monitor;
        displays_.push_back(std::move(display));
    }
    deadline_ = previous_ = live_.clock.now();
}

// The first loop runs over the slots, not the displays, so surplus slots are cleared too. The
// windows then go before the renderer that draws them.
Loop::~Loop() {
    for (std::size_t i = 0; i < slots_.size(); ++i) publish(i, 0);
    drop_all();
    screen_.release_renderer();
}

// The engine's flag is tested here and the generation's at the top of the pass, so both are looked
// at before each pass begins.
void Loop::run() {
    while (!live_.stop.load()) {
        if (!pass()) return;
    }
}

bool Loop::pass() {
    if (stop_.load()) return false;

    // One copy of the settings and one reading of the blocking flag serve the whole pass, so all
    // displays are judged by the same state even if it changes meanwhile.
    const settings::Settings settings = live_.settings();
    const bool blocking = live_.blocking.load();
    bool any = false;
    for (auto& display : displays_) {
        display.filters = chosen_filters(settings, display.monitor.key);
        display.wants = wants_window(display.filters, blocking);
        any = any || display.wants;
    }
    // Unwanted windows go first, which also means that no window is left when the renderer is
    // released below.
    for (std::size_t i = 0; i < displays_.size(); ++i) {
        if (!displays_[i].wants && displays_[i].window) drop(i);
    }

    if (!any) {
        screen_.release_renderer();
        screen_.pump();
        hooks_.sleep(idle_step);
        // Without this the first frame after an idle spell would count the idle time as animation
        // time. The deadline may stay behind, because the first drawn frame pulls it forward.
        previous_ = live_.clock.now();
        return true;
    }

    // The renderer is made on demand, after start, an idle spell or a draw failure. Returning true
    // after a failed attempt keeps the loop alive, so it tries again about every 2 seconds while
    // the rate limit thins the reports.
    if (!screen_.has_renderer()) {
        if (auto made = screen_.make_renderer(); !made) {
            report("filters.create", made.error(), "all");
            hooks_.wait(2);
            return true;
        }
    }

    open_windows();
    screen_.pump();

    const engine::Instant now = live_.clock.now();
    // All displays get the same time step, so patterns that span the desktop stay in step across
    // their edges.
    const float dt = frame_seconds(previous_, now);
    previous_ = now;
    for (auto& display : displays_) {
        if (!display.wants) continue;
        // One failed display ends the pass for all, since they share the renderer. No retry time
        // is set, so after the 1 second wait the next pass rebuilds the renderer and the wanted
        // windows.
        if (auto drawn = draw(display, dt, now); !drawn) {
            report("filters.draw", drawn.error(), display.monitor.device);
            drop_all();
            screen_.release_renderer();
            hooks_.wait(1);
            return true;
        }
    }

    // A late frame is not caught up: the next one is timed from now.
    deadline_ += frame_time;
    const engine::Instant after = live_.clock.now();
    // From a deadline of 0, the next is 16.667 ms. Work done at 5 ms sleeps for 11.667 ms; work
    // done at 20 ms does not sleep and moves the deadline to 20 ms, so the following frame is due
    // at 36.667 ms.
    if (deadline_ > after) {
        hooks_.sleep(deadline_ - after);
    } else {
        deadline_ = after;
    }
    return true;
}

void Loop::open_windows() {
    const engine::Instant now = live_.clock.now();
    for (std::size_t i = 0; i < displays_.size(); ++i) {
        Display& display = displays_[i];
        if (!display.wants || display.window) continue;
        if (display.retry_at && *display.retry_at > now) continue;
        auto opened = screen_.open(display.monitor);
        if (!opened) {
            report("filters.create", opened.error(), display.monitor.device);
            display.retry_at = now + retry_after;
            continue;
        }
        std::unique_ptr<Window> window = std::move(*opened);
        // The handle has not been published yet, so dropping the window needs no slot cleared.
        if (!window->excluded()) {
            report("filters.not_excluded",
                   core::Error("Windows refused to hide the filter window from screen capture"),
                   display.monitor.device);
            display.retry_at = now + retry_after;
            continue;  // the window is dropped here; it was shown only for that moment
        }
        window->restack();
        window->stacked_at = now;
        // The handle is read before the window is moved into the display, as the local pointer is
        // null afterwards.
        publish(i, window->handle());
        display.window = std::move(window);
        display.retry_at.reset();
    }
}

core::Status Loop::draw(Display& display, float dt, engine::Instant now) {
    const settings::Filters& filters = *display.filters;
    // The phases move on even while the display has no window, so one waiting for its retry
    // rejoins the others in step.
    advance(display.phases, filters, dt);
    if (!display.window) return {};
    Window& window = *display.window;

    if (now - window.stacked_at >= restack_after) {
        window.restack();
        window.stacked_at = now;
    }

    const Layers opacity = layers(filters, display.phases);
    const Params params =
        make_params(display.monitor.rect, desk_, filters, display.phases, opacity, window.pixel());
    // The frame is presented before the alpha is applied. A new window has alpha 0, so it becomes
    // visible only once it has a picture.
    if (auto drawn = screen_.draw(window, params); !drawn) return drawn;

    // Changed only when its byte changes.
    const std::uint8_t alpha = alpha_byte(opacity);
    if (alpha != window.alpha) {
        if (auto set = window.set_alpha(alpha); !set) return set;
        // Remembered only after success, so a failed change is never taken for applied.
        window.alpha = alpha;
    }
    return {};
}

void Loop::drop(std::size_t index) {
    publish(index, 0);
    displays_[index].window.reset();
}

void Loop::drop_all() {
    // Every slot is cleared before the first window is destroyed, hence two loops.
    for (std::size_t i = 0; i < displays_.size(); ++i) publish(i, 0);
    for (auto& display : displays_) display.window.reset();
}

void Loop::report(std::string_view scope, const core::Error& error, std::string_view monitor) {
    engine::filter_loop_report(last_error_, live_.clock.now(), scope, error, monitor, hooks_.log);
}

void Loop::publish(std::size_t index, std::uintptr_t handle) {
    // A layout's slots are made one per display; one missing is never written past.
    if (index < slots_.size()) slots_[index].store(handle);
}

}  // namespace filters
