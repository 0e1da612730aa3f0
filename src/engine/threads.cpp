// Starting, keeping and joining engine threads.
#include "engine/threads.hpp"

#include <utility>

#include "log/panic.hpp"

namespace engine {

// Keeps threads in a list guarded by a mutex and joins them outside that lock, so a thread being
// waited for can still call back into the list. spawn also clears out entries whose done flag is
// set. join_all closes the list before it takes the entries, after which spawn starts nothing and
// adopt joins the caller's thread itself. The destructor detaches what is left, because destroying
// a joinable std::thread ends the process.
ThreadList::~ThreadList() {
    for (Entry& entry : entries_) {
        if (entry.thread.joinable()) entry.thread.detach();
    }
}

bool ThreadList::spawn(std::function<void()> body) {
    std::vector<Entry> finished;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        // Starting under the lock is what keeps a closed list from gaining a thread.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([body = std::move(body), done] {
            try {
                body();
            } catch (...) {
                logs::report_panic(std::current_exception());
            }
            done->store(true);
        });
        for (auto it = entries_.begin(); it != entries_.end();) {
            // Adopted threads have no flag, so they are passed over here and stay listed until
            // join_all.
            if (it->done && it->done->load()) {
                finished.push_back(std::move(*it));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        entries_.push_back({std::move(thread), std::move(done)});
    }
    // Each has at most its last instruction left to run.
    for (Entry& entry : finished) entry.thread.join();
    return true;
}

bool ThreadList::adopt(std::thread thread) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            entries_.push_back({std::move(thread), nullptr});
            return true;
        }
    }
    if (thread.joinable()) thread.join();
    return false;
}

void ThreadList::join_all() {
    for (;;) {
        std::vector<Entry> taken;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            // With closed_ set under this same lock nothing can be appended afterwards, so the
            // second pass finds the list empty and returns.
            taken = std::exchange(entries_, {});
        }
        if (taken.empty()) return;
        for (Entry& entry : taken) {
            if (entry.thread.joinable()) entry.thread.join();
        }
    }
}

bool ThreadList::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t ThreadList::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace engine
