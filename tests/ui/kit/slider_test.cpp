// The kit slider: its arithmetic, and passes driven with a scripted pointer and keys.
#include "ui/kit/slider.hpp"

#include "support/imgui_harness.hpp"
#include "ui/kit/kit_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace ui::kit;
using slider_math::Scale;

// These serve as bad inputs, never as an expected result under EXPECT_NEAR: the difference of two
// equal infinities is itself not a number and would fail that check.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One row of the position table: a value on a scale and the fraction t of the travel, 0 to 1, at
// which the knob must be shown.
struct PositionCase {
    const char* name;
    // Filled in brace order: minimum, maximum, whether the scale is logarithmic, whether its
    // values are whole numbers.
    Scale scale;
    double value;
    double t;
};

// Covers three rules: a value outside the range is shown at the nearer end, a logarithmic scale
// needs a minimum above 0, and an unusable scale puts the knob at 0 instead of dividing by its
// span. The log middle is the geometric mean, sqrt(6 * 160) = 30.98, while {0, 160} falls back to
// linear, so 40 lands at 40 / 160 = 0.25.
TEST(SliderMath, PositionOfAValue) {
    const PositionCase cases[] = {
        {"middle", {0, 10, false, false}, 5, 0.5},
        {"below min shows at min", {0, 10, false, false}, -3, 0.0},
        {"above max shows at max", {0, 10, false, false}, 30, 1.0},
        {"not a number shows at min", {0, 10, false, false}, nan, 0.0},
        {"infinite value shows at max", {0, 10, false, false}, inf, 1.0},
        {"log middle", {6, 160, true, true}, std::sqrt(6.0 * 160.0), 0.5},
        {"log with min 0 is linear", {0, 160, true, true}, 40, 0.25},
        {"min equal to max", {3, 3, false, false}, 3, 0.0},
        {"min above max", {5, 1, false, false}, 3, 0.0},
        {"infinite bounds", {-inf, inf, false, false}, 3, 0.0},
        {"not-a-number bound", {0, nan, false, false}, 3, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(slider_math::position(c.scale, c.value), c.t, 1e-12) << c.name;
}

// The reverse of PositionCase: t goes in and the value at that point comes out, already rounded
// when the scale holds whole numbers.
struct ValueCase {
    const char* name;
    Scale scale;
    double t;
    double value;
};

// Linear scales give min + t * (max - min), so 0.1 + 0.25 * 0.9 = 0.325. The 6.5 case tells
// rounding half away from zero, which gives 7, from rounding half to even, which would give 6. The
// log middle of 30.98 is rounded to 31 after the curve has been applied.
TEST(SliderMath, ValueAtAPosition) {
    const ValueCase cases[] = {
        {"float quarter", {0.1, 1.0, false, false}, 0.25, 0.325},
        {"t clamped below", {0, 10, false, false}, -1, 0},
        {"t clamped above", {0, 10, false, false}, 2, 10},
        {"t not a number", {0, 10, false, false}, nan, 0},
        {"log middle of 6 to 160 is 31", {6, 160, true, true}, 0.5, 31},
        {"unsigned rounds to nearest", {1, 12, false, true}, 0.5, 7},  // 6.5 rounds away from zero
        {"unsigned rounds down", {1, 12, false, true}, 0.4, 5},        // 5.4
        {"unusable scale gives min", {5, 1, false, false}, 0.5, 5},
    };
    for (const auto& c : cases) EXPECT_NEAR(slider_math::value_at(c.scale, c.t), c.value, 1e-12) << c.name;
    // Kept out of the table because it needs EXPECT_EQ: the answer is the minimum, -inf, where
    // interpolating between the two infinities would give something that is not a number.
    EXPECT_EQ(slider_math::value_at({-inf, inf, false, false}, 0.5), -inf) << "never a value from infinite bounds";
}

TEST(SliderMath, PointerPosition) {
    // (60 - 10) / (110 - 10) = 0.5; the next two pointers lie outside the travel and are clamped
    // to its ends.
    EXPECT_DOUBLE_EQ(slider_math::pointer_position(60, 10, 110), 0.5);
    EXPECT_DOUBLE_EQ(slider_math::pointer_position(0, 10, 110), 0.0);
    EXPECT_DOUBLE_EQ(slider_math::pointer_position(200, 10, 110), 1.0);
    // No travel: 0 at or left of it, 1 right of it.
    EXPECT_DOUBLE_EQ(slider_math::pointer_position(10, 10, 10), 0.0);
    // With both ends at 10 the plain formula would divide by zero, so the side of the pointer
    // decides.
    EXPECT_DOUBLE_EQ(slider_math::pointer_position(10.5f, 10, 10), 1.0);
    // Narrower than the knob: the travel runs backwards.
    EXPECT_DOUBLE_EQ(slider_math::pointer_position(11, 12, 10), 0.5);
    // Clamping by comparison alone can let this through, since every ordered comparison with such
    // a number is false; the result must still be a usable 0.
    EXPECT_DOUBLE_EQ(slider_math::pointer_position(std::numeric_limits<float>::quiet_NaN(), 0, 10), 0.0);
}

// A step is one hundredth of the range, here 0.9 / 100 = 0.009, or exactly 1 on whole-number
// scales, where a hundredth of 11 would be rounded away. The result stays within the bounds, so a
// step up from 12 or down from 1 returns the same value.
TEST(SliderMath, ArrowSteps) {
    EXPECT_NEAR(slider_math::stepped({0.1, 1.0, false, false}, 0.1, true), 0.109, 1e-12);
    EXPECT_NEAR(slider_math::stepped({0.1, 1.0, false, false}, 0.5, false), 0.491, 1e-12);
    EXPECT_EQ(slider_math::stepped({1, 12, false, true}, 4, true), 5);
    EXPECT_EQ(slider_math::stepped({1, 12, false, true}, 12, true), 12);
    EXPECT_EQ(slider_math::stepped({1, 12, false, true}, 1, false), 1);
    // On a logarithmic slider the step is taken on the value.
    EXPECT_EQ(slider_math::stepped({6, 160, true, true}, 31, true), 32);
    // One whole unit at this end of the curve too; a step of a hundredth in t would be worth more
    // than 1 here.
    EXPECT_EQ(slider_math::stepped({6, 160, true, true}, 150, false), 149);
    // From a value that is not a number the step starts at min.
    EXPECT_EQ(slider_math::stepped({1, 12, false, true}, nan, true), 2);
}

// A slider 226 wide at the window's origin: knob radius 12.8, travel from 12.8 to 213.2,
// 200.4 points long, knob centres at y = 16. The toolkit takes the pointer at whole points.
constexpr float slider_width = 226.0f;
// The left end of the travel, the knob centre at t = 0. It and travel are tied to slider_width:
// 226 - 2 * 12.8 = 200.4, so a new width needs a new travel as well.
constexpr double xl = 12.8;
constexpr double travel = 200.4;
constexpr float mid_y = 16.0f;

// The whole-point pointer x nearest the knob centre at t, and the t of a pointer x.
float knob_x(double t) { return float(std::round(xl + t * travel)); }
// Undoes knob_x except for its rounding: knob_x(0.25) is round(62.9) = 63, and t_of(63) is 50.2 /
// 200.4 = 0.2505. Expectations for a click therefore have to come from the rounded x and not from
// the t first asked for.
double t_of(float x) { return (x - xl) / travel; }
// On the knob at min, left of its centre: a click there sets min.
constexpr float at_min = 12.0f;

// Wraps a slider call so that every pass sets the width again, because ImGui applies
// SetNextItemWidth to the next item only. The body is copied into the result, but what it captures
// by reference is not, so the value and the response must outlive the returned callable.
template <class Body>
auto in_row(Body body) {
    return [body] {
        ImGui::SetNextItemWidth(slider_width);
        body();
    };
}

// Follows one drag from hover to release. The value must move by the pointer's distance from the
// grab point, not jump to the pointer, so each expectation is 0.5 plus that distance over travel.
TEST(Slider, DragKeepsTheGrabOffset) {
    kit_test::KitHarness d;
    float value = 0.5f;
    Response last;
    const auto body = in_row([&] { last = slider_with(value, 0.0f, 1.0f); });
    // ImGui looks for the window under the pointer among those it already knows, so the slider is
    // drawn once before the pointer acts on it.
    d.pass(body);
    // Grab the knob 8 points right of its centre and move less than the drag threshold.
    const float grab = knob_x(0.5) + 8;
    // 8 across and 4 down is about 8.9 from the centre, still inside the knob's radius of 12.8.
    d.move({grab, mid_y + 4});
    d.pass(body);
    EXPECT_EQ(ImGui::GetMouseCursor(), cursor_grab) << "over the knob";
    d.press();
    d.pass(body);
    d.move({grab + 3, mid_y + 4});
    d.pass(body);
    EXPECT_EQ(value, 0.5f) << "no drag yet, and no jump to the pointer";
    // Back to the grab point once the drag has started: the value at the start, exactly.
    d.move({grab + 20, mid_y + 4});
    // This pass crosses the threshold and moves the value away from 0.5, which gives the return to
    // the grab point something to undo.
    d.pass(body);
    EXPECT_TRUE(last.drag_started || last.dragged);
    d.move({grab, mid_y + 4});
    d.pass(body);
    EXPECT_EQ(value, 0.5f);
    EXPECT_TRUE(last.dragged);
    EXPECT_EQ(ImGui::GetMouseCursor(), cursor_grabbing);
    // 10 points to the right move the value by 10 / travel of the range.
    d.move({grab + 10, mid_y + 20});
    // The pointer is now at y = 36, below the knob, whose edge is at 28.8: a drag under way goes
    // on outside it and only the horizontal distance counts. The expected value is 0.5 + 10 /
    // 200.4 = 0.5499.
    d.pass(body);
    EXPECT_NEAR(value, 0.5 + 10 / travel, 1e-6);
    EXPECT_TRUE(last.changed);
    d.pass(body);
    EXPECT_FALSE(last.changed) << "changed only in the pass that wrote";
    d.move({grab + 30, mid_y});
    d.release();
    d.pass(body);
    EXPECT_TRUE(last.drag_stopped);
    EXPECT_NEAR(value, 0.5 + 30 / travel, 1e-6) << "the release pass still follows the pointer";
    EXPECT_FALSE(last.clicked) << "a drag is no click";
}

// Unlike a drag, a click ignores the grab offset: the value becomes the t of the pointer itself.
// At x = 122, 9 points right of the knob's middle position, that is 109.2 / 200.4 = 0.5449, and x
// = 1 lies left of the travel and gives 0.
TEST(Slider, ClickPutsTheKnobCentreUnderThePointer) {
    struct Case {
        const char* name;
        float x;
        double expected;
    };
    // Value at rest 0.5 (knob at 112.8); a click on the knob away from its centre centres it.
    const Case cases[] = {
        {"rail left", knob_x(0.25), t_of(knob_x(0.25))},
        {"on the knob off its centre", knob_x(0.5) + 9, t_of(knob_x(0.5) + 9)},
        {"beyond the travel", 1.0f, 0.0},
    };
    // Each case gets its own harness, so focus, pointer and value from one click cannot affect the
    // next.
    for (const auto& c : cases) {
        kit_test::KitHarness d;
        float value = 0.5f;
        Response last;
        const auto body = in_row([&] { last = slider_with(value, 0.0f, 1.0f); });
        d.pass(body);
        d.move({c.x, mid_y});
        d.press();
        d.pass(body);
        // A press may still become a drag, and one that begins on the rail must leave the value
        // alone, so the write waits for the release.
        EXPECT_EQ(value, 0.5f) << c.name << ": nothing on the press";
        d.release();
        d.pass(body);
        EXPECT_TRUE(last.clicked) << c.name;
        EXPECT_TRUE(last.changed) << c.name;
        EXPECT_NEAR(value, c.expected, 1e-6) << c.name;
    }
}

// Checks that the pointer's t goes through the scale before rounding, on a linear and then on a
// logarithmic slider.
TEST(Slider, UnsignedClickTakesTheNearestWholeValue) {
    kit_test::KitHarness d;
    std::uint32_t value = 1;
    const auto body = in_row([&] { slider_with(value, 1u, 12u, false); });
    d.pass(body);
    d.click({knob_x(0.52), mid_y}, body);  // 1 + 0.519 * 11 = 6.71
    EXPECT_EQ(value, 7u);
    std::uint32_t logged = 6;
    // The last argument selects the logarithmic scale. A linear one would give 6 + 0.5 * 154 = 83
    // at mid-travel, so a result of 31 shows that the flag is obeyed.
    const auto log_body = in_row([&] { slider_with(logged, 6u, 160u, true); });
    d.pass(log_body);
    d.click({knob_x(0.5), mid_y}, log_body);  // t = 0.4990: 30.85
    EXPECT_EQ(logged, 31u);
}

// The knob for 0.2 is centred near x = 53 and the press lands at 153, on the bare rail. Once such
// a press has moved too far to be a click, it is neither a drag of the knob nor a click.
TEST(Slider, DraggingTheRailAwayFromTheKnobDoesNothing) {
    kit_test::KitHarness d;
    float value = 0.2f;
    Response last;
    const auto body = in_row([&] { last = slider_with(value, 0.0f, 1.0f); });
    d.pass(body);
    d.move({knob_x(0.7), mid_y});
    d.press();
    d.pass(body);
    // Checked in every pass because changed lasts for a single pass; looking only at the end would
    // miss a write made on the way.
    for (int i = 1; i <= 5; ++i) {
        d.move({knob_x(0.7) + 10 * i, mid_y});
        d.pass(body);
        EXPECT_FALSE(last.changed);
    }
    d.release();
    d.pass(body);
    EXPECT_FALSE(last.clicked);
    EXPECT_EQ(value, 0.2f);
}

// Steps are 0.9 / 100 = 0.009, so the value goes 0.1, 0.109, 0.118 and back to 0.109. Each key
// change is followed by its own pass, so that a fresh press can be told from a key that is held.
TEST(Slider, ArrowKeysStepOncePerPassWhileFocused) {
    kit_test::KitHarness d;
    float value = 0.1f;
    Response last;
    const auto body = in_row([&] { last = slider_with(value, 0.1f, 1.0f); });
    d.pass(body);
    d.key(ImGuiKey_RightArrow, true);
    d.pass(body);
    d.key(ImGuiKey_RightArrow, false);
    d.pass(body);
    EXPECT_EQ(value, 0.1f) << "no focus, no step";
    // A click on the knob at min gives focus without moving it.
    d.click({at_min, mid_y}, body);
    EXPECT_EQ(value, 0.1f);
    EXPECT_TRUE(last.has_focus);
    d.key(ImGuiKey_RightArrow, true);
    d.pass(body);
    EXPECT_TRUE(last.changed);
    EXPECT_NEAR(value, 0.109, 1e-6);
    d.key(ImGuiKey_RightArrow, false);
    d.pass(body);
    EXPECT_FALSE(last.changed);
    EXPECT_TRUE(last.has_focus) << "the arrows do not move focus away";
    // Both arrows in one pass: one step up.
    d.key(ImGuiKey_LeftArrow, true);
    // The result must be 0.118: opposite steps cancelling out would leave 0.109.
    d.key(ImGuiKey_RightArrow, true);
    d.pass(body);
    EXPECT_NEAR(value, 0.118, 1e-6);
    d.key(ImGuiKey_RightArrow, false);
    d.pass(body);
    EXPECT_NEAR(value, 0.118, 1e-6) << "a held key waits for its repeat";
    // The left arrow has been down since the pass with both keys, so it has to be let go and
    // pressed again to count as a new press.
    d.key(ImGuiKey_LeftArrow, false);
    d.pass(body);
    d.key(ImGuiKey_LeftArrow, true);
    d.pass(body);
    EXPECT_NEAR(value, 0.109, 1e-6);
}

// changed reports a different value, not mere input. The click lands at x = 213, where t = 200.2 /
// 200.4 = 0.999 and 1 + 0.999 * 11 = 11.99 rounds to the 12 already held; the arrow is then
// stopped by the maximum.
TEST(Slider, ArrowAtMaxReportsNoChange) {
    kit_test::KitHarness d;
    std::uint32_t value = 12;
    Response last;
    const auto body = in_row([&] { last = slider_with(value, 1u, 12u, false); });
    d.pass(body);
    d.click({knob_x(1.0), mid_y}, body);
    EXPECT_FALSE(last.changed);
    d.key(ImGuiKey_RightArrow, true);
    d.pass(body);
    EXPECT_EQ(value, 12u);
    EXPECT_FALSE(last.changed);
}

// Drawing alone must never clamp or repair the caller's value: the knob is shown at the nearest
// end while the variable keeps what it had.
TEST(Slider, OutOfRangeAndNotANumberAreWrittenOnlyOnInteraction) {
    kit_test::KitHarness d;
    float high = 7.0f;
    float not_a_number = std::numeric_limits<float>::quiet_NaN();
    Response r1, r2;
    const auto body = [&] {
        ImGui::SetNextItemWidth(slider_width);
        r1 = slider_with(high, 0.0f, 1.0f);
        ImGui::SetNextItemWidth(slider_width);
        r2 = slider_with(not_a_number, 0.0f, 1.0f);
    };
    // Several passes without input, so a correction made later than the first pass would show as
    // well.
    for (int i = 0; i < 3; ++i) d.pass(body);
    EXPECT_EQ(high, 7.0f);
    EXPECT_TRUE(std::isnan(not_a_number));
    EXPECT_FALSE(r1.changed || r2.changed);
    // The second slider sits below the first with the item spacing between them.
    const float second_y = r2.min.y + mid_y;
    // The unusable value is shown at min, so this click is on the knob. It must still count as a
    // change, although the knob does not move.
    d.click({at_min, second_y}, body);
    EXPECT_EQ(not_a_number, 0.0f) << "a click at min writes min over a value that is not a number";
    EXPECT_TRUE(r2.changed);
}

// Tries a click, an arrow key and a drag on each unusable range. value_at returns min for such a
// scale, so a slider that wrote that result would turn 0.25 into 1 in the min-above-max case; the
// control has to refuse the write itself.
TEST(Slider, BoundsThatAreNotUsableLeaveTheValueAlone) {
    constexpr float finf = std::numeric_limits<float>::infinity();
    constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float min, max;
    };
    const Case cases[] = {
        {"infinite", -finf, finf}, {"not a number", fnan, 1.0f}, {"min above max", 1.0f, 0.0f}, {"equal", 0.5f, 0.5f}};
    for (const auto& c : cases) {
        kit_test::KitHarness d;
        float value = 0.25f;
        Response last;
        const auto body = in_row([&] { last = slider_with(value, c.min, c.max); });
        d.pass(body);
        d.click({knob_x(0.8), mid_y}, body);
        d.key(ImGuiKey_LeftArrow, true);
        d.pass(body);
        // position gives 0 for these scales, so the knob is at the left end and the drag has to
        // start there.
        d.move({knob_x(0.0), mid_y});
        d.press();
        d.pass(body);
        d.move({knob_x(0.5), mid_y});
        d.pass(body);
        d.release();
        d.pass(body);
        EXPECT_EQ(value, 0.25f) << c.name;
        EXPECT_FALSE(last.changed) << c.name;
    }
}

// The largest 64-bit value has no exact double: it becomes 2^64, which does not fit back into the
// type. At the ends of the travel the slider must therefore return the caller's bound itself, not
// a number that went through double.
TEST(Slider, SixtyFourBitBoundsAreKeptExactly) {
    kit_test::KitHarness d;
    std::uint64_t value = 5;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const auto body = in_row([&] { slider_with(value, std::uint64_t{0}, max); });
    d.pass(body);
    // x = 225 is beyond the last knob centre at 213.2, so t clamps to exactly 1; x = 1 below does
    // the same for 0.
    d.click({slider_width - 1, mid_y}, body);
    EXPECT_EQ(value, max);
    d.click({1, mid_y}, body);
    EXPECT_EQ(value, 0u);
}

}  // namespace

namespace {

// Masks off the top byte so that colours compare as 0xRRGGBB. Coordinates are cut to whole pixels
// and are not scaled, so points and pixels have to coincide.
std::uint32_t rgb(const testing_support::Bitmap& b, double x, double y) {
    return b.at(int(x), int(y)) & 0xFFFFFF;
}

// Ties the painted knob to the value: cx is computed from the value after the drag, checked
// against the pointer's 100 points, and then looked up in the picture. Here cx = 12.8 + 50.1 + 100
// = 162.9.
TEST(SliderPixels, KnobSitsWhereTheDragLeftIt) {
    kit_test::KitHarness d;
    float value = 0.25f;
    const auto body = in_row([&] { slider_with(value, 0.0f, 1.0f); });
    d.pass(body);
    const float from = knob_x(0.25);
    d.move({from, mid_y});
    d.press();
    d.pass(body);
    d.move({from + 100, mid_y});
    d.pass(body);
    d.release();
    d.pass(body);
    // The pointer leaves; the slider keeps focus, so the knob keeps its pressed fill.
    d.move({600, 400});
    // Draws once more with the pointer gone, so the picture shows the focused state and not the
    // hovered one.
    d.pass(body);
    const auto b = d.render();
    const double cx = xl + slider_math::position({0, 1, false, false}, value) * travel;
    EXPECT_NEAR(cx, xl + 0.25 * travel + 100, 0.01) << "moved with the pointer, keeping the grab offset";
    // Ten points below the centre the knob is about 16 wide; the rail is not there.
    EXPECT_EQ(rgb(b, cx, mid_y + 10), 0xEC346Eu);
    // At this height the knob reaches sqrt(12.8^2 - 10^2) = 8 to either side, so 12 away on both
    // sides is background.
    EXPECT_EQ(rgb(b, cx - 12, mid_y + 10), 0x111117u);
    EXPECT_EQ(rgb(b, cx + 12, mid_y + 10), 0x111117u);
    // The filled part runs to the knob, the bare rail beyond it.
    EXPECT_EQ(rgb(b, cx - 40, mid_y), 0xEC346Eu);
    EXPECT_EQ(rgb(b, cx + 40, mid_y), 0x2A2A36u);
}

// Every case keeps the value at 0, so the knob stays at xl and one sample below the rail reads its
// fill. The hover case points at x = 200, far from the knob: hovering any part of the slider must
// light it.
TEST(SliderPixels, KnobLookFollowsItsState) {
    struct Case {
        const char* name;
        ImVec2 pointer;
        bool focus;
        std::uint32_t fill;
    };
    const Case cases[] = {
        {"idle", {600, 400}, false, 0x2A2A36},
        {"hovered over the rail", {200, 16}, false, 0x3A3A48},
        {"focused, pointer away", {600, 400}, true, 0xEC346E},
    };
    for (const auto& c : cases) {
        kit_test::KitHarness d;
        float value = 0.0f;
        const auto body = in_row([&] { slider_with(value, 0.0f, 1.0f); });
        d.pass(body);
        // A click at min gives focus without changing the value, which keeps the knob under the
        // sample point.
        if (c.focus) d.click({at_min, mid_y}, body);
        d.move(c.pointer);
        d.pass(body);
        const auto b = d.render();
        EXPECT_EQ(rgb(b, xl, mid_y + 10), c.fill) << c.name;
    }
}

}  // namespace

namespace {

// Focus is reached here by keys alone, without a click. Down moves between the sliders, while Left
// and Right belong to the focused slider and must not be taken as navigation.
TEST(Slider, KeyboardNavigationReachesTheSliderAndItsArrowsThenWork) {
    kit_test::KitHarness d;
    float first = 0.5f, second = 0.5f;
    Response r1, r2;
    const auto body = [&] {
        ImGui::SetNextItemWidth(slider_width);
        r1 = slider_with(first, 0.0f, 1.0f);
        ImGui::SetNextItemWidth(slider_width);
        r2 = slider_with(second, 0.0f, 1.0f);
    };
    d.pass(body);
    d.pass(body);
    EXPECT_FALSE(r1.has_focus || r2.has_focus) << "no focus shown before the keyboard is used";
    d.key(ImGuiKey_DownArrow, true);
    // ImGui weighs a navigation move while the items are drawn and shifts focus afterwards, so
    // more passes follow before focus is read.
    d.pass(body);
    d.key(ImGuiKey_DownArrow, false);
    d.pass(body);
    d.pass(body);
    // Stops the test on failure, since the steps below mean nothing unless the second slider has
    // focus.
    ASSERT_TRUE(r2.has_focus) << "the arrow moved focus onto the second slider";
    // One hundredth of the range 0 to 1 is 0.01, which takes the second slider from 0.5 to 0.49.
    d.key(ImGuiKey_LeftArrow, true);
    d.pass(body);
    d.key(ImGuiKey_LeftArrow, false);
    d.pass(body);
    EXPECT_NEAR(second, 0.49, 1e-6);
    EXPECT_EQ(first, 0.5f) << "only the focused slider moves";
    EXPECT_TRUE(r2.has_focus) << "left and right do not move focus away";
}

}  // namespace
