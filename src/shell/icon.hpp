// The program's icon, drawn in code at any size: a rounded square with a pink-to-purple
// gradient crossed by a slightly tilted bar of gray mosaic blocks. The settings window uses it
// at 64 pixels, the tray at 32.
#pragma once

#include <cstdint>
#include <vector>

namespace icon {

// The icon as size × size straight-alpha R, G, B, A bytes, rows from the top; pixels outside
// the rounded square are all zero. Size 0 gives no bytes. Renders anew on every call.
std::vector<std::uint8_t> rgba(std::uint32_t size);

}  // namespace icon
