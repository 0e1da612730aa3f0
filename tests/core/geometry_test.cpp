/*
 * Rectangles are intersected and measured, including inverted and extreme ones. An intersection
 * takes the larger left and top and the smaller right and bottom without clamping, so area and
 * empty() have to cope with inverted results.
 */
#include "core/geometry.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();

TEST(Geometry, IntersectionAndArea) {
    struct Case {
        const char* name;
        core::RectI a, b;
        core::RectI overlap;
        // Needs 64 bits: the last case is 4294967295 wide and 1 high.
        std::int64_t area;
    };
    const Case cases[] = {
        {"crossing", {0, 0, 10, 10}, {5, 2, 20, 8}, {5, 2, 10, 8}, 30},
        {"nested", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, 4},
        {"touching edges share nothing", {0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, 0},
        {"apart stays inverted", {0, 0, 5, 5}, {8, 8, 9, 9}, {8, 8, 5, 5}, 0},
        {"32-bit extremes do not overflow", {lo, lo, hi, hi}, {lo, 0, hi, 1}, {lo, 0, hi, 1},
         std::int64_t{hi} - lo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const core::RectI got = core::intersection(c.a, c.b);
        EXPECT_EQ(got, c.overlap);
        // For the rectangles set apart, both sides are 5 - 8 = -3; simply multiplying them would
        // give 9 instead of 0.
        EXPECT_EQ(core::area(got), c.area);
        EXPECT_EQ(got.empty(), c.area == 0);
    }
}

TEST(Geometry, FloatSidesAndEmptiness) {
    constexpr core::RectF r{1.5f, 2.0f, 4.0f, 2.0f};
    EXPECT_EQ(r.width(), 2.5f);
    EXPECT_EQ(r.height(), 0.0f);
    // One side of zero length is enough, whatever the other measures.
    EXPECT_TRUE(r.empty());
    EXPECT_FALSE((core::RectF{0.0f, 0.0f, 0.5f, 0.5f}.empty()));
    EXPECT_EQ((core::PointF{1.0f, 2.0f}), (core::PointF{1.0f, 2.0f}));
    EXPECT_NE((core::PointF{1.0f, 2.0f}), (core::PointF{2.0f, 1.0f}));
}

}  // namespace
