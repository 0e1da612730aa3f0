// Glyphs with masks the tests make themselves: the cache, the glow, compositing at any place
// and angle with its clipping and kept-out pairs, measuring and slots, and UTF-8 decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "canvas/canvas_fixture.hpp"
#include "canvas/canvas.hpp"
#include "canvas/glyph_fixture.hpp"

namespace {

using canvas::Canvas;
using canvas::Glyph;
using canvas::Ink;
using canvas::Region;

using testing_support::make;

// A glyph of the given mask rows, its box's top left exactly at the anchor when drawn at
// height 20 (origin_y 7 = 0.35 × 20, origin_x 0, advance 0).
Glyph glyph_of(const std::vector<std::vector<std::uint8_t>>& rows) {
    // Rows must not be empty, since front() supplies the width. They must also share one length:
    // the mask is the rows joined end to end, and finish_glyph drops a mask whose size is not
    // box_w × box_h.
    Glyph g;
    g.box_h = static_cast<std::uint32_t>(rows.size());
    g.box_w = static_cast<std::uint32_t>(rows.front().size());
    for (const auto& r : rows) g.mask.insert(g.mask.end(), r.begin(), r.end());
    g.origin_y = 7;
    return canvas::finish_glyph(std::move(g));
}

// The clip runs from 0 to the canvas size, right and bottom exclusive. Alpha and glow colour keep
// their defaults, which paint at full strength and without glow, so a test that needs either sets
// it afterwards.
Ink ink_over(const Canvas& c, std::uint32_t color) {
    Ink ink;
    ink.color = color;
    ink.clip = Region{0, 0, c.width(), c.height(), false};
    return ink;
}

// Height is fixed at 20 because glyph_of picks its origin for that height. At another height the
// box would no longer start at the anchor, and the coordinates expected below would shift.
void draw(Canvas& c, const Glyph& g, float x, float y, float angle, const Ink& ink,
          std::span<const canvas::Pair> pairs = {}) {
    canvas::blit_glyph(c.view(), pairs, g, 20, x, y, angle, ink);
}

// The pixels that differ from `background`, as (x, y, pixel).
std::set<std::tuple<int, int, std::uint32_t>> changed(const Canvas& c, std::uint32_t background) {
    // Tuples sort by x first, then y, so begin() is the topmost changed pixel of the leftmost
    // column and rbegin() the lowest of the rightmost. A pixel painted in exactly the background
    // colour does not show up here.
    std::set<std::tuple<int, int, std::uint32_t>> out;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const std::uint32_t p = c.pixels()[static_cast<std::size_t>(y * c.width() + x)];
            if (p != background) out.insert({x, y, p});
        }
    return out;
}

TEST(Glyph, CacheMakesEachCharacterAndHeightOnce) {
    Canvas c = make(8, 8);
    auto calls = testing_support::use_blocks(c);
    const auto a = c.glyph('A', 20);
    const auto again = c.glyph('A', 20);
    ASSERT_TRUE(a);
    // Both pointers are still held, so equal addresses mean one shared glyph and not a freed
    // address used again.
    EXPECT_EQ(a.get(), again.get());
    const auto taller = c.glyph('A', 30);
    EXPECT_NE(a.get(), taller.get());
    EXPECT_EQ(taller->box_h, 21u);
    EXPECT_EQ(c.glyphs.size(), 2u);
    // operator[] adds a zero entry for a missing key, so a character that was never rasterised
    // reads as 0 instead of failing.
    EXPECT_EQ(((*calls)[{'A', 20}]), 1);
    EXPECT_EQ(((*calls)[{'A', 30}]), 1);
    // A glyph stays usable after the canvas lets go of its cache.
    c.glyphs.clear();
    EXPECT_EQ(a->box_w, 10u);
    EXPECT_EQ(a->mask.size(), 10u * 14u);
}

TEST(Glyph, SpaceAndBadHeightsHaveNoInk) {
    Canvas c = make(8, 8);
    auto calls = testing_support::use_blocks(c);
    const auto space = c.glyph(' ', 64);
    EXPECT_EQ(space->box_w, 0u);
    EXPECT_EQ(space->box_h, 0u);
    EXPECT_TRUE(space->mask.empty());
    EXPECT_TRUE(space->glow.empty());
    EXPECT_EQ(space->advance, 16);
    // The list takes zero, a negative, the first height past the limit and the largest integer.
    // The block rasteriser cannot cope with such input itself: at -5 its box sides turn into huge
    // unsigned numbers, and it would ask for a mask of that size. The cache therefore has to
    // refuse the height before calling it, which the zero count below checks.
    for (std::int32_t h : {0, -5, canvas::max_glyph_height + 1, std::numeric_limits<std::int32_t>::max()}) {
        const auto g = c.glyph('A', h);
        ASSERT_TRUE(g);
        EXPECT_FALSE(g->has_ink()) << h;
        EXPECT_EQ(((*calls)[{'A', h}]), 0) << h;
    }
}

TEST(Glyph, NativeCanvasWithoutRasteriserGivesEmptyGlyphs) {
    Canvas c = make(8, 8);
    const auto g = c.glyph('A', 20);
    ASSERT_TRUE(g);
#ifndef _WIN32
    EXPECT_FALSE(g->has_ink());
    EXPECT_EQ(g->advance, 0);
#endif
    // An empty glyph is cached like any other: the second request returns the same object, so a
    // character that cannot be drawn is not tried again on each use.
    EXPECT_EQ(c.glyph('A', 20).get(), g.get());
}

TEST(Glyph, MaskNotMatchingItsBoxIsDropped) {
    Glyph raw;
    raw.box_w = 4;
    raw.box_h = 4;
    // 15 bytes for a 4 × 4 box, one short of 16. Only the ink goes; advance and origin survive, so
    // the character still takes up its width in a layout.
    raw.mask.assign(15, 64);
    raw.advance = 9;
    raw.origin_x = 2;
    const Glyph g = canvas::finish_glyph(raw);
    EXPECT_FALSE(g.has_ink());
    EXPECT_TRUE(g.mask.empty());
    EXPECT_TRUE(g.glow.empty());
    EXPECT_EQ(g.advance, 9);
    EXPECT_EQ(g.origin_x, 2);
}

TEST(Glyph, GlowCoversTheMarginAndFallsOffWithDistance) {
    // A 10 × 20 box: glow of 20 × 30, every byte at most 44.
    const Glyph box = glyph_of(std::vector(20, std::vector<std::uint8_t>(10, 64)));
    // The glow adds five pixels on each side: 10 + 2 × 5 by 20 + 2 × 5. Its peak is 64 × 0.7 =
    // 44.8 cut to 44, and many full pixels lying close together do not raise a byte above what a
    // single one gives.
    ASSERT_EQ(box.glow.size(), 20u * 30u);
    std::uint8_t most = 0;
    for (std::uint8_t v : box.glow) most = std::max(most, v);
    EXPECT_EQ(most, 44);

    // One full pixel: 44 on itself, 7 at five pixels' distance, nothing beyond the round reach.
    const Glyph dot = glyph_of({{64}});
    ASSERT_EQ(dot.glow.size(), 11u * 11u);
    // The glow grid starts five pixels up and left of the mask, so the dot at mask (0, 0) sits at
    // (5, 5). At distance d a byte is (1 − d/6) × 64 × 0.7, truncated: d = 5 gives 7.47, hence 7,
    // and d = 1 gives 37.
    auto at = [&](int gx, int gy) { return dot.glow[static_cast<std::size_t>(gy * 11 + gx)]; };
    EXPECT_EQ(at(5, 5), 44);
    EXPECT_EQ(at(0, 5), 7);
    EXPECT_EQ(at(5, 10), 7);
    EXPECT_EQ(at(6, 5), static_cast<std::uint8_t>((1.0f - 1.0f / 6.0f) * 64.0f * 0.7f));
    EXPECT_EQ(at(0, 0), 0);    // corner: 7.07 pixels away
    EXPECT_EQ(at(1, 1), 0);    // 5.66 pixels away
    EXPECT_GT(at(2, 1), 0);    // 5 pixels away
}

TEST(Glyph, FullCoverageWritesTheInkAndHalfCoverageTheRoundedMean) {
    Canvas c = make(32, 32);
    // The low byte is odd so that its mean with 0x40 ends in a half; with an even one, rounding
    // and truncating would look the same.
    const std::uint32_t old = 0xFF204061u;
    c.fill(Region{0, 0, 32, 32, false}, old);
    draw(c, glyph_of({{64, 32}}), 10.0f, 10.0f, 0.0f, ink_over(c, 0xFFC08040u));
    const auto px = changed(c, old);
    ASSERT_EQ(px.size(), 2u);
    EXPECT_EQ(*px.begin(), std::make_tuple(10, 10, 0xFFC08040u));
    // (0xC0 + 0x20) / 2, (0x80 + 0x40) / 2 and (0x40 + 0x61) / 2 = 80.5, rounded up.
    EXPECT_EQ(*std::next(px.begin()), std::make_tuple(11, 10, 0xFF706051u));
}

TEST(Glyph, BoxIsPlacedFromTheAnchorByAdvanceAndHeight) {
    // Anchor half an advance right of the pen and 0.35 × height above the baseline: a block
    // of height 20 (10 × 14, origin (1, 14), advance 12) anchored at (50, 40) spans columns
    // 50 + 1 − 6 = 45 to 54 and rows 40 + 7 − 14 = 33 to 46.
    Canvas c = make(100, 80);
    testing_support::use_blocks(c);
    const auto g = c.glyph('A', 20);
    canvas::blit_glyph(c.view(), {}, *g, 20, 50.0f, 40.0f, 0.0f, ink_over(c, 0xFFFFFFFFu));
    const auto px = changed(c, canvas::key);
    ASSERT_EQ(px.size(), 140u);
    // The count is 10 × 14, and the first and last tuples are the top left and bottom right
    // corners of the block.
    EXPECT_EQ(std::get<0>(*px.begin()), 45);
    EXPECT_EQ(std::get<1>(*px.begin()), 33);
    EXPECT_EQ(std::get<0>(*px.rbegin()), 54);
    EXPECT_EQ(std::get<1>(*px.rbegin()), 46);
}

TEST(Glyph, HalfTurnMirrorsTheCharacterThroughItsAnchor) {
    // An irregular mask so that any wrong turn shows.
    const Glyph g = glyph_of({{64, 64, 64, 0}, {64, 0, 0, 0}, {64, 64, 32, 0}, {64, 0, 0, 16}});
    Canvas up = make(64, 64);
    Canvas down = make(64, 64);
    draw(up, g, 30.0f, 30.0f, 0.0f, ink_over(up, 0xFFFFFFFFu));
    draw(down, g, 30.0f, 30.0f, std::numbers::pi_v<float>, ink_over(down, 0xFFFFFFFFu));
    const auto a = changed(up, canvas::key);
    const auto b = changed(down, canvas::key);
    // Nine of the sixteen mask bytes are above zero; a pixel without coverage keeps the
    // background.
    ASSERT_EQ(a.size(), 9u);
    std::set<std::tuple<int, int, std::uint32_t>> mirrored;
    // The anchor at 30 is a pixel edge, not a centre. Pixel x has its centre at x + 0.5, which a
    // half turn sends to 59.5 − x, the centre of pixel 59 − x: column 30 lands on 29 and 33 on 26.
    // The pixel value is compared as well, so the partial coverages must arrive unblurred.
    for (const auto& [x, y, p] : a) mirrored.insert({59 - x, 59 - y, p});
    EXPECT_EQ(b, mirrored);
}

TEST(Glyph, QuarterTurnStaysOnItsTurnedBox) {
    // A 6 × 2 bar turned by 90 degrees stands 2 wide and 6 tall, below the anchor's left.
    const Glyph g = glyph_of({std::vector<std::uint8_t>(6, 64), std::vector<std::uint8_t>(6, 64)});
    Canvas c = make(64, 64);
    // With y pointing down, a positive quarter turn sends an offset (dx, dy) to (−dy, dx). The
    // bar's 0 to 6 across and 0 to 2 down become −2 to 0 across and 0 to 6 down, hence columns 28
    // and 29 and rows 30 to 35.
    draw(c, g, 30.0f, 30.0f, std::numbers::pi_v<float> / 2.0f, ink_over(c, 0xFFFFFFFFu));
    const auto px = changed(c, canvas::key);
    ASSERT_EQ(px.size(), 12u);
    for (const auto& [x, y, p] : px) {
        EXPECT_TRUE(x >= 28 && x < 30 && y >= 30 && y < 36) << x << "," << y;
    }
}

// One call that must leave the canvas untouched; the name is printed when it does not.
struct NothingCase {
    const char* name;
    float x, y, angle, alpha;
    Region clip;
};

TEST(Glyph, DrawsNothingOutsideItsClipOrWithoutOpacity) {
    const Glyph g = glyph_of(std::vector(8, std::vector<std::uint8_t>(8, 64)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row departs in one respect from a call that would draw. A NaN alpha fails every ordered
    // comparison, so a plain test for alpha <= 0 would let it through. Converting NaN, infinity or
    // 3e9 to a 32-bit int is undefined in C++, so such placements have to be dropped before any
    // conversion.
    const NothingCase cases[] = {
        {"alpha zero", 10, 10, 0, 0.0f, {0, 0, 40, 40, false}},
        {"alpha negative", 10, 10, 0, -1.0f, {0, 0, 40, 40, false}},
        {"alpha not a number", 10, 10, 0, nan, {0, 0, 40, 40, false}},
        {"clip of zero width", 10, 10, 0, 1.0f, {12, 0, 12, 40, false}},
        {"inverted clip", 10, 10, 0, 1.0f, {30, 30, 5, 5, false}},
        {"clip beyond the canvas", 10, 10, 0, 1.0f, {50, 50, 90, 90, false}},
        {"anchor far off", -1e9f, 3e9f, 0, 1.0f, {0, 0, 40, 40, false}},
        {"anchor not a number", nan, 10, 0, 1.0f, {0, 0, 40, 40, false}},
        {"anchor infinite", inf, 10, 0, 1.0f, {0, 0, 40, 40, false}},
        {"angle not a number", 10, 10, nan, 1.0f, {0, 0, 40, 40, false}},
    };
    for (const NothingCase& k : cases) {
        Canvas c = make(40, 40);
        Ink ink = ink_over(c, 0xFFFFFFFFu);
        ink.alpha = k.alpha;
        ink.clip = k.clip;
        // A glow colour is set so that the glow has to obey the same limits as the character,
        // although it reaches further out.
        ink.glow_color = 0xFFFF0000u;
        draw(c, g, k.x, k.y, k.angle, ink);
        EXPECT_TRUE(changed(c, canvas::key).empty()) << k.name;
    }
}

TEST(Glyph, ClipCutsTheCharacterAtTheCanvasAndClipEdges) {
    const Glyph g = glyph_of(std::vector(10, std::vector<std::uint8_t>(10, 64)));
    struct Case {
        const char* name;
        float x, y;
        Region clip;
        Region expect;  // where the painted pixels must be, all of it
    } cases[] = {
        {"inside the clip", 5, 5, {0, 0, 30, 30, false}, {5, 5, 15, 15, false}},
        {"across the clip", 5, 5, {8, 0, 12, 11, false}, {8, 5, 12, 11, false}},
        {"over the left and top edges", -4, -6, {-50, -50, 100, 100, false}, {0, 0, 6, 4, false}},
        {"over the right and bottom edges", 26, 27, {0, 0, 1000, 1000, false}, {26, 27, 30, 30, false}},
    };
    for (const Case& k : cases) {
        Canvas c = make(30, 30);
        Ink ink = ink_over(c, 0xFFFFFFFFu);
        ink.clip = k.clip;
        draw(c, g, k.x, k.y, 0.0f, ink);
        const auto px = changed(c, canvas::key);
        // Edges are half-open, so the area is a plain product: across the clip, (12 − 8) × (11 −
        // 5) = 24. Each pixel appears once in the set, so an equal count with every pixel inside
        // the region means the region is filled completely.
        const auto area = static_cast<std::size_t>((k.expect.right - k.expect.left) * (k.expect.bottom - k.expect.top));
        EXPECT_EQ(px.size(), area) << k.name;
        for (const auto& [x, y, p] : px) {
            EXPECT_TRUE(x >= k.expect.left && x < k.expect.right && y >= k.expect.top && y < k.expect.bottom)
                << k.name << " " << x << "," << y;
        }
    }
}

TEST(Glyph, PairsKeepTheirPixelsFromTextAndGlow) {
    const Glyph g = glyph_of(std::vector(10, std::vector<std::uint8_t>(10, 64)));
    Canvas c = make(40, 40);
    const std::uint32_t old = 0xFF102030u;
    c.fill(Region{0, 0, 40, 40, false}, old);
    // The pair lies wholly within the box, which covers 10 to 19 both ways, so text and glow would
    // each colour all 36 of its pixels if they ignored it.
    const canvas::Pair pairs[] = {{Region{12, 12, 18, 18, false}, nullptr}};
    Ink ink = ink_over(c, 0xFFFFFFFFu);
    ink.glow_color = 0xFFFF0000u;
    draw(c, g, 10.0f, 10.0f, 0.0f, ink, pairs);
    int glow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const std::uint32_t p = c.pixels()[static_cast<std::size_t>(y * 40 + x)];
            const bool inside_pair = x >= 12 && x < 18 && y >= 12 && y < 18;
            const bool inside_box = x >= 10 && x < 20 && y >= 10 && y < 20;
            if (inside_pair) {
                EXPECT_EQ(p, old) << x << "," << y;
            } else if (inside_box) {
                EXPECT_EQ(p, 0xFFFFFFFFu) << x << "," << y;
            } else {
                // Only counted, not required of each pixel: the glow is round and five pixels
                // deep, so most of the canvas outside the box rightly stays as it was.
                glow += p != old;
            }
        }
    // Four sides of ten pixels, four deep, is less than the five-deep margin along the straight
    // edges alone (200), so the rounded corners need no exact count.
    EXPECT_GT(glow, 4 * 10 * 4);  // the glow's margin around the box
}

TEST(Glyph, GlowIsDrawnUnderTheCharacter) {
    const Glyph g = glyph_of(std::vector(6, std::vector<std::uint8_t>(6, 64)));
    Canvas c = make(40, 40);
    c.fill(Region{0, 0, 40, 40, false}, canvas::opaque_black);
    Ink ink = ink_over(c, 0xFFFFFFFFu);
    ink.glow_color = 0xFF3CF08Au;
    draw(c, g, 15.0f, 15.0f, 0.0f, ink);
    auto at = [&](int x, int y) { return c.pixels()[static_cast<std::size_t>(y * 40 + x)]; };
    EXPECT_EQ(at(15, 15), 0xFFFFFFFFu);  // the character covers its own glow
    EXPECT_EQ(at(20, 20), 0xFFFFFFFFu);
    // One pixel left of the box: glow trunc(64 × 5/6 × 0.7) = 37, h = 37/64 of the glow colour over black.
    const std::uint32_t beside = at(14, 17);
    // Blue is passed first and red last. Over black the channels come to 0x8A → 80, 0xF0 → 139 and
    // 0x3C → 35.
    EXPECT_EQ(beside, canvas::opaque(static_cast<std::uint32_t>(std::round(0x8A * 37 / 64.0f)),
                                     static_cast<std::uint32_t>(std::round(0xF0 * 37 / 64.0f)),
                                     static_cast<std::uint32_t>(std::round(0x3C * 37 / 64.0f))));
    EXPECT_EQ(at(9, 17), 0xFF000000u);   // six pixels off: beyond the glow
    EXPECT_NE(at(10, 17), 0xFF000000u);  // five pixels off: the last of it
}

TEST(Glyph, NeverPaintsTheColourKey) {
    // Ink of the key's colour, full and partial coverage, over a canvas full of key pixels.
    const Glyph g = glyph_of({{64, 32, 16, 1}, {64, 64, 48, 8}});
    Canvas c = make(20, 20);
    // Blending this colour with a canvas of the same colour gives it back at any coverage, so
    // every painted pixel would come out as the key. Each must instead end one step away in blue.
    // The 0.4 turn adds in-between coverages.
    Ink ink = ink_over(c, 0xFF010001u);
    ink.glow_color = 0x00010001u;
    draw(c, g, 5.0f, 5.0f, 0.4f, ink);
    const auto px = changed(c, canvas::key);
    ASSERT_FALSE(px.empty());
    for (const auto& [x, y, p] : px) EXPECT_EQ(p, 0xFF010002u) << x << "," << y;
}

TEST(Glyph, MeasureSumsAdvancesAndSpansTheInk) {
    Canvas c = make(8, 8);
    testing_support::use_blocks(c);
    const canvas::Measured empty = c.measure("");
    EXPECT_EQ(empty.advance, 0.0f);
    EXPECT_EQ(empty.top, 0.0f);
    EXPECT_EQ(empty.bottom, 0.0f);
    const canvas::Measured space = c.measure(" ");
    EXPECT_EQ(space.advance, 16.0f);
    EXPECT_EQ(space.top, 0.0f);
    EXPECT_EQ(space.bottom, 0.0f);
    // measure takes no height, and its figures are those of blocks at 64. The baseline is 0.35 ×
    // 64 = 22.4 below the centre line and both blocks are 44 tall; the space between them adds
    // advance but no ink to the span.
    const canvas::Measured ab = c.measure("A #");
    EXPECT_EQ(ab.advance, 34.0f + 16.0f + 66.0f);
    EXPECT_FLOAT_EQ(ab.top, 22.4f - 44.0f);
    EXPECT_FLOAT_EQ(ab.bottom, 22.4f);
}

TEST(Glyph, SlotsCentreEachCharacterOnItsAdvance) {
    Canvas c = make(8, 8);
    auto calls = testing_support::use_blocks(c);
    const canvas::Slots none = c.slots("", 20);
    EXPECT_TRUE(none.slots.empty());
    EXPECT_EQ(none.width, 0.0f);

    // "Größe": five characters, ö and ß looked up as code points.
    const canvas::Slots s = c.slots("Gr\xC3\xB6\xC3\x9F" "e W", 20);
    ASSERT_EQ(s.slots.size(), 7u);
    EXPECT_EQ(s.slots[2].ch, 0xF6u);
    EXPECT_EQ(s.slots[3].ch, 0xDFu);
    EXPECT_EQ(((*calls)[{0xDFu, 20}]), 1);
    EXPECT_FLOAT_EQ(s.slots[0].centre, 6.0f);
    EXPECT_FLOAT_EQ(s.slots[1].centre, 18.0f);
    EXPECT_FLOAT_EQ(s.slots[5].centre, 60.0f + 2.5f);
    EXPECT_FLOAT_EQ(s.slots[6].centre, 65.0f + 11.0f);
    EXPECT_FLOAT_EQ(s.width, 65.0f + 22.0f);

    const canvas::Slots long_text = c.slots(std::string(64, 'x'), 20);
    EXPECT_EQ(long_text.slots.size(), 64u);
    EXPECT_FLOAT_EQ(long_text.width, 64.0f * 12.0f);
}

TEST(Glyph, CodePointsOfUtf8) {
    // A malformed sequence gives a single U+FFFD for all its bytes, not one per byte, and a
    // cut-short one leaves the next ASCII character to be read normally. The three multi-byte
    // rejects are well formed bit by bit: C0 AF would decode to 0x2F, ED A0 80 to 0xD800 and F4 90
    // 80 80 to 0x110000, so the decoded value's range has to be checked too.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> expect;
    } cases[] = {
        {"ascii", "Hi !", {'H', 'i', ' ', '!'}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"three bytes", "\xE2\x80\xA2", {0x2022}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"stray continuation", "a\x80" "b", {'a', 0xFFFD, 'b'}},
        {"cut short at the end", "a\xE2\x80", {'a', 0xFFFD}},
        {"cut short by ascii", "\xE2" "a", {0xFFFD, 'a'}},
        {"overlong", "\xC0\xAF", {0xFFFD}},
        {"surrogate", "\xED\xA0\x80", {0xFFFD}},
        {"past the last code point", "\xF4\x90\x80\x80", {0xFFFD}},
        {"invalid lead byte", "\xFF" "z", {0xFFFD, 'z'}},
        {"empty", "", {}},
    };
    for (const auto& k : cases) EXPECT_EQ(canvas::code_points(k.text), k.expect) << k.name;
}

}  // namespace
