// Coverage of pixels by regions and their shapes, row by row.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "canvas/cover.hpp"
#include "canvas/shape_fixture.hpp"

namespace {

using canvas::Pair;
using canvas::Region;
using shape::Shaped;

using testing_support::ellipse;

// The coverage of a w × h area from (0, 0), one row at a time.
std::vector<std::vector<bool>> coverage(std::span<const Pair> pairs, int w, int h, int x0 = 0) {
    std::vector<std::vector<bool>> out;
    // A plain bool array, because vector<bool> packs its bits and cannot be viewed as a span of
    // bool. The buffer is reused for every row, so covered_row has to write each element, false
    // ones included, or the previous row would show through.
    auto row = std::make_unique<bool[]>(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        shape::covered_row(pairs, y, x0, {row.get(), static_cast<std::size_t>(w)});
        out.emplace_back(row.get(), row.get() + w);
    }
    return out;
}

// The reference rule for one pixel: inside the region, with right and bottom exclusive, and, if
// there is a shape, its centre at (x + 0.5, y + 0.5) admitted by it.
bool by_rule(const Pair& p, int x, int y) {
    const Region& r = p.region;
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
    return p.shape == nullptr || shape::admits(*p.shape, x + 0.5f, y + 0.5f);
}

TEST(Cover, PlainRegionCoversExactlyItsRectangle) {
    const Pair pairs[] = {{{3, 2, 7, 5, false}, nullptr}};
    const auto cov = coverage(pairs, 10, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Without a shape the region alone decides: columns 3..6 and rows 2..4, since 7 and 5
            // are exclusive.
            EXPECT_EQ(cov[y][x], x >= 3 && x < 7 && y >= 2 && y < 5) << x << "," << y;
        }
    }
}

TEST(Cover, EllipseRuleAtTheEdge) {
    const Shaped e = ellipse(10, 10, 5, 5);
    EXPECT_TRUE(shape::admits(e, 14.5f, 9.5f));    // 4.53 from the centre
    EXPECT_FALSE(shape::admits(e, 15.5f, 10.5f));  // 5.52
    const Pair pairs[] = {{{0, 0, 30, 30, false}, &e}};
    const auto cov = coverage(pairs, 30, 30);
    // These are the same two points seen as pixels: (14, 9) has its centre at (14.5, 9.5), and
    // (15, 10) at (15.5, 10.5). Note that cov is indexed by row first.
    EXPECT_TRUE(cov[9][14]);
    EXPECT_FALSE(cov[10][15]);
}

// The run found from the chord must be exactly the set the per-pixel rule gives, for centres
// on and off the pixel grid, thin and huge radii, and regions that clip the ellipse.
TEST(Cover, UprightEllipseRowsMatchThePixelRule) {
    struct Case {
        const char* name;
        Shaped shape;
        Region region;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Zero and negative radii still cover something, because a radius counts as at least 1. The
    // huge and infinite radii make the chord far wider than an int can hold, so it has to be
    // limited to the region before it becomes a pixel range.
    const Case cases[] = {
        {"round", ellipse(10, 10, 5, 5), {0, 0, 40, 30}},
        {"off grid", ellipse(12.37f, 9.81f, 7.3f, 4.1f), {0, 0, 40, 30}},
        {"half pixel centre", ellipse(10.5f, 10.5f, 3.5f, 6.5f), {0, 0, 40, 30}},
        {"thin", ellipse(20.2f, 15.7f, 0.3f, 9.0f), {0, 0, 40, 30}},
        {"tiny", ellipse(5.6f, 5.4f, 0.2f, 0.2f), {0, 0, 40, 30}},
        {"wide flat", ellipse(20, 14, 30, 1.5f), {0, 0, 40, 30}},
        {"zero radii", ellipse(8, 8, 0, -3), {0, 0, 40, 30}},
        {"clipped by region", ellipse(20, 15, 15, 12), {14, 6, 23, 25}},
        {"region left of chord", ellipse(30, 15, 4, 4), {0, 0, 20, 30}},
        {"huge", ellipse(20, 15, 1e9f, 1e9f), {2, 3, 37, 28}},
        {"infinite radius", ellipse(20, 15, inf, 3), {0, 0, 40, 30}},
        {"outside the area", ellipse(-50, -50, 5, 5), {-60, -60, 40, 30}},
    };
    for (const Case& c : cases) {
        const Pair pairs[] = {{c.region, &c.shape}};
        const auto cov = coverage(pairs, 40, 30);
        int covered = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                ASSERT_EQ(cov[y][x], by_rule(pairs[0], x, y)) << c.name << " at " << x << "," << y;
                covered += cov[y][x];
            }
        }
        // These two cover nothing by design: one ellipse spans x 26..34 while its region ends at
        // 20, and the other ends at -45. For the rest, the check stops two empty results from
        // agreeing and passing.
        if (std::string_view(c.name) != "region left of chord" &&
            std::string_view(c.name) != "outside the area") {
            EXPECT_GT(covered, 0) << c.name;
        }
    }
}

TEST(Cover, TinyEllipseStillCoversItsCentrePixel) {
    const Shaped e = ellipse(5.6f, 5.4f, 0.2f, 0.2f);
    const Pair pairs[] = {{{0, 0, 12, 12, false}, &e}};
    const auto cov = coverage(pairs, 12, 12);
    EXPECT_TRUE(cov[5][5]);
    // Radius 1 at least: (4.5, 5.5) lies 1.1 away, (6.5, 5.5) 0.9 away.
    EXPECT_FALSE(cov[5][4]);
    EXPECT_TRUE(cov[5][6]);
}

TEST(Cover, TurnedBoxIsTallNotWide) {
    Shaped box;
    box.cx = 10;
    box.cy = 10;
    box.rx = 10;
    box.ry = 2;
    // A quarter turn swaps the half extents, so the box covers x 8..12 and y 0..20. The pixel
    // centres inside are 8.5..11.5 and 0.5..19.5, which gives columns 8..11 and rows 0..19.
    box.angle = std::numbers::pi_v<float> / 2;
    box.is_box = true;
    const Pair pairs[] = {{{0, 0, 30, 30, false}, &box}};
    const auto cov = coverage(pairs, 30, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            EXPECT_EQ(cov[y][x], x >= 8 && x <= 11 && y >= 0 && y <= 19) << x << "," << y;
        }
    }
}

TEST(Cover, CutTrimsOnlyItsOwnPair) {
    Shaped cut_box;
    cut_box.cx = 10;
    cut_box.cy = 10;
    cut_box.rx = 8;
    cut_box.ry = 8;
    cut_box.is_box = true;
    // The cut keeps points where 1 * x + 0 * y is at most 12. The box alone covers columns 2..17;
    // with the cut, column 11 (centre 11.5) stays and column 12 (centre 12.5) goes.
    cut_box.cut = {1, 1.0f, 0.0f, 12.0f};
    Shaped uncut = cut_box;
    uncut.cut = {0, 1.0f, 0.0f, 12.0f};  // tag 0: the half-plane is not there
    {
        const Pair pairs[] = {{{0, 0, 20, 20, false}, &cut_box}};
        const auto cov = coverage(pairs, 20, 20);
        for (int x = 2; x < 18; ++x) EXPECT_EQ(cov[10][x], x + 0.5f <= 12.0f) << x;
    }
    {
        const Pair pairs[] = {{{0, 0, 20, 20, false}, &uncut}};
        const auto cov = coverage(pairs, 20, 20);
        for (int x = 2; x < 18; ++x) EXPECT_TRUE(cov[10][x]) << x;
    }
    {
        // The plain region lies in the part the cut removes from the box. Columns 14 and 15 are
        // covered through it, while 13 and 16 are inside the uncut box but in neither trimmed
        // pair, so a cut must not reach into other pairs and a pixel needs only one pair to cover
        // it.
        const Pair pairs[] = {{{0, 0, 20, 20, false}, &cut_box}, {{14, 8, 16, 12, false}, nullptr}};
        const auto cov = coverage(pairs, 20, 20);
        EXPECT_FALSE(cov[10][13]);
        EXPECT_TRUE(cov[10][14]);
        EXPECT_TRUE(cov[10][15]);
        EXPECT_FALSE(cov[10][16]);
    }
}

TEST(Cover, BoxWithNegativeHalfExtentCoversNothing) {
    Shaped box;
    box.cx = 5;
    box.cy = 5;
    // Unlike an ellipse's radius, a box's half extent is not raised to a minimum, so a negative
    // one leaves it empty.
    box.rx = -1;
    box.ry = 4;
    box.is_box = true;
    const Pair pairs[] = {{{0, 0, 10, 10, false}, &box}};
    for (const auto& row : coverage(pairs, 10, 10)) {
        for (bool v : row) EXPECT_FALSE(v);
    }
}

TEST(Cover, RowsOutsideEveryRegionAndOddStartsAreSafe) {
    const Shaped e = ellipse(3, 3, 2, 2);
    const Pair pairs[] = {{{0, 0, 6, 6, false}, &e}, {{-100, 1, 100, 2, false}, nullptr}};
    bool none[1] = {true};
    // A row of length zero is valid input and must not be written to, even though the region
    // covers this pixel.
    shape::covered_row(pairs, 3, 0, {none, 0});  // nothing to write
    // Starting with true shows that a row no region touches is cleared and not merely left alone.
    bool row[4] = {true, true, true, true};
    shape::covered_row(pairs, 50, 0, row);
    for (bool v : row) EXPECT_FALSE(v);
    // Element 0 stands for x = -2, so the four elements are columns -2..1, all inside the second
    // region, which begins at -100. The start column must be subtracted when indexing the row.
    shape::covered_row(pairs, 1, -2, row);  // starts left of the canvas
    for (bool v : row) EXPECT_TRUE(v);
    // The largest start at which four columns still end within the 32-bit range. Code that adds to
    // the column must not overflow here.
    const std::int32_t far = std::numeric_limits<std::int32_t>::max() - 4;
    shape::covered_row(pairs, 1, far, row);
    for (bool v : row) EXPECT_FALSE(v);
}

TEST(Cover, BrokenGeometryCoversNothingAndDoesNotCrash) {
    // Comparisons with NaN are false, so a test written as "reject if outside" would let every
    // pixel through, and converting NaN to an integer column is undefined. Both a broken centre
    // and a broken angle must end in no coverage.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Shaped e = ellipse(nan, 5, 3, 3);
    Shaped turned = ellipse(5, 5, 3, 3);
    turned.angle = nan;
    const Pair pairs[] = {{{0, 0, 10, 10, false}, &e}, {{0, 0, 10, 10, false}, &turned}};
    for (const auto& row : coverage(pairs, 10, 10)) {
        for (bool v : row) EXPECT_FALSE(v);
    }
}

}  // namespace
