// The face reading's mesh-confirmed paths end to end: a painted face found by the whole-screen
// finder, read by the following synthetic mesh, which puts its outlines on coloured marks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "support/screen.hpp"
#include "support/test_models.hpp"
#include "vision/faces/faces.hpp"

namespace {

using testing_support::red;
using testing_support::Rgb;
using testing_support::Screen;
using vision::faces::FaceReader;
using vision::faces::Kind;
using vision::faces::Prior;
using vision::faces::Sighting;
using vision::landmarks::Point;

constexpr Rgb magenta{255, 0, 255};  // the following mesh's right eye (blue, not green)
constexpr Rgb yellow{255, 255, 0};   // its left eye (green, not blue)
constexpr Rgb white{255, 255, 255};  // its lips (blue and green)

// 1920 x 1280: the finder reads the half level at one level pixel per input pixel, so the
// 64-pixel cell at (128, 192) is one of its stride-32 cells and gives a face there, eyes
// 25.6 pixels apart at (147.2, 214.4) and (172.8, 214.4). The red square reaches 30 pixels
// past the cell on every side, so that the mesh's crops read red throughout (score 30) while
// the neighbouring cells stay below the finder's minimum score (30 / 64 red).
constexpr std::size_t width = 1920, height = 1280;
constexpr Point finder_centre{160.0f, 214.4f};
constexpr float finder_eye_distance = 25.6f;

// Where the marks of one face go: centres on multiples of 4, so both levels hold them whole.
struct Marks {
    Point right_eye, left_eye, lips;
};
constexpr Marks on_the_face{{144, 220}, {176, 220}, {160, 248}};

class MeshReading : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
        auto reader = vision::landmarks::Landmarks::open(testing_support::test_models() / "face_yunet.onnx", false, 224);
        ASSERT_TRUE(reader) << reader.error().text();
        landmarks_.emplace(std::move(*reader));
    }

    // The face models: the finder and the given mesh file.
    std::optional<FaceReader> face_models(const char* mesh_file) {
        auto finder = vision::landmarks::Landmarks::open(testing_support::test_models() / "face_yunet.onnx", false, 960);
        auto mesh = vision::session::build({testing_support::test_models() / mesh_file, {}}, false);
        if (!finder || !mesh) {
            ADD_FAILURE() << (finder ? mesh.error().text() : finder.error().text());
            return std::nullopt;
        }
        FaceReader models;
        models.finder.emplace(vision::discover::Discover{std::move(*finder)});
        models.mesh.emplace(std::move(mesh->session), mesh->cpu);
        return models;
    }

    // Reads the painted face once with a fresh scan memory (scan number 1).
    std::vector<Sighting> read(FaceReader& models, const Marks& marks, std::span<const Prior> priors) {
        Screen screen(width, height);
        screen.paint(98, 162, 124, 124, red);
        for (const auto& [at, colour] : {std::pair{marks.right_eye, magenta}, std::pair{marks.left_eye, yellow},
                                         std::pair{marks.lips, white}}) {
            screen.paint(static_cast<std::size_t>(at.x) - 4, static_cast<std::size_t>(at.y) - 4, 8, 8, colour);
        }
        vision::faces::Memory memory;
        auto reading = models.read(*landmarks_, {}, priors, screen.levels(), width, height, memory, std::nullopt);
        EXPECT_FALSE(reading.failed);
        EXPECT_EQ(reading.finder.size(), 1u);  // the one face, found by the finder
        return reading.sightings;
    }

    std::optional<vision::landmarks::Landmarks> landmarks_;
};

// What a sighting's layout should have come from.
enum class From { mesh, finder_points, nothing };

void expect_layout(const Sighting& s, From from, const Marks& marks) {
    if (from == From::nothing) {
        EXPECT_NE(s.kind, Kind::read);
        return;
    }
    ASSERT_EQ(s.kind, Kind::read);
    EXPECT_EQ(s.meshed, from == From::mesh);
    EXPECT_NEAR(s.layout.along.x, 1.0f, 1e-3f);
    EXPECT_NEAR(s.layout.across.y, 1.0f, 1e-3f);
    if (from == From::mesh) {
        // The eye line through the marks' centres, not the finder's fixed points.
        EXPECT_NEAR(s.layout.centre.x, (marks.right_eye.x + marks.left_eye.x) / 2, 0.3f);
        EXPECT_NEAR(s.layout.centre.y, (marks.right_eye.y + marks.left_eye.y) / 2, 0.3f);
        EXPECT_NEAR(s.layout.eye_distance, marks.left_eye.x - marks.right_eye.x, 0.5f);
        // The lips mark lies eye distances below the eye line; the box is around it.
        const float lips_s = (marks.lips.y - marks.right_eye.y) / (marks.left_eye.x - marks.right_eye.x);
        EXPECT_LT(s.layout.mouth.top, lips_s);
        EXPECT_GT(s.layout.mouth.bottom, lips_s);
    } else {
        EXPECT_NEAR(s.layout.centre.x, finder_centre.x, 0.01f);
        EXPECT_NEAR(s.layout.centre.y, finder_centre.y, 0.01f);
        EXPECT_NEAR(s.layout.eye_distance, finder_eye_distance, 0.01f);
    }
}

TEST_F(MeshReading, ANewFaceTheMeshReadsSteadilyBecomesAMeshLayout) {
    struct Case {
        const char* name;
        const char* mesh;
        Marks marks;
        From from;
        std::uint64_t mesh_runs;
    };
    const Case cases[] = {
        // One plain reading and two turned ones, all on the marks.
        {"outlines on the marks", "variants/mesh_follow.onnx", on_the_face, From::mesh, 3},
        // Mesh eyes 40 pixels apart against the finder's 25.6: not trusted, no turned reads.
        {"mesh eyes 1.56 times the finder's", "variants/mesh_follow.onnx", {{140, 220}, {180, 220}, {160, 248}},
         From::finder_points, 1},
        // The fixed mesh turns its outlines with the crop, so the turned readings disagree.
        {"readings that turn with the crop", "face_mesh_v2.onnx", on_the_face, From::finder_points, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto models = face_models(c.mesh);
        ASSERT_TRUE(models);
        const auto sightings = read(*models, c.marks, {});
        ASSERT_EQ(sightings.size(), 1u);
        EXPECT_FALSE(sightings[0].owner);
        EXPECT_FALSE(sightings[0].fresh);
        expect_layout(sightings[0], c.from, c.marks);
        EXPECT_EQ(models->mesh->runs, c.mesh_runs);
    }
}

TEST_F(MeshReading, TrackedFacesDueForTheMeshAreReadByIt) {
    // A tracked face a little off the marks: eyes predicted at (147, 221.7) and (177, 221.7),
    // mouth at (162, 248.25); the finder's face is its spot.
    vision::face::Layout tracked{};
    tracked.centre = {162.0f, 222.0f};
    tracked.along = {1, 0};
    tracked.across = {0, 1};
    tracked.eye_distance = 30.0f;
    tracked.eyes = {-0.85f, 0.85f, -0.22f, 0.2f};
    tracked.mouth = {-0.4f, 0.4f, 0.7f, 1.05f};
    struct Case {
        const char* name;
        std::uint64_t id;
        bool meshed;
        Marks marks;
        From from;
        Kind kind;
        std::uint64_t mesh_runs;
    };
    const Case cases[] = {
        // Followed: one plain reading, trusted against the predicted eyes.
        {"meshed, followed", 1, true, on_the_face, From::mesh, Kind::read, 1},
        // Not meshed, due in scan 1 because (1 + 3) mod 4 = 0: the full test of a new face.
        {"not meshed, due", 3, false, on_the_face, From::mesh, Kind::read, 3},
        // Not due ((1 + 1) mod 4 = 2): no mesh run, the finder's points place it.
        {"not meshed, not due", 1, false, on_the_face, From::finder_points, Kind::read, 0},
        // Followed, but the mesh eyes are 1.6 times the predicted spacing: a meshed face takes
        // no layout from the finder's points, so it owned a spot and got nothing.
        {"meshed, reading not trusted", 1, true, {{136, 220}, {184, 220}, {160, 248}}, From::nothing, Kind::unread,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto models = face_models("variants/mesh_follow.onnx");
        ASSERT_TRUE(models);
        const std::array<Prior, 1> priors{Prior{c.id, tracked, 0, c.meshed}};
        const auto sightings = read(*models, c.marks, priors);
        ASSERT_EQ(sightings.size(), 1u);  // the finder's face belongs to the tracked one
        EXPECT_EQ(sightings[0].owner, c.id);
        EXPECT_EQ(sightings[0].kind, c.kind);
        EXPECT_FALSE(sightings[0].fresh);
        expect_layout(sightings[0], c.from, c.marks);
        EXPECT_EQ(models->mesh->runs, c.mesh_runs);
    }
}

}  // namespace
