// One character rendered at one pixel height: its coverage mask, glow mask and metrics, made
// once and shared between the canvas's glyph cache and whoever draws it.
#pragma once

#include <cstdint>
#include <vector>

namespace canvas {

struct Glyph {
    std::vector<std::uint8_t> mask;  // box_w × box_h coverage, 0 to 64, rows top-down
    std::vector<std::uint8_t> glow;  // (box_w + 10) × (box_h + 10), 0 to 44
    std::uint32_t box_w = 0;         // both 0 for a character without ink
    std::uint32_t box_h = 0;
    std::int32_t origin_x = 0;  // black box's top left from the pen on the baseline, x right
    std::int32_t origin_y = 0;  // ... and y upward
    std::int32_t advance = 0;
};

}  // namespace canvas
