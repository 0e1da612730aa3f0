// Bounded waits for tests.
#include "support/bounded.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "support/undo.hpp"

namespace testing_support {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Checked before the clock, so a zero limit still tests once and a condition that comes
        // true during the last sleep still counts.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

void within(std::string_view what, const std::function<void()>& work, std::chrono::milliseconds limit) {
    std::packaged_task<void()> task(work);
    // Taken before the task moves into the thread, since the moved-from `task` no longer has a
    // shared state.
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %.*s did not return within %lld ms; ending the test program\n",
                     static_cast<int>(what.size()), what.data(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        // `runner` is still joinable here: joining it could hang, and destroying it would call
        // std::terminate.
        end_test_program(1);
    }
    runner.join();
    done.get();  // passes on a failure thrown by the work
}

}  // namespace testing_support
