// The engine handle: manual reloads only after a successful boot, and the stop that joins the
// engine's threads, the threads they started and the automatic reloads, and starts no more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/engine.hpp"
#include "engine/models.hpp"
#include "support/bounded.hpp"
#include "support/engine.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeClock;

// Threads of the test that have begun waiting for the stop.
std::atomic<int> waiting{0};

// Waits for the engine's stop flag as every engine loop does.
void until_stopped(const engine::Shared& shared) {
    ++waiting;
    while (!shared.stop.load()) std::this_thread::sleep_for(1ms);
}

TEST(EngineTest, ManualReloadsStartOnlyAfterABootSucceeded) {
    testing_support::log_dir();
    FakeClock clock;
    const auto engine = engine::Engine::create(testing_support::make_shared_state(clock));
    std::atomic<int> loads{0};
    const engine::Load load = [&](engine::Shared& shared, bool gpu) -> core::Result<std::string> {
        ++loads;
        shared.loaded_gpu.set(gpu);
        return std::string("CPU");
    };
    engine->reload_with(load);
    EXPECT_EQ(engine->threads.size(), 0u);
    engine->shared->booted.store(true);
    engine->reload_with(load);
    EXPECT_EQ(engine->threads.size(), 1u);
    EXPECT_TRUE(testing_support::eventually(
        [&] { return engine->shared->detection.get().kind == engine::DetectionState::Kind::Ready; }))
        << "the manual reload never published Ready";
    testing_support::within("Engine::stop", [&] { engine->stop(); });
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(engine->shared->detection.get(), engine::DetectionState::ready("CPU"));
}

TEST(EngineTest, StopJoinsEveryEngineThreadAndStartsNoMore) {
    testing_support::log_dir();
    FakeClock clock;
    const auto engine = engine::Engine::create(testing_support::make_shared_state(clock));
    const std::shared_ptr<engine::Shared> shared = engine->shared;
    shared->booted.store(true);
    waiting = 0;
    std::atomic<int> ended{0};
    std::atomic<bool> watcher_ended{false};

    // A boot-like thread that, on its way out, starts a watcher-like thread in the shared
    // list, which then waits for the stop itself.
    engine->threads.spawn([shared, &ended, &watcher_ended] {
        until_stopped(*shared);
        shared->threads.adopt(std::thread([shared, &watcher_ended] {
            until_stopped(*shared);
            watcher_ended = true;
        }));
        ++ended;
    });
    // A manual reload whose load runs until the stop.
    engine->reload_with([&ended](engine::Shared& s, bool gpu) -> core::Result<std::string> {
        until_stopped(s);
        s.loaded_gpu.set(gpu);
        ++ended;
        return std::string("CPU");
    });
    // An automatic reload that runs until the stop.
    shared->reloads.spawn([shared, &ended] {
        until_stopped(*shared);
        ++ended;
    });

    // Every thread is running before the stop comes.
    EXPECT_TRUE(testing_support::eventually([] { return waiting.load() >= 3; })) << waiting.load() << " threads running";
    testing_support::within("Engine::stop", [&] { engine->stop(); });
    EXPECT_EQ(ended.load(), 3);
    EXPECT_TRUE(watcher_ended.load());
    EXPECT_EQ(engine->threads.size() + shared->threads.size() + shared->reloads.size(), 0u);

    // Nothing starts once stopped, and a second stop finds nothing left.
    engine->reload_models();
    EXPECT_FALSE(engine::start_auto_reload(shared, "scan failed"));
    EXPECT_EQ(engine->threads.size() + shared->reloads.size(), 0u);
    engine->stop();
}

}  // namespace
