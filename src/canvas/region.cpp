// Growth and clamping of regions, saturating so that boxes near the 32-bit ends stay sane.
#include "canvas/region.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace canvas {

namespace {

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Region grow(Region region, std::int32_t margin, std::int32_t width, std::int32_t height) {
    // A negative size means a broken caller, not a box to clamp.
    if (width < 0 || height < 0) std::abort();
    const std::int64_t m = margin;
    Region out;
    out.left = std::clamp(saturate(region.left - m), 0, width);
    out.top = std::clamp(saturate(region.top - m), 0, height);
    out.right = std::clamp(saturate(region.right + m), out.left, width);
    out.bottom = std::clamp(saturate(region.bottom + m), out.top, height);
    out.labelled = region.labelled;
    return out;
}

Region clamp_to(Region region, std::int32_t width, std::int32_t height) {
    Region out = region;
    out.left = std::clamp(region.left, 0, std::max(width, 0));
    out.top = std::clamp(region.top, 0, std::max(height, 0));
    out.right = std::clamp(region.right, out.left, std::max(width, 0));
    out.bottom = std::clamp(region.bottom, out.top, std::max(height, 0));
    return out;
}

}  // namespace canvas
