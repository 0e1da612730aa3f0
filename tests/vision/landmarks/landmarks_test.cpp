// The face detector end to end: a painted frame, its reduced levels, the fit into the
// model input, the synthetic face model and the decoding back to display pixels.
#include "vision/landmarks/landmarks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "support/screen.hpp"
#include "support/test_models.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::red;
using testing_support::Rgb;
using testing_support::Screen;
using vision::landmarks::Box;
using vision::landmarks::Face;
using vision::landmarks::Landmarks;
using vision::landmarks::Point;
using vision::landmarks::Rotation;
using vision::resample::Rect;

std::optional<Landmarks> open(const fs::path& file, std::size_t size) {
    auto opened = Landmarks::open(testing_support::test_models() / file, false, size);
    if (!opened) {
        ADD_FAILURE() << opened.error().text();
        return std::nullopt;
    }
    return std::move(*opened);
}

void expect_box(const Box& actual, const Box& expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.left, expected.left, tolerance);
    EXPECT_NEAR(actual.top, expected.top, tolerance);
    EXPECT_NEAR(actual.right, expected.right, tolerance);
    EXPECT_NEAR(actual.bottom, expected.bottom, tolerance);
}

void expect_point(Point actual, Point expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
}

class LandmarksTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime()); }
};

TEST_F(LandmarksTest, AFaceIsFoundWherePaintedAtEveryQuarterTurn) {
    // The half level of an 896 x 896 screen fills the 224 input at 2 level pixels per input
    // pixel, so one 32-pixel cell of the model is 128 display pixels. A red square on a cell
    // is a face of score 1 whose points sit at fixed places of the cell as the model sees it;
    // turned back, they turn with the face.
    auto reader = open("face_yunet.onnx", 224);
    ASSERT_TRUE(reader);
    Screen screen(896, 896);
    screen.paint(256, 384, 128, 128, red);
    const auto levels = screen.levels();
    struct Case {
        std::uint8_t turns;
        // Points as fractions of the painted square: right eye, left eye, right and left
        // mouth corners.
        Point right_eye, left_eye, mouth_right, mouth_left;
    };
    const Case cases[] = {
        {0, {0.3f, 0.35f}, {0.7f, 0.35f}, {0.35f, 0.75f}, {0.65f, 0.75f}},
        {1, {0.35f, 0.7f}, {0.35f, 0.3f}, {0.75f, 0.65f}, {0.75f, 0.35f}},
        {2, {0.7f, 0.65f}, {0.3f, 0.65f}, {0.65f, 0.25f}, {0.35f, 0.25f}},
        {3, {0.65f, 0.3f}, {0.65f, 0.7f}, {0.25f, 0.35f}, {0.25f, 0.65f}},
    };
    auto at = [](Point f) { return Point{256 + f.x * 128, 384 + f.y * 128}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.turns));
        auto faces = reader->detect(levels[0], Rect{0, 0, 896, 896}, 0.5f, Rotation{c.turns});
        ASSERT_TRUE(faces) << faces.error().text();
        ASSERT_EQ(faces->size(), 1u);
        const Face& face = faces->front();
        EXPECT_NEAR(face.score, 1.0f, 1e-6f);
        expect_box(face.box, {256, 384, 384, 512});
        expect_point(face.right_eye, at(c.right_eye), "right eye");
        expect_point(face.left_eye, at(c.left_eye), "left eye");
        expect_point(face.mouth_right, at(c.mouth_right), "right mouth corner");
        expect_point(face.mouth_left, at(c.mouth_left), "left mouth corner");
    }
}

TEST_F(LandmarksTest, FacesAreMappedFromTheLevelCropsOrigin) {
    // A display rectangle whose corner is not on a level pixel: the crop starts at the level
    // pixel below it, and so do the faces.
    struct Case {
        const char* name;
        std::size_t level;
        Rect rect;
        Rect painted;  // display pixels
        Box face;
        float min_score;
    };
    const Case cases[] = {
        {"half level, corner (3, 5)", 0, {3, 5, 448, 448}, {66, 68, 64, 64}, {66, 68, 130, 132}, 0.5f},
        {"quarter level, corner (6, 10)", 1, {6, 10, 896, 896}, {132, 136, 128, 128}, {132, 136, 260, 264}, 0.5f},
        // Pulled onto the level's last column, which fills one input column: the painted
        // pixels make 1 / 32 of a cell red.
        {"quarter level, past the right edge", 1, {1100, 0, 64, 896}, {1020, 128, 4, 128}, {1020, 128, 1148, 256},
         0.03f},
    };
    auto reader = open("face_yunet.onnx", 224);
    ASSERT_TRUE(reader);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen(1024, 1024);
        screen.paint(c.painted.x, c.painted.y, c.painted.width, c.painted.height, red);
        auto faces = reader->detect(screen.levels()[c.level], c.rect, c.min_score, Rotation{0});
        ASSERT_TRUE(faces) << faces.error().text();
        ASSERT_EQ(faces->size(), 1u);
        expect_box(faces->front().box, c.face);
    }
}

TEST_F(LandmarksTest, ALevelSmallerThanTheInputIsFittedTopLeft) {
    // A 120 x 60 quarter level in the 960 input: 8 input pixels per level pixel, the lower half
    // of the input black. A 4 x 4 level square is one 32-pixel cell.
    auto finder = open("face_yunet.onnx", 960);
    ASSERT_TRUE(finder);
    Screen screen(480, 240);
    screen.paint(64, 32, 16, 16, red);
    auto faces = finder->detect(screen.levels()[1], Rect{0, 0, 480, 240}, 0.5f, Rotation{0});
    ASSERT_TRUE(faces) << faces.error().text();
    ASSERT_EQ(faces->size(), 1u);
    expect_box(faces->front().box, {64, 32, 80, 48});
    expect_point(faces->front().right_eye, {64 + 0.3f * 16, 32 + 0.35f * 16}, "right eye");
}

TEST_F(LandmarksTest, FacesComeBestFirstAndEqualScoresInStrideOrder) {
    auto reader = open("face_yunet.onnx", 224);
    ASSERT_TRUE(reader);
    Screen screen(448, 448);
    // Blue and green over one stride-16 cell: that cell and its four stride-8 cells score 1.
    screen.paint(64, 64, 32, 32, Rgb{0, 255, 255});
    // Half-bright blue over one stride-8 cell elsewhere: score 128 / 255.
    screen.paint(0, 192, 16, 16, Rgb{0, 0, 128});
    auto faces = reader->detect(screen.levels()[0], Rect{0, 0, 448, 448}, 0.5f, Rotation{0});
    ASSERT_TRUE(faces) << faces.error().text();
    ASSERT_EQ(faces->size(), 6u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ((*faces)[i].box.right - (*faces)[i].box.left, 16.0f) << i;
    expect_box((*faces)[0].box, {64, 64, 80, 80});  // stride 8, row-major
    expect_box((*faces)[1].box, {80, 64, 96, 80});
    expect_box((*faces)[4].box, {64, 64, 96, 96});  // then stride 16
    EXPECT_NEAR((*faces)[5].score, 128.0f / 255.0f, 1e-6f);
    expect_box((*faces)[5].box, {0, 192, 16, 208});
}

TEST_F(LandmarksTest, TinyRegionsAndTheWarmUpNeedNoFace) {
    auto reader = open("face_yunet.onnx", 224);
    ASSERT_TRUE(reader);
    // The warm-up: a black 64 x 64 level at factor 1, nothing can pass a minimum of 1.1.
    const std::vector<std::uint8_t> black(64 * 64 * 4, 0);
    auto none = reader->detect({black, 64, 64, 1}, Rect{0, 0, 64, 64}, 1.1f, Rotation{0});
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_TRUE(none->empty());

    // An empty rectangle reads one level pixel, stretched over the whole input; every face
    // found lies on that pixel.
    Screen screen(1024, 1024);
    screen.paint(100, 100, 4, 4, red);
    for (std::uint8_t turns = 0; turns < 4; ++turns) {
        auto faces = reader->detect(screen.levels()[1], Rect{100, 100, 0, 0}, 0.5f, Rotation{turns});
        ASSERT_TRUE(faces) << faces.error().text();
        EXPECT_EQ(faces->size(), 49u);  // every stride-32 cell of the input
        for (const Face& face : *faces) {
            EXPECT_GE(face.box.left, 100.0f - 1e-3f);
            EXPECT_GE(face.box.top, 100.0f - 1e-3f);
            EXPECT_LE(face.box.right, 104.0f + 1e-3f);
            EXPECT_LE(face.box.bottom, 104.0f + 1e-3f);
        }
    }
}

TEST_F(LandmarksTest, AnInfiniteClassScoreCountsAsCertain) {
    auto reader = open("variants/yunet_inf_class.onnx", 224);
    ASSERT_TRUE(reader);
    Screen screen(448, 448);
    screen.paint(128, 64, 64, 64, red);
    auto faces = reader->detect(screen.levels()[0], Rect{0, 0, 448, 448}, 0.5f, Rotation{0});
    ASSERT_TRUE(faces) << faces.error().text();
    ASSERT_EQ(faces->size(), 1u);
    EXPECT_EQ(faces->front().score, 1.0f);
    expect_box(faces->front().box, {128, 64, 192, 128});
}

TEST_F(LandmarksTest, BadModelsAndLevelsFailClearly) {
    const std::vector<std::uint8_t> black(64 * 64 * 4, 0);
    struct Case {
        const char* name;
        const char* model;
        vision::resample::Source level;
        std::uint8_t turns;
        std::string message;
    };
    const Case cases[] = {
        {"outputs without the stride", "broken/yunet_no_stride.onnx", {black, 64, 64, 1}, 0,
         "the face model has no output named cls_8"},
        {"two class values an anchor", "broken/yunet_cls_size.onnx", {black, 64, 64, 1}, 0,
         "unexpected YuNet cls_8 size 1568"},
        {"scores not a number", "broken/yunet_nan_score.onnx", {black, 64, 64, 1}, 0,
         "the face model gave a score that is not a number"},
        {"empty level", "face_yunet.onnx", {black, 0, 64, 1}, 0, "the 0 x 64 screen level (factor 1) is empty"},
        {"level of factor 0", "face_yunet.onnx", {black, 64, 64, 0}, 0, "the 64 x 64 screen level (factor 0) is empty"},
        {"level short of bytes", "face_yunet.onnx", {black, 64, 65, 1}, 0,
         "the 64 x 65 screen level holds only 16384 bytes"},
        {"four quarter turns", "face_yunet.onnx", {black, 64, 64, 1}, 4, "a turn of 4 quarter turns is not 0 to 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = open(c.model, 224);
        ASSERT_TRUE(reader);
        auto faces = reader->detect(c.level, Rect{0, 0, 64, 64}, 0.5f, Rotation{c.turns});
        ASSERT_FALSE(faces);
        EXPECT_EQ(faces.error().text(), c.message);
    }
}

TEST_F(LandmarksTest, AModelThatCannotBeLoadedFailsToOpen) {
    for (const char* file : {"missing.onnx", "broken/not_a_model.onnx"}) {
        SCOPED_TRACE(file);
        const fs::path path = testing_support::test_models() / file;
        auto opened = Landmarks::open(path, false, 224);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), "loading model " + path.string());
    }
    auto zero = Landmarks::open(testing_support::test_models() / "face_yunet.onnx", false, 0);
    ASSERT_FALSE(zero);
}

}  // namespace
