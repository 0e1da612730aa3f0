// The new-face reader's geometry, budgets and search square, the owners and reading order of
// tracked faces, and the scan memory that keeps examined places from being read again soon.
#include "vision/faces/faces.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "support/screen.hpp"
#include "support/test_models.hpp"

namespace {

using vision::faces::Box;
using vision::faces::Budgets;
using vision::faces::Face;
using vision::faces::FaceReader;
using vision::faces::Origin;
using vision::faces::Prior;
using vision::faces::Spot;
using vision::resample::Rect;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(SearchSquare, GrowsTheSpotAndStaysInsideTheDisplay) {
    struct Case {
        const char* name;
        Box spot;
        std::size_t width, height;
        Rect square;
    };
    // A 100 x 50 spot centred on (150, 125) gives a side of 160 from (70, 45). A 10-pixel spot
    // would give 16 and is raised to 48; a display 30 wide cuts that to 30. At the right edge 1910
    // - 24 = 1886 would run to 1934, so the square moves left to 1872 and keeps its size. NaN must
    // be caught before the conversion to integers, which is undefined for it.
    const Case cases[] = {
        {"1.6 times the longer side", {100, 100, 200, 150}, 1920, 1080, {70, 45, 160, 160}},
        {"at least 48", {100, 100, 110, 110}, 1920, 1080, {81, 81, 48, 48}},
        {"a display narrower than 48", {0, 0, 10, 10}, 30, 200, {0, 0, 30, 30}},
        {"pushed left at the right edge", {1900, 500, 1920, 520}, 1920, 1080, {1872, 486, 48, 48}},
        {"a box that is not a number", {nan, nan, nan, nan}, 1920, 1080, {0, 0, 48, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vision::faces::search_square(c.spot, c.width, c.height), c.square);
    }
}

// A reader face laid out like the synthetic model's: eyes at 0.3 and 0.7 of the width, 0.35
// down, mouth corners at 0.35 and 0.65, 0.75 down.
Face cell_face(float x, float y, float side, float score = 0.9f) {
    return {{x, y, x + side, y + side},
            {x + 0.3f * side, y + 0.35f * side},
            {x + 0.7f * side, y + 0.35f * side},
            {x + 0.35f * side, y + 0.75f * side},
            {x + 0.65f * side, y + 0.75f * side},
            score};
}

TEST(Fits, AReaderFaceMustMatchTheSpotInPlaceSizeAndProportions) {
    const Box spot{100, 100, 164, 164};
    Face wide_mouth = cell_face(100, 100, 64);
    wide_mouth.mouth_right.x = 60;
    wide_mouth.mouth_left.x = 200;
    struct Case {
        const char* name;
        Face face;
        bool fits;
    };
    // By shared over joint area, a 32-pixel cell inside the 64-pixel spot gives exactly 0.25 and
    // still fits, a 31-pixel one 0.235, and the cell moved 40 pixels aside 0.23. The wide mouth
    // spans 140 pixels against eyes 25.6 apart.
    const Case cases[] = {
        {"the same cell", cell_face(100, 100, 64), true},
        {"half the side (a quarter of the area)", cell_face(116, 116, 32), true},
        {"smaller", cell_face(116, 116, 31), false},
        {"beside the spot", cell_face(140, 100, 64), false},
        {"a mouth far wider than the eyes", wide_mouth, false},
        {"not a number", cell_face(nan, 100, 64), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vision::faces::fits(c.face, spot), c.fits);
    }
}

vision::face::Layout layout_at(float x, float y, float eye_distance) {
    vision::face::Layout l{};
    l.centre = {x, y};
    l.along = {1, 0};
    l.across = {0, 1};
    l.eye_distance = eye_distance;
    // Extents from the eye midpoint in eye distances: left, right, top, bottom. Eyes and mouth
    // together run from -0.22 to 1.49 down the face, middle 0.635, so with eyes 40 pixels apart
    // the face's middle lies 25.4 below the centre.
    l.eyes = {-0.85f, 0.85f, -0.22f, 0.2f};
    l.mouth = {-0.4f, 0.4f, 1.07f, 1.49f};
    return l;
}

TEST(Owner, ABoxOrHitHoldingTheFaceCentreNearItsMiddleOwnsIt) {
    const Prior prior{1, layout_at(100, 100, 40), 0, false};  // face middle at (100, 125.4)
    // The box's middle is (100, 125), 0.4 from the face's, and the distance is expected in box
    // heights: 0.4 / 90.
    Spot on{std::nullopt, std::nullopt, {70, 80, 130, 170}, std::nullopt};
    auto [matched, distance] = vision::faces::owner(on, prior);
    EXPECT_TRUE(matched);
    EXPECT_NEAR(distance, 0.4f / 90.0f, 1e-4f);
    Spot off{std::nullopt, std::nullopt, {110, 80, 170, 170}, std::nullopt};
    EXPECT_FALSE(vision::faces::owner(off, prior).first);
    // The box still misses the face, but the hit, centred on (100, 125), is enough by itself.
    off.hit = Box{60, 90, 140, 160};
    EXPECT_TRUE(vision::faces::owner(off, prior).first);
}

TEST(ReadingOrder, DueFacesFirstThenTheLongestUnread) {
    const auto l = layout_at(0, 0, 20);
    // The results are indices into this list, not ids. With a mesh the due faces at 1 and 3 come
    // first, the longer unread ahead (5, then 0), followed by 9 and 2; without one, the unread
    // counts alone decide: 9, 5, 2, 0.
    const std::vector<Prior> priors = {{1, l, 2, false}, {2, l, 5, false}, {3, l, 9, true}, {6, l, 0, false}};
    // Scan 2: ids 2 and 6 are due ((2 + id) mod 4 = 0) when there is a mesh; meshed ones never.
    EXPECT_EQ(vision::faces::reading_order(priors, 2, true), (std::vector<std::size_t>{1, 3, 2, 0}));
    EXPECT_EQ(vision::faces::reading_order(priors, 2, false), (std::vector<std::size_t>{2, 1, 0, 3}));
}

class Reader : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
        auto opened = vision::landmarks::Landmarks::open(testing_support::test_models() / "face_yunet.onnx", false, 224);
        ASSERT_TRUE(opened) << opened.error().text();
        landmarks_.emplace(std::move(*opened));
        levels_ = screen_.levels();
    }

    std::optional<vision::landmarks::Landmarks> landmarks_;
    testing_support::Screen screen_{1280, 720};
    std::array<vision::resample::Source, 2> levels_;
};

TEST_F(Reader, BudgetsStopTheSearchBeforeItStarts) {
    auto built = vision::session::build({testing_support::test_models() / "face_mesh_v2.onnx", {}}, false);
    ASSERT_TRUE(built) << built.error().text();
    FaceReader with_mesh{vision::facemesh::FaceMesh(std::move(built->session), true), std::nullopt};
    FaceReader without_mesh;
    const Spot spot{std::nullopt, std::nullopt, {100, 100, 164, 164}, std::nullopt};
    struct Case {
        const char* name;
        FaceReader* reader;
        Budgets budgets;
        std::size_t mesh_reserve, reader_reserve;
        bool examined;
    };
    // A new face takes three mesh runs, so 2 left, or 8 less a reserve of 6, stop the search
    // before the reader runs. In the third case the reader's own 2 less a reserve of 2 leave
    // nothing. Without a mesh, its spent budget does not matter.
    const Case cases[] = {
        {"two mesh runs left", &with_mesh, {2, 4}, 0, 0, false},
        {"mesh runs only for the reserve", &with_mesh, {8, 4}, 6, 0, false},
        {"reader runs only for the reserve", &with_mesh, {24, 2}, 0, 2, false},
        {"no mesh, mesh budget spent", &without_mesh, {0, 1}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Budgets budgets = c.budgets;
        auto read = c.reader->read_new(*landmarks_, levels_, 1280, 720, spot, budgets, c.mesh_reserve,
                                       c.reader_reserve, std::nullopt);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(read->origin, Origin::none);  // a black screen holds no face
        EXPECT_EQ(read->examined, c.examined);
        // A search that is refused costs no reader run; one that starts on the black screen costs
        // one.
        EXPECT_EQ(budgets.reader_runs, c.budgets.reader_runs - (c.examined ? 1 : 0));
    }
    Budgets budgets{24, 4};
    auto confirmed = without_mesh.confirm(levels_, Face{}, budgets, 0);
    ASSERT_TRUE(confirmed) << confirmed.error().text();
    EXPECT_FALSE(confirmed->examined);
}

TEST_F(Reader, ANewFaceOfTheReaderItselfIsReadFromItsPoints) {
    // A small spot gets the 48-pixel square; painted all red, every stride-32 cell of the
    // reader's input (6.86 display pixels) holds a face, and the one inside the spot fits it.
    const Spot spot{std::nullopt, std::nullopt, {600, 300, 613, 313}, std::nullopt};
    // 1.6 x 13 = 20.8 is raised to 48, and 606.5 - 24 = 582.5 is rounded down to 582.
    const Rect square = vision::faces::search_square(spot.box, 1280, 720);
    ASSERT_EQ(square, (Rect{582, 282, 48, 48}));
    screen_.paint(square.x, square.y, square.width, square.height, testing_support::red);
    FaceReader reader;
    Budgets budgets{12, 4};
    // levels_ was filled in SetUp from the black screen, so the levels are taken again after
    // painting.
    auto read = reader.read_new(*landmarks_, screen_.levels(), 1280, 720, spot, budgets, 0, 0, std::nullopt);
    ASSERT_TRUE(read) << read.error().text();
    ASSERT_EQ(read->origin, Origin::reader);
    EXPECT_TRUE(read->examined);
    // One of the 4 reader runs is used: the upright and turned searches count as a single run.
    EXPECT_EQ(budgets.reader_runs, 3u);
    // The cell at row 3, column 3 of the upright search (the turned ones rank 0.05 lower).
    const float cell = 48.0f / 7.0f;
    EXPECT_NEAR(read->layout.centre.x, 582.0f + 3.5f * cell, 0.05f);
    EXPECT_NEAR(read->layout.centre.y, 282.0f + 3.35f * cell, 0.05f);
    EXPECT_NEAR(read->layout.eye_distance, 0.4f * cell, 0.05f);
}

TEST_F(Reader, PlacesExaminedWithoutAFaceRestForThreeScans) {
    // Five body-part face boxes of different sizes on a black screen, no finder, no mesh.
    const std::vector<Box> boxes = {
        {0, 0, 10, 10}, {100, 0, 150, 50}, {300, 0, 340, 40}, {500, 0, 530, 30}, {700, 0, 720, 20}};
    FaceReader reader;
    vision::faces::Memory memory;
    // Each entry keeps the scan that last examined it, so a place read again moves from its old
    // scan number to the new one.
    const auto examined_in = [&](std::uint32_t scan) {
        std::vector<float> widths;
        for (const auto& r : memory.recent) {
            if (r.scan == scan) widths.push_back(r.box.right - r.box.left);
        }
        return widths;
    };
    // The same memory goes through all five calls, and its scan count rises by one with each,
    // starting at 1.
    auto first = reader.read(*landmarks_, boxes, {}, levels_, 1280, 720, memory, std::nullopt);
    EXPECT_FALSE(first.failed);
    EXPECT_TRUE(first.sightings.empty());
    // The reader budget of 4 goes to the four largest.
    EXPECT_EQ(examined_in(1), (std::vector<float>{50, 40, 30, 20}));
    reader.read(*landmarks_, boxes, {}, levels_, 1280, 720, memory, std::nullopt);
    EXPECT_EQ(examined_in(2), (std::vector<float>{10}));  // only the one left over
    reader.read(*landmarks_, boxes, {}, levels_, 1280, 720, memory, std::nullopt);
    reader.read(*landmarks_, boxes, {}, levels_, 1280, 720, memory, std::nullopt);
    EXPECT_TRUE(examined_in(3).empty());
    EXPECT_TRUE(examined_in(4).empty());
    // The places from scan 1 have now sat out scans 2, 3 and 4. The 10-pixel box was examined a
    // scan later, so it still rests here.
    reader.read(*landmarks_, boxes, {}, levels_, 1280, 720, memory, std::nullopt);
    EXPECT_EQ(examined_in(5), (std::vector<float>{50, 40, 30, 20}));  // again at n + 4
    EXPECT_EQ(memory.recent.size(), 5u);  // refreshed in place, not added again
}

}  // namespace
