// Publishing the per-display records: problem changes, whole records with their tray
// balloons, and the rebuild for a new display layout.
#include "engine/monitor_stats.hpp"

#include <cstdint>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "engine/shared.hpp"

namespace engine {

// Keeps one record per display in `Shared::stats`, matched by position and key: a write whose key
// differs from the one stored at its index is dropped, so late news from an old layout cannot land
// on another display. `set_problem` edits a copy of the stored record and passes it to `publish`,
// which locks and checks again. `publish` settles the balloon under the lock but calls out only
// after releasing it. `list_monitors` replaces the whole list.
std::string detail_text(const capture::Rect& rect) {
    // The edges are widened before subtracting, so the difference is taken in 64 bits. Left -1080,
    // right 0, top 0, bottom 1920 gives "1080x1920, vertical".
    const std::int64_t width = std::int64_t{rect.right} - rect.left;
    const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
    const char* suffix = "";
    if (rect.left == 0 && rect.top == 0) {
        suffix = ", main";
    } else if (height > width) {
        suffix = ", vertical";
    }
    return fmt::format("{}x{}{}", width, height, suffix);
}

void set_problem(Shared& shared, std::size_t index, const capture::MonitorInfo& info, std::optional<Problem> problem) {
    MonitorStats record;
    {
        auto stats = shared.stats.lock();
        if (index >= stats->size() || (*stats)[index].key != info.key) return;
        if ((*stats)[index].problem == problem) return;
        record = (*stats)[index];
    }
    record.problem = std::move(problem);
    // Called outside the block above because `publish` takes the same lock.
    publish(shared, index, info, std::move(record));
}

void publish(Shared& shared, std::size_t index, const capture::MonitorInfo& info, MonitorStats record) {
    std::optional<std::string> balloon;
    {
        auto stats = shared.stats.lock();
        if (index >= stats->size() || (*stats)[index].key != info.key) return;
        MonitorStats& stored = (*stats)[index];
        // The stored time wins over the caller's, so a record built from scratch cannot cut the
        // pause short.
        record.last_balloon = stored.last_balloon;
        const bool notifiable = record.problem && record.problem->notifiable();
        // A new reason or a later attempt of a problem that already raised one says nothing new.
        const bool already_told =
            stored.problem && record.problem && stored.problem->kind == record.problem->kind && stored.problem->notifiable();
        // Restarting at attempt 1 is not notifiable, so attempt 2 still counts as new; attempt 3
        // then does not.
        if (notifiable && !already_told) {
            const Instant now = shared.clock.now();
            // A balloon held back at 599 s is not queued: the problem is stored all the same and
            // counts as told next time.
            if (!record.last_balloon || whole_seconds(*record.last_balloon, now) >= balloon_pause) {
                record.last_balloon = now;
                balloon = fmt::format("{} isn't being censored. {}", info.name, record.problem->message());
            }
        }
        stored = std::move(record);
    }
    if (balloon) shared.balloon(*balloon);
    shared.changed();
}

void list_monitors(Shared& shared, std::span<const capture::MonitorInfo> monitors) {
    std::vector<MonitorStats> records;
    {
        auto stats = shared.stats.lock();
        std::map<std::string, std::optional<Instant>> balloons;
        // With duplicate keys, `emplace` keeps the first record's time.
        for (const MonitorStats& old : *stats) balloons.emplace(old.key, old.last_balloon);
        records.reserve(monitors.size());
        for (const capture::MonitorInfo& monitor : monitors) {
            MonitorStats record;
            record.key = monitor.key;
            record.name = monitor.name;
            record.detail = detail_text(monitor.rect);
            if (const auto it = balloons.find(monitor.key); it != balloons.end()) record.last_balloon = it->second;
            records.push_back(std::move(record));
        }
        std::swap(*stats, records);
    }
    // `records` now holds the old list, released after the lock.
}

}  // namespace engine
