// The per-display records the settings window shows (name, problem and figures of each display
// of the current layout), and their publication with the tray balloons some problems raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "capture/monitor.hpp"
#include "engine/clock.hpp"
#include "engine/problem.hpp"

namespace engine {

struct Shared;

struct MonitorStats {
    std::string key;     // the monitor key
    std::string name;    // the display's friendly name
    std::string detail;  // `detail_text` of its rectangle
    std::optional<Problem> problem;
    std::optional<Instant> last_balloon;  // the last tray balloon raised for this display
    // The frame loop's figures for its last reporting period.
    std::uint64_t regions = 0;  // censor regions on screen
    float fps = 0;
    float scans_per_second = 0;
    float scan_ms = 0;        // mean milliseconds of the scan stage
    std::uint32_t hold_ms = 0;  // the tracker's effective hold time
    std::uint8_t speed = 255;   // 0 Low, 1 Medium, 2 High; 255 until one is reported

    friend bool operator==(const MonitorStats&, const MonitorStats&) = default;
};

// "{width}x{height}", then ", main" when the rectangle starts at 0,0, else ", vertical" when
// it is taller than wide.
std::string detail_text(const capture::Rect& rect);

// Whole seconds after a display's last balloon before another may be raised.
inline constexpr std::chrono::seconds balloon_pause{600};

// Gives the display at `index` a new problem (or none), publishing its record only when the
// problem differs from the stored one. Ignored when the record there is of another display.
void set_problem(Shared& shared, std::size_t index, const capture::MonitorInfo& info, std::optional<Problem> problem);

// Stores a whole record for the display at `index`, keeping the stored record's balloon time,
// raises a tray balloon when a notifiable problem is new for the display and the last
// balloon is 600 s or more old, then calls `Shared::changed`. Ignored when the record there
// is of another display.
void publish(Shared& shared, std::size_t index, const capture::MonitorInfo& info, MonitorStats record);

// Rebuilds the records from a display list, each without a problem or figures but with the
// balloon time of the display's previous record (by key). Does not call `Shared::changed`.
void list_monitors(Shared& shared, std::span<const capture::MonitorInfo> monitors);

}  // namespace engine
