// The screen's squares, the walk of squares and turns from pass to pass, the detector classes
// as body parts, and which held face boxes the finder is asked about and confirms.
#include "vision/parts/parts.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vision::parts::Box;
using vision::parts::Detection;
using vision::parts::Part;
using vision::resample::Rect;

// The number of squares is the long side divided by the short side, rounded up, and the starts are
// spread so that the last square ends at the screen's edge. For 3440 x 1440 that is 3 squares at
// steps of (3440 - 1440) / 2 = 1000, which overlap by 440. A ratio of exactly 1.25 still counts as
// one piece, and a screen without height comes back as one empty rectangle.
TEST(Squares, LongScreensAreSplitIntoEvenlySpacedSquares) {
    struct Case {
        const char* name;
        std::size_t width, height;
        std::vector<Rect> squares;
    };
    const Case cases[] = {
        {"16:9", 1920, 1080, {{0, 0, 1080, 1080}, {840, 0, 1080, 1080}}},
        {"21:9", 3440, 1440, {{0, 0, 1440, 1440}, {1000, 0, 1440, 1440}, {2000, 0, 1440, 1440}}},
        {"exactly 1.25", 1280, 1024, {{0, 0, 1280, 1024}}},
        {"portrait", 1080, 1920, {{0, 0, 1080, 1080}, {0, 840, 1080, 1080}}},
        {"one pixel high", 5, 1, {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {4, 0, 1, 1}}},
        {"no height", 4, 0, {{0, 0, 4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vision::parts::squares(c.width, c.height), c.squares);
    }
}

// Two squares with three turns take 6 passes. The single mode runs all squares in each pass, so
// only the 3 turns remain, and without turns only the squares count.
TEST(Squares, OneSweepTakesSquaresTimesTurns) {
    EXPECT_EQ(vision::parts::scan_period(1920, 1080, false, true), 6u);
    EXPECT_EQ(vision::parts::scan_period(1920, 1080, true, true), 3u);
    EXPECT_EQ(vision::parts::scan_period(3440, 1440, false, false), 3u);
    EXPECT_EQ(vision::parts::scan_period(1280, 1024, false, true), 3u);
}

// The square run in pass k is k mod count, and the turn indexes 0, 1 and 2 stand for 1, 3 and 2
// quarter turns. With three squares a plain k mod 3 would keep square and turn in step, so each
// square would meet just one turn. Adding k / 3 shifts the turn after every third pass.
TEST(Plan, PassesWalkEverySquareThroughEveryTurn) {
    struct Case {
        const char* name;
        std::size_t count;
        bool single;
        std::vector<std::size_t> squares;  // passes 1 to 9, first square run
        std::vector<std::uint8_t> turns;   // passes 1 to 9
    };
    const Case cases[] = {
        {"two squares", 2, false, {1, 0, 1, 0, 1, 0, 1, 0, 1}, {3, 2, 1, 3, 2, 1, 3, 2, 1}},
        // Turn index (k + k / 3) mod 3 = 1, 2, 1, 2, 0, 2, 0, 1, 0.
        {"three squares", 3, false, {1, 2, 0, 1, 2, 0, 1, 2, 0}, {3, 2, 3, 2, 1, 2, 1, 3, 1}},
        {"single", 2, true, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {3, 2, 1, 3, 2, 1, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts how often each square met each turn. The rows have four columns because the turn
        // number, 1 to 3, is used directly as the index.
        std::vector<std::vector<int>> met(c.count, std::vector<int>(4, 0));
        for (std::uint64_t k = 1; k <= 9; ++k) {
            const auto p = vision::parts::plan(c.count, k, c.single, true);
            ASSERT_EQ(p.squares.size(), c.single ? c.count : 1u);
            EXPECT_EQ(p.squares.front(), c.squares[k - 1]) << "pass " << k;
            ASSERT_TRUE(p.turn);
            EXPECT_EQ(p.turn->turns, c.turns[k - 1]) << "pass " << k;
            for (std::size_t s : p.squares) ++met[s][p.turn->turns];
        }
        // Only three squares complete one sweep in nine passes, 3 * 3, so only there must each
        // pair occur exactly once. Two squares are through after six and start over.
        if (c.count == 3) {
            for (std::size_t s = 0; s < 3; ++s) {
                for (std::uint8_t t : {1, 2, 3}) EXPECT_EQ(met[s][t], 1) << "square " << s << " turn " << int(t);
            }
        }
    }
    EXPECT_FALSE(vision::parts::plan(2, 1, false, false).turn);
}

TEST(Classify, LabelsMapToPartsAndCovering) {
    using vision::parts::classify;
    EXPECT_EQ(classify(0), std::pair(Part::Groin, true));
    EXPECT_EQ(classify(1), std::pair(Part::FaceFemale, false));
    EXPECT_EQ(classify(5), std::pair(Part::MaleChest, false));
    EXPECT_EQ(classify(10), std::pair(Part::Armpits, true));
    EXPECT_EQ(classify(12), std::pair(Part::FaceMale, false));
    EXPECT_EQ(classify(14), std::pair(Part::MaleGenitals, false));
    EXPECT_EQ(classify(16), std::pair(Part::Chest, true));
    EXPECT_EQ(classify(17), std::pair(Part::Buttocks, true));
    // No label may map to the general face, the eyes or the mouth: faces from this detector are
    // female or male.
    for (std::size_t i = 0; i < 18; ++i) {
        const Part p = classify(i).first;
        EXPECT_TRUE(p != Part::Face && p != Part::Eyes && p != Part::Mouth) << i;
    }
}

// A held box is a candidate when its centre, here (150, 150), lies in a scanned square and no face
// detection covers 0.3 or more of it. With one square the centre is not tested.
TEST(HeldCheck, CandidatesLieInAScannedSquareAndAreNotFoundAgain) {
    const Box held{100, 100, 200, 200};
    const std::vector<Rect> left = {{0, 0, 1080, 1080}};
    const std::vector<Rect> right = {{840, 0, 1080, 1080}};
    struct Case {
        const char* name;
        std::vector<Rect> scanned;
        bool one_square;
        std::vector<Detection> detections;
        bool candidate;
    };
    // A detection is given as score, x, y, width and height, while a box holds its edges. From x =
    // 170 it overlaps the held box by 30 of 100 columns, exactly 0.3, and the box is dropped; from
    // 171 it is 0.29 and the box stays.
    const Case cases[] = {
        {"centre in the scanned square", left, false, {}, true},
        {"centre in the square not scanned", right, false, {}, false},
        {"one square always passes", right, true, {}, true},
        {"a face detection covers 0.3", left, false, {{0.9f, 170, 100, 100, 100, Part::FaceMale, false}}, false},
        {"a face detection covers less", left, false, {{0.9f, 171, 100, 100, 100, Part::FaceFemale, false}}, true},
        {"a chest detection does not count", left, false, {{0.9f, 100, 100, 100, 100, Part::Chest, false}}, true},
    };
    const std::vector<Box> all = {held};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = vision::parts::unseen_held(all, c.scanned, c.one_square, c.detections);
        EXPECT_EQ(out.size(), c.candidate ? 1u : 0u);
    }
}

// The overlap is measured against the smaller of the two boxes. Otherwise the 50 x 50 face, which
// covers only a quarter of the candidate, could not confirm it.
TEST(HeldCheck, AFinderFaceConfirmsWhenItCoversHalfAndMatchesInSize) {
    const std::vector<Box> candidates = {{100, 100, 200, 200}};
    struct Case {
        const char* name;
        vision::faces::FinderFace face;
        bool confirmed;
    };
    // The limits themselves still confirm: score 0.45, half covered, and an area from a quarter to
    // four times the candidate's 10000. Just outside are 49 * 50 = 2450 and 201 * 200 = 40200. A
    // score that is not a number must be refused, so the score test has to fail when the
    // comparison is false.
    const Case cases[] = {
        {"same box", {{100, 100, 200, 200}, 0.45f}, true},
        {"score below 0.45", {{100, 100, 200, 200}, 0.44f}, false},
        {"half covered", {{150, 100, 250, 200}, 0.9f}, true},
        {"less than half", {{151, 100, 251, 200}, 0.9f}, false},
        {"a quarter the size", {{100, 100, 150, 150}, 0.9f}, true},
        {"smaller still", {{100, 100, 149, 150}, 0.9f}, false},
        {"four times the size", {{50, 50, 250, 250}, 0.9f}, true},
        {"larger still", {{50, 50, 251, 250}, 0.9f}, false},
        {"not a number", {{100, 100, 200, 200}, std::numeric_limits<float>::quiet_NaN()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<vision::faces::FinderFace> finder = {c.face};
        EXPECT_EQ(vision::parts::confirmed_held(candidates, finder).size(), c.confirmed ? 1u : 0u);
    }
}

}  // namespace
