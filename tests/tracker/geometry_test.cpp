// Overlap, part looks, folding, assignment and the face pose helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "scene.hpp"
#include "tracker/tracker.hpp"

namespace {

using tracker::Box;
using tracker::Candidates;
using vision::parts::Part;
using tracker_test::detection_of;

// Cover is the shared area divided by the smaller box's area: 0 ... 10 and 5 ... 25 share 5 x 10 =
// 50 of the smaller 100, hence 0.5, although that is a quarter of the larger box. Empty, inverted
// and NaN boxes must give a plain 0, because 0 / 0 would yield a NaN that fails every comparison
// with a limit.
TEST(Cover, Table) {
    struct Case {
        const char* name;
        Box a, b;
        float expected;
    };
    const Case cases[] = {
        {"same box", {0, 0, 10, 10}, {0, 0, 10, 10}, 1.0f},
        {"small inside large", {0, 0, 100, 100}, {10, 10, 20, 20}, 1.0f},
        {"half of the smaller", {0, 0, 10, 10}, {5, 0, 25, 10}, 0.5f},
        {"edges touch", {0, 0, 10, 10}, {10, 0, 20, 10}, 0.0f},
        {"apart", {0, 0, 10, 10}, {30, 30, 40, 40}, 0.0f},
        {"zero size inside", {0, 0, 10, 10}, {5, 5, 5, 5}, 0.0f},
        {"not a number", {0, 0, 10, 10}, {NAN, 0, 5, 5}, 0.0f},
        {"inverted", {10, 10, 0, 0}, {0, 0, 10, 10}, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(tracker::cover(c.a, c.b), c.expected) << c.name;
        // The swapped call pins down that cover is symmetric, so callers may pass a track and a
        // detection in either order.
        EXPECT_FLOAT_EQ(tracker::cover(c.b, c.a), c.expected) << c.name;
    }
}

TEST(PartLook, InnerBoxWhenItIsLargeEnoughElseAtLeast72By72AroundTheCentre) {
    tracker_test::Screen screen;
    screen.background_seed = 5;
    const motion::Pyramid p = tracker_test::pyramid_of(screen);
    struct Case {
        const char* name;
        Box box;
        bool present;
        bool inner;
        std::size_t fine;
        // The expected offsets come from samples at the middle of 4-pixel cells: column 28 lies at
        // 4 x 28 + 2 = 114, which is 36 left of the centre 150. In the left edge case the centre
        // is -30, so the first column kept, 1 at x = 6, is 36 to its right.
        float first_dx, first_dy;  // where the sampled box starts, from the look's centre
    };
    const Case cases[] = {
        // Inner box 115 ... 185: level-0 columns and rows 28 ... 46.
        {"100 x 100 inside: its inner 70 x 70", {100, 100, 200, 200}, true, true, 19 * 19, -36, -36},
        // The inner box keeps fewer than 3 columns inside the margin; half extents 50 >= 36.
        {"100 x 100 at the left edge: the box itself", {-80, 100, 20, 200}, true, false, 4 * 25, 36, -48},
        // Inner 14 x 21 gives 30 samples; 274 ... 346 by 79 ... 151 instead.
        {"20 x 30: 72 x 72 around its centre", {300, 100, 320, 130}, true, false, 19 * 19, -36, -37},
        {"off the screen: none", {700, 100, 800, 200}, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto look = tracker::part_look(p, c.box);
        ASSERT_EQ(look.has_value(), c.present) << c.name;
        if (!look) continue;
        EXPECT_EQ(look->inner, c.inner) << c.name;
        EXPECT_EQ(look->templ.centre, (tracker::Point{(c.box.left + c.box.right) / 2, (c.box.top + c.box.bottom) / 2})) << c.name;
        // This has to be an ASSERT, since the next two lines read sample 0 and an empty level
        // would be indexed out of range.
        ASSERT_EQ(look->templ.samples[0].size(), c.fine) << c.name;
        EXPECT_FLOAT_EQ(look->templ.samples[0][0].dx, c.first_dx) << c.name;
        EXPECT_FLOAT_EQ(look->templ.samples[0][0].dy, c.first_dy) << c.name;
        EXPECT_EQ(look->pose, motion::identity_sim) << c.name;
        EXPECT_EQ(look->age, 0.0f) << c.name;
        EXPECT_FALSE(look->strong) << c.name;
    }
}

TEST(Fold, FirstBoxesCoveringByExactlyFourTenthsFoldIntoTheirUnion) {
    // 0..10 and 6..16 share 4 of 10 columns.
    const auto folded = tracker::fold_same_part(std::vector{
        detection_of({0, 0, 10, 10}, 0.5f), detection_of({6, 0, 16, 10}, 0.9f), detection_of({6.1f, 0, 16.1f, 10}, 0.7f)});
    // The 0.9 hit leads although it comes second in the input, and the others are compared with
    // its box 6 ... 16. Compared with 6.1 ... 16.1 instead, 0 ... 10 would share 3.9 of 10 columns
    // and stay apart, so the single entry also checks the choice of leader.
    ASSERT_EQ(folded.size(), 1u);
    const auto& d = folded[0].detection;
    EXPECT_FLOAT_EQ(d.score, 0.9f);  // the best hit leads
    EXPECT_FLOAT_EQ(d.x, 0);
    EXPECT_FLOAT_EQ(d.x + d.w, 16.1f);
    EXPECT_FALSE(folded[0].mixed);
}

TEST(Fold, KeepsPartsApartComparesFirstBoxesAndMarksMixedTurns) {
    const auto folded = tracker::fold_same_part(std::vector{
        detection_of({0, 0, 10, 10}, 0.9f), detection_of({0, 0, 10, 10}, 0.8f, Part::Groin),
        // Covers the grown box (0..16) but not the first one by 0.4: its own entry.
        detection_of({7, 0, 17, 10}, 0.6f), detection_of({1, 0, 11, 10}, 0.7f, Part::Chest, true)});
    // By falling score, the 0.7 hit joins the 0.9 one (9 of 10 columns) and grows the union to 0
    // ... 11. The box 7 ... 17 shares 4 columns with that union but 3 with the leader 0 ... 10, so
    // it stays apart. Entries come out in the order of their leaders' scores: 0.9, 0.8, 0.6.
    ASSERT_EQ(folded.size(), 3u);
    EXPECT_EQ(folded[0].detection.part, Part::Chest);
    EXPECT_TRUE(folded[0].mixed);
    EXPECT_FALSE(folded[0].detection.rotated);  // the AND of both hits
    EXPECT_EQ(folded[1].detection.part, Part::Groin);
    EXPECT_FLOAT_EQ(folded[2].detection.x, 7);
}

TEST(Fold, DropsDetectionsWithoutAFiniteNonEmptyBox) {
    const auto folded = tracker::fold_same_part(std::vector{
        detection_of({NAN, 0, 10, 10}, 0.9f), detection_of({0, 0, 10, 10}, NAN), detection_of({5, 5, 5, 9}, 0.9f),
        detection_of({0, 0, INFINITY, 10}, 0.9f), detection_of({20, 20, 30, 30}, 0.4f)});
    // The survivor has the lowest finite score of the five, so the others are dropped for their
    // NaN, infinite or zero-width values and not for a weak score.
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_FLOAT_EQ(folded[0].detection.x, 20);
}

TEST(Assign, ExhaustiveAndGreedyTable) {
    struct Case {
        const char* name;
        // The outer index is the detection; each candidate pairs a track index with its cover. The
        // results have one entry per detection: the track it gets, or nullopt.
        std::vector<Candidates> candidates;
        std::vector<std::optional<std::size_t>> matching;  // exhaustive
        std::vector<std::optional<std::size_t>> greedy;
    };
    const Case cases[] = {
        {"nothing to match", {{}, {}}, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}},
        // Greedy gives track 0 to the second detection (cover 0.9) and leaves the first unmatched;
        // the exhaustive search matches both.
        {"more matches beat a greedy best",
         {{{0, 0.5f}}, {{0, 0.9f}, {1, 0.3f}}},
         {0, 1},
         {std::nullopt, 0}},
        {"equal matches: larger sum", {{{0, 0.5f}, {1, 0.6f}}, {{0, 0.2f}, {1, 0.4f}}}, {0, 1}, {1, 0}},
        {"equal covers: lower track first in greedy", {{{1, 0.5f}, {0, 0.5f}}}, {1}, {0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tracker::best_matching(c.candidates), c.matching) << c.name;
        EXPECT_EQ(tracker::best_first(c.candidates), c.greedy) << c.name;
        // The last three cases have different exhaustive and greedy answers, so this shows which
        // of the two searches assign used.
        EXPECT_EQ(tracker::assign(c.candidates), c.matching) << c.name;  // few combinations
    }
}

TEST(Assign, TooManyCombinationsFallBackToGreedy) {
    // The first two detections compete for track 0; seven more, four candidates each, make
    // 2 x 3 x 5^7 combinations, past the limit, so the greedy pass leaves the first unmatched.
    std::vector<Candidates> many{{{0, 0.5f}}, {{0, 0.9f}, {1, 0.3f}}};
    // Each detection may also stay unmatched, so four candidates count as five choices: 2 x 3 x
    // 5^7 = 468750.
    many.resize(9, Candidates{{10, 0.5f}, {11, 0.4f}, {12, 0.3f}, {13, 0.2f}});
    const auto chosen = tracker::assign(many);
    EXPECT_EQ(chosen, tracker::best_first(many));
    EXPECT_EQ(chosen[0], std::nullopt);
    // Called directly, the exhaustive search still matches the first detection, which proves that
    // the nullopt above comes from the fallback in assign and not from the candidates.
    EXPECT_EQ(tracker::best_matching(many)[0], std::optional<std::size_t>{0});
}

// Builds a face whose two axes are perpendicular unit vectors, (1, 0) and (0, 1) at angle 0. The
// eye and mouth extents are in units of the eye distance, so a larger scale enlarges the whole
// face about its centre.
vision::face::Layout layout(float x, float y, float scale, float angle = 0) {
    vision::face::Layout l;
    l.centre = {x, y};
    l.along = {std::cos(angle), std::sin(angle)};
    l.across = {-std::sin(angle), std::cos(angle)};
    l.eye_distance = scale;
    l.eyes = {-0.9f, 0.9f, -0.3f, 0.3f};
    l.mouth = {-0.5f, 0.5f, 0.9f, 1.3f};
    return l;
}

TEST(SameFace, Table) {
    struct Case {
        const char* name;
        vision::face::Layout a, b;
        bool boxes;
        bool expected;
    };
    // The first two cases bracket the distance limit, 19 against 21 pixels at scales 40 and 48.
    // The last case shows that allowing boxes does not join faces that lie 200 pixels apart.
    const Case cases[] = {
        {"near, ratio 1.2", layout(100, 100, 40), layout(119, 100, 48), false, true},
        {"too far", layout(100, 100, 40), layout(121, 100, 48), false, false},
        {"ratio 1.5 by poses", layout(100, 100, 40), layout(100, 100, 60), false, false},
        {"ratio 1.5, boxes cover 0.7", layout(100, 100, 40), layout(100, 100, 60), true, true},
        {"apart, boxes allowed", layout(100, 100, 40), layout(300, 100, 40), true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(tracker::same_face(c.a, c.b, c.boxes), c.expected) << c.name;
}

TEST(FacePose, CarryAboutAPivotAndWrap) {
    constexpr float pi = std::numbers::pi_v<float>;
    const tracker::FacePose pose{{110, 100}, {1, 0}, {0, 1}, 20};
    // The centre is 10 right of the pivot. Doubling and a quarter turn make that (0, 20), and the
    // shift (5, -3) is added last: 100 + 0 + 5 = 105 and 100 + 20 - 3 = 117. The axes turn but
    // keep unit length; the doubling goes into the scale.
    const tracker::FacePose turned = tracker::carry(pose, {5, -3, 2, pi / 2}, {100, 100});
    EXPECT_NEAR(turned.centre.x, 105, 1e-4);
    EXPECT_NEAR(turned.centre.y, 117, 1e-4);
    EXPECT_NEAR(turned.along.y, 1, 1e-6);
    EXPECT_NEAR(turned.across.x, -1, 1e-6);
    EXPECT_FLOAT_EQ(turned.scale, 40);
    EXPECT_NEAR(tracker::wrap(3 * pi / 2), -pi / 2, 1e-5);
    // The range is half open: pi itself maps to -pi, so one direction does not have two values.
    EXPECT_NEAR(tracker::wrap(pi), -pi, 1e-5);
    EXPECT_NEAR(tracker::wrap(-0.5f), -0.5f, 1e-6);
    const tracker::Box b = tracker::face_box(pose, {-1, 1, -0.4f, 0.2f}, {-0.5f, 0.5f, 0.8f, 1.4f});
    // The half side of 22 is 1.1 times the scale of 20.
    EXPECT_FLOAT_EQ(b.left, 110 - 22);
    EXPECT_FLOAT_EQ(b.top, 100 + 10 - 22);  // middle of eyes top and mouth bottom: 0.5 face units down
}

}  // namespace
