// The motion kernels with an AVX2 path decide alike on it and on SSE2. The capped search is
// integer work and gives the same results to the bit; the robust fit's double sums run in four
// lanes instead of two, so its poses may differ by rounding, within the tolerances below, but
// never in what the alignment accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "motion/align.hpp"
#include "motion/scene.hpp"
#include "support/simd_paths.hpp"

namespace {

using core::simd::Path;
using motion::Box;
using motion::Pyramid;
using motion::Sim;
using motion::Template;

constexpr std::size_t frame_w = 640, frame_h = 480;

// How far the two paths' poses may lie apart: display pixels, and scale and angle.
constexpr double position_tolerance = 0.01;
constexpr double shape_tolerance = 1e-4;
// Agreement and structure are counted at the pose, so a pose a rounding away may move one
// sample across a threshold.
constexpr double quality_tolerance = 0.02;

// A template cut from one frame and the pyramid of a later frame in which its content moved,
// grew and turned.
struct Scene {
    std::string name;
    Template tmpl;
    Pyramid after;
};

struct Motion {
    double dx, dy, scale, angle;
};

constexpr Motion motions[] = {{0, 0, 1, 0},         {13, -7, 1, 0},       {-22.5, 17.25, 1, 0},   {40, 0, 1, 0},
                              {3, 2, 1.08, 0},      {0, 0, 1, 0.07},      {-5, 4, 1.2, 0},        {0, 0, 1, 0.15},
                              {2, -3, 0.93, -0.05}, {-60, 50, 1.04, 0.03}};

std::vector<Scene> scenes(std::span<const std::uint32_t> seeds, std::span<const Motion> moves) {
    const Box boxes[] = {
        {220, 140, 420, 340},  // 625 fine samples
        {292, 212, 348, 268},  // too few to fit scale and angle
        {520, 360, 640, 480},  // at the frame's corner, where samples leave the frame
        {60, 40, 300, 260},    // sparsely sampled
    };
    std::vector<Scene> out;
    for (std::uint32_t seed : seeds) {
        const motion_test::Image content = motion_test::texture(seed);
        const Pyramid before = motion_test::pyramid(content, frame_w, frame_h);
        for (const Motion& m : moves) {
            const Pyramid after = motion_test::pyramid(
                motion_test::moved(motion_test::warped(content, 320, 240, m.scale, m.angle), m.dx, m.dy), frame_w,
                frame_h);
            for (std::size_t b = 0; b < std::size(boxes); ++b) {
                auto t = before.cut_template(boxes[b]);
                if (!t) continue;
                out.push_back({"seed " + std::to_string(seed) + " box " + std::to_string(b) + " moved (" +
                                   std::to_string(m.dx) + ", " + std::to_string(m.dy) + ") scale " +
                                   std::to_string(m.scale) + " angle " + std::to_string(m.angle),
                               *t, after});
            }
        }
    }
    return out;
}

constexpr std::uint32_t seeds[] = {7, 21};

void expect_close(const Sim& a, const Sim& b, const std::string& name) {
    EXPECT_NEAR(a.x, b.x, position_tolerance) << name;
    EXPECT_NEAR(a.y, b.y, position_tolerance) << name;
    EXPECT_NEAR(a.scale, b.scale, shape_tolerance) << name;
    EXPECT_NEAR(a.angle, b.angle, shape_tolerance) << name;
}

using AlignOnBothPaths = testing_support::BothPaths;

TEST_F(AlignOnBothPaths, AcceptsAndRejectsAlikeWithPosesWithinTolerance) {
    for (const Scene& s : scenes(seeds, motions)) {
        for (float radius : {24.0f, 96.0f}) {
            for (float frames : {1.0f, 3.0f}) {
                const auto run = [&] { return motion::align(s.tmpl, s.after, motion::identity_sim, radius, 1, frames); };
                const auto sse2 = on(Path::sse2, run);
                const auto avx2 = on(Path::avx2, run);
                const std::string name = s.name + " radius " + std::to_string(radius) + " frames " + std::to_string(frames);
                ASSERT_EQ(sse2.has_value(), avx2.has_value()) << name;
                if (!sse2) continue;
                EXPECT_EQ(sse2->fitted, avx2->fitted) << name;
                expect_close(sse2->sim, avx2->sim, name);
                EXPECT_NEAR(sse2->agreement, avx2->agreement, quality_tolerance) << name;
                EXPECT_NEAR(sse2->structure, avx2->structure, quality_tolerance) << name;
            }
        }
    }
}

TEST_F(AlignOnBothPaths, FitsAlikeInBothModes) {
    for (const Scene& s : scenes(seeds, motions)) {
        for (auto mode : {motion::FitMode::full, motion::FitMode::translation}) {
            const auto run = [&] { return motion::fit(s.tmpl, s.after, motion::identity_sim, 1, 20, mode); };
            const std::optional<Sim> sse2 = on(Path::sse2, run);
            const std::optional<Sim> avx2 = on(Path::avx2, run);
            const std::string name = s.name + (mode == motion::FitMode::full ? " full" : " translation");
            ASSERT_EQ(sse2.has_value(), avx2.has_value()) << name;
            if (sse2) expect_close(*sse2, *avx2, name);
        }
    }
}

TEST_F(AlignOnBothPaths, CappedSearchesGiveTheSameResults) {
    struct Pose {
        const char* name;
        Sim sim;
    };
    // Whole, fractional and turned poses (whose samples' fractions all differ), and one that
    // puts part of the template outside the level.
    const Pose poses[] = {{"identity", motion::identity_sim},
                          {"fractional", Sim{5.3f, -2.71f, 1, 0}},
                          {"grown and turned", Sim{-3.1f, 1.9f, 1.07f, 0.11f}},
                          {"half outside", Sim{-260, 130, 1, 0}}};
    // The poses below move the samples; the scenes need only a still and a moved frame.
    const Motion still_and_moved[] = {motions[0], motions[9]};
    for (const Scene& s : scenes(std::span(seeds).first(1), still_and_moved)) {
        for (std::size_t k = 0; k < 2; ++k) {
            const auto& all = s.tmpl.samples[k];
            if (all.empty()) continue;
            // Whole values, a count that leaves a partial group of four, and fractional values
            // (which are scored one by one).
            std::vector<motion::Sample> fractional = all;
            for (auto& smp : fractional) smp.value += 0.25f;
            const std::span<const motion::Sample> lists[] = {all, std::span(all).first(all.size() - 1), fractional};
            for (const auto& samples : lists) {
                for (const Pose& pose : poses) {
                    for (std::ptrdiff_t radius : {0, 3, 12}) {
                        for (std::ptrdiff_t step : {1, 2}) {
                            const auto run = [&] {
                                return motion::capped_search(samples, s.tmpl.centre, s.after.levels[k],
                                                             motion::level_scale(k), pose.sim, radius, step);
                            };
                            const auto sse2 = on(Path::sse2, run);
                            const auto avx2 = on(Path::avx2, run);
                            const std::string name = s.name + " level " + std::to_string(k) + " " +
                                                     std::to_string(samples.size()) + " samples, " + pose.name +
                                                     ", radius " + std::to_string(radius) + " step " +
                                                     std::to_string(step);
                            ASSERT_EQ(sse2.has_value(), avx2.has_value()) << name;
                            if (!sse2) continue;
                            EXPECT_EQ(sse2->ox, avx2->ox) << name;
                            EXPECT_EQ(sse2->oy, avx2->oy) << name;
                            EXPECT_EQ(sse2->inliers, avx2->inliers) << name;
                            EXPECT_EQ(sse2->costs, avx2->costs) << name;
                            EXPECT_EQ(sse2->residual.x, avx2->residual.x) << name;
                            EXPECT_EQ(sse2->residual.y, avx2->residual.y) << name;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
