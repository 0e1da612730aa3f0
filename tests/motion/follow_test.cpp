// The block follower and its search on frames whose content moved, changed or stayed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "motion/align.hpp"
#include "motion/scene.hpp"

namespace {

using motion::Box;
using motion::Pyramid;

// At 4 and 8 display pixels per level pixel this frame gives levels of 320 x 180 and 160 x 90.
constexpr std::size_t frame_w = 1280, frame_h = 720;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// The edges are multiples of 8, so the box covers whole level-1 pixels: columns 30 to 50 and rows
// 20 to 40, the rectangle the search test uses.
constexpr Box box{240, 160, 400, 320};

TEST(Follow, GivesAShiftOrAVerdictOnChange) {
    const auto texture = motion_test::texture(11);
    const auto flat = motion_test::flat(100);
    struct Case {
        const char* name;
        motion_test::Image before, after;
        Box box;
        float radius;
        std::uint32_t found;
        float dx, dy;
        std::uint8_t change;
    };
    // A change of 0 means unchanged, 1 changed and 2 undecided. It is separate from found: the
    // (-12, 20) row is -1.5 by 2.5 coarse pixels and reports both a shift and a change. Flat
    // content gives no shift even when still, because its offsets match equally well, and
    // brightness decides: 20 levels is a change, 5 is undecided.
    const Case cases[] = {
        {"textured, still", texture, texture, box, 96, 1, 0, 0, 0},
        {"textured, moved", texture, motion_test::moved(texture, 32, -16), box, 96, 1, 32, -16, 0},
        // Half a level-1 pixel off at best, so the coarse match alone looks like a change.
        {"textured, moved by a level-0 step", texture, motion_test::moved(texture, -12, 20), box, 96, 1, -12, 20, 1},
        {"textured, covered by a flat window", texture, flat, box, 96, 0, 0, 0, 1},
        {"flat, unchanged", flat, flat, box, 96, 0, 0, 0, 0},
        {"flat, 20 levels brighter", flat, motion_test::flat(120), box, 96, 0, 0, 0, 1},
        {"flat, 5 levels brighter", flat, motion_test::flat(105), box, 96, 0, 0, 0, 2},
        {"large box, sampled sparsely", texture, motion_test::moved(texture, 32, -16), {100, 100, 1000, 600}, 96, 1,
         32, -16, 0},
        {"box outside", texture, texture, {1300, 100, 1400, 200}, 96, 0, 0, 0, 2},
        {"box not a number", texture, texture, {nan, nan, nan, nan}, 96, 0, 0, 0, 2},
        {"radius not a number", texture, motion_test::moved(texture, 8, 0), box, nan, 1, 8, 0, 0},
        {"huge radius", texture, motion_test::moved(texture, 8, 0), box, 1e30f, 1, 8, 0, 0},
    };
    for (const Case& c : cases) {
        const Pyramid before = motion_test::pyramid(c.before, frame_w, frame_h);
        const Pyramid after = motion_test::pyramid(c.after, frame_w, frame_h);
        const motion::Followed f = motion::follow(before, after, c.box, c.radius);
        EXPECT_EQ(f.found, c.found) << c.name;
        EXPECT_EQ(f.change, c.change) << c.name;
        // The zeros in rows without a shift are not compared. Where a shift is found it must match
        // exactly, which works because the expected shifts are multiples of the 4-pixel level-0
        // step.
        if (f.found == 1 && c.found == 1) {
            EXPECT_EQ(f.shift.x, c.dx) << c.name;
            EXPECT_EQ(f.shift.y, c.dy) << c.name;
        }
    }
}

TEST(Follow, PyramidsThatDoNotMatchCannotTell) {
    const auto texture = motion_test::texture(11);
    const Pyramid big = motion_test::pyramid(texture, frame_w, frame_h);
    // Eight more display pixels add one column to level 1, enough to make the two pyramids
    // incomparable.
    const Pyramid other = motion_test::pyramid(texture, frame_w + 8, frame_h);
    const Pyramid tiny = motion_test::pyramid(texture, 7, 7);
    struct Case {
        const char* name;
        const Pyramid& before;
        const Pyramid& after;
    };
    const Pyramid empty;
    const Case cases[] = {
        {"sizes differ", big, other},
        {"previous empty", empty, big},
        {"current empty", big, empty},
        {"single pixel", tiny, tiny},
    };
    for (const Case& c : cases) {
        const motion::Followed f = motion::follow(c.before, c.after, box, 96);
        EXPECT_EQ(f.found, 0u) << c.name;
        // The verdict must be undecided, not unchanged, so that a caller does not take a resized
        // or missing frame for a still one.
        EXPECT_EQ(f.change, 2) << c.name;
    }
}

// Rectangles, starts and offsets are in level pixels, and the shift of (24, -16) is (3, -2) on
// level 1. The result counts from the rectangle, not from the start: starting at (2, -1) with
// radius 1 still reports (3, -2).
TEST(Search, ScansOffsetsThatKeepTheRectangleInside) {
    const auto texture = motion_test::texture(13);
    const Pyramid before = motion_test::pyramid(texture, frame_w, frame_h);
    const Pyramid after = motion_test::pyramid(motion_test::moved(texture, 24, -16), frame_w, frame_h);
    const motion::Level& p1 = before.levels[1];
    const motion::Level& c1 = after.levels[1];
    struct Case {
        const char* name;
        const motion::Level& current;
        motion::LevelRect rect;
        std::int32_t sx, sy, radius;
        bool present;
        std::int32_t ox, oy;
        bool start_scored;
    };
    // In the third row the start of -3 puts the left edge outside, and of the columns -6 to 0 in
    // reach just 0 fits. In the fourth the rectangle fills the level, so it fits at offset 0
    // alone, which a start of 5 with radius 2 does not reach. The huge radius must be cut to the
    // level, where this rectangle has 141 x 71 positions.
    const Case cases[] = {
        {"finds the shift", c1, {30, 20, 50, 40}, 0, 0, 4, true, 3, -2, true},
        {"from another start", c1, {30, 20, 50, 40}, 2, -1, 1, true, 3, -2, true},
        {"start pushes the rectangle out", p1, {0, 20, 20, 40}, -3, 0, 3, true, 0, 0, false},
        {"no offset fits", c1, {0, 0, 160, 90}, 5, 5, 2, false, 0, 0, false},
        {"negative radius", c1, {30, 20, 50, 40}, 0, 0, -1, false, 0, 0, false},
        {"rectangle past the level", c1, {150, 80, 170, 100}, 0, 0, 2, false, 0, 0, false},
        {"huge radius", c1, {30, 20, 50, 40}, 0, 0, std::numeric_limits<std::int32_t>::max(), true, 3, -2, true},
    };
    for (const Case& c : cases) {
        const auto r = motion::search(p1, c.current, c.rect, c.sx, c.sy, c.radius);
        ASSERT_EQ(r.has_value(), c.present) << c.name;
        if (!r) continue;
        EXPECT_EQ(r->ox, c.ox) << c.name;
        EXPECT_EQ(r->oy, c.oy) << c.name;
        if (c.start_scored) {
            EXPECT_LT(r->start_cost, std::numeric_limits<float>::max()) << c.name;
            // A start that fits is itself a candidate, so the winner cannot cost more. A start
            // that does not fit keeps the largest float as its cost, which callers must not read
            // as a measured difference.
            EXPECT_LE(r->cost, r->start_cost) << c.name;
        } else {
            EXPECT_EQ(r->start_cost, std::numeric_limits<float>::max()) << c.name;
        }
    }
    // The cost is the sampled mean difference scaled to the rectangle's area.
    const auto same = motion::search(p1, p1, {30, 20, 50, 40}, 0, 0, 2);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->cost, 0.0f);
    EXPECT_EQ(same->start_cost, 0.0f);
}

}  // namespace
