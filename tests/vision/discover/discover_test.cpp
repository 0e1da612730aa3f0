// The whole-screen face finder end to end on the synthetic face model, and its removal of
// faces found twice.
#include "vision/discover/discover.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/screen.hpp"
#include "support/test_models.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::red;
using testing_support::Screen;
using vision::discover::Discover;
using vision::discover::Found;
using vision::landmarks::Box;
using vision::landmarks::Face;
using vision::landmarks::Rotation;

// ASSERT macros need a function that returns void, so a failed open is recorded with ADD_FAILURE
// and handed back as nullopt. Callers therefore stop with ASSERT_TRUE before they use the finder.
// 960 is the width of the model's input, on which the level sizes below are based.
std::optional<Discover> open_finder(const fs::path& file) {
    auto opened = vision::landmarks::Landmarks::open(testing_support::test_models() / file, false, 960);
    if (!opened) {
        ADD_FAILURE() << opened.error().text();
        return std::nullopt;
    }
    return Discover{std::move(*opened)};
}

// The boxes are scaled from model input to display pixels, so they are compared within a hundredth
// of a pixel and not exactly.
void expect_box(const Box& actual, const Box& expected) {
    EXPECT_NEAR(actual.left, expected.left, 0.01f);
    EXPECT_NEAR(actual.top, expected.top, 0.01f);
    EXPECT_NEAR(actual.right, expected.right, 0.01f);
    EXPECT_NEAR(actual.bottom, expected.bottom, 0.01f);
}

class DiscoverTest : public testing::Test {
  protected:
    // A fatal failure inside the helper would only leave the helper. The wrapper turns it into a
    // fatal failure of SetUp, and GoogleTest then skips the test body.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime()); }
};

constexpr Rotation upright{0};

TEST_F(DiscoverTest, TheCoarsestLevelThatFillsTheInputIsRead) {
    auto finder = open_finder("face_yunet.onnx");
    ASSERT_TRUE(finder);
    // Each level gets its own red square, one model cell where that level is read, so the
    // face found tells which level the finder looked at.
    const float q1366 = 683.0f / 960.0f * 2.0f;  // display pixels per input pixel at 1366
    struct Case {
        const char* name;
        std::size_t width, height;
        vision::resample::Rect half, quarter;  // level pixels
        Box face;
    };
    // A face is the square of the level that was read, scaled to the display: half-level x 64
    // gives 64 * 2 = 128, quarter-level x 64 gives 64 * 4 = 256. At 1366 the half level is 683
    // wide and is enlarged to 960, so 114 lands at about 160 and 23 becomes about 32, one cell.
    // Back on the display, 160 * q1366 is about 227.7.
    const Case cases[] = {
        {"1920 x 1080: 1920 / 2 = 960", 1920, 1080, {64, 96, 32, 32}, {160, 64, 16, 16}, {128, 192, 192, 256}},
        {"3840 x 2160: 3840 / 4 = 960", 3840, 2160, {640, 320, 64, 64}, {64, 96, 32, 32}, {256, 384, 384, 512}},
        {"1366 x 768: no level reaches 960, the half level is read", 1366, 768, {114, 114, 23, 23},
         {200, 100, 40, 40}, {160 * q1366, 160 * q1366, 192 * q1366, 192 * q1366}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen(c.width, c.height);
        screen.levels();
        // Index 0 is the half level and 1 the quarter level. The squares lie in different places,
        // so reading the wrong level gives a box that expect_box rejects, not a lucky pass.
        screen.paint_level(0, c.half.x, c.half.y, c.half.width, c.half.height, red);
        screen.paint_level(1, c.quarter.x, c.quarter.y, c.quarter.width, c.quarter.height, red);
        const Rotation turns[] = {upright};
        auto found = finder->faces(screen.sources(), c.width, c.height, turns, 0.5f);
        ASSERT_TRUE(found) << found.error().text();
        ASSERT_EQ(found->size(), 1u);
        expect_box(found->front().first.box, c.face);
        EXPECT_EQ(found->front().second, upright);
    }
}

TEST_F(DiscoverTest, AFaceFoundAtSeveralTurnsIsReturnedOnce) {
    auto finder = open_finder("face_yunet.onnx");
    ASSERT_TRUE(finder);
    Screen screen(1920, 1080);
    screen.paint(128, 192, 64, 64, red);
    // The levels are taken once, after the square is painted, and are shared by the cases, which
    // differ only in their turns.
    const auto levels = screen.levels();
    struct Case {
        const char* name;
        std::vector<Rotation> turns;
        Rotation kept;
    };
    // The plain square is found at each turn with the same box, so the finds overlap fully and one
    // is dropped. The order of the turns decides which stays. The half and three-quarter turns on
    // their own check that a box found on a turned picture is mapped back to upright display
    // pixels.
    const Case cases[] = {
        {"upright, then a quarter turn: the upright one, found first", {Rotation{0}, Rotation{1}}, Rotation{0}},
        {"a quarter turn first", {Rotation{1}, Rotation{0}}, Rotation{1}},
        {"half a turn", {Rotation{2}}, Rotation{2}},
        {"three quarter turns", {Rotation{3}}, Rotation{3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = finder->faces(levels, 1920, 1080, c.turns, 0.5f);
        ASSERT_TRUE(found) << found.error().text();
        ASSERT_EQ(found->size(), 1u);
        expect_box(found->front().first.box, {128, 192, 192, 256});
        EXPECT_EQ(found->front().second, c.kept);
    }
}

TEST_F(DiscoverTest, FacesTouchingAlongAnEdgeAreBothKept) {
    auto finder = open_finder("face_yunet.onnx");
    ASSERT_TRUE(finder);
    Screen screen(1920, 1080);
    // On the half level this is 64 x 32 pixels, two cells of 32. Each gives a face 64 display
    // pixels wide, and the two share only the edge at x = 192, so their overlap is zero and
    // neither removes the other.
    screen.paint(128, 192, 128, 64, red);  // two cells side by side
    const Rotation turns[] = {upright};
    auto found = finder->faces(screen.levels(), 1920, 1080, turns, 0.5f);
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(found->size(), 2u);
    expect_box((*found)[0].first.box, {128, 192, 192, 256});
    expect_box((*found)[1].first.box, {192, 192, 256, 256});
}

TEST_F(DiscoverTest, ADetectorFailureEndsTheCall) {
    // This model opens without an error; the missing output is noticed only when faces is called,
    // which is why the finder itself is expected to be there.
    auto finder = open_finder("broken/yunet_no_stride.onnx");
    ASSERT_TRUE(finder);
    Screen screen(1920, 1080);
    const Rotation turns[] = {upright};
    auto found = finder->faces(screen.levels(), 1920, 1080, turns, 0.5f);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "the face model has no output named cls_8");
    // The same broken finder now reports the missing level and not the missing output, so the
    // empty list is caught before the model's outputs are looked up.
    auto nothing = finder->faces({}, 1920, 1080, turns, 0.5f);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().text(), "there is no screen level to read");
}

// Sets just the box, score and turns, the parts that the cases below give or compare.
Found face_at(Box box, float score, std::uint8_t turns) {
    Face face;
    face.box = box;
    face.score = score;
    return {face, Rotation{turns}};
}

TEST(DiscoverKeepBest, OverlapsAboveThreeTenthsKeepTheBetterFace) {
    struct Case {
        const char* name;
        std::vector<Found> found;
        std::vector<std::pair<float, std::uint8_t>> kept;  // score and turns of each kept face
    };
    // Overlap is the shared area divided by the joint area. Boxes 10 wide and shifted by 5 share
    // 50 of 150, which is 1/3 and above 0.3, so the weaker one goes. Shifted by 6 they share 40 of
    // 160, which is 1/4, and both stay. The kept faces come out by falling score, as the touching
    // pair shows, and on a tie the one given first wins, whatever its turns.
    const Case cases[] = {
        {"a better face at a turn replaces the upright one",
         {face_at({0, 0, 10, 10}, 0.8f, 0), face_at({1, 0, 11, 10}, 0.9f, 1)},
         {{0.9f, 1}}},
        {"overlap 1 / 3 is a duplicate", {face_at({0, 0, 10, 10}, 0.9f, 0), face_at({5, 0, 15, 10}, 0.8f, 0)},
         {{0.9f, 0}}},
        {"overlap 1 / 4 is another face", {face_at({0, 0, 10, 10}, 0.9f, 0), face_at({6, 0, 16, 10}, 0.8f, 0)},
         {{0.9f, 0}, {0.8f, 0}}},
        {"touching along an edge", {face_at({0, 0, 10, 10}, 0.7f, 0), face_at({10, 0, 20, 10}, 0.9f, 0)},
         {{0.9f, 0}, {0.7f, 0}}},
        {"equal scores keep their order", {face_at({0, 0, 10, 10}, 0.9f, 3), face_at({0, 0, 10, 10}, 0.9f, 1)},
         {{0.9f, 3}}},
        {"nothing found", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = vision::discover::keep_best(c.found);
        // The sizes must agree before the loop, because it indexes the expected list by the length
        // of the actual one.
        ASSERT_EQ(kept.size(), c.kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // Exact equality works for these floats because a score is passed through unchanged
            // and never computed.
            EXPECT_EQ(kept[i].first.score, c.kept[i].first) << i;
            EXPECT_EQ(kept[i].second.turns, c.kept[i].second) << i;
        }
    }
}

}  // namespace
