// The canvas's glyph compositing with the shape coverage rule, kept in a file of its own:
// it is the one part of glyph drawing that needs the shape library.
#include "canvas/canvas.hpp"
#include "canvas/cover.hpp"

namespace canvas {

void Canvas::blit_glyph(std::span<const Pair> pairs, const Glyph& glyph, std::int32_t height,
                        float x, float y, float angle, const Ink& ink) {
    canvas::blit_glyph(view(), pairs, pairs.empty() ? nullptr : &shape::covered_row, glyph,
                       height, x, y, angle, ink);
}

}  // namespace canvas
