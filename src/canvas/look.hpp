// The paint parameters of one frame, filled by the frame loop from the display's profile or
// by the style previews with fixed values, and the pairing of a region with its shape.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "canvas/region.hpp"
#include "settings/enums.hpp"
#include "settings/settings.hpp"

namespace shape {
struct Shaped;
}

namespace canvas {

// What `Look::ring_style` holds when the profile's ring is off: no ring marks.
inline constexpr std::uint8_t no_ring = 2;

// Borrowed for one call: the texts point into the frame loop's copy of the settings.
struct Look {
    std::string_view text;                 // current label text; empty means no labels
    std::span<const std::string> texts;    // every label text (the Ticker joins them)
    std::string_view ring_text;            // current ring text
    std::uint32_t pixel_size = 0;
    float text_scale = 1.0f;
    std::uint32_t border_width = 0;
    float ring_scale = 1.0f;
    std::uint32_t ms = 0;                  // animation clock; wraps
    settings::Rgb brand_color{};
    settings::Rgb border_color{};
    settings::Rgb ring_color{};
    Style style = Style::Pixelate;
    Border border = Border::None;
    TextEffect text_effect = TextEffect::Plain;
    RingEffect ring_effect = RingEffect::Plain;
    std::uint8_t ring_style = no_ring;     // 0 Orbit, 1 Viewfinder, 2 no ring
    bool reverse = false;
};

// The ring style byte of a look: the profile's ring style, or `no_ring` when rings are off.
constexpr std::uint8_t ring_style_of(bool ring, RingStyle style) {
    return ring ? static_cast<std::uint8_t>(style) : no_ring;
}

// One region with the shape that gives it its form; `shape` is null for a plain box.
struct Pair {
    Region region;
    const shape::Shaped* shape = nullptr;
};

}  // namespace canvas
