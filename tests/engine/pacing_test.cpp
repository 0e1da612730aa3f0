// Speed levels, frame times, scan intervals and the smoothing of scan timings.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/pacing.hpp"

namespace {

using namespace std::chrono_literals;
using pacing::Smoothed;
using settings::Speed;

// Leaves the whole scan time empty, so the level can only come from the time per square.
Smoothed per_square_ms(double ms) { return {std::nullopt, pacing::from_seconds(ms / 1000.0)}; }

// The limits belong to the faster level and depend on the level before. From Medium, 50 ms still
// gives High and 170 ms still keeps Medium; from High, up to 90 ms stays High. A time of 80 ms
// therefore keeps either level, and small changes in timing do not make it flip back and forth.
TEST(PacingTest, AutomaticLevelsFollowThePerSquareTimeFromThePreviousLevel) {
    struct Case {
        Speed previous;
        double ms;
        Speed level;
    };
    const Case cases[] = {
        {Speed::Medium, 50, Speed::High},  {Speed::Medium, 51, Speed::Medium}, {Speed::Medium, 170, Speed::Medium},
        {Speed::Medium, 171, Speed::Low},  {Speed::Low, 70, Speed::High},      {Speed::Low, 70.5, Speed::Medium},
        {Speed::Low, 130, Speed::Medium},  {Speed::Low, 131, Speed::Low},      {Speed::High, 90, Speed::High},
        {Speed::High, 150, Speed::Medium}, {Speed::High, 151, Speed::Low},
    };
    const settings::Profile profile;  // auto_speed on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << settings::enum_name(c.previous) << " at " << c.ms << " ms");
        EXPECT_EQ(pacing::level(false, profile, c.previous, per_square_ms(c.ms)), c.level);
    }
}

// The order is processor, fixed speed, then timing. Each timing argues for the opposite result: 1
// ms would give High but the processor forces Low, and 500 ms would give Low but the fixed speed
// holds High. Without a timing the previous level stays.
TEST(PacingTest, TheProcessorTheFixedSpeedOrNoTimingDecideFirst) {
    settings::Profile fixed;
    fixed.auto_speed = false;
    fixed.speed = Speed::High;
    const settings::Profile automatic;
    EXPECT_EQ(pacing::level(true, fixed, Speed::High, per_square_ms(1)), Speed::Low);
    EXPECT_EQ(pacing::level(true, automatic, Speed::High, per_square_ms(1)), Speed::Low);
    EXPECT_EQ(pacing::level(false, fixed, Speed::Low, per_square_ms(500)), Speed::High);
    EXPECT_EQ(pacing::level(false, automatic, Speed::Medium, {}), Speed::Medium);
    EXPECT_EQ(pacing::level(false, automatic, Speed::Low, {}), Speed::Low);
}

TEST(PacingTest, FrameTimesAndScanIntervals) {
    struct Case {
        Speed level;
        std::uint32_t timeout_ms;
        double floor_s;
    };
    const Case cases[] = {{Speed::Low, 41, 1.0 / 4}, {Speed::Medium, 33, 1.0 / 8}, {Speed::High, 33, 1.0 / 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(settings::enum_name(c.level));
        EXPECT_EQ(pacing::capture_timeout_ms(c.level), c.timeout_ms);
        EXPECT_EQ(pacing::scan_interval(c.level, {}), pacing::from_seconds(c.floor_s));
        // A fast scan leaves the floor in force.
        EXPECT_EQ(pacing::scan_interval(c.level, {1ms, std::nullopt}), pacing::from_seconds(c.floor_s));
    }
    EXPECT_EQ(pacing::frame_time(Speed::Low), 41'666'666ns);
    EXPECT_EQ(pacing::frame_time(Speed::High), 33'333'333ns);
    // A slow scan sets the interval itself, at 1.25 times its duration: 500 ms gives 625 ms, well
    // above High's floor of about 67 ms.
    EXPECT_EQ(pacing::scan_interval(Speed::High, {500ms, std::nullopt}), 625ms);
}

// Total and count are stored apart, because smoothing works on their mean: 900 ms over 3 scans is
// 300 ms.
engine::Profile scan_sample(double total_ms, std::uint32_t count) {
    engine::Profile p;
    p.totals[engine::Profile::index(engine::Stage::scan)] = total_ms;
    p.counts[engine::Profile::index(engine::Stage::scan)] = count;
    return p;
}

// The time per square is the mean scan less the face reading, never below 0, divided by the
// squares: (400 - 100) / 2 = 150 ms. Blending gives 0.7 * 100 + 0.3 * 200 = 130 ms for the scan
// and 0.7 * 10 + 0.3 * 200 = 67 ms per square.
TEST(PacingTest, SmoothingBlendsEachSampleIntoTheLastValue) {
    struct Case {
        const char* name;
        Smoothed before;
        engine::Profile sample;
        std::uint64_t squares;
        double face_ms;
        Smoothed after;
    };
    const Case cases[] = {
        {"the first sample is taken whole", {}, scan_sample(400, 1), 2, 100, {400ms, 150ms}},
        {"a mean of several samples", {}, scan_sample(900, 3), 1, 0, {300ms, 300ms}},
        {"then 0.7 old and 0.3 new", {100ms, 10ms}, scan_sample(200, 1), 1, 0, {130ms, 67ms}},
        {"face reading longer than the scan", {}, scan_sample(50, 1), 1, 80, {50ms, 0ms}},
        {"no squares counts as one", {}, scan_sample(50, 1), 0, 0, {50ms, 50ms}},
        {"no scan samples pull towards 0", {100ms, 100ms}, engine::Profile{}, 1, 0, {70ms, 70ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Smoothed s = c.before;
        pacing::smooth(s, c.sample, c.squares, c.face_ms);
        // Both values must be present before they are dereferenced below, even when the sample
        // held no scans.
        ASSERT_TRUE(s.scan && s.per_square);
        // The blend is done in floating point, so a microsecond of difference is allowed.
        EXPECT_NEAR(pacing::seconds(*s.scan), pacing::seconds(*c.after.scan), 1e-6);
        EXPECT_NEAR(pacing::seconds(*s.per_square), pacing::seconds(*c.after.per_square), 1e-6);
    }
}

}  // namespace
