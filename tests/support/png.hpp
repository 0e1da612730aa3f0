// Writes a painted canvas (or a picture of plain RGBA bytes) as a PNG into the build tree so a person can look at it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "canvas/canvas.hpp"

namespace testing_support {

// Saves the canvas's pixels as paint_png/<name>.png (key pixels in magenta-black checks so
// the transparent part is visible).
void save_png(const canvas::Canvas& c, std::string_view name);

// Saves size × size straight-alpha R, G, B, A bytes as paint_png/<name>.png, with its alpha.
void save_rgba_png(const std::vector<std::uint8_t>& rgba, int size, std::string_view name);

}  // namespace testing_support
