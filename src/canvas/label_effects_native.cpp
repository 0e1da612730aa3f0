// Plain box labels without GDI: the same lines through the glyph cache, so the native build
// draws (and tests) them like every other effect.
#include "canvas/label_effects.hpp"

namespace canvas {

void plain_lines(Canvas& canvas, const Layout& layout, float cx, float cy, Region clip,
                 std::uint32_t color) {
    text_effect(canvas, layout, cx, cy, 0.0f, Ink{color, 1.0f, clip, std::nullopt}, false, 0);
}

}  // namespace canvas
