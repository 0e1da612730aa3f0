// The live settings snapshot and the interruptible sleep of every engine loop.
#include "engine/live.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace engine {

Live::Live(settings::Settings live, Clock clock)
    : clock(std::move(clock)), blocking(live.start_blocking), live_(std::move(live)) {}

settings::Settings Live::settings() const {
    std::shared_lock lock(settings_lock_);
    return live_;
}

void sleep_unless_stopped(std::uint64_t seconds, const Live& live, const std::atomic<bool>& flag) {
    using std::chrono::steady_clock;
    constexpr auto step = std::chrono::milliseconds(100);
    // Capped at about 31 years, which no wait needs, so the deadline cannot overflow.
    const auto wait = std::chrono::seconds(std::min<std::uint64_t>(seconds, 1'000'000'000));
    const steady_clock::time_point deadline = steady_clock::now() + wait;
    for (;;) {
        if (live.stop.load() || flag.load()) return;
        const auto now = steady_clock::now();
        if (now >= deadline) return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, step));
    }
}

}  // namespace engine
