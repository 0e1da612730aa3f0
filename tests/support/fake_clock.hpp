// A clock the test moves by hand, for the engine's tests and the benchmarks that run the engine
// on scripted time; it needs no test framework.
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
