// Keying shapes in and out, filling around openings, and turned fills.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "canvas/cover.hpp"
#include "support/guarded_view.hpp"
#include "canvas/shape_fill.hpp"
#include "canvas/shape_fixture.hpp"

namespace {

using canvas::Pair;
using canvas::Region;
using shape::Shaped;
using testing_support::GuardedView;

// Runs the keying and filling functions on small guarded views and compares the pixels with a rule
// worked out for each position. Views start either in this opaque red or, when no colour is given,
// in canvas::key, so a changed pixel stands out from an untouched one. Several tests reuse one
// view for a series of calls, so their later counts depend on the earlier calls. Where
// fence_intact is checked, it comes last and so answers for all the calls before it.
constexpr std::uint32_t red = 0xFFFF0000u;

using testing_support::ellipse;

using testing_support::covered;

TEST(KeyCover, PlainRegionKeepsEverythingOutsideMode) {
    GuardedView g(20, 20, red);
    const Pair pairs[] = {{{2, 3, 12, 15, false}, nullptr}};
    // With the mode off, only uncovered pixels of the region are keyed; this pair covers its whole
    // region, so none qualify.
    shape::key_cover(g.view(), pairs, pairs[0].region, false);
    EXPECT_EQ(g.count_not(red), 0);
    shape::key_cover(g.view(), pairs, pairs[0].region, true);
    // Right and bottom are exclusive: columns 2 to 11 and rows 3 to 14 give 10 by 12 keyed pixels.
    EXPECT_EQ(g.count_not(red), 10 * 12);
    EXPECT_EQ(g.at(2, 3), canvas::key);
    EXPECT_TRUE(g.fence_intact());
}

TEST(KeyCover, TrimsTheRectangleToTheEllipseOrCutsItOpen) {
    for (bool inside : {false, true}) {
        GuardedView g(40, 30, red);
        const Shaped e = ellipse(20, 15, 12, 9);
        const Pair pairs[] = {{{8, 6, 32, 24, false}, &e}};
        shape::key_cover(g.view(), pairs, pairs[0].region, inside);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                const bool in_rect = x >= 8 && x < 32 && y >= 6 && y < 24;
                // One equation serves both modes: inside false keys the corners between rectangle
                // and ellipse, inside true keys the ellipse itself. Pixels outside the rectangle
                // stay red in either mode.
                const bool keyed = in_rect && covered(pairs, x, y) == inside;
                ASSERT_EQ(g.at(x, y), keyed ? canvas::key : red) << inside << " " << x << "," << y;
            }
        }
    }
}

TEST(KeyCover, ClampsToTheView) {
    GuardedView g(20, 20, red);
    const Pair pairs[] = {{{-10, -10, 5, 5, false}, nullptr}};
    shape::key_cover(g.view(), pairs, {-10, -10, 5, 5, false}, true);
    // Only columns and rows 0 to 4 of the region lie in the view, hence 5 by 5 pixels.
    EXPECT_EQ(g.count_not(red), 25);
    EXPECT_EQ(g.at(4, 4), canvas::key);
    EXPECT_EQ(g.at(5, 4), red);
    shape::key_cover(g.view(), pairs, {30, 30, 10, 10, false}, true);  // inverted, outside
    // The width of this region does not fit in 32 bits, so its edges have to be clamped to the
    // view before they are subtracted. The call keys the 375 pixels that the first call left red.
    shape::key_cover(g.view(), pairs, {std::numeric_limits<std::int32_t>::min(), 0,
                                       std::numeric_limits<std::int32_t>::max(), 20, false},
                     false);
    EXPECT_EQ(g.count_not(canvas::key), 0);  // every pixel outside the pair was keyed
    EXPECT_TRUE(g.fence_intact());
}

TEST(FillOutside, RoundsTheBoundsAndSparesCoveredPixels) {
    GuardedView g(10, 6);
    const Pair pairs[] = {{{5, 1, 6, 2, false}, nullptr}};
    shape::fill_outside(g.view(), pairs, {2.5f, 0.0f, 7.4f, 3.0f}, red);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The left edge 2.5 rounds up to 3 and the right edge 7.4 rounds down to 7, which is
            // exclusive, so columns 3 to 6 are filled. The pair spares the single pixel (5, 1).
            const bool filled = x >= 3 && x <= 6 && y <= 2 && !(x == 5 && y == 1);
            EXPECT_EQ(g.at(x, y), filled ? red : canvas::key) << x << "," << y;
        }
    }
}

TEST(FillOutside, ClampsHugeAndBrokenBounds) {
    GuardedView g(10, 6);
    const float inf = std::numeric_limits<float>::infinity();
    // Converting an infinite or oversized float to an integer is undefined in C++, so the bounds
    // must be limited while they are still floats.
    shape::fill_outside(g.view(), {}, {-inf, -1e20f, inf, 1e20f}, red);
    EXPECT_EQ(g.count_not(red), 0);
    GuardedView h(10, 6);
    shape::fill_outside(h.view(), {}, {std::numeric_limits<float>::quiet_NaN(), 0, 20, 20}, red);
    EXPECT_EQ(h.count_not(red), 0);  // NaN reads as 0
    // Filling with the key on a red view makes even one wrongly written pixel show in the count.
    shape::fill_outside(h.view(), {}, {8, 4, 2, 1}, canvas::key);  // inverted: nothing
    EXPECT_EQ(h.count_not(red), 0);
    EXPECT_TRUE(g.fence_intact());
    EXPECT_TRUE(h.fence_intact());
}

TEST(FillTurned, UprightRectangle) {
    GuardedView g(12, 10);
    // The sizes are half extents: 2 and 1 around (5, 5) span x from 3 to 7 and y from 4 to 6.
    shape::fill_turned(g.view(), {0, 0, 12, 10, false}, 5, 5, 2, 1, 0, red);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(g.at(x, y), (x >= 3 && x <= 6 && y >= 4 && y <= 5) ? red : canvas::key)
                << x << "," << y;
        }
    }
}

// The rows' bounds must agree with the box test at every pixel whose centre is not within a
// hair of an edge, at any angle; and nothing may land outside the clip.
TEST(FillTurned, AgreesWithTheBoxTestAtAnyAngle) {
    const float angles[] = {0.0f, 0.3f, std::numbers::pi_v<float> / 4, 1.2f,
                            std::numbers::pi_v<float> / 2, 2.5f, -0.7f, 3.3f};
    for (float angle : angles) {
        GuardedView g(60, 50);
        const Region clip{5, 4, 55, 47, false};
        shape::fill_turned(g.view(), clip, 30.3f, 24.6f, 17.0f, 6.5f, angle, red);
        const float c = std::cos(angle), s = std::sin(angle);
        int filled = 0;
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 60; ++x) {
                // Takes the pixel's centre relative to the box's centre and turns it back by the
                // angle, so u and v are distances along the box's own axes and compare directly
                // with its half extents.
                const float qx = x + 0.5f - 30.3f, qy = y + 0.5f - 24.6f;
                const float u = std::fabs(qx * c + qy * s), v = std::fabs(-qx * s + qy * c);
                const bool in_clip = x >= 5 && x < 55 && y >= 4 && y < 47;
                const bool is_red = g.at(x, y) == red;
                filled += is_red;
                if (!in_clip) {
                    ASSERT_FALSE(is_red) << angle << " " << x << "," << y;
                } else if (u < 17.0f - 1e-3f && v < 6.5f - 1e-3f) {
                    ASSERT_TRUE(is_red) << angle << " " << x << "," << y;
                } else if (u > 17.0f + 1e-3f || v > 6.5f + 1e-3f) {
                    ASSERT_FALSE(is_red) << angle << " " << x << "," << y;
                }
            }
        }
        // The box has an area of 34 by 13, or 442 pixels, so this bound fails a fill that leaves
        // out large parts.
        EXPECT_GT(filled, 300) << angle;
        EXPECT_TRUE(g.fence_intact());
    }
}

TEST(FillTurned, DegenerateInputsDrawNothingOutsideTheView) {
    GuardedView g(20, 20);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    shape::fill_turned(g.view(), {0, 0, 20, 20, false}, nan, 5, 3, 3, 0.4f, red);
    shape::fill_turned(g.view(), {0, 0, 20, 20, false}, 5, 5, 3, 3, nan, red);
    shape::fill_turned(g.view(), {0, 0, 20, 20, false}, 5, 5, -3, 3, 0.0f, red);
    shape::fill_turned(g.view(), {10, 10, 10, 20, false}, 10, 10, 8, 8, 0.0f, red);  // no width
    // One count covers the four calls above: a NaN centre, a NaN angle, a negative half extent and
    // an empty clip must each leave the view untouched.
    EXPECT_EQ(g.count_not(canvas::key), 0);
    // The box reaches far beyond the view on all sides, so every pixel must turn red. Squaring
    // 1e30 would already overflow a float.
    shape::fill_turned(g.view(), {-50, -50, 500, 500, false}, 10, 10, 1e30f, 1e30f, 0.2f, red);
    EXPECT_EQ(g.count_not(red), 0);
    EXPECT_TRUE(g.fence_intact());
}

}  // namespace
