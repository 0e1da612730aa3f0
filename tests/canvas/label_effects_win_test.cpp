// Label effects with real GDI fonts: the Plain label drawn by GDI stays off the key and opaque,
// and pictures of every effect in a box and along a bar.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/canvas_fixture.hpp"
#include "canvas/label_effects.hpp"
#include "support/png.hpp"
#include "canvas/shaped.hpp"

namespace {

using canvas::Canvas;
using canvas::Look;
using canvas::Region;
using canvas::TextEffect;

using testing_support::make;


// These tests draw labels with real fonts and check the pixels that come out. The first compares
// the canvas with a copy taken before box_label and examines each changed pixel's colour, alpha
// and place. The second draws each effect with both box_label and bar_label on one canvas, checks
// that text blending made no near-copies of the key, and saves a picture to look at.
TEST(LabelEffectsWin, PlainThroughGdiIsOpaqueOffTheKeyAndInsideTheRegion) {
    // Pixelate draws white text without a plate, Hazard black text on an amber one, so text is
    // blended both with the bare canvas and with a plate.
    for (const canvas::Style style : {canvas::Style::Pixelate, canvas::Style::Hazard}) {
        Canvas c = make(300, 160);
        const Region region{20, 20, 280, 140};
        const std::vector<std::uint32_t> before(c.pixels().begin(), c.pixels().end());
        Look look;
        look.text = "Hello \xC3\xA9t\xC3\xA9";
        look.style = style;
        canvas::box_label(c, look, region, region);
        std::size_t text = 0;
        for (std::int32_t y = 0; y < c.height(); ++y) {
            for (std::int32_t x = 0; x < c.width(); ++x) {
                const std::uint32_t p = c.pixels()[static_cast<std::size_t>(y * c.width() + x)];
                if (p == before[static_cast<std::size_t>(y * c.width() + x)]) continue;
                ASSERT_NE(p & 0xFFFFFFu, canvas::key & 0xFFFFFFu);
                // GDI text drawing does not keep alpha, so changed pixels must have it set back to
                // 255.
                ASSERT_EQ(p >> 24, 0xFFu) << x << "," << y;
                ASSERT_TRUE(x >= region.left && x < region.right && y >= region.top && y < region.bottom);
                // Only pixels at the full label colour count, not smoothed edges or the plate.
                if (p == canvas::label_color(look)) ++text;
            }
        }
        EXPECT_GT(text, 50u);
        // A filled font cache shows that the text really went through GDI fonts.
        EXPECT_EQ(c.glyph_fonts.empty(), false);
    }
}

TEST(LabelEffectsWin, PicturesOfEveryEffect) {
    struct Case {
        const char* name;
        TextEffect effect;
        canvas::Style style;
        std::uint32_t ms;
    };
    // The times catch moving effects on their way: 333 ms starts glitch step 3, and 1000 ms falls
    // within the Decode reveal.
    const Case cases[] = {
        {"plain", TextEffect::Plain, canvas::Style::Pixelate, 0},
        {"plain_hazard", TextEffect::Plain, canvas::Style::Hazard, 0},
        {"glitch", TextEffect::Glitch, canvas::Style::Static, 333},
        {"ticker", TextEffect::Ticker, canvas::Style::Pixelate, 700},
        {"watermark", TextEffect::Watermark, canvas::Style::Pixelate, 0},
        {"decode", TextEffect::Decode, canvas::Style::Black, 1000},
    };
    // The ticker joins both texts, while `text` serves the other effects.
    const std::vector<std::string> texts{"CENSORED", "PRIVATE"};
    for (const Case& k : cases) {
        Canvas c = make(480, 300);
        const Region region{20, 20, 460, 150};
        // The values follow the order of the struct's members: cut, region, centre, half-length
        // and half-thickness, angle, is_box. The centre (240, 230) is the middle of the region.
        const shape::Shaped bar{{1, 0.0f, -1.0f, 0.0f},
                                {40, 170, 440, 290},
                                240.0f,
                                230.0f,
                                190.0f,
                                40.0f,
                                0.12f,
                                true};
        c.fill(region, 0xFF405060u);
        c.fill(bar.region, 0xFF604050u);
        Look look;
        look.text = "CENSORED";
        look.texts = texts;
        look.text_effect = k.effect;
        look.style = k.style;
        look.ms = k.ms;
        canvas::box_label(c, look, region, region);
        canvas::bar_label(c, look, {bar.region, &bar}, {});
        // The RGB value 0x010001 may occur only where the whole pixel, alpha included, equals the
        // key.
        for (const std::uint32_t p : c.pixels())
            ASSERT_TRUE(p == canvas::key || (p & 0xFFFFFFu) != 0x010001u);
        testing_support::save_png(c, std::string("effect_") + k.name);
    }
}

}  // namespace
