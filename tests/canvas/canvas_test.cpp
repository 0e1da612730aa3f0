// The canvas's creation, fills and region growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "canvas/canvas.hpp"
#include "canvas/canvas_fixture.hpp"
#include "canvas/look.hpp"
#include "canvas/shaped.hpp"

namespace {

using canvas::Canvas;
using canvas::Region;

using testing_support::make;

TEST(Canvas, StartsAllKey) {
    Canvas c = make(4, 3);
    // One element per pixel with no row padding, which is why the tests can index with y * width +
    // x.
    ASSERT_EQ(c.pixels().size(), 12u);
    EXPECT_TRUE(std::ranges::all_of(c.pixels(), [](auto p) { return p == canvas::key; }));
    EXPECT_EQ(c.width(), 4);
    EXPECT_EQ(c.height(), 3);
}

TEST(Canvas, RefusesSizesWithNoPixelsOrTooMany) {
    // The last size has 2^32 pixels, a product that wraps to 0 in 32-bit arithmetic, so it must be
    // refused before any such count is relied on.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-4, 3}, {3, -4}, {65536, 65536}}) {
        auto c = Canvas::create(w, h);
        ASSERT_FALSE(c.has_value()) << w << "x" << h;
        EXPECT_EQ(c.error().message(), "CreateDIBSection");
    }
}

TEST(Canvas, FillClampsAndIgnoresEmptyBoxes) {
    Canvas c = make(4, 3);
    // Clamped to the canvas, this box becomes columns 0..1 and rows 0..1. The three fills after it
    // must change nothing, so only those four pixels differ from the key.
    c.fill({-5, -5, 2, 2, true}, 0xFF123456u);
    c.fill({3, 0, 3, 3, false}, 0xFF000000u);      // empty
    c.fill({10, 10, 20, 20, false}, 0xFF000000u);  // outside
    c.fill({3, 2, 1, 0, false}, 0xFF000000u);      // inverted
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(c.pixels()[y * 4 + x], (x < 2 && y < 2) ? 0xFF123456u : canvas::key)
                << x << "," << y;
}

TEST(Canvas, MovedCanvasKeepsItsPixels) {
    Canvas a = make(3, 2);
    a.fill({0, 0, 1, 1, false}, 0xFF00FF00u);
    Canvas b = std::move(a);
    EXPECT_EQ(b.pixels()[0], 0xFF00FF00u);
    Canvas c = make(1, 1);
    // Move assignment onto a canvas that already holds a bitmap: c must take over the size as well
    // as the pixels, or indexing by its old width of 1 would be wrong.
    c = std::move(b);
    EXPECT_EQ(c.width(), 3);
    EXPECT_EQ(c.pixels()[1], canvas::key);
}

TEST(Grow, Table) {
    constexpr int max = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        Region in;
        int margin;
        Region out;
    };
    // In "saturates", 2147483600 + 1000 would overflow, so the sum stops at the int limit and is
    // then clamped to 100. In "negative_margin_never_inverts", left becomes 18 and right would
    // become 12, so right is raised to 18 and the result is empty rather than inverted.
    const Case cases[] = {
        {"inside", {10, 10, 20, 20, true}, 5, {5, 5, 25, 25, true}},
        {"clamped_left_top", {10, 10, 20, 20, false}, 15, {0, 0, 35, 35, false}},
        {"clamped_right_bottom", {90, 90, 100, 100, false}, 20, {70, 70, 100, 100, false}},
        {"zero_margin_clamps", {-3, 2, 120, 50, false}, 0, {0, 2, 100, 50, false}},
        {"saturates", {2147483000, 0, 2147483600, 10, false}, 1000, {100, 0, 100, 100, false}},
        {"negative_margin_never_inverts", {10, 10, 20, 20, false}, -8, {18, 18, 18, 18, false}},
        {"huge_margin", {10, 10, 20, 20, false}, max, {0, 0, 100, 100, false}},
    };
    for (const Case& k : cases) EXPECT_EQ(canvas::grow(k.in, k.margin, 100, 100), k.out) << k.name;
}

TEST(Grow, NegativeCanvasSizeIsAnInternalFailure) {
    // The empty pattern accepts any output; what is tested is that the process dies.
    EXPECT_DEATH(canvas::grow({0, 0, 1, 1, false}, 0, -1, 10), "");
}

TEST(KeyRule, PaintedColourNeverKeysOut) {
    EXPECT_EQ(canvas::opaque(1, 0, 1), 0xFF010002u);
    EXPECT_EQ(canvas::opaque(settings::Rgb{1, 0, 1}), 0xFF010002u);
    EXPECT_EQ(canvas::opaque(canvas::key), 0xFF010002u);
    // The three-number form takes blue, green, red, so this is already 0xFF010002 and stays as it
    // is, whereas the Rgb form takes red first.
    EXPECT_EQ(canvas::opaque(2, 0, 1), 0xFF010002u);
    EXPECT_EQ(canvas::opaque(settings::Rgb{10, 20, 30}), 0xFF0A141Eu);
}

TEST(Records, RingOffMeansNoRingWhateverTheStyle) {
    // Both styles give no_ring when the flag is off, so callers need to test only the returned
    // number.
    EXPECT_EQ(canvas::ring_style_of(false, canvas::RingStyle::Viewfinder), canvas::no_ring);
    EXPECT_EQ(canvas::ring_style_of(false, canvas::RingStyle::Orbit), canvas::no_ring);
    EXPECT_EQ(canvas::ring_style_of(true, canvas::RingStyle::Viewfinder), 1);
}

TEST(Records, CutTagZeroMeansNoCut) {
    shape::Shaped s;
    // The half-plane's numbers are filled in, yet the tag alone decides whether the cut applies.
    s.cut = {0, 1.0f, 0.0f, 5.0f};
    EXPECT_FALSE(s.cut.present());
    s.cut.tag = 1;
    EXPECT_TRUE(s.cut.present());
    canvas::Pair plain{{0, 0, 5, 5, false}};
    EXPECT_EQ(plain.shape, nullptr);
}

}  // namespace
