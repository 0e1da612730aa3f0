// The detector thread through the synthetic models: jobs answered with their buffers and
// timings, failed scans that start an automatic reload on schedule, and the thread's end.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "engine/detector.hpp"
#include "engine/models.hpp"
#include "support/bounded.hpp"
#include "support/models_fixture.hpp"
#include "support/screen.hpp"

namespace {

using namespace std::chrono_literals;
using engine::Stage;
using testing_support::FakeClock;

// One square of 1280: a red 64-pixel block on the 32-pixel grid of the half level is one
// Chest of score 1 for the synthetic body-part model.
constexpr std::size_t side = 1280;

engine::ScanJob job(std::uint64_t frame, bool usable = true) {
    testing_support::Screen screen(side, side);
    screen.paint(128, 192, 64, 64, testing_support::red);
    screen.levels();
    engine::ScanJob job;
    const auto levels = screen.sources();
    if (usable) {
        job.half.assign(levels[0].pixels.begin(), levels[0].pixels.end());
        job.quarter.assign(levels[1].pixels.begin(), levels[1].pixels.end());
    }
    job.request.parts = {vision::parts::Part::Chest};
    job.request.min_score = 0.5f;
    job.width = side;
    job.height = side;
    job.frame = frame;
    return job;
}

// One display's frame-loop ends of the two channels, with its detector running.
class Display {
  public:
    explicit Display(const std::shared_ptr<engine::Shared>& shared) {
        auto [job_sender, job_receiver] = engine::job_channel();
        auto [result_sender, result_receiver] = engine::result_channel();
        jobs_.emplace(std::move(job_sender));
        results_.emplace(std::move(result_receiver));
        thread_ = std::thread(engine::detector, std::move(job_receiver), std::move(result_sender), shared);
    }
    ~Display() {
        close();
        join();
    }

    engine::ScanResult scan(engine::ScanJob j) {
        EXPECT_EQ(jobs_->try_send(std::move(j)), core::SendStatus::sent);
        std::optional<engine::ScanResult> result;
        testing_support::within("waiting for the detector's answer", [&] { result = results_->recv(); });
        if (!result) {
            ADD_FAILURE() << "the detector ended";
            return {};
        }
        return std::move(*result);
    }
    core::SendStatus send(engine::ScanJob j) { return jobs_->try_send(std::move(j)); }
    void close() { jobs_.reset(); }
    void drop_results() { results_.reset(); }
    void join() {
        if (thread_.joinable()) testing_support::within("the detector thread's end", [&] { thread_.join(); });
    }
    std::optional<engine::ResultReceiver>& results() { return results_; }

  private:
    std::optional<engine::JobSender> jobs_;
    std::optional<engine::ResultReceiver> results_;
    std::thread thread_;
};

class DetectorTest : public testing_support::ModelsFixture {};

TEST_F(DetectorTest, JobsWithoutModelsFailUntilTheAutomaticReloadLoadsThem) {
    Display display(shared_);
    const engine::ScanJob sent = job(1);
    engine::ScanResult first = display.scan(sent);
    ASSERT_FALSE(first.result);
    EXPECT_EQ(first.result.error().text(), "models are still loading");
    EXPECT_EQ(first.frame, 1u);
    EXPECT_EQ(first.half, sent.half);
    EXPECT_EQ(first.quarter, sent.quarter);
    for (const Stage stage : {Stage::scan, Stage::model_wait, Stage::nudenet_prep, Stage::nudenet_infer, Stage::scan_cpu}) {
        EXPECT_EQ(first.profile.count(stage), 1u);
    }
    for (const Stage stage : {Stage::capture_copy, Stage::pyramid, Stage::track, Stage::render, Stage::submit_copy,
                              Stage::loop_cpu}) {
        EXPECT_EQ(first.profile.count(stage), 0u);
    }

    clock_.advance(4900ms);
    EXPECT_FALSE(display.scan(job(2)).result);
    EXPECT_EQ(shared_->auto_reloads.load(), 0u);
    EXPECT_EQ(shared_->reloads.size(), 0u);

    clock_.advance(100ms);  // failing for 5 s now
    EXPECT_FALSE(display.scan(job(3)).result);
    EXPECT_EQ(shared_->auto_reloads.load(), 1u);
    EXPECT_EQ(shared_->last_auto_reload.get(), clock_.now());
    shared_->reloads.join_all();  // waits for the reload
    EXPECT_TRUE(shared_->models.lock()->has_value());
    EXPECT_EQ(shared_->detection.get(), engine::DetectionState::loading());  // not the reload's to change
    EXPECT_TRUE(testing_support::logged("events.log",
                                        "Detection stopped working and is reloading (try 1, GPU acceleration off)"));

    const engine::ScanResult found = display.scan(job(4));
    ASSERT_TRUE(found.result) << found.result.error().text();
    ASSERT_EQ(found.result->detections.size(), 1u);
    EXPECT_EQ(found.result->detections[0].part, vision::parts::Part::Chest);
    EXPECT_EQ(found.frame, 4u);
    EXPECT_GE(found.squares, 1u);
    EXPECT_EQ(shared_->auto_reloads.load(), 0u);
}

// The quit comes while scans keep failing: the last scan after the stop flag finds a reload
// due by the clock, and starts none, so the stop waits for no load.
TEST_F(DetectorTest, AScanAfterTheStopFlagStartsNoReload) {
    Display display(shared_);
    EXPECT_FALSE(display.scan(job(1)).result);
    clock_.advance(30s);
    shared_->stop.store(true);
    EXPECT_FALSE(display.scan(job(2)).result);
    EXPECT_EQ(shared_->reloads.size(), 0u);
    EXPECT_EQ(shared_->auto_reloads.load(), 0u);
    EXPECT_EQ(shared_->last_auto_reload.get(), std::nullopt);
}

TEST_F(DetectorTest, EachDisplayKeepsItsOwnRunOfFailures) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    Display failing(shared_);
    Display working(shared_);
    EXPECT_FALSE(failing.scan(job(1, false)).result);  // empty buffers cannot be scanned
    clock_.advance(3s);
    EXPECT_TRUE(working.scan(job(1)).result);
    clock_.advance(2s);
    EXPECT_FALSE(failing.scan(job(2, false)).result);
    // The other display's success did not end this display's five seconds of failures.
    EXPECT_EQ(shared_->auto_reloads.load(), 1u);
    shared_->reloads.join_all();
}

TEST_F(DetectorTest, TheDetectorAnswersWhatIsQueuedAndEndsWhenTheJobChannelCloses) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    Display display(shared_);
    ASSERT_EQ(display.send(job(7)), core::SendStatus::sent);
    display.close();
    display.join();
    engine::ScanResult result;
    ASSERT_EQ(display.results()->try_recv(result), core::RecvStatus::received);
    EXPECT_EQ(result.frame, 7u);
    EXPECT_TRUE(result.result);
    EXPECT_EQ(display.results()->try_recv(result), core::RecvStatus::disconnected);
}

TEST_F(DetectorTest, TheDetectorEndsWhenTheFrameLoopHasGone) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    Display display(shared_);
    display.drop_results();
    // The job is scanned, its result cannot be delivered, and the thread ends although the
    // job channel is still open.
    ASSERT_EQ(display.send(job(1)), core::SendStatus::sent);
    display.join();
}

TEST(ReloadScheduleTest, ReloadsWaitFiveSecondsOfFailuresAndThenADoublingInterval) {
    struct Case {
        const char* name;
        std::uint32_t reloads;                      // counted since the last successful scan
        std::optional<std::chrono::seconds> since;  // the last automatic reload
        engine::Duration failing;
        bool reload_running;
        bool due;
    };
    const Case cases[] = {
        {"failing 4.9 s", 0, std::nullopt, 4900ms, false, false},
        {"failing 5 s, no reload yet", 0, std::nullopt, 5s, false, true},
        {"another reload is running", 0, std::nullopt, 30s, true, false},
        {"two counted, 239 s since the last", 2, 239s, 30s, false, false},
        {"two counted, 240 s since the last", 2, 240s, 30s, false, true},
        {"none counted after a success, 59 s", 0, 59s, 30s, false, false},
        {"none counted after a success, 60 s", 0, 60s, 30s, false, true},
        {"many counted, 1919 s", 9, 1919s, 30s, false, false},
        {"many counted, 1920 s", 9, 1920s, 30s, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        clock.advance(1h);
        const auto shared = testing_support::make_shared_state(clock);
        const engine::Instant now = clock.now();
        shared->auto_reloads.store(c.reloads);
        if (c.since) shared->last_auto_reload.set(now - *c.since);
        const auto last = shared->last_auto_reload.get();
        std::unique_lock running(shared->reload_lock, std::defer_lock);
        if (c.reload_running) running.lock();
        // The trigger is tried from another thread, as a detector would.
        bool due = false;
        std::thread([&] { due = engine::reload_due(*shared, now - c.failing, now); }).join();
        EXPECT_EQ(due, c.due);
        EXPECT_EQ(shared->auto_reloads.load(), c.reloads + (c.due ? 1 : 0));
        EXPECT_EQ(shared->last_auto_reload.get(), c.due ? std::optional(now) : last);
    }
}

}  // namespace
