// Pixel operations built on shape coverage: keying shapes in or out of painted rectangles,
// filling around openings, and filling turned rectangles. All clamp to the view.
#pragma once

#include <cstdint>
#include <span>

#include "canvas/look.hpp"
#include "canvas/pixels.hpp"
#include "canvas/region.hpp"
#include "core/geometry.hpp"

namespace shape {

// Every pixel of `region` (clamped to the view) whose coverage by `pairs` equals `inside`
// becomes the colour key: `inside` false trims a style to its shapes, true cuts openings.
void key_cover(canvas::PixelView view, std::span<const canvas::Pair> pairs,
               canvas::Region region, bool inside);

// Every pixel of `rect` (bounds rounded to the nearest pixel, clamped to the view) that
// `pairs` does not cover gets `pixel`, written unchanged.
void fill_outside(canvas::PixelView view, std::span<const canvas::Pair> pairs, core::RectF rect,
                  std::uint32_t pixel);

// Fills the rectangle of centre (cx, cy), half extents hx and hy, turned by `angle` radians,
// limited to `clip` and the view, with `pixel` written unchanged. A pixel is filled when its
// centre lies within the half extents along the turned axes.
void fill_turned(canvas::PixelView view, canvas::Region clip, float cx, float cy, float hx,
                 float hy, float angle, std::uint32_t pixel);

}  // namespace shape
