// The layout watcher thread, its generations, and the threads a generation starts.
#include "engine/watcher.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "capture/monitors.hpp"
#include "engine/monitor_stats.hpp"
#include "engine/shared.hpp"
#include "engine/supervisor.hpp"
#include "log/log.hpp"
#include "log/panic.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;
using capture::MonitorInfo;

// Keeps one set of per-display threads running for the current layout and replaces it when the
// layout changes. start_watcher puts watch_layout on its own thread; that calls generations, which
// starts the threads through run_monitors, polls in watch and tears the set down before the next
// one starts. The statistics logs and their schedule belong to watch_layout, so they outlive both
// a layout change and a failure. The stop flag in Shared ends everything, while a generation's own
// flag ends just that generation's threads.
constexpr Duration first_stats = 600s;
constexpr Duration listing_gap = 1s;
// The pause between listings is slept in steps this long, so a stop is noticed after about one
// step rather than a whole second.
constexpr Duration step = 100ms;

core::Result<std::vector<MonitorInfo>> list_displays(const Surfaces& surfaces) {
    if (!surfaces.monitors) return core::fail("this build cannot list displays");
    return surfaces.monitors();
}

}  // namespace

void screen_filters(std::vector<MonitorInfo> list, capture::Rect desk, std::shared_ptr<Shared> shared,
                    SharedSlots slots, StopFlag stop, std::shared_ptr<const Surfaces> surfaces) {
    try {
        if (shared->stop.load()) return;
        for (;;) {
            if (stop->load()) return;
            bool failed = false;
            try {
                if (surfaces->filters) surfaces->filters(list, desk, shared, slots, stop);
            } catch (...) {
                logs::report_panic(std::current_exception());
                failed = true;
            }
            // No frame loop may go on stacking its overlay under a window that is gone.
            slots->clear();
            // A normal return ends the thread for good, as does a missing filters function; an
            // exception is what leads to another round.
            if (!failed) return;
            logs::event("filters.restarting", logs::Json::object());
            wait_unless_stopped(*surfaces, 2s, *shared, *stop);
            if (shared->stop.load()) return;
        }
    } catch (...) {
        // Catches what the inner handler does not, such as a failure while logging or waiting. An
        // exception leaving a thread's function would end the process.
        logs::report_panic(std::current_exception());
        slots->clear();
    }
}

namespace {

// Takes its arguments by value, so the thread holds its own display data and its own share of each
// shared object for as long as it runs.
void supervisor_thread(std::size_t index, MonitorInfo monitor, std::shared_ptr<Shared> shared, StopFlag stop,
                       RunInputs inputs, std::shared_ptr<const Surfaces> surfaces) {
    try {
        supervise(index, monitor, shared, stop, inputs, surfaces);
    } catch (...) {
        logs::report_panic(std::current_exception());
    }
}

// Watches the running layout; the confirmed new list, or nothing once the engine stops.
std::optional<std::vector<MonitorInfo>> watch(const std::vector<MonitorInfo>& current, Shared& shared,
                                              const Surfaces& surfaces, MonitorStatsLogs& logs,
                                              StatsSchedule& schedule) {
    // The differing layout seen in the previous round, waiting to be confirmed. With A running,
    // the listings B, C, C return C on the third, while B, A, B confirm nothing because A clears
    // the candidate.
    std::optional<std::vector<MonitorInfo>> pending;
    std::optional<Instant> layout_error_at;
    for (;;) {
        const Instant deadline = shared.clock.now() + listing_gap;
        for (;;) {
            if (shared.stop.load()) return std::nullopt;
            const Instant now = shared.clock.now();
            if (now >= deadline) break;
            // The shorter of the two keeps the last sleep from passing the deadline: with 30 ms
            // left it asks for 30 ms, not 100.
            surfaces.sleep(std::min(deadline - now, step));
        }
        const Instant now = shared.clock.now();
        // check moves the due time on, so it is called once a round. When the time was missed by
        // too much it returns false and that day's lines are skipped.
        if (schedule.check(now)) {
            for (const logs::Json& line : logs.due_lines()) logs::event("worker.stats", line);
        }

        auto listed = list_displays(surfaces);
        if (listed) {
            // Done before the comparison, so that a listing which lost its keys can still equal
            // the running layout.
            if (!current.empty()) carry_keys(*listed, current);
            if (*listed == current) {
                pending.reset();
            } else if (pending && *pending == *listed) {
                return std::move(*listed);
            } else {
                pending = std::move(*listed);
            }
        } else if (capture::NoMonitors::is(listed.error())) {
            pending.reset();
        } else {
            pending.reset();
            // Limits a lasting listing failure to one log entry a minute. A good listing in
            // between does not reset the time, so errors at 0 s and 30 s give one entry.
            if (!layout_error_at || whole_seconds(*layout_error_at, now) >= 60s) {
                logs::error("engine.watch_layout", listed.error());
                layout_error_at = now;
            }
        }
    }
}

// Generation after generation from `base`, until the engine stops.
void generations(const std::vector<MonitorInfo>& base, const std::shared_ptr<Shared>& shared,
                 const std::shared_ptr<const Surfaces>& surfaces, MonitorStatsLogs& logs, StatsSchedule& schedule) {
    std::vector<MonitorInfo> current = base;
    for (;;) {
        list_monitors(*shared, current);
        shared->changed();
        auto [generation, records] = run_monitors(current, shared, logs, surfaces);
        std::optional<std::vector<MonitorInfo>> next = watch(current, *shared, *surfaces, logs, schedule);
        // The old generation has ended completely, windows and duplicators released, before
        // the next one is listed.
        generation.teardown();
        // An empty result means the engine is stopping. The check comes after the teardown, so the
        // threads are joined on this path too.
        if (!next) return;
        current = std::move(*next);
    }
}

}  // namespace

Generation::Generation() : stop(std::make_shared<std::atomic<bool>>(false)) {}

Generation& Generation::operator=(Generation&& other) noexcept {
    if (this != &other) {
        // The threads held so far must be joined before the vector is overwritten, since dropping
        // a joinable std::thread ends the process.
        teardown();
        threads = std::move(other.threads);
        stop = std::move(other.stop);
    }
    return *this;
}

Generation::~Generation() { teardown(); }

void Generation::teardown() {
    // The flag is set before the joins, which would otherwise wait for threads that were never
    // told to end. It is null in a moved-from object, whose thread list is empty too.
    if (stop) stop->store(true);
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    threads.clear();
}

capture::Rect bounds(std::span<const MonitorInfo> monitors) {
    if (monitors.empty()) return {};
    // Starts from a real display rather than from zeros, which would pull the origin into the
    // result. Displays spanning 0 to 1920 and -1280 to 0 across give -1280 to 1920.
    capture::Rect desk = monitors.front().rect;
    for (const MonitorInfo& m : monitors) {
        desk.left = std::min(desk.left, m.rect.left);
        desk.top = std::min(desk.top, m.rect.top);
        desk.right = std::max(desk.right, m.rect.right);
        desk.bottom = std::max(desk.bottom, m.rect.bottom);
    }
    return desk;
}

std::pair<Generation, std::vector<SharedStatsLog>> run_monitors(std::span<const MonitorInfo> monitors,
                                                                const std::shared_ptr<Shared>& shared,
                                                                MonitorStatsLogs& logs,
                                                                const std::shared_ptr<const Surfaces>& surfaces) {
    std::vector<SharedStatsLog> records;
    records.reserve(monitors.size());
    for (const MonitorInfo& m : monitors) records.push_back(logs.record(m.key, m.device));

    Generation generation;
    // With no displays not even the filter thread is started, and watch goes on polling with an
    // empty generation.
    if (monitors.empty()) return {std::move(generation), std::move(records)};
    // Room for every thread first: a thread must never be left unowned by a failed append.
    generation.threads.reserve(monitors.size() + 1);
    auto slots = std::make_shared<FilterSlots>(monitors.size());
    generation.threads.emplace_back(screen_filters, std::vector<MonitorInfo>(monitors.begin(), monitors.end()),
                                    bounds(monitors), shared, slots, generation.stop, surfaces);
    // The index i ties together a display, its statistics record and its place in the slots. If
    // starting a thread throws, the destructor of generation stops and joins those already
    // running.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        generation.threads.emplace_back(supervisor_thread, i, monitors[i], shared, generation.stop,
                                        RunInputs{slots, records[i]}, surfaces);
    }
    return {std::move(generation), std::move(records)};
}

void carry_keys(std::vector<MonitorInfo>& listed, std::span<const MonitorInfo> current) {
    for (MonitorInfo& d : listed) {
        // A key equal to the device name marks the fallback; a display listed with a real key
        // keeps it.
        if (d.key != d.device) continue;
        const auto found = std::find_if(current.begin(), current.end(), [&](const MonitorInfo& c) {
            // The rectangle must match as well, so a display that moved or changed size still
            // counts as a change. Running displays that hold a fallback key themselves have
            // nothing to pass on.
            return c.device == d.device && c.rect == d.rect && c.key != c.device;
        });
        if (found == current.end()) continue;
        d.key = found->key;
        d.name = found->name;
    }
}

bool StatsSchedule::check(Instant now) {
    if (now < due) return false;
    const bool on_time = now - due <= Duration(60s);
    constexpr Duration day = std::chrono::hours(24);
    // Whole days on, so the lines keep their time of day whatever the computer slept through.
    due += day * ((now - due) / day + 1);
    return on_time;
}

void watch_layout(std::vector<MonitorInfo> initial, std::shared_ptr<Shared> shared,
                  std::shared_ptr<const Surfaces> surfaces) {
    StatsSchedule schedule{shared->clock.now() + first_stats};
    MonitorStatsLogs logs;
    std::vector<MonitorInfo> base = std::move(initial);
    for (;;) {
        try {
            generations(base, shared, surfaces, logs, schedule);
            return;
        } catch (...) {
            // The running generation was torn down on the way out.
            logs::report_panic(std::current_exception());
        }
        if (shared->stop.load()) return;
        logs::event("monitors.manager_restarting", logs::Json::object());
        // The wait expects a generation's stop flag as well, and no generation exists at this
        // point, so it gets one that stays false.
        const std::atomic<bool> never{false};
        wait_unless_stopped(*surfaces, 2s, *shared, never);
        if (shared->stop.load()) return;
        // If the listing fails, base keeps the layout of the previous start, and watch replaces it
        // once its own listings agree on another.
        if (auto listed = list_displays(*surfaces)) base = std::move(*listed);
        logs::event("monitors.found", layout_line(base, surfaces->rotation));
    }
}

bool start_watcher(std::vector<MonitorInfo> initial, const std::shared_ptr<Shared>& shared,
                   std::shared_ptr<const Surfaces> surfaces) {
    // The lambda owns a share of Shared, which therefore lives at least as long as the watcher
    // thread. It is mutable so that the captured list can be moved out.
    return shared->threads.spawn([initial = std::move(initial), shared, surfaces = std::move(surfaces)]() mutable {
        watch_layout(std::move(initial), shared, std::move(surfaces));
    });
}

}  // namespace engine
