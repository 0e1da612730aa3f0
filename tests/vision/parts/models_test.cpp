// Loading the model set from a folder: required models fail the load with their context,
// optional ones that cannot be had are logged and left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/model_folder.hpp"
#include "support/run_log.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ModelFolder;
using vision::parts::Models;

class ModelsTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
        testing_support::error_log();
    }
};

TEST_F(ModelsTest, AGoodFolderLoadsTheWholeSetOnTheProcessor) {
    ModelFolder folder;
    auto models = Models::load(folder.path(), false);
    ASSERT_TRUE(models) << models.error().text();
    EXPECT_TRUE(models->nudenet.cpu);
    EXPECT_TRUE(models->landmarks.cpu);
    EXPECT_EQ(models->landmarks.size, 224u);
    ASSERT_TRUE(models->faces.mesh);
    EXPECT_TRUE(models->faces.mesh->cpu);
    EXPECT_EQ(models->faces.mesh->runs, 1u);  // its warm-up
    ASSERT_TRUE(models->faces.finder);
    EXPECT_EQ(models->faces.finder->landmarks.size, 960u);
    // Nothing of the warm-ups' buffers is kept: the first scan makes what it uses.
    const struct {
        const char* name;
        std::size_t held;
    } buffers[] = {
        {"detector image", models->nudenet.rgb.capacity()},
        {"detector input", models->nudenet.input.capacity()},
        {"detector turned input", models->nudenet.turned.capacity()},
        {"reader image", models->landmarks.rgb.capacity()},
        {"reader input", models->landmarks.input.capacity()},
        {"finder image", models->faces.finder->landmarks.rgb.capacity()},
        {"finder input", models->faces.finder->landmarks.input.capacity()},
    };
    for (const auto& buffer : buffers) EXPECT_EQ(buffer.held, 0u) << buffer.name;
    // The detector's warm-up is no scan's work, so the first scan is not charged for it.
    EXPECT_EQ(models->nudenet.prep_ms, 0.0);
    EXPECT_EQ(models->nudenet.infer_ms, 0.0);
}

// The only load of this program that asks for the GPU, so the fallback's log key is unspent.
TEST_F(ModelsTest, AGpuRequestWithoutDirectMlRunsEveryModelOnTheProcessor) {
    ModelFolder folder;
    const vision::session::Spec probe{folder.path() / "face_mesh_v2.onnx", {}, vision::session::Level::layout};
    if (vision::session::build_with(probe, true)) GTEST_SKIP() << "DirectML starts on this machine";
    auto models = Models::load(folder.path(), true);
    ASSERT_TRUE(models) << models.error().text();
    EXPECT_TRUE(models->nudenet.cpu);
    EXPECT_TRUE(models->landmarks.cpu);
    ASSERT_TRUE(models->faces.mesh);
    EXPECT_TRUE(models->faces.mesh->cpu);
    ASSERT_TRUE(models->faces.finder);
    EXPECT_TRUE(models->faces.finder->landmarks.cpu);
    // DirectML was asked for, and its failure logged, rather than the GPU setting dropped.
    EXPECT_TRUE(testing_support::logged("GPU acceleration couldn't start, so the processor was used"));
}

TEST_F(ModelsTest, AMissingOrBrokenFaceMeshIsLoggedAndLeftOut) {
    struct Case {
        const char* name;
        std::string mesh;
    };
    const Case cases[] = {
        {"no face_mesh_v2.onnx", ""},
        {"not a model", "broken/not_a_model.onnx"},
        {"warm-up finds 1404 values", "broken/mesh_1404.onnx"},
        {"warm-up finds no score output", "broken/mesh_no_score.onnx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFolder folder({{"face_mesh_v2.onnx", c.mesh}});
        auto models = Models::load(folder.path(), false);
        ASSERT_TRUE(models) << models.error().text();
        EXPECT_FALSE(models->faces.mesh);
        EXPECT_TRUE(models->faces.finder);
        EXPECT_TRUE(testing_support::logged("Couldn't load the face mesh model"));
    }
}

// The face detector file is opened twice; only the 960 session's first run fails, so the
// 224 reader from the same file must come through untouched.
TEST_F(ModelsTest, AFinderWhoseWarmUpFailsIsLoggedAndLeftOutWhileTheReaderWorks) {
    ModelFolder folder({{"face_yunet.onnx", std::string("variants/yunet_224.onnx")}});
    auto models = Models::load(folder.path(), false);
    ASSERT_TRUE(models) << models.error().text();
    EXPECT_FALSE(models->faces.finder);
    EXPECT_TRUE(models->faces.mesh);
    EXPECT_TRUE(testing_support::logged("Couldn't load the whole-screen face finder"));
    // What the load met: the file builds a 960 session, whose first run then fails.
    auto finder = vision::landmarks::Landmarks::open(folder.path() / "face_yunet.onnx", false, 960);
    ASSERT_TRUE(finder) << finder.error().text();
    const std::vector<std::uint8_t> black(64 * 64 * 4, 0);
    EXPECT_FALSE(finder->detect({black, 64, 64, 1}, {0, 0, 64, 64}, 1.1f, {}));

    // A red square on one 32 x 32 cell of a 224 x 224 level is one face of score 1 there.
    constexpr std::size_t side = 224;
    std::vector<std::uint8_t> pixels(side * side * 4, 0);
    for (std::size_t y = 32; y < 64; ++y) {
        for (std::size_t x = 64; x < 96; ++x) pixels[(y * side + x) * 4 + 2] = 255;
    }
    const vision::resample::Source level{pixels, side, side, 1};
    auto faces = models->landmarks.detect(level, {0, 0, side, side}, 0.5f, {});
    ASSERT_TRUE(faces) << faces.error().text();
    ASSERT_EQ(faces->size(), 1u);
    const auto& box = faces->front().box;
    EXPECT_FLOAT_EQ(faces->front().score, 1.0f);
    EXPECT_GE(box.left, 64.0f);
    EXPECT_LE(box.right, 96.0f);
    EXPECT_GE(box.top, 32.0f);
    EXPECT_LE(box.bottom, 64.0f);
}

TEST_F(ModelsTest, ARequiredModelThatCannotBeLoadedOrWarmedUpFailsTheLoad) {
    struct Case {
        const char* name;
        const char* file;
        std::string replacement;
        std::string expected;  // the start of the error's text
    };
    const Case cases[] = {
        {"no body-part model", "nudenet_640m.onnx", "", "couldn't load the body-part detection model: loading model "},
        {"body-part model not a model", "nudenet_640m.onnx", "broken/not_a_model.onnx",
         "couldn't load the body-part detection model: loading model "},
        {"body-part output one row short", "nudenet_640m.onnx", "broken/nudenet_21_rows.onnx",
         "NudeNet warm-up: unexpected NudeNet output shape [1, 21, 8400]"},
        {"body-part output without batch", "nudenet_640m.onnx", "broken/nudenet_2d.onnx",
         "NudeNet warm-up: unexpected NudeNet output shape [22, 8400]"},
        {"no face model", "face_yunet.onnx", "", "couldn't load the face landmark model: loading model "},
        {"corrupt face model", "face_yunet.onnx", "broken/not_a_model.onnx",
         "couldn't load the face landmark model: loading model "},
        {"face model output of the wrong size", "face_yunet.onnx", "broken/yunet_cls_size.onnx",
         "face landmark warm-up: unexpected YuNet cls_8 size"},
        {"face model without stride names", "face_yunet.onnx", "broken/yunet_no_stride.onnx",
         "face landmark warm-up: the face model has no output named cls_8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFolder folder({{c.file, c.replacement}});
        auto models = Models::load(folder.path(), false);
        ASSERT_FALSE(models);
        const std::string text = models.error().text();
        EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
        if (c.expected.ends_with("loading model ")) {
            EXPECT_NE(text.find((folder.path() / c.file).string()), std::string::npos) << text;
        }
    }
}

}  // namespace
