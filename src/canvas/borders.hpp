// The six border kinds drawn around plain regions before they are painted, and how far each
// reaches beyond its region.
#pragma once

#include <cstdint>

#include "canvas/look.hpp"
#include "canvas/pixels.hpp"
#include "canvas/region.hpp"
#include "settings/enums.hpp"

namespace canvas {

// The border width in pixels: 0 reads as 1, anything above 256 as 256.
std::int32_t border_pixels(std::uint32_t border_width);

// The colours of GlitchFrame's two ghost copies.
inline constexpr std::uint32_t ghost_cyan = 0xFF00E5FFu;
inline constexpr std::uint32_t ghost_pink = 0xFFFF2D6Fu;

// Hazard's colour at canvas pixel (x, y): diagonal stripes 8 pixels wide, anchored to the
// canvas so that neighbouring bands line up.
std::uint32_t hazard_stripe(std::int32_t x, std::int32_t y);
// TornPaper's paper at canvas pixel (x, y): an off-white that varies from pixel to pixel.
std::uint32_t paper_pixel(std::int32_t x, std::int32_t y);

// How many pixels beyond its region a border of `kind` may paint; the overlay grows each
// changed rectangle by this much. None (and an unknown kind) reaches 0.
std::int32_t border_reach(Border kind, std::uint32_t border_width);

// Draws the border of `look.border` around `region` straight into `view`, clipped to it.
// The region may lie partly or wholly outside the view. Border None draws nothing.
void draw_border(PixelView view, Region region, const Look& look);

}  // namespace canvas
