// A list of engine threads that are joined together when the engine stops. Once the list is
// closed it starts nothing more, so no thread can slip in after the stop has taken the list.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class ThreadList {
  public:
    ThreadList() = default;
    ThreadList(const ThreadList&) = delete;
    ThreadList& operator=(const ThreadList&) = delete;
    // Threads still listed are let go rather than joined: only the last holder of the engine's
    // state destroys a list, and it may be one of the listed threads itself.
    ~ThreadList();

    // Starts `body` on a new thread and keeps the thread; an unexpected failure that leaves
    // `body` is logged as "panic" and ends the thread. Threads that have already finished are
    // joined on the way. False, and nothing started, once the list is closed.
    bool spawn(std::function<void()> body);
    // Keeps a thread started elsewhere. A closed list joins it at once instead and returns
    // false.
    bool adopt(std::thread thread);
    // Closes the list and joins every thread in the order they were added, then any that
    // was still being added meanwhile. A second call finds nothing left.
    void join_all();

    bool closed() const;
    // Threads kept and not yet joined.
    std::size_t size() const;

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;  // null for adopted threads
    };

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool closed_ = false;
};

}  // namespace engine
