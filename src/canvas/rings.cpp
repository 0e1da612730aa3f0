// Orbit and Viewfinder ring marks: the paths and brackets worked out from each opening, and
// the per-letter colours and offsets of the ring effects, all driven by the look's clock.
#include "canvas/rings.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <numbers>

#include "canvas/borders.hpp"
#include "canvas/label_effects.hpp"
#include "canvas/shape_fill.hpp"
#include "canvas/shaped.hpp"

namespace canvas {
namespace {

constexpr std::uint32_t bullet = 0x2022;
// One lap of the text takes this many milliseconds, so at 3750 ms it has moved a quarter of the
// path.
constexpr std::uint32_t orbit_period_ms = 15000;
constexpr std::uint32_t neon_step_ms = 83;
constexpr std::size_t max_copies = 512;

// Float to 32-bit integer: truncated, saturating, NaN as 0.
std::int32_t saturate(double v) {
    // Only NaN differs from itself. It has to be caught before the cast, because both range tests
    // below are false for it and converting it to an integer is undefined.
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::uint32_t byte_of(float v) {
    // The negated test sends NaN to 0 together with zero and negative values, none of which may
    // reach the unsigned cast unchecked.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
}

std::uint32_t channel(std::uint32_t pixel, int shift) { return (pixel >> shift) & 0xFFu; }

bool is_space(std::uint32_t ch) {
    return ch == ' ' || (ch >= 0x09 && ch <= 0x0D) || ch == 0x85 || ch == 0xA0 ||
           ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 ||
           ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

// Upper case for the scripts a ring text is likely to carry: Latin, Greek and Cyrillic.
std::uint32_t upper(std::uint32_t ch) {
    // Each branch maps one code point to one code point, so the letter count never changes here.
    if (ch >= 'a' && ch <= 'z') return ch - 32;
    // The gaps are deliberate holes in the constant offset of 32: 0xF7 is the division sign, and
    // 0x3C2, the final sigma, has no capital 32 below it.
    if ((ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) || (ch >= 0x3B1 && ch <= 0x3C9 && ch != 0x3C2) ||
        (ch >= 0x430 && ch <= 0x44F))
        return ch - 32;
    if (ch >= 0x450 && ch <= 0x45F) return ch - 80;
    // The capital of this letter lies outside Latin-1, so no offset used above reaches it.
    if (ch == 0xFF) return 0x178;
    return ch;
}

// A bracket arm grown by `margin` on every side, filled with `pixel` except where `pairs`
// covers, so brackets stop at the openings.
void fill_arm(Canvas& canvas, std::span<const Pair> pairs, core::RectF arm, float margin,
              std::uint32_t pixel) {
    shape::fill_outside(canvas.view(), pairs,
                        {arm.left - margin, arm.top - margin, arm.right + margin,
                         arm.bottom + margin},
                        pixel);
}

Ink ink_of(const Canvas& canvas, const LetterPaint& paint) {
    Ink ink;
    ink.color = paint.color;
    ink.alpha = 1.0f;
    // The clip is the whole canvas, so keeping letters off the openings rests on the pairs handed
    // to blit_glyph.
    ink.clip = Region{0, 0, canvas.width(), canvas.height(), false};
    ink.glow_color = paint.glow;
    return ink;
}

void paint_viewfinder(Canvas& canvas, std::span<const Pair> pairs, const Look& look,
                      const RingMark& mark,
                      const std::vector<std::uint32_t>& letters) {
    const core::RectF b = viewfinder_box(mark, look);
    const std::array<core::RectF, 8> arms = viewfinder_arms(b, look);
    // All the black edges go down before any colour. The two arms of a corner overlap, so edging
    // and colouring arm by arm would let the second arm's black cut into the first arm's colour.
    for (const core::RectF& a : arms) fill_arm(canvas, pairs, a, 1.5f, opaque_black);
    const std::uint32_t colour = ring_pixel(look);
    for (const core::RectF& a : arms) fill_arm(canvas, pairs, a, 0.0f, colour);

    if (letters.empty()) return;
    const float extent = std::min(b.right - b.left, b.bottom - b.top);
    const std::int32_t size = ring_font_size(extent, 0.08f, look.ring_scale, 72);
    const float n = static_cast<float>(std::max<std::size_t>(letters.size(), 1));
    float pen = b.left;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const std::shared_ptr<const Glyph> g = canvas.glyph(letters[i], size);
        // A letter without a glyph takes no room, but it still uses up its index, so the effects
        // of later letters do not shift.
        if (!g) continue;
        const float advance = static_cast<float>(g->advance);
        if (letters[i] != ' ' && g->has_ink()) {
            const LetterPaint paint = letter_paint(look, static_cast<std::uint32_t>(i),
                                                   static_cast<float>(i) / n, static_cast<float>(size));
            // The line sits 0.9 of the font size above the bracket box. Canvas y grows downwards,
            // so subtracting a positive offset lifts the letter.
            const float y = b.top - 0.9f * static_cast<float>(size) - paint.offset;
            blit_glyph(canvas.view(), pairs, *g, size, pen + advance / 2.0f, y, 0.0f,
                       ink_of(canvas, paint));
        }
        pen += advance;
    }
}

// Lays copies of the text around a closed polyline: the path is measured, the copies are stretched
// to fill it exactly, and each letter is placed by its distance along it. The letters are taken by
// value because the separator is appended for each mark.
void paint_orbit(Canvas& canvas, std::span<const Pair> pairs, const Look& look,
                 const RingMark& mark, std::vector<std::uint32_t> letters) {
    if (letters.empty()) return;
    letters.insert(letters.end(), {' ', bullet, ' '});

    const float p = static_cast<float>(std::min(border_reach(look.border, look.border_width), 12));
    const float extent = mark.ellipse ? std::min(2.0f * mark.rx, 2.0f * mark.ry)
                                      : std::min(mark.rect.right - mark.rect.left,
                                                 mark.rect.bottom - mark.rect.top);
    const std::int32_t size = ring_font_size(extent, 0.12f, look.ring_scale, 80);
    // The path keeps clear of the border as well as the letters: with size 24 and a reach of 4, q
    // is 0.8 * 24 + 4 = 23.2 pixels.
    const float q = 0.8f * static_cast<float>(size) + p;
    const std::vector<core::PointF> path = orbit_path(mark, q);
    if (path.size() < 2) return;

    // lengths[k] is the distance along the path from its start to point k. It never decreases,
    // which the binary search below depends on.
    std::vector<float> lengths(path.size(), 0.0f);
    for (std::size_t k = 1; k < path.size(); ++k)
        lengths[k] = lengths[k - 1] + std::hypot(path[k].x - path[k - 1].x, path[k].y - path[k - 1].y);
    const float total = lengths.back();
    // An infinite, NaN or zero length would spoil the divisions and fmod calls that follow.
    if (!std::isfinite(total) || !(total > 0.0f)) return;

    std::vector<std::shared_ptr<const Glyph>> glyphs;
    glyphs.reserve(letters.size());
    float width = 0.0f;
    for (std::uint32_t ch : letters) {
        // Null glyphs are stored too, so that glyphs[c] keeps matching letters[c].
        glyphs.push_back(canvas.glyph(ch, size));
        if (glyphs.back()) width += static_cast<float>(glyphs.back()->advance);
    }
    // With no usable glyphs, or a path too short for one full copy, nothing is drawn; squeezing
    // the text would make its letters overlap.
    if (width < 1.0f || width > total) return;
    const std::size_t copies =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::floor(total / width)), 1, max_copies);
    // Stretches each advance so the last copy ends where the first began. A path of 1000 and a
    // text width of 300 give 3 copies and a spread of 1000 / 900, about 1.11.
    const float spread = total / (static_cast<float>(copies) * width);
    // The remainder is taken on integers before the conversion to float, so the motion stays
    // smooth however large the clock value is.
    const float phase =
        total * (static_cast<float>(look.ms % orbit_period_ms) / static_cast<float>(orbit_period_ms));

    float distance = 0.0f;
    std::uint32_t counter = 0;
    for (std::size_t copy = 0; copy < copies; ++copy) {
        for (std::size_t c = 0; c < letters.size(); ++c) {
            const std::shared_ptr<const Glyph>& g = glyphs[c];
            if (!g) continue;
            const float a = static_cast<float>(g->advance) * spread;
            // The position of the letter's middle, wrapped so that text running past the end of
            // the path continues at its start.
            float s = std::fmod(distance + a / 2.0f + phase, total);
            if (s < 0.0f) s += total;
            // Index and distance both advance before the blank test, so spaces keep their room and
            // their place in the effect. The index runs on across copies instead of restarting.
            const std::uint32_t index = counter++;
            distance += a;
            if (letters[c] == ' ' || !g->has_ink()) continue;

            // The search starts at the second point so that k is at least 1 and path[k - 1]
            // exists; the minimum covers a search that runs off the end.
            const auto found = std::lower_bound(lengths.begin() + 1, lengths.end(), s);
            const std::size_t k = std::min<std::size_t>(
                static_cast<std::size_t>(found - lengths.begin()), lengths.size() - 1);
            // The share of the segment already passed: between lengths 10 and 14, an s of 11 gives
            // 0.25. The 0.001 floor avoids dividing by zero when two path points coincide.
            const float u = std::clamp((s - lengths[k - 1]) / std::max(lengths[k] - lengths[k - 1], 0.001f),
                                       0.0f, 1.0f);
            const core::PointF from = path[k - 1], to = path[k];
            const float px = from.x + u * (to.x - from.x);
            const float py = from.y + u * (to.y - from.y);
            const float theta = std::atan2(to.y - from.y, to.x - from.x);
            const LetterPaint paint = letter_paint(look, index, s / total, static_cast<float>(size));
            // The offset is applied at right angles to the path. Where the text runs rightwards
            // theta is 0 and a positive offset moves the letter straight up, away from the
            // opening.
            blit_glyph(canvas.view(), pairs, *g, size, px + std::sin(theta) * paint.offset,
                       py - std::cos(theta) * paint.offset, theta, ink_of(canvas, paint));
        }
    }
}

}  // namespace

std::uint32_t ring_pixel(const Look& look) { return opaque(look.ring_color); }

LetterPaint letter_paint(const Look& look, std::uint32_t index, float fraction, float size) {
    const std::uint32_t c = ring_pixel(look);
    const float t = static_cast<float>(look.ms) / 1000.0f;
    LetterPaint paint;
    paint.color = c;
    switch (look.ring_effect) {
        case RingEffect::Rainbow: {
            // The hue goes round twice along the mark and drifts through one full turn every 4
            // seconds.
            float h = std::fmod(2.0f * fraction - 0.25f * t, 1.0f);
            if (h < 0.0f) h += 1.0f;
            // Adding 1 to a tiny negative hue can round to exactly 1, which is outside the range;
            // NaN is caught here too.
            if (!(h >= 0.0f && h < 1.0f)) h = 0.0f;
            const float h6 = 6.0f * h;
            const int sector = std::clamp(static_cast<int>(h6), 0, 5);
            const float x = 1.0f - std::fabs(std::fmod(h6, 2.0f) - 1.0f);
            // Entries are in R, G, B order: 2 means full, 1 the ramp x, 0 the floor. A hue of 0.25
            // gives h6 1.5, sector 1 and x 0.5, hence R 157, G 255, B 60.
            static constexpr std::array<std::array<int, 3>, 6> sectors{
                {{2, 1, 0}, {1, 2, 0}, {0, 2, 1}, {0, 1, 2}, {1, 0, 2}, {2, 0, 1}}};
            const auto value = [&](int which) { return which == 2 ? 1.0f : which == 1 ? x : 0.0f; };
            const auto level = [&](int which) { return byte_of(60.0f + 195.0f * value(which)); };
            const auto& s = sectors[static_cast<std::size_t>(sector)];
            paint.color = opaque(level(s[2]), level(s[1]), level(s[0]));
            break;
        }
        case RingEffect::Neon: {
            // The integer division holds the value for 83 ms, so repaints within one step flicker
            // alike, while the index makes letters differ. The unsigned products wrap harmlessly.
            const std::uint32_t k = ((look.ms / neon_step_ms) * 0x9E3779B9u) ^ (index * 0x85EBCA6Bu);
            const float flicker = effect_unit(k) < 0.04f ? 0.4f : 1.0f;
            const auto core = [&](int shift) {
                const float v = static_cast<float>(channel(c, shift));
                // Moves the channel 55% of the way to white, then applies the flicker: 100 becomes
                // 185, or 74 when dimmed. The glow keeps the unlightened colour.
                return byte_of(((255.0f - v) * 0.55f + v) * flicker);
            };
            const auto glow = [&](int shift) {
                return byte_of(static_cast<float>(channel(c, shift)) * flicker);
            };
            paint.color = opaque(core(0), core(8), core(16));
            paint.glow = opaque(glow(0), glow(8), glow(16));
            break;
        }
        case RingEffect::Wave:
            // The swing is 35% of the font size either way, 7 pixels at size 20, and each letter
            // trails the one before it by half a radian.
            paint.offset = size * std::sin(5.0f * t - 0.5f * static_cast<float>(index)) * 0.35f;
            break;
        default:
            break;
    }
    return paint;
}

std::vector<std::uint32_t> ring_letters(std::string_view text) {
    std::vector<std::uint32_t> points = code_points(text);
    // Trimming the end first gives the second loop its limit. Text made only of whitespace leaves
    // an empty range, and the painters then draw no letters.
    auto end = points.end();
    while (end != points.begin() && is_space(*(end - 1))) --end;
    auto begin = points.begin();
    while (begin != end && is_space(*begin)) ++begin;
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(end - begin));
    for (auto it = begin; it != end; ++it) out.push_back(upper(*it));
    return out;
}

RingMark ring_mark(const Pair& pair) {
    RingMark mark;
    // A turned ellipse or any box falls through to the region's rectangle, leaving the centre and
    // radii at 0, so those may be read only when ellipse is set.
    if (pair.shape != nullptr && !pair.shape->is_box && pair.shape->angle == 0.0f) {
        const shape::Shaped& s = *pair.shape;
        mark.ellipse = true;
        mark.cx = s.cx;
        mark.cy = s.cy;
        mark.rx = s.rx;
        mark.ry = s.ry;
        mark.rect = core::RectF{s.cx - s.rx, s.cy - s.ry, s.cx + s.rx, s.cy + s.ry};
        return mark;
    }
    mark.rect = core::RectF{static_cast<float>(pair.region.left), static_cast<float>(pair.region.top),
                    static_cast<float>(pair.region.right), static_cast<float>(pair.region.bottom)};
    return mark;
}

float viewfinder_gap(const Look& look) {
    const std::int32_t m = border_reach(look.border, look.border_width);
    // The gap grows with the border and levels off: a reach of 4 gives 12, 11 gives 19, and 12 or
    // more gives 20.
    return static_cast<float>(m < 12 ? m + 8 : 20);
}

core::RectF viewfinder_box(const RingMark& mark, const Look& look) {
    const float g = viewfinder_gap(look);
    return core::RectF{mark.rect.left - g, mark.rect.top - g, mark.rect.right + g, mark.rect.bottom + g};
}

std::array<core::RectF, 8> viewfinder_arms(core::RectF b, const Look& look) {
    // The 14 pixel minimum keeps small marks readable; on a box side under 28 the arms of
    // neighbouring corners overlap.
    const float l = std::max(0.22f * std::min(b.right - b.left, b.bottom - b.top), 14.0f);
    // The raw width: a border width of 0 draws no border but still gives brackets.
    const float t =
        std::clamp(static_cast<float>(std::max<std::uint32_t>(look.border_width, 2)) * 1.2f, 3.0f, 10.0f);
    return {{
        {b.left, b.top, b.left + l, b.top + t},
        {b.left, b.top, b.left + t, b.top + l},
        {b.right - l, b.top, b.right, b.top + t},
        {b.right - t, b.top, b.right, b.top + l},
        {b.left, b.bottom - t, b.left + l, b.bottom},
        {b.left, b.bottom - l, b.left + t, b.bottom},
        {b.right - l, b.bottom - t, b.right, b.bottom},
        {b.right - t, b.bottom - l, b.right, b.bottom},
    }};
}

std::int32_t ring_font_size(float extent, float factor, float scale, std::int32_t largest) {
    const double base = std::trunc(static_cast<double>(factor * extent));
    // Saturating turns a NaN product into 0, which then becomes the smallest size. An extent of
    // 210 at factor 0.12 and scale 1.5 goes 25.2, 25, 37.5, 37 and ends as 36.
    const std::int32_t size = saturate(std::trunc(base * static_cast<double>(scale)));
    if (size < 13) return 12;
    if (size >= largest) return largest;
    return size & ~1;
}

std::vector<core::PointF> orbit_path(const RingMark& mark, float q) {
    std::vector<core::PointF> path;
    constexpr float pi = std::numbers::pi_v<float>;
    if (mark.ellipse) {
        const float a = mark.rx + q, b = mark.ry + q;
        // Pi times (a + b) approximates the perimeter, giving segments about a pixel long within
        // the limits of 64 and 4000. NaN would pass through the clamp, hence the separate test
        // below.
        const double count = std::trunc(static_cast<double>(a + b) * std::numbers::pi);
        const std::size_t n = count == count ? static_cast<std::size_t>(std::clamp(count, 64.0, 4000.0)) : 64;
        path.reserve(n + 1);
        // Running to n inclusive repeats the starting point at the top, which closes the path.
        for (std::size_t k = 0; k <= n; ++k) {
            const float angle = static_cast<float>(k) / static_cast<float>(n) * 2.0f * pi - pi / 2.0f;
            path.push_back({mark.cx + a * std::cos(angle), mark.cy + b * std::sin(angle)});
        }
        return path;
    }
    const core::RectF& r = mark.rect;
    const std::array<core::PointF, 4> corners{{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}};
    // Each corner gets a quarter circle of radius q, beginning at these angles. With y pointing
    // down, growing angles run clockwise, and joining one arc's end to the next arc's start forms
    // the straight sides.
    const std::array<float, 4> starts{pi, -pi / 2.0f, 0.0f, pi / 2.0f};
    path.reserve(4 * 17 + 1);
    for (std::size_t c = 0; c < 4; ++c)
        for (int k = 0; k <= 16; ++k) {
            const float angle = starts[c] + static_cast<float>(k) / 16.0f * (pi / 2.0f);
            path.push_back({corners[c].x + q * std::cos(angle), corners[c].y + q * std::sin(angle)});
        }
    path.push_back(path.front());
    return path;
}

void paint_rings(Canvas& canvas, std::span<const Pair> pairs, const Look& look) {
    // Style 1 draws brackets, even when the text is empty; style 0 draws only text.
    if (look.ring_style != 0 && look.ring_style != 1) return;
    const std::vector<std::uint32_t> letters = ring_letters(look.ring_text);
    for (const Pair& pair : pairs) {
        const RingMark mark = ring_mark(pair);
        // Both painters get the full list of pairs, not just the current one, so the mark of one
        // opening cannot paint over a neighbouring opening.
        if (look.ring_style == 1)
            paint_viewfinder(canvas, pairs, look, mark, letters);
        else
            paint_orbit(canvas, pairs, look, mark, letters);
    }
}

}  // namespace canvas
