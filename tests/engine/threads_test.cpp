// Engine thread lists: failures at a thread's top are reported, finished threads do not pile
// up, and a closed list starts nothing more.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "engine/thread_time.hpp"
#include "engine/threads.hpp"
#include "support/engine.hpp"

namespace {

TEST(ThreadListTest, AFailureEndsOnlyItsThreadAndIsLoggedAsAPanic) {
    testing_support::log_dir();
    engine::ThreadList list;
    std::atomic<int> ran{0};
    ASSERT_TRUE(list.spawn([] { throw std::runtime_error("thread failure"); }));
    ASSERT_TRUE(list.spawn([&] { ++ran; }));
    list.join_all();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(testing_support::logged("error.log", "Pixelshroud ran into an unexpected problem"));
}

TEST(ThreadListTest, FinishedThreadsAreJoinedAsNewOnesStart) {
    engine::ThreadList list;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(list.spawn([] {}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(list.size(), 100u);
    list.join_all();
}

TEST(ThreadListTest, AClosedListStartsNothingAndJoinsWhatItIsGiven) {
    engine::ThreadList list;
    list.join_all();
    EXPECT_TRUE(list.closed());
    std::atomic<bool> ran{false};
    EXPECT_FALSE(list.spawn([&] { ran = true; }));
    std::atomic<bool> adopted_done{false};
    EXPECT_FALSE(list.adopt(std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        adopted_done = true;
    })));
    EXPECT_TRUE(adopted_done.load());  // joined before adopt returned
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(list.size(), 0u);
    list.join_all();  // a second call finds nothing
}

TEST(ThreadTimeTest, WorkOnTheThreadRaisesItsProcessorTime) {
    const double start = engine::thread_cpu_ms();
    volatile std::uint64_t sink = 0;
    const auto wall_start = std::chrono::steady_clock::now();
    // Busy until the thread's clock moves (its resolution may be a whole timer tick).
    while (engine::thread_cpu_ms() <= start && std::chrono::steady_clock::now() - wall_start < std::chrono::seconds(5)) {
        for (int i = 0; i < 100000; ++i) sink = sink + static_cast<std::uint64_t>(i);
    }
    EXPECT_GT(engine::thread_cpu_ms(), start);
    // Another thread's clock does not count this thread's work.
    double other = 0;
    std::thread([&] { other = engine::thread_cpu_ms(); }).join();
    EXPECT_LT(other, engine::thread_cpu_ms());
}

}  // namespace
