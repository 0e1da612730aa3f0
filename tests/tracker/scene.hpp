// Synthetic screens for the tracker tests: textured patches (turned and moved at will) over a
// flat or textured background, rendered as the quarter-size copy and built into pyramids; and
// the checks every frame's censors must pass.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "motion/pyramid.hpp"
#include "support/value_noise.hpp"
#include "tracker/tracker.hpp"

namespace tracker_test {

// A textured rectangle of the screen: centre, half extents and turn in display pixels, with
// its texture fixed to it so that it moves and turns with the patch.
struct Patch {
    float cx = 0, cy = 0;
    float hw = 0, hh = 0;
    float angle = 0;
    std::uint32_t seed = 1;
    float scale = 1;  // of the texture

    tracker::Box box() const { return {cx - hw, cy - hh, cx + hw, cy + hh}; }
};

struct Screen {
    std::int32_t width = 640;
    std::int32_t height = 360;
    std::uint32_t background_seed = 0;  // 0: flat gray
    float background_dx = 0;            // how far a textured background has scrolled
    float background_dy = 0;
    std::vector<Patch> patches;
};

namespace detail {

using testing_support::value_noise;

inline double texture(std::uint32_t seed, double x, double y) {
    return 128 + 70 * value_noise(seed, 28.0, x, y) + 40 * value_noise(seed + 101, 11.0, x, y);
}

inline std::uint8_t gray(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace detail

// The quarter-size copy of the screen (blue, green, red, alpha; gray pixels).
inline std::vector<std::uint8_t> quarter_of(const Screen& screen) {
    const std::int32_t qw = screen.width / 4, qh = screen.height / 4;
    std::vector<std::uint8_t> quarter(static_cast<std::size_t>(qw) * static_cast<std::size_t>(qh) * 4);
    for (std::int32_t qy = 0; qy < qh; ++qy) {
        for (std::int32_t qx = 0; qx < qw; ++qx) {
            const double x = 4.0 * qx + 2, y = 4.0 * qy + 2;
            double v = screen.background_seed == 0
                           ? 100.0
                           : detail::texture(screen.background_seed, x - screen.background_dx, y - screen.background_dy);
            for (const Patch& p : screen.patches) {
                const double c = std::cos(p.angle), s = std::sin(p.angle);
                const double u = c * (x - p.cx) + s * (y - p.cy);
                const double w = -s * (x - p.cx) + c * (y - p.cy);
                if (std::abs(u) <= p.hw && std::abs(w) <= p.hh) v = detail::texture(p.seed, u / p.scale, w / p.scale);
            }
            const std::size_t i = (static_cast<std::size_t>(qy) * static_cast<std::size_t>(qw) +
                                   static_cast<std::size_t>(qx)) * 4;
            quarter[i] = quarter[i + 1] = quarter[i + 2] = detail::gray(v);
            quarter[i + 3] = 255;
        }
    }
    return quarter;
}

inline motion::Pyramid pyramid_of(const Screen& screen) {
    motion::Pyramid pyramid;
    pyramid.build(quarter_of(screen), static_cast<std::size_t>(screen.width), static_cast<std::size_t>(screen.height));
    return pyramid;
}

// A pyramid of a flat frame of the given display size.
motion::Pyramid flat_pyramid(std::int32_t width, std::int32_t height, std::uint8_t gray = 100);

inline tracker::Instant at_seconds(double s) {
    return tracker::Instant{} + std::chrono::duration_cast<tracker::Duration>(std::chrono::duration<double>(s));
}

// A detection of a patch's box.
vision::parts::Detection detection_of(const tracker::Box& box, float score,
                                      vision::parts::Part part = vision::parts::Part::Chest, bool rotated = false);

// Fails the test when a censor carries a number that is not finite or a rectangle that is
// empty or leaves the display.
void expect_sound(const std::vector<tracker::Censor>& censors, std::int32_t width, std::int32_t height);
void expect_sound(const std::vector<canvas::Region>& regions, const std::vector<shape::Shaped>& shaped,
                  std::int32_t width, std::int32_t height);

// Whether a region covers a box (to whole pixels).
bool covers(const canvas::Region& region, const tracker::Box& box);

}  // namespace tracker_test
