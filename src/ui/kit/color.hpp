// The colour conversions of the colour row: 8-bit sRGB to the editor's hue, saturation and
// value and back (every 8-bit colour comes back exactly as it went in), and the colour in words.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ui::kit::color {

using Rgb8 = std::array<std::uint8_t, 3>;

// Hue, saturation and value, each 0..1.
struct Hsv {
    float h = 0;
    float s = 0;
    float v = 0;
};

Hsv to_hsv(const Rgb8& rgb);
// Rounded to nearest; components outside 0..1 (or not a number) are clamped (taken as 0).
Rgb8 to_rgb8(const Hsv& hsv);
// The colour as a reader is told it: "#EC346E, red 236, green 52, blue 110".
std::string spoken(const Rgb8& rgb);

}  // namespace ui::kit::color
