// The daily per-display statistics: the record each display's frame loop and supervisor add
// to, the layout watcher's map of them, the "worker.stats" lines made from them, and the
// fields of "monitors.found".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "capture/monitor.hpp"
#include "engine/guarded.hpp"
#include "engine/profile.hpp"
#include "log_text/text.hpp"

namespace engine {

// One display's counts since its last line.
struct StatsLog {
    std::optional<std::uint64_t> scan_interval_ms;  // at the frame loop's last hand-over
    std::string monitor;                            // the display's GDI device name
    double seconds = 0;                             // censoring time counted
    Profile profile;
    std::set<std::string> faults;  // problem kind names seen at hand-overs
    std::uint32_t frames = 0;
    std::uint32_t scans = 0;
    // The frame loop's capture-refused flag, carried from one run to the next; never part of
    // a line and never reset by one.
    bool refused = false;

    explicit StatsLog(std::string monitor = {}) : monitor(std::move(monitor)) {}

    // Adds one period of the frame loop: its length, counts and stage times.
    void add_period(double period_seconds, std::uint32_t period_frames, std::uint32_t period_scans,
                    const Profile& period_profile) {
        seconds += period_seconds;
        frames += period_frames;
        scans += period_scans;
        profile.absorb(period_profile);
    }
};

// Shared by the layout watcher, the display's supervisor and its frame loop.
using SharedStatsLog = std::shared_ptr<Guarded<StatsLog>>;

// Records that counted less than this since their last line write none.
inline constexpr double least_line_seconds = 4.0;

// The layout watcher's records by monitor key. Records are added, never removed, so a display
// that comes back keeps its counts.
class MonitorStatsLogs {
  public:
    // The display's record, made for `device` when the key is new; either way its monitor
    // text becomes `device`.
    SharedStatsLog record(const std::string& key, const std::string& device);

    // One "worker.stats" line per record that counted 4 s or more since its last line, in
    // key order; every record is reset, whether it gave a line or not.
    std::vector<logs::Json> due_lines();

    std::size_t size() const { return records_.size(); }

  private:
    std::map<std::string, SharedStatsLog> records_;
};

// The line of one record, then the record reset (its monitor text and refused flag stay).
// Nothing when it counted less than 4 s.
std::optional<logs::Json> take_line(StatsLog& log);

// A display's rotation in quarter turns, or nothing when it cannot be read.
using Rotation = std::function<std::optional<std::uint32_t>(const capture::MonitorInfo&)>;

// The fields of "monitors.found": {"monitors": [{"name", "label", "detail", "turns"}, ...]}.
logs::Json layout_line(std::span<const capture::MonitorInfo> monitors, const Rotation& rotation);

}  // namespace engine
