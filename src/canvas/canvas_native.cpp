// The canvas of the native build: plain heap pixels and no device context, so that every
// style's pixel work runs in tests and benchmarks without Windows. It has no font rasteriser:
// the Ascii style paints its cells' background and no characters here.

#include "canvas/canvas.hpp"

namespace canvas {

core::Result<Canvas> Canvas::create(std::int32_t width, std::int32_t height) {
    if (auto size = check_size(width, height); !size) return core::fail(std::move(size.error()));
    Canvas c;
    c.memory_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), key);
    c.bits_ = c.memory_.data();
    c.width_ = width;
    c.height_ = height;
    return c;
}

void Canvas::release() {
    glyph_fonts.clear();
    ascii_fonts.clear();
    glyphs.clear();
    memory_ = {};
    bits_ = nullptr;
}

void Canvas::draw_ascii(std::span<const AsciiLine>, std::int32_t, Region) {}

}  // namespace canvas
