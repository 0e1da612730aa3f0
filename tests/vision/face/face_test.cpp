// Face layouts from the detector's four points and from face-mesh outlines.
#include "vision/face/face.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using vision::face::FaceBox;
using vision::face::Layout;
using vision::landmarks::Point;

// FaceBox is filled in the order left, right, top, bottom, unlike the detector's Box, which goes
// left, top, right, bottom. Keep to that order when adding expected values.
void expect_box(const FaceBox& actual, const FaceBox& expected) {
    EXPECT_NEAR(actual.left, expected.left, 1e-5f);
    EXPECT_NEAR(actual.right, expected.right, 1e-5f);
    EXPECT_NEAR(actual.top, expected.top, 1e-5f);
    EXPECT_NEAR(actual.bottom, expected.bottom, 1e-5f);
}

void expect_point(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
}

// The centre is in screen pixels, halfway between the eyes. along and across are unit vectors,
// from the first eye to the second and from the eyes towards the mouth. Both boxes are measured
// from the centre along these axes in units of eye_distance, so they stay the same when a face is
// moved, turned or scaled.
struct Expected {
    Point centre;
    Point along;
    Point across;
    float eye_distance;
    FaceBox eyes;
    FaceBox mouth;
};

void expect_layout(const std::optional<Layout>& layout, const std::optional<Expected>& expected) {
    // Once both sides agree on having a value, the check of expected alone is enough before layout
    // is dereferenced.
    ASSERT_EQ(layout.has_value(), expected.has_value());
    if (!expected) return;
    expect_point(layout->centre, expected->centre);
    expect_point(layout->along, expected->along);
    expect_point(layout->across, expected->across);
    EXPECT_NEAR(layout->eye_distance, expected->eye_distance, 1e-4f);
    expect_box(layout->eyes, expected->eyes);
    expect_box(layout->mouth, expected->mouth);
}

TEST(FaceLayout, TypicalPlacesTheMouthBetweenItsCorners) {
    const float nan = std::nanf("");
    // The typical eye box is the same for every accepted face, since four points say nothing about
    // the size of the eyes.
    const FaceBox eyes{-0.85f, 0.85f, -0.22f, 0.20f};
    struct Case {
        const char* name;
        std::pair<Point, Point> eyes;
        std::pair<Point, Point> mouth;
        std::optional<Expected> layout;
    };
    // Upright: the eyes are 40 apart and the mouth's middle is 50 below them, so it lies at 50 /
    // 40 = 1.25. The box runs from 0.18 above that to 0.24 below: 1.07 to 1.49. Its half-width is
    // that of the corners, but at least 0.3, plus 0.1: corners 48 apart give 24 / 40 + 0.1 = 0.7,
    // while corners 20 or 2 apart both give 0.4. The refused mouths lie at 0 and at 120 / 40 = 3.
    const Case cases[] = {
        {"upright",
         {{100, 100}, {140, 100}},
         {{110, 150}, {130, 150}},
         Expected{{120, 100}, {1, 0}, {0, 1}, 40, eyes, {-0.4f, 0.4f, 1.07f, 1.49f}}},
        {"upside down: across points up the screen, the same face coordinates",
         {{140, 150}, {100, 150}},
         {{130, 100}, {110, 100}},
         Expected{{120, 150}, {-1, 0}, {0, -1}, 40, eyes, {-0.4f, 0.4f, 1.07f, 1.49f}}},
        {"turned a quarter: the eye line runs down the screen",
         {{100, 100}, {100, 140}},
         {{50, 110}, {50, 130}},
         Expected{{100, 120}, {0, 1}, {-1, 0}, 40, eyes, {-0.4f, 0.4f, 1.07f, 1.49f}}},
        {"wide mouth",
         {{100, 100}, {140, 100}},
         {{96, 150}, {144, 150}},
         Expected{{120, 100}, {1, 0}, {0, 1}, 40, eyes, {-0.7f, 0.7f, 1.07f, 1.49f}}},
        {"corners close together: half-width 0.3",
         {{100, 100}, {140, 100}},
         {{119, 140}, {121, 140}},
         Expected{{120, 100}, {1, 0}, {0, 1}, 40, eyes, {-0.4f, 0.4f, 0.82f, 1.24f}}},
        {"eyes 1 pixel apart", {{100, 100}, {101, 100}}, {{100, 150}, {101, 150}}, std::nullopt},
        {"eyes at one point", {{100, 100}, {100, 100}}, {{100, 150}, {101, 150}}, std::nullopt},
        {"eye not a number", {{nan, 100}, {140, 100}}, {{110, 150}, {130, 150}}, std::nullopt},
        {"mouth on the eye line", {{100, 100}, {140, 100}}, {{110, 100}, {130, 100}}, std::nullopt},
        {"mouth 3 eye distances down", {{100, 100}, {140, 100}}, {{110, 220}, {130, 220}}, std::nullopt},
        {"mouth corner not a number", {{100, 100}, {140, 100}}, {{nan, 150}, {130, 150}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_layout(Layout::typical(c.eyes, c.mouth), c.layout);
    }
}

// Outlines of an upright face with eyes at (100, 100) and (140, 100) and lips around (120, 150).
vision::facemesh::Reading upright_reading() {
    vision::facemesh::Reading r;
    // The four points of each eye average to (100, 100) and (140, 100), which gives a centre of
    // (120, 100) and an eye distance of 40. The lips reach further down than up, 156 against 145,
    // so a swapped top and bottom would show.
    r.right_eye = {{95, 100}, {105, 100}, {100, 97}, {100, 103}};
    r.left_eye = {{135, 100}, {145, 100}, {140, 97}, {140, 103}};
    r.lips = {{110, 150}, {130, 150}, {120, 145}, {120, 156}};
    r.score = 20;
    return r;
}

TEST(FaceLayout, ReadBoxesTheOutlines) {
    // The outline's extent is divided by 40 and widened by 0.08, or by 0.12 above the eyes. The
    // left edge is (95 - 120) / 40 - 0.08 = -0.705, the top of the eyes -3 / 40 - 0.12 = -0.195,
    // and the bottom of the lips 56 / 40 + 0.08 = 1.48.
    const Expected upright{{120, 100}, {1, 0}, {0, 1}, 40, {-0.705f, 0.705f, -0.195f, 0.155f},
                           {-0.33f, 0.33f, 1.045f, 1.48f}};
    struct Case {
        const char* name;
        void (*change)(vision::facemesh::Reading&);
        std::optional<Expected> layout;
    };
    // A point that is not a number is skipped, but an infinite one refuses the whole reading. Lips
    // at y = 105 start at 5 / 40 - 0.08 = 0.045, above the eye box's lower edge of 0.155, so the
    // boxes would overlap. Lips at y = 218 end at 118 / 40 + 0.08 = 3.03, so the margin is what
    // carries them past 3.
    const Case cases[] = {
        {"upright", [](vision::facemesh::Reading&) {}, upright},
        {"a point that is not a number is left out of the boxes",
         [](vision::facemesh::Reading& r) { r.lips.push_back({std::nanf(""), std::nanf("")}); }, upright},
        {"lips reaching into the eye box", [](vision::facemesh::Reading& r) { r.lips.push_back({120, 105}); },
         std::nullopt},
        {"eye box 4 eye distances wide",
         [](vision::facemesh::Reading& r) {
             r.right_eye.push_back({-20, 100});  // with its partner the eye's mean stays put
             r.right_eye.push_back({220, 100});
         },
         std::nullopt},
        {"lips 3 eye distances down", [](vision::facemesh::Reading& r) { r.lips.push_back({120, 218}); },
         std::nullopt},
        {"no lips", [](vision::facemesh::Reading& r) { r.lips.clear(); }, std::nullopt},
        {"eyes 1 pixel apart",
         [](vision::facemesh::Reading& r) {
             // Moves the left eye's mean from 140 to 101, one pixel from the right eye's 100, too
             // short a line to take a direction and a scale from.
             for (Point& p : r.left_eye) p.x -= 39;
         },
         std::nullopt},
        {"an infinite point", [](vision::facemesh::Reading& r) { r.lips.push_back({120, INFINITY}); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own fresh reading in place, so a point added by one does not reach
        // the next.
        auto reading = upright_reading();
        c.change(reading);
        expect_layout(Layout::read(reading), c.layout);
    }
}

}  // namespace
