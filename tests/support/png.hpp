// Writes a painted canvas as a PNG into the build tree so a person can look at it.
#pragma once

#include <string_view>

#include "canvas/canvas.hpp"

namespace testing_support {

// Saves the canvas's pixels as paint_png/<name>.png (key pixels in magenta-black checks so
// the transparent part is visible).
void save_png(const canvas::Canvas& c, std::string_view name);

}  // namespace testing_support
