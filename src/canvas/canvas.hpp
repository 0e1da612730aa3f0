// The painter of one display: an off-screen 32-bit bitmap as large as the display, with the
// caches and kept state that painting carries from frame to frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/glyph.hpp"
#include "canvas/label_layout.hpp"
#include "canvas/look.hpp"
#include "canvas/pixels.hpp"
#include "canvas/region.hpp"
#include "core/error.hpp"

namespace shape {
struct Shaped;
}

namespace canvas {

// A font made for one pixel height. The handle is a GDI font in the Windows build.
struct FontEntry {
    std::int32_t height = 0;
    void* font = nullptr;
};

// One line of the Ascii style: its characters, one per cell, from (x, y) rightwards.
struct AsciiLine {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::u16string chars;
};

// A bar label's text angle, kept from one frame to the next by its place.
struct KeptAngle {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
};

// A label laid out in a frame: its centre and how many lines it took.
struct KeptLayout {
    float cx = 0.0f;
    float cy = 0.0f;
    std::uint32_t lines = 0;
};

// `regions` in order, each with the first not yet taken entry of `shaped` whose rectangle is
// exactly the region's (the labelled flag aside), or no shape; `out` is replaced. A second
// region with the same rectangle stays a plain box; shapes left over are ignored.
void pair_regions(std::span<const Region> regions, std::span<const shape::Shaped> shaped,
                  std::vector<Pair>& out);

class Canvas {
  public:
    // A canvas of `width` × `height` pixels, every pixel the colour key. Fails when the bitmap
    // cannot be made (context "CreateDIBSection"), including for sizes below 1.
    static core::Result<Canvas> create(std::int32_t width, std::int32_t height);

    Canvas(Canvas&& other) noexcept;
    Canvas& operator=(Canvas&& other) noexcept;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    // Releases the bitmap, every cached font and the device context, in that order.
    ~Canvas();

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // The device context holding the bitmap (an HDC in the Windows build, null natively).
    void* dc() const { return dc_; }
    std::uint32_t* bits() const { return bits_; }
    std::span<std::uint32_t> pixels() const {
        return {bits_, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)};
    }
    PixelView view() const { return {bits_, width_, height_, width_}; }

    // Every pixel of `region` clamped to the canvas set to `pixel`, written unchanged.
    void fill(Region region, std::uint32_t pixel);

    // Paints `region` in `look.style`. The styles that read `frame` use it only when it holds
    // exactly width × height pixels, and paint the region black otherwise.
    void paint(Region region, std::span<const std::uint8_t> frame, const Look& look);

    // Composes one overlay frame: `regions` paired with the entries of `shaped` that share
    // their rectangles, painted in normal mode (borders, styles, shape cut-outs and outlines,
    // labels) or, with `look.reverse`, as the whole canvas in the style with the regions cut
    // out as openings, outlined and ringed. Normal mode only adds to the canvas: the caller
    // has set last frame's changed rectangles back to the key.
    void paint_all(std::span<const Region> regions, std::span<const shape::Shaped> shaped,
                   std::span<const std::uint8_t> frame, const Look& look);

    // Every pixel of `region` (clamped) whose coverage by `pairs` equals `inside` becomes the
    // colour key: false trims a style to its shapes, true cuts openings.
    void key_cover(std::span<const Pair> pairs, Region region, bool inside);
    // The border kind's band around everything `pairs` covers near `region`.
    void outline(std::span<const Pair> pairs, Region region, const Look& look);
    // The turned rectangle (centre, half extents, angle) inside `clip` filled with `pixel`.
    void fill_turned(Region clip, float cx, float cy, float hx, float hy, float angle,
                     std::uint32_t pixel);

    // Block means of `frame` (which must be valid) painted into `region`, blocks of `size`
    // pixels aligned to the canvas.
    void pixelate(Region region, std::span<const std::uint8_t> frame, std::int32_t size);

    // The cached glyph of code point `ch` at pixel height `height`, made on first use; one
    // without ink (drawing nothing, advancing as the font says) when it cannot be rendered.
    std::shared_ptr<const Glyph> glyph(std::uint32_t ch, std::int32_t height);
    // Composites `glyph` into the canvas (see canvas::blit_glyph), leaving every pixel that
    // `pairs` covers untouched.
    void blit_glyph(std::span<const Pair> pairs, const Glyph& glyph, std::int32_t height,
                    float x, float y, float angle, const Ink& ink);
    // The advance sum and ink extent of UTF-8 `text` at height 64.
    Measured measure(std::string_view text);
    // Each character of UTF-8 `text` with the centre of its cell at `height`, and the width.
    Slots slots(std::string_view text, std::int32_t height);
    // The lines and font height that fit `text` into a box of `width` × `height` around
    // (cx, cy), keeping the line count of a label laid out near there in the frame before;
    // none when it does not fit at height 10. A layout is recorded in `kept_layouts`.
    std::optional<Layout> layout_kept(float cx, float cy, float tolerance, std::string_view text,
                                      float width, float height, float text_scale,
                                      std::string_view scramble);

    // Caches and kept state; see the painting operations that use them.
    std::vector<FontEntry> glyph_fonts;
    std::vector<FontEntry> ascii_fonts;
    GlyphCache glyphs;
    std::vector<std::byte> scratch;  // reused working memory; keeps its capacity
    std::vector<KeptAngle> kept_angles;
    std::vector<KeptAngle> prev_angles;  // last frame's angles while a frame is painted
    std::vector<KeptLayout> kept_layouts;
    std::vector<KeptLayout> prev_layouts;
    std::vector<Pair> pairs;  // the frame's regions with their shapes, reused storage

  private:
    Canvas() = default;
    void release();
    // Refuses sizes below one pixel (a negative height would turn a DIB bottom-up) and sizes
    // whose byte count overflows, under the context "CreateDIBSection".
    static core::Status check_size(std::int32_t width, std::int32_t height);
    // The Ascii style's characters, drawn through the platform's fonts on cells of `cell`
    // pixels, clipped to `clip`.
    void draw_ascii(std::span<const AsciiLine> lines, std::int32_t cell, Region clip);
    // The platform's rendering of one glyph's mask and metrics (no glow): GDI in the Windows
    // build, a glyph without ink or advance natively.
    Glyph render_glyph(std::uint32_t ch, std::int32_t height);

    void* dc_ = nullptr;          // HDC
    void* bitmap_ = nullptr;      // HBITMAP, the DIB section
    void* old_bitmap_ = nullptr;  // HGDIOBJ that selecting the bitmap replaced
    std::uint32_t* bits_ = nullptr;
    std::vector<std::uint32_t> memory_;  // the pixels in the native build, which has no DIB
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

}  // namespace canvas
