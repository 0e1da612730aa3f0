// Outlines of each border kind around shapes, and the pictures of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <string>

#include "support/border_look.hpp"
#include "canvas/canvas.hpp"
#include "canvas/cover.hpp"
#include "support/guarded_view.hpp"
#include "canvas/outline.hpp"
#include "support/png.hpp"
#include "canvas/shape_fill.hpp"
#include "canvas/shape_fixture.hpp"

namespace {

using canvas::Border;
using canvas::Pair;
using canvas::Region;
using shape::Shaped;
using testing_support::GuardedView;
using testing_support::border_look;

// The glitch frame's two ghosts have fixed colours of their own, apart from the border colour in
// the look.
constexpr std::uint32_t cyan = 0xFF00E5FFu;
constexpr std::uint32_t pink = 0xFFFF2D6Fu;

using testing_support::ellipse;

using testing_support::covered;

// The thickness of the painted band to the right of a plain rectangle on its middle row.
int band_right_of(GuardedView& g, const Region& r) {
    const int y = (r.top + r.bottom) / 2;
    int n = 0;
    // Counts up to the first key pixel or the edge of the view. The view must therefore be wider
    // than the band, and a gap in the band would end the count early.
    for (int x = r.right; x < g.width() && g.at(x, y) != canvas::key; ++x) ++n;
    return n;
}

// Solid width 0 still paints one pixel, and a width of 300 is held to 256. Hazard 5 doubles to 10,
// while hazard 2 gives 6 rather than 4.
TEST(Outline, BandThicknessByKind) {
    struct Case {
        const char* name;
        Border border;
        std::uint32_t width;
        int band;
    };
    const Case cases[] = {
        {"none", Border::None, 5, 0},          {"solid width 0", Border::Solid, 0, 1},
        {"solid", Border::Solid, 3, 3},        {"hazard width 2", Border::Hazard, 2, 6},
        {"hazard width 5", Border::Hazard, 5, 10}, {"torn paper width 2", Border::TornPaper, 2, 5},
        {"rainbow", Border::Rainbow, 4, 4},    {"huge width", Border::Solid, 300, 256},
    };
    for (const Case& c : cases) {
        // 700 columns leave room for the widest band, 40 + 256 = 296. With 60 rows that same band
        // runs past the top and bottom, which puts the fence to use.
        GuardedView g(700, 60);
        const Region r{20, 20, 40, 40, false};
        const Pair pairs[] = {{r, nullptr}};
        shape::outline(g.view(), pairs, r, border_look(c.border, c.width));
        EXPECT_EQ(band_right_of(g, r), c.band) << c.name;
        EXPECT_TRUE(g.fence_intact()) << c.name;
    }
}

// Around an ellipse the band is every uncovered pixel within the width of a covered one (a
// square neighbourhood), and nothing else.
TEST(Outline, SolidBandHugsTheEllipse) {
    GuardedView g(60, 50);
    // The fractional centre keeps the ellipse from being symmetric on the pixel grid, so a band
    // shifted by one pixel would show.
    const Shaped e = ellipse(30.4f, 24.8f, 14.0f, 9.5f);
    const Pair pairs[] = {{{16, 15, 45, 35, false}, &e}};
    shape::outline(g.view(), pairs, pairs[0].region, border_look(Border::Solid, 3));
    int painted = 0;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 60; ++x) {
            bool near = false;
            for (int dy = -3; dy <= 3 && !near; ++dy) {
                for (int dx = -3; dx <= 3 && !near; ++dx) near = covered(pairs, x + dx, y + dy);
            }
            const bool band = near && !covered(pairs, x, y);
            ASSERT_EQ(g.at(x, y), band ? 0xFFFFFFFFu : canvas::key) << x << "," << y;
            painted += band;
        }
    }
    // If the ellipse covered nothing, the loops above would expect an empty view and pass, so the
    // band must also have a fair number of pixels.
    EXPECT_GT(painted, 100);
}

TEST(Outline, GlitchGhostsSitAtTheirOffsetsAndNeverInsideTheShape) {
    // A background other than the key shows whether a pixel inside the shape was touched, even if
    // it was reset to the key.
    GuardedView g(100, 100, 0xFF123456u);
    const Region r{40, 40, 60, 60, false};
    const Pair pairs[] = {{r, nullptr}};
    for (std::uint32_t ms : {0u, 129u}) {
        shape::outline(g.view(), pairs, r, border_look(Border::GlitchFrame, 4, ms));
        // Start values outside the view, so a ghost that is not painted at all fails the checks
        // below.
        int cx0 = 1000, cy0 = 1000, px0 = 1000, py1 = -1;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (g.at(x, y) == cyan) cx0 = std::min(cx0, x), cy0 = std::min(cy0, y);
                if (g.at(x, y) == pink) px0 = std::min(px0, x), py1 = std::max(py1, y);
                // The ghosts do reach over the shape: the right side of the band, 60..63, lands on
                // 55..58 when moved by −5. Those pixels must be left out, not painted.
                if (x >= 40 && x < 60 && y >= 40 && y < 60) {
                    ASSERT_EQ(g.at(x, y), 0xFF123456u) << x << "," << y;
                }
            }
        }
        // The band spans 36..63; cyan is moved by (-5, 4) and pink by (-5, 5).
        EXPECT_EQ(cx0, 36 - 5);
        EXPECT_EQ(cy0, 36 + 4);
        EXPECT_EQ(px0, 36 - 5);
        EXPECT_EQ(py1, 63 + 5);
    }
}

TEST(Outline, KeyColouredBorderStaysVisible) {
    for (Border b : {Border::Solid, Border::GlitchFrame}) {
        GuardedView g(40, 40);
        const Region r{10, 10, 30, 30, false};
        const Pair pairs[] = {{r, nullptr}};
        canvas::Look look = border_look(b, 2);
        // This is the key colour itself. Painted as it is, the border would turn transparent, so
        // blue is raised by one to 0x010002.
        look.border_color = {1, 0, 1};
        shape::outline(g.view(), pairs, r, look);
        EXPECT_EQ(g.at(31, 20), 0xFF010002u);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                if (g.at(x, y) != canvas::key) {
                    // Compared without alpha, since a pixel can differ from the key in alpha alone
                    // and still carry the key colour.
                    EXPECT_NE(g.at(x, y) & 0xFFFFFFu, 0x010001u);
                }
            }
        }
    }
}

TEST(Outline, RainbowTakesOneHueFromTheClock) {
    GuardedView g(40, 40);
    const Region r{10, 10, 30, 30, false};
    const Pair pairs[] = {{r, nullptr}};
    // A degree of hue lasts 12 ms, so 1440 ms is 120 degrees and the added 360 × 12 is one whole
    // turn that changes nothing.
    shape::outline(g.view(), pairs, r, border_look(Border::Rainbow, 2, 1440 + 360 * 12));
    EXPECT_EQ(g.at(31, 20), 0xFF0AFF0Au);  // hue 120 degrees
    // A second point, above the rectangle instead of beside it, shows that the hue does not vary
    // along the border.
    EXPECT_EQ(g.at(12, 8), 0xFF0AFF0Au);
}

// The fourth region ends at the largest 32-bit value, where adding the band to its right edge in
// 32 bits would overflow. The last one is inverted.
TEST(Outline, RegionsNearOrPastTheEdgeStayInTheView) {
    const Region regions[] = {{-5, -5, 8, 8, false},
                              {35, 30, 80, 90, false},
                              {-500, -500, -400, -400, false},
                              {std::numeric_limits<std::int32_t>::max() - 3, 0,
                               std::numeric_limits<std::int32_t>::max(), 10, false},
                              {20, 20, 10, 10, false}};
    for (Border b : {Border::Solid, Border::Hazard, Border::TornPaper, Border::Rainbow,
                     Border::GlitchFrame}) {
        GuardedView g(40, 40);
        for (const Region& r : regions) {
            const Pair pairs[] = {{r, nullptr}};
            shape::outline(g.view(), pairs, r, border_look(b, 300, 777));
        }
        EXPECT_TRUE(g.fence_intact());
    }
}

// Pictures: every border kind as an outline around an ellipse, a turned box and a cut bar.
TEST(Outline, Pictures) {
    const std::pair<Border, const char*> kinds[] = {
        {Border::Solid, "solid"},         {Border::Hazard, "hazard"},
        {Border::TornPaper, "torn_paper"}, {Border::Rainbow, "rainbow"},
        {Border::GlitchFrame, "glitch_frame"}};
    for (auto [border, name] : kinds) {
        auto made = canvas::Canvas::create(320, 160);
        ASSERT_TRUE(made.has_value());
        canvas::Canvas c = std::move(*made);
        // The pairs hold pointers to these shapes, so they are named variables that live until the
        // last outline is drawn.
        Shaped round = ellipse(70, 80, 50, 38);
        Shaped turned;
        turned.cx = 170;
        turned.cy = 80;
        turned.rx = 36;
        turned.ry = 16;
        turned.angle = 0.6f;
        turned.is_box = true;
        Shaped bar = ellipse(260, 80, 45, 20);
        bar.angle = -0.4f;
        bar.cut = {1, 0.0f, 1.0f, 85.0f};
        const Pair pairs[] = {{{20, 42, 120, 118, false}, &round},
                              {{130, 50, 210, 110, false}, &turned},
                              {{215, 55, 305, 105, false}, &bar}};
        // Three separate passes, because a band reaches past its own region. An outline drawn
        // before its neighbours are filled and keyed could be painted over or erased by them.
        for (const Pair& p : pairs) canvas::fill(c.view(), p.region, 0xFF3050A0u);
        for (const Pair& p : pairs) shape::key_cover(c.view(), pairs, p.region, false);
        for (const Pair& p : pairs) shape::outline(c.view(), pairs, p.region, border_look(border, 4, 500));
        testing_support::save_png(c, std::string("outline_") + name);
        // The painted shapes survive, the corners of their rectangles are keyed again.
        EXPECT_EQ(c.pixels()[80 * 320 + 70], 0xFF3050A0u);
        EXPECT_EQ(c.pixels()[42 * 320 + 20], canvas::key) << name;
    }
}

}  // namespace
