// Repaint scheduling for the window loop.
#include "gui/schedule.hpp"

#include <algorithm>
#include <utility>

namespace gui {

Schedule::Schedule(std::function<void()> wake) : wake_(std::move(wake)) {}

// Set rather than added to, so a burst of input between passes still costs two passes, which
// begin_pass counts down.
void Schedule::input() { input_passes_ = 2; }

void Schedule::request() {
    // Stored before the wake, so that a loop woken by it already finds the pass due.
    requested_.store(true, std::memory_order_release);
    if (wake_) wake_();
}

void Schedule::request_after(Clock::time_point now, Clock::duration delay) {
    const auto at = now + std::max(delay, Clock::duration::zero());
    // The earliest deadline wins: with one pending in 500 ms, a request for 2 s changes nothing
    // and one for 100 ms replaces it.
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

void Schedule::animating() { animating_ = true; }

std::optional<Clock::time_point> Schedule::next_at() const {
    std::optional<Clock::time_point> at = deadline_;
    if (animating_) {
        const Clock::time_point frame = last_pass_ ? *last_pass_ + frame_interval : Clock::time_point::min();
        if (!at || frame < *at) at = frame;
    }
    return at;
}

bool Schedule::due(Clock::time_point now) const {
    if (requested_.load(std::memory_order_acquire) || input_passes_ > 0) return true;
    const auto at = next_at();
    return at && *at <= now;
}

std::optional<Clock::duration> Schedule::wait(Clock::time_point now) const {
    if (due(now)) return Clock::duration::zero();
    const auto at = next_at();
    if (!at) return std::nullopt;
    // Always positive, since due() has taken every time up to `now`, including the
    // time_point::min() of a first animation frame, which would overflow here.
    return *at - now;
}

std::optional<std::uint32_t> Schedule::wait_ms(Clock::time_point now) const {
    const auto left = wait(now);
    if (!left) return std::nullopt;
    // A wait of 16.667 ms becomes 17; cut to 16, the loop would wake before the pass is due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*left).count();
    // Waits beyond a day are capped: the loop looks again then, which costs nothing.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, 86'400'000));
}

void Schedule::begin_pass(Clock::time_point now) {
    requested_.store(false, std::memory_order_release);
    if (input_passes_ > 0) --input_passes_;
    animating_ = false;
    last_pass_ = now;
    // A deadline still ahead outlives a pass that input or an animation brought on earlier.
    if (deadline_ && *deadline_ <= now) deadline_.reset();
}

}  // namespace gui
