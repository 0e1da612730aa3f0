// The part of the engine's shared state that the loops beside the engine read: the live
// settings behind their read-write lock, the clock, and the censoring and stop flags. The
// sound thread and the screen filters take only this, so they do not bring the detection
// models (and with them the detection runtime) along.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "engine/clock.hpp"
#include "settings/settings.hpp"

namespace engine {

struct Live {
    // `live` becomes the live settings; blocking starts as its start_blocking.
    explicit Live(settings::Settings live, Clock clock = {});
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

    // A copy of the live settings, taken under the read lock.
    settings::Settings settings() const;
    // Runs `f` on the live settings under the read lock (to compare without copying).
    template <typename F>
    decltype(auto) read_settings(F&& f) const {
        std::shared_lock lock(settings_lock_);
        return std::forward<F>(f)(std::as_const(live_));
    }
    // Runs `f` on the live settings under the write lock (the settings window's commit). It
    // does not raise the engine's settings revision, which counts only the engine's own
    // changes.
    template <typename F>
    decltype(auto) write_settings(F&& f) {
        std::unique_lock lock(settings_lock_);
        return std::forward<F>(f)(live_);
    }

    const Clock clock;  // set once at construction
    std::atomic<bool> blocking;  // censoring on
    std::atomic<bool> stop{false};

  protected:
    mutable std::shared_mutex settings_lock_;
    settings::Settings live_;
};

// Waits `seconds` whole seconds, in steps of at most 100 ms, returning early once the
// engine's stop flag or `flag` is set.
void sleep_unless_stopped(std::uint64_t seconds, const Live& live, const std::atomic<bool>& flag);

}  // namespace engine
