// The six border kinds around plain regions: widths, reach, colours and clipping, and
// pictures of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "support/border_look.hpp"
#include "canvas/borders.hpp"
#include "canvas/canvas.hpp"
#include "support/guarded_view.hpp"
#include "support/png.hpp"

namespace {

using canvas::Border;
using canvas::Region;
using testing_support::GuardedView;
using testing_support::border_look;

// Tests compare painted pixels with these values exactly, alpha included. Cyan and pink tell the
// two GlitchFrame ghosts apart, and amber is the bright Hazard stripe.
constexpr std::uint32_t cyan = 0xFF00E5FFu;
constexpr std::uint32_t pink = 0xFFFF2D6Fu;
constexpr std::uint32_t amber = 0xFFFFCC00u;

// Painted pixels to the right of the region on its middle row, and above it on its middle
// column.
std::pair<int, int> band_sizes(GuardedView& g, const Region& r) {
    // Right and bottom edges are exclusive, so the first pixel outside on the right is x =
    // r.right, while above the region it is r.top - 1. Each walk stops at the first key pixel or
    // at the canvas edge, so a gap in the band would end the count early.
    int right = 0, above = 0;
    for (int x = r.right; x < g.width() && g.at(x, (r.top + r.bottom) / 2) != canvas::key; ++x) ++right;
    for (int y = r.top - 1; y >= 0 && g.at((r.left + r.right) / 2, y) != canvas::key; --y) ++above;
    return {right, above};
}

// Solid widths are held to 1..256. Hazard gives twice the width but at least 6, so width 2 gives 6
// and width 4 gives 8. At width 3 the others add a fixed amount: 3 + 8 for TornPaper, 3 + 3 for
// Rainbow and 3 + 10 for GlitchFrame. A value outside the enum reaches 0, as None does.
TEST(Borders, ReachPerKind) {
    struct Case {
        Border kind;
        std::uint32_t width;
        std::int32_t reach;
    };
    const Case cases[] = {
        {Border::None, 5, 0},       {Border::Solid, 0, 1},       {Border::Solid, 300, 256},
        {Border::Hazard, 2, 6},     {Border::Hazard, 4, 8},      {Border::TornPaper, 3, 11},
        {Border::Rainbow, 3, 6},    {Border::GlitchFrame, 3, 13}, {static_cast<Border>(9), 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canvas::border_reach(c.kind, c.width), c.reach)
            << static_cast<int>(c.kind) << " width " << c.width;
    }
}

TEST(Borders, BandWidths) {
    struct Case {
        const char* name;
        Border kind;
        std::uint32_t width;
        int band;
    };
    // Rainbow's 5 is the width of 2 plus a 3-pixel glow. GlitchFrame's 5 is the main band alone,
    // although its reach is larger because of the ghosts.
    const Case cases[] = {
        {"solid width 0", Border::Solid, 0, 1},   {"solid width 300", Border::Solid, 300, 256},
        {"hazard width 1", Border::Hazard, 1, 6}, {"hazard width 3", Border::Hazard, 3, 6},
        {"hazard width 4", Border::Hazard, 4, 8}, {"rainbow width 2", Border::Rainbow, 2, 5},
        {"glitch width 5", Border::GlitchFrame, 5, 5},
    };
    for (const Case& c : cases) {
        // The canvas must hold the widest band in full, or the walk would end at the edge instead
        // of at a key pixel. With 256 pixels around 300..340, the band runs from 44 to 596, well
        // inside 700.
        GuardedView g(700, 700);
        const Region r{300, 300, 340, 340, false};
        canvas::Look look = border_look(c.kind, c.width);
        canvas::draw_border(g.view(), r, look);
        if (c.kind == Border::GlitchFrame) {
            // Only the border-coloured band counts; the ghosts are elsewhere.
            int n = 0;
            // This loop has no bound of its own. It ends at the first pixel that is not white, so
            // the band has to finish before the canvas does.
            for (int x = 340; g.at(x, 320) == 0xFFFFFFFFu; ++x) ++n;
            EXPECT_EQ(n, c.band) << c.name;
        } else {
            EXPECT_EQ(band_sizes(g, r), std::pair(c.band, c.band)) << c.name;
        }
        // The region itself is left alone, except by the ghosts that its style paints over.
        for (int y = 300; y < 340 && c.kind != Border::GlitchFrame; ++y) {
            for (int x = 300; x < 340; ++x) ASSERT_EQ(g.at(x, y), canvas::key) << c.name;
        }
        EXPECT_TRUE(g.fence_intact()) << c.name;
    }
}

TEST(Borders, NoneDrawsNothing) {
    GuardedView g(50, 50);
    canvas::draw_border(g.view(), {10, 10, 20, 20, false}, border_look(Border::None, 5));
    // An enum value with no matching kind must draw nothing, just like None.
    canvas::draw_border(g.view(), {10, 10, 20, 20, false}, border_look(static_cast<Border>(77), 5));
    EXPECT_EQ(g.count_not(canvas::key), 0);
}

// Width 3 gives a 6-pixel band, so the frame spans 14..45 around a region of 20..39. The stripe
// depends on canvas coordinates and not on the region's corner, so a moving region slides over a
// still pattern. At (14, 14) the sum 28 has bit 8 set and is amber; at (14, 18) the sum 32 has not
// and is black.
TEST(Borders, HazardStripesAreAnchoredToTheCanvas) {
    GuardedView g(60, 60);
    canvas::draw_border(g.view(), {20, 20, 40, 40, false}, border_look(Border::Hazard, 3));
    for (int y = 14; y < 46; ++y) {
        for (int x = 14; x < 46; ++x) {
            if (x >= 20 && x < 40 && y >= 20 && y < 40) continue;
            ASSERT_EQ(g.at(x, y), ((x + y) & 8) ? amber : canvas::opaque_black) << x << "," << y;
        }
    }
    // The loop above looks only inside the 32 by 32 frame; this count shows that nothing was
    // painted beyond it.
    EXPECT_EQ(g.count_not(canvas::key), 32 * 32 - 20 * 20);
}

TEST(Borders, ClippedAtTheCanvasEdgeAndOutsideIt) {
    // The last region spans nearly the whole 32-bit range, so its width, or its left edge moved
    // out by the band, does not fit in an int.
    const Region regions[] = {
        {0, 0, 10, 10, false},         // touching the corner
        {-30, 5, -2, 15, false},       // wholly left of the canvas, band reaching in
        {-500, -500, -400, -400, false},  // far outside
        {45, 45, 90, 90, false},       // past the far corner
        {20, 20, 10, 10, false},       // inverted
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
         std::numeric_limits<std::int32_t>::max(), 3, false},
    };
    for (Border b : {Border::Solid, Border::Hazard, Border::TornPaper, Border::Rainbow,
                     Border::GlitchFrame}) {
        for (std::uint32_t width : {0u, 7u, 300u}) {
            GuardedView g(50, 50);
            // All the regions go onto one view because only writes outside the canvas matter here,
            // not the picture.
            for (const Region& r : regions) canvas::draw_border(g.view(), r, border_look(b, width, 999));
            EXPECT_TRUE(g.fence_intact()) << static_cast<int>(b) << " " << width;
        }
    }
    // The part of a band that falls inside the canvas is drawn.
    GuardedView g(50, 50);
    canvas::draw_border(g.view(), {-30, 5, -2, 15, false}, border_look(Border::Solid, 4));
    // The band covers x from -2 to 1 and y from 1 to 18, which leaves columns 0 and 1 on the
    // canvas, each 18 pixels tall.
    EXPECT_EQ(g.count_not(canvas::key), 2 * 18);
    EXPECT_EQ(g.at(1, 10), 0xFFFFFFFFu);
}

TEST(Borders, TornPaperDepthLimitsAndFixedTexture) {
    const std::uint32_t w = 5;
    // For width 5 these are 5 and 11. Up to 5 pixels out the paper must be solid, beyond 11 there
    // must be none, and in between the torn edge may go either way.
    const float least = w * 0.6f + 2.0f, most = w * 0.6f + 8.0f;
    GuardedView first(200, 200);
    const Region r{50, 60, 150, 140, false};
    canvas::draw_border(first.view(), r, border_look(Border::TornPaper, w, 0));
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Distance outside the region, counted as the larger of the two axes: 1 for the first
            // pixel beyond an edge (x = 49 or x = 150 here), and 0 or less inside.
            const int d = std::max({r.left - x, x - (r.right - 1), r.top - y, y - (r.bottom - 1)});
            const std::uint32_t p = first.at(x, y);
            if (d < 1) {
                ASSERT_EQ(p, canvas::key);
            } else if (d <= least) {
                ASSERT_NE(p, canvas::key) << x << "," << y;
            } else if (d > most) {
                ASSERT_EQ(p, canvas::key) << x << "," << y;
            }
            if (p != canvas::key) {
                // Pixels hold blue in the low byte, then green, then red. The paper is a warm
                // off-white whose green is 8 above its blue, and the tight ranges catch any
                // blending with the key.
                const std::uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, red = (p >> 16) & 0xFF;
                ASSERT_TRUE(b >= 220 && b <= 232 && g == b + 8 && red >= 232 && red <= 238);
            }
        }
    }
    // The same border at a much later time must match pixel for pixel, since paper that changed
    // with the clock would flicker.
    GuardedView later(200, 200);
    canvas::draw_border(later.view(), r, border_look(Border::TornPaper, w, 123456));
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) ASSERT_EQ(first.at(x, y), later.at(x, y));
    }
}

TEST(Borders, RainbowCornerGlowAndFullBand) {
    GuardedView g(80, 80);
    const Region r{20, 20, 60, 60, false};
    // Width 4 plus the 3-pixel glow puts the frame at 13..66, so the corner (13, 13) is 7 pixels
    // out, on the last ring of the glow.
    canvas::draw_border(g.view(), r, border_look(Border::Rainbow, 4, 0));
    // Frame corner (13, 13): hue 0 (255, 10, 10) lit by the full highlight to (255, 218, 218),
    // then at 35 %.
    EXPECT_EQ(g.at(13, 13), 0xFF594C4Cu);
    for (int y = 13; y < 67; ++y) {
        for (int x = 13; x < 67; ++x) {
            const int d = std::max({r.left - x, x - (r.right - 1), r.top - y, y - (r.bottom - 1)});
            if (d < 1) continue;
            const std::uint32_t p = g.at(x, y);
            const std::uint32_t top =
                std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF});
            if (d <= 4) {
                ASSERT_EQ(top, 255u) << x << "," << y;  // a hue always has a full channel
            } else {
                // 35 % of 255 is 89.25, which truncates to 89, so a glow pixel's brightest channel
                // cannot exceed it.
                ASSERT_LE(top, 89u) << x << "," << y;   // the glow ring
            }
        }
    }
}

// Ghost offsets per 130 ms step: each ghost's visible pixels must all lie on one band moved
// by lo..hi pixels (either way) along each axis. Pink, drawn later, may hide cyan entirely.
TEST(Borders, GlitchGhostsHoldForAStepAndStayWithinTheirOffsets) {
    // There are 100 pixels of free canvas on every side, so a 20-pixel band moved by 10 is never
    // clipped and the ghosts can be measured whole.
    const Region r{100, 100, 200, 180, false};
    int cyan_seen = 0;
    for (std::uint32_t w : {4u, 20u}) {
        const int half = static_cast<int>(w) / 2;
        // The smallest shift allowed on each axis. Width 4 gives 2 + 2 = 4, so shifts of 4..10
        // pass. Width 20 gives 8 + 2 = 10, so only exactly 10 either way is accepted.
        const int lo = std::min(half, 8) + 2;
        for (std::uint32_t step = 0; step < 12; ++step) {
            GuardedView a(300, 280), b(300, 280);
            // The two views are painted at the first and the last millisecond of the same step,
            // and the comparison at the end of the loop requires them to be identical.
            canvas::draw_border(a.view(), r, border_look(Border::GlitchFrame, w, step * 130));
            canvas::draw_border(b.view(), r, border_look(Border::GlitchFrame, w, step * 130 + 129));
            for (std::uint32_t ghost : {cyan, pink}) {
                bool found = false;
                // The offset is not known to the test, so it tries each candidate and accepts one
                // that explains every visible pixel of that ghost.
                for (int dy = -10; dy <= 10 && !found; ++dy) {
                    for (int dx = -10; dx <= 10 && !found; ++dx) {
                        if (std::abs(dx) < lo || std::abs(dy) < lo) continue;
                        bool all = true;
                        int count = 0;
                        for (int y = 0; y < 280 && all; ++y) {
                            for (int x = 0; x < 300 && all; ++x) {
                                // Only pixels that show the ghost's colour are judged. Parts
                                // hidden under the main band or the other ghost say nothing about
                                // the offset, so their absence must not reject a candidate.
                                if (a.at(x, y) != ghost) continue;
                                ++count;
                                // The same outside distance as in the torn paper test, measured
                                // from the region moved by (dx, dy). A ghost pixel has to lie 1 to
                                // w pixels out.
                                const int d = std::max({r.left + dx - x, x - (r.right - 1 + dx),
                                                        r.top + dy - y, y - (r.bottom - 1 + dy)});
                                all = d >= 1 && d <= static_cast<int>(w);
                            }
                        }
                        // With no pixels of the colour, every candidate would fit. That is
                        // accepted for cyan, which pink may cover, but pink is drawn later and
                        // must be seen.
                        found = all && (count > 0 || ghost == cyan);
                        if (found && ghost == cyan && count > 0) ++cyan_seen;
                    }
                }
                EXPECT_TRUE(found) << "width " << w << " step " << step << " " << std::hex << ghost;
            }
            for (int y = 0; y < 280; ++y) {
                for (int x = 0; x < 300; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y));
            }
        }
    }
    // Two widths with 12 steps make 24 frames, so cyan has to be visible in more than half.
    // Without this, a cyan ghost that was never drawn would pass.
    EXPECT_GT(cyan_seen, 12);
}

TEST(Borders, KeyColouredBorderStaysVisible) {
    for (Border kind : {Border::Solid, Border::GlitchFrame}) {
        GuardedView g(60, 60);
        canvas::Look look = border_look(kind, 3);
        // This is the key's own colour. Painted unchanged it would be transparent, so blue is
        // raised by one and the band shows as 0xFF010002.
        look.border_color = {1, 0, 1};
        canvas::draw_border(g.view(), {20, 20, 40, 40, false}, look);
        EXPECT_EQ(g.at(41, 30), 0xFF010002u);
    }
    // No kind leaves an opaque key-coloured pixel on a canvas full of the key.
    for (Border kind : {Border::Solid, Border::Hazard, Border::TornPaper, Border::Rainbow,
                        Border::GlitchFrame}) {
        GuardedView g(60, 60);
        canvas::Look look = border_look(kind, 3, 4321);
        look.border_color = {1, 0, 1};
        canvas::draw_border(g.view(), {20, 20, 40, 40, false}, look);
        EXPECT_GT(g.count_not(canvas::key), 0);
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                const std::uint32_t p = g.at(x, y);
                if (p != canvas::key) {
                    // Only the colour bits are compared, so a painted pixel with the key's colour
                    // fails whatever its alpha is.
                    ASSERT_NE(p & 0xFFFFFFu, 0x010001u);
                }
            }
        }
    }
}

TEST(Borders, Pictures) {
    const std::pair<Border, const char*> kinds[] = {
        {Border::Solid, "solid"},          {Border::Hazard, "hazard"},
        {Border::TornPaper, "torn_paper"}, {Border::Rainbow, "rainbow"},
        {Border::GlitchFrame, "glitch_frame"}};
    for (auto [kind, name] : kinds) {
        for (std::uint32_t width : {2u, 8u}) {
            auto made = canvas::Canvas::create(240, 150);
            ASSERT_TRUE(made.has_value());
            canvas::Canvas c = std::move(*made);
            canvas::Look look = border_look(kind, width, 700);
            look.border_color = {40, 200, 255};
            const Region regions[] = {{30, 30, 110, 120, false}, {150, 40, 215, 95, false},
                                      {200, 110, 260, 170, false}};
            for (const Region& r : regions) canvas::draw_border(c.view(), r, look);
            // The regions are filled after all the borders are drawn, so grey hides any ghost or
            // neighbouring band that fell inside a region. The pixel checked below, (70, 75), lies
            // in the first one.
            for (const Region& r : regions) c.fill(r, 0xFF404040u);
            testing_support::save_png(c, std::string("border_") + name + "_" +
                                             std::to_string(width));
            EXPECT_EQ(c.pixels()[75 * 240 + 70], 0xFF404040u);
        }
    }
}

}  // namespace
