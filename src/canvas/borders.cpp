// Borders: every kind walks the band around its region row by row and writes the pixels
// directly; nothing is kept between frames.
#include "canvas/borders.hpp"

#include <algorithm>
#include <cmath>

#include "canvas/styles.hpp"

namespace canvas {

namespace {

// Calls paint(x, y) for every view pixel within `t` of the rectangle (x0, y0, x1, y1) but not
// inside it. 64-bit edges, so regions near the 32-bit ends cannot overflow.
template <typename Paint>
void walk_band(PixelView view, std::int64_t x0, std::int64_t y0, std::int64_t x1,
               std::int64_t y1, std::int64_t t, Paint&& paint) {
    // Clips the outer edges to the view. With x0 = 2 and t = 5 the band would start at -3 and
    // starts at 0 instead.
    const std::int64_t ox0 = std::max<std::int64_t>(x0 - t, 0);
    const std::int64_t oy0 = std::max<std::int64_t>(y0 - t, 0);
    const std::int64_t ox1 = std::min<std::int64_t>(x1 + t, view.width);
    const std::int64_t oy1 = std::min<std::int64_t>(y1 + t, view.height);
    if (ox0 >= ox1 || oy0 >= oy1) return;
    for (std::int64_t y = oy0; y < oy1; ++y) {
        std::uint32_t* row = view.row(static_cast<std::int32_t>(y));
        const auto yy = static_cast<std::int32_t>(y);
        // Clips again because the region's own edges may lie outside the view: with x0 = -4 the
        // left piece would run from 0 to -4, so it is empty.
        auto span = [&](std::int64_t from, std::int64_t to) {
            from = std::max(from, ox0);
            to = std::min(to, ox1);
            for (std::int64_t x = from; x < to; ++x) {
                row[x] = paint(static_cast<std::int32_t>(x), yy);
            }
        };
        // Rows above and below the region are painted across the full width, rows beside it only
        // left and right. For a region from x = 10 to 20 with t = 3, a row above covers 7 to 22
        // and a row beside it covers 7 to 9 and 20 to 22.
        if (y < y0 || y >= y1) {
            span(ox0, ox1);
        } else {
            span(ox0, x0);
            span(x1, ox1);
        }
    }
}

template <typename Paint>
void walk_band(PixelView view, Region r, std::int64_t t, Paint&& paint) {
    walk_band(view, r.left, r.top, r.right, r.bottom, t, std::forward<Paint>(paint));
}

// Into [0, 1), negative values wrapping round.
double frac(double v) {
    const double f = v - std::floor(v);
    // -0.25 gives 0.75. A tiny negative value can round to exactly 1.0, which would break the
    // half-open range, so it becomes 0.
    return f >= 1.0 ? 0.0 : f;
}

void torn_paper(PixelView view, Region r, std::int32_t w) {
    // Tear depths run from base to just under base + 6. For w = 4 that is 4.4 to 10.4, inside the
    // 12 pixels walked below, so the band never cuts the tear off.
    const float base = static_cast<float>(w) * 0.6f + 2.0f;
    const std::int64_t x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    walk_band(view, r, std::int64_t{w} + 8, [&](std::int32_t x, std::int32_t y) {
        // walk_band writes whatever this returns, so returning the present pixel leaves it
        // unchanged.
        std::uint32_t* target = view.row(y) + x;
        // Distances count from 1 for the pixel touching the region. The larger of the two decides,
        // which gives square corners.
        const std::int64_t v = std::max(y0 - y, y - (y1 - 1));
        const std::int64_t h = std::max(x0 - x, x - (x1 - 1));
        const std::int64_t d = std::max(v, h);
        if (d < 1) return *target;
        // The tear is linear between hashed depths 6 pixels apart along the edge.
        const std::int32_t p = v < h ? y : x;
        // For p = 15, s is 2 and f is 0.5, so the depth lies midway between the hashes of 2 and 3.
        // The next stretch starts from the hash of 3, so the edge has no jumps.
        const std::int32_t s = p / 6;  // p is a view coordinate, never negative
        const float f = static_cast<float>(p - 6 * s) / 6.0f;
        const auto a = static_cast<float>(mix32(static_cast<std::uint32_t>(s) ^ 0x51EDu) % 1000);
        const auto b =
            static_cast<float>(mix32(static_cast<std::uint32_t>(s + 1) ^ 0x51EDu) % 1000);
        const float depth = ((b - a) * f + a) / 1000.0f * 6.0f + base;
        if (static_cast<float>(d) > depth) return *target;
        return paper_pixel(x, y);
    });
}

void rainbow(PixelView view, Region r, std::int32_t w, std::uint32_t ms) {
    const std::int64_t pad = std::int64_t{w} + 3;
    const std::int64_t ox0 = r.left - pad;
    const std::int64_t oy0 = r.top - pad;
    // At least 1, so the perimeter divided by below is never zero.
    const std::int64_t ow = std::max<std::int64_t>((r.right + pad) - ox0, 1);
    const std::int64_t oh = std::max<std::int64_t>((r.bottom + pad) - oy0, 1);
    const double perimeter = 2.0 * static_cast<double>(ow + oh);
    const double tau = static_cast<double>(ms) / 1000.0;
    // The hue turns once every 3 s and the highlight goes round 0.55 times a second; both
    // only need their fraction of a turn, taken before the clock's size costs precision.
    const double hue_shift = frac(tau / 3.0);
    const double head = frac(0.55 * tau);

    auto colour = [&](std::int32_t x, std::int32_t y, float dim) {
        const std::int64_t dx = std::clamp<std::int64_t>(x - ox0, 0, ow);
        const std::int64_t dy = std::clamp<std::int64_t>(y - oy0, 0, oh);
        // The nearest outer edge decides where the pixel sits on a clockwise path from the top
        // left corner. With ow = 100 and oh = 50, a pixel on the right edge at dy = 20 has length
        // 120 of 300, so t is 0.4.
        const std::int64_t top = dy, right = ow - dx, bottom = oh - dy, left = dx;
        std::int64_t length;
        if (top <= right && top <= bottom && top <= left) {
            length = dx;
        } else if (right <= bottom && right <= left) {
            length = ow + dy;
        } else if (bottom <= left) {
            length = ow + oh + (ow - dx);
        } else {
            length = 2 * ow + oh + (oh - dy);
        }
        const double t = static_cast<double>(length) / perimeter;
        // Doubling t puts two full hue circles round the border, and because both are whole the
        // colours meet at the starting corner.
        const auto hue = static_cast<float>(frac(2.0 * t - hue_shift) * 360.0);
        // The highlight is strongest at head and fades over the next fifth of the perimeter: g is
        // 0.85 at the head, about 0.21 halfway and 0 from there on.
        const auto k = static_cast<float>(std::min(frac(t - head) / 0.2, 1.0));
        const float g = (1.0f - k) * (1.0f - k) * 0.85f;
        const settings::Rgb c = hue_rgb(hue);
        auto channel = [&](std::uint8_t v) {
            // Moves the channel towards white by g, then dims it. A channel of 0 with g = 0.85
            // becomes 216, and 75 in the dimmed pass.
            const float lit = std::clamp((255.0f - v) * g + v, 0.0f, 255.0f);
            const auto bright = static_cast<std::uint32_t>(lit);
            return static_cast<std::uint32_t>(
                std::clamp(static_cast<float>(bright) * dim, 0.0f, 255.0f));
        };
        return opaque(channel(c.b), channel(c.g), channel(c.r));
    };
    // The dimmed pass covers the whole band and the bright one then overwrites its inner w pixels,
    // leaving a 3 pixel halo. The other order would dim everything.
    walk_band(view, r, pad, [&](std::int32_t x, std::int32_t y) { return colour(x, y, 0.35f); });
    walk_band(view, r, w, [&](std::int32_t x, std::int32_t y) { return colour(x, y, 1.0f); });
}

void glitch_frame(PixelView view, Region r, std::int32_t w, std::uint32_t ms,
                  std::uint32_t colour) {
    // The offsets depend only on this step number, so the ghosts hold still for 130 ms and then
    // jump.
    const std::uint32_t s = ms / 130;
    const std::uint32_t h0 = mix32(s);
    // The offset range narrows as the border grows: w = 4 gives 4 to 6 or 4 to 10, w = 20 gives
    // exactly 10. It never exceeds 10, which border_reach relies on.
    const std::int32_t lo = std::min(w / 2, 8) + 2;
    const std::int32_t hi = (w / 2 < 6 && h0 % 100 < 61) ? w / 2 + 4 : 10;
    const auto span = static_cast<std::uint32_t>(std::max(hi - lo + 1, 1));
    auto offset = [&](std::uint32_t k) {
        // k runs from 1 to 4 and each step advances by 7, so neighbouring steps share no hash
        // input. One bit of the hash picks the sign.
        const std::uint32_t h = mix32(7 * s + k);
        const std::int64_t o = lo + static_cast<std::int64_t>(h % span);
        return (h & 0x8000u) != 0 ? -o : o;
    };
    const std::int64_t g1x = offset(1), g1y = offset(2), g2x = offset(3), g2y = offset(4);
    // The shifted bands may cut into the region itself, which is painted afterwards. The true
    // border comes last so that it covers both ghosts.
    walk_band(view, r.left + g1x, r.top + g1y, r.right + g1x, r.bottom + g1y, w,
              [&](std::int32_t, std::int32_t) { return ghost_cyan; });
    walk_band(view, r.left + g2x, r.top + g2y, r.right + g2x, r.bottom + g2y, w,
              [&](std::int32_t, std::int32_t) { return ghost_pink; });
    walk_band(view, r, w, [&](std::int32_t, std::int32_t) { return colour; });
}

}  // namespace

std::int32_t border_pixels(std::uint32_t border_width) {
    return static_cast<std::int32_t>(std::clamp<std::uint32_t>(border_width, 1, 256));
}

std::uint32_t hazard_stripe(std::int32_t x, std::int32_t y) {
    // Sums of x + y from 0 to 7 are black, 8 to 15 coloured, 16 to 23 black again.
    return ((x + y) & 8) != 0 ? 0xFFFFCC00u : opaque_black;
}

std::uint32_t paper_pixel(std::int32_t x, std::int32_t y) {
    const std::uint32_t n = mix32((static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                                  (static_cast<std::uint32_t>(y) * 0x85EBCA77u)) %
                            13;
    // n is 0 to 12, so the channels stay at or below 238, 240 and 232 and none spills into its
    // neighbour.
    return 0xFF000000u | ((232 + std::min(n, 6u)) << 16) | ((228 + n) << 8) | (220 + n);
}

// These figures must match what draw_border paints. A border that reached further would leave
// pixels outside the rectangle the overlay counts as changed.
std::int32_t border_reach(Border kind, std::uint32_t border_width) {
    const std::int32_t w = border_pixels(border_width);
    switch (kind) {
        case Border::Solid: return w;
        case Border::Hazard: return std::max(2 * w, 6);
        case Border::TornPaper: return w + 8;
        case Border::Rainbow: return w + 3;
        case Border::GlitchFrame: return w + 10;
        default: return 0;
    }
}

void draw_border(PixelView view, Region region, const Look& look) {
    const std::int32_t w = border_pixels(look.border_width);
    switch (look.border) {
        case Border::Solid: {
            const std::uint32_t colour = opaque(look.border_color);
            walk_band(view, region, w, [&](std::int32_t, std::int32_t) { return colour; });
            break;
        }
        case Border::Hazard:
            walk_band(view, region, std::max(2 * w, 6), hazard_stripe);
            break;
        case Border::TornPaper: torn_paper(view, region, w); break;
        case Border::Rainbow: rainbow(view, region, w, look.ms); break;
        case Border::GlitchFrame:
            glitch_frame(view, region, w, look.ms, opaque(look.border_color));
            break;
        default: break;
    }
}

}  // namespace canvas
