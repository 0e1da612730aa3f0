// The engine's monotonic time. Everything the engine schedules by the clock (balloon
// throttling, failure runs, automatic model reloads) reads it through `Clock`, so that tests
// can move time on without waiting.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace engine {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
  public:
    // The system's monotonic clock.
    Clock() = default;
    // Any other source of time; it is called from every engine thread.
    explicit Clock(std::function<Instant()> source) : source_(std::move(source)) {}

    Instant now() const { return source_ ? source_() : std::chrono::steady_clock::now(); }

  private:
    std::function<Instant()> source_;
};

// Whole seconds from `from` to `to`; 0 when `to` is earlier.
inline std::chrono::seconds whole_seconds(Instant from, Instant to) {
    if (to <= from) return std::chrono::seconds(0);
    return std::chrono::duration_cast<std::chrono::seconds>(to - from);
}

}  // namespace engine
