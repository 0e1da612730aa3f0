// A duplicator's passes over a scripted graphics side: every outcome of the duplication calls,
// the copies each frame gets, the change test, the turning upright and the state kept between
// passes.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/codes.hpp"
#include "capture/duplicator.hpp"
#include "log/log.hpp"
#include "vision/resample/resample.hpp"

namespace {

namespace codes = capture::codes;
using capture::Buffers;
using capture::Grab;
using Bytes = std::vector<std::uint8_t>;

// Drives Duplicator::capture and read_half through a scripted Graphics, without a display or an
// adapter. A test queues result codes and frames in FakeGraphics, runs passes through Rig, and
// then checks the returned Grab or error, the copies in Buffers and the fake's call counters. An
// answer is used up by the call that takes it, so the order of the queues is the order of the
// passes, and what the duplicator keeps from one pass shapes the next. The last tests call the
// pure functions for turning, rotation codes and the layout message directly.
constexpr auto frame_time = std::chrono::nanoseconds(1'000'000'000 / 30);

// DXGI_MODE_ROTATION values.
constexpr std::uint32_t identity = 1;
constexpr std::uint32_t rotate90 = 2;

// An image whose every byte differs from its neighbours', so turns and copies show.
Bytes pattern(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0) {
    Bytes image(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return image;
}

Bytes uniform(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    return Bytes(std::size_t{width} * height * 4, value);
}

// One answer of AcquireNextFrame.
struct Frame {
    std::int32_t code = codes::ok;
    std::int64_t last_present = 1;
    bool resource = true;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;
};

Frame frame(std::uint32_t width, std::uint32_t height, Bytes pixels) {
    return Frame{codes::ok, 1, true, width, height, std::move(pixels)};
}
Frame answer(std::int32_t code) { return Frame{code, 0, false, 0, 0, {}}; }

// The graphics side as a script: queued answers, and a record of what the duplicator asked.
// The mip levels are box averages of the frame, as the adapter would make them.
class FakeGraphics final : public capture::Graphics {
  public:
    // Each call takes one code from the front, and an empty queue means success, so a test scripts
    // no more than the passes it cares about.
    std::deque<std::int32_t> duplicate_codes;  // then ok
    bool hand_back_duplication = true;
    std::uint32_t rotation = identity;
    std::deque<Frame> frames;                // then wait timeouts
    std::deque<std::int32_t> release_codes;  // then ok
    bool staging_fails = false;
    bool reduction_fails = false;
    bool reads_fail = false;

    // Calls are counted on entry, failed ones included, so the tests can tell a retry from a call
    // that was never made.
    int duplicates = 0;
    int acquires = 0;
    int releases = 0;
    int stagings_made = 0;
    int full_reads = 0;
    std::uint32_t last_timeout = 0;

    Duplicated duplicate() override {
        ++duplicates;
        const std::int32_t code = take(duplicate_codes, codes::ok);
        // Either a negative code or a missing object leaves the fake without a duplication. The
        // second case keeps its success code, so the duplicator has to look at the object as well
        // as at the code.
        if (code < 0 || !hand_back_duplication) return {code, false, 0};
        duplicating_ = true;
        return {code, true, rotation};
    }
    bool duplicating() const override { return duplicating_; }
    void drop_duplication() override { duplicating_ = false; }

    Acquired acquire(std::uint32_t timeout_ms) override {
        ++acquires;
        last_timeout = timeout_ms;
        if (frames.empty()) return {codes::wait_timeout, 0, false};
        // The frame is kept because the later reads and reduce work on it. A timeout returns
        // before this line and leaves the previous frame in place.
        current_ = std::move(frames.front());
        frames.pop_front();
        return {current_.code, current_.last_present, current_.resource};
    }
    core::Result<capture::FrameTexture> open_frame() override {
        return capture::FrameTexture{current_.width, current_.height, 87};
    }
    std::int32_t release_frame() override {
        ++releases;
        return take(release_codes, codes::ok);
    }

    bool has_staging() const override { return staging_; }
    bool has_reduction() const override { return reduction_; }
    core::Status make_staging() override {
        ++stagings_made;
        // Both flags fall before the attempt, so a refused staging texture leaves neither, and a
        // successful one still needs make_reduction after it.
        staging_ = false;
        reduction_ = false;
        // The context added last is the outermost message, which is what message() returns and the
        // tests compare.
        if (staging_fails)
            return core::fail(core::Error("refused").context("CreateTexture2D full staging"));
        staging_ = true;
        return {};
    }
    core::Status make_reduction() override {
        if (reduction_fails) return core::fail("no mip texture");
        reduction_ = true;
        return {};
    }
    core::Status read_full(std::uint32_t width, std::uint32_t height, Buffers& buffers) override {
        ++full_reads;
        if (reads_fail) return core::fail(core::Error("lost").context("Map staging"));
        // Checks the size asked for against the frame as delivered, so a duplicator that kept the
        // size of an earlier frame fails here.
        EXPECT_EQ(std::size_t{width} * height * 4, current_.pixels.size());
        buffers.full = current_.pixels;
        return {};
    }
    void reduce() override {
        // Level 1 is half the size and level 2 a quarter. Both stay in the fake until the next
        // reduce, even when another frame is acquired in between.
        vision::resample::downsample(current_.pixels, current_.width, current_.height, 2, level1_);
        vision::resample::downsample(current_.pixels, current_.width, current_.height, 4, level2_);
    }
    core::Status read_level(std::uint32_t level, std::uint32_t width, std::uint32_t height,
                            Bytes& out) override {
        if (reads_fail) return core::fail(core::Error("lost").context("Map staging"));
        out = level == 1 ? level1_ : level2_;
        EXPECT_EQ(std::size_t{width} * height * 4, out.size()) << "level " << level;
        return {};
    }

  private:
    static std::int32_t take(std::deque<std::int32_t>& queue, std::int32_t otherwise) {
        if (queue.empty()) return otherwise;
        const auto code = queue.front();
        queue.pop_front();
        return code;
    }

    bool duplicating_ = false;
    bool staging_ = false;
    bool reduction_ = false;
    Frame current_;
    Bytes level1_;
    Bytes level2_;
};

// A duplicator over a fake that the test keeps a hand on.
struct Rig {
    // Points into the object that the duplicator owns, so it is valid as long as the rig lives. It
    // must be declared before the duplicator: members are initialised in this order, and the
    // duplicator is built from this pointer.
    FakeGraphics* fake;
    capture::Duplicator duplicator;
    Buffers buffers;

    explicit Rig(std::size_t width = 8, std::size_t height = 8)
        : fake(new FakeGraphics),
          duplicator(std::unique_ptr<capture::Graphics>(fake), width, height) {}

    core::Result<Grab> pass(bool want_half = false, bool want_full = false) {
        return duplicator.capture(frame_time, want_half, want_full, buffers);
    }
};

// Turns both outcomes into text so that one EXPECT_EQ compares them and a failure prints the
// error. A bare Grab converts to a Result, which lets the expected value go through the same
// function.
std::string shown(const core::Result<Grab>& outcome) {
    if (!outcome) return "error " + outcome.error().text();
    return "grab " + std::to_string(static_cast<int>(*outcome));
}

// ---- one pass per result code ----

struct CodeCase {
    const char* label;
    std::int32_t duplicate_code;
    bool duplication_object;
    Frame acquired;
    std::int32_t release_code;
    // Grab values and errors are kept apart: blocked, interrupted and frameless passes are
    // ordinary results, and an error is for a failure the pass cannot explain that way.
    std::optional<Grab> grab;  // else an error with `error` outermost and `code` in its text
    const char* error;
    const char* code;
    int releases;
    bool duplicating_after;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.label; }

class PassCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(PassCodes, OutcomeAndDuplicationState) {
    const CodeCase& c = GetParam();
    Rig rig;
    // Each queue gets one entry although a case may never reach it. After a refused duplication,
    // for example, the frame stays queued and the release count must be 0.
    rig.fake->duplicate_codes = {c.duplicate_code};
    rig.fake->hand_back_duplication = c.duplication_object;
    rig.fake->frames = {c.acquired};
    rig.fake->release_codes = {c.release_code};

    const auto outcome = rig.pass();
    if (c.grab) {
        ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
        EXPECT_EQ(*outcome, *c.grab);
    } else {
        ASSERT_FALSE(outcome.has_value()) << shown(outcome);
        EXPECT_EQ(outcome.error().message(), c.error);
        EXPECT_NE(outcome.error().text().find(c.code), std::string::npos) << outcome.error().text();
    }
    EXPECT_EQ(rig.fake->releases, c.releases);
    EXPECT_EQ(rig.fake->duplicating(), c.duplicating_after);
}

// Used for several passes in a row, it also stands for a still screen: the second delivery has the
// same pixels and comes out as Unchanged.
const Frame good = frame(8, 8, pattern(8, 8));

// The last two columns follow rules. A frame acquired with success is released once, even when the
// pass then fails. A timeout, a pointer move or a missing resource keeps the duplication, while
// the other acquire failures here and every release failure drop it. A removed or reset device at
// release replaces the outcome, even an earlier error; another release failure leaves the outcome
// alone.
INSTANTIATE_TEST_SUITE_P(
    Duplicator, PassCodes,
    testing::Values(CodeCase{"FirstPassDuplicatesAndTakesAFrame", codes::ok, true, good, codes::ok,
                             Grab::Changed, "", "", 1, true},
                    CodeCase{"AccessDeniedIsBlocked", codes::access_denied, true, good, codes::ok,
                             Grab::Blocked, "", "", 0, false},
                    CodeCase{"DisconnectedSessionIsBlocked", codes::session_disconnected, true,
                             good, codes::ok, Grab::Blocked, "", "", 0, false},
                    CodeCase{"ModeChangeIsInterrupted", codes::mode_change, true, good, codes::ok,
                             Grab::Interrupted, "", "", 0, false},
                    CodeCase{"DuplicateOutputNotImplemented", codes::not_implemented, true, good,
                             codes::ok, std::nullopt, "DuplicateOutput", "(0x80004001)", 0, false},
                    CodeCase{"DuplicateOutputWithoutObject", codes::ok, false, good, codes::ok,
                             std::nullopt, "DuplicateOutput", "no output duplication", 0, false},
                    CodeCase{"WaitTimeoutIsNoFrame", codes::ok, true, answer(codes::wait_timeout),
                             codes::ok, Grab::NoFrame, "", "", 0, true},
                    CodeCase{"AccessLostIsInterrupted", codes::ok, true, answer(codes::access_lost),
                             codes::ok, Grab::Interrupted, "", "", 0, false},
                    CodeCase{"AcquireFailure", codes::ok, true, answer(codes::device_removed),
                             codes::ok, std::nullopt, "AcquireNextFrame", "(0x887A0005)", 0, false},
                    CodeCase{"PointerOnlyIsNoFrame", codes::ok, true,
                             Frame{codes::ok, 0, true, 8, 8, {}}, codes::ok, Grab::NoFrame, "", "",
                             1, true},
                    CodeCase{"FrameWithoutResource", codes::ok, true,
                             Frame{codes::ok, 5, false, 8, 8, {}}, codes::ok, std::nullopt,
                             "frame without resource", "", 1, true},
                    CodeCase{"ReleaseDeviceRemoved", codes::ok, true, good, codes::device_removed,
                             std::nullopt, "ReleaseFrame", "(0x887A0005)", 1, false},
                    CodeCase{"ReleaseDeviceReset", codes::ok, true, good, codes::device_reset,
                             std::nullopt, "ReleaseFrame", "(0x887A0007)", 1, false},
                    CodeCase{"ReleaseDeviceRemovedOverTheReadError", codes::ok, true,
                             Frame{codes::ok, 5, false, 8, 8, {}}, codes::device_removed,
                             std::nullopt, "ReleaseFrame", "(0x887A0005)", 1, false},
                    CodeCase{"OtherReleaseFailureKeepsTheOutcome", codes::ok, true, good,
                             codes::access_lost, Grab::Changed, "", "", 1, false}),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.label); });

TEST(Duplicator, WaitsTheFrameTimeInWholeMilliseconds) {
    struct Row {
        std::chrono::nanoseconds timeout;
        std::uint32_t ms;
    };
    // The fraction is dropped, not rounded: 41,666,666 ns waits 41 ms. No frame is queued, so the
    // pass ends in NoFrame, which is a value and not an error.
    for (const Row row : {Row{std::chrono::nanoseconds(1'000'000'000 / 30), 33},
                          Row{std::chrono::nanoseconds(1'000'000'000 / 24), 41},
                          Row{std::chrono::nanoseconds(-5), 0}}) {
        Rig rig;
        ASSERT_TRUE(rig.duplicator.capture(row.timeout, false, false, rig.buffers).has_value());
        EXPECT_EQ(rig.fake->last_timeout, row.ms);
    }
}

// ---- state kept between passes ----

TEST(Duplicator, AReleaseFailureMakesTheNextPassInterruptedAndTheOneAfterDuplicateAgain) {
    Rig rig;
    rig.fake->frames = {good, good};
    rig.fake->release_codes = {codes::access_lost};
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Changed));
    // The second pass reports the loss without touching the graphics side, so both counters below
    // still stand at 1 and the queued frame waits for the third pass.
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Interrupted));
    EXPECT_EQ(rig.fake->acquires, 1);
    EXPECT_EQ(rig.fake->duplicates, 1);
    // The frame is compared with the one from before the loss, so a new duplication alone does not
    // count as a change.
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Unchanged));
    EXPECT_EQ(rig.fake->duplicates, 2);
}

TEST(Duplicator, PointerOnlyFramesLeaveTheLastFrameInPlace) {
    Rig rig;
    rig.fake->frames = {frame(8, 8, pattern(8, 8)), Frame{codes::ok, 0, true, 8, 8, {}}};
    ASSERT_EQ(shown(rig.pass(true, true)), shown(Grab::ChangedHalf));
    const Buffers before = rig.buffers;
    const float ms = rig.duplicator.capture_ms();

    EXPECT_EQ(shown(rig.pass(true, true)), shown(Grab::NoFrame));
    EXPECT_EQ(rig.buffers.full, before.full);
    EXPECT_EQ(rig.buffers.half, before.half);
    EXPECT_EQ(rig.buffers.quarter, before.quarter);
    EXPECT_EQ(rig.duplicator.capture_ms(), ms);

    // Emptied so that the half-size copy has to be made again. The fake's current frame is now the
    // pointer-only one without pixels, so the result must come from what the earlier frame left
    // behind.
    rig.buffers.half.clear();
    auto read = rig.duplicator.read_half(rig.buffers);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_TRUE(*read);
    EXPECT_EQ(rig.buffers.half, before.half);
}

TEST(Duplicator, SlowDriftIsMeasuredAgainstTheLastChangedFrame) {
    Rig rig;
    // A difference of 1 is tolerated and 2 is not. 11 is close to 10; 12 is 2 away from 10, the
    // last changed frame, and counts; the final 11 is 1 away from 12. Measured against the frame
    // just before, 12 would pass as unchanged and a slow fade would go unnoticed.
    rig.fake->frames = {frame(8, 8, uniform(8, 8, 10)), frame(8, 8, uniform(8, 8, 11)),
                        frame(8, 8, uniform(8, 8, 12)), frame(8, 8, uniform(8, 8, 11))};
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Changed));
    EXPECT_EQ(shown(rig.pass(true)), shown(Grab::Unchanged));
    EXPECT_TRUE(rig.buffers.half.empty()) << "an unchanged frame makes no half-size copy";
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Changed));
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Unchanged));
}

TEST(Duplicator, APortraitDisplayGivesUprightCopies) {
    Rig rig(1080, 1920);
    rig.fake->rotation = rotate90;
    // The frame arrives in the panel's own orientation, 1920 × 1080, while the duplicator was made
    // for the upright 1080 × 1920.
    const Bytes image = pattern(1920, 1080);
    rig.fake->frames = {frame(1920, 1080, image)};
    ASSERT_EQ(shown(rig.pass(true, true)), shown(Grab::ChangedHalf));
    EXPECT_EQ(rig.duplicator.width(), 1080u);
    EXPECT_EQ(rig.duplicator.height(), 1920u);
    EXPECT_EQ(rig.buffers.quarter.size(), std::size_t{270} * 480 * 4);
    EXPECT_EQ(rig.buffers.half.size(), std::size_t{540} * 960 * 4);
    ASSERT_EQ(rig.buffers.full.size(), image.size());
    // A quarter turn clockwise: the top row of the upright frame is the left column of the
    // delivered one, read from the bottom.
    const auto pixel = [](const Bytes& bytes, std::size_t width, std::size_t x, std::size_t y) {
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4),
                     bytes.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4 + 4));
    };
    EXPECT_EQ(pixel(rig.buffers.full, 1080, 0, 0), pixel(image, 1920, 0, 1079));
    EXPECT_EQ(pixel(rig.buffers.full, 1080, 1079, 0), pixel(image, 1920, 0, 0));
    // Upright (x, y) comes from delivered (y, 1079 - x), so (5, 7) is read at (7, 1074).
    EXPECT_EQ(pixel(rig.buffers.full, 1080, 5, 7), pixel(image, 1920, 7, 1074));
}

TEST(Duplicator, ANewFrameSizeRemakesTheTexturesAndFallsBackToTheProcessor) {
    Rig rig;
    rig.fake->frames = {frame(8, 8, pattern(8, 8)), frame(8, 8, pattern(8, 8, 3)),
                        frame(16, 8, pattern(16, 8))};
    ASSERT_EQ(shown(rig.pass()), shown(Grab::Changed));
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Changed));
    EXPECT_EQ(rig.fake->stagings_made, 1);
    EXPECT_EQ(rig.fake->full_reads, 0) << "the adapter reduces; no full frame was asked for";

    // Set after two good passes, so it takes effect when the 16-pixel frame forces new textures.
    // The quarter-size copy then has to be reduced from a full frame, which explains the one full
    // read below.
    rig.fake->reduction_fails = true;
    ASSERT_EQ(shown(rig.pass()), shown(Grab::Changed));
    EXPECT_EQ(rig.fake->stagings_made, 2);
    EXPECT_EQ(rig.fake->full_reads, 1);
    Bytes expected;
    vision::resample::downsample(pattern(16, 8), 16, 8, 4, expected);
    EXPECT_EQ(rig.buffers.quarter, expected);
    EXPECT_EQ(rig.duplicator.width(), 16u);
    // The scope went through the log's once-a-run gate.
    EXPECT_FALSE(logs::first_time("error", "capture.gpu_downscale_unavailable"));
}

TEST(Duplicator, AFailedStagingTextureFailsThePassAndIsTriedAgain) {
    Rig rig;
    rig.fake->staging_fails = true;
    rig.fake->frames = {good, good};
    const auto failed = rig.pass();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "CreateTexture2D full staging");
    // The frame had been acquired before the texture was refused, so it still has to be given
    // back; otherwise the next acquire would find it held.
    EXPECT_EQ(rig.fake->releases, 1);
    rig.fake->staging_fails = false;
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Changed));
    EXPECT_EQ(rig.fake->stagings_made, 2);
}

TEST(Duplicator, BlockedPassesKeepTheTextures) {
    Rig rig;
    rig.fake->frames = {good, answer(codes::access_lost), good};
    ASSERT_EQ(shown(rig.pass()), shown(Grab::Changed));
    ASSERT_EQ(shown(rig.pass()), shown(Grab::Interrupted));
    // Queued after the first two passes, so the refusals meet the attempts to duplicate again. No
    // frame is taken while blocked, and the last good one waits for the fifth pass.
    rig.fake->duplicate_codes = {codes::access_denied, codes::access_denied};
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Blocked));
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Blocked));
    // Unchanged shows that the comparison frame outlived the interruption and both refusals, along
    // with the textures.
    EXPECT_EQ(shown(rig.pass()), shown(Grab::Unchanged));
    EXPECT_EQ(rig.fake->stagings_made, 1);
}

TEST(Duplicator, AFailedReadReleasesTheFrameAndLeavesNoFrameToReadHalfOf) {
    Rig rig;
    rig.fake->frames = {good, frame(8, 8, pattern(8, 8, 1))};
    ASSERT_EQ(shown(rig.pass()), shown(Grab::Changed));
    rig.fake->reads_fail = true;
    const auto failed = rig.pass();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "Map staging");
    EXPECT_EQ(rig.fake->releases, 2);
    // Reads work again from here, so the false below comes from the duplicator having dropped its
    // frame and not from another failed read.
    rig.fake->reads_fail = false;
    auto read = rig.duplicator.read_half(rig.buffers);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(*read);
}

TEST(Duplicator, AnUnchangedFrameNeverHandsOutAnOlderFullFrame) {
    Rig rig;
    const Bytes a = pattern(8, 8, 0);
    const Bytes b = pattern(8, 8, 100);
    rig.fake->frames = {frame(8, 8, a), frame(8, 8, b), frame(8, 8, b), frame(8, 8, b)};
    ASSERT_EQ(shown(rig.pass(false, true)), shown(Grab::Changed));
    EXPECT_EQ(rig.buffers.full, a);
    // The full frame is not wanted here, so a copy of `a` left in the buffers from the first pass
    // is out of date once this pass reports a change.
    ASSERT_EQ(shown(rig.pass(false, false)), shown(Grab::Changed));
    // Nothing changed, yet the full copy is wanted and does not belong to the current frame, so it
    // has to be read now. The next pass finds it current and skips the read.
    ASSERT_EQ(shown(rig.pass(false, true)), shown(Grab::Unchanged));
    EXPECT_EQ(rig.buffers.full, b);
    const int reads = rig.fake->full_reads;
    ASSERT_EQ(shown(rig.pass(false, true)), shown(Grab::Unchanged));
    EXPECT_EQ(rig.fake->full_reads, reads) << "a current full frame is not read again";
}

TEST(Duplicator, ReadHalfBetweenFrames) {
    struct Row {
        const char* label;
        bool reduction_fails;
        bool clear_full;
        bool read;
    };
    // With the adapter the half size comes from the mip level. Without it the full copy in the
    // caller's buffers is the source, and once that is cleared the answer is false, not an error.
    for (const Row row : {Row{"adapter", false, false, true}, Row{"processor", true, false, true},
                          Row{"processor without the full frame", true, true, false}}) {
        Rig rig;
        rig.fake->reduction_fails = row.reduction_fails;
        rig.fake->frames = {frame(8, 4, pattern(8, 4))};
        // Asked before the first pass, when there is no frame to reduce: the call succeeds and
        // says that nothing was read.
        auto before = rig.duplicator.read_half(rig.buffers);
        ASSERT_TRUE(before.has_value());
        EXPECT_FALSE(*before) << row.label << ": no frame yet";

        ASSERT_EQ(shown(rig.pass()), shown(Grab::Changed)) << row.label;
        if (row.clear_full) rig.buffers.full.clear();
        auto read = rig.duplicator.read_half(rig.buffers);
        ASSERT_TRUE(read.has_value()) << row.label;
        EXPECT_EQ(*read, row.read) << row.label;
        if (row.read) {
            Bytes expected;
            vision::resample::downsample(pattern(8, 4), 8, 4, 2, expected);
            EXPECT_EQ(rig.buffers.half, expected) << row.label;
        }
    }
}

// ---- pure pieces ----

TEST(Duplicator, TurnsImagesUprightForEveryRotation) {
    // Pixel n of an image made of `numbers` has the bytes n, n + 10, n + 20, n + 30.
    const auto image = [](std::initializer_list<std::uint8_t> numbers) {
        Bytes bytes;
        for (const std::uint8_t n : numbers) {
            bytes.insert(bytes.end(),
                         {n, std::uint8_t(n + 10), std::uint8_t(n + 20), std::uint8_t(n + 30)});
        }
        return bytes;
    };
    // 0 1 2
    // 3 4 5
    const Bytes source = image({0, 1, 2, 3, 4, 5});
    struct Row {
        const char* label;
        std::int32_t turns;
        Bytes expected;
    };
    // The odd turns give an image 2 wide and 3 high. Clockwise, its rows are 3 0, 4 1 and 5 2: the
    // left column read from the bottom becomes the top row.
    for (const Row& row : {Row{"none", 0, image({0, 1, 2, 3, 4, 5})},
                           Row{"quarter clockwise", 1, image({3, 0, 4, 1, 5, 2})},
                           Row{"half", 2, image({5, 4, 3, 2, 1, 0})},
                           Row{"quarter counter-clockwise", 3, image({2, 5, 1, 4, 0, 3})}}) {
        Bytes out;
        capture::turn(source, 3, 2, row.turns, out);
        EXPECT_EQ(out, row.expected) << row.label;
    }
}

TEST(Duplicator, RotationsOfTheDuplicationDescription) {
    // DXGI_MODE_ROTATION: unspecified, identity, 90, 180, 270.
    const std::int32_t turns[] = {0, 0, 1, 2, 3};
    for (std::uint32_t rotation = 0; rotation < 5; ++rotation) {
        EXPECT_EQ(capture::quarter_turns(rotation), turns[rotation]) << rotation;
    }
}

TEST(Duplicator, LayoutChangeMessage) {
    // Raw strings keep the backslashes of the device name as they are. The whole text is compared,
    // so the spacing and the order left, top, right, bottom are part of what is fixed.
    EXPECT_EQ(capture::layout_changed(0, 1, R"(\\.\DISPLAY3)", capture::Rect{1920, 0, 3840, 1080}),
              R"(monitor layout changed: output 0/1 is now \\.\DISPLAY3 at )"
              "RECT { left: 1920, top: 0, right: 3840, bottom: 1080 }");
}

}  // namespace
