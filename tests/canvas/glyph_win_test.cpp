// Glyphs from real GDI fonts (under Wine the font is whatever stands in for the label font):
// their masks, metrics and cache, measuring, and pictures of a few laid-out labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "canvas/canvas_fixture.hpp"
#include "canvas/canvas.hpp"
#include "support/png.hpp"

namespace {

using canvas::Canvas;
using canvas::Region;

using testing_support::make;

// These tests ask a small canvas for glyphs by character and height and check the masks, metrics
// and caches that come back. Each test makes its own canvas, so glyph_fonts and glyphs hold only
// what that test asked for. The last test joins the steps: layout_kept picks a size and lines,
// slots places the characters along a line, glyph supplies the masks, and blit_glyph draws them
// turned. It then scans the pixels and saves a picture.
TEST(GlyphWin, LettersHaveInkWithinTheirHeight) {
    Canvas c = make(16, 16);
    for (std::uint32_t ch : {std::uint32_t{'A'}, std::uint32_t{'g'}, 0xE9u, 0xDFu}) {
        const auto g = c.glyph(ch, 32);
        ASSERT_TRUE(g);
        ASSERT_TRUE(g->has_ink()) << ch;
        EXPECT_LE(g->box_w, 40u) << ch;
        EXPECT_LE(g->box_h, 40u) << ch;
        EXPECT_GT(g->advance, 0) << ch;
        EXPECT_GT(g->origin_y, 0) << ch;
        ASSERT_EQ(g->mask.size(), std::size_t{g->box_w} * g->box_h);
        // The glow has ten more columns and rows than the mask: a 20 × 24 box has 480 mask entries
        // and 30 × 34 = 1020 glow entries.
        ASSERT_EQ(g->glow.size(), std::size_t{g->box_w + 10} * (g->box_h + 10));
        EXPECT_EQ(*std::max_element(g->mask.begin(), g->mask.end()), 64) << ch;
        EXPECT_LE(*std::max_element(g->glow.begin(), g->glow.end()), 44) << ch;
    }
    // 'g' reaches below the baseline, 'A' does not.
    EXPECT_GT(static_cast<std::int32_t>(c.glyph('g', 32)->box_h), c.glyph('g', 32)->origin_y);
    // origin_y counts rows from the box's top down to the baseline, and one row of slack is
    // allowed: origin_y 23 with box_h 24 still passes.
    EXPECT_LE(static_cast<std::int32_t>(c.glyph('A', 32)->box_h), c.glyph('A', 32)->origin_y + 1);
}

TEST(GlyphWin, OneFontPerHeightAndOneGlyphPerCharacter) {
    Canvas c = make(16, 16);
    const auto a = c.glyph('A', 24);
    // Comparing pointers shows that the second request returns the kept glyph, not an equal new
    // one.
    EXPECT_EQ(c.glyph('A', 24).get(), a.get());
    EXPECT_EQ(c.glyph_fonts.size(), 1u);
    c.glyph('B', 24);
    EXPECT_EQ(c.glyph_fonts.size(), 1u);
    const auto taller = c.glyph('A', 48);
    EXPECT_EQ(c.glyph_fonts.size(), 2u);
    EXPECT_GT(taller->box_h, a->box_h);
    // The three are 'A' at 24, 'B' at 24 and 'A' at 48; the repeated 'A' at 24 adds none.
    EXPECT_EQ(c.glyphs.size(), 3u);
}

TEST(GlyphWin, SpaceAndUnrenderableCharactersDrawNothing) {
    Canvas c = make(16, 16);
    const auto space = c.glyph(' ', 32);
    EXPECT_FALSE(space->has_ink());
    EXPECT_TRUE(space->mask.empty());
    EXPECT_GT(space->advance, 0);
    // Beyond the 16-bit range GDI may give a box or nothing; either way a glyph comes back.
    const auto far = c.glyph(0x1F600u, 32);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->mask.size(), std::size_t{far->box_w} * far->box_h);
    // Height 0 must still return a glyph that can be dereferenced, only without ink.
    EXPECT_FALSE(c.glyph('A', 0)->has_ink());
}

TEST(GlyphWin, MeasureSpansTheInkAboutTheCentreLine) {
    Canvas c = make(16, 16);
    const canvas::Measured hg = c.measure("Hg");
    EXPECT_GT(hg.advance, 40.0f);
    // Offsets count from the centre line with y downwards, so ink above it is negative and ink
    // below it positive.
    EXPECT_LT(hg.top, 0.0f);
    EXPECT_GT(hg.bottom, 0.0f);
    EXPECT_LT(hg.bottom - hg.top, 64.0f);
    const canvas::Measured none = c.measure("");
    EXPECT_EQ(none.advance, 0.0f);
    const canvas::Measured space = c.measure(" ");
    EXPECT_GT(space.advance, 0.0f);
    // With no ink to span, both edges stay at exactly 0 although the space has an advance.
    EXPECT_EQ(space.top, 0.0f);
    EXPECT_EQ(space.bottom, 0.0f);
}

// One label picture; `name` also names the saved file, and an empty `glow` draws the text without
// one.
struct LabelCase {
    const char* name;
    std::string text;
    Region box;
    std::uint32_t color;
    std::optional<std::uint32_t> glow;
    float angle;  // the lines turned about the box's centre
};

TEST(GlyphWin, LabelsLaidOutAndDrawnStayInTheirBox) {
    const LabelCase cases[] = {
        {"label_plain", "CENSORED", {20, 20, 300, 120, true}, 0xFFFFFFFFu, std::nullopt, 0.0f},
        {"label_three_lines", "NOT FOR YOU", {20, 20, 140, 300, true}, 0xFFFFFFFFu, std::nullopt, 0.0f},
        {"label_glow", "DECODE 42", {20, 20, 300, 120, true}, 0xFF3CF08Au, 0xFF3CF08Au, 0.0f},
        {"label_turned", "TURNED TEXT", {20, 20, 300, 300, true}, 0xFFFFFFFFu, 0xFFE0356Fu, -0.5f},
        {"label_64_characters", std::string(16, 'W') + " " + std::string(47, 'i'),
         {5, 40, 315, 100, true}, 0xFFFFFFFFu, std::nullopt, 0.0f},
        {"label_non_ascii", "Gr\xC3\xB6\xC3\x9F" "e \xC3\xA9t\xC3\xA9 \xE2\x80\xA2 \xC3\x91", {20, 20, 300, 200, true},
         0xFF000000u, std::nullopt, 0.0f},
    };
    for (const LabelCase& k : cases) {
        Canvas c = make(320, 320);
        // The plate must differ from the text colour, or ink_pixels below would count bare plate
        // as ink.
        const std::uint32_t plate = k.color == 0xFF000000u ? 0xFFFFCC00u : 0xFF202028u;
        c.fill(k.box, plate);
        const float cx = (k.box.left + k.box.right) / 2.0f;
        const float cy = (k.box.top + k.box.bottom) / 2.0f;
        const float w = static_cast<float>(k.box.right - k.box.left);
        const float h = static_cast<float>(k.box.bottom - k.box.top);
        // The text gets 70% of each side: a 280 × 100 box leaves 196 × 70 for the layout.
        const auto layout = c.layout_kept(cx, cy, std::max(w, h) / 2.0f, k.text, w * 0.7f, h * 0.7f,
                                          1.0f, {});
        ASSERT_TRUE(layout) << k.name;
        canvas::Ink ink;
        ink.color = k.color;
        ink.glow_color = k.glow;
        ink.clip = k.box;
        const float cs = std::cos(k.angle), sn = std::sin(k.angle);
        std::size_t drawn = 0;
        for (const canvas::LayoutLine& line : layout->lines) {
            const canvas::Slots slots = c.slots(line.text, layout->size);
            for (const canvas::Slot& s : slots.slots) {
                const auto g = c.glyph(s.ch, layout->size);
                // Spaces have no ink and are skipped, so `drawn` counts only glyphs that can
                // change pixels.
                if (!g || !g->has_ink()) continue;
                const float along = s.centre - slots.width / 2.0f;
                const float across = line.offset;
                // This turns (along, across) about the box's centre. At -0.5 radians a glyph 100
                // along moves about 88 right and 48 up, so the line rises to the right.
                canvas::blit_glyph(c.view(), {}, *g, layout->size,
                                   cx + along * cs - across * sn, cy + along * sn + across * cs,
                                   k.angle, ink);
                ++drawn;
            }
        }
        EXPECT_GT(drawn, 0u) << k.name;
        int ink_pixels = 0, outside = 0, keyed = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::uint32_t p = c.pixels()[static_cast<std::size_t>(y * 320 + x)];
                const bool inside = x >= k.box.left && x < k.box.right && y >= k.box.top && y < k.box.bottom;
                if (!inside) {
                    outside += p != canvas::key;
                } else {
                    // The plate covered the whole box beforehand, so a key pixel here could only
                    // come from drawing the text.
                    keyed += p == canvas::key;
                    // Only pixels at the full text colour count; blended edges do not.
                    ink_pixels += p == (k.color | 0xFF000000u);
                }
            }
        EXPECT_EQ(outside, 0) << k.name;
        EXPECT_EQ(keyed, 0) << k.name;
        EXPECT_GT(ink_pixels, 50) << k.name;
        testing_support::save_png(c, k.name);
    }
}

}  // namespace
