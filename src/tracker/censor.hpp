// The regions the tracker wants covered, before they become the painter's regions and shapes:
// a padded box or the ellipse through its corners, clipped to the display.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "canvas/region.hpp"
#include "core/geometry.hpp"
#include "canvas/shaped.hpp"
#include "motion/pyramid.hpp"

namespace tracker {

struct Plain {};

struct Ellipse {
    float cx = 0, cy = 0;
    float rx = 0, ry = 0;
};

// Display pixels; right and bottom exclusive.
using Rect = core::RectI;

struct Censor {
    std::variant<Plain, Ellipse> geometry;
    Rect rect;              // clipped to the display, never empty
    bool labelled = true;
    motion::Box box;        // the padded and led box, inside the display
};

// The pixel rectangle of a box in display pixels: left and top truncated toward zero, right
// and bottom rounded up, all clipped to a width x height display. May come out empty.
Rect pixel_rect(float x0, float y0, float x1, float y1, std::int32_t width, std::int32_t height);

// The censors not nested in a larger kept one, largest first.
std::vector<Censor> dedupe_nested(std::span<const Censor> censors);

// Appends one region per censor and one shape per ellipse.
void part_regions(std::span<const Censor> censors, std::vector<canvas::Region>& regions,
                  std::vector<shape::Shaped>& shaped);

}  // namespace tracker
