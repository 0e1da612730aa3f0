// The limits of the new-face reader's fit and agreement tests and of its own-points layout,
// and how a scan turns finder faces, body-part boxes and tracked faces into sightings.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "support/screen.hpp"
#include "support/test_models.hpp"
#include "vision/faces/faces.hpp"

namespace {

using testing_support::Rgb;
using testing_support::Screen;
using vision::faces::Box;
using vision::faces::Budgets;
using vision::faces::Face;
using vision::faces::FaceReader;
using vision::faces::Kind;
using vision::faces::Origin;
using vision::faces::Point;
using vision::faces::Prior;
using vision::faces::Spot;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A face on the 64-pixel box at (100, 100): eyes `eye_half` of the side either side of the
// middle at height `eye_y`, mouth corners `mouth_half` either side at height `mouth_y`.
Face shaped(float eye_half, float eye_y, float mouth_half, float mouth_y) {
    const float x = 100, y = 100, side = 64, middle = x + side / 2;
    return {{x, y, x + side, y + side},
            {middle - eye_half * side, y + eye_y * side},
            {middle + eye_half * side, y + eye_y * side},
            {middle - mouth_half * side, y + mouth_y * side},
            {middle + mouth_half * side, y + mouth_y * side},
            0.9f};
}

TEST(FitLimits, EyeSpacingMouthWidthDropAndMarginAreBounded) {
    const Box spot{100, 100, 164, 164};
    struct Case {
        const char* name;
        Face face;
        bool fits;
    };
    const Case cases[] = {
        {"a typical face", shaped(0.2f, 0.35f, 0.15f, 0.75f), true},
        {"eyes 0.21 of the face apart", shaped(0.105f, 0.35f, 0.1f, 0.75f), true},
        {"eyes 0.19 of the face apart", shaped(0.095f, 0.35f, 0.1f, 0.75f), false},
        {"eyes 0.69 of the face apart", shaped(0.345f, 0.35f, 0.15f, 0.75f), true},
        {"eyes 0.71 of the face apart", shaped(0.355f, 0.35f, 0.15f, 0.75f), false},
        {"mouth 1.29 times the eye spacing", shaped(0.2f, 0.35f, 0.258f, 0.75f), true},
        {"mouth 1.31 times the eye spacing", shaped(0.2f, 0.35f, 0.262f, 0.75f), false},
        {"mouth 0.26 below the eyes", shaped(0.2f, 0.35f, 0.15f, 0.61f), true},
        {"mouth 0.24 below the eyes", shaped(0.2f, 0.35f, 0.15f, 0.59f), false},
        {"mouth 0.84 below the eyes", shaped(0.2f, 0.1f, 0.15f, 0.94f), true},
        {"mouth 0.86 below the eyes", shaped(0.2f, 0.1f, 0.15f, 0.96f), false},
        {"mouth above the eyes, as far as below", shaped(0.2f, 0.75f, 0.15f, 0.35f), true},
        {"eyes 0.19 of the height above the box", shaped(0.2f, -0.19f, 0.15f, 0.4f), true},
        {"eyes 0.21 of the height above the box", shaped(0.2f, -0.21f, 0.15f, 0.4f), false},
        {"eyes at one point", shaped(0.0f, 0.35f, 0.0f, 0.75f), false},
        {"mouth corner not a number", shaped(0.2f, 0.35f, nan, 0.75f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vision::faces::fits(c.face, spot), c.fits);
    }
}

TEST(AgreeLimits, AFaceAgreesWithinAThirdOfAnEyeDistanceAndTwentyFiveDegrees) {
    // The reference: eye midpoint (100, 100), eye line along x, 40 pixels between the eyes.
    const Point centre{100, 100}, along{1, 0};
    auto eyes = [](Point mid, float distance, float degrees) {
        const float a = degrees * 0.017453292f;
        const Point half{distance / 2 * std::cos(a), distance / 2 * std::sin(a)};
        Face f;
        f.right_eye = {mid.x - half.x, mid.y - half.y};
        f.left_eye = {mid.x + half.x, mid.y + half.y};
        return f;
    };
    struct Case {
        const char* name;
        Face face;
        bool agrees;
    };
    const Case cases[] = {
        {"the same eyes", eyes({100, 100}, 40, 0), true},
        {"midpoint 0.34 eye distances away", eyes({100, 113.6f}, 40, 0), true},
        {"midpoint 0.36 eye distances away", eyes({100, 114.4f}, 40, 0), false},
        {"eye line 24 degrees off", eyes({100, 100}, 40, 24), true},
        {"eye line 26 degrees off", eyes({100, 100}, 40, 26), false},
        {"eyes swapped", eyes({100, 100}, 40, 180), false},
        {"spacing 0.71", eyes({100, 100}, 28.4f, 0), true},
        {"spacing 0.69", eyes({100, 100}, 27.6f, 0), false},
        {"spacing 1.39", eyes({100, 100}, 55.6f, 0), true},
        {"spacing 1.41", eyes({100, 100}, 56.4f, 0), false},
        {"eyes 1 pixel apart", eyes({100, 100}, 1, 0), false},
        {"an eye not a number", eyes({nan, 100}, 40, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vision::faces::agrees(c.face, centre, along, 40), c.agrees);
    }
}

vision::face::Layout layout_at(Point centre, float eye_distance) {
    vision::face::Layout l{};
    l.centre = centre;
    l.along = {1, 0};
    l.across = {0, 1};
    l.eye_distance = eye_distance;
    l.eyes = {-0.85f, 0.85f, -0.22f, 0.2f};
    l.mouth = {-0.4f, 0.4f, 1.07f, 1.49f};
    return l;
}

class ScanFaces : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
        auto opened = vision::landmarks::Landmarks::open(testing_support::test_models() / "face_yunet.onnx", false, 224);
        ASSERT_TRUE(opened) << opened.error().text();
        landmarks_.emplace(std::move(*opened));
    }

    std::optional<vision::landmarks::Landmarks> landmarks_;
};

TEST_F(ScanFaces, TheReadersOwnPointsNeedAScoreOfAtLeastEightTenths) {
    // The spot's 48-pixel search square painted in one shade of red: every stride-32 cell of
    // the reader's input scores the shade, and the one inside the spot fits it.
    const Spot spot{std::nullopt, std::nullopt, {600, 300, 613, 313}, std::nullopt};
    struct Case {
        const char* name;
        std::uint8_t red;
        Origin origin;
    };
    const Case cases[] = {
        {"score 0.79", 201, Origin::none},
        {"score 0.81", 206, Origin::reader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen(1280, 720);
        screen.paint(582, 282, 48, 48, Rgb{c.red, 0, 0});
        FaceReader reader;
        Budgets budgets{12, 4};
        auto read = reader.read_new(*landmarks_, screen.levels(), 1280, 720, spot, budgets, 0, 0, std::nullopt);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(read->origin, c.origin);
        EXPECT_TRUE(read->examined);
        EXPECT_EQ(budgets.reader_runs, 3u);
    }
}

TEST_F(ScanFaces, ABodyPartBoxOverlappingAFinderFaceByHalfJoinsItsSpot) {
    // 1920 x 1080: the finder reads the half level, where the red 64-pixel square is one
    // stride-32 cell, a face of score 1. With no mesh, its spot is read from the finder
    // face's own points. A body-part box that does not join it is a spot of its own, which
    // the reader examines without finding a face there and so remembers.
    auto finder = vision::landmarks::Landmarks::open(testing_support::test_models() / "face_yunet.onnx", false, 960);
    ASSERT_TRUE(finder) << finder.error().text();
    FaceReader reader;
    reader.finder.emplace(vision::discover::Discover{std::move(*finder)});
    Screen screen(1920, 1080);
    screen.paint(128, 192, 64, 64, testing_support::red);
    const auto levels = screen.levels();
    struct Case {
        const char* name;
        Box box;
        bool joined;
    };
    const Case cases[] = {
        {"overlapping 0.59", {154, 192, 218, 256}, true},
        {"overlapping 0.41", {166, 192, 230, 256}, false},
        {"elsewhere", {600, 600, 664, 664}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vision::faces::Memory memory;
        const std::array<Box, 1> boxes{c.box};
        const auto reading = reader.read(*landmarks_, boxes, {}, levels, 1920, 1080, memory, std::nullopt);
        ASSERT_FALSE(reading.failed);
        ASSERT_EQ(reading.finder.size(), 1u);
        ASSERT_EQ(reading.sightings.size(), 1u);
        EXPECT_EQ(reading.sightings[0].kind, Kind::read);
        EXPECT_FALSE(reading.sightings[0].owner);
        EXPECT_FALSE(reading.sightings[0].meshed);
        EXPECT_NEAR(reading.sightings[0].layout.centre.x, 160.0f, 0.01f);
        EXPECT_NEAR(reading.sightings[0].layout.centre.y, 214.4f, 0.01f);
        if (c.joined) {
            EXPECT_TRUE(memory.recent.empty());
        } else {
            ASSERT_EQ(memory.recent.size(), 1u);
            EXPECT_EQ(memory.recent[0].box, c.box);
        }
    }
}

TEST_F(ScanFaces, ATrackedFaceYieldsOneSightingHoweverManySpotsItOwns) {
    // No mesh and no finder. Two body-part boxes around the same face, whose search squares
    // are the same red 48-pixel square, where the reader finds a face from its own points.
    Screen screen(1280, 720);
    screen.paint(582, 282, 48, 48, testing_support::red);
    const auto levels = screen.levels();
    const std::vector<Box> boxes = {{600, 300, 613, 313}, {598, 298, 615, 315}};
    struct Case {
        const char* name;
        Point centre;
        std::uint32_t unread;
        Kind kind;
        bool fresh;
    };
    const Case cases[] = {
        // Owns both boxes; one more than a multiple of 4 scans unread: the reader runs on the
        // first box and its face is taken.
        {"unread 1", {606.5f, 304}, 1, Kind::read, true},
        {"unread 5", {606.5f, 304}, 5, Kind::read, true},
        // Not its turn for the reader: owned a spot, read nothing.
        {"unread 2", {606.5f, 304}, 2, Kind::unread, false},
        {"unread 0", {606.5f, 304}, 0, Kind::unread, false},
        // Owns nothing and there is no mesh to try.
        {"elsewhere", {100, 100}, 1, Kind::missed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceReader reader;
        vision::faces::Memory memory;
        const std::array<Prior, 1> priors{Prior{7, layout_at(c.centre, 4), c.unread, false}};
        const auto reading = reader.read(*landmarks_, boxes, priors, levels, 1280, 720, memory, std::nullopt);
        ASSERT_FALSE(reading.failed);
        ASSERT_FALSE(reading.sightings.empty());
        EXPECT_EQ(reading.sightings[0].owner, 7u);
        EXPECT_EQ(reading.sightings[0].kind, c.kind);
        EXPECT_EQ(reading.sightings[0].fresh, c.fresh);
        // Boxes the tracked face owns are not read again as new faces. Unowned, both are:
        // the reader's faces fit the smaller box only, so the larger one is remembered.
        const bool owned = c.kind != Kind::missed;
        EXPECT_EQ(reading.sightings.size(), owned ? 1u : 2u);
        EXPECT_EQ(memory.recent.size(), owned ? 0u : 1u);
    }
}

}  // namespace
