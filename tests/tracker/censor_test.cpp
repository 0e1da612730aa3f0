// Censors from part tracks, nested censors dropped, eye and mouth bars, and label places.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "scene.hpp"
#include "tracker/tracker.hpp"

namespace {

using namespace std::chrono_literals;
using canvas::Region;
using shape::Shape;
using tracker::Box;
using tracker::Censor;
using tracker::Ellipse;
using tracker::Plain;
using tracker::Rect;
using tracker::Tracker;

// An ellipse through the corners of a box has half axes of half the width and half the height
// times this factor: each corner then gives 1/2 + 1/2 = 1 in the ellipse equation.
constexpr float root2 = std::numbers::sqrt2_v<float>;

// The expected boxes lead the motion by a sixtieth of a second, and the edges facing the motion go
// the same distance again. At 60 px/s to the right, 100..200 first shifts to 101..201 and the
// right edge then moves on to 202. At -120 px/s the shift is -2, giving 98..198, and the left edge
// goes on to 96.
TEST(Censors, PaddedLedAndClippedTable) {
    struct Case {
        const char* name;
        Box box;
        tracker::Point velocity;
        float pad;
        Shape shape;
        std::optional<Rect> rect;
        Box led;  // the censor's box
    };
    // Padding is a share of the box's own size on each side, so 0.1 adds 10 pixels to a width of
    // 100 and 5 to a height of 50. Pixel rectangles round outwards, as 10.5..30.2 becomes 10..31,
    // while the censor's box keeps its fractions. For the ellipse, the half width is 50 times the
    // root of two, about 70.7, so 79.3..220.7 becomes 79..221.
    const Case cases[] = {
        {"moving right at 60 px/s", {100, 100, 200, 150}, {60, 0}, 0, Shape::Box, Rect{101, 100, 202, 150},
         {101, 100, 202, 150}},
        {"moving left and up", {100, 100, 200, 150}, {-120, -60}, 0, Shape::Box, Rect{96, 98, 198, 149},
         {96, 98, 198, 149}},
        {"padded", {100, 100, 200, 150}, {0, 0}, 0.1f, Shape::Box, Rect{90, 95, 210, 155}, {90, 95, 210, 155}},
        {"fractional edges", {10.5f, 20.7f, 30.2f, 40.1f}, {0, 0}, 0, Shape::Box, Rect{10, 20, 31, 41},
         {10.5f, 20.7f, 30.2f, 40.1f}},
        {"clipped", {-20, 300, 50, 400}, {0, 0}, 0, Shape::Box, Rect{0, 300, 50, 360}, {0, 300, 50, 360}},
        {"wholly outside", {700, 10, 800, 50}, {0, 0}, 0, Shape::Box, std::nullopt, {}},
        {"led out of the display", {-40, 10, -1.5f, 50}, {-60, 0}, 0, Shape::Box, std::nullopt, {}},
        {"ellipse through the corners", {100, 100, 200, 150}, {0, 0}, 0, Shape::Circle, Rect{79, 89, 221, 161},
         {100, 100, 200, 150}},
        // The ellipse reaches back into the display; its box stays inside it too.
        {"ellipse of a box beyond the edge", {650, 100, 750, 150}, {0, 0}, 0, Shape::Circle, Rect{629, 89, 640, 161},
         {640, 100, 640, 150}},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        tracker::Track tr;
        tr.box = c.box;
        tr.velocity = c.velocity;
        tr.visible = true;
        // The hidden twin stands first in the list, so a censor count of one shows that tracks
        // which are not visible are passed over and do not stop the visible ones behind them.
        tracker::Track hidden = tr;
        hidden.visible = false;
        t.tracks = {hidden, tr};
        const auto censors = t.censors(c.pad, c.shape, 640, 360);
        tracker_test::expect_sound(censors, 640, 360);
        ASSERT_EQ(censors.size(), c.rect ? 1u : 0u) << c.name;
        if (!c.rect) continue;
        EXPECT_EQ(censors[0].rect, *c.rect) << c.name;
        EXPECT_EQ(censors[0].box, c.led) << c.name;
        EXPECT_TRUE(censors[0].labelled);
        if (c.shape == Shape::Circle) {
            const auto* e = std::get_if<Ellipse>(&censors[0].geometry);
            ASSERT_NE(e, nullptr) << c.name;
            // The half axis is computed from the unclipped box. Clipping affects the rectangle and
            // the censor's box, but the ellipse keeps its true size and centre, or its curve would
            // change as a part leaves the display. The formula holds for the circle rows because
            // they have neither padding nor motion.
            EXPECT_FLOAT_EQ(e->rx, (c.box.right - c.box.left) / 2 * root2) << c.name;
            EXPECT_FLOAT_EQ(e->cy, (c.box.top + c.box.bottom) / 2) << c.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<Plain>(censors[0].geometry)) << c.name;
        }
    }
}

Censor plain(Rect r) { return {Plain{}, r, true, {float(r.left), float(r.top), float(r.right), float(r.bottom)}}; }

// The rectangle bounds the ellipse, rounded outwards and clipped to 640 x 360, while the box is
// the inscribed one whose corners lie on the curve. For half axes 80 and 40 around (100, 100), the
// rectangle is 20..180 by 60..140 and the box about 43.4..156.6 by 71.7..128.3.
Censor ellipse(float cx, float cy, float rx, float ry) {
    const Rect r = tracker::pixel_rect(cx - rx, cy - ry, cx + rx, cy + ry, 640, 360);
    return {Ellipse{cx, cy, rx, ry}, r, true, {cx - rx / root2, cy - ry / root2, cx + rx / root2, cy + ry / root2}};
}

TEST(DedupeNested, Table) {
    struct Case {
        const char* name;
        std::vector<Censor> censors;
        std::vector<Rect> kept;
    };
    // A censor is dropped when it lies wholly within a kept one; a large overlap is not enough.
    // The box 84..104 has 16 of its 20 columns covered and stays. Against an ellipse the corners
    // decide: (175, 70) gives 0.88 + 0.56 = 1.44, which is above 1, so that box stays although it
    // fits the ellipse's bounding rectangle. The corners of 80..120 by 90..110 give 0.125.
    const Case cases[] = {
        {"equal areas: the earlier stays", {plain({0, 0, 100, 100}), plain({0, 0, 100, 100})}, {{0, 0, 100, 100}}},
        {"inside a larger one", {plain({10, 10, 30, 30}), plain({0, 0, 100, 100})}, {{0, 0, 100, 100}}},
        // Covered by at least 0.8, but four and one pixels out.
        {"mostly covered but sticking out",
         {plain({0, 0, 100, 100}), plain({84, 10, 104, 30}), plain({83, 10, 101, 30})},
         {{0, 0, 100, 100}, {84, 10, 104, 30}, {83, 10, 101, 30}}},
        {"corners inside an ellipse", {ellipse(100, 100, 80, 40), plain({80, 90, 120, 110})}, {{20, 60, 180, 140}}},
        {"a corner outside an ellipse",
         {ellipse(100, 100, 80, 40), plain({150, 70, 175, 95})},
         {{20, 60, 180, 140}, {150, 70, 175, 95}}},
        {"largest first", {plain({0, 0, 10, 10}), plain({50, 50, 90, 90})}, {{50, 50, 90, 90}, {0, 0, 10, 10}}},
    };
    for (const Case& c : cases) {
        const auto kept = tracker::dedupe_nested(c.censors);
        std::vector<Rect> rects;
        for (const Censor& k : kept) rects.push_back(k.rect);
        // The comparison includes the order. The result runs from the largest area to the
        // smallest, whatever order the censors came in.
        EXPECT_EQ(rects, c.kept) << c.name;
    }
}

TEST(DedupeNested, PartRegionsGiveEllipsesTheirShapes) {
    std::vector<Region> regions;
    std::vector<shape::Shaped> shaped;
    // A plain censor yields a region alone, while an ellipse yields a region and a shape. The
    // shape list can thus be shorter than the region list, and a shape finds its region through
    // its own region field rather than by index.
    tracker::part_regions(std::vector{plain({0, 0, 10, 10}), ellipse(100, 100, 80, 40)}, regions, shaped);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[1], (Region{20, 60, 180, 140, true}));
    ASSERT_EQ(shaped.size(), 1u);
    EXPECT_EQ(shaped[0].region, regions[1]);
    EXPECT_FALSE(shaped[0].cut.present());
    EXPECT_FALSE(shaped[0].is_box);
    EXPECT_FLOAT_EQ(shaped[0].rx, 80);
    EXPECT_FLOAT_EQ(shaped[0].angle, 0);
}

tracker::FaceTrack upright_face(float x, float y) {
    tracker::FaceTrack f;
    f.pose = {{x, y}, {1, 0}, {0, 1}, 40};
    f.eyes = {-0.85f, 0.85f, -0.3f, 0.3f};
    f.mouth = {-0.5f, 0.5f, 0.9f, 1.3f};
    f.visible = true;
    return f;
}

TEST(FaceShapes, BarsByTheFlagsWithTheirCuts) {
    struct Case {
        const char* name;
        bool eyes, mouth;
        std::vector<Region> regions;
    };
    // With 40 pixels to a face unit and the centre at (300, 200), the eye bar spans 300 ± 34 by
    // 200 ± 12. The mouth bar spans 300 ± 20, from 200 + 0.9 x 40 = 236 down to 200 + 1.3 x 40 =
    // 252.
    const Region eye_bar{266, 188, 334, 212, true}, mouth_bar{280, 236, 320, 252, true};
    const Case cases[] = {
        {"both", true, true, {eye_bar, mouth_bar}},
        {"mouth only", false, true, {mouth_bar}},
        {"neither", false, false, {}},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        t.eyes = c.eyes;
        t.mouth = c.mouth;
        tracker::FaceTrack gone = upright_face(100, 100);
        gone.gone = true;
        tracker::FaceTrack tentative = upright_face(100, 100);
        tentative.visible = false;
        // The drawable face sits between one that is gone and one that is tentative. Its owner
        // number is still expected to be 0, so owners count the faces that were drawn and are not
        // indices into t.faces.
        t.faces = {gone, upright_face(300, 200), tentative};
        std::vector<Region> regions{{0, 0, 5, 5, true}};  // a part region before them stays first
        std::vector<shape::Shaped> shaped;
        const auto owners = t.face_shapes(0, Shape::Box, 640, 360, regions, shaped);
        ASSERT_EQ(regions.size(), c.regions.size() + 1) << c.name;
        EXPECT_EQ(std::vector(regions.begin() + 1, regions.end()), c.regions) << c.name;
        EXPECT_EQ(owners, std::vector<std::size_t>(c.regions.size(), 0)) << c.name;
        ASSERT_EQ(shaped.size(), c.regions.size()) << c.name;
        for (const shape::Shaped& s : shaped) {
            EXPECT_TRUE(s.is_box && s.cut.present()) << c.name;
            EXPECT_FLOAT_EQ(s.angle, 0);
        }
        // The split lies midway between the bottom of the eyes at 0.3 and the top of the mouth at
        // 0.9, thus at 0.6. Each cut stops 0.02 short of it: the eyes end at y = 223.2 and the
        // mouth starts at 224.8. The mouth's normal points up, so its offset is negative, and both
        // bars lie where normal times point is below the offset.
        if (c.eyes) {
            EXPECT_FLOAT_EQ(shaped[0].cut.ny, 1);
            EXPECT_FLOAT_EQ(shaped[0].cut.offset, 200 + 0.58f * 40);
            EXPECT_FLOAT_EQ(shaped[0].rx, 34);
            EXPECT_FLOAT_EQ(shaped[0].ry, 12);
        }
        if (c.mouth) {
            EXPECT_FLOAT_EQ(shaped.back().cut.ny, -1);
            EXPECT_FLOAT_EQ(shaped.back().cut.offset, -(200 + 0.62f * 40));
            EXPECT_FLOAT_EQ(shaped.back().cy, 244);
        }
    }
}

// A padding of 0.5 grows each bar by 0.3, half of their common height of 0.6. Unchecked, the eyes
// would reach down to 0.6 and the mouth up to 0.4, so they would overlap. Both are held 0.02 short
// of the split at 0.5, while their other edges take the full growth.
TEST(FaceShapes, PaddingStopsAtTheSplitAndCirclesOfATurnedFaceBoundTheirEllipse) {
    Tracker t{500ms};
    t.eyes = t.mouth = true;
    tracker::FaceTrack f = upright_face(300, 200);
    f.mouth.top = 0.7f;  // eyes and mouth meet at 0.5
    t.faces = {f};
    std::vector<Region> regions;
    std::vector<shape::Shaped> shaped;
    t.face_shapes(0.5f, Shape::Box, 640, 360, regions, shaped);
    ASSERT_EQ(shaped.size(), 2u);
    // Eye bar grown by 0.3 face units, its bottom held at 0.48.
    EXPECT_FLOAT_EQ(shaped[0].rx, 1.15f * 40);
    EXPECT_FLOAT_EQ(shaped[0].ry, (0.48f + 0.6f) / 2 * 40);
    // Mouth bar grown by 0.3 as well, its top held at 0.52.
    EXPECT_FLOAT_EQ(shaped[1].rx, 0.8f * 40);
    EXPECT_FLOAT_EQ(shaped[1].ry, (1.6f - 0.52f) / 2 * 40);

    const float turn = 0.6f;
    f.pose.along = {std::cos(turn), std::sin(turn)};
    f.pose.across = {-std::sin(turn), std::cos(turn)};
    f.velocity = {60, -60};
    t.faces = {f, upright_face(100, 100)};
    // face_shapes appends to what it is given, so both lists have to be emptied before the second
    // call or the old bars would be counted again.
    regions.clear();
    shaped.clear();
    const auto owners = t.face_shapes(0, Shape::Circle, 640, 360, regions, shaped);
    EXPECT_EQ(owners, (std::vector<std::size_t>{0, 0, 1, 1}));
    ASSERT_EQ(shaped.size(), 4u);
    const shape::Shaped& eye = shaped[0];
    EXPECT_FLOAT_EQ(eye.angle, turn);
    EXPECT_FALSE(eye.is_box);
    EXPECT_FLOAT_EQ(eye.rx, 34 * root2);
    EXPECT_FLOAT_EQ(eye.cx, 301);  // led by a sixtieth of a second
    EXPECT_FLOAT_EQ(eye.cy, 199);
    // This is the half width of the upright rectangle around a turned ellipse. With half axes of
    // about 48.1 and 17.0 and a turn of 0.6 it comes to about 40.8, so the region runs from 260 to
    // 342 after rounding outwards.
    const float bx = std::hypot(eye.rx * std::cos(turn), eye.ry * std::sin(turn));
    EXPECT_EQ(eye.region.left, static_cast<std::int32_t>(301 - bx));
    EXPECT_EQ(eye.region.right, static_cast<std::int32_t>(std::ceil(301 + bx)));
    tracker_test::expect_sound(regions, shaped, 640, 360);
}

TEST(PlaceLabels, Table) {
    struct Case {
        const char* name;
        std::vector<Region> regions;
        std::vector<std::size_t> owners;  // of the last regions
        std::vector<Region> previous;
        std::vector<bool> labelled;
    };
    // A label goes to the larger region unless last pass's labels favour another, as 1..11 does
    // for the small region at 0..10. An eye bar of 400 square pixels overlapping a labelled part
    // by 100, a quarter, loses its label; one column less gives 90, or 0.225, and it keeps it.
    // Bars of the same owner do not block each other, so one face may show two labels.
    const Case cases[] = {
        {"apart", {{0, 0, 10, 10}, {50, 50, 60, 60}}, {}, {}, {true, true}},
        {"the larger of two overlapping", {{0, 0, 10, 10}, {0, 0, 20, 20}}, {}, {}, {false, true}},
        {"kept where it was last pass", {{0, 0, 10, 10}, {0, 0, 20, 20}}, {}, {{1, 0, 11, 10}}, {true, false}},
        {"an eye and mouth of one face", {{100, 100, 140, 120}, {105, 110, 135, 130}}, {0, 0}, {}, {true, true}},
        {"two faces block each other", {{100, 100, 140, 120}, {105, 110, 135, 130}}, {0, 1}, {}, {true, false}},
        // The eye bar overlaps the part region by a quarter of its own area.
        {"an eye bar under a part's label", {{0, 0, 100, 100}, {90, 0, 130, 10}}, {0}, {}, {true, false}},
        {"an eye bar just clear of it", {{0, 0, 100, 100}, {91, 0, 131, 10}}, {0}, {}, {true, true}},
    };
    for (const Case& c : cases) {
        Tracker t{500ms};
        t.labels = c.previous;
        std::vector<Region> regions = c.regions;
        tracker::place_labels(regions, c.owners, t);
        std::vector<bool> labelled;
        for (const Region& r : regions) labelled.push_back(r.labelled);
        EXPECT_EQ(labelled, c.labelled) << c.name;
        for (const Region& l : t.labels) EXPECT_TRUE(l.labelled) << c.name;
        // The stored labels are replaced in every pass by the regions labelled now. A leftover
        // from an earlier pass would go on pulling labels towards a place where nothing is.
        EXPECT_EQ(t.labels.size(), static_cast<std::size_t>(std::count(labelled.begin(), labelled.end(), true)));
    }
}

TEST(PlaceLabels, LabelsStayOnTheirRegionsFromPassToPass) {
    Tracker t{500ms};
    std::vector<Region> first{{0, 0, 50, 50}, {10, 10, 70, 70}};
    tracker::place_labels(first, {}, t);
    ASSERT_TRUE(first[1].labelled);
    // The small region grows past the other; the label stays where it was.
    std::vector<Region> second{{0, 0, 120, 120}, {12, 10, 72, 70}};
    tracker::place_labels(second, {}, t);
    EXPECT_FALSE(second[0].labelled);
    EXPECT_TRUE(second[1].labelled);
    ASSERT_EQ(t.labels.size(), 1u);
    // What is remembered is the region's new position, 12, and not the 10 of the first pass. A
    // label can therefore follow a region that drifts a little in each pass, even after another
    // region has outgrown it, here with 14400 square pixels against 3600.
    EXPECT_EQ(t.labels[0].left, 12);
}

}  // namespace
