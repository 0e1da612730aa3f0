// An engine clock that only the test moves, for tests of the engine's loops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/clock.hpp"

namespace testing_support {

// Starts far from the clock's epoch, so that times before "now" exist.
class FakeClock {
  public:
    engine::Clock clock() const {
        return engine::Clock([ns = ns_] { return engine::Instant(std::chrono::hours(1000)) + engine::Duration(ns->load()); });
    }
    engine::Instant now() const { return clock().now(); }
    void advance(engine::Duration by) { ns_->fetch_add(by.count()); }

  private:
    std::shared_ptr<std::atomic<std::int64_t>> ns_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace testing_support
