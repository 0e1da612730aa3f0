// The band of the frame's border kind drawn around shapes, in place of the plain border of a
// box region.
#pragma once

#include <span>

#include "canvas/look.hpp"
#include "canvas/pixels.hpp"
#include "canvas/region.hpp"

namespace shape {

// Draws the band of `look.border` around everything `pairs` covers near `region` (within the
// border width + 10 of it, inside the view). Never paints a covered pixel. Border None draws
// nothing.
void outline(canvas::PixelView view, std::span<const canvas::Pair> pairs, canvas::Region region,
             const canvas::Look& look);

}  // namespace shape
