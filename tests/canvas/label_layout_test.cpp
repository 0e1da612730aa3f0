// Label boxes beside other labels, line breaking and font sizes, and the line count kept from
// the frame before, over block glyphs whose sizes are known (see glyph_fixture.hpp): at 64 a
// character advances 34 (a '#' 66) with ink 44 tall, a space advances 16.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/glyph_fixture.hpp"
#include "canvas/shaped.hpp"

namespace {

using canvas::Canvas;
using canvas::Layout;
using canvas::Region;

// std::move is needed because *c refers into the wrapper that create returned, and a return
// statement moves by itself just for a plain local variable. The bitmap can stay at 16 × 16
// although the boxes are far larger, since the layout takes its box as arguments.
Canvas blocks() {
    auto c = Canvas::create(16, 16);
    EXPECT_TRUE(c.has_value());
    testing_support::use_blocks(*c);
    return std::move(*c);
}

std::vector<std::string> texts(const Layout& l) {
    std::vector<std::string> out;
    for (const auto& line : l.lines) out.push_back(line.text);
    return out;
}

// Lays the text out about the fixed point (50, 50). The third argument is the distance within
// which a line count from the frame before still applies. Here it is half the longer side, so a
// box of 200 × 126 gives 100.
std::optional<Layout> lay(Canvas& c, std::string_view text, float w, float h, float scale = 1.0f,
                          std::string_view scramble = {}) {
    return c.layout_kept(50.0f, 50.0f, std::max(w, h) / 2.0f, text, w, h, scale, scramble);
}

// Two limits give the sizes: w × 0.92 / widest line × 64 and h × 0.86 / ink height of the stack ×
// 64. The smaller one is rounded down to an even number. In "a wide box" the height decides: 60 ×
// 0.86 / 44 × 64 = 75.05, so 74.
TEST(LabelLayout, BreaksIntoTheLinesThatGiveTheLargestFont) {
    const struct {
        const char* name;
        std::string text;
        float w, h;
        // Twelve words on four lines of three would reach 147.2 / 134 × 64 = 70.3, so the expected
        // three lines at 50 show that a label gets no fourth line.
        std::vector<std::string> lines;
        std::int32_t size;
    } cases[] = {
        // One line: 8 × 34 = 272 wide, 100 × 0.92 / 272 × 64 = 21.6.
        {"one word in a tall box", "CENSORED", 100, 1000, {"CENSORED"}, 20},
        // Three lines of 102: 120 × 0.92 / 102 × 64 = 69.3, below the height's 142.9.
        {"three short words in a tall box", "NOT FOR YOU", 120, 400, {"NOT", "FOR", "YOU"}, 68},
        // Two lines; both breaks give 220, and the earlier break wins.
        {"equal breaks", "NOT FOR YOU", 240, 150, {"NOT", "FOR YOU"}, 64},
        {"a wide box", "NOT FOR YOU", 2000, 60, {"NOT FOR YOU"}, 74},
        {"thirteen words stay on one line", "A B C D E F G H I J K L M", 160, 2000,
         {"A B C D E F G H I J K L M"}, 14},
        {"twelve words may break", "A B C D E F G H I J K L", 160, 2000,
         {"A B C D", "E F G H", "I J K L"}, 50},
        {"spaces around words", "  NOT   FOR YOU ", 120, 400, {"NOT", "FOR", "YOU"}, 68},
    };
    for (const auto& k : cases) {
        // A new canvas for each case, so that a line count kept by one case cannot sway the next.
        Canvas c = blocks();
        const auto l = lay(c, k.text, k.w, k.h);
        ASSERT_TRUE(l) << k.name;
        EXPECT_EQ(texts(*l), k.lines) << k.name;
        EXPECT_EQ(l->size, k.size) << k.name;
    }
}

TEST(LabelLayout, PlacesLinesAboutTheCentreOfTheirInk) {
    Canvas c = blocks();
    const auto l = lay(c, "NOT FOR YOU", 120, 400);
    ASSERT_TRUE(l);
    // Pitch 1.25 × 44 = 55 at 64, ink centred 0.4 below the centre line, scaled by 68 / 64.
    const float f = 68.0f / 64.0f;
    ASSERT_EQ(l->lines.size(), 3u);
    // Line i of n sits at ((i − (n − 1) / 2) × 55 − 0.4) × f from the centre. With f = 1.0625 that
    // is −58.86, −0.43 and 58.01.
    EXPECT_NEAR(l->lines[0].offset, (-55.0f - 0.4f) * f, 1e-4);
    EXPECT_NEAR(l->lines[1].offset, -0.4f * f, 1e-4);
    EXPECT_NEAR(l->lines[2].offset, (55.0f - 0.4f) * f, 1e-4);
    EXPECT_FLOAT_EQ(l->width, 102.0f * f);
    EXPECT_FLOAT_EQ(l->height, (110.0f + 44.0f) * f);
    // A successful layout leaves one record of its anchor and line count for the next frame to
    // compare with.
    ASSERT_EQ(c.kept_layouts.size(), 1u);
    EXPECT_EQ(c.kept_layouts[0].lines, 3u);
    EXPECT_EQ(c.kept_layouts[0].cx, 50.0f);
}

// "too narrow" reaches 40 × 0.92 / 272 × 64 = 8.7, under the smallest size of 10. Comparisons with
// a NaN are false, so a bare "size < 10" check would let the two NaN cases through.
TEST(LabelLayout, NoLayoutWhenTheTextCannotReachHeightTen) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float w, h;
    } cases[] = {
        {"zero width", 0, 100}, {"zero height", 300, 0},  {"negative width", -300, 100},
        {"too narrow", 40, 100}, {"width not a number", nan, 100}, {"height not a number", 300, nan},
    };
    for (const auto& k : cases) {
        Canvas c = blocks();
        EXPECT_FALSE(lay(c, "CENSORED", k.w, k.h)) << k.name;
        EXPECT_TRUE(c.kept_layouts.empty()) << k.name;
    }
}

// The scale is held to at most 1, and NaN counts as 1. Half of 86.6 is 43.3, hence 42. Text that
// fits at full scale stops shrinking at 10, even for a zero or negative scale, where a box that is
// too small gives no layout.
TEST(LabelLayout, TextScaleShrinksTheFontDownToTen) {
    // 400 × 0.92 / 272 × 64 = 86.6 at full scale.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float scale;
        std::int32_t size;
    } cases[] = {{1.0f, 86}, {0.5f, 42}, {2.0f, 86}, {0.0f, 10}, {-1.0f, 10}, {nan, 86}};
    for (const auto& k : cases) {
        Canvas c = blocks();
        const auto l = lay(c, "CENSORED", 400, 1000, k.scale);
        ASSERT_TRUE(l) << k.scale;
        EXPECT_EQ(l->size, k.size) << k.scale;
    }
}

TEST(LabelLayout, DecodeLeavesRoomForWiderEndCharacters) {
    // '#' half advances 33 against 17 for 'I': the line may grow by 16 at each end, so
    // 68 + 32 = 100 must fit; the width reported is the text's own.
    Canvas c = blocks();
    // A single word cannot be broken, so both calls give one line and the sizes differ just by the
    // room kept at the ends.
    const auto plain = lay(c, "II", 100, 1000);
    const auto decode = lay(c, "II", 100, 1000, 1.0f, "#");
    ASSERT_TRUE(plain && decode);
    EXPECT_EQ(plain->size, 86);   // 92 / 68 × 64 = 86.6
    EXPECT_EQ(decode->size, 58);  // 92 / 100 × 64 = 58.9
    EXPECT_FLOAT_EQ(decode->width, 68.0f * 58.0f / 64.0f);
}

// A kept count wins with a smaller font as long as the loss is small: 70 against 76 is accepted,
// 54 against 76 is not. A label therefore does not flip between line counts when its box changes
// by a few pixels.
TEST(LabelLayout, KeepsTheLineCountOfTheFrameBeforeWhenNearlyAsGood) {
    // "AB CD" in 200 × h: one line gives 76; two lines give 70 at h 126 and 54 at h 100.
    const struct {
        const char* name;
        float h;
        // Anchor point, then line count. In the case with three records the distances to (50, 50)
        // are 5, 1 and 5, so the middle one decides.
        std::vector<canvas::KeptLayout> before;
        std::size_t lines;
        std::int32_t size;
    } cases[] = {
        {"nothing kept", 126, {}, 1, 76},
        {"two kept and nearly as good", 126, {{50, 50, 2}}, 2, 70},
        {"two kept but far worse", 100, {{50, 50, 2}}, 1, 76},
        {"kept beyond the tolerance", 126, {{50, 50 + 101, 2}}, 1, 76},
        {"kept at the tolerance", 126, {{50, 50 + 100, 2}}, 2, 70},
        {"the nearest kept counts", 126, {{55, 50, 1}, {51, 50, 2}, {45, 50, 1}}, 2, 70},
        {"a kept count no candidate has", 126, {{50, 50, 3}}, 1, 76},
    };
    for (const auto& k : cases) {
        Canvas c = blocks();
        c.prev_layouts = k.before;
        const auto l = lay(c, "AB CD", 200, k.h);
        ASSERT_TRUE(l) << k.name;
        EXPECT_EQ(l->lines.size(), k.lines) << k.name;
        EXPECT_EQ(l->size, k.size) << k.name;
        ASSERT_EQ(c.kept_layouts.size(), 1u) << k.name;
        // The record holds the count in use now, not the one carried over. In the "far worse" case
        // 1 replaces 2, and the next frame starts from 1.
        EXPECT_EQ(c.kept_layouts.back().lines, k.lines) << k.name;
    }
}

TEST(LabelLayout, LongAndNonAsciiTexts) {
    Canvas c = blocks();
    const std::string long_text = "abcdefgh abcdefgh abcdefgh abcdefgh abcdefgh abcdefgh abcdefg";
    ASSERT_EQ(long_text.size(), 61u);
    // At a height of 60 two lines could reach 60 × 0.86 / 99 × 64 = 33, against 74 for one.
    const auto l = lay(c, long_text + "xyz", 3000, 60);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->lines.size(), 1u);
    // Seven characters, four of them of two or three bytes, measure as seven characters.
    const auto wide = lay(c, "\xC3\xA9t\xC3\xA9 \xE2\x80\xA2 \xD0\x96", 1000, 1000);
    ASSERT_TRUE(wide);
    // The text has 12 bytes but measures 5 × 34 + 2 × 16 = 202 at 64. Both spaces count, so the
    // check also holds the text to one line.
    EXPECT_FLOAT_EQ(wide->width, (5 * 34 + 2 * 16) * static_cast<float>(wide->size) / 64.0f);
}

// Each entry of breaks is the index of a line's first word, so entry 0 is 0, and best is the
// widest line of the chosen split. In the case of six words, 5 | 1 1 1 | 1 5 measures 5, 3 + 2 = 5
// and 6 + 1 = 7.
TEST(LabelLayout, BalancedSearchFindsTheNarrowestWidestLine) {
    const struct {
        const char* name;
        std::vector<float> widths;
        float space;
        std::size_t lines;
        std::vector<std::size_t> breaks;
        float best;
    } cases[] = {
        {"even split", {1, 2, 1, 2}, 0, 2, {0, 2}, 3},
        {"ties go to the earlier break", {1, 1, 1}, 0, 2, {0, 1}, 2},
        {"spaces count", {3, 1, 1}, 2, 2, {0, 1}, 4},
        {"three lines, the first of equals", {5, 1, 1, 1, 1, 5}, 1, 3, {0, 1, 4}, 7},
        {"one word per line", {1, 1, 1}, 5, 3, {0, 1, 2}, 1},
    };
    for (const auto& k : cases) {
        canvas::balanced::Context ctx;
        ctx.widths = k.widths;
        ctx.space = k.space;
        std::vector<std::size_t> breaks(k.lines, 0);
        canvas::balanced::each(1, 1, k.widths.size(), k.lines, breaks, ctx);
        ASSERT_TRUE(ctx.found) << k.name;
        EXPECT_EQ(ctx.best_breaks, k.breaks) << k.name;
        EXPECT_FLOAT_EQ(ctx.best, k.best) << k.name;
    }
}

// The box gives up both sides equally while that leaves room: an overlap of 20 turns 0..100 into
// 20..80, still centred on 50. With an overlap of 50 nothing would remain about the centre, so one
// side alone is cut.
TEST(LabelBox, ShrinksAwayFromOtherLabels) {
    // The label box in an ellipse has half sides of radius / √2: 50 gives 35.4, so 14.6..85.4,
    // rounded inwards to 15..85.
    shape::Shaped ellipse;
    ellipse.cx = 50;
    ellipse.cy = 30;
    ellipse.rx = 50;
    ellipse.ry = 30;
    const struct {
        const char* name;
        std::vector<canvas::Pair> pairs;
        std::size_t index;
        Region expect;
    } cases[] = {
        {"alone", {{{0, 0, 100, 50, true}, nullptr}}, 0, {0, 0, 100, 50, true}},
        {"side by side, left half",
         {{{0, 0, 100, 50, true}, nullptr}, {{50, 0, 150, 50, true}, nullptr}}, 0, {0, 0, 50, 50, true}},
        {"side by side, right half",
         {{{0, 0, 100, 50, true}, nullptr}, {{50, 0, 150, 50, true}, nullptr}}, 1, {100, 0, 150, 50, true}},
        {"a small overlap keeps the centre",
         {{{0, 0, 100, 50, true}, nullptr}, {{80, 0, 180, 50, true}, nullptr}}, 0, {20, 0, 80, 50, true}},
        {"a small overlap on the other side",
         {{{0, 0, 100, 50, true}, nullptr}, {{80, 0, 180, 50, true}, nullptr}}, 1, {100, 0, 160, 50, true}},
        {"stacked, top part",
         {{{0, 0, 100, 100, true}, nullptr}, {{0, 50, 100, 150, true}, nullptr}}, 0, {0, 0, 100, 50, true}},
        {"unlabelled regions do not count",
         {{{0, 0, 100, 50, true}, nullptr}, {{50, 0, 150, 50, false}, nullptr}}, 0, {0, 0, 100, 50, true}},
        {"inside an ellipse", {{{0, 0, 100, 60, true}, &ellipse}}, 0, {15, 9, 85, 51, true}},
    };
    for (const auto& k : cases) EXPECT_EQ(canvas::label_box(k.pairs, k.index), k.expect) << k.name;
}

TEST(LabelBox, NoRoomGivesAnEmptyBoxNeverAnInvertedOne) {
    const std::vector<canvas::Pair> covered{{{10, 10, 20, 20, true}, nullptr},
                                            {{0, 0, 100, 100, true}, nullptr}};
    const Region r = canvas::label_box(covered, 0);
    EXPECT_TRUE(r.empty());
    // The call at the end subtracts these edges, so an inverted box would hand the layout a
    // negative size.
    EXPECT_GE(r.right, r.left);
    EXPECT_GE(r.bottom, r.top);
    // Index 2 is one past the last pair, which must give an empty box just as an empty list does.
    EXPECT_TRUE(canvas::label_box(covered, 2).empty());
    EXPECT_TRUE(canvas::label_box({}, 0).empty());

    // An empty box lays out nothing.
    Canvas c = blocks();
    EXPECT_FALSE(c.layout_kept(0, 0, 0, "NOT FOR YOU", static_cast<float>(r.right - r.left),
                               static_cast<float>(r.bottom - r.top), 1.0f, {}));
}

}  // namespace
