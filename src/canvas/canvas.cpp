// The canvas's portable side: moving it, plain fills and the shared size check of creation.
#include "canvas/canvas.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace canvas {

// Guards the size of a new bitmap, fills rectangles in it and passes a whole canvas from one
// object to another. The canvas owns raw handles beside ordinary containers, so both moves null
// the source's handles and empty its font lists, leaving one owner for each resource. Move
// assignment first releases what the target held, through the same release() that the destructor
// uses.
core::Status Canvas::check_size(std::int32_t width, std::int32_t height) {
    // The product is taken in 64 bits, and at 4 bytes a pixel the limit is 536870911 pixels: 65536
    // x 8192 is one too many.
    if (width < 1 || height < 1 ||
        std::int64_t{width} * height > std::numeric_limits<std::int32_t>::max() / 4) {
        return core::fail(core::Error(fmt::format("no bitmap of {} x {} pixels", width, height))
                              .context("CreateDIBSection"));
    }
    return {};
}

void fill(PixelView view, Region region, std::uint32_t pixel) {
    const Region r = clamp_to(region, view.width, view.height);
    // Leaves before a row address is formed, since an empty region may have no valid row.
    if (r.empty()) return;
    // One row of the value, copied into every row.
    std::uint32_t* first = view.row(r.top) + r.left;
    const std::size_t n = static_cast<std::size_t>(r.right - r.left);
    std::fill_n(first, n, pixel);
    for (std::int32_t y = r.top + 1; y < r.bottom; ++y) std::copy_n(first, n, view.row(y) + r.left);
}

void Canvas::fill(Region region, std::uint32_t pixel) { canvas::fill(view(), region, pixel); }

// bits_ remains valid even when it points into memory_, because moving a vector hands over its
// buffer without relocating the pixels.
Canvas::Canvas(Canvas&& other) noexcept
    : glyph_fonts(std::move(other.glyph_fonts)),
      ascii_fonts(std::move(other.ascii_fonts)),
      glyphs(std::move(other.glyphs)),
      scratch(std::move(other.scratch)),
      kept_angles(std::move(other.kept_angles)),
      prev_angles(std::move(other.prev_angles)),
      kept_layouts(std::move(other.kept_layouts)),
      prev_layouts(std::move(other.prev_layouts)),
      pairs(std::move(other.pairs)),
      dc_(std::exchange(other.dc_, nullptr)),
      bitmap_(std::exchange(other.bitmap_, nullptr)),
      old_bitmap_(std::exchange(other.old_bitmap_, nullptr)),
      bits_(std::exchange(other.bits_, nullptr)),
      memory_(std::move(other.memory_)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {
    // The entries hold raw font handles that now belong to this canvas; left in the source, they
    // would be released twice.
    other.glyph_fonts.clear();
    other.ascii_fonts.clear();
}

Canvas& Canvas::operator=(Canvas&& other) noexcept {
    // Assigning a canvas to itself must do nothing, as release() would destroy the very bitmap
    // being kept.
    if (this != &other) {
        release();
        glyph_fonts = std::exchange(other.glyph_fonts, {});
        ascii_fonts = std::exchange(other.ascii_fonts, {});
        glyphs = std::exchange(other.glyphs, {});
        scratch = std::move(other.scratch);
        kept_angles = std::move(other.kept_angles);
        prev_angles = std::move(other.prev_angles);
        kept_layouts = std::move(other.kept_layouts);
        prev_layouts = std::move(other.prev_layouts);
        pairs = std::move(other.pairs);
        dc_ = std::exchange(other.dc_, nullptr);
        bitmap_ = std::exchange(other.bitmap_, nullptr);
        old_bitmap_ = std::exchange(other.old_bitmap_, nullptr);
        bits_ = std::exchange(other.bits_, nullptr);
        memory_ = std::move(other.memory_);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

Canvas::~Canvas() { release(); }

}  // namespace canvas
