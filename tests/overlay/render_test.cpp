// What render clears, paints and copies frame after frame, against a recording target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/pixels.hpp"
#include "overlay/render.hpp"

namespace {

using canvas::Border;
using canvas::Region;

// Drives one overlay::Changes through successive frames on an in-memory canvas and checks what it
// hands to the target. The recording target keeps the rectangles of a call and a snapshot of the
// canvas, so a test can look back at an earlier frame after the canvas has been painted over.
// Pixels are judged by counting those that still hold the key. Changes remembers the last frame's
// rectangles and whether it was reversed, so the order of render calls within a test matters, and
// the indexes into the recorded calls follow it.
struct Call {
    bool whole = false;  // present rather than copy
    std::vector<Region> old;
    std::vector<Region> fresh;
    std::vector<std::uint32_t> pixels;  // the canvas as the call saw it
};

// Copies everything it is given, because the spans and the canvas belong to the caller and the
// next frame changes them.
class Recorder final : public overlay::Target {
  public:
    std::vector<Call> calls;
    // An error set here fails each later copy until it is reset.
    std::optional<core::Error> copy_error;
    std::optional<core::Error> present_error;

    core::Status copy(const canvas::Canvas& canvas, std::span<const Region> old,
                      std::span<const Region> fresh) override {
        // Recorded before the error is looked at, so a call that fails still counts in calls.
        calls.push_back(
            {false, {old.begin(), old.end()}, {fresh.begin(), fresh.end()}, snap(canvas)});
        if (copy_error) return core::fail(*copy_error);
        return {};
    }
    core::Status present(const canvas::Canvas& canvas) override {
        // A present carries no rectangles, so old and fresh stay empty and whole tells the two
        // kinds of call apart.
        calls.push_back({true, {}, {}, snap(canvas)});
        if (present_error) return core::fail(*present_error);
        return {};
    }

  private:
    static std::vector<std::uint32_t> snap(const canvas::Canvas& canvas) {
        return {canvas.pixels().begin(), canvas.pixels().end()};
    }
};

// Throws rather than asserts: the fatal gtest assertions need a function returning void, and an
// uncaught exception fails the test as well.
canvas::Canvas make_canvas(std::int32_t w, std::int32_t h) {
    auto made = canvas::Canvas::create(w, h);
    if (!made) throw std::runtime_error(made.error().text());
    return std::move(*made);
}

canvas::Look black(Border border = Border::None, std::uint32_t width = 0, bool reverse = false) {
    canvas::Look look;
    look.style = canvas::Style::Black;
    look.border = border;
    look.border_width = width;
    look.border_color = {200, 30, 30};
    look.reverse = reverse;
    return look;
}

// The stride used by at and keyed, so those two work only on snapshots of a W × H canvas.
constexpr std::int32_t W = 64;
constexpr std::int32_t H = 48;

// Row-major index without bounds checks: (15, 15) is element 15 * 64 + 15 = 975.
std::uint32_t at(const std::vector<std::uint32_t>& pixels, std::int32_t x, std::int32_t y) {
    return pixels[static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)];
}

// Pixels of `r` in `pixels` that hold the key; outside `r` when `outside` is set.
std::size_t keyed(const std::vector<std::uint32_t>& pixels, Region r, bool outside = false) {
    std::size_t n = 0;
    for (std::int32_t y = 0; y < H; ++y) {
        for (std::int32_t x = 0; x < W; ++x) {
            // Right and bottom are exclusive, so {10, 10, 20, 20} holds 100 pixels.
            const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            // The inequality acts as an exclusive or: with outside unset it picks pixels in r,
            // with outside set those beyond it.
            if (in != outside && at(pixels, x, y) == canvas::key) ++n;
        }
    }
    return n;
}

// Needs right >= left and bottom >= top; a negative side would wrap to a huge unsigned number.
std::size_t area(Region r) { return static_cast<std::size_t>(r.right - r.left) * (r.bottom - r.top); }

const Region whole{0, 0, W, H, false};

TEST(Render, RegionsThenNoneClearsTheOldRectanglesThenDoesNothing) {
    auto canvas = make_canvas(W, H);
    overlay::Changes changes;
    Recorder target;
    const std::vector<Region> one{{10, 10, 20, 20, true}};

    // No frame came before, so there is nothing old to clear.
    ASSERT_TRUE(changes.render(canvas, one, {}, {}, black(), target));
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_FALSE(target.calls[0].whole);
    EXPECT_TRUE(target.calls[0].old.empty());
    EXPECT_EQ(target.calls[0].fresh, one);
    EXPECT_EQ(keyed(target.calls[0].pixels, one[0]), 0u) << "the region is painted";
    // 3072 canvas pixels less the 100 painted ones leaves 2972 holding the key.
    EXPECT_EQ(keyed(target.calls[0].pixels, one[0], true), area(whole) - area(one[0]));
    EXPECT_EQ(changes.dirty(), one);

    // With no regions left a copy is still due, since the target has to receive the cleared pixels
    // of the last frame.
    ASSERT_TRUE(changes.render(canvas, {}, {}, {}, black(), target));
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].old, one);
    EXPECT_TRUE(target.calls[1].fresh.empty());
    EXPECT_EQ(keyed(target.calls[1].pixels, whole), area(whole)) << "the old rectangle is key";
    EXPECT_TRUE(changes.dirty().empty());

    // Nothing to clear or paint: the painter is not even called, which would rotate its
    // kept label layouts.
    canvas.kept_layouts.push_back({1.0f, 2.0f, 3});
    ASSERT_TRUE(changes.render(canvas, {}, {}, {}, black(), target));
    EXPECT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(canvas.kept_layouts.size(), 1u);
    EXPECT_TRUE(canvas.prev_layouts.empty());
}

TEST(Render, RegionThatStaysIsCopiedAsOldAndNewWithoutAGap) {
    auto canvas = make_canvas(W, H);
    overlay::Changes changes;
    Recorder target;
    const std::vector<Region> one{{10, 10, 20, 20, false}};
    // A solid border of width 2 moves each side out by 2, giving 14 × 14 = 196 pixels.
    const Region grown{8, 8, 22, 22, false};

    ASSERT_TRUE(changes.render(canvas, one, {}, {}, black(Border::Solid, 2), target));
    ASSERT_TRUE(changes.render(canvas, one, {}, {}, black(Border::Solid, 2), target));
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].old, std::vector<Region>{grown});
    EXPECT_EQ(target.calls[1].fresh, std::vector<Region>{grown});
    // The target sees the canvas after clearing and repainting are both done; a copy made between
    // the two would show key pixels here.
    EXPECT_EQ(keyed(target.calls[1].pixels, grown), 0u) << "region and border fully painted";
    EXPECT_EQ(keyed(target.calls[1].pixels, grown, true), area(whole) - area(grown));
}

TEST(Render, MovedRegionClearsWhereItWas) {
    auto canvas = make_canvas(W, H);
    overlay::Changes changes;
    Recorder target;
    const std::vector<Region> first{{4, 4, 12, 12, false}};
    const std::vector<Region> second{{30, 20, 40, 30, false}};

    ASSERT_TRUE(changes.render(canvas, first, {}, {}, black(), target));
    // One call carries both places, so the old spot is erased and the new one appears together.
    ASSERT_TRUE(changes.render(canvas, second, {}, {}, black(), target));
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].old, first);
    EXPECT_EQ(target.calls[1].fresh, second);
    EXPECT_EQ(keyed(target.calls[1].pixels, first[0]), area(first[0]));
    EXPECT_EQ(keyed(target.calls[1].pixels, second[0]), 0u);
}

struct GrowCase {
    // Becomes part of the gtest test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    Region region;
    Border border;
    std::uint32_t width;
    Region grown;
};

class Grow : public testing::TestWithParam<GrowCase> {};

// The changed rectangle is the region grown by its border's reach and held inside the
// canvas (600 × 600 here).
TEST_P(Grow, ChangedRectangle) {
    const GrowCase& c = GetParam();
    auto canvas = make_canvas(600, 600);
    overlay::Changes changes;
    Recorder target;
    const std::vector<Region> regions{c.region};
    ASSERT_TRUE(changes.render(canvas, regions, {}, {}, black(c.border, c.width), target));
    // After a render that is not reversed, dirty holds that frame's grown rectangles, which the
    // next frame clears.
    EXPECT_EQ(changes.dirty(), std::vector<Region>{c.grown});
}

// Far enough from the edges that even a reach of 256 fits: 300 - 256 = 44 and 310 + 256 = 566, so
// clamping can't hide a wrong margin.
constexpr Region mid{300, 300, 310, 310, false};

// Reach depends on the border kind as well as the width: hazard gives 6 for widths 0 and 3 but 8
// for width 4, while width 2 gives 10 for torn paper, 5 for rainbow and 12 for glitch frame. At an
// edge the sum is cut: {590, 595, 600, 600} with reach 4 starts at 586, 591 and would end at 604,
// so it stops at 600.
INSTANTIATE_TEST_SUITE_P(
    Margins, Grow,
    testing::Values(
        GrowCase{"solid_width_0_counts_as_1", mid, Border::Solid, 0, {299, 299, 311, 311}},
        GrowCase{"solid_width_5", mid, Border::Solid, 5, {295, 295, 315, 315}},
        GrowCase{"hazard_width_0", mid, Border::Hazard, 0, {294, 294, 316, 316}},
        GrowCase{"hazard_width_3", mid, Border::Hazard, 3, {294, 294, 316, 316}},
        GrowCase{"hazard_width_4", mid, Border::Hazard, 4, {292, 292, 318, 318}},
        GrowCase{"torn_paper", mid, Border::TornPaper, 2, {290, 290, 320, 320}},
        GrowCase{"rainbow", mid, Border::Rainbow, 2, {295, 295, 315, 315}},
        GrowCase{"glitch_frame", mid, Border::GlitchFrame, 2, {288, 288, 322, 322}},
        GrowCase{"width_1000_counts_as_256", mid, Border::Solid, 1000, {44, 44, 566, 566}},
        GrowCase{"none_ignores_width", mid, Border::None, 1000, {300, 300, 310, 310}},
        GrowCase{"top_left_edge", {0, 2, 5, 5, true}, Border::Solid, 4, {0, 0, 9, 9, true}},
        GrowCase{"bottom_right_edge", {590, 595, 600, 600}, Border::Solid, 4, {586, 591, 600, 600}},
        GrowCase{"edges_with_widest_border", {0, 0, 600, 600}, Border::GlitchFrame, 300,
                 {0, 0, 600, 600}}),
    [](const testing::TestParamInfo<GrowCase>& info) { return std::string(info.param.name); });

TEST(Render, ReverseModeCopiesTheWholeCanvasUntilItEnds) {
    auto canvas = make_canvas(W, H);
    overlay::Changes changes;
    Recorder target;
    const std::vector<Region> one{{10, 10, 20, 20, false}};

    ASSERT_TRUE(changes.render(canvas, one, {}, {}, black(), target));
    // Twice, because a reverse frame is presented whole even when nothing changed since the one
    // before.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(changes.render(canvas, one, {}, {}, black(Border::Solid, 2, true), target));
        // The whole canvas is painted in reverse mode, so no single rectangles are tracked.
        EXPECT_TRUE(changes.dirty().empty());
        EXPECT_TRUE(changes.reversed());
    }
    ASSERT_EQ(target.calls.size(), 3u);
    // Call 0 is the normal frame's copy; calls 1 and 2 are the reverse ones.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(target.calls[i].whole);
        EXPECT_NE(at(target.calls[i].pixels, 0, 0), canvas::key) << "painted outside the region";
        EXPECT_EQ(at(target.calls[i].pixels, 15, 15), canvas::key) << "the region is open";
    }

    // The first normal frame goes straight from the reverse picture to its own regions, in
    // one copy of the whole canvas, so the display is never shown uncovered in between.
    const std::vector<Region> other{{40, 30, 50, 40, false}};
    ASSERT_TRUE(changes.render(canvas, other, {}, {}, black(), target));
    EXPECT_FALSE(changes.reversed());
    ASSERT_EQ(target.calls.size(), 4u);
    EXPECT_TRUE(target.calls[3].whole);
    // 3072 - 100 = 2972 key pixels: the reverse picture is gone everywhere except where the new
    // region is painted.
    EXPECT_EQ(keyed(target.calls[3].pixels, whole), area(whole) - area(other[0]));
    EXPECT_NE(at(target.calls[3].pixels, 45, 35), canvas::key);
    // Tracking starts again with this frame, which lets the next one return to copying rectangles.
    EXPECT_EQ(changes.dirty(), other);

    // From then on only the changed rectangles are copied.
    ASSERT_TRUE(changes.render(canvas, other, {}, {}, black(), target));
    ASSERT_EQ(target.calls.size(), 5u);
    EXPECT_FALSE(target.calls[4].whole);
    EXPECT_EQ(target.calls[4].old, other);
    EXPECT_EQ(target.calls[4].fresh, other);
}

TEST(Render, ReverseModeEndingWithNothingToPaintOnlyClears) {
    auto canvas = make_canvas(W, H);
    overlay::Changes changes;
    Recorder target;
    ASSERT_TRUE(changes.render(canvas, {}, {}, {}, black(Border::None, 0, true), target));
    // Neither old rectangles nor new regions exist, yet a present is due because the target still
    // holds the reverse picture.
    ASSERT_TRUE(changes.render(canvas, {}, {}, {}, black(), target));
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_TRUE(target.calls[1].whole);
    EXPECT_EQ(keyed(target.calls[1].pixels, whole), area(whole));
    // The mode has ended and nothing is dirty, so the target is left alone.
    ASSERT_TRUE(changes.render(canvas, {}, {}, {}, black(), target));
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST(Render, FailedCopyIsReturnedAndTheNewRectanglesAreKept) {
    auto canvas = make_canvas(W, H);
    overlay::Changes changes;
    Recorder target;
    // The context goes in front of the cause in text(), while message() gives the context alone.
    target.copy_error = core::Error("Access is denied. (os error 5)").context("BitBlt overlay");
    const std::vector<Region> one{{10, 10, 20, 20, false}};

    auto result = changes.render(canvas, one, {}, {}, black(), target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "BitBlt overlay: Access is denied. (os error 5)");
    // The canvas already holds the painted region, so its rectangle must be remembered despite the
    // failure for the next frame to clear it.
    EXPECT_EQ(changes.dirty(), one);
}

TEST(Render, FailedCopyAfterReverseModeIsTriedAgainNextFrame) {
    auto canvas = make_canvas(W, H);
    overlay::Changes changes;
    Recorder target;
    const std::vector<Region> one{{10, 10, 20, 20, false}};
    ASSERT_TRUE(changes.render(canvas, one, {}, {}, black(Border::None, 0, true), target));

    // The window still shows the reverse picture, so the next frame must copy it all again.
    target.present_error = core::Error("gone").context("BitBlt overlay");
    auto result = changes.render(canvas, one, {}, {}, black(), target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "BitBlt overlay");
    // The flag falls only once a present has succeeded; dropping it earlier would leave parts of
    // the reverse picture on the target.
    EXPECT_TRUE(changes.reversed());

    target.present_error.reset();
    ASSERT_TRUE(changes.render(canvas, one, {}, {}, black(), target));
    EXPECT_FALSE(changes.reversed());
    // The reverse frame, the failed present and the retry.
    ASSERT_EQ(target.calls.size(), 3u);
    EXPECT_TRUE(target.calls[2].whole);
    EXPECT_EQ(keyed(target.calls[2].pixels, whole), area(whole) - area(one[0]));
    EXPECT_EQ(changes.dirty(), one);
}

}  // namespace
