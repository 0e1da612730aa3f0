// Five thousand passes of one display's frame loop over a screen whose patches move, come and
// go (the soak benchmark's run, shorter and smaller): the patches stay censored and the gone
// ones stay uncensored to the end, and nothing the run allocated is left unreachable after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "soak.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using engine_soak::Scene;

constexpr std::uint64_t passes = 5000;

// The patch has shown (or stayed away) for the `frames` up to and including `frame`.
bool steady(const Scene& scene, std::size_t patch, std::uint64_t frame, std::uint64_t frames, bool shown) {
    if (frame < frames) return false;
    for (std::uint64_t f = frame - frames; f <= frame; ++f) {
        if (scene.present(patch, f) != shown) return false;
    }
    return true;
}

bool in_lane(const canvas::Region& r, std::int32_t lane_y) {
    const std::int32_t cy = (r.top + r.bottom) / 2;
    return cy >= lane_y && cy < lane_y + engine_soak::patch_side;
}

bool covers(const canvas::Region& r, std::int32_t x, std::int32_t y) {
    return r.left <= x && r.top <= y && r.right >= x + engine_soak::patch_side && r.bottom >= y + engine_soak::patch_side;
}

TEST(SoakTest, FiveThousandPassesKeepCensoringWhatShowsAndLeaveNothingBehind) {
    const Scene scene(480, 270, 2);
    {
        auto soak = engine_soak::Soak::start(std::make_shared<engine_soak::Desktop>(scene));
        ASSERT_TRUE(soak) << soak.error().text();
        engine_soak::Soak& run = **soak;

        std::uint64_t uncovered = 0, lingering = 0, painted = 0, results_before_last_cycle = 0;
        std::string first;
        for (std::uint64_t pass = 0; pass < passes; ++pass) {
            const core::Status ran = run.pass();
            ASSERT_TRUE(ran) << "pass " << pass << ": " << ran.error().text();
            ASSERT_EQ(run.source().last_frame(), pass);  // every pass captured one frame
            if (pass == passes - engine_soak::cycle) results_before_last_cycle = run.results;

            const auto& regions = run.sink().last;
            if (!regions.empty()) ++painted;
            // The still screen at the end of a quiet stretch shows nothing to censor.
            if (pass % engine_soak::cycle == engine_soak::cycle - 1 && !regions.empty()) {
                if (lingering++ == 0) first = fmt::format("pass {}: censored at the end of a quiet stretch", pass);
            }
            for (std::size_t i = 0; i < scene.patches(); ++i) {
                const auto [x, y] = scene.place(i, pass);
                // A second and a third after it came (about ten scans) a patch is followed;
                // three seconds after it went its track is gone (held 0.7 s and until the
                // scans have missed it often enough).
                if (steady(scene, i, pass, 40, true) &&
                    std::none_of(regions.begin(), regions.end(), [&](const auto& r) { return covers(r, x, y); })) {
                    if (uncovered++ == 0) first = fmt::format("pass {}: patch {} at {},{} uncovered", pass, i, x, y);
                }
                if (steady(scene, i, pass, 90, false) &&
                    std::any_of(regions.begin(), regions.end(), [&](const auto& r) { return in_lane(r, y); })) {
                    if (lingering++ == 0) first = fmt::format("pass {}: patch {} gone but censored", pass, i);
                }
            }
        }
        EXPECT_EQ(uncovered, 0u) << first;
        EXPECT_EQ(lingering, 0u) << first;
        // Scans still came in the last cycle.
        EXPECT_GT(painted, passes / 2);
        EXPECT_GT(run.results - results_before_last_cycle, engine_soak::cycle / 10);
        const engine::MonitorStats record = run.shared->stats.get().at(0);
        EXPECT_FALSE(record.problem);
    }
#if defined(__SANITIZE_ADDRESS__)
    // Deterministic, unlike the check at exit, and fails this test rather than the program.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the run leaked; LeakSanitizer's report is above";
#endif
}

}  // namespace
