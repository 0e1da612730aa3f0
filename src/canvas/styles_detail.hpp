// What the style files share: the hash spreads, clamps and frame reads of every style, and the
// painting routine of each style family, which Canvas::paint dispatches to. Not for use outside
// the style files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "canvas/look.hpp"
#include "canvas/pixels.hpp"
#include "canvas/region.hpp"
#include "canvas/styles.hpp"

namespace canvas::detail {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Spread x, y and time values before hashing.
inline constexpr u32 kx = 0x9e3779b1u;
inline constexpr u32 ky = 0x85ebca77u;
inline constexpr u32 kt = 0xc2b2ae35u;

// A float clamped to 0..255 and truncated; NaN gives 0.
inline u32 sat8(float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 255.0f) return 255;
    return static_cast<u32>(f);
}

// Pixel size of the look clamped to lo..hi.
inline std::int32_t size_in(std::uint32_t ps, std::uint32_t lo, std::uint32_t hi) {
    return static_cast<std::int32_t>(std::clamp(ps, lo, hi));
}

// The captured frame's pixels, `w` to a row, four bytes each.
struct Frame {
    const std::uint8_t* p;
    std::int32_t w;
    const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
        return p + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                    static_cast<std::size_t>(x)) * 4;
    }
};

// The four bytes at p as one pixel value.
inline u32 load_pixel(const std::uint8_t* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// One pixel value per cell of `b`, from its mean colour.
template <typename F>
std::vector<u32> cell_pixels(const Blocks& b, F colour) {
    std::vector<u32> cells(b.colours.size());
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = colour(b.colours[i]);
    return cells;
}

// The frame-sampling styles (styles_sampled.cpp): `frame` must be valid and the region non-empty
// and inside the view, as for every routine below that takes a frame.
void pixelate_into(PixelView v, Region r, std::span<const std::uint8_t> frame, std::int32_t s);
void paint_crt(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look);
void paint_thermal(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look);
void paint_posterize(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look);

// The broken-signal styles (styles_signal.cpp).
void paint_scanlines(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look);
void paint_glitch(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look);
void paint_signal_loss(PixelView v, Region r, std::span<const std::uint8_t> frame,
                       const Look& look);

// The frosted glass (styles_frosted.cpp), whose working planes live in `scratch` for the call.
void paint_frosted(PixelView v, Region reg, std::span<const std::uint8_t> frame, const Look& look,
                   std::vector<std::byte>& scratch);

// The generated patterns (styles_patterns.cpp).
void paint_static(PixelView v, Region r, u32 ms);
void paint_hazard(PixelView v, Region r);

}  // namespace canvas::detail
