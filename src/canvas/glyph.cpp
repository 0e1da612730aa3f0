// The portable side of glyphs: the glow worked out once per glyph, the cache lookup, the
// compositing of a glyph at any position and angle, and measuring texts.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "canvas/canvas.hpp"
#include "canvas/cover.hpp"

namespace canvas {

namespace {

// Turns text into glyphs and glyphs into pixels. Text is decoded to code points, and each one is
// fetched through `Canvas::glyph`, which rasterises it on first use, lets `finish_glyph` add the
// glow, and caches the result. `measure` and `slots` read the metrics of those cached glyphs to
// lay text out, while `blit_glyph` draws one glyph around an anchor, glow first and character on
// top. Both layers go through `draw_pass`, which walks the target pixels and looks each one up in
// the turned source. Placement and measuring share the same 0.35 baseline rule and must change
// together.
constexpr std::int32_t glow_window = 2 * glow_margin + 1;
constexpr std::int32_t reference_height = 64;

// The weight of each offset of the glow window, (1 - d / 6) inside the round 5-pixel reach
// and negative (skipped) beyond it.
std::array<float, glow_window * glow_window> glow_weights() {
    std::array<float, glow_window * glow_window> w{};
    for (std::int32_t j = 0; j < glow_window; ++j)
        for (std::int32_t i = 0; i < glow_window; ++i) {
            const float dx = static_cast<float>(i - glow_margin);
            const float dy = static_cast<float>(j - glow_margin);
            const float d = std::sqrt(dx * dx + dy * dy);
            // The weight is 1 at the centre, 0.5 at distance 3 and 1/6 at distance 5. A window
            // corner lies about 7.07 away and gets -1, which keeps the reach round.
            w[static_cast<std::size_t>(j * glow_window + i)] =
                d <= static_cast<float>(glow_margin) ? 1.0f - d / 6.0f : -1.0f;
        }
    return w;
}

std::uint32_t channel(std::uint32_t pixel, int shift) { return (pixel >> shift) & 0xFFu; }

// round(h × ink + (1 − h) × old), halves away from zero, kept to a byte.
std::uint32_t blend(float h, std::uint32_t ink, std::uint32_t old) {
    // With h = 0.5, ink 255 over 0 gives 127.5 and rounds to 128.
    const float v = std::round(h * static_cast<float>(ink) + (1.0f - h) * static_cast<float>(old));
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f));
}

// A pixel bound from a float edge, kept inside [lo, hi] so that far-off or non-finite
// positions neither overflow nor reach outside.
std::int64_t bound(float v, std::int64_t lo, std::int64_t hi) {
    if (std::isnan(v)) return lo;
    // Clamped while still a float, because casting an infinite or huge value to an integer is
    // undefined.
    const float f = std::clamp(v, static_cast<float>(lo), static_cast<float>(hi));
    return std::clamp(static_cast<std::int64_t>(f), lo, hi);
}

// One layer of a glyph, either the character or its glow. `source` is borrowed from the glyph, so
// it must not outlive it; `w` and `h` are the size of that source, margin included for the glow.
struct Pass {
    const std::uint8_t* source = nullptr;
    std::int32_t w = 0;
    std::int32_t h = 0;
    float left = 0.0f;     // the black box's left and top relative to the anchor
    float top = 0.0f;
    std::int32_t shift = 0;  // added to the source column and row (the glow's margin)
    std::uint32_t color = 0;
};

// Rotates the source's corners to find a bounding box on the canvas, then maps each pixel centre
// in that box back into the source. Working backwards blends each target pixel at most once and
// leaves no holes at odd angles. `pairs` is a mask of places to leave alone: pixels it covers are
// not drawn.
void draw_pass(PixelView view, std::span<const Pair> pairs, const Pass& pass, float x, float y,
               float c, float s, const Ink& ink) {
    const float bw = static_cast<float>(pass.w);
    const float bh = static_cast<float>(pass.h);
    // The glow's box starts one margin further out than the character's, while `left` and `top`
    // stay those of the character.
    const float l = pass.left - static_cast<float>(pass.shift);
    const float t = pass.top - static_cast<float>(pass.shift);
    const std::array<float, 4> gx{l, l + bw, l, l + bw};
    const std::array<float, 4> gy{t, t, t + bh, t + bh};
    float min_x = std::numeric_limits<float>::infinity(), max_x = -min_x;
    float min_y = min_x, max_y = -min_x;
    for (std::size_t k = 0; k < 4; ++k) {
        const float px = x + gx[k] * c - gy[k] * s;
        const float py = y + gx[k] * s + gy[k] * c;
        min_x = std::min(min_x, px);
        max_x = std::max(max_x, px);
        min_y = std::min(min_y, py);
        max_y = std::max(max_y, py);
    }
    // Also catches NaN: a NaN corner never replaces the starting infinities in the min and max
    // above, so they are still there to be found.
    if (!std::isfinite(min_x) || !std::isfinite(max_x) || !std::isfinite(min_y) ||
        !std::isfinite(max_y)) {
        return;
    }
    const Region clip = clamp_to(ink.clip, view.width, view.height);
    if (clip.empty()) return;
    // One spare pixel on each side absorbs rounding in the rotated corners. Extra pixels cost only
    // a lookup, since the column and line test in the loop rejects those outside the source.
    const std::int64_t x0 = std::max<std::int64_t>(bound(std::floor(min_x), clip.left, clip.right) - 1, clip.left);
    const std::int64_t x1 = std::min<std::int64_t>(bound(std::ceil(max_x), clip.left, clip.right) + 1, clip.right);
    const std::int64_t y0 = std::max<std::int64_t>(bound(std::floor(min_y), clip.top, clip.bottom) - 1, clip.top);
    const std::int64_t y1 = std::min<std::int64_t>(bound(std::ceil(max_y), clip.top, clip.bottom) + 1, clip.bottom);
    if (x0 >= x1 || y0 >= y1) return;

    const std::size_t span_w = static_cast<std::size_t>(x1 - x0);
    // A plain bool array, because `covered_row` writes through a span of bool and
    // `std::vector<bool>` has no such storage. It stays null without pairs, which switches the
    // mask off below.
    std::unique_ptr<bool[]> covered;
    if (!pairs.empty()) covered = std::make_unique<bool[]>(span_w);
    // Scales a mask value of `full_coverage` to 1 before the ink's alpha is applied.
    const float r = 1.0f / static_cast<float>(full_coverage);
    const std::uint32_t ink_b = channel(pass.color, 0), ink_g = channel(pass.color, 8),
                        ink_r = channel(pass.color, 16);
    for (std::int64_t py = y0; py < y1; ++py) {
        const std::int32_t row_y = static_cast<std::int32_t>(py);
        if (covered) {
            shape::covered_row(pairs, row_y, static_cast<std::int32_t>(x0),
                               std::span<bool>(covered.get(), span_w));
        }
        std::uint32_t* row = view.row(row_y);
        const float dy = static_cast<float>(py) + 0.5f - y;
        for (std::int64_t px = x0; px < x1; ++px) {
            const float dx = static_cast<float>(px) + 0.5f - x;
            // The inverse of the corner rotation above; the signs of s must stay opposite in the
            // two places.
            const float sx = dx * c + dy * s;
            const float sy = -dx * s + dy * c;
            // Floored rather than cast, since a cast would pull -0.4 up to column 0 and smear the
            // edge. For the glow, a distance of -3.2 from the left becomes -4, and with a margin
            // of 5 that is column 1.
            const float col = std::floor(sx - pass.left) + static_cast<float>(pass.shift);
            const float line = std::floor(sy - pass.top) + static_cast<float>(pass.shift);
            // Written as a negated conjunction so that NaN is rejected too. The casts to an index
            // below rely on this check.
            if (!(col >= 0.0f && col < bw && line >= 0.0f && line < bh)) continue;
            const std::size_t at = static_cast<std::size_t>(line) * static_cast<std::size_t>(pass.w) +
                                   static_cast<std::size_t>(col);
            const float h = static_cast<float>(pass.source[at]) * r * ink.alpha;
            if (!(h > 0.0f)) continue;
            if (covered && covered[static_cast<std::size_t>(px - x0)]) continue;
            std::uint32_t& p = row[px];
            p = opaque(blend(h, ink_b, channel(p, 0)), blend(h, ink_g, channel(p, 8)),
                       blend(h, ink_r, channel(p, 16)));
        }
    }
}

}  // namespace

// Decodes UTF-8 without ever failing: malformed input yields U+FFFD and decoding goes on. The byte
// count is an upper bound for the result, as each code point uses at least one byte.
std::vector<std::uint32_t> code_points(std::string_view text) {
    std::vector<std::uint32_t> out;
    out.reserve(text.size());
    constexpr std::uint32_t replacement = 0xFFFD;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0, min = 0;
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            // `n` is the number of continuation bytes to expect and `min` the smallest value that
            // needs this length. A longer form than necessary is refused: C0 80 decodes to 0,
            // which is below 0x80.
            n = 1, cp = b0 & 0x1Fu, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            n = 2, cp = b0 & 0x0Fu, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            n = 3, cp = b0 & 0x07u, min = 0x10000;
        } else {
            // A continuation byte with no lead, or a byte from 0xF8 up, cannot start a sequence.
            out.push_back(replacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        // `k` reaches n + 1 only if all continuation bytes are present. E2 82 AC gives 0x20AC; E2
        // 82 41 stops at k = 2, yields one U+FFFD, and the 0x41 is then read as a letter of its
        // own.
        for (; k <= n && i + k < text.size(); ++k) {
            const auto b = static_cast<std::uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) break;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (k <= n || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // A broken sequence is replaced once and decoding resumes at its first byte
            // that is not part of it.
            out.push_back(replacement);
            i += std::max<std::size_t>(k, 1);
            continue;
        }
        out.push_back(cp);
        i += n + 1;
    }
    return out;
}

Glyph finish_glyph(Glyph raw) {
    Glyph g;
    g.origin_x = raw.origin_x;
    g.origin_y = raw.origin_y;
    g.advance = raw.advance;
    // Multiplied in 64 bits so that an oversized box cannot wrap round to match the mask's size.
    const std::uint64_t area = std::uint64_t{raw.box_w} * raw.box_h;
    // A glyph without a usable mask keeps its metrics only, so a space still moves the text along.
    // The limit on the sides keeps the signed 32-bit arithmetic below in range.
    if (area == 0 || raw.mask.size() != area || raw.box_w > 1u << 15 || raw.box_h > 1u << 15) {
        return g;
    }
    g.box_w = raw.box_w;
    g.box_h = raw.box_h;
    g.mask = std::move(raw.mask);

    static const auto weights = glow_weights();
    const std::int32_t w = static_cast<std::int32_t>(g.box_w);
    const std::int32_t h = static_cast<std::int32_t>(g.box_h);
    const std::int32_t gw = w + 2 * glow_margin;
    const std::int32_t gh = h + 2 * glow_margin;
    // The glow map is larger by one margin on each side: a 20 by 30 mask gets a 30 by 40 glow.
    // `blit_glyph` checks for exactly this size.
    g.glow.assign(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh), 0);
    for (std::int32_t gy = 0; gy < gh; ++gy)
        for (std::int32_t gx = 0; gx < gw; ++gx) {
            // Glow pixel (gx, gy) stands over mask pixel (gx − 5, gy − 5).
            float best = 0.0f;
            // Sources lie within one margin of gy - 5, so they run from gy - 10 to gy, cut to the
            // mask. The matching window index sy - gy + 10 therefore stays within 0 to 10.
            const std::int32_t sy0 = std::max(gy - 2 * glow_margin, 0);
            const std::int32_t sy1 = std::min(gy, h - 1);
            const std::int32_t sx0 = std::max(gx - 2 * glow_margin, 0);
            const std::int32_t sx1 = std::min(gx, w - 1);
            for (std::int32_t sy = sy0; sy <= sy1; ++sy) {
                const std::uint8_t* mrow = g.mask.data() + static_cast<std::size_t>(sy) * g.box_w;
                const float* wrow =
                    weights.data() + static_cast<std::size_t>((sy - gy + 2 * glow_margin) * glow_window);
                for (std::int32_t sx = sx0; sx <= sx1; ++sx) {
                    const float weight = wrow[sx - gx + 2 * glow_margin];
                    if (weight < 0.0f) continue;
                    // The strongest contribution wins instead of a sum, so thick strokes glow no
                    // brighter than thin ones.
                    best = std::max(best, weight * static_cast<float>(mrow[sx]));
                }
            }
            // Even right over the ink the glow has 70% of its strength: a mask value of 64 gives
            // 44.8, stored as 44.
            g.glow[static_cast<std::size_t>(gy) * static_cast<std::size_t>(gw) +
                   static_cast<std::size_t>(gx)] =
                static_cast<std::uint8_t>(std::min(best * 0.7f, 255.0f));
        }
    return g;
}

void blit_glyph(PixelView view, std::span<const Pair> pairs, const Glyph& glyph,
                std::int32_t height, float x, float y, float angle, const Ink& ink) {
    if (!glyph.has_ink() || view.data == nullptr) return;
    // `draw_pass` indexes the mask by box size alone, so a mismatch would read outside it.
    if (glyph.mask.size() != std::size_t{glyph.box_w} * glyph.box_h) return;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Pass character;
    character.source = glyph.mask.data();
    character.w = static_cast<std::int32_t>(glyph.box_w);
    character.h = static_cast<std::int32_t>(glyph.box_h);
    // The anchor is the middle of the advance, not of the ink: with origin 2 and advance 20 the
    // box starts 8 pixels to its left.
    character.left = static_cast<float>(glyph.origin_x) - static_cast<float>(glyph.advance) / 2.0f;
    // Puts the baseline 0.35 of the height below the anchor. For height 64 and an origin 45 above
    // the baseline, the top is 22.4 - 45 = -22.6.
    character.top = 0.35f * static_cast<float>(height) - static_cast<float>(glyph.origin_y);
    character.color = ink.color;
    if (ink.glow_color) {
        const std::size_t glow_size = (std::size_t{glyph.box_w} + 2 * glow_margin) *
                                      (std::size_t{glyph.box_h} + 2 * glow_margin);
        // A glow map of another size is skipped and the character is still drawn.
        if (glyph.glow.size() == glow_size) {
            Pass glow = character;
            glow.source = glyph.glow.data();
            glow.w = character.w + 2 * glow_margin;
            glow.h = character.h + 2 * glow_margin;
            glow.shift = glow_margin;
            glow.color = *ink.glow_color;
            draw_pass(view, pairs, glow, x, y, c, s, ink);
        }
    }
    draw_pass(view, pairs, character, x, y, c, s, ink);
}

void Canvas::blit_glyph(std::span<const Pair> pairs, const Glyph& glyph, std::int32_t height,
                        float x, float y, float angle, const Ink& ink) {
    canvas::blit_glyph(view(), pairs, glyph, height, x, y, angle, ink);
}

// Returns the cached glyph or makes it. A height outside the limits gives an empty glyph, which is
// cached like any other. An installed `rasteriser` replaces `render_glyph`, but glyphs already in
// the map are not made again when it changes. Shared ownership lets a caller keep its glyph after
// the cache is cleared.
std::shared_ptr<const Glyph> Canvas::glyph(std::uint32_t ch, std::int32_t height) {
    const GlyphKey key{ch, height};
    if (auto found = glyphs.map.find(key); found != glyphs.map.end()) return found->second;
    Glyph raw;
    if (height >= min_glyph_height && height <= max_glyph_height) {
        raw = glyphs.rasteriser ? glyphs.rasteriser(ch, height) : render_glyph(ch, height);
    }
    auto made = std::make_shared<const Glyph>(finish_glyph(std::move(raw)));
    glyphs.map.emplace(key, made);
    return made;
}

// Measures at the fixed reference height of 64 and not at a drawing height, so the result is in
// pixels of that size. Glyphs without ink add to the advance but leave top and bottom alone; text
// with no ink at all keeps their defaults.
Measured Canvas::measure(std::string_view text) {
    Measured m;
    bool inked = false;
    for (const std::uint32_t ch : code_points(text)) {
        const auto g = glyph(ch, reference_height);
        if (!g) continue;
        m.advance += static_cast<float>(g->advance);
        if (!g->has_ink()) continue;
        const float top = 0.35f * static_cast<float>(reference_height) - static_cast<float>(g->origin_y);
        const float bottom = top + static_cast<float>(g->box_h);
        m.top = inked ? std::min(m.top, top) : top;
        m.bottom = inked ? std::max(m.bottom, bottom) : bottom;
        inked = true;
    }
    return m;
}

Slots Canvas::slots(std::string_view text, std::int32_t height) {
    Slots out;
    const std::vector<std::uint32_t> chars = code_points(text);
    out.slots.reserve(chars.size());
    for (const std::uint32_t ch : chars) {
        const auto g = glyph(ch, height);
        const float a = g ? static_cast<float>(g->advance) : 0.0f;
        // Each slot is the centre of its glyph's advance, which is where `blit_glyph` expects its
        // anchor. Advances of 10 and 20 give slots at 5 and 20 and a width of 30.
        out.slots.push_back({ch, out.width + a / 2.0f});
        out.width += a;
    }
    return out;
}

}  // namespace canvas
