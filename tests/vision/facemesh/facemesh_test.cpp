// The face mesh end to end: a painted frame, its reduced levels, the oriented crop, the
// synthetic mesh models and the decoding back to display pixels, plus the trust tests.
#include "vision/facemesh/facemesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "support/screen.hpp"
#include "support/test_models.hpp"

namespace {

namespace fs = std::filesystem;
namespace fm = vision::facemesh;
using testing_support::red;
using testing_support::Rgb;
using testing_support::Screen;
using vision::landmarks::Point;

// All three marks keep red at 255 like the background, so painting them does not lower the score,
// which falls with the crop's red; green and blue alone tell them apart.
constexpr Rgb magenta{255, 0, 255};  // red background with a right-eye mark (blue, not green)
constexpr Rgb yellow{255, 255, 0};   // a left-eye mark (green, not blue)
constexpr Rgb white{255, 255, 255};  // a lips mark (blue and green)

// Records a failure and returns an empty optional, because gtest's fatal assertions work only in
// functions returning void. Callers must stop on an empty result themselves.
std::optional<fm::FaceMesh> open_mesh(const fs::path& file) {
    auto built = vision::session::build({testing_support::test_models() / file, {}, vision::session::Level::layout},
                                        false);
    if (!built) {
        ADD_FAILURE() << built.error().text();
        return std::nullopt;
    }
    return fm::FaceMesh(std::move(built->session), built->cpu);
}

// An empty outline gives 0 / 0, a NaN that fails EXPECT_NEAR, so a missing outline cannot pass as
// one at the origin.
Point mean(const std::vector<Point>& points) {
    Point sum;
    for (const Point& p : points) sum = {sum.x + p.x, sum.y + p.y};
    return {sum.x / static_cast<float>(points.size()), sum.y / static_cast<float>(points.size())};
}

void expect_near(Point actual, Point expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

// A point of the 512 x 512 test screen turned by quarter turns clockwise about its centre.
Point turned(Point p, int quarters) {
    // The new point is built from the old p before it is assigned. (216, 200) goes to (312, 216),
    // (296, 312), (200, 296) and back.
    for (int i = 0; i < quarters; ++i) p = {512.0f - p.y, p.x};
    return p;
}

// An upright face with the mouth one eye distance below the eyes, which is where the fixed
// mesh's outlines fall in its crop.
constexpr fm::Points upright{{216, 200}, {296, 200}, {256, 280}};

fm::Points turned(const fm::Points& p, int quarters) {
    return {turned(p.right_eye, quarters), turned(p.left_eye, quarters), turned(p.mouth, quarters)};
}

// Paints an 8 x 8 mark centred on a point whose coordinates are multiples of 4, so both levels
// hold it whole.
void mark(Screen& screen, Point centre, Rgb colour) {
    // Centres need coordinates of at least 4, or the unsigned subtraction wraps. A centre of (212,
    // 196) paints x 208 to 215 and y 192 to 199, which is 4 x 4 whole pixels of the half level and
    // 2 x 2 of the quarter level.
    screen.paint(static_cast<std::size_t>(centre.x) - 4, static_cast<std::size_t>(centre.y) - 4, 8, 8, colour);
}

class FaceMeshTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime()); }
};

TEST_F(FaceMeshTest, ReadPlacesTheOutlinesOnTheFaceAtEveryQuarterTurn) {
    auto mesh = open_mesh("face_mesh_v2.onnx");
    ASSERT_TRUE(mesh);
    Screen screen(512, 512);
    // With eyes 80 pixels apart the crop is 240 wide. Centred 0.55 x 80 = 44 pixels below the
    // eyes, it covers x 136 to 376 and y 124 to 364, so it stays on the screen at each turn.
    screen.paint(0, 0, 512, 512, red);
    const auto levels = screen.levels();
    for (int quarters = 0; quarters < 4; ++quarters) {
        SCOPED_TRACE(quarters);
        const fm::Points face = turned(upright, quarters);
        const auto runs = mesh->runs;
        auto reading = mesh->read(levels, face);
        ASSERT_TRUE(reading) << reading.error().text();
        ASSERT_TRUE(reading->has_value());
        EXPECT_EQ(mesh->runs, runs + 1);
        ASSERT_EQ((*reading)->right_eye.size(), 16u);
        ASSERT_EQ((*reading)->left_eye.size(), 16u);
        ASSERT_EQ((*reading)->lips.size(), 40u);
        expect_near(mean((*reading)->right_eye), face.right_eye, 0.01f, "right eye");
        expect_near(mean((*reading)->left_eye), face.left_eye, 0.01f, "left eye");
        expect_near(mean((*reading)->lips), face.mouth, 0.01f, "lips");
        EXPECT_NEAR((*reading)->score, 30.0f, 1e-4f);  // the whole crop is red
    }
}

TEST_F(FaceMeshTest, ReadFollowsWhatThePaintedCropShows) {
    // The following mesh puts its outlines on coloured marks, so the reading lands on the marks
    // only if the crop is sampled and mapped back along the face's own axes.
    auto mesh = open_mesh("variants/mesh_follow.onnx");
    ASSERT_TRUE(mesh);
    for (int quarters = 0; quarters < 4; ++quarters) {
        SCOPED_TRACE(quarters);
        // Each mark lies off the point handed to read: the right eye by (-4, -4), the left by (4,
        // 4), the lips by (-4, 8), before turning. Outlines that merely echoed the given face
        // would miss by at least 4 pixels, far over the 0.25 tolerance.
        const Point right = turned(Point{212, 196}, quarters);
        const Point left = turned(Point{300, 204}, quarters);
        const Point lips = turned(Point{252, 288}, quarters);
        Screen screen(512, 512);
        screen.paint(0, 0, 512, 512, red);
        mark(screen, right, magenta);
        mark(screen, left, yellow);
        mark(screen, lips, white);
        auto reading = mesh->read(screen.levels(), turned(upright, quarters));
        ASSERT_TRUE(reading) << reading.error().text();
        ASSERT_TRUE(reading->has_value());
        expect_near(mean((*reading)->right_eye), right, 0.25f, "right eye");
        expect_near(mean((*reading)->left_eye), left, 0.25f, "left eye");
        expect_near(mean((*reading)->lips), lips, 0.25f, "lips");
    }
}

TEST_F(FaceMeshTest, ACropOverTheScreenEdgeReadsBlackBeyondIt) {
    auto mesh = open_mesh("face_mesh_v2.onnx");
    ASSERT_TRUE(mesh);
    Screen screen(512, 512);
    screen.paint(0, 0, 512, 512, red);
    // Eyes astride the left edge: the crop's left half lies off the screen.
    const fm::Points face{{-40, 200}, {40, 200}, {0, 280}};
    auto reading = mesh->read(screen.levels(), face);
    ASSERT_TRUE(reading) << reading.error().text();
    ASSERT_TRUE(reading->has_value());
    // The crop is 240 wide and centred on x = 0, so half of it is red: 30 x 0.5 = 15. The
    // tolerance leaves room for the column where red meets black.
    EXPECT_NEAR((*reading)->score, 15.0f, 0.05f);
    // The right eye is expected at x = -40: points beyond the edge are reported where they fall,
    // not clamped to the screen.
    expect_near(mean((*reading)->right_eye), face.right_eye, 0.01f, "right eye");
    expect_near(mean((*reading)->left_eye), face.left_eye, 0.01f, "left eye");
}

TEST_F(FaceMeshTest, TheCoarsestLevelWithOnePixelPerInputPixelIsRead) {
    auto mesh = open_mesh("face_mesh_v2.onnx");
    ASSERT_TRUE(mesh);
    Screen screen(1024, 1024);
    // Called for its effect alone: the levels must exist before one of them is painted directly,
    // and the half level stays black like the screen.
    screen.levels();
    screen.paint_level(1, 0, 0, 256, 256, red);  // only the quarter level is red
    struct Case {
        const char* name;
        float eye_distance;  // crops are 3 eye distances wide
        bool quarter;
    };
    // With 341.5 the crop is 1024.5 display pixels wide, or 256.1 on the quarter level, enough for
    // the 256-pixel input. With 340 it is 1020, only 255 there, so the finer half level has to be
    // read instead.
    for (const Case& c : {Case{"1024 wide: 1024 / 4 = 256", 341.5f, true},
                          Case{"1020 wide: the half level", 340.0f, false}}) {
        SCOPED_TRACE(c.name);
        // The crop is centred on the screen, 0.55 mouth distances below the eyes.
        const fm::Points face{{512 - c.eye_distance / 2, 457}, {512 + c.eye_distance / 2, 457}, {512, 557}};
        auto reading = mesh->read(screen.sources(), face);
        ASSERT_TRUE(reading) << reading.error().text();
        ASSERT_TRUE(reading->has_value());
        if (c.quarter) {
            // The crop reaches a quarter pixel past the screen on each side, so the score is only
            // required to come close to 30.
            EXPECT_GT((*reading)->score, 29.0f);
        } else {
            EXPECT_EQ((*reading)->score, 0.0f);
        }
    }
}

TEST_F(FaceMeshTest, ReadNewTestsTheReadingBeforeTrustingIt) {
    struct Case {
        const char* name;
        const char* model;
        std::function<void(Screen&)> paint;
        fm::Points face;
        // Shows how far the call got: 0 means the face was refused before the mesh ran, 1 that the
        // first reading was refused, 3 that the turned readings were made as well.
        std::uint64_t runs;  // mesh runs the call makes
        bool reading;
    };
    const auto all_red = [](Screen& s) { s.paint(0, 0, 512, 512, red); };
    // Eyes 13 display pixels apart are 6.5 on the half level. Red 127 scores 30 x 127 / 255 =
    // 14.94, just under 15. A mouth 150 pixels down enlarges the crop, and the fixed mesh's eyes
    // spread with it to 120 pixels against the detector's 80. Its outlines also turn with the
    // crop, so turned readings disagree, while the following mesh stays on its marks.
    const Case cases[] = {
        {"eyes 1 pixel apart", "face_mesh_v2.onnx", all_red, {{256, 200}, {257, 200}, {256, 280}}, 0, false},
        {"eyes 6.5 half-level pixels apart", "face_mesh_v2.onnx", all_red,
         {{250, 200}, {263, 200}, {256, 213}}, 0, false},
        {"score 14.9", "face_mesh_v2.onnx", [](Screen& s) { s.paint(0, 0, 512, 512, Rgb{127, 0, 0}); }, upright, 1,
         false},
        {"mesh eyes 1.5 times the detector's", "face_mesh_v2.onnx", all_red,
         {{216, 200}, {296, 200}, {256, 350}}, 1, false},
        {"turned readings disagree", "face_mesh_v2.onnx", all_red, upright, 3, false},
        {"a face that stays put", "variants/mesh_follow.onnx",
         [](Screen& s) {
             s.paint(0, 0, 512, 512, red);
             mark(s, upright.right_eye, magenta);
             mark(s, upright.left_eye, yellow);
             mark(s, upright.mouth, white);
         },
         upright, 3, true},
        {"a face that stays put, turned", "variants/mesh_follow.onnx",
         [](Screen& s) {
             s.paint(0, 0, 512, 512, red);
             mark(s, turned(upright.right_eye, 1), magenta);
             mark(s, turned(upright.left_eye, 1), yellow);
             mark(s, turned(upright.mouth, 1), white);
         },
         turned(upright, 1), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = open_mesh(c.model);
        ASSERT_TRUE(mesh);
        Screen screen(512, 512);
        c.paint(screen);
        auto reading = mesh->read_new(screen.levels(), c.face);
        ASSERT_TRUE(reading) << reading.error().text();
        EXPECT_EQ(mesh->runs, c.runs);
        ASSERT_EQ(reading->has_value(), c.reading);
        if (c.reading) {
            expect_near(mean((*reading)->right_eye), c.face.right_eye, 0.25f, "right eye");
            expect_near(mean((*reading)->left_eye), c.face.left_eye, 0.25f, "left eye");
            expect_near(mean((*reading)->lips), c.face.mouth, 0.25f, "lips");
        }
    }
}

TEST_F(FaceMeshTest, BrokenModelsAndLevelsFailClearly) {
    struct Case {
        const char* name;
        const char* model;
        int levels;  // 2: the screen's levels, 0: none, 1: a level short of bytes
        std::string message;
    };
    // The messages are compared whole. 1404 is 468 landmarks of 3 values each.
    const Case cases[] = {
        {"no score output", "broken/mesh_no_score.onnx", 2, "the face mesh model has no output named Identity_1"},
        {"468 landmarks", "broken/mesh_1404.onnx", 2, "unexpected face mesh output sizes 1404 and 1"},
        {"outlines not a number", "variants/mesh_follow.onnx", 2,
         "the face mesh model gave a value that is not a number"},
        {"no level", "face_mesh_v2.onnx", 0, "there is no screen level to read"},
        {"a level short of bytes", "face_mesh_v2.onnx", 1, "the 256 x 256 screen level holds only 1024 bytes"},
    };
    Screen screen(512, 512);
    screen.paint(0, 0, 512, 512, red);  // no marks: the following mesh's centroids are 0 / 0
    const auto levels = screen.levels();
    const std::vector<std::uint8_t> few(1024, 0);
    // Declared outside the loop because the span that may point at it owns nothing.
    const std::array<vision::resample::Source, 1> short_level{vision::resample::Source{few, 256, 256, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = open_mesh(c.model);
        // Even the broken models must open: their faults lie in the outputs and come to light only
        // in read.
        ASSERT_TRUE(mesh);
        std::span<const vision::resample::Source> sources = levels;
        if (c.levels == 0) sources = {};
        if (c.levels == 1) sources = short_level;
        auto reading = mesh->read(sources, upright);
        ASSERT_FALSE(reading);
        EXPECT_EQ(reading.error().text(), c.message);
        EXPECT_EQ(mesh->runs, 1u);  // a failed crop still counts
    }
}

// A reading with its eye rings centred on two points (radius 3) and its lips below them.
fm::Reading reading_at(Point right, Point left, float score) {
    fm::Reading r;
    for (int i = 0; i < 16; ++i) {
        // The step is 2 pi / 16, so the 16 points close a full circle and their mean is its
        // centre.
        const float a = static_cast<float>(i) * 0.39269908f;
        r.right_eye.push_back({right.x + 3 * std::cos(a), right.y + 3 * std::sin(a)});
        r.left_eye.push_back({left.x + 3 * std::cos(a), left.y + 3 * std::sin(a)});
    }
    // All 40 points coincide, so the mean of the lips is 100 pixels below the midpoint of the
    // eyes, whatever their tilt.
    r.lips.assign(40, Point{(right.x + left.x) / 2, (right.y + left.y) / 2 + 100});
    r.score = score;
    return r;
}

TEST(FaceMeshTrust, AReadingIsTrustedOnlyWhenItAgreesWithTheDetector) {
    struct Case {
        const char* name;
        std::pair<Point, Point> eyes;
        fm::Reading reading;
        bool trusted;
    };
    // The detector's eyes are 100 pixels apart with their midpoint at (150, 100), so pixel offsets
    // read as hundredths of an eye distance: eyes at 114.5 and 185.5 are 71 apart, a ratio of
    // 0.71.
    const std::pair<Point, Point> level{{100, 100}, {200, 100}};
    const float rad = 0.017453292f;
    // Pairs of cases lie just inside and just outside a limit; a score of exactly 15 passes.
    // Swapped eyes keep the right spacing and midpoint, so only their direction, 180 degrees off,
    // can refuse them.
    const Case cases[] = {
        {"agrees", level, reading_at({100, 100}, {200, 100}, 15.0f), true},
        {"score 14.9", level, reading_at({100, 100}, {200, 100}, 14.9f), false},
        {"score not a number", level, reading_at({100, 100}, {200, 100}, std::nanf("")), false},
        {"detector eyes 1 pixel apart", {{100, 100}, {101, 100}}, reading_at({100, 100}, {101, 100}, 20), false},
        {"mesh eyes 0.71 times as far apart", level, reading_at({114.5f, 100}, {185.5f, 100}, 20), true},
        {"mesh eyes 0.69 times as far apart", level, reading_at({115.5f, 100}, {184.5f, 100}, 20), false},
        {"mesh eyes 1.39 times as far apart", level, reading_at({80.5f, 100}, {219.5f, 100}, 20), true},
        {"mesh eyes 1.5 times as far apart", level, reading_at({75, 100}, {225, 100}, 20), false},
        {"midpoints 0.34 eye distances apart", level, reading_at({100, 134}, {200, 134}, 20), true},
        {"midpoints 0.36 eye distances apart", level, reading_at({100, 136}, {200, 136}, 20), false},
        {"eye lines 24 degrees apart", level,
         reading_at({150 - 50 * std::cos(24 * rad), 100 - 50 * std::sin(24 * rad)},
                    {150 + 50 * std::cos(24 * rad), 100 + 50 * std::sin(24 * rad)}, 20),
         true},
        {"eye lines 26 degrees apart", level,
         reading_at({150 - 50 * std::cos(26 * rad), 100 - 50 * std::sin(26 * rad)},
                    {150 + 50 * std::cos(26 * rad), 100 + 50 * std::sin(26 * rad)}, 20),
         false},
        {"eye lines 20 degrees apart across the half turn", {{200, 100}, {100, 100}},
         reading_at({150 + 50 * std::cos(20 * rad), 100 - 50 * std::sin(20 * rad)},
                    {150 - 50 * std::cos(20 * rad), 100 + 50 * std::sin(20 * rad)}, 20),
         true},
        {"eyes swapped", level, reading_at({200, 100}, {100, 100}, 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fm::trusted(c.eyes, c.reading), c.trusted);
    }
}

TEST(FaceMeshTrust, TheGapIsMeasuredInEyeDistancesWithAFloor) {
    const fm::Reading a = reading_at({100, 100}, {200, 100}, 20);
    const fm::Reading b = reading_at({110, 100}, {210, 100}, 20);  // every outline 10 pixels aside
    EXPECT_NEAR(fm::gap(a, b), 0.1f, 1e-5f);
    // The second argument is the display pixels in one level pixel. The limit is 2.5 level pixels
    // in eye distances, but at least 0.12: a step of 2 gives 0.05 and is raised, while 8 gives 20
    // / 100 = 0.2.
    EXPECT_NEAR(fm::gap_limit(a, 2), 0.12f, 1e-6f);   // 5 / 100 is below the floor
    EXPECT_NEAR(fm::gap_limit(a, 8), 0.2f, 1e-6f);    // 2.5 level pixels of 8
    // EXPECT_EQ fails on NaN, so this also requires that a zero eye distance does not lead to 0 /
    // 0.
    EXPECT_EQ(fm::gap(fm::Reading{}, fm::Reading{}), 0.0f);  // empty outlines sit at the origin
}

}  // namespace
