// Decoding of hand-made model outputs, suppression and plane turns: the choices between
// classes, the undoing of turns, the mapping to display pixels and the output checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vision/nudenet/classes.hpp"
#include "vision/nudenet/nudenet.hpp"

namespace {

namespace nn = vision::nudenet;
using testing_support::classes_for;

// A not-a-number compares unequal even to itself, so the checks below look for it with std::isnan
// instead of EXPECT_EQ. Its sign matters too: the cases expect nan to rank above the ordinary
// scores and -nan below them.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// One column of the model output: a box given by its centre and size in model pixels, and its
// scores. The defaults make a box from 300 to 340 on both axes, well inside the 640-pixel region,
// so that cases about scores are not disturbed by clamping.
struct Candidate {
    float cx = 320, cy = 320, w = 40, h = 40;
    std::vector<std::pair<std::size_t, float>> scores;  // the rest score 0
};

// Lays the candidates out as the shape [1, 22, n] has them: 4 box rows and 18 class rows, each n
// values long, so the values of one candidate lie n apart. With two candidates, the class 3 score
// of the second lands at (4 + 3) * 2 + 1 = 15. A class index must stay below 18, or the write
// leaves the vector.
std::vector<float> output_of(const std::vector<Candidate>& candidates) {
    const std::size_t n = candidates.size();
    std::vector<float> values(22 * n, 0.0f);
    for (std::size_t a = 0; a < n; ++a) {
        const Candidate& c = candidates[a];
        values[0 * n + a] = c.cx;
        values[1 * n + a] = c.cy;
        values[2 * n + a] = c.w;
        values[3 * n + a] = c.h;
        for (const auto& [cls, score] : c.scores) values[(4 + cls) * n + a] = score;
    }
    return values;
}

// A whole 640 x 640 level at factor 1 and scale 1, so display pixels are model pixels.
nn::Region model_region(std::uint8_t turns = 0) { return nn::Region{{{}, 640, 640, 1}, {0, 0, 640, 640}, {turns}}; }

// Runs nn::decode on a well-formed output and expects it to succeed. The shape is derived from the
// number of candidates, so it agrees with the values. A refusal is recorded without stopping the
// test, and the caller then compares whatever hits were left.
nn::Hits decode_one(const std::vector<Candidate>& candidates, const nn::Classes& classes, float min_score = 0.5f,
                    const nn::Region& region = model_region(), float scale = 1.0f) {
    const std::vector<float> values = output_of(candidates);
    const std::int64_t shape[] = {1, 22, static_cast<std::int64_t>(candidates.size())};
    nn::Hits found;
    const auto ok = nn::decode(shape, values, region, scale, min_score, classes, found);
    EXPECT_TRUE(ok) << ok.error().text();
    return found;
}

struct Pick {
    std::size_t cls;
    float score;
};

// Checks one of the two hit lists of a single candidate, which may hold one hit at most; no pick
// means the list must be empty.
void expect_picks(const std::vector<nn::Hit>& hits, const std::optional<Pick>& pick) {
    if (!pick) {
        // The message is built only when the expectation fails, so front() is not reached on an
        // empty list.
        EXPECT_TRUE(hits.empty()) << "class " << hits.front().class_index;
        return;
    }
    // Leaves this helper before hits[0] is read from an empty list; the calling test goes on with
    // its next check.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].class_index, pick->cls);
    if (std::isnan(pick->score)) {
        EXPECT_TRUE(std::isnan(hits[0].score));
    } else {
        EXPECT_EQ(hits[0].score, pick->score);
    }
}

TEST(Decode, ChoosesTheClassesOfACandidate) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, float>> scores;
        std::initializer_list<std::size_t> wanted;
        bool faces_needed;
        float min_score;
        std::optional<Pick> part, face;
    };
    // Ties go to the later class: with no scores set, all 18 classes stand at 0, class 17 is best,
    // and 0 still meets a floor of 0. A not-a-number best blocks the candidate if its class is
    // wanted, and otherwise gives way to another group.
    const Case cases[] = {
        {"covered chest wins, only exposed chest wanted", {{16, 0.9f}, {3, 0.8f}}, {3}, false, 0.5f, {}, {}},
        {"covered chest wins, another part wanted", {{16, 0.9f}, {3, 0.8f}, {2, 0.6f}}, {3, 2}, false, 0.5f,
         Pick{2, 0.6f}, {}},
        {"another wanted part below the floor", {{16, 0.9f}, {2, 0.4f}}, {2}, false, 0.5f, {}, {}},
        {"equal top scores, the later class is best", {{1, 0.7f}, {12, 0.7f}}, {}, true, 0.5f, {}, Pick{12, 0.7f}},
        {"a face class without faces needed", {{12, 0.8f}}, {12}, false, 0.5f, Pick{12, 0.8f}, {}},
        {"one candidate, part and face", {{1, 0.8f}}, {1}, true, 0.5f, Pick{1, 0.8f}, Pick{1, 0.8f}},
        {"a face below the floor", {{12, 0.3f}}, {12}, true, 0.5f, {}, {}},
        {"the score floor itself counts", {{3, 0.5f}}, {3}, false, 0.5f, Pick{3, 0.5f}, {}},
        {"a wanted not-a-number best finds nothing", {{5, nan}, {3, 0.9f}}, {5, 3}, false, 0.5f, {}, {}},
        {"an unwanted not-a-number best leaves another part", {{5, nan}, {3, 0.9f}}, {3}, false, 0.5f,
         Pick{3, 0.9f}, {}},
        {"a negative not-a-number ranks lowest", {{5, -nan}, {3, 0.9f}}, {5, 3}, false, 0.5f, Pick{3, 0.9f}, {}},
        {"an infinite score passes", {{14, inf}}, {14}, false, 0.5f, Pick{14, inf}, {}},
        {"a negative infinite score does not", {{14, -inf}}, {14}, false, 0.5f, {}, {}},
        {"a not-a-number floor passes nothing", {{3, 0.9f}}, {3}, true, nan, {}, {}},
        {"all scores tied at zero", {}, {17}, false, 0.0f, Pick{17, 0.0f}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nn::Hits found = decode_one({Candidate{320, 320, 40, 40, c.scores}}, classes_for(c.wanted, c.faces_needed),
                                          c.min_score);
        expect_picks(found.parts, c.part);
        expect_picks(found.faces, c.face);
    }
}

// A model box is turned back, multiplied by the scale, moved by the crop's origin in level pixels
// and multiplied by the level's factor. In the scaled case the model's left edge is 30 - 20 = 10,
// so the display edge is (100 + 10 * 0.75) * 4 = 430.
TEST(Decode, PlacesBoxesInDisplayPixels) {
    struct Case {
        const char* name;
        Candidate candidate;
        nn::Region region;
        float scale;
        std::optional<nn::Box> expected;
    };
    const Candidate sample{120, 230, 40, 60, {{3, 0.9f}}};  // model box (100, 200)-(140, 260)
    // For one quarter turn the turned y range 200 to 260 becomes the display x range, and the
    // turned x range 100 to 140 becomes y from 640 - 140 = 500 to 540. Clamping comes before the
    // size check: 99.1 to 101.6 + 2.5 is cut at 100, leaving 0.9 pixels and no hit. A box of
    // exactly one pixel is dropped as well, so a kept box must be larger than that.
    const Case cases[] = {
        {"upright", sample, model_region(0), 1.0f, nn::Box{100, 200, 140, 260}},
        {"one quarter turn", sample, model_region(1), 1.0f, nn::Box{200, 500, 260, 540}},
        {"two quarter turns", sample, model_region(2), 1.0f, nn::Box{500, 380, 540, 440}},
        {"three quarter turns", sample, model_region(3), 1.0f, nn::Box{380, 100, 440, 140}},
        {"scaled onto a level crop", {30, 40, 40, 40, {{3, 0.9f}}},
         nn::Region{{{}, 480, 270, 4}, {100, 50, 300, 200}, {0}}, 0.75f, nn::Box{430, 260, 550, 380}},
        {"clamped to the crop", {20, 400, 80, 100, {{3, 0.9f}}},
         nn::Region{{{}, 480, 270, 4}, {100, 50, 300, 200}, {0}}, 0.5f, nn::Box{400, 900, 520, 1000}},
        {"0.9 pixels wide after clamping", {101.6f, 50, 5, 20, {{3, 0.9f}}},
         nn::Region{{{}, 100, 100, 1}, {0, 0, 100, 100}, {0}}, 1.0f, std::nullopt},
        {"1.5 pixels wide after clamping", {101.0f, 50, 5, 20, {{3, 0.9f}}},
         nn::Region{{{}, 100, 100, 1}, {0, 0, 100, 100}, {0}}, 1.0f, nn::Box{98.5f, 40, 100, 60}},
        {"one pixel high", {50, 50, 20, 1, {{3, 0.9f}}}, model_region(0), 1.0f, std::nullopt},
        {"not-a-number centre", {nan, 50, 20, 20, {{3, 0.9f}}}, model_region(0), 1.0f, std::nullopt},
        {"not-a-number height", {50, 50, 20, nan, {{3, 0.9f}}}, model_region(2), 1.0f, std::nullopt},
        {"infinite width spans the crop", {50, 50, inf, 20, {{3, 0.9f}}}, model_region(0), 1.0f,
         nn::Box{0, 40, 640, 60}},
        {"infinite centre", {inf, 50, 20, 20, {{3, 0.9f}}}, model_region(0), 1.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nn::Hits found = decode_one({c.candidate}, classes_for({3}, false), 0.5f, c.region, c.scale);
        // A dropped box is an expected result here, so the loop moves on to the next case instead
        // of leaving the test.
        if (!c.expected) {
            EXPECT_TRUE(found.parts.empty());
            continue;
        }
        ASSERT_EQ(found.parts.size(), 1u);
        const nn::Box& box = found.parts[0].box;
        EXPECT_FLOAT_EQ(box.left, c.expected->left);
        EXPECT_FLOAT_EQ(box.top, c.expected->top);
        EXPECT_FLOAT_EQ(box.right, c.expected->right);
        EXPECT_FLOAT_EQ(box.bottom, c.expected->bottom);
        // The box is already turned back, but the hit still records the turn under which it was
        // found.
        EXPECT_EQ(found.parts[0].rotation, c.region.rotation);
    }
}

// The shape is checked before the number of values, and both must fit exactly: 22 * 8400 = 184800
// values are promised in the fifth case, and one value too many is refused just like too few. A
// negative count is refused as a shape, before it can serve as a size.
TEST(Decode, RefusesOutputsOfAnotherLayout) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> shape;
        std::size_t values;
        std::string message;
    };
    const Case cases[] = {
        {"one score row short", {1, 21, 8400}, 21 * 8400, "unexpected NudeNet output shape [1, 21, 8400]"},
        {"no batch axis", {22, 8400}, 22 * 8400, "unexpected NudeNet output shape [22, 8400]"},
        {"two images", {2, 22, 8400}, 2 * 22 * 8400, "unexpected NudeNet output shape [2, 22, 8400]"},
        {"negative count", {1, 22, -1}, 0, "unexpected NudeNet output shape [1, 22, -1]"},
        {"fewer values than the shape", {1, 22, 8400}, 100,
         "NudeNet output holds 100 values, not the 184800 its shape [1, 22, 8400] promises"},
        {"more values than the shape", {1, 22, 2}, 45, "NudeNet output holds 45 values, not the 44 its shape [1, 22, 2] promises"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every value would be a hit, so a partial decode would show.
        const std::vector<float> values(c.values, 0.9f);
        nn::Hits found;
        // Class 3 is wanted and faces are needed, so hits could show up in either list; both must
        // stay empty after a refusal.
        const auto ok = nn::decode(c.shape, values, model_region(), 1.0f, 0.5f, classes_for({3}, true), found);
        ASSERT_FALSE(ok);
        EXPECT_EQ(ok.error().text(), c.message);
        EXPECT_TRUE(found.parts.empty());
        EXPECT_TRUE(found.faces.empty());
    }
}

// Zero candidates is a valid result and not an error: the shape promises 22 * 0 = 0 values, which
// the empty span matches.
TEST(Decode, AcceptsAnOutputWithoutCandidates) {
    nn::Hits found;
    const std::int64_t shape[] = {1, 22, 0};
    EXPECT_TRUE(nn::decode(shape, {}, model_region(), 1.0f, 0.5f, classes_for({3}, true), found));
    EXPECT_TRUE(found.parts.empty());
}

// Builds an upright hit; the box is given as left, top, right, bottom.
nn::Hit hit(std::size_t cls, nn::Box box, float score) { return nn::Hit{cls, box, score, {0}}; }

// Overlap is the shared area divided by the area of the union, and a hit goes only when it exceeds
// 0.45. A 46 x 10 box inside a 100 x 10 one gives 460 / 1000 = 0.46 and is dropped even though the
// classes differ, while 45 x 10 gives exactly 0.45 and stays. The kept hits come back best first,
// whatever their order in the input.
TEST(Nms, KeepsTheBestOfOverlappingHits) {
    struct Case {
        const char* name;
        std::vector<nn::Hit> hits;
        std::vector<float> kept_scores;
    };
    // In the chain, the first two boxes share 80 of 120 square pixels (0.67), so the middle one
    // goes; the first and last share 20 of 180 (0.11), so both stay.
    const Case cases[] = {
        {"overlap 0.46 across classes", {hit(3, {0, 0, 46, 10}, 0.6f), hit(14, {0, 0, 100, 10}, 0.8f)}, {0.8f}},
        {"overlap exactly 0.45", {hit(3, {0, 0, 45, 10}, 0.6f), hit(14, {0, 0, 100, 10}, 0.8f)}, {0.8f, 0.6f}},
        {"touching edges", {hit(3, {0, 0, 10, 10}, 0.6f), hit(3, {10, 0, 20, 10}, 0.7f)}, {0.7f, 0.6f}},
        {"a chain: the middle goes, the ends stay",
         {hit(3, {0, 0, 10, 10}, 0.9f), hit(3, {2, 0, 12, 10}, 0.8f), hit(3, {8, 0, 18, 10}, 0.7f)}, {0.9f, 0.7f}},
        {"not-a-number ranks first", {hit(3, {0, 0, 10, 10}, 0.9f), hit(3, {50, 0, 60, 10}, nan)}, {nan, 0.9f}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<nn::Hit> kept = nn::nms(c.hits);
        ASSERT_EQ(kept.size(), c.kept_scores.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (std::isnan(c.kept_scores[i])) {
                EXPECT_TRUE(std::isnan(kept[i].score)) << i;
            } else {
                EXPECT_EQ(kept[i].score, c.kept_scores[i]) << i;
            }
        }
    }
}

// Class 4 ranks first with 0.9 and removes class 2 on the same box. Classes 7 and 9 tie on another
// box, so the one that came first in the input, 7, is the one kept; an unstable sort could swap
// them.
TEST(Nms, EqualScoresKeepTheirOrder) {
    const std::vector<nn::Hit> kept = nn::nms({hit(7, {0, 0, 10, 10}, 0.5f), hit(9, {0, 0, 10, 10}, 0.5f),
                                               hit(2, {40, 0, 50, 10}, 0.5f), hit(4, {40, 0, 50, 10}, 0.9f)});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].class_index, 4u);
    EXPECT_EQ(kept[1].class_index, 7u);
}

// Each value is its own index, so a wrong value in a turned plane tells which source pixel it came
// from.
std::vector<float> numbered(std::size_t n) {
    std::vector<float> plane(n * n);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(i);
    return plane;
}

// The target starts at -1, a value that numbered() does not produce, so a cell the turn leaves
// unwritten shows up in the comparison.
std::vector<float> turned(std::uint8_t turns, const std::vector<float>& src, std::size_t n) {
    std::vector<float> dst(n * n, -1.0f);
    nn::Rotation::rotate_plane({turns}, src, dst, n);
    return dst;
}

// After one turn the left column read from the bottom up, 6 3 0, has become the top row.
TEST(RotatePlane, TurnsClockwiseOnScreen) {
    // 0 1 2 / 3 4 5 / 6 7 8
    const std::vector<float> src = numbered(3);
    EXPECT_EQ(turned(1, src, 3), (std::vector<float>{6, 3, 0, 7, 4, 1, 8, 5, 2}));
    EXPECT_EQ(turned(2, src, 3), (std::vector<float>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(turned(3, src, 3), (std::vector<float>{2, 5, 8, 1, 4, 7, 0, 3, 6}));
}

// The compositions compare turns with each other over a plane that ends in partial tiles, where a
// slip in the edge handling would lose or misplace pixels.
TEST(RotatePlane, TurnsComposeAcrossTileEdges) {
    const std::size_t n = 70;  // not a multiple of the tile side
    const std::vector<float> src = numbered(n);
    EXPECT_EQ(turned(3, turned(1, src, n), n), src);
    EXPECT_EQ(turned(1, turned(1, src, n), n), turned(2, src, n));
    EXPECT_EQ(turned(1, turned(2, src, n), n), turned(3, src, n));
    // Source row y, column x lands on row x, column n - 1 - y.
    const std::vector<float> once = turned(1, src, n);
    // The compositions above would also hold if turns 1 and 3 were swapped, so this pixel fixes
    // the direction: row 41, column 13 lands on row 13, column 69 - 41 = 28.
    EXPECT_EQ(once[13 * n + (n - 1 - 41)], src[41 * n + 13]);
}

}  // namespace

namespace {

// The input bytes are interleaved by pixel and the output holds three whole planes, red, green,
// then blue. The marked first and last pixels pin both ends: the last pixel's 255, 128 and 1 must
// end the first, second and third plane.
TEST(FillInput, SpreadsRedGreenBlueIntoPlanesOfUnitValues) {
    std::vector<std::uint8_t> rgb(3 * nn::plane_size, 0);
    const std::uint8_t last[] = {255, 128, 1};
    std::copy(std::begin(last), std::end(last), rgb.end() - 3);
    rgb[0] = 51;
    std::vector<float> input(nn::input_values, -1.0f);
    nn::fill_input(rgb, input);
    EXPECT_EQ(input[0], 51.0f / 255.0f);
    EXPECT_EQ(input[nn::plane_size], 0.0f);
    EXPECT_EQ(input[nn::plane_size - 1], 1.0f);
    EXPECT_EQ(input[2 * nn::plane_size - 1], 128.0f / 255.0f);
    EXPECT_EQ(input[3 * nn::plane_size - 1], 1.0f / 255.0f);
    // Filled values lie between 0 and 1, so a remaining -1 would be a value that was not written.
    EXPECT_EQ(std::count(input.begin(), input.end(), -1.0f), 0);
}

}  // namespace

namespace {

// A fitted image whose bytes differ from their neighbours in every channel, so that a value
// read from the wrong pixel or channel shows.
std::vector<std::uint8_t> patterned(std::size_t n) {
    std::vector<std::uint8_t> rgb(3 * n * n);
    // The cast keeps the low 8 bits of the shifted product, so neighbouring bytes jump instead of
    // counting up: indices 0, 1 and 2 give 0, 187 and 119.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return rgb;
}

// The two steps the one-pass fill replaces: the upright planes, then each plane turned.
std::vector<float> fill_then_turn(const std::vector<std::uint8_t>& rgb, std::size_t n, std::uint8_t turns) {
    const std::size_t count = n * n;
    std::vector<float> upright(3 * count);
    // At the model's own side the real upright fill is the reference; the other sides repeat its
    // arithmetic by hand, byte divided by 255, so that small and odd planes can be compared too.
    if (n == nn::input_size) {
        nn::fill_input(rgb, upright);
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            for (std::size_t p = 0; p < 3; ++p) upright[p * count + k] = static_cast<float>(rgb[3 * k + p]) / 255.0f;
        }
    }
    std::vector<float> result(3 * count, -1.0f);
    for (std::size_t p = 0; p < 3; ++p) {
        // Source and target views cover the same plane p, so the colours stay apart while each
        // plane is turned on its own.
        nn::Rotation::rotate_plane({turns}, std::span(upright).subspan(p * count, count),
                                   std::span(result).subspan(p * count, count), n);
    }
    return result;
}

// The one-pass fill must match the two-step result exactly, with no tolerance. The sides cover a
// single pixel, an odd side, a partial tile and the full input, and turn 0 is included so that the
// upright path is checked as well.
TEST(FillTurned, GivesExactlyTheUprightFillTurnedPlaneByPlane) {
    struct Case {
        const char* name;
        std::size_t n;
    };
    const Case cases[] = {
        {"one pixel", 1}, {"two pixels a side", 2}, {"odd side", 7}, {"past a 32-pixel tile", 45}, {"model input", 640},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> rgb = patterned(c.n);
        for (std::uint8_t turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << int{turns} << " quarter turns");
            std::vector<float> fused(3 * c.n * c.n, -1.0f);
            nn::fill_turned(rgb, c.n, {turns}, fused);
            const std::vector<float> expected = fill_then_turn(rgb, c.n, turns);
            // The mismatch below walks the expected values for the full length of the fused ones,
            // so unequal sizes must stop the test first.
            ASSERT_EQ(fused.size(), expected.size());
            // Compared value by value so that a failure names the first wrong index.
            const auto wrong = std::mismatch(fused.begin(), fused.end(), expected.begin());
            EXPECT_EQ(wrong.first, fused.end()) << "first difference at index " << (wrong.first - fused.begin());
        }
    }
}

// A side of 4 needs 3 * 4 * 4 = 48 bytes and 48 floats. Each half of the test gives one buffer of
// 47, first the target and then the source, and expects the -1 marks to survive untouched, so the
// sizes have to be checked before the first write.
TEST(FillTurned, WritesNothingIntoTooSmallBuffers) {
    const std::size_t n = 4;
    const std::vector<std::uint8_t> rgb = patterned(n);
    std::vector<float> short_planes(3 * n * n - 1, -1.0f);
    nn::fill_turned(rgb, n, {1}, short_planes);
    EXPECT_EQ(std::count(short_planes.begin(), short_planes.end(), -1.0f), static_cast<long>(short_planes.size()));
    std::vector<float> planes(3 * n * n, -1.0f);
    nn::fill_turned(std::span(rgb).first(rgb.size() - 1), n, {1}, planes);
    EXPECT_EQ(std::count(planes.begin(), planes.end(), -1.0f), static_cast<long>(planes.size()));
}

}  // namespace
