// Global strip shifts of scrolled, dragged and still screens, their building blocks, and the
// region test of a given shift.
#include "motion/shift.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "motion/scene.hpp"

namespace {

using motion::Box;
using motion::Level;
using motion::Pyramid;
using motion::Shifts;
using motion_test::Image;

// 1280 x 720 display: level 1 is 160 x 90, six strips of 26 level-1 columns (208 display pixels).
constexpr std::size_t frame_w = 1280, frame_h = 720;
// NaN and infinity stand in below for unusable predictions, positions and shifts.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Built on first use and then shared, so the tests start from the same content and shifts can be
// compared with known movements of it.
const Image& screen() {
    static const Image image = motion_test::texture(21);
    return image;
}

// The previous frame for most tests. It is rendered once because building a pyramid evaluates the
// noise for each level-0 pixel.
const Pyramid& still() {
    static const Pyramid p = motion_test::pyramid(screen(), frame_w, frame_h);
    return p;
}

// Measures from the still screen to a rendering of `after`. The default argument has no strips,
// which means no prediction.
Shifts measure(const Image& after, const Shifts& predicted = {}) {
    return motion::strip_shift(still(), motion_test::pyramid(after, frame_w, frame_h), predicted);
}

TEST(StripShift, AStillScreenHasSixInvalidStrips) {
    const Shifts s = motion::strip_shift(still(), still(), {});
    ASSERT_EQ(s.strips.size(), 6u);
    // 160 level-1 columns / 6 = 26 whole columns, times 8 display pixels = 208. Six strips
    // therefore end at x = 1248, and the last 32 display pixels belong to none.
    EXPECT_EQ(s.strip_width, 208.0f);
    // The strips are present but invalid: the frames could be compared, and no movement was found.
    // Frames that cannot be compared give no strips at all.
    for (const auto& strip : s.strips) EXPECT_EQ(strip.valid, 0u);
}

TEST(StripShift, ScrolledContentMovesEveryStrip) {
    struct Case {
        const char* name;
        double dx, dy;
        double tolerance;
    };
    // Shifts are in display pixels, and upward or leftward movement is negative. 40 is 10 level-0
    // and 5 level-1 pixels, while 42 is 10.5 and 5.25, falling between pixels on both levels,
    // which is why it gets the wider tolerance.
    const Case cases[] = {
        {"scrolled up 40", 0, -40, 1.0},
        {"scrolled down 24", 0, 24, 1.0},
        {"scrolled up 42, between level-0 pixels", 0, -42, 2.0},
        {"panned left 32", -32, 0, 1.0},
        {"diagonal", 16, -32, 1.0},
    };
    for (const Case& c : cases) {
        const Shifts s = measure(motion_test::moved(screen(), c.dx, c.dy));
        ASSERT_EQ(s.strips.size(), 6u) << c.name;
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(s.strips[i].valid, 1u) << c.name << ", strip " << i;
            EXPECT_NEAR(s.strips[i].dx, c.dx, c.tolerance) << c.name << ", strip " << i;
            EXPECT_NEAR(s.strips[i].dy, c.dy, c.tolerance) << c.name << ", strip " << i;
        }
    }
}

TEST(StripShift, AShiftedBoxFollowsTheScrolledContent) {
    const Pyramid after = motion_test::pyramid(motion_test::moved(screen(), 0, -40), frame_w, frame_h);
    const Shifts s = motion::strip_shift(still(), after, {});
    // 500 / 208 is 2.4, so this reads strip 2.
    const auto shift = s.shift_at(500);
    ASSERT_TRUE(shift);
    // The box is given where the content was before. The measured shift moves it to about y 260
    // ... 460 in the current frame, where the gray values should match; the unmoved box must
    // clearly differ.
    const motion::RegionDiff d = motion::region_diffs(still(), after, {400, 300, 600, 500}, shift->x, shift->y);
    ASSERT_EQ(d.status, 1u);
    EXPECT_LT(d.moved, 2.0f);
    EXPECT_GT(d.still, 10.0f);
}

TEST(StripShift, ADraggedWindowMovesTheStripsItCovers) {
    const Image window = motion_test::texture(22);
    const Box at{320, 200, 960, 560};
    // Both the window's outline and its texture move by the same amount. Moving only the box would
    // uncover more of a texture that stays where it is, which is not a drag.
    const Box dragged{at.left + 24, at.top + 16, at.right + 24, at.bottom + 16};
    const Image before_image = motion_test::pasted(screen(), window, at);
    const Image after_image = motion_test::pasted(screen(), motion_test::moved(window, 24, 16), dragged);
    const Pyramid before = motion_test::pyramid(before_image, frame_w, frame_h);
    const Shifts s = motion::strip_shift(before, motion_test::pyramid(after_image, frame_w, frame_h), {});
    ASSERT_EQ(s.strips.size(), 6u);
    for (std::size_t i : {2u, 3u}) {  // display x 416 ... 832, inside the window both times
        EXPECT_EQ(s.strips[i].valid, 1u) << i;
        EXPECT_NEAR(s.strips[i].dx, 24, 1.0) << i;
        EXPECT_NEAR(s.strips[i].dy, 16, 1.0) << i;
    }
    // Strips 1 and 4 are left unchecked because the window's side edges, at x 320 to 344 and 960
    // to 984, run through them and mix moved with still content.
    EXPECT_EQ(s.strips[0].valid, 0u);  // left of the window: nothing changed
    EXPECT_EQ(s.strips[5].valid, 0u);
}

TEST(StripShift, AStripMovingAloneIsDropped) {
    // A video in strip 2 (display x 416 ... 624) scrolls; its neighbours stay.
    const Image video = motion_test::texture(23);
    // Exactly strip 2, from 2 * 208 to 3 * 208, so neither neighbour sees a changed pixel.
    const Box column{416, 0, 624, 720};
    const Image after = motion_test::pasted(screen(), motion_test::moved(video, 0, -40), column);
    const Pyramid before = motion_test::pyramid(motion_test::pasted(screen(), video, column), frame_w, frame_h);
    const Shifts s = motion::strip_shift(before, motion_test::pyramid(after, frame_w, frame_h), {});
    ASSERT_EQ(s.strips.size(), 6u);
    // Strip 2 finds a clear movement, but no neighbour shares it, so its flag is cleared. In the
    // dragged window above, strips 2 and 3 move together and stay valid.
    for (const auto& strip : s.strips) EXPECT_EQ(strip.valid, 0u);
    // Its own measurement is kept in the entry.
    EXPECT_NEAR(s.strips[2].dy, -40, 1.0);
    EXPECT_NEAR(s.strips[2].dx, 0, 1.0);
}

TEST(StripShift, BandsTooLowOrTooFlatOrPyramidsUnfitGiveNoShift) {
    const Image band = motion_test::texture(24);
    const Box low{0, 100, 1280, 300};  // 25 level-1 rows of 90
    // The changed rows cover the band's old and new places, y 100 ... 316. That is at most 28
    // level-1 rows, still under the 30 that make a third of 90.
    const Pyramid low_before = motion_test::pyramid(motion_test::pasted(screen(), band, low), frame_w, frame_h);
    const Pyramid low_after = motion_test::pyramid(
        motion_test::pasted(screen(), motion_test::moved(band, 0, 16), {0, 116, 1280, 316}), frame_w, frame_h);
    // Every row changes by 40 gray levels here, yet with no structure there is nothing to align,
    // so a large change alone must not yield a shift.
    const Pyramid flat_before = motion_test::pyramid(motion_test::flat(100), frame_w, frame_h);
    const Pyramid flat_after = motion_test::pyramid(motion_test::flat(140), frame_w, frame_h);
    const Pyramid narrow = motion_test::pyramid(screen(), 184, 400);  // level 1 is 23 wide
    const Pyramid short_one = motion_test::pyramid(screen(), 400, 60);  // level 1 is 7 high
    const Pyramid other = motion_test::pyramid(screen(), frame_w - 16, frame_h);
    const Pyramid empty;
    struct Case {
        const char* name;
        // References avoid copying whole pyramids into the table; the pyramids above and the
        // static one outlive it.
        const Pyramid& before;
        const Pyramid& after;
        bool measured;
    };
    // The flag separates two outcomes: six invalid strips with a real width when the frames were
    // compared but no shift was accepted, and no strips with width 0 when they could not be
    // compared.
    const Case cases[] = {
        {"band under a third of the height", low_before, low_after, true},
        {"flat content that changed", flat_before, flat_after, true},
        {"level 1 narrower than 24", narrow, narrow, false},
        {"level 1 lower than 8", short_one, short_one, false},
        {"sizes differ", still(), other, false},
        {"previous empty", empty, still(), false},
        {"current empty", still(), empty, false},
    };
    for (const Case& c : cases) {
        const Shifts s = motion::strip_shift(c.before, c.after, {});
        EXPECT_EQ(s.strips.size(), c.measured ? 6u : 0u) << c.name;
        EXPECT_EQ(s.strip_width, c.measured ? 208.0f : 0.0f) << c.name;
        for (const auto& strip : s.strips) EXPECT_EQ(strip.valid, 0u) << c.name;
        // Either way shift_at gives nothing, so a caller that only wants the shift need not tell
        // the two apart.
        EXPECT_FALSE(s.shift_at(500)) << c.name;
    }
}

TEST(StripShift, APredictionOfAnyShapeIsSafe) {
    const Image after = motion_test::moved(screen(), 0, -40);
    Shifts weird;
    // Wrong in each respect: an infinite width, two strips instead of six, and valid flags on
    // values that are not finite. A prediction can come from a frame of another size, so its strip
    // count cannot be assumed.
    weird.strip_width = inf;
    weird.strips = {{1, nan, inf}, {1, -inf, 1e30f}};
    Shifts good;
    good.strip_width = 208;
    good.strips.assign(6, {1, 0, -40});
    // The unusable and the exact prediction must lead to the same result, since a prediction may
    // only steer the search and not replace the measurement.
    for (const Shifts* predicted : {&weird, &good}) {
        const Shifts s = measure(after, *predicted);
        ASSERT_EQ(s.strips.size(), 6u);
        for (const auto& strip : s.strips) {
            EXPECT_EQ(strip.valid, 1u);
            EXPECT_NEAR(strip.dy, -40, 1.0);
        }
    }
}

TEST(Shifts, StripOfAnXIsClampedToTheStrips) {
    Shifts s;
    s.strip_width = 208;
    s.strips.assign(6, {});
    s.strips[1] = {1, 3, 4};
    struct Case {
        const char* name;
        float x;
        std::optional<std::size_t> strip;
    };
    // The strip is x / 208, truncated and clamped: 207.9 stays in strip 0, and 5000 / 208 = 24
    // becomes 5. NaN must land on a definite strip too, here the first.
    const Case cases[] = {
        {"left edge", 0, 0},      {"end of the first", 207.9f, 0}, {"start of the second", 208, 1},
        {"far right", 5000, 5},   {"left of the screen", -10, 0},  {"not a number", nan, 0},
        {"endless", inf, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(s.strip_of(c.x), c.strip) << c.name;
    // 300 lies in strip 1, the only valid one. 100 lies in strip 0, which exists but is invalid,
    // so it has a strip and no shift.
    EXPECT_EQ(s.shift_at(300), (motion::Point{3, 4}));
    EXPECT_FALSE(s.shift_at(100));
    EXPECT_FALSE(Shifts{}.strip_of(10));
    // Strips without a width cannot be located, as x would be divided by 0, so the width is
    // checked as well as the count.
    Shifts unmeasured;
    unmeasured.strips.assign(6, {1, 1, 1});
    EXPECT_FALSE(unmeasured.strip_of(10));
}

TEST(ProfileCost, ComparesTheOverlapAndNeedsHalfOfIt) {
    const std::vector<float> p{1, 2, 3, 4};
    const std::vector<float> q{0, 1, 2, 3};
    struct Case {
        const char* name;
        std::int32_t s;
        std::optional<float> cost;
    };
    // The cost is the mean of |p[i] - q[i + s]| over the overlap. Shift 1 compares 1, 2, 3 with 1,
    // 2, 3 and costs 0; shift -2 compares 3, 4 with 0, 1 and costs 3. Shift 3 leaves one pair,
    // fewer than half of four. The smallest 32-bit value has no positive counterpart in that type,
    // so the overlap must not be worked out by negating it there.
    const Case cases[] = {
        {"no shift", 0, 1.0f},        {"one up", 1, 0.0f},       {"half the length", 2, 1.0f},
        {"beyond half", 3, std::nullopt}, {"back by two", -2, 3.0f}, {"far", 1000000, std::nullopt},
        {"far back", std::numeric_limits<std::int32_t>::min(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(motion::profile_cost(p, q, c.s), c.cost) << c.name;
    // Half of an empty profile is 0, so the overlap rule alone would accept this and the mean
    // would divide by zero.
    EXPECT_FALSE(motion::profile_cost({}, {}, 0));
    // A shorter second profile limits the overlap: half of p still counts, less does not.
    EXPECT_EQ(motion::profile_cost(p, std::vector<float>{1, 2}, 0), 0.0f);
    EXPECT_EQ(motion::profile_cost(p, std::vector<float>{1}, 0), std::nullopt);
}

// Fills a level from column and row indices, not from pixel centres as Image does. Values of f
// must lie within 0 ... 255, because the cast wraps others around.
Level level(std::size_t w, std::size_t h, const std::function<int(std::size_t, std::size_t)>& f) {
    Level l{std::vector<std::uint8_t>(w * h), w, h};
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) l.pixels[y * w + x] = static_cast<std::uint8_t>(f(x, y));
    }
    return l;
}

TEST(AlignedShift, IsDrawnTowardsThePredictionAmongEqualMatches) {
    // Stripes repeating every 10 rows, one gray level brighter in the current frame: every
    // multiple of 10 matches equally well, so only the weights choose.
    const Level before = level(30, 60, [](std::size_t, std::size_t y) { return y % 10 < 5 ? 50 : 200; });
    // At each multiple of 10 the overlapping pixels differ by exactly 1, so none of these shifts
    // is a perfect match that would stand out.
    const Level after = level(30, 60, [](std::size_t, std::size_t y) { return y % 10 < 5 ? 51 : 201; });
    EXPECT_EQ(motion::aligned_shift(before, after, 0, 30, 0, 60, 0, false, false, 0), 0);
    EXPECT_EQ(motion::aligned_shift(before, after, 0, 30, 0, 60, 0, false, true, 10), 10);
    // A shift of -20 still leaves 40 of the 60 rows overlapping, so it stays eligible.
    EXPECT_EQ(motion::aligned_shift(before, after, 0, 30, 0, 60, 0, false, true, -20), -20);
    // Flat content shows no shift.
    const Level flat = level(30, 60, [](std::size_t, std::size_t) { return 80; });
    // Flat content gives 0 and not a missing value, even with a prediction of 10. A missing value
    // is for levels that cannot be compared, as in the two checks below.
    EXPECT_EQ(motion::aligned_shift(flat, after, 0, 30, 0, 60, 0, false, true, 10), 0);
    // Fewer than two columns left after the other direction's shift: nothing.
    EXPECT_FALSE(motion::aligned_shift(before, after, 0, 30, 0, 60, 29, false, false, 0));
    EXPECT_FALSE(motion::aligned_shift(before, Level{}, 0, 30, 0, 60, 0, false, false, 0));
}

TEST(RefineShift, PlacesTheShiftBetweenLevelPixelsAndNeverMakesOneUp) {
    // A soft horizontal ridge, moved down by 2.5 rows in the current level.
    const auto ridge = [](double y) { return 60 + 150 * std::exp(-(y - 30) * (y - 30) / 40); };
    // The ridge peaks at row 30 with 210 and falls off to 60, so no value needs clamping. All
    // columns are alike, so only the vertical position can be found.
    const Level before = level(40, 64, [&](std::size_t, std::size_t y) {
        return static_cast<int>(std::lround(ridge(static_cast<double>(y))));
    });
    const Level after = level(40, 64, [&](std::size_t, std::size_t y) {
        return static_cast<int>(std::lround(ridge(static_cast<double>(y) - 2.5)));
    });
    struct Case {
        const char* name;
        std::int32_t s;
        std::optional<float> near;
    };
    // Results are in level pixels. The same 2.5 must come out from starts on either side and from
    // 4, which is 1.5 rows off. A start of 100 exceeds the 64 rows and leaves no overlap, so there
    // must be no result instead of the start handed back.
    const Case cases[] = {
        {"from the integer shift below", 2, 2.5f},
        {"from the integer shift above", 3, 2.5f},
        {"from a shift two away", 4, 2.5f},
        {"no shift near enough to compare", 100, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto r = motion::refine_shift(before, after, 0, 40, 0, 64, 0, c.s, false);
        ASSERT_EQ(r.has_value(), c.near.has_value()) << c.name;
        if (r) {
            EXPECT_NEAR(*r, *c.near, 0.25f) << c.name;
        }
    }
    // Fewer than two columns left: nothing to compare.
    EXPECT_FALSE(motion::refine_shift(before, after, 0, 40, 0, 64, 39, 2, false));
}

TEST(ChangedRows, SpansTheFirstToTheLastRowThatChangedByTwoLevelsOnAverage) {
    const Level before = level(10, 8, [](std::size_t, std::size_t) { return 100; });
    struct Case {
        const char* name;
        std::function<int(std::size_t, std::size_t)> after;
        std::optional<motion::Band> band;
    };
    // The end row is exclusive, so changes in rows 2 and 5 give 2 ... 6, and the unchanged rows 3
    // and 4 between them are included. One pixel changed by 19 averages 19 / 10 = 1.9 over the row
    // and is ignored; 20 averages exactly 2 and counts.
    const Case cases[] = {
        {"nothing", [](std::size_t, std::size_t) { return 100; }, std::nullopt},
        {"rows 2 and 5 by exactly 2",
         [](std::size_t, std::size_t y) { return y == 2 || y == 5 ? 102 : 100; }, motion::Band{2, 6}},
        {"one row by 19 in one pixel", [](std::size_t x, std::size_t y) { return y == 3 && x == 0 ? 119 : 100; },
         std::nullopt},
        {"one row by 20 in one pixel", [](std::size_t x, std::size_t y) { return y == 3 && x == 0 ? 120 : 100; },
         motion::Band{3, 4}},
    };
    for (const Case& c : cases) {
        const auto band = motion::changed_rows(before, level(10, 8, c.after), 0, 10);
        ASSERT_EQ(band.has_value(), c.band.has_value()) << c.name;
        if (band) {
            EXPECT_EQ(band->b0, c.band->b0) << c.name;
            EXPECT_EQ(band->b1, c.band->b1) << c.name;
        }
    }
}

TEST(RegionDiffs, MeasuresTheDifferenceWithAndWithoutTheShift) {
    // 20 and -12 display pixels are 5 and -3 whole level-0 pixels, so moved content keeps its gray
    // values and the difference after the shift can be held below 1.
    const Pyramid after = motion_test::pyramid(motion_test::moved(screen(), 20, -12), frame_w, frame_h);
    const Pyramid other = motion_test::pyramid(screen(), frame_w, frame_h + 16);
    const Pyramid empty;
    struct Case {
        const char* name;
        const Pyramid& before;
        const Pyramid& after;
        Box box;
        float dx, dy;
        std::uint32_t status;
    };
    // Status 1 means the box was compared, 0 that the pyramids fit but the box, or its shifted
    // place, cannot be used, and 2 that the pyramids themselves cannot be compared. The shift of
    // 1e30 has to be caught while still a float, since converting it to an integer would be
    // undefined.
    const Case cases[] = {
        {"moved by the shift", still(), after, {200, 200, 400, 400}, 20, -12, 1},
        {"large box, sampled sparsely", still(), after, {100, 100, 900, 600}, 20, -12, 1},
        {"box under 3 level pixels wide", still(), after, {200, 200, 208, 400}, 20, -12, 0},
        {"box outside", still(), after, {2000, 200, 2400, 400}, 20, -12, 0},
        {"shift out of the frame", still(), after, {200, 200, 400, 400}, 1e30f, 0, 0},
        {"sizes differ", still(), other, {200, 200, 400, 400}, 20, -12, 2},
        {"previous empty", empty, after, {200, 200, 400, 400}, 20, -12, 2},
        {"shift not a number", still(), after, {200, 200, 400, 400}, nan, nan, 1},
    };
    for (const Case& c : cases) {
        const motion::RegionDiff d = motion::region_diffs(c.before, c.after, c.box, c.dx, c.dy);
        EXPECT_EQ(d.status, c.status) << c.name;
        // This holds for statuses 0 and 2 as well, so the differences are finite numbers even when
        // nothing was compared.
        EXPECT_TRUE(std::isfinite(d.moved) && std::isfinite(d.still)) << c.name;
        // The NaN shift also gives status 1, but without a usable shift its moved difference is
        // not small, so it is checked separately below.
        if (c.status == 1 && std::isfinite(c.dx)) {
            EXPECT_LT(d.moved, 1.0f) << c.name;
            EXPECT_GT(d.still, 10.0f) << c.name;
        }
    }
    const motion::RegionDiff unshifted = motion::region_diffs(still(), after, {200, 200, 400, 400}, nan, nan);
    // A NaN shift counts as no shift: both differences come from the same pixels, so they are
    // exactly equal.
    EXPECT_EQ(unshifted.moved, unshifted.still);
}

}  // namespace
