// Glyph rendering in the native build, which has no font rasteriser: every character comes
// out without ink or advance unless a test has given the cache a rasteriser of its own.
#include "canvas/canvas.hpp"

namespace canvas {

Glyph Canvas::render_glyph(std::uint32_t, std::int32_t) { return {}; }

}  // namespace canvas
