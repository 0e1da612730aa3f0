// Ring marks with real GDI fonts: the Orbit letters and Viewfinder text have ink, stay out of
// the openings, and a picture of each style and effect goes into the build tree.
#include <gtest/gtest.h>

#include <string>

#include "canvas/cover.hpp"
#include "support/png.hpp"
#include "canvas/rings.hpp"
#include "canvas/rings_fixture.hpp"

namespace {

using canvas::Look;
using canvas::Pair;
using canvas::Region;
using canvas::RingEffect;

// Paints both ring styles with all four effects around a plain rectangle and an ellipse, then
// walks the canvas row by row. Pixels that the pairs cover must still hold the key, so no ink has
// entered an opening. The remaining painted pixels are counted as ink, and each combination is
// saved as a picture once its checks have passed.
TEST(RingsWin, PicturesOfEveryStyleAndEffect) {
    const Region box{60, 70, 220, 190, false};
    const Region round{300, 60, 440, 200, false};
    const shape::Shaped ellipse = testing_support::ellipse_in(round);
    const Pair pairs[] = {{box, nullptr}, {round, &ellipse}};
    const char* styles[] = {"orbit", "viewfinder"};
    const char* effects[] = {"plain", "rainbow", "neon", "wave"};
    for (std::uint8_t style = 0; style < 2; ++style)
        for (std::uint8_t fx = 0; fx < 4; ++fx) {
            canvas::Canvas c = testing_support::make_canvas(500, 260);
            Look look;
            look.ring_style = style;
            look.ring_text = " Censored ";
            look.ring_color = settings::Rgb{0x30, 0xE0, 0xFF};
            look.ring_effect = static_cast<RingEffect>(fx);
            look.border = canvas::Border::Solid;
            look.border_width = 4;
            look.ms = 2600;
            canvas::paint_rings(c, pairs, look);
            int inked = 0;
            for (int y = 0; y < c.height(); ++y) {
                bool covered[500];
                // The array's length tells covered_row how many pixels to answer for, so it must
                // equal the canvas width of 500.
                shape::covered_row(pairs, y, 0, covered);
                for (int x = 0; x < c.width(); ++x) {
                    const std::uint32_t p = c.pixels()[static_cast<std::size_t>(y * c.width() + x)];
                    if (covered[x]) {
                        ASSERT_EQ(p, canvas::key) << x << "," << y;
                    }
                    if (p == canvas::key) continue;
                    ++inked;
                    // Alpha is masked off because a pixel that matches the key colour in red,
                    // green and blue alone would pass the full comparison above.
                    ASSERT_NE(p & 0xFFFFFFu, 0x010001u);
                }
            }
            EXPECT_GT(inked, 1000) << styles[style] << " " << effects[fx];
            testing_support::save_png(c, std::string("ring_") + styles[style] + "_" + effects[fx]);
        }
}

}  // namespace
