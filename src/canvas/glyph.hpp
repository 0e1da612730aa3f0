// One character rendered at one pixel height: its coverage mask, glow mask and metrics, made
// once and shared between the canvas's glyph cache and whoever draws it; and how one is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/look.hpp"
#include "canvas/pixels.hpp"
#include "canvas/region.hpp"

namespace canvas {

// The glow reaches this many pixels beyond the black box on every side.
inline constexpr std::int32_t glow_margin = 5;
// Coverage of a fully inked mask pixel.
inline constexpr std::uint8_t full_coverage = 64;
// Glyphs are made only for pixel heights in this range; others are empty. The painter asks
// for at most 160, and the glow of a far larger glyph would cost seconds to work out.
inline constexpr std::int32_t min_glyph_height = 1;
inline constexpr std::int32_t max_glyph_height = 1024;

struct Glyph {
    std::vector<std::uint8_t> mask;  // box_w × box_h coverage, 0 to 64, rows top-down
    std::vector<std::uint8_t> glow;  // (box_w + 10) × (box_h + 10), 0 to 44
    std::uint32_t box_w = 0;         // both 0 for a character without ink
    std::uint32_t box_h = 0;
    std::int32_t origin_x = 0;  // black box's top left from the pen on the baseline, x right
    std::int32_t origin_y = 0;  // ... and y upward
    std::int32_t advance = 0;

    bool has_ink() const { return box_w > 0 && box_h > 0; }
};

// Makes the mask and metrics of one character at one pixel height (`glow` is left empty).
// The Windows build rasterises through GDI; tests may put their own in the cache.
using GlyphRasteriser = std::function<Glyph(std::uint32_t ch, std::int32_t height)>;

struct GlyphKey {
    std::uint32_t ch = 0;
    std::int32_t height = 0;
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};
struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        return std::hash<std::uint64_t>{}((std::uint64_t{k.ch} << 32) |
                                          static_cast<std::uint32_t>(k.height));
    }
};

// The canvas's glyphs by (code point, pixel height). Entries are never removed before the
// canvas is released. `rasteriser`, when set, stands in for the platform's.
struct GlyphCache {
    std::unordered_map<GlyphKey, std::shared_ptr<const Glyph>, GlyphKeyHash> map;
    GlyphRasteriser rasteriser;

    std::size_t size() const { return map.size(); }
    void clear() { map.clear(); }
};

// How one glyph is drawn.
struct Ink {
    std::uint32_t color = 0xFFFFFFFFu;         // 0xAARRGGBB; the alpha byte is ignored
    float alpha = 1.0f;                        // opacity of both passes
    Region clip;                               // only pixels inside it are drawn
    std::optional<std::uint32_t> glow_color;   // glow pass, drawn first, when present
};

// A text's advance sum and the top and bottom of its ink relative to the centre line, at the
// reference height 64. Both ink values are 0 when no character has ink.
struct Measured {
    float advance = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

// One character of a text and the centre of its advance cell from the text's start.
struct Slot {
    std::uint32_t ch = 0;
    float centre = 0.0f;
};
struct Slots {
    std::vector<Slot> slots;
    float width = 0.0f;
};

// The code points of UTF-8 text; each invalid sequence becomes U+FFFD.
std::vector<std::uint32_t> code_points(std::string_view text);

// `raw` with a glow worked out from its mask. A mask whose size does not match its box, or
// an empty box, gives a glyph without ink that keeps its origin and advance.
Glyph finish_glyph(Glyph raw);

// Composites `glyph` (made at pixel height `height`) with its anchor at (x, y), turned by
// `angle` radians, into `view`: the glow pass when the ink has a glow colour, then the
// character. Pixels outside `ink.clip` or the view are never touched, nor pixels that
// `pairs` covers.
void blit_glyph(PixelView view, std::span<const Pair> pairs, const Glyph& glyph,
                std::int32_t height, float x, float y, float angle, const Ink& ink);

}  // namespace canvas
