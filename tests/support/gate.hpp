// A gate that threads of a test wait at until the test opens it, once.
//
// Tests use this in place of std::latch: in the standard library of the Windows build, a
// latch's wait can miss the count_down that comes while it is going to sleep, and then sleeps
// forever (seen under load as a join that never returned).
#pragma once

#include <condition_variable>
#include <mutex>

namespace testing_support {

class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace testing_support
