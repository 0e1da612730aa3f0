// The label font of the Windows build, shared by the glyph rasteriser and plain box labels.
// Declared without Windows types; the handle is an HFONT.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/canvas.hpp"

namespace canvas {

// The heavy "Segoe UI" font of the given pixel height (or the face Windows picks in its
// place), made once and kept in `fonts`; null when GDI cannot make it.
void* segoe_font(std::vector<FontEntry>& fonts, std::int32_t height);

}  // namespace canvas
