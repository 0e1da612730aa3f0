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
    out.x0 = std::clamp(saturate(region.x0 - m), 0, width);
    out.y0 = std::clamp(saturate(region.y0 - m), 0, height);
    out.x1 = std::clamp(saturate(region.x1 + m), out.x0, width);
    out.y1 = std::clamp(saturate(region.y1 + m), out.y0, height);
    out.labelled = region.labelled;
    return out;
}

Region clamp_to(Region region, std::int32_t width, std::int32_t height) {
    Region out = region;
    out.x0 = std::clamp(region.x0, 0, std::max(width, 0));
    out.y0 = std::clamp(region.y0, 0, std::max(height, 0));
    out.x1 = std::clamp(region.x1, out.x0, std::max(width, 0));
    out.y1 = std::clamp(region.y1, out.y0, std::max(height, 0));
    return out;
}

}  // namespace canvas
