// The parts scan end to end through the synthetic models: painted frames become detections,
// confirmed held boxes and face sightings on every pass and quarter turn; bad input and
// failing models give clear errors or logged, marked failures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "support/model_folder.hpp"
#include "support/run_log.hpp"
#include "support/screen.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::red;
using testing_support::Screen;
using vision::faces::Kind;
using vision::faces::Prior;
using vision::parts::Box;
using vision::parts::Memory;
using vision::parts::Models;
using vision::parts::Part;
using vision::parts::Request;
using vision::parts::Timings;

// 1920 x 1280: two squares of 1280, both read from the half level at one level pixel per
// model pixel, as is the finder's whole-screen pass; so a 64-pixel block on a 64-pixel grid
// is exactly one stride-32 cell for every model. Block A lies only in square 0, block B only
// in square 1.
constexpr std::size_t width = 1920, height = 1280;
// Seen from its square at half size, block A covers x 64 to 96 and y 96 to 128, which is cell
// column 2, row 3. Square 0 spans screen x 0 to 1280 and square 1 spans 640 to 1920, so x 128 to
// 192 falls outside square 1.
constexpr Box block_a{128, 192, 192, 256};
// Square 1 begins at x 640, so this block sits 960 pixels into it: column 15, row 10 of the
// 64-pixel grid. A new position must stay off x 640 to 1280, where the squares overlap, or the
// same block would be found on odd and even passes alike.
constexpr Box block_b{1600, 640, 1664, 704};

// Each test gets fresh models, a fresh Memory and a screen with both blocks painted, so its first
// scan is pass 1. Unless the request covers the whole screen at once, an odd pass takes square 1
// and an even pass square 0; a test that needs block A in such a scan has to scan twice.
class ScanTest : public testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT inside a helper leaves only that helper, so this wrapper is needed to end the
        // set-up when the runtime does not load.
        ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
        // Called for its side effect: it sets the log folder before the first scan, so that
        // failures provoked by a test land where logged() looks for them.
        testing_support::error_log();
        models_ = testing_support::load_models(folder_.path());
        // The tests dereference models_ without asking, so an empty optional has to end the test
        // here; load_models has already reported the reason.
        ASSERT_TRUE(models_);
        screen_.paint(128, 192, 64, 64, red);
        screen_.paint(1600, 640, 64, 64, red);
        levels_ = screen_.levels();
    }

    // Runs one scan over levels_. The timings start from zero on each call, so runs counts this
    // scan alone, while memory_ is kept and carries the pass number from call to call.
    core::Result<vision::parts::Scanned> scan(const Request& request, std::span<const Prior> priors = {},
                                     std::span<const Box> held = {}) {
        timings_ = Timings{};
        return models_->scan(levels_, request, memory_, priors, held, timings_);
    }

    // Members are destroyed in reverse order, so the folder outlives the models loaded from it.
    testing_support::ModelFolder folder_;
    std::optional<Models> models_;
    Screen screen_{width, height};
    std::array<vision::resample::Source, 2> levels_;
    Memory memory_;
    Timings timings_;
};

void expect_box(const Box& actual, const Box& expected) {
    EXPECT_NEAR(actual.left, expected.left, 0.01f);
    EXPECT_NEAR(actual.top, expected.top, 0.01f);
    EXPECT_NEAR(actual.right, expected.right, 0.01f);
    EXPECT_NEAR(actual.bottom, expected.bottom, 0.01f);
}

// The layout of a finder face on a block, from the synthetic model's fixed points.
void expect_block_layout(const vision::face::Layout& l, const Box& block) {
    // For block A the centre is (160, 214.4), and the eye distance of 25.6 is 0.4 of the 64-pixel
    // side. The axes must come out as the screen's own x and y, so a face read from a turned
    // picture passes only when it has been turned back completely.
    EXPECT_NEAR(l.centre.x, block.left + 32.0f, 0.01f);
    EXPECT_NEAR(l.centre.y, block.top + 0.35f * 64.0f, 0.01f);
    EXPECT_NEAR(l.eye_distance, 25.6f, 0.01f);
    EXPECT_NEAR(l.along.x, 1.0f, 1e-5f);
    EXPECT_NEAR(l.across.y, 1.0f, 1e-5f);
    EXPECT_NEAR(l.mouth.left, -0.475f, 1e-4f);
    EXPECT_NEAR(l.mouth.right, 0.475f, 1e-4f);
    EXPECT_NEAR(l.mouth.top, 0.82f, 1e-4f);
    EXPECT_NEAR(l.mouth.bottom, 1.24f, 1e-4f);
}

TEST_F(ScanTest, EachPassFindsTheBlockOfItsSquareUprightAndTurned) {
    // The fourth value adds a turned run to each upright one, and the fifth covers every square in
    // one scan. With true and false here, one square is run twice.
    const Request request{{Part::Chest}, 0.5f, false, true, false};
    // Six passes visit each square three times, so state that one pass leaves in memory_ has the
    // chance to spoil a later one.
    for (std::uint64_t pass = 1; pass <= 6; ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        auto scanned = scan(request);
        ASSERT_TRUE(scanned) << scanned.error().text();
        EXPECT_EQ(memory_.pass, pass);
        EXPECT_EQ(timings_.runs, 2u);  // one square upright and turned
        EXPECT_GE(timings_.total_ms, timings_.infer_ms);
        // A turned run mapped back anywhere else would leave a second box.
        ASSERT_EQ(scanned->detections.size(), 1u);
        const auto& d = scanned->detections.front();
        expect_box({d.x, d.y, d.x + d.w, d.y + d.h}, pass % 2 == 0 ? block_a : block_b);
        EXPECT_FLOAT_EQ(d.score, 1.0f);
        EXPECT_EQ(d.part, Part::Chest);
        EXPECT_FALSE(d.rotated);  // the upright hit comes first among equals
        EXPECT_FALSE(scanned->faces);
        EXPECT_TRUE(scanned->held.empty());
    }
    EXPECT_EQ(models_->nudenet.prep_ms, 0.0);
}

TEST_F(ScanTest, AnUprightScanFindsBothBlocksAndNeverMakesATurnedInput) {
    // Upright only, but over the whole screen: 2 squares times 1 run each.
    auto scanned = scan({{Part::Chest}, 0.5f, false, false, true});
    ASSERT_TRUE(scanned) << scanned.error().text();
    EXPECT_EQ(timings_.runs, 2u);
    ASSERT_EQ(scanned->detections.size(), 2u);
    const auto& first = scanned->detections[0];
    const auto& second = scanned->detections[1];
    // The test does not fix an order between the two hits, so it tells the blocks apart by x.
    const bool a_first = first.x < second.x;
    expect_box({first.x, first.y, first.x + first.w, first.y + first.h}, a_first ? block_a : block_b);
    expect_box({second.x, second.y, second.x + second.w, second.y + second.h}, a_first ? block_b : block_a);
    EXPECT_EQ(models_->nudenet.input.size(), 3u * 640 * 640);
    // Capacity is checked, not size: a buffer that was filled and then cleared has size 0 but
    // keeps its capacity.
    EXPECT_EQ(models_->nudenet.turned.capacity(), 0u);
}

TEST_F(ScanTest, SingleRunsEverySquareUprightAndTurned) {
    auto scanned = scan({{Part::Chest}, 0.5f, false, true, true});
    ASSERT_TRUE(scanned) << scanned.error().text();
    // 2 squares, each upright and turned, make 4 runs. Each block can then be hit twice, so the
    // count of 2 below also shows that such pairs are merged.
    EXPECT_EQ(timings_.runs, 4u);
    ASSERT_EQ(scanned->detections.size(), 2u);
    // The blocks are still on the screen, but they were found as Chest, and a request for another
    // part must not return them.
    auto unwanted = scan({{Part::Buttocks}, 0.5f, false, false, true});
    ASSERT_TRUE(unwanted) << unwanted.error().text();
    EXPECT_TRUE(unwanted->detections.empty());
}

TEST_F(ScanTest, AHeldBoxInTheScannedSquareIsConfirmedByTheFinder) {
    const std::vector<Box> held = {block_a};
    const Request request{{Part::Chest}, 0.5f, false, false, false};
    auto odd = scan(request, {}, held);  // pass 1: square 1, block A's centre lies outside it
    ASSERT_TRUE(odd) << odd.error().text();
    EXPECT_TRUE(odd->held.empty());
    auto even = scan(request, {}, held);  // pass 2: square 0
    ASSERT_TRUE(even) << even.error().text();
    ASSERT_EQ(even->held.size(), 1u);
    expect_box(even->held.front(), block_a);

    models_->faces.finder.reset();  // without a finder nothing can confirm it
    // Pass 3 takes square 1 and could not confirm block A anyway. It only moves the turn on, so
    // that pass 4 covers square 0 and the missing finder is the one reason left for an empty
    // result.
    scan(request, {}, held);
    auto without = scan(request, {}, held);
    ASSERT_TRUE(without) << without.error().text();
    EXPECT_TRUE(without->held.empty());
}

TEST_F(ScanTest, FacesAreReadFromTheFinderAtEveryTurn) {
    // With only Eyes asked for, no body part may be reported, although the same blocks count as
    // Chest in the tests above.
    const Request request{{Part::Eyes}, 0.5f, false, true, false};
    for (std::uint64_t pass = 1; pass <= 6; ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        auto scanned = scan(request);
        ASSERT_TRUE(scanned) << scanned.error().text();
        EXPECT_TRUE(scanned->detections.empty());
        ASSERT_TRUE(scanned->faces);
        EXPECT_TRUE(scanned->faces->eyes);
        EXPECT_FALSE(scanned->faces->mouth);
        EXPECT_FALSE(scanned->faces->failed);
        // Odd face scans add the turned finder pass; a face mapped back wrongly would be a
        // third sighting.
        const auto& sightings = scanned->faces->sightings;
        // Both blocks are seen on each pass because the finder takes in the whole screen, while
        // the body-part scan alternates between the squares.
        ASSERT_EQ(sightings.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_FALSE(sightings[i].owner);
            EXPECT_EQ(sightings[i].kind, Kind::read);
            EXPECT_FALSE(sightings[i].meshed);
            EXPECT_FALSE(sightings[i].fresh);
            // Block A comes first; it is both higher up and further left than block B.
            expect_block_layout(sightings[i].layout, i == 0 ? block_a : block_b);
        }
    }
    EXPECT_EQ(memory_.scan, 6u);
}

TEST_F(ScanTest, TrackedFacesGetOneSightingEachInReadingOrder) {
    vision::face::Layout far{};
    far.centre = {1000, 1000};
    far.along = {1, 0};
    far.across = {0, 1};
    far.eye_distance = 25.6f;
    far.eyes = {-0.85f, 0.85f, -0.22f, 0.2f};
    far.mouth = {-0.4f, 0.4f, 1.07f, 1.49f};
    vision::face::Layout on_a = far;
    // This is where the finder puts the face of block A: 128 + 32 and 192 + 0.35 * 64. The other
    // prior, at (1000, 1000), lies on unpainted screen, so the finder has nothing for it.
    on_a.centre = {160.0f, 214.4f};
    // Scan number 1: ids 1 and 5 are not due a mesh attempt ((1 + id) mod 4 is not 0).
    const std::vector<Prior> priors = {{5, far, 0, false}, {1, on_a, 1, false}};
    auto scanned = scan({{Part::Mouth}, 0.5f, false, false, false}, priors);
    ASSERT_TRUE(scanned) << scanned.error().text();
    ASSERT_TRUE(scanned->faces);
    EXPECT_FALSE(scanned->faces->eyes);
    EXPECT_TRUE(scanned->faces->mouth);
    const auto& sightings = scanned->faces->sightings;
    ASSERT_EQ(sightings.size(), 3u);
    EXPECT_EQ(sightings[0].owner, 1u);  // waiting longer, read first
    EXPECT_EQ(sightings[0].kind, Kind::read);
    EXPECT_FALSE(sightings[0].fresh);
    // The prior on block A has its mouth at 1.07 to 1.49, while this check wants 0.82 to 1.24, so
    // it passes only if the layout was read from the finder and not copied from the prior.
    expect_block_layout(sightings[0].layout, block_a);
    EXPECT_EQ(sightings[1].owner, 5u);
    EXPECT_EQ(sightings[1].kind, Kind::skipped);  // no spot, and not its turn for the mesh
    // Block B belongs to neither prior, so it is reported after the tracked faces and without an
    // owner.
    EXPECT_FALSE(sightings[2].owner);
    expect_block_layout(sightings[2].layout, block_b);
}

TEST_F(ScanTest, AFailingFaceReadingIsMarkedFailedNotMissedAndLogged) {
    auto broken = vision::landmarks::Landmarks::open(testing_support::test_models() / "broken/yunet_no_stride.onnx",
                                                     false, 960);
    // The model has to open without an error and fail only when it is run, or the scan below would
    // never meet the failure.
    ASSERT_TRUE(broken) << broken.error().text();
    models_->faces.finder.emplace(vision::discover::Discover{std::move(*broken)});
    vision::face::Layout layout{};
    layout.along = {1, 0};
    layout.across = {0, 1};
    layout.eye_distance = 20;
    // Face 3 has waited longer, 9 against 0, and would come first in a reading that works, as in
    // the test above. Finding it behind face 7 below shows that a failed reading keeps the order
    // of the priors.
    const std::vector<Prior> priors = {{7, layout, 0, false}, {3, layout, 9, true}};
    const std::vector<Box> held = {block_a};
    // Pass 1 goes to square 1. Only pass 2 covers square 0, where block A gives the one detection
    // and the held box is due for its check; without this extra scan the held check would not
    // reach the finder.
    scan({{Part::Chest}, 0.5f, false, false, false});  // to square 0 next
    auto scanned = scan({{Part::Chest, Part::Eyes}, 0.5f, false, false, false}, priors, held);
    ASSERT_TRUE(scanned) << scanned.error().text();
    ASSERT_EQ(scanned->detections.size(), 1u);  // the body parts are still returned
    ASSERT_TRUE(scanned->faces);
    EXPECT_TRUE(scanned->faces->failed);
    const auto& sightings = scanned->faces->sightings;
    ASSERT_EQ(sightings.size(), 2u);  // in the given order, neither a miss
    EXPECT_EQ(sightings[0].owner, 7u);
    EXPECT_EQ(sightings[0].kind, Kind::failed);
    EXPECT_EQ(sightings[1].owner, 3u);
    EXPECT_EQ(sightings[1].kind, Kind::failed);
    EXPECT_TRUE(scanned->held.empty());  // the held check's own finder run failed too
    EXPECT_TRUE(testing_support::logged("Reading faces for the Eyes and Mouth bars failed"));
    EXPECT_TRUE(testing_support::logged("Looking for a covered face failed"));
}

TEST_F(ScanTest, BadInputGivesAClearError) {
    // The cases below hold only spans, so these buffers and the arrays built on them must live
    // until the loop ends.
    std::vector<std::uint8_t> tiny_half(4 * 4 * 4, 0), tiny_quarter(2 * 2 * 4, 0);
    const vision::resample::Source tiny[] = {{tiny_half, 4, 4, 2}, {tiny_quarter, 2, 2, 4}};
    const vision::resample::Source empty[] = {levels_[0], {{}, 0, 0, 4}};
    // A 4 x 4 level needs 4 * 4 * 4 = 64 bytes and gets 20.
    const vision::resample::Source short_level[] = {{std::span(tiny_half).first(20), 4, 4, 2}, levels_[1]};
    struct Case {
        const char* name;
        std::span<const vision::resample::Source> sources;
        const char* error;  // nothing when the scan must succeed
    };
    const Case cases[] = {
        {"one level", std::span(levels_).first(1), "a scan needs the half- and quarter-size levels, not 1 levels"},
        {"an empty level", empty, "the 0 x 0 screen level (factor 4) is empty"},
        {"a level short of bytes", short_level, "the 4 x 4 screen level holds only 20 bytes"},
        {"a frame smaller than every model input", tiny, nullptr},
    };
    // A body part and a face bar together, over every square and turned, so that the tiny frame is
    // put to the body-part model as well as to the finder.
    const Request request{{Part::Chest, Part::Eyes}, 0.5f, false, true, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timings timings;
        // Called directly, because the scan() helper always passes levels_. The cases share one
        // memory_, so the last one also shows that a scan still works after three rejected inputs.
        auto scanned = models_->scan(c.sources, request, memory_, {}, {}, timings);
        if (c.error) {
            ASSERT_FALSE(scanned);
            EXPECT_EQ(scanned.error().text(), c.error);
        } else {
            ASSERT_TRUE(scanned) << scanned.error().text();
            EXPECT_TRUE(scanned->detections.empty());
        }
    }
}

TEST_F(ScanTest, BrokenBodyPartModelsFailTheScanOrNeverReportNotANumber) {
    struct Case {
        const char* name;
        const char* model;
        const char* error;
    };
    const Case cases[] = {
        {"one score row short", "broken/nudenet_21_rows.onnx", "unexpected NudeNet output shape [1, 21, 8400]"},
        {"no batch axis", "broken/nudenet_2d.onnx", "unexpected NudeNet output shape [22, 8400]"},
        {"not-a-number and infinite scores", "broken/nudenet_nonfinite.onnx", nullptr},
    };
    screen_.paint(128, 192, 64, 64, {0, 0, 255});
    // SetUp took the levels before this paint, so they have to be taken again.
    levels_ = screen_.levels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = vision::session::build(
            {testing_support::test_models() / c.model, {{"batch", 1}, {"height", 640}, {"width", 640}}}, false);
        // A model with a wrong output shape still has to build; the shape is then refused by the
        // scan.
        ASSERT_TRUE(built) << built.error().text();
        models_->nudenet = vision::nudenet::NudeNet(std::move(built->session), true);
        const std::uint64_t pass = memory_.pass;
        auto scanned = scan({{Part::MaleChest, Part::MaleGenitals}, 0.5f, false, false, true});
        // The pass number moves on even when the scan fails.
        EXPECT_EQ(memory_.pass, pass + 1);
        if (c.error) {
            ASSERT_FALSE(scanned);
            EXPECT_EQ(scanned.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(scanned) << scanned.error().text();
        for (const auto& d : scanned->detections) {
            // Comparisons with not-a-number are false, so a filter such as score < threshold would
            // let one through; hence the explicit check on what comes back.
            EXPECT_FALSE(std::isnan(d.score));
            EXPECT_NE(d.part, Part::MaleChest);  // its class is not a number everywhere
        }
    }
}

}  // namespace
