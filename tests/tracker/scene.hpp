// Synthetic screens for the tracker tests: textured patches (turned and moved at will) over a
// flat or textured background, rendered as the quarter-size copy and built into pyramids; and
// the checks every frame's censors must pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "motion/pyramid.hpp"
#include "tracker/tracker.hpp"

namespace tracker_test {

// A textured rectangle of the screen: centre, half extents and turn in display pixels, with
// its texture fixed to it so that it moves and turns with the patch.
struct Patch {
    float cx = 0, cy = 0;
    float hw = 0, hh = 0;
    float angle = 0;
    std::uint32_t seed = 1;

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

motion::Pyramid pyramid_of(const Screen& screen);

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
