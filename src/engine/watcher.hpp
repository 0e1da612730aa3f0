// The layout watcher: keeps one generation of per-display threads (a screen-filter thread and
// one supervisor per display) running for the current arrangement of displays, replaces it
// when two listings a second apart agree on another layout, writes the daily statistics lines,
// and starts the generation anew after an unexpected failure of its own work.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "capture/monitor.hpp"
#include "engine/clock.hpp"
#include "engine/sources.hpp"
#include "engine/stats.hpp"

namespace engine {

struct Shared;

// One display layout's threads: the screen-filter thread first, then one supervisor per
// display in list order. Dropping it sets its stop flag and joins every thread in that order.
class Generation {
  public:
    Generation();
    Generation(Generation&&) noexcept = default;
    Generation& operator=(Generation&& other) noexcept;
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;
    ~Generation();

    // Sets the stop flag and waits for every thread to end.
    void teardown();

    std::vector<std::thread> threads;
    StopFlag stop;
};

// The smallest rectangle holding every display of the list.
capture::Rect bounds(std::span<const capture::MonitorInfo> monitors);

// Starts one generation for the list: each display's statistics record (made when its key is
// new, renamed to its device either way), then the filter thread and the supervisors. Returns
// the generation and the layout's records in list order.
std::pair<Generation, std::vector<SharedStatsLog>> run_monitors(std::span<const capture::MonitorInfo> monitors,
                                                                const std::shared_ptr<Shared>& shared,
                                                                MonitorStatsLogs& logs,
                                                                const std::shared_ptr<const Surfaces>& surfaces);

// A listing whose keys fell back to device names takes the keys and names of the running
// layout's displays with the same device and rectangle, so that one such listing is not
// taken for a new layout.
void carry_keys(std::vector<capture::MonitorInfo>& listed, std::span<const capture::MonitorInfo> current);

// When the daily statistics lines are due, and whether a due time was met.
struct StatsSchedule {
    Instant due;
    // True when the lines are to be written now: the due time has come and was missed by at
    // most 60 s. Either way once it has come, the due time moves on by whole days past `now`.
    bool check(Instant now);
};

// A generation's screen-filter thread body: runs the filter loop until either stop flag is set,
// clearing every slot whenever it returns or fails, and restarting it 2 s after a failure.
void screen_filters(std::vector<capture::MonitorInfo> monitors, capture::Rect desk, std::shared_ptr<Shared> shared,
                    SharedSlots slots, StopFlag stop, std::shared_ptr<const Surfaces> surfaces);

// The watcher thread's body; returns once the engine stops.
void watch_layout(std::vector<capture::MonitorInfo> initial, std::shared_ptr<Shared> shared,
                  std::shared_ptr<const Surfaces> surfaces);

// Starts the watcher on a thread kept in `Shared::threads`; false when the engine is stopping.
bool start_watcher(std::vector<capture::MonitorInfo> initial, const std::shared_ptr<Shared>& shared,
                   std::shared_ptr<const Surfaces> surfaces);

}  // namespace engine
