// The canvas pixel format (0xAARRGGBB, B G R A in memory, rows top-down), the transparent
// colour key and a plain view of pixel memory that all the pixel work runs on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "canvas/region.hpp"
#include "settings/settings.hpp"

namespace canvas {

// R 1, G 0, B 1, alpha 0: the overlay shows the screen through pixels of this value.
inline constexpr std::uint32_t key = 0x00010001u;
inline constexpr std::uint32_t opaque_black = 0xFF000000u;

// An opaque pixel of B, G, R; a colour that would key out (R 1, G 0, B 1) gets blue 2.
constexpr std::uint32_t opaque(std::uint32_t b, std::uint32_t g, std::uint32_t r) {
    const std::uint32_t rgb = (r << 16) | (g << 8) | b;
    return 0xFF000000u | (rgb == 0x010001u ? 0x010002u : rgb);
}
// The same for a pixel value of any alpha whose colour was computed.
constexpr std::uint32_t opaque(std::uint32_t pixel) {
    return opaque(pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF);
}
constexpr std::uint32_t opaque(settings::Rgb c) { return opaque(c.b, c.g, c.r); }

// Pixel memory of `width` × `height` pixels, `stride` pixels from one row to the next.
struct PixelView {
    std::uint32_t* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;

    std::uint32_t* row(std::int32_t y) const {
        return data + static_cast<std::ptrdiff_t>(y) * stride;
    }
    std::uint32_t& at(std::int32_t x, std::int32_t y) const { return row(y)[x]; }
};

// Sets every pixel of `region` clipped to the view to `pixel`, written unchanged.
void fill(PixelView view, Region region, std::uint32_t pixel);

}  // namespace canvas
