// Making the daily statistics lines and the display list's log fields.
#include "engine/stats.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/monitor_stats.hpp"

namespace engine {
namespace {

// Numbers of a line are floats, and a float that is not finite is written as null.
logs::Json number(double value) { return std::isfinite(value) ? logs::Json(value) : logs::Json(nullptr); }

}  // namespace

SharedStatsLog MonitorStatsLogs::record(const std::string& key, const std::string& device) {
    // A new key gets a null pointer here, which the next line fills. The pointer returned shares
    // the record with the map, so what a frame loop adds later is found by `due_lines`.
    SharedStatsLog& slot = records_[key];
    if (!slot) slot = std::make_shared<Guarded<StatsLog>>(StatsLog(device));
    slot->lock()->monitor = device;
    return slot;
}

std::vector<logs::Json> MonitorStatsLogs::due_lines() {
    std::vector<logs::Json> lines;
    for (auto& [key, record] : records_) {
        // The record's lock is held just while its line is taken and is released before the line
        // is stored. The locks cover the records, not the map, so this must not run at the same
        // time as `record`.
        if (auto line = take_line(*record->lock())) lines.push_back(std::move(*line));
    }
    return lines;
}

std::optional<logs::Json> take_line(StatsLog& log) {
    const double s = log.seconds;
    // Keeps the divisions below finite when no time was counted. The floor never shows in a
    // returned line, since so short a record gives none.
    const double d = std::max(s, 0.001);
    logs::Json stages = logs::Json::object();
    for (std::size_t i = 0; i < stage_count; ++i) {
        const std::uint32_t count = log.profile.counts[i];
        // A stage that never ran is left out of the line, which also avoids dividing by a zero
        // count.
        if (count == 0) continue;
        const double total = log.profile.totals[i];
        // With a total of 500 ms over 100 runs in 10 s, `avg_ms` is 5 and `ms_per_s` is 50.
        stages[std::string(stage_names[i])] = {{"avg_ms", number(total / count)}, {"ms_per_s", number(total / d)}};
    }
    logs::Json line = {
        {"monitor", log.monitor},
        {"fps", number(log.frames / d)},
        {"scans_per_s", number(log.scans / d)},
        {"scan_ms", number(log.profile.mean(Stage::scan))},
        {"scan_interval_ms", log.scan_interval_ms ? logs::Json(*log.scan_interval_ms) : logs::Json(nullptr)},
        {"stages", std::move(stages)},
    };
    if (!log.faults.empty()) line["faults"] = log.faults;

    // The reset comes before the length test, so a short record's counts are dropped, not carried
    // over: 3 s at one call and 3 s at the next give no line at either.
    log.seconds = 0;
    log.frames = 0;
    log.scans = 0;
    log.scan_interval_ms.reset();
    log.faults.clear();
    log.profile = Profile{};

    // Tests the copy taken at the top, as `log.seconds` is already zero.
    if (s < least_line_seconds) return std::nullopt;
    return line;
}

logs::Json layout_line(std::span<const capture::MonitorInfo> monitors, const Rotation& rotation) {
    logs::Json list = logs::Json::array();
    for (const capture::MonitorInfo& monitor : monitors) {
        // An empty `rotation` counts as unreadable, and `turns` is then written as null.
        const std::optional<std::uint32_t> turns = rotation ? rotation(monitor) : std::nullopt;
        list.push_back({
            {"name", monitor.device},
            {"label", monitor.name},
            {"detail", detail_text(monitor.rect)},
            {"turns", turns ? logs::Json(*turns) : logs::Json(nullptr)},
        });
    }
    return {{"monitors", std::move(list)}};
}

}  // namespace engine
