// The label text effects drawn with block glyphs: colours and plates, the clock steps of
// Glitch, Decode and Ticker, what each effect paints and where, and bar labels' angles and runs.
#include "canvas/label_effects.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/glyph_fixture.hpp"
#include "canvas/shaped.hpp"
#include "core/simd.hpp"
#include "tracker/tracker.hpp"

namespace {

using canvas::Canvas;
using canvas::Look;
using canvas::Region;
using canvas::Style;
using canvas::TextEffect;

// The tests paint labels with block glyphs on small canvases and judge them by their pixels: which
// colours occur, which pixels differ from a copy taken before, and whether two runs agree. Clock
// steps, colours and sizes are also checked directly as numbers. A Look carries text, style,
// effect and time into box_label and bar_label, so setting `ms` replaces waiting for a real clock.
// bar_label also records its chosen angle in the canvas's kept_angles, and takes earlier angles as
// its last argument.
Canvas make(int w, int h) {
    auto c = Canvas::create(w, h);
    EXPECT_TRUE(c.has_value());
    Canvas out = std::move(*c);
    testing_support::use_blocks(out);
    return out;
}

// The pixels are copied out, so later drawing on the canvas leaves the snapshot as it was.
std::vector<std::uint32_t> copy(const Canvas& c) { return {c.pixels().begin(), c.pixels().end()}; }

// All 32 bits are compared, so a blended pixel or one with another alpha does not count.
bool has(const Canvas& c, std::uint32_t pixel) {
    for (const std::uint32_t p : c.pixels())
        if (p == pixel) return true;
    return false;
}

// Every pixel that changed lies inside `inside` and keeps off the key's colour.
void expect_changes_within(const Canvas& c, const std::vector<std::uint32_t>& before, Region inside,
                           std::size_t& changed) {
    // The count comes back through a parameter because ASSERT macros need a function that returns
    // void. It restarts at 0 on each call.
    changed = 0;
    for (std::int32_t y = 0; y < c.height(); ++y) {
        for (std::int32_t x = 0; x < c.width(); ++x) {
            const std::uint32_t p = c.pixels()[static_cast<std::size_t>(y * c.width() + x)];
            if (p == before[static_cast<std::size_t>(y * c.width() + x)]) continue;
            ++changed;
            // Alpha is masked off, so a pixel with the key's RGB fails even if its alpha differs.
            ASSERT_NE(p & 0xFFFFFFu, canvas::key & 0xFFFFFFu) << x << "," << y;
            ASSERT_TRUE(x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom)
                << x << "," << y;
        }
    }
}


TEST(LabelEffects, LabelColourAndPlateFollowTheStyle) {
    struct Case {
        const char* name;
        Style style;
        settings::Rgb brand;
        std::uint32_t color;
        std::optional<std::uint32_t> plate;
    };
    const Case cases[] = {
        {"pixelate", Style::Pixelate, {}, 0xFFFFFFFFu, std::nullopt},
        {"frosted", Style::Frosted, {}, 0xFF000000u, std::nullopt},
        {"hazard", Style::Hazard, {}, 0xFF000000u, 0xFFFFCC00u},
        {"static", Style::Static, {}, 0xFFFFFFFFu, 0xFF000000u},
        {"signal_loss", Style::SignalLoss, {}, 0xFFFFFFFFu, 0xFF000000u},
        {"ascii", Style::Ascii, {}, 0xFFFFFFFFu, 0xFF000000u},
        {"brand_yellow", Style::BrandBlock, {255, 255, 0}, 0xFF000000u, std::nullopt},
        {"brand_blue", Style::BrandBlock, {0, 0, 255}, 0xFFFFFFFFu, std::nullopt},
        // 299 × 255 + 587 × 158 = 168991 is above the line, 587 × 255 = 149685 is not.
        {"brand_just_above", Style::BrandBlock, {255, 158, 0}, 0xFF000000u, std::nullopt},
        {"brand_just_below", Style::BrandBlock, {0, 255, 0}, 0xFFFFFFFFu, std::nullopt},
    };
    for (const Case& k : cases) {
        Look look;
        look.style = k.style;
        look.brand_color = k.brand;
        // Only BrandBlock depends on the brand colour here: yellow sums to 76245 + 149685 =
        // 225930, far above the line, and takes black text.
        EXPECT_EQ(canvas::label_color(look), k.color) << k.name;
        EXPECT_EQ(canvas::plate_color(k.style), k.plate) << k.name;
    }
}

// A cycle scrambles all letters, reveals them from the left, holds the full text and scrambles it
// again before the next cycle.
TEST(LabelEffects, DecodeRevealsOneLetterEvery120Milliseconds) {
    const std::string text = "abcdefghij";
    // Returns one flag per letter, true where the letter comes back unchanged, and on the way
    // checks that each replacement is taken from scramble_chars.
    const auto shown = [&](std::uint32_t ms) {
        std::vector<bool> out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::uint32_t ch =
                canvas::decode_char(static_cast<unsigned char>(text[i]), i, ms);
            if (ch != static_cast<unsigned char>(text[i])) {
                EXPECT_NE(canvas::scramble_chars.find(static_cast<char>(ch)),
                          std::string_view::npos);
            }
            out.push_back(ch == static_cast<unsigned char>(text[i]));
        }
        return out;
    };
    EXPECT_EQ(shown(200), std::vector<bool>(10, false));
    EXPECT_EQ(shown(2900), std::vector<bool>(10, false));
    // 16200 ms is five cycles of 3200 ms plus 200, so it must look like 200 ms.
    EXPECT_EQ(shown(3200 * 5 + 200), std::vector<bool>(10, false));
    EXPECT_EQ(shown(2800), std::vector<bool>(10, true));
    // For i = 3 the time is 620 ms: letter 3 is out and letter 4 still hidden. The loop stops at 8
    // because it also reads s[i + 1].
    for (std::uint32_t i = 0; i < 9; ++i) {
        const auto s = shown(250 + 120 * i + 10);
        EXPECT_TRUE(s[i]) << i;
        EXPECT_FALSE(s[i + 1]) << i;
    }
    // A space stays a space even while the letters are scrambled, so word gaps do not fill up.
    EXPECT_EQ(canvas::decode_char(' ', 0, 200), std::uint32_t{' '});
    // The scramble holds for 55 ms and then changes for most characters.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        // 110 and 164 both fall in step 2 of 55 ms, and 165 begins step 3. All three come before
        // the first reveal, so every position is still scrambled.
        EXPECT_EQ(canvas::decode_char('a', i, 110), canvas::decode_char('a', i, 164));
        if (canvas::decode_char('a', i, 110) != canvas::decode_char('a', i, 165)) ++changed;
    }
    // Two steps may pick the same character by chance, so only more than half of the 32 positions
    // have to change.
    EXPECT_GT(changed, 16u);
}

TEST(LabelEffects, GlitchStepsLast111MillisecondsAndJitterAboutHalfOfThem) {
    std::size_t jitter = 0;
    for (std::uint32_t n = 0; n < 200; ++n) {
        // The first and last millisecond of a step must agree: step 3 runs from 333 to 443 ms.
        const auto a = canvas::glitch_step(n * 111, 40);
        const auto b = canvas::glitch_step(n * 111 + 110, 40);
        EXPECT_EQ(a.cyan, b.cyan);
        EXPECT_EQ(a.magenta, b.magenta);
        if (a.jitter) {
            ++jitter;
            // Cyan rests at -2 and magenta at +2, and jitter moves each by at most 10, so cyan
            // stays within -12 to 8 and magenta within -8 to 12.
            EXPECT_LE(std::fabs(a.cyan + 2.0f), 10.0f);
            EXPECT_LE(std::fabs(a.magenta - 2.0f), 10.0f);
        } else {
            EXPECT_EQ(a.cyan, -2.0f);
            EXPECT_EQ(a.magenta, 2.0f);
        }
    }
    // Half of 200 steps would be 100; the wide limits allow for an uneven spread.
    EXPECT_GT(jitter, 60u);
    EXPECT_LT(jitter, 140u);
}

TEST(LabelEffects, TickerStringAndSizes) {
    const std::vector<std::string> texts{"  ", "ONE", "", "two "};
    Look look;
    look.text = "cur";
    look.texts = texts;
    // Blank entries are dropped, but kept ones are not trimmed: the space after "two" adds to the
    // three of the separator. The separator also follows the last text, so copies can run on end
    // to end.
    EXPECT_EQ(canvas::ticker_string(look), "ONE   \xE2\x80\xA2   two    \xE2\x80\xA2   ");
    const std::vector<std::string> blank{" ", "\t"};
    look.texts = blank;
    // When every entry is blank, a tab included, the single text takes their place.
    EXPECT_EQ(canvas::ticker_string(look), "cur   \xE2\x80\xA2   ");

    // The expected sizes are all even and have limits: 10 to 120 for the ticker, 10 to 72 for the
    // watermark. At 200 rows and full scale, 200 / 4 = 50 stays, while 600 / 22 = 27 comes down to
    // 26.
    struct Case {
        const char* name;
        float scale;
        std::int32_t h;
        std::int32_t ticker;
        std::int32_t watermark;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"small", 1.0f, 20, 10, 10},
        {"integer_division", 1.0f, 90, 22, 12},  // 90 / 4 = 22, 270 / 22 = 12
        {"half_scale", 0.5f, 200, 24, 12},       // 0.5 × 50 = 25, 0.5 × 27 = 13.5
        {"nan_is_one", nan, 200, 50, 26},
        {"above_one_clamps", 7.0f, 200, 50, 26},
        {"huge", 1.0f, 100000, 120, 72},
        {"negative_scale", -1.0f, 400, 10, 10},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(canvas::ticker_size(k.scale, k.h), k.ticker) << k.name;
        EXPECT_EQ(canvas::watermark_size(k.scale, k.h), k.watermark) << k.name;
    }
}

struct EffectCase {
    const char* name;
    TextEffect effect;
};
// The loops below run over this table, so a new effect is covered only once it is added here.
const EffectCase effects[] = {
    {"plain", TextEffect::Plain},   {"glitch", TextEffect::Glitch},
    {"ticker", TextEffect::Ticker}, {"watermark", TextEffect::Watermark},
    {"decode", TextEffect::Decode},
};

TEST(LabelEffects, EveryEffectPaintsOnlyInsideItsRegionAndNeverTheKey) {
    const Region region{30, 20, 230, 120};
    const std::string long_text(64, 'W');
    // Besides ASCII, these hold UTF-8 characters of two, three and four bytes.
    const char* texts[] = {"HELLO WORLD", "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9F\x99\x82",
                           long_text.c_str()};
    for (const EffectCase& e : effects) {
        for (const char* text : texts) {
            // The last time is the largest 32-bit value, so step arithmetic is also tried at the
            // end of the clock's range.
            for (const std::uint32_t ms : {0u, 200u, 1234u, 2900u, 4294967295u}) {
                Canvas c = make(260, 140);
                const auto before = copy(c);
                Look look;
                look.text = text;
                look.text_effect = e.effect;
                look.style = Style::Static;
                look.ms = ms;
                canvas::box_label(c, look, region, region);
                std::size_t changed = 0;
                expect_changes_within(c, before, region, changed);
                // The pointer comparison picks out the 64-letter text. It may be too long for the
                // effects that fit text into the box, but Ticker and Watermark must paint it all
                // the same.
                if (text != long_text.c_str() || e.effect == TextEffect::Ticker ||
                    e.effect == TextEffect::Watermark) {
                    EXPECT_GT(changed, 0u) << e.name << " " << text << " " << ms;
                }

                // A fresh canvas with the same Look must give the same pixels, so no effect may
                // depend on earlier calls or on unseeded chance.
                Canvas again = make(260, 140);
                canvas::box_label(again, look, region, region);
                EXPECT_EQ(copy(c), copy(again)) << e.name << " " << ms;
            }
        }
    }
}

TEST(LabelEffects, EmptyTextEmptyBoxesAndRegionsOffTheCanvasDrawNothingOutside) {
    for (const EffectCase& e : effects) {
        Canvas c = make(100, 80);
        const auto before = copy(c);
        Look look;
        look.text_effect = e.effect;
        canvas::box_label(c, look, {0, 0, 100, 80}, {0, 0, 100, 80});
        // Without text nothing at all may change, not even a plate or a ticker strip.
        EXPECT_EQ(copy(c), before) << e.name;
        look.text = "AB";
        // The right and bottom edges lie before the left and top ones, so this box has a negative
        // size.
        canvas::box_label(c, look, {50, 50, 40, 40}, {50, 50, 40, 40});
        // The box begins far off the canvas, and the second region is the part of it that lies on
        // the canvas.
        canvas::box_label(c, look, {-500, -400, 20, 20}, {0, 0, 20, 20});
        canvas::box_label(c, look, {90, 70, 400000, 300000}, {90, 70, 400000, 300000});
        std::size_t changed = 0;
        expect_changes_within(c, before, {0, 0, 100, 80}, changed);
    }
}

TEST(LabelEffects, HazardPlainSitsOnAnAmberPlateAndHazardTickerOnTheStrip) {
    const Region region{10, 10, 250, 130};
    Look look;
    look.text = "HAZARD";
    look.style = Style::Hazard;
    Canvas plain = make(260, 140);
    canvas::box_label(plain, look, region, region);
    EXPECT_TRUE(has(plain, 0xFFFFCC00u));
    EXPECT_TRUE(has(plain, 0xFF000000u));
    EXPECT_FALSE(has(plain, 0xFFFFFFFFu));

    // Only the effect changes. The strip replaces the amber plate, and white shows up although
    // Hazard's own label colour is black.
    look.text_effect = TextEffect::Ticker;
    Canvas ticker = make(260, 140);
    canvas::box_label(ticker, look, region, region);
    EXPECT_FALSE(has(ticker, 0xFFFFCC00u));
    EXPECT_TRUE(has(ticker, canvas::ticker_strip));
    EXPECT_TRUE(has(ticker, canvas::ticker_edge));
    EXPECT_TRUE(has(ticker, 0xFFFFFFFFu));
}

TEST(LabelEffects, GlitchAndDecodeColours) {
    const Region region{0, 0, 200, 100};
    Look look;
    look.text = "SECRET";
    look.text_effect = TextEffect::Glitch;
    Canvas g = make(200, 100);
    canvas::box_label(g, look, region, region);
    // Both coloured copies must remain visible beside the white text, so neither may be fully
    // covered.
    EXPECT_TRUE(has(g, canvas::glitch_cyan));
    EXPECT_TRUE(has(g, canvas::glitch_magenta));
    EXPECT_TRUE(has(g, 0xFFFFFFFFu));

    look.text_effect = TextEffect::Decode;
    Canvas d = make(200, 100);
    canvas::box_label(d, look, region, region);
    EXPECT_TRUE(has(d, canvas::decode_green));
    // Decode paints in its own green and not in white, the colour Glitch showed with the same
    // style.
    EXPECT_FALSE(has(d, 0xFFFFFFFFu));
}

TEST(LabelEffects, TickerNeedsEightRowsAndScrollsWithTheClock) {
    Look look;
    look.text = "NEXT";
    look.text_effect = TextEffect::Ticker;
    Canvas thin = make(200, 40);
    const auto before = copy(thin);
    // Rows 10 to 16 make seven, one short of the eight a ticker needs.
    canvas::box_label(thin, look, {0, 10, 200, 17}, {0, 10, 200, 17});
    EXPECT_EQ(copy(thin), before);

    // Each call draws on a fresh canvas but sets the time in the shared Look, so two pictures
    // differ only by the clock.
    const auto at = [&](std::uint32_t ms) {
        Canvas c = make(200, 80);
        look.ms = ms;
        canvas::box_label(c, look, {0, 0, 200, 80}, {0, 0, 200, 80});
        return copy(c);
    };
    // In 100 ms the text moves 6 pixels, which is enough to change the picture.
    EXPECT_NE(at(0), at(100));
    // Size 20 and the string's width 5 × 12 + 6 × 5 = 90 (block glyphs, the bullet a block):
    // the text moves 60 pixels a second, so it is back in place after 1.5 s.
    EXPECT_EQ(at(0), at(1500));
    // 3000 ms apart is 180 pixels, two full widths of the string, and the start is not at zero
    // this time.
    EXPECT_EQ(at(200), at(3200));
}

TEST(LabelEffects, WatermarkStaysFixedWhileTheTextIsUnchanged) {
    Look look;
    look.text = "MARK";
    look.text_effect = TextEffect::Watermark;
    const auto at = [&](std::uint32_t ms) {
        Canvas c = make(220, 160);
        look.ms = ms;
        canvas::box_label(c, look, {20, 20, 200, 140}, {20, 20, 200, 140});
        return copy(c);
    };
    EXPECT_EQ(at(0), at(98765));

    // The tiles reach every part of the region, also on a canvas smaller than the region
    // (at the smallest size, so that no 40 × 40 square falls between the rows).
    look.text_scale = 0.01f;
    // The second region clamps to the whole 220 × 160 canvas, which checks that tiles far outside
    // it do not leave gaps within it.
    for (const Region region : {Region{20, 20, 200, 140}, Region{-3000, -2000, 4000, 3000}}) {
        Canvas c = make(220, 160);
        canvas::box_label(c, look, region, region);
        const Region seen = canvas::clamp_to(region, 220, 160);
        // Only whole squares are tested: the first region gives 4 × 3 of them, the clamped one 5 ×
        // 4, and narrower strips at the right edge are left out.
        for (std::int32_t y0 = seen.top; y0 + 40 <= seen.bottom; y0 += 40) {
            for (std::int32_t x0 = seen.left; x0 + 40 <= seen.right; x0 += 40) {
                bool inked = false;
                for (std::int32_t y = y0; y < y0 + 40; ++y)
                    for (std::int32_t x = x0; x < x0 + 40; ++x)
                        inked = inked || c.view().at(x, y) != canvas::key;
                EXPECT_TRUE(inked) << region.left << ": " << x0 << "," << y0;
            }
        }
    }
}

// Builds a bar 180 long and 60 thick about (120, 70). The region stays the same at every angle, so
// a steeply turned bar reaches past it and its label has to be kept inside.
shape::Shaped bar(float angle, bool is_box) {
    shape::Shaped s;
    s.cut.tag = 1;
    s.region = {20, 20, 220, 120};
    s.cx = 120.0f;
    s.cy = 70.0f;
    s.rx = 90.0f;
    s.ry = 30.0f;
    s.angle = angle;
    s.is_box = is_box;
    return s;
}

TEST(LabelEffects, BarLabelsDrawInsideTheirRegionForEveryEffect) {
    for (const EffectCase& e : effects) {
        for (const bool is_box : {true, false}) {
            // -2.0 lies beyond -π/2, where text would read backwards; the same line read the other
            // way is at about 1.14.
            for (const float angle : {0.0f, 0.3f, -2.0f}) {
                const shape::Shaped s = bar(angle, is_box);
                Canvas c = make(240, 140);
                const auto before = copy(c);
                Look look;
                look.text = "EYES";
                look.text_effect = e.effect;
                look.style = Style::Hazard;
                look.ms = 777;
                canvas::bar_label(c, look, {s.region, &s}, {});
                std::size_t changed = 0;
                expect_changes_within(c, before, s.region, changed);
                EXPECT_GT(changed, 0u) << e.name << " " << angle;
                // One call on a fresh canvas records one angle, whichever effect is drawn.
                ASSERT_EQ(c.kept_angles.size(), 1u);
            }
        }
    }
}

// The bar is 600 million pixels long, so work that grew with the bar instead of the canvas would
// make this test crawl.
TEST(LabelEffects, BarsFarLargerThanTheCanvasStayQuickAndInside) {
    for (const EffectCase& e : effects) {
        shape::Shaped s = bar(0.4f, false);
        s.rx = 3.0e8f;
        s.ry = 2.0e8f;
        // The region is 4000000000 wide, more than a signed 32-bit number holds, so its width
        // cannot be taken with plain int32 subtraction.
        s.region = {-2000000000, -2000000000, 2000000000, 2000000000};
        Canvas c = make(120, 90);
        Look look;
        look.text = "BIG";
        look.text_effect = e.effect;
        canvas::bar_label(c, look, {s.region, &s}, {});
        std::size_t changed = 0;
        expect_changes_within(c, copy(make(120, 90)), {0, 0, 120, 90}, changed);
    }
}

// A bar turned by π covers the same pixels but reads the other way. Near vertical, a tiny movement
// can swap the two, so the angle kept from a nearby bar decides between them.
TEST(LabelEffects, NearVerticalBarsKeepTheirReadingDirection) {
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        const char* name;
        float angle;
        std::vector<canvas::KeptAngle> previous;
        float chosen;
    };
    // In flips_to_match the bar at 1.52 is 3.06 away from the kept -1.54, but turned by π it is at
    // -1.62, only 0.08 away, so it flips. memory_too_far keeps an angle 380 pixels off, which must
    // not count. In nearest_wins the entry 1 pixel away beats the one 30 pixels away.
    const Case cases[] = {
        {"no_memory", pi / 2 - 0.05f, {}, pi / 2 - 0.05f},
        {"wraps_into_range", -pi / 2 - 0.05f + 2 * pi, {}, pi / 2 - 0.05f},
        {"flips_to_match", pi / 2 - 0.05f, {{120.0f, 70.0f, -pi / 2 + 0.03f}}, -pi / 2 - 0.05f},
        {"keeps_when_closer", pi / 2 - 0.05f, {{120.0f, 70.0f, pi / 2 - 0.01f}}, pi / 2 - 0.05f},
        {"memory_too_far", pi / 2 - 0.05f, {{500.0f, 70.0f, -pi / 2 + 0.03f}}, pi / 2 - 0.05f},
        {"not_near_vertical", 1.0f, {{120.0f, 70.0f, 1.0f - pi}}, 1.0f},
        {"nearest_wins",
         pi / 2 - 0.05f,
         {{150.0f, 70.0f, pi / 2}, {121.0f, 70.0f, -pi / 2 + 0.03f}},
         -pi / 2 - 0.05f},
    };
    for (const Case& k : cases) {
        const shape::Shaped s = bar(k.angle, true);
        Canvas c = make(240, 140);
        Look look;
        look.text = "EYES";
        canvas::bar_label(c, look, {s.region, &s}, k.previous);
        ASSERT_EQ(c.kept_angles.size(), 1u) << k.name;
        // The chosen angle is recorded, not the bar's own, so the next frame compares with the
        // direction last used. The tolerance covers rounding when π is added or taken off.
        EXPECT_NEAR(c.kept_angles[0].angle, k.chosen, 1e-4f) << k.name;
        EXPECT_EQ(c.kept_angles[0].x, 120.0f);
    }
}

// The eye and mouth bars the tracker makes for a face of eye distance 40 centred at (x, y) and
// turned by `turn`: bars `thick` pixels thick, the eye bar 112 pixels long, the mouth bar 72.
std::vector<shape::Shaped> face_bars(float x, float y, float turn, float thick, shape::Shape kind) {
    using namespace std::chrono_literals;
    tracker::Tracker t{500ms};
    t.eyes = t.mouth = true;
    tracker::FaceTrack f;
    // The pose is the centre, a unit vector along the eyes, one at right angles to it, and the eye
    // distance. Without a turn the vectors are (1, 0) and (0, 1).
    f.pose = {{x, y}, {std::cos(turn), std::sin(turn)}, {-std::sin(turn), std::cos(turn)}, 40};
    // Extents are in eye distances: 2.8 × 40 = 112 pixels long, and at thickness 13 the edges are
    // ±0.1625, which gives 0.325 × 40 = 13.
    f.eyes = {-1.4f, 1.4f, -thick / 80, thick / 80};
    // The mouth bar starts one eye distance, 40 pixels, below the centre and grows downwards from
    // there.
    f.mouth = {-0.9f, 0.9f, 1.0f, 1.0f + thick / 40};
    f.visible = true;
    t.faces = {f};
    std::vector<Region> regions;
    std::vector<shape::Shaped> shaped;
    t.face_shapes(0, kind, 200, 150, regions, shaped);
    EXPECT_EQ(shaped.size(), 2u);
    return shaped;
}

TEST(LabelEffects, FaceBarsCarryTheirLabelAtEveryAngleThicknessAndPosition) {
    std::vector<core::simd::Path> paths{core::simd::Path::sse2};
    // The AVX2 path joins only where the processor has it; SSE2 is tested in every run.
    if (core::simd::avx2_supported()) paths.push_back(core::simd::Path::avx2);
    const float turns[] = {0.0f, 0.005f, -0.005f, 0.3f};
    const float thicknesses[] = {13.0f, 19.0f, 25.0f};
    Look look;
    look.text = "EYES";
    for (const core::simd::Path path : paths) {
        // The forced path has to stay alive for the whole loop body, so that every shape and label
        // in it uses the same path.
        const core::simd::ForcedPath forced(path);
        for (const shape::Shape kind : {shape::Shape::Box, shape::Shape::Circle}) {
            // The largest rectangle of an ellipse's own proportions inside it has 1/√2 of each
            // radius, so a half-length of 56 leaves about 39.6 for text.
            const float f = kind == shape::Shape::Box ? 1.0f : 0.70710677f;
            Canvas c = make(200, 150);
            // This one blank copy serves all the bars, because the canvas is filled with the key
            // again before each label.
            const auto blank = copy(c);
            for (const float turn : turns) {
                for (const float thick : thicknesses) {
                    // A face dragged by fractions of a pixel from frame to frame.
                    for (int frame = 0; frame < 6; ++frame) {
                        const float x = 100.0f + 0.37f * static_cast<float>(frame);
                        const float y = 55.0f + 0.23f * static_cast<float>(frame);
                        for (const shape::Shaped& s : face_bars(x, y, turn, thick, kind)) {
                            // The text fits the bar's own length and thickness ...
                            ASSERT_TRUE(c.layout_kept(s.cx, s.cy, f * s.rx, look.text, 2 * f * s.rx,
                                                      2 * f * s.ry, 1.0f, "")
                                            .has_value());
                            // ... so the bar carries it, inside its region.
                            c.fill({0, 0, 200, 150}, canvas::key);
                            canvas::bar_label(c, look, {s.region, &s}, {});
                            std::size_t changed = 0;
                            expect_changes_within(c, blank, s.region, changed);
                            EXPECT_GT(changed, 0u)
                                << (path == core::simd::Path::sse2 ? "sse2 " : "avx2 ")
                                << (kind == shape::Shape::Box ? "box" : "ellipse") << " turn " << turn
                                << " thick " << thick << " frame " << frame << " bar at " << s.cy;
                        }
                    }
                }
            }
        }
    }
}

TEST(LabelEffects, BarWithoutARunOrShapeDrawsNothing) {
    Look look;
    look.text = "EYES";
    shape::Shaped s = bar(0.0f, true);
    s.ry = 60.0f;  // shrinking the region by the thickness leaves no run
    Canvas c = make(240, 140);
    const auto before = copy(c);
    // The region is 100 rows high, while a half-thickness of 60 on both sides needs 120.
    canvas::bar_label(c, look, {s.region, &s}, {});
    canvas::bar_label(c, look, {s.region, nullptr}, {});
    // Turned steeply in a region narrower than the bar's thickness needs on both sides.
    shape::Shaped steep = bar(1.0f, true);
    // At 1 radian the half-thickness of 30 reaches about 25 pixels sideways, so both sides need
    // about 50 and the region has only 40.
    steep.region = {100, 20, 140, 120};
    canvas::bar_label(c, look, {steep.region, &steep}, {});
    EXPECT_EQ(copy(c), before);
}

}  // namespace
