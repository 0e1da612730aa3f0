// The calling thread's processor time from GetThreadTimes, kernel plus user.
#include "core/win.hpp"
#include "engine/thread_time.hpp"

namespace engine {
namespace {

double hundred_ns(const FILETIME& time) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<double>(ticks);
}

}  // namespace

double thread_cpu_ms() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
    return (hundred_ns(kernel) + hundred_ns(user)) / 10000.0;
}

}  // namespace engine
