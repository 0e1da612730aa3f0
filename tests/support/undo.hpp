// What a test changed outside its own process (a folder it made, a registry value it set aside,
// a program it started) is undone when the test is done with it, and also when the test
// program has to end at once (a wait that never returned, a call into another process that
// hung), where no destructor runs: every such change is registered here by its owner until it
// is undone.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace testing_support {

namespace undo_detail {

struct Pending {
    std::mutex mutex;
    // The actions in the order they were registered, each with its owner.
    std::map<unsigned long long, std::pair<const void*, std::function<void()>>> actions;
    unsigned long long next = 0;
};

inline Pending& pending() {
    static Pending p;
    return p;
}

}  // namespace undo_detail

// Registers what undoes a change `owner` made; undo_now(owner) or end_test_program runs it.
inline void undo_later(const void* owner, std::function<void()> action) {
    auto& p = undo_detail::pending();
    std::lock_guard lock(p.mutex);
    p.actions.emplace(p.next++, std::pair{owner, std::move(action)});
}

// Runs, the latest first, and forgets the actions `owner` registered that have not run yet.
inline void undo_now(const void* owner) {
    std::vector<std::function<void()>> due;
    {
        auto& p = undo_detail::pending();
        std::lock_guard lock(p.mutex);
        for (auto it = p.actions.begin(); it != p.actions.end();) {
            if (it->second.first == owner) {
                due.push_back(std::move(it->second.second));
                it = p.actions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto it = due.rbegin(); it != due.rend(); ++it) (*it)();
}

// Runs, the latest first, and forgets every action still registered: what lives until the
// process ends (a folder made once for a whole test suite) is undone when the tests are done.
inline void undo_all() {
    std::vector<std::function<void()>> due;
    {
        auto& p = undo_detail::pending();
        std::lock_guard lock(p.mutex);
        for (auto& [order, action] : p.actions) due.push_back(std::move(action.second));
        p.actions.clear();
    }
    for (auto it = due.rbegin(); it != due.rend(); ++it) (*it)();
}

// Ends the test program at once with `code`, after running every action still registered, the
// latest first (so a started program ends before its folder is removed). From here on no
// other thread's undo_later or undo_now returns: a test that goes on meanwhile cannot reach the
// end of the program with another exit code.
[[noreturn]] inline void end_test_program(int code) {
    auto& p = undo_detail::pending();
    p.mutex.lock();
    for (auto it = p.actions.rbegin(); it != p.actions.rend(); ++it) it->second.second();
    std::fflush(nullptr);
    std::_Exit(code);
}

// An undo held by this object: run when it ends, unless end_test_program ran it first.
class Undo {
  public:
    explicit Undo(std::function<void()> action) { undo_later(this, std::move(action)); }
    ~Undo() { undo_now(this); }
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;
};

}  // namespace testing_support
