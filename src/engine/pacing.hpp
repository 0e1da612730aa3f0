// The numbers that pace a display's frame loop: the speed level of each pass, the frame
// time, the shortest time between two scan jobs, and the smoothed scan timings they rest on.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/clock.hpp"
#include "engine/profile.hpp"
#include "settings/settings.hpp"

namespace pacing {

using engine::Duration;

// One run of a frame loop's view of how long detection takes; both absent at the start.
struct Smoothed {
    std::optional<Duration> scan;        // from the detector taking a job to its result
    std::optional<Duration> per_square;  // per square of the frame, face reading left out
};

// A duration of that many seconds, to the nanosecond (0 for a negative or NaN count).
Duration from_seconds(double seconds);
double seconds(Duration duration);

// The level of this pass: Low when the models run on the processor; else the profile's
// speed, or with auto_speed on, the level the smoothed per-square time gives from the
// previous level (the previous level itself until a scan has been timed).
settings::Speed level(bool cpu_fallback, const settings::Profile& profile, settings::Speed previous,
                      const Smoothed& smoothed);

// 1/24 s at Low, 1/30 s at Medium and High.
Duration frame_time(settings::Speed level);
// The frame time in whole milliseconds, the capture's wait for a new frame: 41 or 33.
std::uint32_t capture_timeout_ms(settings::Speed level);
// The shortest scan interval of a level: 1/4, 1/8 or 1/15 s.
Duration scan_floor(settings::Speed level);
// The larger of 1.25 times the smoothed scan time and the level's floor.
Duration scan_interval(settings::Speed level, const Smoothed& smoothed);

// Takes one successful scan result's timings into the smoothed values: 0.7 of the old value
// plus 0.3 of the new sample, or the sample alone the first time.
void smooth(Smoothed& smoothed, const engine::Profile& sample, std::uint64_t squares, double face_ms);

}  // namespace pacing
