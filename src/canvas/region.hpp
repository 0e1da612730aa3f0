// The box type every painting operation takes, and its growth into a changed rectangle that
// always lies inside the canvas.
#pragma once

#include <cstdint>

#include "core/geometry.hpp"

namespace canvas {

// Canvas pixels; left and top inclusive, right and bottom exclusive.
struct Region : core::RectI {
    bool labelled = false;

    friend bool operator==(const Region&, const Region&) = default;
};

// `region` widened by `margin` on every side with saturating arithmetic, then clamped to a
// canvas of `width` × `height` so that it is never inverted. The sizes must not be negative.
Region grow(Region region, std::int32_t margin, std::int32_t width, std::int32_t height);

// `region` limited to a canvas of `width` × `height`; may come out empty, never inverted.
Region clamp_to(Region region, std::int32_t width, std::int32_t height);

}  // namespace canvas
