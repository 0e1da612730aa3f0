// Pictures the tests write into the build tree for a person to look at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "canvas/canvas.hpp"

namespace testing_support {

// Writes `width` x `height` pixels (0xAARRGGBB, top row first) as the opaque RGB picture
// <dir>/<name>.png, creating the folder; false when nothing could be written (an empty
// picture, a pixel count that does not match, a folder that cannot be made).
bool write_png(const std::filesystem::path& dir, std::string_view name, int width, int height,
               std::span<const std::uint32_t> pixels);

// Saves the canvas's pixels as paint_png/<name>.png (key pixels in magenta-black checks so
// the transparent part is visible).
void save_png(const canvas::Canvas& c, std::string_view name);

// Saves size × size straight-alpha R, G, B, A bytes as paint_png/<name>.png, with its alpha.
void save_rgba_png(const std::vector<std::uint8_t>& rgba, int size, std::string_view name);

}  // namespace testing_support
