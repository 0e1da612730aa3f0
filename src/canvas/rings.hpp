// Ring marks around the openings of reverse mode: Orbit text circling each opening and
// Viewfinder corner brackets with the ring text above, coloured and moved per letter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/glyph.hpp"
#include "canvas/look.hpp"
#include "canvas/pixels.hpp"
#include "core/geometry.hpp"

namespace canvas {

// How one letter of the ring text is drawn: moved `offset` pixels off its path, in `color`,
// with a glow pass in `glow` when present.
struct LetterPaint {
    float offset = 0.0f;
    std::uint32_t color = opaque_black;
    std::optional<std::uint32_t> glow;
};

// What a pair is marked as: an upright ellipse (centre, radii) or its region's rectangle.
struct RingMark {
    bool ellipse = false;
    core::RectF rect;  // the rectangle, or the ellipse's bounding box
    float cx = 0.0f;
    float cy = 0.0f;
    float rx = 0.0f;
    float ry = 0.0f;
};

// The look's ring colour as an opaque pixel that never keys out.
std::uint32_t ring_pixel(const Look& look);

// The colour, glow and offset the ring effect gives letter `index` at `fraction` of the way
// along its mark, for a font of `size` pixels, at the look's clock.
LetterPaint letter_paint(const Look& look, std::uint32_t index, float fraction, float size);

// The ring text trimmed of whitespace and in upper case, as code points.
std::vector<std::uint32_t> ring_letters(std::string_view text);

// The mark of one pair: only an unturned ellipse keeps its round form.
RingMark ring_mark(const Pair& pair);

// The pixels between an opening and its Viewfinder brackets, from the look's border reach.
float viewfinder_gap(const Look& look);
// The bracket box around a mark.
core::RectF viewfinder_box(const RingMark& mark, const Look& look);
// The eight bracket arms of a bracket box, two per corner.
std::array<core::RectF, 8> viewfinder_arms(core::RectF box, const Look& look);

// A font size of `factor` × `extent` times `scale`, kept in 12 .. `largest` and even below it.
std::int32_t ring_font_size(float extent, float factor, float scale, std::int32_t largest);

// The Orbit path `q` pixels out from a mark, as a closed polyline run clockwise on screen.
std::vector<core::PointF> orbit_path(const RingMark& mark, float q);

// The ring marks of every pair into `canvas`, never writing a pixel that `pairs` covers. A
// look whose ring style is not Orbit or Viewfinder paints nothing.
void paint_rings(Canvas& canvas, std::span<const Pair> pairs, const Look& look);

}  // namespace canvas
