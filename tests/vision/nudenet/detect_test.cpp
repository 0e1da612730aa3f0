// The detector end to end: a patch painted into a captured frame, the frame reduced, fitted,
// turned and run through the synthetic model, and the hit found where the patch was painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/test_models.hpp"
#include "vision/nudenet/classes.hpp"
#include "vision/nudenet/nudenet.hpp"

namespace {

namespace nn = vision::nudenet;
namespace rs = vision::resample;
using testing_support::classes_for;
using Bytes = std::vector<std::uint8_t>;

// A black captured frame, 4 bytes a pixel in blue, green, red, alpha order.
struct Frame {
    // The pixels start at 0, alpha included, so unpainted pixels keep alpha 0 while painted ones
    // get 255.
    Frame(std::size_t w, std::size_t h) : width(w), height(h), pixels(w * h * 4, 0) {}

    // Fills the half-open ranges x to x + width and y to y + height. Nothing clips the rectangle,
    // so it must lie inside the frame, or the write runs past `pixels`. A later paint overwrites
    // an earlier one.
    void paint(const rs::Rect& r, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
        for (std::size_t y = r.y; y < r.y + r.height; ++y) {
            for (std::size_t x = r.x; x < r.x + r.width; ++x) {
                std::uint8_t* p = &pixels[(y * width + x) * 4];
                p[0] = blue;
                p[1] = green;
                p[2] = red;
                p[3] = 255;
            }
        }
    }
    // The reduced copy the engine would hand over, kept in `level`.
    rs::Source reduce(std::size_t factor, Bytes& level) const {
        // The returned source refers to the bytes in `level` instead of owning them, so the caller
        // must keep `level` alive and unchanged for as long as the source or a region made from it
        // is used. Paint first and reduce afterwards, since later painting does not reach the
        // copy.
        rs::downsample(pixels, width, height, factor, level);
        // The sizes are in level pixels: 800 x 600 at factor 2 becomes 400 x 300. The factor
        // travels along so that hits can be given in display pixels again.
        return rs::Source{level, width / factor, height / factor, factor};
    }

    std::size_t width, height;
    Bytes pixels;
};

// Builds a processor session with the free dimensions fixed to one 640 x 640 image. A model that
// cannot be built throws, because a helper that returns a value cannot use the ASSERT macros.
nn::NudeNet open(const std::filesystem::path& file) {
    const vision::session::Spec spec{testing_support::test_models() / file,
                                     {{"batch", 1}, {"height", 640}, {"width", 640}},
                                     vision::session::Level::layout};
    auto built = vision::session::build(spec, false);
    if (!built) throw std::runtime_error(built.error().text());
    return nn::NudeNet(std::move(built->session), built->cpu);
}

// One detector is shared by the tests of this suite, so its time counters carry over from test to
// test. A test that reads them sets them to zero first.
class Detect : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The runtime has to be loaded before a session is built. If loading fails, the macro
        // returns here and the detector stays null.
        ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
        detector = std::make_unique<nn::NudeNet>(open("nudenet_640m.onnx"));
    }
    // Releases the session when the suite ends instead of leaving it to the destruction of statics
    // at program exit.
    static void TearDownTestSuite() { detector.reset(); }
    static std::unique_ptr<nn::NudeNet> detector;
};
std::unique_ptr<nn::NudeNet> Detect::detector;

enum class Colour { red, green, blue };

// Sets one channel to 255 and the other two to 0. The arguments go in the frame's byte order:
// blue, green, red.
void paint(Frame& frame, const rs::Rect& patch, Colour colour) {
    frame.paint(patch, colour == Colour::blue ? 255 : 0, colour == Colour::green ? 255 : 0,
                colour == Colour::red ? 255 : 0);
}

// The patch size follows from the fit. A coarse cell is 32 of the 640 input pixels. In the first
// case the 1440 square is 720 level pixels, shrunk by 720 / 640 = 1.125, so a cell is 32 * 1.125 *
// 2 = 72 display pixels. In the 800 x 600 cases the level is 400 wide and enlarged 1.6 times,
// which gives 32 / 1.6 * 2 = 40. A patch that is off this grid would not fill one cell exactly.
struct Placed {
    const char* name;
    std::size_t display_w, display_h, factor;
    rs::Rect square;  // display pixels: the part of the screen the region covers
    rs::Rect patch;   // display pixels: exactly one coarse model cell after the fit
    Colour colour;
    std::size_t cls;
    bool face;
};

// Red reads as an exposed breast, green as a female face, blue as exposed male genitals.
const Placed placed[] = {
    {"right square of a wide screen, half level, shrunk 1.125 times", 2560, 1440, 2, {1120, 0, 1440, 1440},
     {1120 + 72 * 5, 72 * 3, 72, 72}, Colour::red, 3, false},
    {"whole quarter level at the input's size", 2560, 2560, 4, {0, 0, 2560, 2560}, {128 * 7, 128 * 11, 128, 128},
     Colour::green, 1, true},
    {"level smaller than the input, enlarged", 800, 600, 2, {0, 0, 800, 600}, {40 * 9, 40 * 6, 40, 40},
     Colour::blue, 14, false},
    {"patch on the level's last cells", 800, 600, 2, {0, 0, 800, 600}, {760, 560, 40, 40}, Colour::red, 3,
     false},
};

// Each case runs unturned and at one, two and three quarter turns, and the expected box is the
// same each time. This holds only if the detector turns its boxes back upright, undoes the fit,
// adds the crop's offset and multiplies by the level's factor.
TEST_F(Detect, FindsAPaintedPatchWhereItWasAtEveryQuarterTurn) {
    for (const Placed& c : placed) {
        Frame frame(c.display_w, c.display_h);
        paint(frame, c.patch, c.colour);
        Bytes level;
        const rs::Source source = frame.reduce(c.factor, level);
        for (std::uint8_t turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(testing::Message() << c.name << ", turned " << int(turns));
            // The square is given in display pixels, while a region's crop is in level pixels, so
            // it goes through `crop` first: the 1440 square becomes 720 wide at factor 2.
            const nn::Region region{source, source.crop(c.square), {turns}};
            auto found = detector->detect({&region, 1}, 0.5f, classes_for({c.cls}, c.face));
            ASSERT_TRUE(found) << found.error().text();
            const auto& hits = c.face ? found->faces : found->parts;
            ASSERT_EQ(hits.size(), 1u);
            // A face hit is expected in both lists and a body part in `parts` alone. The green
            // case therefore wants one entry in `parts` beside the one in `faces`, and the other
            // cases want `faces` empty.
            EXPECT_EQ(c.face ? found->parts.size() : found->faces.size(), c.face ? 1u : 0u);
            EXPECT_EQ(hits[0].class_index, c.cls);
            EXPECT_NEAR(hits[0].score, 1.0f, 1e-5f);
            EXPECT_EQ(hits[0].rotation, nn::Rotation{turns});
            // Hits are in display pixels of the whole screen, not of the square. The first case
            // expects left 1120 + 360 = 1480, top 216, right 1552 and bottom 288.
            EXPECT_FLOAT_EQ(hits[0].box.left, static_cast<float>(c.patch.x));
            EXPECT_FLOAT_EQ(hits[0].box.top, static_cast<float>(c.patch.y));
            EXPECT_FLOAT_EQ(hits[0].box.right, static_cast<float>(c.patch.x + c.patch.width));
            EXPECT_FLOAT_EQ(hits[0].box.bottom, static_cast<float>(c.patch.y + c.patch.height));
        }
    }
}

// Each patch lies in just one of the two overlapping squares: the red one ends at 216, before the
// right square starts at 1120, and the blue one starts at 1984, after the left square ends at
// 1440. Every patch is thus seen twice, upright and turned, and the four raw hits must merge into
// two.
TEST_F(Detect, UprightAndTurnedRunsOfOneSquareLeaveOneHit) {
    Frame frame(2560, 1440);
    paint(frame, {72 * 2, 72 * 8, 72, 72}, Colour::red);
    paint(frame, {1120 + 72 * 12, 72 * 15, 72, 72}, Colour::blue);
    Bytes level;
    const rs::Source half = frame.reduce(2, level);
    const rs::Rect left = half.crop({0, 0, 1440, 1440}), right = half.crop({1120, 0, 1440, 1440});
    // Both upright regions come before the turned ones. The rotation check below depends on this
    // order, because equal hits are settled in favour of the earlier region.
    const nn::Region regions[] = {{half, left, {0}}, {half, right, {0}}, {half, left, {3}}, {half, right, {3}}};
    auto found = detector->detect(regions, 0.5f, classes_for({3, 14}, true));
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(found->parts.size(), 2u);
    EXPECT_TRUE(found->faces.empty());
    for (const nn::Hit& hit : found->parts) EXPECT_EQ(hit.rotation, nn::Rotation{0});  // the first seen of equals
    // The sum of the left edges, 72 * 2 = 144 and 1120 + 72 * 12 = 1984, checks both positions
    // without assuming which hit comes first.
    EXPECT_FLOAT_EQ(found->parts[0].box.left + found->parts[1].box.left, 144.0f + 1984.0f);
}

// Finding nothing is a success with two empty lists, not an error. The cases reach that result by
// different ways: the score floor, the box size and the wanted classes.
TEST_F(Detect, FindsNothingItCannotPlaceOrThatScoresTooLow) {
    Frame frame(800, 600);
    paint(frame, {0, 0, 800, 600}, Colour::red);
    Bytes level;
    const rs::Source red = frame.reduce(2, level);
    const Bytes black(64 * 64 * 4, 0);
    const rs::Source warm_up{black, 64, 64, 1};
    // Wants all classes, marks none as a face and puts each in a group of its own, so the warm-up
    // case finds nothing because of its floor of 1.1 and not because a class was left out.
    nn::Classes every = classes_for({}, false);
    for (std::size_t c = 0; c < nn::class_count; ++c) {
        every.wanted[c] = true;
        every.face[c] = false;
        every.group[c] = static_cast<std::uint8_t>(c);
    }
    struct Case {
        const char* name;
        nn::Region region;
        float min_score;
        nn::Classes classes;
    };
    // In the one-pixel case the crop is 1 level pixel, or 2 display pixels, stretched over the 640
    // input pixels. A 32-pixel cell then covers 32 / 640 * 2 = 0.1 display pixels, so the hit is
    // dropped for its size although red passes the 0.5 floor.
    const Case cases[] = {
        {"a floor above any score", {red, {0, 0, 400, 300}, {0}}, 1.1f, classes_for({3}, true)},
        {"the black warm-up image turned once", {warm_up, {0, 0, 64, 64}, {1}}, 1.1f, every},
        {"one level pixel: every box under a display pixel", {red, {10, 10, 1, 1}, {0}}, 0.5f,
         classes_for({3}, true)},
        {"a red frame when only faces are wanted", {red, {0, 0, 400, 300}, {2}}, 0.5f, classes_for({1, 12}, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = detector->detect({&c.region, 1}, c.min_score, c.classes);
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_TRUE(found->parts.empty());
        EXPECT_TRUE(found->faces.empty());
    }
}

// The valid region comes first and the bad one second, so the messages name region 1, counted from
// 0. The counter staying at zero shows that all regions are checked before the first is prepared.
TEST_F(Detect, RefusesRegionsItCannotReadWithoutRunningAny) {
    const Bytes pixels(100 * 80 * 4, 0);
    const rs::Source level{pixels, 100, 80, 2};
    const nn::Region fine{level, {0, 0, 100, 80}, {0}};
    struct Case {
        const char* name;
        nn::Region bad;
        std::string message;
    };
    // The values sit close to the limits: 79 rows of 100 pixels are 31600 bytes where 80 rows need
    // 32000, a crop from 90 with width 11 ends at 101 in a level 100 wide, and row 80 is the first
    // below the level.
    const Case cases[] = {
        {"a level without pixels", {rs::Source{{}, 0, 0, 2}, {0, 0, 1, 1}, {0}}, "region 1 reads an empty level"},
        {"a factor of zero", {rs::Source{pixels, 100, 80, 0}, {0, 0, 1, 1}, {0}}, "region 1 reads an empty level"},
        {"fewer bytes than the level", {rs::Source{std::span(pixels).first(100 * 4 * 79), 100, 80, 2}, {0, 0, 1, 1}, {0}},
         "region 1 reads a 100x80 level from only 31600 bytes"},
        {"an empty crop", {level, {5, 5, 0, 10}, {0}}, "region 1 has an empty crop"},
        {"a crop past the right edge", {level, {90, 0, 11, 80}, {0}}, "region 1 crops 11x80 at (90, 0) outside its 100x80 level"},
        {"a crop below the level", {level, {0, 80, 1, 1}, {0}}, "region 1 crops 1x1 at (0, 80) outside its 100x80 level"},
        {"four quarter turns", {level, {0, 0, 10, 10}, {4}}, "region 1 is turned 4 quarter turns; at most 3 are possible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nn::Region regions[] = {fine, c.bad};
        // Earlier tests have left time in the shared detector, so the counter is cleared before
        // each case.
        detector->prep_ms = 0;
        auto found = detector->detect(regions, 0.5f, classes_for({3}, true));
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().text(), c.message);
        EXPECT_EQ(detector->prep_ms, 0.0);  // nothing was prepared
    }
}

// `detect` adds to the counters and does not clear them, so whoever wants the time of a single
// scan must set them to zero beforehand.
TEST_F(Detect, AccumulatesPreparationAndInferenceTime) {
    const Bytes black(64 * 64 * 4, 0);
    const nn::Region region{rs::Source{black, 64, 64, 1}, {0, 0, 64, 64}, {1}};
    detector->prep_ms = 0;
    detector->infer_ms = 0;
    ASSERT_TRUE(detector->detect({&region, 1}, 0.5f, classes_for({3}, true)));
    EXPECT_GT(detector->prep_ms, 0.0);
    EXPECT_GT(detector->infer_ms, 0.0);
    const double prep = detector->prep_ms, infer = detector->infer_ms;
    ASSERT_TRUE(detector->detect({&region, 1}, 0.5f, classes_for({3}, true)));
    EXPECT_GT(detector->prep_ms, prep);
    EXPECT_GT(detector->infer_ms, infer);
}

// Broken and unusual models, each with a frame holding one red and one blue patch.
class Models : public testing::Test {
  protected:
    // Runs before each test on a fresh fixture. The patches are painted before the reduction, and
    // `source` refers to `level`, which is a member so that it lives through the whole test.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
        paint(frame, {40 * 2, 40 * 3, 40, 40}, Colour::red);
        paint(frame, {40 * 12, 40 * 9, 40, 40}, Colour::blue);
        source = frame.reduce(2, level);
    }
    Frame frame{800, 600};
    Bytes level;
    rs::Source source;
};

// The shape is known only after a run, so the model opens normally and `detect` reports the error.
// A full output is [1, 22, 8400], where 8400 is 80 * 80 + 40 * 40 + 20 * 20 cells.
TEST_F(Models, AnOutputOfAnotherShapeFailsTheDetection) {
    struct Case {
        const char* name;
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        {"one score row short", "broken/nudenet_21_rows.onnx", "unexpected NudeNet output shape [1, 21, 8400]"},
        {"no batch axis", "broken/nudenet_2d.onnx", "unexpected NudeNet output shape [22, 8400]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nn::NudeNet broken = open(c.file);
        for (std::uint8_t turns : {0, 1}) {
            const nn::Region region{source, {0, 0, 400, 300}, {turns}};
            auto found = broken.detect({&region, 1}, 0.5f, classes_for({3, 14}, true));
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().text(), c.message);
        }
    }
}

// In the total order a positive not-a-number ranks above infinity, yet it does not pass a score
// floor. Wanting class 5 alone therefore finds nothing, and when it is not wanted it must not hide
// the red or blue patch in the same cell.
TEST_F(Models, NotANumberAndInfiniteScoresFollowTheTotalOrder) {
    nn::NudeNet odd = open("broken/nudenet_nonfinite.onnx");
    struct Case {
        const char* name;
        std::initializer_list<std::size_t> wanted;
        std::size_t hits;
    };
    // Class 5 is a positive not-a-number on every coarse cell, so it is always the best class.
    const Case cases[] = {
        {"a wanted not-a-number best class finds nothing", {5}, 0},
        {"the red patch still reads as a breast", {3}, 1},
        {"the blue patch scores infinity", {14}, 1},
        {"both", {3, 14}, 2},
    };
    for (const Case& c : cases) {
        for (std::uint8_t turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(testing::Message() << c.name << ", turned " << int(turns));
            const nn::Region region{source, {0, 0, 400, 300}, {turns}};
            auto found = odd.detect({&region, 1}, 0.5f, classes_for(c.wanted, true));
            ASSERT_TRUE(found) << found.error().text();
            ASSERT_EQ(found->parts.size(), c.hits);
            EXPECT_TRUE(found->faces.empty());
            for (const nn::Hit& hit : found->parts) {
                if (hit.class_index == 14) {
                    // Infinity passes the floor and is reported unchanged. The corner is the blue
                    // patch's cell: 40 * 12 = 480 and 40 * 9 = 360.
                    EXPECT_EQ(hit.score, std::numeric_limits<float>::infinity());
                    EXPECT_FLOAT_EQ(hit.box.left, 480.0f);
                    EXPECT_FLOAT_EQ(hit.box.top, 360.0f);
                } else {
                    EXPECT_EQ(hit.class_index, 3u);
                    EXPECT_NEAR(hit.score, 1.0f, 1e-5f);
                    EXPECT_FLOAT_EQ(hit.box.left, 80.0f);
                    EXPECT_FLOAT_EQ(hit.box.top, 120.0f);
                }
            }
        }
    }
}

}  // namespace

// The exact variant answers with a red patch's own box wherever the patch lies on the cells.
TEST(ExactDetector, PlacesRedPatchesOffTheCellsWithinFourPixels) {
    // This test has no fixture, so it loads the runtime itself before opening the model.
    ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
    nn::NudeNet exact = open("exact/nudenet_640m.onnx");
    struct Patch {
        rs::Rect box;  // display pixels
        std::uint8_t blue, green;
    };
    struct Case {
        const char* name;
        rs::Rect square;  // display pixels of a 1920 x 1080 screen, read from the half level
        std::vector<Patch> patches;
    };
    // The 1080 square is 540 level pixels fitted to 640, so a 32-pixel cell is 54 display pixels.
    // The small patch spans 517 to 557 and 43 to 79, which crosses the cell borders at 540 and 54
    // and so touches four cells.
    const Case cases[] = {
        {"pure red on odd pixels of the left square", {0, 0, 1080, 1080}, {{{301, 517, 162, 162}, 0, 0}}},
        {"red with green and blue in it on the right square", {840, 0, 1080, 1080}, {{{1313, 225, 162, 162}, 90, 100}}},
        {"a small patch across four cells", {0, 0, 1080, 1080}, {{{517, 43, 40, 36}, 60, 30}}},
        {"the largest patch answered whole", {0, 0, 1080, 1080}, {{{611, 609, 214, 190}, 0, 50}}},
        {"two patches far apart", {0, 0, 1080, 1080}, {{{20, 30, 100, 90}, 0, 0}, {{900, 880, 150, 170}, 0, 0}}},
    };
    for (const Case& c : cases) {
        Frame frame(1920, 1080);
        // The gray goes on first, as it covers the whole frame and would erase patches painted
        // before it.
        frame.paint({0, 0, 1920, 1080}, 70, 70, 70);  // a gray page reads as nothing
        for (const Patch& p : c.patches) frame.paint(p.box, p.blue, p.green, 255);
        Bytes level;
        const rs::Source half = frame.reduce(2, level);
        for (std::uint8_t turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(testing::Message() << c.name << ", turned " << int(turns));
            const nn::Region region{half, half.crop(c.square), {turns}};
            auto found = exact.detect({&region, 1}, 0.3778f, classes_for({3}, false));
            ASSERT_TRUE(found) << found.error().text();
            // The exact count rules out extra hits. Together with the search below, which accepts
            // the hits in whatever order they come, it pairs each patch with one hit.
            ASSERT_EQ(found->parts.size(), c.patches.size());
            for (const Patch& p : c.patches) {
                const auto near = std::find_if(found->parts.begin(), found->parts.end(), [&](const nn::Hit& hit) {
                    // All four edges must agree within 4 display pixels. Patches that start on odd
                    // pixels do not line up with the half level, so an exact match cannot be asked
                    // for.
                    return std::abs(hit.box.left - static_cast<float>(p.box.x)) <= 4 &&
                           std::abs(hit.box.top - static_cast<float>(p.box.y)) <= 4 &&
                           std::abs(hit.box.right - static_cast<float>(p.box.x + p.box.width)) <= 4 &&
                           std::abs(hit.box.bottom - static_cast<float>(p.box.y + p.box.height)) <= 4;
                });
                EXPECT_NE(near, found->parts.end()) << "no hit within 4 pixels of the patch at " << p.box.x << ", "
                                                    << p.box.y;
            }
        }
    }
}
