// A stand-in for the shape library's turned-rectangle fill, for bar-label tests: the canvas
// tests do not link the shape library.
#pragma once

#include <cmath>
#include <cstdint>

#include "canvas/pixels.hpp"
#include "canvas/region.hpp"

namespace testing_support {

inline void turned_fill(canvas::PixelView v, canvas::Region clip, float cx, float cy, float hx,
                        float hy, float angle, std::uint32_t pixel) {
    const float co = std::cos(angle);
    const float si = std::sin(angle);
    const canvas::Region r = canvas::clamp_to(clip, v.width, v.height);
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            if (std::fabs(dx * co + dy * si) <= hx && std::fabs(-dx * si + dy * co) <= hy)
                v.at(x, y) = pixel;
        }
    }
}

}  // namespace testing_support
