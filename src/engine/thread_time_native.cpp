// The calling thread's processor time from the POSIX thread clock.
#include <time.h>

#include "engine/thread_time.hpp"

namespace engine {

double thread_cpu_ms() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0.0;
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace engine
