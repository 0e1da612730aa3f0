// The daily "worker.stats" lines from the per-display records, and the fields of
// "monitors.found".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/stats.hpp"

namespace {

using engine::Stage;
using logs::Json;

// Adds to the profile's raw sums, so a test picks a stage's total milliseconds and its sample
// count independently. For a shared record the caller holds the lock, as the guard it dereferences
// shows.
void add_samples(engine::StatsLog& log, Stage stage, double total, std::uint32_t count) {
    log.profile.totals[engine::Profile::index(stage)] += total;
    log.profile.counts[engine::Profile::index(stage)] += count;
}

TEST(StatsTest, ALineGivesRatesMeansAndTheStagesWithSamples) {
    engine::MonitorStatsLogs logs;
    const engine::SharedStatsLog record = logs.record("key", "\\\\.\\DISPLAY1");
    {
        // The guard lives in its own block so that the record is unlocked again before due_lines
        // goes through the records on this same thread.
        auto log = record->lock();
        // Ten seconds with 300 frames and 50 scans give 300 / 10 = 30 fps and 50 / 10 = 5 scans
        // per second. The 2500 ms of scanning average 2500 / 50 = 50 ms and cost 2500 / 10 = 250
        // ms in each second.
        log->add_period(10, 300, 50, {});
        add_samples(*log, Stage::scan, 2500, 50);
        log->scan_interval_ms = 400;
        log->refused = true;
    }
    const std::vector<Json> lines = logs.due_lines();
    ASSERT_EQ(lines.size(), 1u);
    const Json expected = {
        {"monitor", "\\\\.\\DISPLAY1"},
        {"fps", 30.0},
        {"scans_per_s", 5.0},
        {"scan_ms", 50.0},
        {"scan_interval_ms", 400},
        {"stages", {{"scan", {{"avg_ms", 50.0}, {"ms_per_s", 250.0}}}}},
    };
    EXPECT_EQ(lines[0], expected);
    // Json equality treats 400 and 400.0 as the same number, so the comparison above can't tell
    // whether the interval was written as an integer.
    EXPECT_TRUE(lines[0]["scan_interval_ms"].is_number_unsigned());
    EXPECT_FALSE(lines[0].contains("faults"));

    // Reset, apart from the device name and the refused flag.
    auto log = record->lock();
    EXPECT_EQ(log->seconds, 0);
    EXPECT_EQ(log->frames, 0u);
    EXPECT_EQ(log->scans, 0u);
    EXPECT_FALSE(log->scan_interval_ms);
    EXPECT_EQ(log->profile, engine::Profile{});
    EXPECT_EQ(log->monitor, "\\\\.\\DISPLAY1");
    EXPECT_TRUE(log->refused);
}

TEST(StatsTest, OnlyRecordsThatCountedFourSecondsWriteALine) {
    struct Case {
        const char* name;
        double seconds;
        bool line;
    };
    // The limit is inclusive. The last case still has frames and a scan but no seconds, so a line
    // for it would have to divide by zero.
    const Case cases[] = {{"3.9 s", 3.9, false}, {"exactly 4 s", 4.0, true}, {"nothing counted", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::MonitorStatsLogs logs;
        const auto record = logs.record("key", "dev");
        {
            auto log = record->lock();
            log->add_period(c.seconds, 10, 1, {});
            // Set in every case, so that the later check for an empty fault set has something to
            // prove even when no line is written.
            log->faults.insert("overlay_visible");
        }
        const auto lines = logs.due_lines();
        ASSERT_EQ(lines.size(), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_EQ(lines[0]["faults"], Json::array({"overlay_visible"}));
            // An interval that was never set is written as null, while a profile without samples
            // still gives an object.
            EXPECT_TRUE(lines[0]["scan_interval_ms"].is_null());
            EXPECT_EQ(lines[0]["stages"], Json::object());
        }
        // Either way the counts are gone: a second check right after writes nothing.
        EXPECT_EQ(record->lock()->frames, 0u);
        EXPECT_TRUE(record->lock()->faults.empty());
        // Short periods are dropped, not saved up: the 3.9 s do not count towards a later line.
        EXPECT_TRUE(logs.due_lines().empty());
    }
}

TEST(StatsTest, FaultsAreListedInTextOrderAndNonFiniteNumbersAreNull) {
    engine::StatsLog log("dev");
    // Infinite seconds pass the four-second limit, so a line is made. One frame over infinity is a
    // plain 0 fps, whereas the NaN total stays NaN in both render figures and has to become null.
    log.add_period(std::numeric_limits<double>::infinity(), 1, 1, {});
    log.faults = {"restarting", "capture_blocked", "detection_failing"};
    add_samples(log, Stage::render, std::nan(""), 2);
    const auto line = engine::take_line(log);
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["faults"], Json::array({"capture_blocked", "detection_failing", "restarting"}));
    EXPECT_TRUE((*line)["stages"]["render"]["avg_ms"].is_null());
    EXPECT_TRUE((*line)["stages"]["render"]["ms_per_s"].is_null());
    EXPECT_EQ((*line)["fps"], 0.0);
}

TEST(StatsTest, RecordsOutliveTheirLayoutAndFollowTheirDevice) {
    engine::MonitorStatsLogs logs;
    const auto first = logs.record("key-a", "\\\\.\\DISPLAY1");
    first->lock()->add_period(5, 100, 2, {});
    // The same key under another device name is the same record, renamed.
    const auto again = logs.record("key-a", "\\\\.\\DISPLAY3");
    // Compares the shared pointers, so it must be the very same record and not an equal copy. The
    // key is the identity; the device name is only a label that the latest call replaces.
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->lock()->frames, 100u);
    // This record never counts any time, which is why two records give one line below.
    logs.record("key-b", "\\\\.\\DISPLAY2");
    EXPECT_EQ(logs.size(), 2u);
    // key-a is no longer in any layout, but its counts still make a line.
    const auto lines = logs.due_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["monitor"], "\\\\.\\DISPLAY3");
}

TEST(StatsTest, TheLayoutLineDescribesEachDisplayInOrder) {
    const std::vector<capture::MonitorInfo> monitors{
        {"\\\\.\\DISPLAY1", "path-1", "Panel", {0, 0, 1920, 1080}, 0, 0},
        {"\\\\.\\DISPLAY2", "path-2", "Side", {1920, 0, 3000, 1920}, 0, 1},
        {"\\\\.\\DISPLAY3", "path-3", "Far", {3000, 0, 4024, 768}, 1, 0},
    };
    // Stands in for the rotation query: one quarter turn for the second display, no answer for the
    // one on the other adapter, and 0 for the rest. The missing answer must show up as null,
    // distinct from 0.
    const engine::Rotation rotation = [](const capture::MonitorInfo& m) -> std::optional<std::uint32_t> {
        if (m.output == 1) return 1;
        if (m.adapter == 1) return std::nullopt;
        return 0;
    };
    // Sizes come from the edges, not from the turns: 3000 - 1920 = 1080 wide and 1920 high makes
    // the second display vertical.
    const Json expected = {{"monitors",
                            {
                                {{"name", "\\\\.\\DISPLAY1"}, {"label", "Panel"}, {"detail", "1920x1080, main"}, {"turns", 0}},
                                {{"name", "\\\\.\\DISPLAY2"}, {"label", "Side"}, {"detail", "1080x1920, vertical"}, {"turns", 1}},
                                {{"name", "\\\\.\\DISPLAY3"}, {"label", "Far"}, {"detail", "1024x768"}, {"turns", nullptr}},
                            }}};
    EXPECT_EQ(engine::layout_line(monitors, rotation), expected);
    EXPECT_EQ(engine::layout_line({}, rotation), Json({{"monitors", Json::array()}}));
}

}  // namespace
