// Catching the failure clocks up with paused time.
#include "engine/faults.hpp"

#include <algorithm>

namespace engine {
namespace {

// Shifts a run's start past the pause it overlaps: begun at 10 s, paused at 12 s, now 15 s gives
// 13 s, leaving 2 s counted.
void skip_pause(Failing& failing, Instant paused, Instant now) {
    if (!failing.since) return;
    const Instant later = std::max(*failing.since, paused);
    if (now > later) *failing.since += now - later;
}

}  // namespace

void Faults::catch_up(Instant now) {
    if (capture_paused) {
        skip_pause(capture, *capture_paused, now);
        // Without this the next call would add the same pause again.
        capture_paused = now;
    }
    if (work_paused) {
        skip_pause(read, *work_paused, now);
        skip_pause(scan, *work_paused, now);
        work_paused = now;
    }
}

}  // namespace engine
