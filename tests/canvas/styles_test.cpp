// The censor styles: what each paints, the frame check, the size clamps, the colour key that
// must never be painted, and regions at or beyond the canvas's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "canvas/canvas_fixture.hpp"
#include "canvas/canvas.hpp"
#include "support/png.hpp"
#include "canvas/styles.hpp"

namespace {

using canvas::Canvas;
using canvas::Look;
using canvas::Region;
using canvas::Style;

// Paints small canvases through Canvas::paint and compares them pixel by pixel, often with colours
// worked out by hand. The helpers build a frame as raw bytes, fill in a Look and read one pixel
// back; make gives a canvas whose pixels start as the key colour, so an untouched pixel can be
// told from a painted one. The general tests loop over the styles with one shared check, and the
// later ones pin the numbers of a single style or call building blocks such as Blocks, hue_rgb and
// signal_runs directly. Time enters through Look::ms, so no test waits for a clock.
constexpr std::uint32_t kBlack = 0xFF000000u;

using testing_support::make;

// A frame of pixels given as 0xAARRGGBB values.
std::vector<std::uint8_t> frame_of(const std::vector<std::uint32_t>& pixels) {
    // Four bytes a pixel. The copy keeps the machine's byte order, so on a little-endian processor
    // 0xAARRGGBB lies in memory as blue, green, red, alpha.
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}
std::vector<std::uint8_t> uniform(int w, int h, std::uint32_t pixel) {
    return frame_of(std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), pixel));
}
// A picture with gradients, edges and a few hard colours, like a screen would have.
std::vector<std::uint8_t> sample(int w, int h) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red runs from 0 at the left edge to 255 at the right, and green does the same
            // downwards. The max keeps a picture one pixel wide or high from dividing by zero.
            std::uint32_t r = static_cast<std::uint32_t>(x * 255 / std::max(w - 1, 1));
            std::uint32_t g = static_cast<std::uint32_t>(y * 255 / std::max(h - 1, 1));
            // Blue is a checkerboard of 16-pixel squares with the values 40 and 220, which gives
            // the picture hard edges that a gradient lacks.
            std::uint32_t b = static_cast<std::uint32_t>(((x / 16 + y / 16) % 2) * 180 + 40);
            const int dx = x - w / 2, dy = y - h / 2;
            // A flat disc of radius h / 4 around the middle. The division is whole, so a picture 3
            // rows high gets radius 0 and no disc.
            if (dx * dx + dy * dy < (h / 4) * (h / 4)) r = 250, g = 210, b = 180;
            px[static_cast<std::size_t>(y * w + x)] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return frame_of(px);
}

Look look_of(Style style, std::uint32_t ps = 10, std::uint32_t ms = 1234) {
    Look l;
    l.style = style;
    l.pixel_size = ps;
    l.ms = ms;
    // These are the bytes E0, 35 and 6F, which the brand block test expects back as 0xFFE0356F.
    l.brand_color = {224, 53, 111};
    return l;
}

std::vector<Style> all_styles() {
    std::vector<Style> s;
    // The bound is written by hand and the styles are cast from 0 to 12, so a style with a higher
    // number is not covered until this count grows.
    for (int i = 0; i < 13; ++i) s.push_back(static_cast<Style>(i));
    return s;
}
// The styles listed here paint without looking at the frame. A new style of that kind has to be
// added, or the wrong-length test will demand black from it.
bool reads_frame(Style s) {
    return s != Style::Black && s != Style::Static && s != Style::Hazard && s != Style::BrandBlock;
}
// Indexed by the style's number, so the table must keep the order of the enum. The result is used
// as a C string, so each entry has to end in a zero byte.
const char* name(Style s) { return canvas::style_names[static_cast<std::size_t>(s)].data(); }

std::uint32_t px(const Canvas& c, int x, int y) {
    return c.pixels()[static_cast<std::size_t>(y * c.width() + x)];
}
// Left and top belong to the region, right and bottom do not. An empty region such as {0, 0, 0, 0}
// therefore contains no pixel.
bool inside(Region r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Every pixel of `r` is opaque and not the key colour; every other pixel is still the key.
void expect_painted_exactly(const Canvas& c, Region r, const char* what) {
    int wrong = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const std::uint32_t p = px(c, x, y);
            // Inside, the key is recognised by its colour bits alone, after the alpha has been
            // checked apart; outside, the whole value must still be the key.
            const bool ok = inside(r, x, y) ? (p >> 24 == 0xFF && (p & 0xFFFFFF) != 0x010001)
                                            : p == canvas::key;
            // The counter moves only for wrong pixels, so one call reports at most three of them
            // and a wholly wrong canvas does not flood the log.
            if (!ok && wrong++ < 3) ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << p;
        }
}

TEST(Styles, EveryStyleCoversItsRegionAndNothingElse) {
    const auto frame = sample(64, 48);
    for (Style s : all_styles())
        for (std::uint32_t ps : {0u, 7u, 26u, 5000u}) {
            Canvas c = make(64, 48);
            const Region r{5, 9, 50, 40, false};
            c.paint(r, frame, look_of(s, ps));
            // Natively the Ascii characters are not drawn; its background covers the cells.
            expect_painted_exactly(c, r, name(s));
        }
}

TEST(Styles, KeyColouredFrameNeverPaintsTheKey) {
    const auto frame = uniform(40, 30, canvas::key);
    for (Style s : all_styles())
        for (std::uint32_t ms : {0u, 95u, 1234u, 77777u}) {
            Canvas c = make(40, 30);
            Look l = look_of(s, 4, ms);
            // The key as a brand colour, so the style that ignores the frame and paints this
            // colour is put to the same test as those that read the key from the frame.
            l.brand_color = {1, 0, 1};
            c.paint({0, 0, 40, 30, false}, frame, l);
            expect_painted_exactly(c, {0, 0, 40, 30, false}, name(s));
        }
}

TEST(Styles, WrongLengthFramePaintsFrameStylesBlack) {
    const int w = 12, h = 10;
    const auto good = sample(w, h);
    // An empty frame, one a byte short and one a byte long. The length must match width × height ×
    // 4 exactly, here 12 × 10 × 4 = 480, so 479 and 481 are refused alike.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {}, std::vector<std::uint8_t>(good.begin(), good.end() - 1), [&] {
            auto v = good;
            v.push_back(0);
            return v;
        }()};
    for (Style s : all_styles())
        for (const auto& frame : bad) {
            Canvas c = make(w, h);
            c.paint({2, 2, 9, 8, false}, frame, look_of(s));
            if (reads_frame(s)) {
                for (int y = 2; y < 8; ++y)
                    for (int x = 2; x < 9; ++x) EXPECT_EQ(px(c, x, y), kBlack) << name(s);
            } else {
                expect_painted_exactly(c, {2, 2, 9, 8, false}, name(s));
            }
        }
}

TEST(Styles, RegionsOutsideOrInvertedAreClampedOrIgnored) {
    const auto frame = sample(30, 20);
    // `painted` is what remains of `in` after clamping to 30 × 20. The case from the least to the
    // greatest int has a width that does not fit in an int, so edges must be clamped before they
    // are subtracted. Inverted, empty and outside regions must leave the canvas as it was.
    const struct {
        const char* name;
        Region in;
        Region painted;
    } cases[] = {
        {"partly_outside", {-10, -7, 12, 9, false}, {0, 0, 12, 9, false}},
        {"beyond_right_bottom", {20, 15, 5000, 9000, false}, {20, 15, 30, 20, false}},
        {"whole_canvas_and_more", {std::numeric_limits<int>::min(), -1, std::numeric_limits<int>::max(), 99, false}, {0, 0, 30, 20, false}},
        {"inverted", {12, 9, 3, 2, false}, {0, 0, 0, 0, false}},
        {"empty", {5, 5, 5, 9, false}, {0, 0, 0, 0, false}},
        {"wholly_outside", {40, 0, 50, 10, false}, {0, 0, 0, 0, false}},
    };
    for (Style s : all_styles())
        for (const auto& k : cases) {
            Canvas c = make(30, 20);
            c.paint(k.in, frame, look_of(s, 3));
            expect_painted_exactly(c, k.painted, k.name);
        }
}

TEST(Styles, SameClockSameFrameSamePixels) {
    const auto frame = sample(50, 40);
    for (Style s : all_styles()) {
        Canvas a = make(50, 40), b = make(50, 40);
        a.paint({3, 3, 47, 37, false}, frame, look_of(s, 8, 4321));
        // Fills b's scratch and pixels with the result of another style and size. If a style read
        // leftovers from either, b would differ from the fresh canvas a.
        b.paint({0, 0, 50, 40, false}, uniform(50, 40, 0xFF808080u), look_of(Style::Frosted, 30));
        b.paint({3, 3, 47, 37, false}, frame, look_of(s, 8, 4321));  // b's scratch was used before
        for (int y = 3; y < 37; ++y)
            for (int x = 3; x < 47; ++x) ASSERT_EQ(px(a, x, y), px(b, x, y)) << name(s);
    }
}

TEST(Styles, SizeClamps) {
    // pixel size 0 paints as the least size and 5000 as the greatest, style by style.
    const struct {
        Style style;
        std::uint32_t least;
        std::uint32_t most;
    } cases[] = {
        {Style::Pixelate, 2, 1024}, {Style::Scanlines, 2, 1024}, {Style::Glitch, 4, 1024},
        {Style::SignalLoss, 4, 1024}, {Style::Crt, 3, 1024}, {Style::Thermal, 3, 1024},
        {Style::Frosted, 6, 1024}, {Style::Posterize, 7, 1024}, {Style::Ascii, 8, 160},
    };
    // The width exceeds the greatest size on purpose: at 1024 a second block begins at x = 1024,
    // while an unclamped 5000 would put the whole row in one block.
    const auto frame = sample(1100, 40);
    for (const auto& k : cases) {
        auto painted = [&](std::uint32_t ps) {
            Canvas c = make(1100, 40);
            c.paint({0, 0, 1100, 40, false}, frame, look_of(k.style, ps));
            return std::vector<std::uint32_t>(c.pixels().begin(), c.pixels().end());
        };
        EXPECT_EQ(painted(0), painted(k.least)) << name(k.style);
        EXPECT_EQ(painted(5000), painted(k.most)) << name(k.style);
        // The size matters at all (natively Ascii draws no characters, only their cells).
        if (k.style != Style::Ascii) {
            // Guards the comparisons above, which would also hold for a style that ignored its
            // size. Pixelate, for one, is compared at 2 and 14.
            EXPECT_NE(painted(k.least), painted(k.least + 12)) << name(k.style);
        }
    }
}

TEST(Pixelate, BlocksAreMeansOfWholeBlocksAlignedToTheCanvas) {
    std::vector<std::uint32_t> pixels(400);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            pixels[static_cast<std::size_t>(y * 20 + x)] =
                0xFF000000u | static_cast<std::uint32_t>(x * 10) << 16 | static_cast<std::uint32_t>(y * 12) << 8 |
                static_cast<std::uint32_t>((x + y) % 7);
    Canvas c = make(20, 20);
    // The region cuts four blocks of 10, and their means must still take in the pixels outside it.
    // In the top left block red is x × 10, so its mean is 45; averaging just the part inside, x
    // from 5 to 9, would give 70.
    c.paint({5, 5, 15, 15, false}, frame_of(pixels), look_of(Style::Pixelate, 10));
    auto mean = [&](int bx, int by) {
        std::uint32_t s[3] = {0, 0, 0};
        for (int y = by; y < by + 10; ++y)
            for (int x = bx; x < bx + 10; ++x)
                for (int k = 0; k < 3; ++k) s[k] += (pixels[static_cast<std::size_t>(y * 20 + x)] >> (8 * k)) & 0xFF;
        // 100 is the number of pixels in a block, and the division drops the fraction as the style
        // must do too.
        return 0xFF000000u | (s[2] / 100) << 16 | (s[1] / 100) << 8 | (s[0] / 100);
    };
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(px(c, x, y), inside({5, 5, 15, 15}, x, y) ? mean(x / 10 * 10, y / 10 * 10) : canvas::key)
                << x << "," << y;
}

TEST(Pixelate, MeanOfTheKeyColourGetsBlueTwo) {
    Canvas c = make(8, 8);
    c.paint({0, 0, 8, 8, false}, uniform(8, 8, 0xFF010001u), look_of(Style::Pixelate, 4));
    // The mean of equal pixels is that same colour, here the key, so the painted blue goes from 1
    // to 2.
    EXPECT_EQ(px(c, 3, 3), 0xFF010002u);
}

TEST(Patterns, HazardStripesAreAnchoredToTheCanvas) {
    Canvas c = make(60, 30);
    c.paint({0, 0, 20, 30, false}, {}, look_of(Style::Hazard));
    // A second paint that starts at x = 20, in the middle of a stripe. 20 % 28 is not below 14, so
    // (20, 0) must be yellow; stripes counted from the region's own corner would begin again with
    // black.
    c.paint({20, 0, 60, 30, false}, {}, look_of(Style::Hazard));
    EXPECT_EQ(px(c, 0, 0), kBlack);
    EXPECT_EQ(px(c, 14, 0), 0xFFFFCC00u);
    EXPECT_EQ(px(c, 0, 14), 0xFFFFCC00u);
    EXPECT_EQ(px(c, 28, 0), kBlack);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(px(c, x, y), (x + y) % 28 < 14 ? kBlack : 0xFFFFCC00u) << x << "," << y;
}

TEST(Patterns, StaticChangesEverySixteenMilliseconds) {
    auto at = [](std::uint32_t ms, Region r) {
        Canvas c = make(32, 16);
        c.paint(r, {}, look_of(Style::Static, 10, ms));
        return std::vector<std::uint32_t>(c.pixels().begin(), c.pixels().end());
    };
    const Region all{0, 0, 32, 16, false};
    EXPECT_EQ(at(0, all), at(15, all));
    // The picture depends on ms / 16: 0 and 15 both give step 0, and 16 gives step 1.
    EXPECT_NE(at(15, all), at(16, all));
    // Anchored to the canvas: a part painted alone matches the whole.
    const auto part = at(40, {8, 4, 20, 12, false});
    const auto whole = at(40, all);
    std::set<std::uint32_t> grays;
    for (int y = 4; y < 12; ++y)
        for (int x = 8; x < 20; ++x) {
            const std::uint32_t p = whole[static_cast<std::size_t>(y * 32 + x)];
            EXPECT_EQ(part[static_cast<std::size_t>(y * 32 + x)], p);
            const std::uint32_t g = p & 0xFF;
            EXPECT_EQ(p, 0xFF000000u | g << 16 | g << 8 | g);
            EXPECT_GE(g, 40u);
            EXPECT_LT(g, 240u);
            grays.insert(g);
        }
    // The part has 12 × 8 = 96 pixels and the greys span 200 values, so over 40 different ones
    // shows noise instead of a few flat tones.
    EXPECT_GT(grays.size(), 40u);
}

TEST(Patterns, BrandBlockUsesTheBrandColourWithTheKeyRule) {
    Canvas c = make(6, 6);
    Look l = look_of(Style::BrandBlock);
    c.paint({0, 0, 3, 6, false}, {}, l);
    l.brand_color = {1, 0, 1};
    c.paint({3, 0, 6, 6, false}, {}, l);
    EXPECT_EQ(px(c, 1, 1), 0xFFE0356Fu);
    EXPECT_EQ(px(c, 4, 1), 0xFF010002u);
}

TEST(Scanlines, DarkLinesMoveEvery110Milliseconds) {
    // Every third row is dark, and the set moves down one row a step: rows 2, 5, 8 at first, then
    // 3, 6, 9, which also brings in row 0, then 1, 4, 7.
    for (auto [ms, first_dark] : {std::pair{0u, 2}, {110u, 0}, {220u, 1}}) {
        Canvas c = make(8, 24);
        c.paint({0, 0, 8, 24, false}, uniform(8, 24, 0xFFC8C8C8u), look_of(Style::Scanlines, 2, ms));
        for (int y = 0; y < 24; ++y) {
            const bool dark = (y - first_dark) % 3 == 0 && y >= first_dark;
            const std::uint32_t g = px(c, 3, y) & 0xFF;
            if (dark) EXPECT_LT(g, 130u) << ms << " row " << y;
            else EXPECT_GT(g, 180u) << ms << " row " << y;
        }
    }
}

TEST(Crt, PhosphorColumnsAndDarkRows) {
    Canvas c = make(12, 8);
    c.paint({0, 0, 12, 8, false}, uniform(12, 8, 0xFF646464u), look_of(Style::Crt, 3));
    EXPECT_EQ(px(c, 0, 0), 0xFF794444u);  // red boosted: 1.15 × 100 + 6, others 0.62 × 100 + 6
    EXPECT_EQ(px(c, 1, 0), 0xFF447944u);
    EXPECT_EQ(px(c, 2, 0), 0xFF444479u);
    // The row factor applies before the 6 is added: 1.15 × 0.45 × 100 + 6 = 57.75, cut to 57 or
    // 0x39, and 0.62 × 0.45 × 100 + 6 = 33.9, cut to 33 or 0x21.
    EXPECT_EQ(px(c, 0, 3), 0xFF392121u);  // row factor 0.45
}

TEST(Thermal, PaletteEndsAndBlocks) {
    const auto& lut = canvas::thermal_lut();
    EXPECT_EQ(lut[0], (canvas::Bgr{40, 6, 10}));
    EXPECT_EQ(lut[255], (canvas::Bgr{210, 250, 255}));
    Canvas c = make(6, 6);
    c.paint({0, 0, 6, 6, false}, uniform(6, 6, 0xFFFFFFFFu), look_of(Style::Thermal, 3));
    // White has the greatest luminance and takes the last palette entry. Bgr lists blue first, so
    // {210, 250, 255} reads as FFFAD2 in the pixel.
    EXPECT_EQ(px(c, 5, 5), 0xFFFFFAD2u);
}

TEST(Posterize, KeepsTheTopTwoBitsOfEachChannel) {
    Canvas c = make(6, 6);
    // Green 0x40 and blue 0x3F sit on both sides of a step: 64 >> 6 is 1 and becomes 85, 63 >> 6
    // is 0 and stays 0. Red keeps 3, which gives 255.
    c.paint({0, 0, 6, 6, false}, uniform(6, 6, 0xFFFF403Fu), look_of(Style::Posterize, 6));
    EXPECT_EQ(px(c, 2, 2), 0xFFFF5500u);
}

TEST(Frosted, UniformPictureGetsThePaleTintAndGrain) {
    Canvas c = make(40, 30);
    c.paint({4, 4, 36, 26, false}, uniform(40, 30, 0xFF646464u), look_of(Style::Frosted, 10));
    std::set<std::uint32_t> blues;
    for (int y = 4; y < 26; ++y)
        for (int x = 4; x < 36; ++x) {
            const std::uint32_t p = px(c, x, y);
            const int b = static_cast<int>(p & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                      r = static_cast<int>((p >> 16) & 0xFF);
            EXPECT_NEAR(b, 151, 10);  // 0.66 × 100 + 85
            EXPECT_NEAR(g, 146, 10);  // 0.66 × 100 + 80.24
            EXPECT_EQ(g, r);
            // The gap between blue and green stays exact although each may stray by 10, so the
            // grain must shift the three channels by the same amount.
            EXPECT_EQ(b - g, 5);
            blues.insert(static_cast<std::uint32_t>(b));
        }
    EXPECT_GE(blues.size(), 15u);
    EXPECT_GT(c.scratch.capacity(), 0u);
}

TEST(Frosted, BlursAcrossAnEdge) {
    // Left half black, right half white: near the edge the blur mixes them.
    std::vector<std::uint32_t> pixels(60 * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) pixels[static_cast<std::size_t>(y * 60 + x)] = x < 30 ? 0xFF000000u : 0xFFFFFFFFu;
    Canvas c = make(60, 20);
    c.paint({0, 0, 60, 20, false}, frame_of(pixels), look_of(Style::Frosted, 12));
    const int far_left = static_cast<int>(px(c, 2, 10) & 0xFF00) >> 8;
    const int edge = static_cast<int>(px(c, 30, 10) & 0xFF00) >> 8;
    const int far_right = static_cast<int>(px(c, 57, 10) & 0xFF00) >> 8;
    // The tint alone gives these ends: 0.66 × 0 + 80.24 for black and 0.66 × 255 + 80.24 = 248.54
    // for white. The tolerance leaves room for the grain.
    EXPECT_NEAR(far_left, 80, 10);
    EXPECT_NEAR(far_right, 248, 10);
    EXPECT_GT(edge, far_left + 30);
    EXPECT_LT(edge, far_right - 30);
}

TEST(Ascii, CharactersFollowTheBlockLuminance) {
    EXPECT_EQ(canvas::ascii_char(0), u' ');
    EXPECT_EQ(canvas::ascii_char(255), u'@');
    EXPECT_EQ(canvas::ascii_char(128), u'+');
    const auto frame = uniform(40, 30, 0xFFFFFFFFu);
    const auto blocks = canvas::Blocks::create(frame, 40, 30, 10, {5, 5, 31, 20, false}, 0);
    const auto lines = canvas::ascii_lines(blocks, {5, 5, 31, 20, false}, 10);
    ASSERT_EQ(lines.size(), 2u);  // cells start at 0, a multiple of the cell size
    EXPECT_EQ(lines[0].x, 0);
    EXPECT_EQ(lines[1].y, 10);
    // The right edge 31 is exclusive but still takes in x = 30, so cells start at 0, 10, 20 and
    // 30. The bottom edge 20 ends the second row exactly, so there is no third line.
    EXPECT_EQ(lines[0].chars, u"@@@@");
    Canvas c = make(40, 30);
    c.paint({5, 5, 31, 20, false}, uniform(40, 30, 0xFF000000u), look_of(Style::Ascii, 10));
    EXPECT_EQ(px(c, 5, 5), 0xFF0C0B10u);
    EXPECT_EQ(px(c, 30, 19), 0xFF0C0B10u);
}

TEST(Blocks, EdgeCellsServePixelsOutsideTheGrid) {
    const auto frame = sample(20, 12);
    const auto b = canvas::Blocks::create(frame, 20, 12, 4, {8, 4, 12, 8, false}, 5);
    EXPECT_EQ(b.colours.size(), 5u);  // columns 0..4 (3 - 5 clipped to 0, up to 16), one row
    // The tables turn a canvas coordinate into a grid index. The margin of 5 widens the columns
    // but not the rows, so the single row covers y from 4 to 7 and rows 0 and 11 are served by it
    // as the nearest one.
    EXPECT_EQ(b.columns[0], 0u);
    EXPECT_EQ(b.columns[19], 4u);
    EXPECT_EQ(b.rows[0], 0u);
    EXPECT_EQ(b.rows[11], 0u);
}

TEST(HueRgb, Table) {
    const struct {
        const char* name;
        float hue;
        settings::Rgb rgb;
    } cases[] = {
        {"red", 0.0f, {255, 10, 10}},           {"green", 120.0f, {10, 255, 10}},
        {"magenta", 300.0f, {255, 10, 255}},    {"negative", -60.0f, {255, 10, 255}},
        {"wrapped", 480.0f, {10, 255, 10}},     {"not_a_number", NAN, {255, 10, 10}},
        {"infinite", INFINITY, {255, 10, 10}},  {"just_below_zero", -1e-7f, {255, 10, 10}},
    };
    for (const auto& k : cases) {
        const auto c = canvas::hue_rgb(k.hue);
        EXPECT_EQ(c, k.rgb) << k.name << " " << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(SignalLoss, RunsAndBands) {
    EXPECT_TRUE(canvas::signal_runs(0, 5, 3073, 28, 88).empty());
    const auto runs = canvas::signal_runs(1000, 5, 3073, 28, 88);
    ASSERT_EQ(runs.size(), 1000u);
    std::size_t start = 0;
    // Goes one past the end so that the last run is closed too; the size test stands first and
    // keeps runs[i] from being read there.
    for (std::size_t i = 1; i <= runs.size(); ++i)
        if (i == runs.size() || runs[i] != runs[i - 1]) {
            EXPECT_EQ(runs[start], runs[start == 0 ? 0 : start - 1] + (start == 0 ? 0 : 1));
            // The last run is cut off by the requested count, so it may be shorter than the least
            // length of 28.
            if (i < runs.size()) {
                EXPECT_GE(i - start, 28u);
                EXPECT_LT(i - start, 28u + 88u);
            }
            start = i;
        }
    // With a least length and spread of 0 a run still gets one element; otherwise the filling
    // would make no progress.
    EXPECT_EQ(canvas::signal_runs(5, 1, 2, 0, 0), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    // On a canvas a few rows high every band is at least 3 rows, so one band covers it all.
    for (std::uint32_t t = 0; t < 50; ++t) {
        const auto bands = canvas::signal_bands(300, 3, t);
        EXPECT_EQ(bands.bands.size(), 1u);
        Canvas c = make(300, 3);
        c.paint({0, 0, 300, 3, false}, sample(300, 3), look_of(Style::SignalLoss, 4, t * 90));
        expect_painted_exactly(c, {0, 0, 300, 3, false}, "signal loss");
    }
}

TEST(Pictures, EveryStyleAsAPreview) {
    const auto frame = sample(304, 184);
    for (Style s : all_styles()) {
        Canvas c = make(304, 184);
        const std::uint32_t ps = s == Style::SignalLoss ? 14 : s == Style::Frosted ? 16 : s == Style::Ascii ? 22 : 26;
        c.paint({0, 0, 304, 184, false}, frame, look_of(s, ps));
        expect_painted_exactly(c, {0, 0, 304, 184, false}, name(s));
        testing_support::save_png(c, std::string("style_") + name(s));
    }
    Canvas c = make(304, 184);
    c.fill({0, 0, 304, 184, false}, 0xFF000000u);
    // The frame has the canvas's size and pixel layout, so its bytes can go in without conversion:
    // 304 × 184 × 4 of them.
    std::memcpy(c.bits(), frame.data(), frame.size());
    testing_support::save_png(c, "style_source_picture");
}

}  // namespace
