// Gray pyramid build, template cutting and the level coordinate helpers.
#include "motion/pyramid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "motion/scene.hpp"

namespace {

using motion::Box;
using motion::Level;
using motion::Pyramid;

// No comparison with NaN holds, so a range check written as a rejection (x < 0) lets it through.
// The NaN cases below expect a missing result rather than an index made from it.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The size is not checked against the number of pixels, which lets the last bilinear check build a
// 3 x 2 level with only two bytes.
Level level(std::size_t w, std::size_t h, std::vector<std::uint8_t> pixels) {
    return Level{std::move(pixels), w, h};
}

// Gray is (blue + 5 * green + 2 * red) / 8, truncated. Pure green gives 1275 / 8 = 159, pure red
// 510 / 8 = 63, and the mixed pixel (10 + 100 + 60) / 8 = 21. White stays at 255 because the
// weights add up to 8.
TEST(PyramidBuild, WeighsBlueGreenRedAsOneFiveTwoEighths) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 3> bgr;
        std::uint8_t gray;
    };
    const Case cases[] = {
        {"white", {255, 255, 255}, 255}, {"green", {0, 255, 0}, 159}, {"red", {0, 0, 255}, 63},
        {"blue", {255, 0, 0}, 31},       {"black", {0, 0, 0}, 0},     {"mixed", {10, 20, 30}, 21},
    };
    for (const Case& c : cases) {
        // One pixel, and a row of 20, whose first 16 take the vectorised path.
        for (std::size_t n : {1u, 20u}) {
            std::vector<std::uint8_t> row;
            for (std::size_t i = 0; i < n; ++i) row.insert(row.end(), {c.bgr[0], c.bgr[1], c.bgr[2], 255});
            Pyramid p;
            // Sizes passed to build are display pixels, and level 0 has a quarter of them in each
            // direction, so 4 * n by 4 gives one row of n pixels.
            p.build(row, 4 * n, 4);
            ASSERT_EQ(p.levels[0].pixels.size(), n) << c.name;
            // The whole row is compared, so with 20 pixels the 4 left over after the vectorised 16
            // must come out the same as those.
            EXPECT_EQ(p.levels[0].pixels, std::vector<std::uint8_t>(n, c.gray)) << c.name << ", " << n << " pixels";
        }
    }
}

TEST(PyramidBuild, SecondLevelIsTheTruncatingMeanAndDropsAnOddLastColumnAndRow) {
    // 3 x 3 level 0 of gray values; only the top left 2 x 2 block makes level 1.
    std::vector<std::uint8_t> quarter;
    // With equal colour bytes the weighted sum is 8g / 8 = g, so level 0 holds exactly these
    // values. The 200s fill the third column and row, where a leak into level 1 would raise its
    // mean.
    for (std::uint8_t g : {1, 2, 200, 2, 2, 200, 200, 200, 200}) quarter.insert(quarter.end(), {g, g, g, 0});
    Pyramid p;
    // 15 display rows give 15 / 4 = 3 level rows; the remainder is dropped, so the nine pixels
    // supplied are enough.
    p.build(quarter, 12, 15);
    EXPECT_EQ(p.levels[0].width, 3u);
    EXPECT_EQ(p.levels[0].height, 3u);
    ASSERT_EQ(p.levels[1].width, 1u);
    ASSERT_EQ(p.levels[1].height, 1u);
    EXPECT_EQ(p.levels[1].pixels, std::vector<std::uint8_t>{1});  // (1 + 2 + 2 + 2) >> 2
}

TEST(PyramidBuild, SizesFollowTheFrameAndTinyFramesGiveEmptyPyramids) {
    struct Case {
        const char* name;
        std::size_t w, h;
        std::size_t w0, h0, w1, h1;
    };
    // Both halvings truncate: 16 x 12 becomes 4 x 3 and then 2 x 1. When one side is under 4
    // display pixels, both level sizes must be 0, so 100 x 2 is not reported as 25 x 0.
    const Case cases[] = {
        {"7 x 7", 7, 7, 1, 1, 0, 0},        {"narrower than 4", 3, 100, 0, 0, 0, 0},
        {"lower than 4", 100, 2, 0, 0, 0, 0}, {"16 x 12", 16, 12, 4, 3, 2, 1},
        {"1920 x 1080", 1920, 1080, 480, 270, 240, 135},
    };
    for (const Case& c : cases) {
        const Pyramid p = motion_test::pyramid(motion_test::texture(1), c.w, c.h);
        EXPECT_EQ(p.levels[0].width, c.w0) << c.name;
        EXPECT_EQ(p.levels[0].height, c.h0) << c.name;
        EXPECT_EQ(p.levels[0].pixels.size(), c.w0 * c.h0) << c.name;
        EXPECT_EQ(p.levels[1].width, c.w1) << c.name;
        EXPECT_EQ(p.levels[1].height, c.h1) << c.name;
        EXPECT_EQ(p.levels[1].pixels.size(), c.w1 * c.h1) << c.name;
        // Emptiness depends on level 0 alone. The 7 x 7 frame has a single level-0 pixel and no
        // level 1, yet its pyramid does not count as empty, so level 1 needs its own check.
        EXPECT_EQ(p.empty(), c.w0 == 0) << c.name;
        if (p.empty()) {
            EXPECT_FALSE(p.cut_template({0, 0, 100, 100})) << c.name;
        }
    }
}

TEST(PyramidBuild, ACopyShorterThanTheFrameGivesAnEmptyPyramid) {
    // The pyramid starts out filled, so the failed build below has to clear the previous frame
    // instead of leaving it in place.
    Pyramid p = motion_test::pyramid(motion_test::texture(1), 64, 64);
    ASSERT_FALSE(p.empty());
    const auto bytes = motion_test::quarter(motion_test::texture(1), 64, 64);
    // 64 x 64 display pixels need 16 * 16 * 4 = 1024 bytes; 1020 is one pixel short.
    p.build(std::span(bytes).first(bytes.size() - 4), 64, 64);
    EXPECT_TRUE(p.empty());
    EXPECT_TRUE(p.levels[1].empty());
    EXPECT_FALSE(p.cut_template({0, 0, 64, 64}));
}

TEST(PyramidBuild, RefillsItsBuffersInPlace) {
    const auto first = motion_test::quarter(motion_test::texture(1), 320, 240);
    const auto second = motion_test::quarter(motion_test::texture(2), 320, 240);
    Pyramid p;
    p.build(first, 320, 240);
    // The addresses are taken after the first build, which has to allocate. A second frame of the
    // same size must then reuse both buffers.
    const auto* l0 = p.levels[0].pixels.data();
    const auto* l1 = p.levels[1].pixels.data();
    p.build(second, 320, 240);
    EXPECT_EQ(p.levels[0].pixels.data(), l0);
    EXPECT_EQ(p.levels[1].pixels.data(), l1);
    // The first byte is the blue of the first pixel, and it equals its gray because the rendered
    // frames have equal colour bytes. This shows that the content was replaced, not just the
    // buffer kept.
    EXPECT_EQ(p.levels[0].pixels[0], second[0]);
}

TEST(Template, SamplesEveryPixelOfASmallBoxWithOffsetsFromItsCentre) {
    const Pyramid p = motion_test::pyramid(motion_test::texture(3), 320, 240);
    const auto t = p.cut_template({100, 60, 140, 100});  // 10 x 10 level-0 pixels
    ASSERT_TRUE(t);
    EXPECT_EQ(t->centre, (motion::Point{120, 80}));
    ASSERT_EQ(t->samples[0].size(), 100u);
    const motion::Sample& first = t->samples[0][0];
    // The offset is taken from the middle of the level pixel, hence the + 2: 102 - 120 = -18.
    EXPECT_FLOAT_EQ(first.dx, 25 * 4 + 2 - 120.0f);  // pixel 25 of level 0, centre at 102
    EXPECT_FLOAT_EQ(first.dy, 15 * 4 + 2 - 80.0f);
    EXPECT_FLOAT_EQ(t->samples[0][1].dx - first.dx, 4);   // next in the row
    // Samples are stored row by row, ten to a row here, so index 10 lies directly below index 0.
    EXPECT_FLOAT_EQ(t->samples[0][10].dy - first.dy, 4);  // next row
    EXPECT_EQ(first.value, p.levels[0].at(25, 15));
    // Level 1: columns 12 ... 17 and rows 7 ... 12 (the far edges rounded up).
    EXPECT_EQ(t->samples[1].size(), 36u);
    EXPECT_GT(t->spread, 6.0f);
    EXPECT_GE(t->textured, 3u);
    EXPECT_LE(t->textured, 9u);  // a 3 x 3 grid for 100 samples
}

TEST(Template, AHugeBoxIsSampledOnAGridOfAtMost32AlongTheLongerSide) {
    const Pyramid p = motion_test::pyramid(motion_test::texture(3), 2048, 1088);
    const auto t = p.cut_template({8, 8, 2008, 1008});  // 500 x 250 level-0 pixels
    ASSERT_TRUE(t);
    // The step is 500 / 32 rounded up, which is 16. Rows and columns share it, giving 500 / 16 =
    // 32 columns and 250 / 16 = 16 rows, both rounded up.
    ASSERT_EQ(t->samples[0].size(), 32u * 16u);
    EXPECT_FLOAT_EQ(t->samples[0][1].dx - t->samples[0][0].dx, 64);  // step 16 level pixels
    EXPECT_FLOAT_EQ(t->samples[0][32].dy - t->samples[0][0].dy, 64);
    // Level 1: 250 x 125 pixels, step 8: 32 x 16 again.
    EXPECT_EQ(t->samples[1].size(), 32u * 16u);
}

TEST(Template, GradientsAreInGrayLevelsPerDisplayPixel) {
    // Gray 2x + y + 2 at level 0; the truncating 2 x 2 means of level 1 are 4x + 2y + 3.
    const Pyramid p = motion_test::pyramid([](double x, double y) { return 2 * x + y; }, 256, 256);
    // At 64 x 64 level pixels the brightest value is 2 * 63 + 63 + 2 = 191, so clamping at 255
    // cannot bend the slope. The box also stays clear of the border, so both neighbours of each
    // sample exist.
    const auto t = p.cut_template({64, 64, 192, 192});
    ASSERT_TRUE(t);
    for (const auto& s : t->samples[0]) {
        ASSERT_FLOAT_EQ(s.gx, 0.5f);  // (2 * 2) / (2 * 4)
        ASSERT_FLOAT_EQ(s.gy, 0.25f);
    }
    // Without this check an empty level 1 would let the loop below pass without testing anything.
    ASSERT_FALSE(t->samples[1].empty());
    for (const auto& s : t->samples[1]) {
        ASSERT_FLOAT_EQ(s.gx, 0.5f);  // (2 * 4) / (2 * 8)
        ASSERT_FLOAT_EQ(s.gy, 0.25f);
    }
}

TEST(Template, UniformContentHasNoSpreadAndNoTexture) {
    const Pyramid p = motion_test::pyramid(motion_test::flat(90), 320, 240);
    // A template is still returned for flat content. Its weakness shows only in spread and
    // textured, so having a value does not mean there is something to track.
    const auto t = p.cut_template({40, 40, 200, 200});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->spread, 0.0f);
    EXPECT_EQ(t->textured, 0u);
}

TEST(Template, BoxesWithTooFewFineSamplesOrNoSizeGiveNothing) {
    const Pyramid p = motion_test::pyramid(motion_test::texture(4), 320, 240);
    struct Case {
        const char* name;
        Box box;
        bool present;
    };
    // The first box covers 2 x 25 pixels and is refused although 50 is more than 16, so narrowness
    // counts as well as the total. Near the frame edge one column is lost to the margin: x up to
    // 12 leaves columns 1 and 2, x up to 20 leaves 1 to 4. Huge finite corners are clamped to the
    // frame, but infinite ones are refused.
    const Case cases[] = {
        {"two level pixels wide", {100, 100, 108, 200}, false},
        {"zero size", {100, 100, 100, 100}, false},
        {"left edge, margin leaves 2 columns", {-40, 100, 12, 200}, false},
        {"left edge, margin leaves 4 columns", {-40, 100, 20, 200}, true},
        {"right of the frame", {400, 100, 500, 200}, false},
        {"upside down", {200, 200, 100, 100}, false},
        {"not a number", {nan, 100, 200, 200}, false},
        {"endless", {-inf, -inf, inf, inf}, false},
        {"whole frame and more", {-1000, -1000, 1000, 1000}, true},
    };
    for (const Case& c : cases) {
        const auto t = p.cut_template(c.box);
        EXPECT_EQ(t.has_value(), c.present) << c.name;
        if (t) {
            EXPECT_GE(t->samples[0].size(), 16u) << c.name;
            for (const auto& s : t->samples[0]) {
                ASSERT_TRUE(std::isfinite(s.dx) && std::isfinite(s.gx) && std::isfinite(s.value)) << c.name;
            }
        }
    }
}

TEST(ToLevel, ClampsToTheLevelAndNeedsThreeByThree) {
    struct Case {
        const char* name;
        Box box;
        float s;
        std::optional<motion::LevelRect> rect;
    };
    // Corners are divided by the scale, truncated and clamped, and the far edges are exclusive:
    // 163 / 4 = 40.75 becomes 40. This differs from the template's level-1 box, whose far edges
    // round up. Unlike cut_template, infinite corners are accepted here and clamp to the whole
    // level.
    const Case cases[] = {
        {"inside", {40, 80, 100, 160}, 4, motion::LevelRect{10, 20, 25, 40}},
        {"truncates toward zero", {43, 83, 103, 163}, 4, motion::LevelRect{10, 20, 25, 40}},
        {"level 1", {40, 80, 100, 160}, 8, motion::LevelRect{5, 10, 12, 20}},
        {"partly left", {-50, 0, 40, 40}, 4, motion::LevelRect{0, 0, 10, 10}},
        {"partly right and below", {300, 200, 900, 900}, 4, motion::LevelRect{75, 50, 80, 60}},
        {"entirely outside", {400, 400, 500, 500}, 4, std::nullopt},
        {"two pixels wide", {40, 40, 48, 100}, 4, std::nullopt},
        {"not a number", {nan, nan, nan, nan}, 4, std::nullopt},
        {"endless", {-inf, -inf, inf, inf}, 4, motion::LevelRect{0, 0, 80, 60}},
    };
    for (const Case& c : cases) EXPECT_EQ(motion::to_level(c.box, c.s, 80, 60), c.rect) << c.name;
}

TEST(Bilinear, InterpolatesBetweenPixelCentresOnly) {
    // 3 x 2 level at scale 4: pixel centres at display x 2, 6, 10 and y 2, 6.
    const Level l = level(3, 2, {10, 20, 30, 50, 60, 70});
    struct Case {
        const char* name;
        float x, y;
        std::optional<float> value;
    };
    // A display x maps to x / 4 - 0.5, so 4 falls midway between columns 0 and 1, and the four
    // pixels average (10 + 20 + 50 + 60) / 4 = 35. The last column and row have no neighbour
    // beyond them and give nothing. 1.9 maps to -0.025, which plain truncation would turn into
    // column 0, and 1e30 does not fit an integer index at all.
    const Case cases[] = {
        {"first pixel centre", 2, 2, 10.0f},
        {"between four", 4, 4, 35.0f},
        {"along the top row", 8, 2, 25.0f},
        {"left of the first centre", 1.9f, 2, std::nullopt},
        {"last column centre", 10, 2, std::nullopt},
        {"last row centre", 2, 6, std::nullopt},
        {"not a number", nan, 2, std::nullopt},
        {"far away", 1e30f, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto v = motion::bilinear(l, 4, c.x, c.y);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.name;
        if (v) {
            EXPECT_FLOAT_EQ(*v, *c.value) << c.name;
        }
    }
    EXPECT_FALSE(motion::bilinear(Level{}, 4, 2, 2));
    // A level whose buffer is shorter than its size is never read.
    EXPECT_FALSE(motion::bilinear(level(3, 2, {1, 2}), 4, 2, 2));
}

}  // namespace
