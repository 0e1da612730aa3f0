// Speed levels, frame and scan times, and the smoothing of scan timings.
#include "engine/pacing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace pacing {
namespace {

using settings::Speed;

struct Thresholds {
    double high;    // High at or below this many ms per square
    double medium;  // else Medium at or below this
};

// By the previous level. The rows overlap, so a level is kept until the time has moved
// clearly past its bounds.
constexpr std::array<Thresholds, 3> thresholds{{
    {70, 130},  // from Low
    {50, 170},  // from Medium
    {90, 150},  // from High
}};

std::size_t row(Speed level) { return static_cast<std::size_t>(level); }

Duration scaled(Duration duration, double factor) { return from_seconds(seconds(duration) * factor); }

}  // namespace

Duration from_seconds(double s) {
    if (!(s > 0)) return Duration(0);
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

double seconds(Duration duration) { return std::chrono::duration<double>(duration).count(); }

Speed level(bool cpu_fallback, const settings::Profile& profile, Speed previous, const Smoothed& smoothed) {
    if (cpu_fallback) return Speed::Low;
    if (!profile.auto_speed) return profile.speed;
    if (!smoothed.per_square) return previous;
    const double ms = seconds(*smoothed.per_square) * 1000.0;
    const Thresholds& t = thresholds.at(row(previous));
    if (ms <= t.high) return Speed::High;
    if (ms <= t.medium) return Speed::Medium;
    return Speed::Low;
}

Duration frame_time(Speed level) { return from_seconds(level == Speed::Low ? 1.0 / 24.0 : 1.0 / 30.0); }

std::uint32_t capture_timeout_ms(Speed level) {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(frame_time(level)).count());
}

Duration scan_floor(Speed level) {
    switch (level) {
        case Speed::Low: return from_seconds(1.0 / 4.0);
        case Speed::Medium: return from_seconds(1.0 / 8.0);
        case Speed::High: return from_seconds(1.0 / 15.0);
    }
    return from_seconds(1.0 / 8.0);
}

Duration scan_interval(Speed level, const Smoothed& smoothed) {
    const Duration floor = scan_floor(level);
    if (!smoothed.scan) return floor;
    return std::max(scaled(*smoothed.scan, 1.25), floor);
}

void smooth(Smoothed& smoothed, const engine::Profile& sample, std::uint64_t squares, double face_ms) {
    const std::uint32_t count = sample.count(engine::Stage::scan);
    const Duration scan = count == 0 ? Duration(0) : from_seconds(sample.total(engine::Stage::scan) / count / 1000.0);
    const auto blend = [](std::optional<Duration>& value, Duration fresh) {
        value = value ? scaled(*value, 0.7) + scaled(fresh, 0.3) : fresh;
    };
    blend(smoothed.scan, scan);

    const Duration faces = from_seconds(face_ms / 1000.0);
    const Duration without_faces = scan > faces ? scan - faces : Duration(0);
    const double divisor = squares == 0 ? 1.0 : static_cast<double>(squares);
    blend(smoothed.per_square, from_seconds(seconds(without_faces) / divisor));
}

}  // namespace pacing
