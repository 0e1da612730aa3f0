// Repaint scheduling for the window loop.
#include "gui/schedule.hpp"

#include <algorithm>
#include <utility>

namespace gui {

Schedule::Schedule(std::function<void()> wake) : wake_(std::move(wake)) {}

void Schedule::input() { input_passes_ = 2; }

void Schedule::request() {
    requested_.store(true, std::memory_order_release);
    if (wake_) wake_();
}

void Schedule::request_after(Clock::time_point now, Clock::duration delay) {
    const auto at = now + std::max(delay, Clock::duration::zero());
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

void Schedule::animating() { animating_ = true; }

bool Schedule::due(Clock::time_point now) const {
    return requested_.load(std::memory_order_acquire) || input_passes_ > 0 || animating_ ||
           (deadline_ && *deadline_ <= now);
}

std::optional<Clock::duration> Schedule::wait(Clock::time_point now) const {
    if (due(now)) return Clock::duration::zero();
    if (!deadline_) return std::nullopt;
    return *deadline_ - now;
}

std::optional<std::uint32_t> Schedule::wait_ms(Clock::time_point now) const {
    const auto left = wait(now);
    if (!left) return std::nullopt;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*left).count();
    // Waits beyond a day are capped: the loop looks again then, which costs nothing.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, 86'400'000));
}

void Schedule::begin_pass(Clock::time_point now) {
    requested_.store(false, std::memory_order_release);
    if (input_passes_ > 0) --input_passes_;
    animating_ = false;
    if (deadline_ && *deadline_ <= now) deadline_.reset();
}

}  // namespace gui
