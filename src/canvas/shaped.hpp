// The geometry of a censor region that is not a plain box: an ellipse or a turned box, with
// an optional half-plane that trims it (the eye and mouth bars).
#pragma once

#include <cstdint>

#include "canvas/region.hpp"

namespace shape {

// Pixel centres p with dot(p, normal) > offset lie outside the shape. A tag of 0 means there
// is no cut, whatever the other fields hold.
struct Cut {
    std::uint32_t tag = 0;  // 0 none, 1 present
    float nx = 0.0f;
    float ny = 0.0f;
    float offset = 0.0f;

    bool present() const { return tag != 0; }
};

struct Shaped {
    Cut cut;
    canvas::Region region;  // the region this shape belongs to
    float cx = 0.0f;        // centre, canvas pixels
    float cy = 0.0f;
    float rx = 0.0f;  // half extents of the box, or the radii of the ellipse
    float ry = 0.0f;
    float angle = 0.0f;  // radians about the centre
    bool is_box = false;
};

}  // namespace shape
