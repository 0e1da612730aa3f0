// Template alignment on synthetic frames whose content moved, grew or turned by known amounts,
// and the capped search and quality values it is built from.
#include "motion/align.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "motion/scene.hpp"

namespace {

using motion::Box;
using motion::Pyramid;
using motion::Sim;
using motion::Template;
using motion_test::Image;

// Sizes and shifts here are in display pixels. The calls below pass a pixel size of 4 with level 0
// and 8 with level 1, so this frame gives levels of 160 x 120 and 80 x 60.
constexpr std::size_t frame_w = 640, frame_h = 480;
constexpr Box part{220, 140, 420, 340};  // 200 x 200 around (320, 240): 625 fine, 676 coarse samples
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// One texture shared by the tests, built on first use. Moved and warped frames are derived from
// it, so the known displacement is the difference between a template and the frame it is aligned
// to.
const Image& content() {
    static const Image image = motion_test::texture(7);
    return image;
}

// The unmoved frame, built once because templates are cut from it throughout. It must stay
// unmodified, since later tests in the same run read the same object.
const Pyramid& before() {
    static const Pyramid p = motion_test::pyramid(content(), frame_w, frame_h);
    return p;
}

// Throws instead of asserting, because the fatal gtest macros need a function returning void.
// GoogleTest reports the exception as a failure of the calling test, and the empty optional is not
// dereferenced.
Template cut(const Box& box = part) {
    auto t = before().cut_template(box);
    if (!t) throw std::runtime_error("no template");
    return *t;
}

// Checks the quality values as well as the similarity, since a NaN in either would slip through a
// caller's threshold: comparisons such as less-than are false for NaN.
void expect_finite(const motion::Aligned& a, const char* name) {
    EXPECT_TRUE(std::isfinite(a.sim.x) && std::isfinite(a.sim.y) && std::isfinite(a.sim.scale) &&
                std::isfinite(a.sim.angle))
        << name;
    EXPECT_TRUE(std::isfinite(a.agreement) && std::isfinite(a.structure)) << name;
}

TEST(Align, OnItsOwnPyramidGivesTheIdentityWithFullQuality) {
    const Template t = cut();
    // The small-template test below uses the same 256 as the size under which no scale or angle is
    // fitted. The default box has 625 fine samples, so this test runs with the fit available.
    ASSERT_GE(t.samples[0].size(), 256u);
    // The last three arguments are radius, reach and frames, in the order named by the bad-input
    // table further down.
    const auto a = motion::align(t, before(), motion::identity_sim, 24, 1, 1);
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->sim.x, 0, 0.1);
    EXPECT_NEAR(a->sim.y, 0, 0.1);
    EXPECT_NEAR(a->sim.scale, 1, 0.002);
    EXPECT_NEAR(a->sim.angle, 0, 0.002);
    // The similarity may be off by a fraction of a pixel, yet both quality values must be exactly
    // 1, so a small refinement error must not cost quality.
    EXPECT_EQ(a->agreement, 1.0f);
    EXPECT_EQ(a->structure, 1.0f);
}

TEST(Align, FindsMovedContentWithinItsRadius) {
    struct Case {
        const char* name;
        double dx, dy;
        float radius;
    };
    // Both components of each shift are below the row's radius, though the fractional one is about
    // 28.4 pixels long. Its -22.5 is about 2.8 coarse pixels, so a whole-pixel match on level 1
    // cannot meet the half-pixel tolerance and the result has to be refined.
    const Case cases[] = {
        {"small step", 13, -7, 24},
        {"fractional", -22.5, 17.25, 24},
        {"40 pixels with the wide radius", 40, 0, 96},
        {"diagonal jump", -60, 50, 96},
    };
    const Template t = cut();
    for (const Case& c : cases) {
        const Pyramid after = motion_test::pyramid(motion_test::moved(content(), c.dx, c.dy), frame_w, frame_h);
        const auto a = motion::align(t, after, motion::identity_sim, c.radius, 1, 1);
        // Fatal, because the lines below dereference the result. A missing result in one row
        // therefore ends the test and skips the remaining rows.
        ASSERT_TRUE(a) << c.name;
        EXPECT_NEAR(a->sim.x, c.dx, 0.5) << c.name;
        EXPECT_NEAR(a->sim.y, c.dy, 0.5) << c.name;
        EXPECT_GE(a->agreement, 0.9f) << c.name;
        EXPECT_GE(a->structure, 0.9f) << c.name;
    }
}

TEST(Align, AJumpBeyondTheRadiusIsNotFound) {
    const Pyramid after = motion_test::pyramid(motion_test::moved(content(), 40, 0), frame_w, frame_h);
    const auto a = motion::align(cut(), after, motion::identity_sim, 24, 1, 1);
    // A failed search still returns a value. Callers learn that the content was missed from the
    // low agreement, not from an empty optional.
    ASSERT_TRUE(a);
    EXPECT_GT(std::fabs(a->sim.x - 40), 1.0f);
    EXPECT_LT(a->agreement, 0.9f);
}

TEST(Align, StartsFromThePrior) {
    // Content 70 pixels away is out of a 24-pixel reach from the identity, but not from a
    // prior that predicts most of the way.
    const Pyramid after = motion_test::pyramid(motion_test::moved(content(), 70, -10), frame_w, frame_h);
    // The prior leaves (10, -10) to find, inside the radius of 24. The result is the total shift
    // from the template, 70 and not 10, so the prior must not be added again.
    const auto a = motion::align(cut(), after, Sim{60, 0, 1, 0}, 24, 1, 1);
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->sim.x, 70, 0.5);
    EXPECT_NEAR(a->sim.y, -10, 0.5);
}

// The same change can be refused after one frame and accepted after three. The rows place the
// one-frame angle limit between 0.07 and 0.15 and the one-frame scale limit below 20 %, while
// three frames admit both 0.15 and 20 %.
TEST(Align, AcceptsScaleAndAngleChangesWithinLimitsThatGrowWithTime) {
    struct Case {
        const char* name;
        double scale, angle;
        float frames;
        bool fitted;
    };
    const Case cases[] = {
        {"8 % larger after 3 frames", 1.08, 0, 3, true},
        {"turned 0.07 after 1 frame", 1, 0.07, 1, true},
        {"20 % larger after 1 frame", 1.2, 0, 1, false},
        {"20 % larger after 3 frames", 1.2, 0, 3, true},
        {"turned 0.15 after 1 frame", 1, 0.15, 1, false},
        {"turned 0.15 after 3 frames", 1, 0.15, 3, true},
        {"smaller and turned", 0.93, -0.05, 2, true},
    };
    const Template t = cut();
    for (const Case& c : cases) {
        // The warp turns and scales about (320, 240), which is also the centre of the template
        // box. The expected translation is therefore 0 in each row, and a fit that mixes scale or
        // angle into the shift shows up in x and y.
        const Pyramid after =
            motion_test::pyramid(motion_test::warped(content(), 320, 240, c.scale, c.angle), frame_w, frame_h);
        const auto a = motion::align(t, after, motion::identity_sim, 24, 1, c.frames);
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->fitted, c.fitted) << c.name;
        if (c.fitted) {
            EXPECT_NEAR(a->sim.scale, c.scale, 0.01 * c.scale) << c.name;
            EXPECT_NEAR(a->sim.angle, c.angle, 0.01) << c.name;
            EXPECT_NEAR(a->sim.x, 0, 1.0) << c.name;
            EXPECT_NEAR(a->sim.y, 0, 1.0) << c.name;
            EXPECT_GE(a->agreement, 0.9f) << c.name;
        } else {
            // Translation only: the prior's scale and angle stay, and the translation cannot run
            // further than the search radius and the drift limit.
            EXPECT_EQ(a->sim.scale, 1.0f) << c.name;
            EXPECT_EQ(a->sim.angle, 0.0f) << c.name;
            // The bound adds up to 38 pixels of total length, so a refused fit cannot leave the
            // translation far from the prior.
            EXPECT_LT(std::hypot(a->sim.x, a->sim.y), 24 + 8 + 6) << c.name;
        }
    }
}

TEST(Align, ASmallTemplateIsNeverFitted) {
    // The box is 56 pixels wide, which is 14 level-0 pixels, and 14 x 14 gives 196 samples, below
    // the 256 asserted next.
    const Template t = cut({292, 212, 348, 268});  // 14 x 14 fine samples
    ASSERT_LT(t.samples[0].size(), 256u);
    const Pyramid after =
        motion_test::pyramid(motion_test::moved(motion_test::warped(content(), 320, 240, 1.04, 0.03), 9, 6), frame_w,
                             frame_h);
    // Three frames would admit a scale of 1.04 and an angle of 0.03, as the limits test shows with
    // larger changes. The template's size is thus what keeps the fit from being used, and the
    // shift must still be found despite the warp.
    const auto a = motion::align(t, after, motion::identity_sim, 24, 1, 3);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->fitted);
    EXPECT_NEAR(a->sim.x, 9, 1.0);
    EXPECT_NEAR(a->sim.y, 6, 1.0);
    EXPECT_EQ(a->sim.scale, 1.0f);
}

TEST(Align, ATemplateWithFewCoarseSamplesSearchesLevelZero) {
    // A box of 24 pixels spans three coarse pixels, so level 1 offers 9 samples, under the 16
    // asserted below, while level 0 offers 36.
    const Template t = cut({304, 224, 328, 248});  // 3 x 3 coarse, 6 x 6 fine
    ASSERT_LT(t.samples[1].size(), 16u);
    const Pyramid after = motion_test::pyramid(motion_test::moved(content(), 6, -5), frame_w, frame_h);
    const auto a = motion::align(t, after, motion::identity_sim, 24, 1, 1);
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->sim.x, 6, 1.0);
    EXPECT_NEAR(a->sim.y, -5, 1.0);
}

TEST(Align, BadInputGivesNothingOrFiniteValues) {
    const Template t = cut();
    // The template spans 220 to 420 in x. Even moved left by the radius of 96 it starts at 124,
    // outside these 64 pixels, so that row aligns without any overlap.
    const Pyramid small = motion_test::pyramid(content(), 64, 64);
    struct Case {
        const char* name;
        // The rows hold references, so the templates and pyramids they name must outlive the
        // table. That is why the empty ones below are named locals and not temporaries.
        const Template& tmpl;
        const Pyramid& pyramid;
        Sim prior;
        float radius, reach, frames;
        bool present;
    };
    const Template none;
    const Pyramid empty;
    // Missing data or a NaN prior gives no result. Other extreme numbers, including a NaN radius,
    // reach or frame count, must still give a result with finite values.
    const Case cases[] = {
        {"empty pyramid", t, empty, motion::identity_sim, 24, 1, 1, false},
        {"template without samples", none, before(), motion::identity_sim, 24, 1, 1, false},
        {"prior not a number", t, before(), Sim{nan, 0, 1, 0}, 24, 1, 1, false},
        {"prior far away", t, before(), Sim{1e9f, -1e9f, 1, 0}, 24, 1, 1, true},
        {"prior of zero scale", t, before(), Sim{0, 0, 0, 0}, 24, 1, 1, true},
        {"huge radius", t, before(), motion::identity_sim, 1e30f, 1, 1, true},
        {"radius, reach and frames not numbers", t, before(), motion::identity_sim, nan, nan, nan, true},
        {"much smaller pyramid", t, small, motion::identity_sim, 96, 1, 1, true},
    };
    for (const Case& c : cases) {
        const auto a = motion::align(c.tmpl, c.pyramid, c.prior, c.radius, c.reach, c.frames);
        EXPECT_EQ(a.has_value(), c.present) << c.name;
        if (a) expect_finite(*a, c.name);
    }
}

TEST(CappedSearch, FindsTheIntegerOffsetWithItsCostsAround) {
    const Template t = cut();
    const auto& coarse = t.samples[1];
    // The radius and the step count level pixels, not display pixels: 3 here covers 24 display
    // pixels on level 1.
    const auto same = motion::capped_search(coarse, t.centre, before().levels[1], 8, motion::identity_sim, 3, 1);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->ox, 0);
    EXPECT_EQ(same->oy, 0);
    EXPECT_EQ(same->inliers, coarse.size());
    // The nine costs surround the winning offset, with the winner itself at index 4. On the
    // template's own level it costs exactly 0, and on textured content its neighbours must cost
    // more.
    EXPECT_EQ(same->costs[4], 0.0f);
    for (std::size_t i = 0; i < 9; ++i) {
        if (i != 4) {
            EXPECT_GT(same->costs[i], 0.0f) << i;
        }
    }
    EXPECT_NEAR(same->residual.x, 0, 1e-4);
    EXPECT_NEAR(same->residual.y, 0, 1e-4);

    struct Case {
        const char* name;
        double dx, dy;
        std::ptrdiff_t step;
        std::ptrdiff_t ox, oy;
    };
    // Offsets are display shifts divided by 8, so (-24, 16) becomes (-3, 2). The last row needs -4
    // with a radius of 4, so the radius is inclusive, and both its offsets are even so that steps
    // of two can land on them.
    const Case cases[] = {
        {"one level pixel", 8, -8, 1, 1, -1},
        {"three level pixels", -24, 16, 1, -3, 2},
        {"steps of two", 16, -32, 2, 2, -4},
    };
    for (const Case& c : cases) {
        const Pyramid after = motion_test::pyramid(motion_test::moved(content(), c.dx, c.dy), frame_w, frame_h);
        const auto r = motion::capped_search(coarse, t.centre, after.levels[1], 8, motion::identity_sim, 4, c.step);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->ox, c.ox) << c.name;
        EXPECT_EQ(r->oy, c.oy) << c.name;
    }
}

TEST(CappedSearch, SamplesOutsideTheLevelCostTheCap) {
    const Template t = cut();
    const auto& fine = t.samples[0];
    // A radius of 50 level pixels reaches back 200 display pixels. The leftmost samples then still
    // lie near 5020, far beyond the 640-pixel frame.
    const auto far = motion::capped_search(fine, t.centre, before().levels[0], 4, Sim{5000, 0, 1, 0}, 50, 1);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->inliers, 0u);
    // No offset puts a sample inside, so the nearest offset wins and everything costs the cap.
    EXPECT_EQ(far->ox, 0);
    EXPECT_EQ(far->oy, 0);
    // The cap is 24 for each sample, so 625 samples cost 15000, which a float holds exactly.
    for (float c : far->costs) EXPECT_EQ(c, 24.0f * static_cast<float>(fine.size()));

    // Reaching back from far away with a radius that covers the distance finds the content.
    const auto back = motion::capped_search(fine, t.centre, before().levels[0], 4, Sim{400, 0, 1, 0}, 120, 1);
    ASSERT_TRUE(back);
    // The 400 display pixels of the prior are 100 level-0 pixels, within the radius of 120.
    EXPECT_EQ(back->ox, -100);
    EXPECT_EQ(back->oy, 0);

    // An empty sample list and an empty level both give no result, unlike samples that merely fall
    // outside a level.
    EXPECT_FALSE(motion::capped_search({}, t.centre, before().levels[0], 4, motion::identity_sim, 2, 1));
    EXPECT_FALSE(motion::capped_search(fine, t.centre, motion::Level{}, 4, motion::identity_sim, 2, 1));
}

TEST(CappedSearch, ScoresTemplatesAtTheFrameCornerAndWithFractionalValues) {
    // The bottom right corner: the fastest scan would read past the end of the level there.
    const Template corner = cut({560, 400, 640, 480});
    // A copy, so the half added to the values stays out of other templates. The rows below keep
    // spans into this vector and into the corner template, so both must live until the loop ends.
    std::vector<motion::Sample> fractional = cut().samples[0];
    for (auto& s : fractional) s.value += 0.5f;
    struct Case {
        const char* name;
        std::span<const motion::Sample> samples;
        motion::Point centre;
    };
    const Case cases[] = {
        {"corner", corner.samples[0], corner.centre},
        {"fractional values", fractional, cut().centre},
    };
    for (const Case& c : cases) {
        const auto r = motion::capped_search(c.samples, c.centre, before().levels[0], 4, motion::identity_sim, 3, 1);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->ox, 0) << c.name;
        EXPECT_EQ(r->oy, 0) << c.name;
        EXPECT_EQ(r->costs[4], 0.0f) << c.name;  // differences of half a level truncate to 0
        EXPECT_EQ(r->inliers, c.samples.size()) << c.name;
        // Guards against a scan that returns zeros everywhere: at least one of the two costs
        // beside the middle one must be positive.
        EXPECT_GT(r->costs[3] + r->costs[5], 0.0f) << c.name;
    }
}

// Samples at the centres of pixels of a 20 x 20 level 0 (display 0 ... 80), carrying the
// level's own values, plus samples far outside.
std::vector<motion::Sample> samples_inside_and_out(const motion::Level& level, std::size_t inside, std::size_t total) {
    std::vector<motion::Sample> out;
    for (std::size_t i = 0; i < total; ++i) {
        motion::Sample s;
        if (i < inside) {
            // Fills rows of 17 starting at column 1 and row 1, clear of the level's edge. Sample
            // 29 lands at x = 13, y = 2, which is display (54, 10) once scaled by 4 and moved to
            // the pixel centre. At most 323 inside samples fit in the 20 rows.
            const std::size_t x = 1 + i % 17, y = 1 + i / 17;
            s.dx = static_cast<float>(x) * 4 + 2;
            s.dy = static_cast<float>(y) * 4 + 2;
            s.value = level.at(x, y);
        } else {
            s.dx = -1000;
            s.dy = static_cast<float>(i);
        }
        out.push_back(s);
    }
    return out;
}

// The minimum is inclusive: 30 of 100 is measured, 29 gives zero for both values. Agreement is
// exactly 1 with 70 samples outside, so those do not count against it once enough lie inside.
TEST(Quality, NeedsThreeTenthsOfTheSamplesInside) {
    const Pyramid p = motion_test::pyramid(content(), 80, 80);
    const motion::Level& l0 = p.levels[0];
    struct Case {
        const char* name;
        std::size_t inside;
        bool measured;
    };
    const Case cases[] = {{"29 of 100", 29, false}, {"30 of 100", 30, true}};
    for (const Case& c : cases) {
        const auto samples = samples_inside_and_out(l0, c.inside, 100);
        const motion::Quality q = motion::quality(samples, {0, 0}, l0, motion::identity_sim, 30);
        if (c.measured) {
            EXPECT_EQ(q.agreement, 1.0f) << c.name;
            EXPECT_GT(q.structure, 0.0f) << c.name;
        } else {
            EXPECT_EQ(q.agreement, 0.0f) << c.name;
            EXPECT_EQ(q.structure, 0.0f) << c.name;
        }
    }
}

TEST(Quality, StructureComparesTextureCellByCell) {
    const Template t = cut();
    struct Case {
        const char* name;
        Image image;
        float spread;
        float agreement_min, agreement_max, structure_min, structure_max;
    };
    const Image inverted = [](double x, double y) { return 255 - content()(x, y); };
    // Each row gives the spread, then the allowed range of both values. A uniform brightness
    // change keeps structure at 1, while inversion drops it to 0. The flat row reuses the inverted
    // image with a spread of 5.9 and must get a fixed 0.3, so the image's structure is not judged
    // there.
    const Case cases[] = {
        {"same content", content(), t.spread, 1, 1, 1, 1},
        {"brighter by 40", [](double x, double y) { return content()(x, y) + 40; }, t.spread, 0.9f, 1, 1, 1},
        {"inverted", inverted, t.spread, 0, 0.6f, 0, 0},
        {"other content", motion_test::texture(99), t.spread, 0, 0.8f, 0, 0.4f},
        {"flat template", inverted, 5.9f, 0, 1, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        const Pyramid p = motion_test::pyramid(c.image, frame_w, frame_h);
        const motion::Quality q = motion::quality(t.samples[0], t.centre, p.levels[0], motion::identity_sim, c.spread);
        EXPECT_GE(q.agreement, c.agreement_min) << c.name;
        EXPECT_LE(q.agreement, c.agreement_max) << c.name;
        EXPECT_GE(q.structure, c.structure_min) << c.name;
        EXPECT_LE(q.structure, c.structure_max) << c.name;
    }
}

TEST(Fit, TranslationModeKeepsScaleAndAngle) {
    const Template t = cut();
    const Pyramid after = motion_test::pyramid(motion_test::moved(content(), 3, -2), frame_w, frame_h);
    // Scale and angle are deliberately off for content that merely moved. Full mode could correct
    // them, so exact equality afterwards shows that translation mode leaves them alone.
    const Sim start{0, 0, 1.03f, 0.02f};
    const auto f = motion::fit(t, after, start, 1, 20, motion::FitMode::translation);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->scale, start.scale);
    EXPECT_EQ(f->angle, start.angle);
    EXPECT_NEAR(f->x, 3, 1.0);
    EXPECT_NEAR(f->y, -2, 1.0);
    // Full mode from the identity on a grown copy finds the scale.
    const Pyramid grown = motion_test::pyramid(motion_test::warped(content(), 320, 240, 1.05, 0), frame_w, frame_h);
    const auto g = motion::fit(t, grown, motion::identity_sim, 1, 20, motion::FitMode::full);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->scale, 1.05, 0.01);
    // An empty pyramid or a template without samples gives no fit instead of returning the start.
    EXPECT_FALSE(motion::fit(t, Pyramid{}, motion::identity_sim, 1, 20, motion::FitMode::full));
    EXPECT_FALSE(motion::fit(Template{}, after, motion::identity_sim, 1, 20, motion::FitMode::full));
}

}  // namespace
