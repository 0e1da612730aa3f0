// Ring marks with the block rasteriser: no marks when the ring is off, the Viewfinder's gap,
// arms and text place, the Orbit path and its travel, the ring effects' letter colours, and
// bad regions and texts that must neither crash nor write into openings or the colour key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "canvas/cover.hpp"
#include "canvas/glyph_fixture.hpp"
#include "canvas/rings.hpp"
#include "canvas/rings_fixture.hpp"

namespace {

using canvas::Canvas;
using canvas::Look;
using canvas::Pair;
using canvas::Region;
using canvas::RingEffect;
using testing_support::make_canvas;

// The opaque pixel form of the colour set in look_of. The two must change together.
constexpr std::uint32_t ring = 0xFF20C040u;

// Style 0 sets the letters on an orbit and style 1 draws the viewfinder's brackets and text. With
// no border, the viewfinder's gap stays at its smallest, 8, which the coordinates in the tests
// below rely on.
Look look_of(std::uint8_t style, std::string_view text = "CENSORED") {
    Look look;
    look.ring_style = style;
    look.ring_text = text;
    look.ring_color = settings::Rgb{0x20, 0xC0, 0x40};
    look.border = canvas::Border::None;
    return look;
}

Canvas blocks(int w, int h) {
    Canvas c = make_canvas(w, h);
    testing_support::use_blocks(c);
    return c;
}

// Paints on a new canvas at each call, so two results can differ just by the look, the pairs and
// the size. Callers that index the result use a row length of 400, the default width.
std::vector<std::uint32_t> painted(const Look& look, std::span<const Pair> pairs, int w = 400,
                                   int h = 300) {
    Canvas c = blocks(w, h);
    canvas::paint_rings(c, pairs, look);
    // The pixels are copied out because the canvas that owns them ends with this function.
    return {c.pixels().begin(), c.pixels().end()};
}

struct Extent {
    int count = 0;
    // y0 takes its start value from x0, which works because members are initialised in the order
    // they are declared. With no painted pixel the extent stays inverted, x1 = −1 below x0.
    int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = -1, y1 = -1;
    double sx = 0, sy = 0;
};
// Where pixels other than the key lie, with their centroid.
Extent extent_of(const std::vector<std::uint32_t>& px, int w) {
    Extent e;
    for (std::size_t i = 0; i < px.size(); ++i) {
        if (px[i] == canvas::key) continue;
        const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
        ++e.count;
        e.x0 = std::min(e.x0, x);
        e.y0 = std::min(e.y0, y);
        e.x1 = std::max(e.x1, x);
        e.y1 = std::max(e.y1, y);
        e.sx += x;
        e.sy += y;
    }
    return e;
}

TEST(Rings, RingOffPaintsNothing) {
    const Pair pairs[] = {{Region{100, 100, 140, 130, false}, nullptr}};
    for (std::uint8_t style : {std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{255}}) {
        const auto px = painted(look_of(style), pairs);
        EXPECT_EQ(extent_of(px, 400).count, 0) << int{style};
    }
}

// The gap is the border's reach plus 8, held to 20. Solid 3 gives 11, torn paper reaching 12 lands
// exactly on 20, and the glitch frame's 266 + 8 is cut to 20. Border None ignores its width of 5.
TEST(Rings, ViewfinderGapFollowsTheBorderReach) {
    struct Case {
        const char* name;
        canvas::Border border;
        std::uint32_t width;
        float gap;
    } cases[] = {
        {"none", canvas::Border::None, 5, 8.0f},
        {"hazard 5 reaches 10", canvas::Border::Hazard, 5, 18.0f},
        {"solid 3", canvas::Border::Solid, 3, 11.0f},
        {"torn paper reaching 12", canvas::Border::TornPaper, 4, 20.0f},
        {"glitch frame reaching 266", canvas::Border::GlitchFrame, 1000, 20.0f},
    };
    for (const Case& k : cases) {
        Look look = look_of(1);
        look.border = k.border;
        look.border_width = k.width;
        EXPECT_EQ(canvas::viewfinder_gap(look), k.gap) << k.name;
    }
}

TEST(Rings, ViewfinderArmsOfAFortyByThirtyOpening) {
    const Look look = look_of(1);
    const Pair pair{Region{100, 100, 140, 130, false}, nullptr};
    // The gap of 8 on each side turns the 40 × 30 opening into 92..148 by 92..138.
    const core::RectF b = canvas::viewfinder_box(canvas::ring_mark(pair), look);
    EXPECT_EQ(b.right - b.left, 56.0f);
    EXPECT_EQ(b.bottom - b.top, 46.0f);
    const auto arms = canvas::viewfinder_arms(b, look);
    // The arm length comes from the shorter side: 0.22 × 46 = 10.1, raised to the minimum of 14.
    EXPECT_FLOAT_EQ(arms[0].right - arms[0].left, 14.0f);  // max(0.22 × 46, 14)
    // The last arm is the upright one at the bottom right corner, so its far ends are the box's
    // own edges.
    EXPECT_FLOAT_EQ(arms[7].bottom - arms[7].top, 14.0f);
    EXPECT_EQ(arms[7].right, 148.0f);
    EXPECT_EQ(arms[7].bottom, 138.0f);
}

// Down column 100 through the top-left horizontal arm: a dark rim of 1.5 pixels (rounded),
// the arm in the ring colour as thick as the border width says, then the rim again.
TEST(Rings, ViewfinderArmThicknessAndRim) {
    struct Case {
        const char* name;
        std::uint32_t width;
        int thickness;
    } cases[] = {{"width 0", 0, 3}, {"width 1", 1, 3}, {"width 4", 4, 5},
                 {"width 9", 9, 10}, {"width 300", 300, 10}};
    for (const Case& k : cases) {
        // The empty text keeps letters off column 100, which is read below.
        Look look = look_of(1, "");
        // The border itself stays None, so the width changes the arms' thickness but not the gap,
        // and the top of the box stays at 92.
        look.border_width = k.width;
        const Pair pairs[] = {{Region{100, 100, 140, 130, false}, nullptr}};
        const auto px = painted(look, pairs);
        const auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y * 400 + x)]; };
        // Width 0 counts as 2, giving 2.4 and so the minimum 3. Width 4 gives 4.8, which fills the
        // five rows 92..96, and width 9 gives 10.8, held to 10.
        const float t = std::clamp(static_cast<float>(std::max<std::uint32_t>(k.width, 2)) * 1.2f, 3.0f, 10.0f);
        // For width 4 this is round(98.3) = 98, so the lower rim is row 97 alone. For a thickness
        // of 3 it is round(96.5) = 97, so the rim takes rows 95 and 96.
        const int rim_end = static_cast<int>(std::round(92.0f + t + 1.5f));
        for (int y = 88; y < 112; ++y) {
            // From row 100 the opening: brackets stop there. The rim starts at round(90.5) = 91.
            std::uint32_t want = canvas::key;
            // At a thickness of 10 the arm would reach row 101, but the opening starts at row 100
            // and cuts it there, together with its lower rim.
            if (y < 100 && y >= 92 && y < 92 + k.thickness) {
                want = ring;
            } else if (y < 100 && (y == 91 || (y >= 92 + k.thickness && y < rim_end))) {
                want = canvas::opaque_black;
            }
            EXPECT_EQ(at(100, y), want) << k.name << " " << y;
        }
        // The middle of the box's edges has no bracket.
        EXPECT_EQ(at(120, 93), canvas::key) << k.name;
        EXPECT_EQ(at(93, 115), canvas::key) << k.name;
    }
}

TEST(Rings, ViewfinderTextRunsAboveTheTopLeftCorner) {
    const Pair pairs[] = {{Region{100, 100, 140, 130, false}, nullptr}};
    const auto with = painted(look_of(1, "  ab "), pairs);
    const auto without = painted(look_of(1, ""), pairs);
    std::vector<std::uint32_t> text(with.size(), canvas::key);
    // The difference between the two pictures leaves the text alone, without the brackets.
    for (std::size_t i = 0; i < with.size(); ++i)
        if (with[i] != without[i]) text[i] = with[i];
    // Size 12: blocks 6 × 8 advancing 8, the first anchored at (96, 92 − 10.8).
    const Extent e = extent_of(text, 400);
    // Must come before the bounds: the extent of an empty picture has x1 = y1 = −1 and would pass
    // the upper limits.
    ASSERT_GT(e.count, 0);
    EXPECT_GE(e.x0, 92);
    EXPECT_LE(e.x1, 92 + 16);
    EXPECT_LE(e.y1, 91);
    EXPECT_GE(e.y0, 75);
    // The exact count of 96 shows that the spaces around the text were trimmed away and that the
    // two blocks neither overlap nor lose a pixel.
    EXPECT_EQ(e.count, 2 * 6 * 8);
}

// The result is a list of code points, with inner spaces kept. 'ü' becomes 0xDC, while 'ß' stays
// 0xDF, so the number of letters does not change.
TEST(Rings, RingTextIsTrimmedAndUpperCase) {
    EXPECT_EQ(canvas::ring_letters("  ab c\t\n"), (std::vector<std::uint32_t>{'A', 'B', ' ', 'C'}));
    EXPECT_EQ(canvas::ring_letters("grüße"), (std::vector<std::uint32_t>{'G', 'R', 0xDC, 0xDF, 'E'}));
    EXPECT_TRUE(canvas::ring_letters(" \t ").empty());
}

// The size is extent × factor × scale, rounded down to an even number and held between 12 and the
// given limit. 230 × 0.12 = 27.6 gives 26. A NaN scale gives 12 here, not the full 48, and the
// huge case overflows to infinity and still ends at 80.
TEST(Rings, FontSizes) {
    struct Case {
        const char* name;
        float extent, factor, scale;
        std::int32_t largest, size;
    } cases[] = {
        {"small reads 12", 40, 0.12f, 1, 80, 12},
        {"even", 200, 0.12f, 1, 80, 24},
        {"odd rounded down", 230, 0.12f, 1, 80, 26},
        {"orbit limit", 1000, 0.12f, 1, 80, 80},
        {"viewfinder limit", 1000, 0.08f, 1, 72, 72},
        {"scaled", 400, 0.12f, 0.5f, 80, 24},
        {"no scale", 400, 0.12f, std::numeric_limits<float>::quiet_NaN(), 80, 12},
        {"negative extent", -50, 0.12f, 1, 80, 12},
        {"huge", 1e30f, 0.12f, 1e30f, 80, 80},
    };
    for (const Case& k : cases)
        EXPECT_EQ(canvas::ring_font_size(k.extent, k.factor, k.scale, k.largest), k.size) << k.name;
}

// A turned ellipse or a box falls back to the rectangle of its region, so its marks follow the
// region's edges and not the tilted outline.
TEST(Rings, OnlyAnUprightEllipseIsMarkedRound) {
    const Region r{10, 20, 50, 40, false};
    const shape::Shaped upright = testing_support::ellipse_in(r);
    const shape::Shaped turned = testing_support::ellipse_in(r, 0.3f);
    shape::Shaped box = upright;
    box.is_box = true;
    EXPECT_TRUE(canvas::ring_mark(Pair{r, &upright}).ellipse);
    EXPECT_EQ(canvas::ring_mark(Pair{r, &upright}).rx, 20.0f);
    for (const shape::Shaped* s : std::initializer_list<const shape::Shaped*>{&turned, &box}) {
        const canvas::RingMark m = canvas::ring_mark(Pair{r, s});
        EXPECT_FALSE(m.ellipse);
        EXPECT_EQ(m.rect.left, 10.0f);
        EXPECT_EQ(m.rect.bottom, 40.0f);
    }
}

// Distance from a point to a filled rectangle.
float outside_distance(core::PointF p, core::RectF r) {
    // Inside the rectangle both parts are 0. Beside an edge one part counts, and beyond a corner
    // hypot joins the two.
    const float dx = std::max({r.left - p.x, 0.0f, p.x - r.right});
    const float dy = std::max({r.top - p.y, 0.0f, p.y - r.bottom});
    return std::hypot(dx, dy);
}

TEST(Rings, OrbitPathsKeepTheirDistanceAndRunClockwise) {
    const canvas::RingMark rect = canvas::ring_mark(Pair{Region{100, 50, 200, 120, false}, nullptr});
    const auto path = canvas::orbit_path(rect, 20.0f);
    // Four corner arcs of 17 points each make 68, and the first point repeated at the end closes
    // the path. The straight sides need no points of their own.
    ASSERT_EQ(path.size(), 69u);
    EXPECT_NEAR(path.front().x, 80.0f, 1e-3f);
    EXPECT_NEAR(path.front().y, 50.0f, 1e-3f);
    // Compared exactly, since the path must close without a gap.
    EXPECT_EQ(path.front().x, path.back().x);
    EXPECT_NEAR(path[16].x, 100.0f, 1e-3f);  // the top of the first arc
    EXPECT_NEAR(path[16].y, 30.0f, 1e-3f);
    EXPECT_NEAR(path[17].x, 200.0f, 1e-3f);  // then along the top to the right
    // The corners are arcs, so their points keep the same distance of 20 as the sides do.
    for (const auto& p : path) EXPECT_NEAR(outside_distance(p, rect.rect), 20.0f, 1e-3f);

    struct Case {
        const char* name;
        float rx, ry;
        // There is about one step per pixel, counted as π × (rx + ry): 100 and 50 give 471 steps
        // and one closing point. The steps are held between 64 and 4000.
        std::size_t points;
    } cases[] = {{"tiny", 1, 1, 65}, {"mid", 100, 50, 471 + 1}, {"huge", 1e6f, 1e6f, 4001}};
    for (const Case& k : cases) {
        canvas::RingMark e;
        e.ellipse = true;
        e.cx = 300;
        e.cy = 200;
        // The distance of 10 passed to orbit_path is taken off first, so the path itself gets the
        // radii named in the case.
        e.rx = k.rx - 10;
        e.ry = k.ry - 10;
        const auto ring_path = canvas::orbit_path(e, 10.0f);
        EXPECT_EQ(ring_path.size(), k.points) << k.name;
        // The tolerance grows with the radius, because neighbouring floats near 1e6 are already
        // 0.06 apart.
        EXPECT_NEAR(ring_path.front().x, 300.0f, 1e-3f * std::max(1.0f, k.rx / 100.0f)) << k.name;
        EXPECT_NEAR(ring_path.front().y, 200.0f - k.ry, 1e-2f * std::max(1.0f, k.ry / 1000.0f)) << k.name;
        EXPECT_GT(ring_path[1].x, 300.0f) << k.name;  // clockwise on screen from the top
    }
}

TEST(Rings, OrbitLettersFollowThePathOutsideTheOpening) {
    const Region r{120, 100, 280, 200, false};
    const Pair pairs[] = {{r, nullptr}};
    const auto px = painted(look_of(0), pairs);
    const Extent e = extent_of(px, 400);
    // Without painted pixels the loop below would check nothing.
    ASSERT_GT(e.count, 500);
    // Size trunc(0.12 × 100) = 12, so the path runs 9.6 pixels out; the blocks stay near it.
    const core::RectF box{120, 100, 280, 200};
    for (std::size_t i = 0; i < px.size(); ++i) {
        if (px[i] == canvas::key) continue;
        // Half a pixel is added to measure from the pixel's centre.
        const float x = static_cast<float>(i % 400) + 0.5f, y = static_cast<float>(i / 400) + 0.5f;
        const float d = outside_distance({x, y}, box);
        // The lower limit of 3.6 is above zero, so no letter pixel may touch the opening.
        EXPECT_GT(d, 9.6f - 6.0f);  // a block reaches about 5.2 pixels from its anchor
        EXPECT_LT(d, 9.6f + 6.0f);
    }
}

TEST(Rings, OrbitGoesRoundOnceEveryFifteenSeconds) {
    // The path around a square centred on the canvas is its own point reflection, and half
    // a turn moves every letter to the reflection of its place, turned over.
    const Pair pairs[] = {{Region{150, 100, 250, 200, false}, nullptr}};
    // One copy (eight wide blocks and 22 narrow ones, 302 pixels against a path of 460) fills
    // the whole path, its wide letters on one side.
    Look look = look_of(0, "WWWWWWWWAAAAAAAAAAAAAAAAAAAAAA");
    look.ms = 0;
    const auto at0 = painted(look, pairs);
    look.ms = 15000;
    EXPECT_EQ(painted(look, pairs), at0);
    look.ms = 7500;
    const auto half = painted(look, pairs);
    const auto reflected = [](const std::vector<std::uint32_t>& px) {
        // Reading the buffer backwards turns the picture by half a turn about the canvas centre,
        // which is why the square has to be centred on (200, 150).
        return std::vector<std::uint32_t>(px.rbegin(), px.rend());  // (x, y) to (399 − x, 299 − y)
    };
    // The share of pixels painted in both pictures among those painted in either, from 0 to 1. The
    // max avoids dividing by zero when both are empty.
    const auto overlap = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        int both = 0, any = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            both += a[i] != canvas::key && b[i] != canvas::key;
            any += a[i] != canvas::key || b[i] != canvas::key;
        }
        return static_cast<double>(both) / std::max(any, 1);
    };
    ASSERT_GT(extent_of(at0, 400).count, 500);
    EXPECT_GT(overlap(reflected(at0), half), 0.98);
    // The unturned pictures must differ clearly. With evenly spread letters a half turn could look
    // like no turn at all, and the check above would prove little.
    EXPECT_LT(overlap(at0, half), 0.8);
}

TEST(Rings, OrbitGivesNoMarkWhenTheTextIsLongerThanThePath) {
    // Size 12: "AB • " is 8 + 8 + 3 + 8 + 3 = 30 wide against a path of 2π × 9.6 + 4 ≈ 64;
    // "ABCDEFGH • " is 78.
    const Pair small[] = {{Region{200, 150, 201, 151, false}, nullptr}};
    EXPECT_GT(extent_of(painted(look_of(0, "AB"), small), 400).count, 0);
    // At 78 a single copy exceeds the path of about 64. The mark is then left out as a whole, not
    // cut short or squeezed.
    EXPECT_EQ(extent_of(painted(look_of(0, "ABCDEFGH"), small), 400).count, 0);
    EXPECT_EQ(extent_of(painted(look_of(0, "  "), small), 400).count, 0);
}

TEST(Rings, SameClockSamePixels) {
    shape::Shaped e = testing_support::ellipse_in(Region{60, 60, 160, 180, false});
    const Pair pairs[] = {{Region{60, 60, 160, 180, false}, &e}, {Region{220, 80, 330, 200, false}, nullptr}};
    for (std::uint8_t style : {std::uint8_t{0}, std::uint8_t{1}})
        for (RingEffect fx : {RingEffect::Plain, RingEffect::Rainbow, RingEffect::Neon, RingEffect::Wave}) {
            Look look = look_of(style);
            look.ring_effect = fx;
            look.ms = 123456;
            const auto once = painted(look, pairs);
            EXPECT_EQ(painted(look, pairs), once);
            look.ms = 123456 + 900;
            // The orbit travels under every effect, by 900 / 15000 of a turn here. The viewfinder
            // stands still, so a change is required just for the two effects that depend directly
            // on the clock. Neon may happen to give the same letters at both times.
            if (style == 0 || fx == RingEffect::Rainbow || fx == RingEffect::Wave) {
                EXPECT_NE(painted(look, pairs), once);
            }
        }
}

// The hue is 720 degrees times the place along the mark, plus one turn every 4000 ms. A place of
// 0.25 gives 180 degrees, cyan, and so does 2000 ms at place 0.
TEST(Rings, RainbowAndWaveLetters) {
    Look look = look_of(0);
    look.ring_effect = RingEffect::Rainbow;
    EXPECT_EQ(canvas::letter_paint(look, 0, 0.0f, 20).color, 0xFFFF3C3Cu);   // red
    EXPECT_EQ(canvas::letter_paint(look, 0, 0.25f, 20).color, 0xFF3CFFFFu);  // cyan, half way round
    EXPECT_EQ(canvas::letter_paint(look, 0, 0.5f, 20).color, 0xFFFF3C3Cu);   // twice per mark
    look.ms = 2000;                                                          // half the drift
    EXPECT_EQ(canvas::letter_paint(look, 0, 0.0f, 20).color, 0xFF3CFFFFu);
    EXPECT_FALSE(canvas::letter_paint(look, 0, 0.0f, 20).glow);

    look.ring_effect = RingEffect::Wave;
    look.ms = 0;
    EXPECT_FLOAT_EQ(canvas::letter_paint(look, 0, 0.3f, 20).offset, 0.0f);
    // Each letter lags the one before it by 0.5 in the sine, so letter 3 stands at −1.5. With size
    // 20 the offset is 20 × 0.35 × −0.997 = −6.98.
    EXPECT_NEAR(canvas::letter_paint(look, 3, 0.3f, 20).offset, 20 * std::sin(-1.5f) * 0.35f, 1e-4f);
    EXPECT_EQ(canvas::letter_paint(look, 3, 0.3f, 20).color, ring);
}

TEST(Rings, NeonLettersAreFullOrDimPerStepAndLetter) {
    Look look = look_of(0);
    look.ring_effect = RingEffect::Neon;
    look.ring_color = settings::Rgb{200, 100, 0};
    // 4150 is 50 × 83, the very start of a step, so the 15 ms added below stay within it.
    look.ms = 4150;
    std::set<std::uint32_t> colours, glows;
    int dim = 0;
    for (std::uint32_t i = 0; i < 2000; ++i) {
        const canvas::LetterPaint p = canvas::letter_paint(look, i, 0.5f, 20);
        ASSERT_TRUE(p.glow);
        colours.insert(p.color);
        glows.insert(*p.glow);
        // Counts the dim letters, which must come to between 1 and 10 percent of the 2000.
        dim += p.color == 0xFF5C4A38u;
        // The same step of 83 ms gives the same letter.
        Look later = look;
        later.ms = 4150 + 15;
        EXPECT_EQ(canvas::letter_paint(later, i, 0.5f, 20).color, p.color);
    }
    // The full letter is the ring colour moved 55 percent towards white: 200 + 0.55 × 55 = 230, or
    // 0xE6. The dim letter is 0.4 of that, 92 or 0x5C.
    EXPECT_EQ(colours, (std::set<std::uint32_t>{0xFFE6B98Cu, 0xFF5C4A38u}));
    // The glow keeps the ring colour without the white, (200, 100, 0), and falls to (80, 40, 0)
    // with a dim letter.
    EXPECT_EQ(glows, (std::set<std::uint32_t>{0xFFC86400u, 0xFF502800u}));
    EXPECT_GT(dim, 20);
    EXPECT_LT(dim, 200);
}

// Colours that would key out: every effect's letter colours and glows, and every pixel painted.
TEST(Rings, NoPaintedPixelTakesTheKeyColour) {
    // The first colour is the key itself. The second is harmless at full strength, but dimmed to
    // 0.4 its 3 becomes 1.2, cut to 1, which is the key again.
    for (settings::Rgb colour : {settings::Rgb{1, 0, 1}, settings::Rgb{3, 0, 3}}) {
        for (RingEffect fx : {RingEffect::Plain, RingEffect::Rainbow, RingEffect::Neon, RingEffect::Wave}) {
            Look look = look_of(0);
            look.ring_color = colour;
            look.ring_effect = fx;
            // One pass for each Neon step of 83 ms, so the letters are seen both full and dim.
            for (std::uint32_t ms = 0; ms < 10000; ms += 83)
                for (std::uint32_t i = 0; i < 64; ++i) {
                    look.ms = ms;
                    const canvas::LetterPaint p = canvas::letter_paint(look, i, static_cast<float>(i) / 64.0f, 20);
                    EXPECT_NE(p.color & 0xFFFFFFu, 0x010001u);
                    if (p.glow) {
                        EXPECT_NE(*p.glow & 0xFFFFFFu, 0x010001u);
                    }
                }
            // Letter colours alone do not cover edges and glows mixed while painting, so both
            // styles are painted too and their pixels checked.
            for (std::uint8_t style : {std::uint8_t{0}, std::uint8_t{1}}) {
                look.ring_style = style;
                look.ms = 0;
                const Pair pairs[] = {{Region{100, 100, 200, 180, false}, nullptr}};
                const auto px = painted(look, pairs);
                int marked = 0;
                for (std::uint32_t p : px) {
                    if (p == canvas::key) continue;
                    ++marked;
                    EXPECT_NE(p & 0xFFFFFFu, 0x010001u);
                }
                // Confirms that something was painted, as a blank canvas would pass the loop
                // above.
                EXPECT_GT(marked, 100);
            }
        }
    }
}

// Regions at and beyond the canvas edge, tiny, empty, inverted and huge, with empty, long and
// non-ASCII texts, under both styles and every effect: nothing written inside an opening, no
// key-coloured paint, and (under the sanitiser) no write outside the bitmap.
TEST(Rings, BadRegionsAndTextsStayInBounds) {
    constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t small = std::numeric_limits<std::int32_t>::min();
    const struct {
        const char* name;
        Region region;
    } regions[] = {
        {"at the top left edge", {0, 0, 60, 40, false}},
        {"partly outside bottom right", {170, 120, 260, 200, false}},
        {"wholly outside", {500, 500, 600, 600, false}},
        {"one pixel", {100, 75, 101, 76, false}},
        {"empty", {100, 75, 100, 75, false}},
        {"inverted", {150, 100, 50, 20, false}},
        {"whole canvas", {0, 0, 200, 150, false}},
        {"huge", {small, small, big, big, false}},
        {"huge beyond", {big - 10, big - 10, big, big, false}},
    };
    const std::string long_text(64, 'W');
    const char* texts[] = {"", "censored", long_text.c_str(), "Grüße ✓ 日本 \xff"};
    Canvas c = blocks(200, 150);  // one canvas, so each glyph is made once
    for (const auto& reg : regions) {
        // The ellipse takes its size from the same bad region, so an empty region gives zero radii
        // and an inverted one negative radii.
        shape::Shaped e = testing_support::ellipse_in(reg.region);
        for (bool round : {false, true}) {
            // The second opening is an ordinary one in the middle, so marks around the bad region
            // must also keep out of a neighbour's opening.
            const Pair pairs[] = {{reg.region, round ? &e : nullptr}, {Region{80, 60, 120, 90, false}, nullptr}};
            for (const char* text : texts)
                for (std::uint8_t style : {std::uint8_t{0}, std::uint8_t{1}})
                    for (RingEffect fx : {RingEffect::Plain, RingEffect::Neon, RingEffect::Wave}) {
                        Look look = look_of(style, text);
                        look.ring_effect = fx;
                        // Three times the normal scale makes the letters large enough to run over
                        // the canvas edges and the other opening.
                        look.ring_scale = 3.0f;
                        // The canvas is shared by all combinations, so the marks of the previous
                        // one must be cleared before pixels are judged.
                        c.fill(Region{0, 0, 200, 150, false}, canvas::key);
                        canvas::paint_rings(c, pairs, look);
                        for (int y = 0; y < 150; ++y) {
                            bool covered[200];
                            // Fills one flag per column, starting at column 0, so the array's
                            // length must match the canvas width of 200.
                            shape::covered_row(pairs, y, 0, covered);
                            for (int x = 0; x < 200; ++x) {
                                const std::uint32_t p = c.pixels()[static_cast<std::size_t>(y * 200 + x)];
                                if (covered[x]) {
                                    // A pixel inside an opening must still be the key, whichever
                                    // pair the opening belongs to.
                                    ASSERT_EQ(p, canvas::key) << reg.name << " " << text << " " << x << "," << y;
                                }
                                if (p != canvas::key) {
                                    ASSERT_NE(p & 0xFFFFFFu, 0x010001u) << reg.name;
                                }
                            }
                        }
                    }
        }
    }
}

}  // namespace
