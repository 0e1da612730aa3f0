// When the window's next pass is due: after input, on a request from any thread, one frame
// interval after the last pass while an animation runs, or at a deadline the last pass asked
// for. The window loop sleeps on its
// messages until then, so an idle window makes no passes between its deadlines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace gui {

using Clock = std::chrono::steady_clock;

// The time between the passes of an animation: one frame of a 60 Hz display.
inline constexpr Clock::duration frame_interval = std::chrono::microseconds(16'667);

class Schedule {
  public:
    // `wake` is called from whichever thread asks for a pass (`request`), so that a loop
    // sleeping on its messages looks at the schedule again; it may be empty.
    explicit Schedule(std::function<void()> wake = {});

    // Input arrived (pointer, keys, focus, size). Two passes follow: the toolkit shows the
    // result of an interaction (hover, press) one pass after it sees the input.
    void input();
    // A pass as soon as possible. Safe from any thread; wakes the loop.
    void request();
    // A pass no later than `delay` after `now` (negative delays count as zero). Kept until the
    // pass that it makes due has begun.
    void request_after(Clock::time_point now, Clock::duration delay);
    // An animation is in progress: the next pass follows one frame interval after the current
    // one began (at once before the first pass). Meant for the caller's frame function; holds
    // for one pass only, so an animation asks again in every pass until it ends.
    void animating();

    // Whether a pass is due at `now`.
    bool due(Clock::time_point now) const;
    // How long the loop may sleep from `now`: zero when a pass is due, none when nothing at
    // all is scheduled.
    std::optional<Clock::duration> wait(Clock::time_point now) const;
    // The wait in whole milliseconds, rounded up so that the loop never wakes early;
    // none means wait for messages only.
    std::optional<std::uint32_t> wait_ms(Clock::time_point now) const;

    // A pass begins at `now`: what made it due is used up. Requests made during the pass
    // (from its frame function or another thread) count for the next one.
    void begin_pass(Clock::time_point now);

  private:
    // The earliest of the deadline and the animation's next frame, if either is set.
    std::optional<Clock::time_point> next_at() const;

    std::function<void()> wake_;
    std::atomic<bool> requested_{false};
    int input_passes_ = 0;
    bool animating_ = false;
    std::optional<Clock::time_point> last_pass_;
    std::optional<Clock::time_point> deadline_;
};

}  // namespace gui
