// The frame loop's failure clocks: runs of failures with the time each run began, so that a
// failure becomes a problem only once it has lasted, and time spent while capture is paused
// is not counted against it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/clock.hpp"

namespace engine {

// One step's run of failures.
struct Failing {
    std::string error;            // the latest failure with its causes joined by ": "
    std::optional<Instant> since;  // when the run began; absent while the step succeeds

    // Starts the run unless it has begun; the text is always the latest one.
    void fail(std::string text, Instant now) {
        if (!since) since = now;
        error = std::move(text);
    }
    bool active() const { return since.has_value(); }
    // Active, and `d` or more has passed since the run began.
    bool active_for(Duration d, Instant now) const { return since && now - *since >= d; }
    // Inactive with an empty text.
    void clear() {
        since.reset();
        error.clear();
    }
};

struct Faults {
    Failing capture;  // capture errors
    Failing read;     // failed half-size reads
    Failing scan;     // failed scans
    // The refusal test's last notification-state query: 2 not checked, 1 read, 0 failed.
    std::uint32_t notify_ok = 2;
    std::uint32_t notify_state = 0;
    Instant checked_at{};
    // The last check's input desktop: 1 named "default", 0 another or not opened, 2 unreadable.
    std::uint8_t desktop = 0;
    std::optional<Instant> capture_paused;  // capture blocked or interrupted since then
    std::optional<Instant> work_paused;     // the loop's blocked or interrupted record active since
    std::optional<Instant> refused_since;   // start of the current stretch of refused capture
    std::optional<Instant> refused_seen;    // the last pass that saw it
    bool refused = false;                   // capture refusal reported

    // The clocks of a new run, carrying the refusal reported by the previous one.
    static Faults starting(bool refused, Instant now) {
        Faults faults;
        faults.refused = refused;
        if (refused) faults.refused_seen = now;
        return faults;
    }

    // Moves the failure runs forward over the time paused since the last call, so that time
    // while capture is blocked or interrupted never counts towards a problem or a restart.
    void catch_up(Instant now);
};

}  // namespace engine
