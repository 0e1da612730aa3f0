#include "vision/session/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/strings.hpp"
#include "support/temp_dir.hpp"
#include "support/test_models.hpp"

namespace {

namespace fs = std::filesystem;
namespace session = vision::session;
using testing_support::test_models;

// A 1 x 3 x size x size input, rows packed, one plane per channel.
struct Image {
    explicit Image(std::int64_t side) : size(side), data(static_cast<std::size_t>(3 * side * side), 0.0f) {}

    // Overwrites a w by h rectangle of one plane and leaves the rest as it was, so successive
    // fills add up. The index is plane, then row, then column: at size 640, plane 2, row 608,
    // column 608 is (2 * 640 + 608) * 640 + 608 = 1208928. Nothing is clipped. The caller must
    // keep x + w and y + h within size, or the values land in the next row or plane, or past the
    // end of the buffer. A height of 0 paints nothing.
    void fill(int plane, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, float value) {
        for (std::int64_t row = y; row < y + h; ++row) {
            for (std::int64_t col = x; col < x + w; ++col) {
                data[static_cast<std::size_t>((plane * size + row) * size + col)] = value;
            }
        }
    }
    std::array<std::int64_t, 4> shape() const { return {1, 3, size, size}; }

    std::int64_t size;
    std::vector<float> data;
};

// The file is joined to the models folder. When it is an absolute path, the join yields that path
// unchanged, which lets a test pass a path it has already built. An empty override list leaves the
// model's free dimensions free.
session::Spec spec_for(const fs::path& file, std::vector<session::Override> overrides = {}) {
    return session::Spec{test_models() / file, std::move(overrides), session::Level::layout};
}
session::Spec nudenet_spec() {
    return spec_for("nudenet_640m.onnx", {{"batch", 1}, {"height", 640}, {"width", 640}});
}
session::Spec yunet_spec(std::int64_t size) {
    return spec_for("face_yunet.onnx", {{"height", size}, {"width", size}});
}

// The false asks for no GPU, and the cpu flag confirms where the session ended up. The session is
// moved out of the build result, so the caller owns it.
session::Session build_cpu(const session::Spec& spec) {
    auto built = session::build(spec, false);
    if (!built) ADD_FAILURE() << built.error().text();
    EXPECT_TRUE(built->cpu);
    return std::move(built->session);
}

// The named output of a run as floats; fails the test when it is missing or unreadable.
session::Tensor output(const session::Outputs& outputs, std::string_view name) {
    // Both failure branches record a failure and return an empty tensor, because a function that
    // returns a value cannot use ASSERT. Callers that index into the values must first assert
    // their size or shape, which stops the test before it reads an empty vector.
    const auto index = outputs.find(name);
    if (!index) {
        ADD_FAILURE() << "no output " << name;
        return {};
    }
    auto tensor = outputs.floats(*index);
    if (!tensor) {
        ADD_FAILURE() << tensor.error().text();
        return {};
    }
    return std::move(*tensor);
}

class Sessions : public testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use a
    // runtime that did not load.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime()); }
};

struct SignatureCase {
    const char* name;
    session::Spec spec;
    std::string input;
    std::vector<std::string> outputs;
};

// The order matters, because the names are compared as a whole vector: the four outputs of stride
// 8 come first, then those of 16 and 32, as in cls_8, obj_8, bbox_8, kps_8, cls_16.
std::vector<std::string> yunet_outputs() {
    std::vector<std::string> names;
    for (int stride : {8, 16, 32}) {
        for (const char* prefix : {"cls", "obj", "bbox", "kps"})
            names.push_back(fmt::format("{}_{}", prefix, stride));
    }
    return names;
}

TEST_F(Sessions, EachModelBuildsOnTheProcessorWithItsSignature) {
    // YuNet appears at two sizes to show that fixing the dimensions changes neither the names nor
    // their order.
    const SignatureCase cases[] = {
        {"nudenet", nudenet_spec(), "images", {"output0"}},
        {"yunet at 224", yunet_spec(224), "input", yunet_outputs()},
        {"yunet at 960", yunet_spec(960), "input", yunet_outputs()},
        {"face mesh", spec_for("face_mesh_v2.onnx"), "input", {"Identity", "Identity_1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = session::build(c.spec, false);
        ASSERT_TRUE(built) << built.error().text();
        EXPECT_TRUE(built->cpu);
        EXPECT_EQ(built->session.input_name(), c.input);
        EXPECT_EQ(built->session.output_names(), c.outputs);
    }
}

// The model has 8400 candidates at 640: 80 * 80 cells of stride 8, 40 * 40 of stride 16 and 20 *
// 20 of stride 32, so the coarse cells start at 6400 + 1600 = 8000. Each candidate has 22 rows,
// four for the box and 18 for class scores. Red is expected in class 3, green in class 1 and blue
// in class 14.
TEST_F(Sessions, NudeNetScoresAreTheColourMeansOfTheCoarseCells) {
    session::Session nudenet = build_cpu(nudenet_spec());
    Image image(640);
    image.fill(0, 5 * 32, 3 * 32, 32, 32, 1.0f);   // red over stride-32 cell row 3, column 5
    image.fill(1, 0, 10 * 32, 16, 32, 1.0f);       // green over the left half of row 10, column 0
    image.fill(2, 19 * 32, 19 * 32, 32, 8, 0.5f);  // blue 0.5 over a quarter of the last cell
    auto outputs = nudenet.run(image.data, image.shape());
    ASSERT_TRUE(outputs) << outputs.error().text();
    ASSERT_EQ(outputs->size(), 1u);
    const auto out = output(*outputs, "output0");
    ASSERT_EQ(out.shape, (std::vector<std::int64_t>{1, 22, 8400}));
    ASSERT_EQ(out.values.size(), 22u * 8400u);
    // The tensor stores a whole row of 8400 candidates before the next row, so the values of one
    // candidate lie 8400 apart.
    auto at = [&](std::size_t row, std::size_t candidate) { return out.values[row * 8400 + candidate]; };

    // Every score is 0 but the three painted cells'.
    for (std::size_t candidate = 0; candidate < 8400; ++candidate) {
        for (std::size_t cls = 0; cls < 18; ++cls) {
            float expected = 0.0f;
            // The red cell is candidate 8000 + 3 * 20 + 5 = 8065 and is fully painted. Green fills
            // 16 of 32 columns, which gives 0.5. Blue is 0.5 over 8 of 32 rows, which gives 0.125.
            // The painted areas also cover finer cells, whose scores must stay 0.
            if (candidate == 8000 + 3 * 20 + 5 && cls == 3) expected = 1.0f;
            if (candidate == 8000 + 10 * 20 + 0 && cls == 1) expected = 0.5f;
            if (candidate == 8399 && cls == 14) expected = 0.125f;
            ASSERT_NEAR(at(4 + cls, candidate), expected, 1e-5f)
                << "candidate " << candidate << " class " << cls;
        }
    }
    // Boxes are the candidates' own cells: stride 8, then 16, then 32, rows of cells in turn.
    struct Box {
        std::size_t candidate;
        float cx, cy, side;
    };
    // A centre is the cell index times the stride plus half a stride. Candidate 81 is row 1,
    // column 1 of the 80-wide grid, so its centre is 8 + 4 = 12. Candidate 8065 is row 3, column 5
    // of the coarse grid: 5 * 32 + 16 = 176 across and 3 * 32 + 16 = 112 down.
    for (const Box& box : {Box{0, 4, 4, 8}, Box{81, 12, 12, 8}, Box{6400, 8, 8, 16}, Box{7999, 632, 632, 16},
                           Box{8065, 176, 112, 32}, Box{8399, 624, 624, 32}}) {
        // Exact comparison works because these small whole numbers have exact float values.
        EXPECT_EQ(at(0, box.candidate), box.cx) << box.candidate;
        EXPECT_EQ(at(1, box.candidate), box.cy) << box.candidate;
        EXPECT_EQ(at(2, box.candidate), box.side) << box.candidate;
        EXPECT_EQ(at(3, box.candidate), box.side) << box.candidate;
    }
}

// Five x, y pairs, expected unchanged at each anchor of each stride.
constexpr std::array<float, 10> yunet_points = {0.3f,  0.35f, 0.7f,  0.35f, 0.5f,
                                                0.55f, 0.35f, 0.75f, 0.65f, 0.75f};

TEST_F(Sessions, YuNetScoresAreOneColourPerStride) {
    // The two sizes give different grid widths, so an anchor index computed for one fixed size
    // would fail at the other.
    for (const std::int64_t size : {224, 960}) {
        SCOPED_TRACE(size);
        session::Session yunet = build_cpu(yunet_spec(size));
        Image image(size);
        // Planes are blue, green, red with values 0 to 255: red is stride 32, green 16, blue 8.
        image.fill(2, 4 * 32, 2 * 32, 32, 32, 255.0f);  // stride-32 cell row 2, column 4
        // The model divides by 255, so a full plane value over 8 * 8 of the 16 * 16 pixels scores
        // 0.25.
        image.fill(1, 16, 0, 8, 8, 255.0f);             // a quarter of stride-16 cell row 0, column 1
        // The whole cell is painted, but at 127.5 of 255, which scores 0.5.
        image.fill(0, 0, 8, 8, 8, 127.5f);              // stride-8 cell row 1, column 0 at half
        auto outputs = yunet.run(image.data, image.shape());
        ASSERT_TRUE(outputs) << outputs.error().text();
        ASSERT_EQ(outputs->size(), 12u);

        struct Stride {
            std::int64_t stride;
            std::size_t anchor;
            float score;
        };
        // Anchors count row by row. Row 1, column 0 of stride 8 is size / 8, which is 28 at 224
        // and 120 at 960. Row 2, column 4 of stride 32 is 2 * 7 + 4 = 18 at 224 and 2 * 30 + 4 =
        // 64 at 960.
        for (const Stride& s : {Stride{8, static_cast<std::size_t>(size / 8), 0.5f}, Stride{16, 1, 0.25f},
                                Stride{32, static_cast<std::size_t>(2 * (size / 32) + 4), 1.0f}}) {
            SCOPED_TRACE(s.stride);
            const auto n = size / s.stride;
            const auto anchors = static_cast<std::size_t>(n * n);
            // Both outputs are expected to carry the same score, so a decoder that multiplies them
            // sees its square: 0.25 for stride 8.
            for (const char* prefix : {"cls", "obj"}) {
                const auto scores = output(*outputs, fmt::format("{}_{}", prefix, s.stride));
                EXPECT_EQ(scores.shape, (std::vector<std::int64_t>{1, n * n, 1}));
                ASSERT_EQ(scores.values.size(), anchors);
                for (std::size_t k = 0; k < anchors; ++k) {
                    ASSERT_NEAR(scores.values[k], k == s.anchor ? s.score : 0.0f, 1e-5f)
                        << prefix << " " << k;
                }
            }
            const auto bbox = output(*outputs, fmt::format("bbox_{}", s.stride));
            EXPECT_EQ(bbox.shape, (std::vector<std::int64_t>{1, n * n, 4}));
            const auto kps = output(*outputs, fmt::format("kps_{}", s.stride));
            EXPECT_EQ(kps.shape, (std::vector<std::int64_t>{1, n * n, 10}));
            ASSERT_EQ(bbox.values.size(), 4 * anchors);
            ASSERT_EQ(kps.values.size(), 10 * anchors);
            for (std::size_t k = 0; k < anchors; ++k) {
                // In YuNet's encoding the first two values are centre offsets in cells and the
                // last two are logarithms of the size in cells. Offsets of 0.5 and logarithms of 0
                // therefore describe the anchor's own cell.
                ASSERT_EQ(bbox.values[4 * k], 0.5f);
                ASSERT_EQ(bbox.values[4 * k + 1], 0.5f);
                ASSERT_EQ(bbox.values[4 * k + 2], 0.0f);
                ASSERT_EQ(bbox.values[4 * k + 3], 0.0f);
                for (std::size_t i = 0; i < 10; ++i)
                    ASSERT_NEAR(kps.values[10 * k + i], yunet_points[i], 1e-6f);
            }
        }
    }
}

TEST_F(Sessions, OverridesFixTheFreeDimensions) {
    Image other(320);
    // Without overrides the detector follows the input's size ...
    session::Session free = build_cpu(spec_for("face_yunet.onnx"));
    auto outputs = free.run(other.data, other.shape());
    ASSERT_TRUE(outputs) << outputs.error().text();
    // An input of 320 gives 320 / 32 = 10 cells a side, so 100 anchors. At 224 there would be 49.
    EXPECT_EQ(output(*outputs, "cls_32").values.size(), 100u);
    // ... and with them it takes only the fixed size.
    session::Session fixed = build_cpu(yunet_spec(224));
    EXPECT_FALSE(fixed.run(other.data, other.shape()));
    Image right(224);
    // The same session is used again, so this also shows that a refused run leaves it working.
    EXPECT_TRUE(fixed.run(right.data, right.shape()));
}

// The face mesh reader's landmarks: right eye, left eye, lips.
constexpr std::array<int, 16> right_eye = {7,   33,  133, 144, 145, 153, 154, 155,
                                           157, 158, 159, 160, 161, 163, 173, 246};
constexpr std::array<int, 16> left_eye = {249, 263, 362, 373, 374, 380, 381, 382,
                                          384, 385, 386, 387, 388, 390, 398, 466};
constexpr std::array<int, 40> lips = {0,   13,  14,  17,  37,  39,  40,  61,  78,  80,  81,  82,  84,  87,
                                      88,  91,  95,  146, 178, 181, 185, 191, 267, 269, 270, 291, 308, 310,
                                      311, 312, 314, 317, 318, 321, 324, 375, 402, 405, 409, 415};

// Averages x and y over the listed landmarks. The mesh is a flat run of x, y, z triples, so point
// i starts at 3 * i, and z is left out. The caller must have checked the tensor's length: the
// highest index used here, 466, reads value 1399.
template <std::size_t N>
std::array<float, 2> mean_point(const session::Tensor& mesh, const std::array<int, N>& indices) {
    float x = 0;
    float y = 0;
    for (const int i : indices) {
        x += mesh.values[static_cast<std::size_t>(3 * i)];
        y += mesh.values[static_cast<std::size_t>(3 * i + 1)];
    }
    return {x / N, y / N};
}

TEST_F(Sessions, FaceMeshScoreFollowsTheRedAndItsPointsAreFixed) {
    session::Session mesh = build_cpu(spec_for("face_mesh_v2.onnx"));
    Image image(256);
    // The image is kept between rounds and each fill starts at the top, so the row counts must
    // rise, as a smaller one would leave older red below it. The score is 30 times the red share:
    // 128 of 256 rows gives 15.
    for (const auto& [rows, score] : {std::pair{0, 0.0f}, std::pair{128, 15.0f}, std::pair{256, 30.0f}}) {
        SCOPED_TRACE(rows);
        image.fill(0, 0, 0, 256, rows, 1.0f);
        auto outputs = mesh.run(image.data, image.shape());
        ASSERT_TRUE(outputs) << outputs.error().text();
        const auto points = output(*outputs, "Identity");
        const auto face = output(*outputs, "Identity_1");
        // 1434 values are 478 points of three coordinates.
        EXPECT_EQ(points.shape, (std::vector<std::int64_t>{1, 1, 1, 1434}));
        ASSERT_EQ(points.values.size(), 1434u);
        ASSERT_EQ(face.values.size(), 1u);
        EXPECT_NEAR(face.values[0], score, 1e-4f);

        // The eyes and the lips sit where a face with its mouth one eye distance below the eye
        // line puts them in the reader's crop.
        const auto right = mean_point(points, right_eye);
        const auto left = mean_point(points, left_eye);
        const auto mouth = mean_point(points, lips);
        EXPECT_NEAR(right[0], 256.0f / 3, 1e-3f);
        EXPECT_NEAR(left[0], 512.0f / 3, 1e-3f);
        // The eyes are 256 / 3 = 85.33 pixels apart. Their line lies 0.55 of that above the
        // middle, at 81.07, and the mouth 0.45 below it, at 166.4, so the two are again 85.33
        // apart.
        EXPECT_NEAR(right[1], 128.0f - 0.55f * 256 / 3, 1e-3f);
        EXPECT_NEAR(left[1], right[1], 1e-3f);
        EXPECT_NEAR(mouth[0], 128.0f, 1e-3f);
        EXPECT_NEAR(mouth[1], 128.0f + 0.45f * 256 / 3, 1e-3f);
    }
}

struct BrokenCase {
    const char* name;
    session::Spec spec;
    std::int64_t size;
    const char* output;  // the output the decoders will reject
    std::size_t values;  // its number of values, 0 when it must be missing
};

// Each variant must still load and run, since its defect lies in an output that a decoder has to
// reject. The counts show the defect: 21 rows where 22 are expected, two class values an anchor
// where one is expected, and 1404 = 468 * 3 where the full mesh has 1434.
TEST_F(Sessions, BrokenVariantsBreakAsDocumented) {
    const fs::path broken = "broken";
    const BrokenCase cases[] = {
        {"nudenet one row short",
         spec_for(broken / "nudenet_21_rows.onnx", {{"batch", 1}, {"height", 640}, {"width", 640}}), 640,
         "output0", 21u * 8400u},
        {"yunet class size", spec_for(broken / "yunet_cls_size.onnx", {{"height", 224}, {"width", 224}}), 224,
         "cls_8", 2u * 28u * 28u},
        {"yunet without stride", spec_for(broken / "yunet_no_stride.onnx", {{"height", 224}, {"width", 224}}),
         224, "cls_8", 0},
        {"mesh of 468 points", spec_for(broken / "mesh_1404.onnx"), 256, "Identity", 1404},
        {"mesh without score", spec_for(broken / "mesh_no_score.onnx"), 256, "Identity_1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session::Session model = build_cpu(c.spec);
        Image image(c.size);
        auto outputs = model.run(image.data, image.shape());
        ASSERT_TRUE(outputs) << outputs.error().text();
        if (c.values == 0) {
            // Zero stands for an absent output, not an empty one, so the lookup itself must fail.
            EXPECT_FALSE(outputs->find(c.output));
        } else {
            const auto tensor = output(*outputs, c.output);
            EXPECT_EQ(tensor.values.size(), c.values);
        }
    }
}

TEST_F(Sessions, AMissingModelFileNamesItsPath) {
    const fs::path missing = test_models() / "no_such_model.onnx";
    const auto built = session::build(spec_for(missing), false);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "loading model " + core::path_text(missing));
    // A missing file has its own error kind, which lets a caller tell it from a damaged one. The
    // next test checks the other side.
    EXPECT_EQ(built.error().kind(), core::ErrorKind::not_found);
    EXPECT_NE(built.error().root(), built.error().message());  // ONNX Runtime's own text below
}

TEST_F(Sessions, AFileThatIsNotAModelFailsToLoad) {
    const fs::path file = test_models() / "broken" / "not_a_model.onnx";
    const auto built = session::build(spec_for(file), false);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "loading model " + core::path_text(file));
    // The file has to exist for this to hold, so the check also catches a test model that was not
    // put in place.
    EXPECT_NE(built.error().kind(), core::ErrorKind::not_found);
}

TEST_F(Sessions, AnInputThatDoesNotFillItsShapeIsRefused) {
    session::Session mesh = build_cpu(spec_for("face_mesh_v2.onnx"));
    // One row short in each plane: 3 * 256 * 255 = 195840 values, where the shape needs 196608.
    std::vector<float> short_input(3 * 256 * 255);
    const std::array<std::int64_t, 4> shape = {1, 3, 256, 256};
    const auto outputs = mesh.run(short_input, shape);
    ASSERT_FALSE(outputs);
    EXPECT_EQ(outputs.error().text(), "an input of 195840 values does not fill the shape [1, 3, 256, 256]");
}

}  // namespace
