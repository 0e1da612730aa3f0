// Label text effects: the portable drawing of every effect on the canvas's pixels, the choice
// of colours and plates, and the clock-driven steps of Glitch, Ticker and Decode.
#include "canvas/label_effects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "canvas/shaped.hpp"

namespace canvas {

namespace {

constexpr std::uint32_t golden = 0x9E3779B9u;

std::int32_t trunc_i(float v) {
    if (!(v == v)) return 0;
    constexpr float lim = 2147483520.0f;
    return static_cast<std::int32_t>(std::clamp(v, -lim, lim));
}

float clamp_scale(float s) { return s == s ? std::clamp(s, 0.0f, 1.0f) : 1.0f; }

// 10 at or below 10, `hi` at or above it, else rounded down to even.
std::int32_t even_between(std::int32_t v, std::int32_t hi) {
    if (v <= 10) return 10;
    if (v >= hi) return hi;
    return v & ~1;
}

void draw_char(Canvas& canvas, std::uint32_t ch, std::int32_t size, float x, float y, float angle,
               const Ink& ink) {
    if (ch == ' ') return;
    const auto g = canvas.glyph(ch, size);
    if (!g || !g->has_ink()) return;
    blit_glyph(canvas.view(), {}, *g, size, x, y, angle, ink);
}

// Calls `draw(ch, slot centre, line offset, line width)` for every character of the layout,
// replaced as Decode says when `scramble` is set.
template <typename Draw>
void each_char(Canvas& canvas, const Layout& layout, bool scramble, std::uint32_t ms, Draw&& draw) {
    std::size_t index = 0;
    for (const LayoutLine& line : layout.lines) {
        const Slots s = canvas.slots(line.text, layout.size);
        for (const Slot& slot : s.slots) {
            const std::uint32_t ch = scramble ? decode_char(slot.ch, index, ms) : slot.ch;
            ++index;
            draw(ch, slot.centre, line.offset, s.width);
        }
    }
}

void box_plate(Canvas& canvas, const Look& look, const Layout& layout, float cx, float cy,
               Region region) {
    const auto plate = plate_color(look.style);
    if (!plate) return;
    const float size = static_cast<float>(layout.size);
    Region r;
    r.left = std::max(trunc_i(cx - layout.width / 2.0f - 0.2f * size), region.left);
    r.top = std::max(trunc_i(cy - layout.height / 2.0f - 0.1f * size), region.top);
    r.right = std::min(trunc_i(cx + layout.width / 2.0f + 0.2f * size), region.right);
    r.bottom = std::min(trunc_i(cy + layout.height / 2.0f + 0.1f * size), region.bottom);
    if (!r.empty()) canvas.fill(r, *plate);
}

void draw_ticker_row(Canvas& canvas, const Slots& s, std::int32_t size, float x, float y,
                     const Ink& ink) {
    for (const Slot& slot : s.slots)
        draw_char(canvas, slot.ch, size, x + slot.centre, y, 0.0f, ink);
}

float ticker_offset(std::uint32_t ms, float size, float width) {
    const double o = std::fmod(static_cast<double>(ms) / 1000.0 * size * 3.0, width);
    return static_cast<float>(o);
}

// The Watermark tiling around (0, 0) in the text's own frame: `place(ch, x, y)` for the
// offset of each character's anchor from the tiling's centre, before any turn. Only the tiles
// whose offsets can fall in `[lo_x, hi_x] × [lo_y, hi_y]` are visited: a region far larger than
// the canvas would otherwise cost millions of rejected anchors.
template <typename Place>
void watermark_tiles(const Slots& s, float size, float d, float lo_x, float hi_x, float lo_y,
                     float hi_y, Place&& place) {
    constexpr float co = 0.87758255f;
    constexpr float si = 0.47942555f;
    const float w = s.width;
    const float p = 2.2f * size;
    const float step = 1.6f * size + w;
    if (!(step > 0.0f) || !(d == d) || !(w >= 0.0f) || !(lo_x <= hi_x) || !(lo_y <= hi_y)) return;
    const auto n = static_cast<std::int32_t>(std::min(std::ceil(d / p), 1.0e6f));
    for (std::int32_t i = -n; i <= n; ++i) {
        const float row = static_cast<float>(i) * p;
        // The character offsets `along` whose anchors land in the box, from both axes.
        // (A pixel of slack keeps rounding from dropping an anchor the caller would draw.)
        const float a0 = std::max((lo_x - row * si) / co, (row * co - hi_y) / si) - 1.0f;
        const float a1 = std::min((hi_x - row * si) / co, (row * co - lo_y) / si) + 1.0f;
        if (!(a0 <= a1)) continue;
        const float first = ((i & 1) != 0 ? step / 2.0f : 0.0f) - d;
        const float skip = std::max(std::floor((a0 - w - first) / step), 0.0f);
        // Counted in doubles: a float counter stops growing past 2^24 tiles.
        for (double k = skip;; k += 1.0) {
            const auto u = static_cast<float>(first + k * step);
            if (!(u < d) || u > a1) break;
            for (const Slot& slot : s.slots) {
                const float along = slot.centre + u;
                place(slot.ch, along * co + row * si, -along * si + row * co);
            }
        }
    }
}

}  // namespace

float effect_unit(std::uint32_t x) {
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<float>(x % 10000u) / 10000.0f;
}

std::uint32_t label_color(const Look& look) {
    switch (look.style) {
        case Style::Frosted:
        case Style::Hazard:
            return 0xFF000000u;
        case Style::BrandBlock: {
            const std::uint32_t luma =
                299u * look.brand_color.r + 587u * look.brand_color.g + 114u * look.brand_color.b;
            return luma > 150000u ? 0xFF000000u : 0xFFFFFFFFu;
        }
        default:
            return 0xFFFFFFFFu;
    }
}

std::optional<std::uint32_t> plate_color(Style style) {
    switch (style) {
        case Style::Hazard:
            return 0xFFFFCC00u;
        case Style::Static:
        case Style::SignalLoss:
        case Style::Ascii:
            return 0xFF000000u;
        default:
            return std::nullopt;
    }
}

std::uint32_t decode_char(std::uint32_t ch, std::size_t index, std::uint32_t ms) {
    if (ch == ' ') return ch;
    const float t = static_cast<float>(ms % 3200u) / 1000.0f;
    const float reveal = 0.25f + 0.12f * static_cast<float>(index);
    if (reveal < t && t < 2.85f) return ch;
    const std::uint32_t i = static_cast<std::uint32_t>(index);
    const float u = effect_unit((i * 0x85EBCA6Bu) ^ ((ms / 55u) * golden));
    const auto k = static_cast<std::uint32_t>(u * 32.0f) % 32u;
    return static_cast<unsigned char>(scramble_chars[k]);
}

GlitchStep glitch_step(std::uint32_t ms, std::int32_t size) {
    GlitchStep g;
    g.seed = (ms / 111u) * golden;
    if (effect_unit(g.seed) > 0.5f) {
        const auto sz = static_cast<float>(size);
        g.jitter = true;
        g.cyan = sz * (effect_unit(g.seed ^ 0x85EBCA6Bu) - 0.5f) * 0.5f - 2.0f;
        g.magenta = sz * (effect_unit(g.seed ^ 0x0BD794D6u) - 0.5f) * 0.5f + 2.0f;
    }
    return g;
}

std::string ticker_string(const Look& look) {
    std::string out;
    bool any = false;
    for (const std::string& t : look.texts) {
        if (t.find_first_not_of(" \t\r\n\v\f") == std::string::npos) continue;
        if (any) out += ticker_separator;
        out += t;
        any = true;
    }
    if (!any) out = look.text;
    out += ticker_separator;
    return out;
}

std::int32_t ticker_size(float text_scale, std::int32_t h) {
    return even_between(trunc_i(clamp_scale(text_scale) * static_cast<float>(h / 4)), 120);
}

std::int32_t watermark_size(float text_scale, std::int32_t h) {
    const std::int64_t base = std::int64_t{h} * 3 / 22;
    return even_between(trunc_i(clamp_scale(text_scale) * static_cast<float>(base)), 72);
}

void text_effect(Canvas& canvas, const Layout& layout, float cx, float cy, float dx, const Ink& ink,
                 bool scramble, std::uint32_t ms) {
    each_char(
        canvas, layout, scramble, ms, [&](std::uint32_t ch, float centre, float offset, float w) {
            draw_char(canvas, ch, layout.size, cx - w / 2.0f + centre + dx, cy + offset, 0.0f, ink);
        });
}

void box_label(Canvas& canvas, const Look& look, Region region, Region box) {
    if (look.text.empty()) return;
    const float cx = (static_cast<float>(box.left) + static_cast<float>(box.right)) / 2.0f;
    const float cy = (static_cast<float>(box.top) + static_cast<float>(box.bottom)) / 2.0f;
    const float bw = static_cast<float>(box.right) - static_cast<float>(box.left);
    const float bh = static_cast<float>(box.bottom) - static_cast<float>(box.top);
    const std::uint32_t color = label_color(look);
    const std::int32_t h = region.bottom - region.top;

    switch (look.text_effect) {
        case TextEffect::Ticker: {
            const std::int32_t size = ticker_size(look.text_scale, h);
            const std::int32_t half =
                static_cast<std::int32_t>(static_cast<float>(size) * 1.7f) / 2;
            const Region strip{region.left, std::max(trunc_i(cy) - half, region.top), region.right,
                               std::min(trunc_i(cy) + half, region.bottom)};
            if (strip.bottom - strip.top < 8) return;
            canvas.fill(strip, ticker_strip);
            canvas.fill({strip.left, strip.top, strip.right, strip.top + 3}, ticker_edge);
            canvas.fill({strip.left, strip.bottom - 3, strip.right, strip.bottom}, ticker_edge);
            const Slots s = canvas.slots(ticker_string(look), size);
            if (!(s.width > 0.0f)) return;
            const Ink ink{0xFFFFFFFFu, 1.0f, strip, std::nullopt};
            const auto fs = static_cast<float>(size);
            const float start = static_cast<float>(region.left) - ticker_offset(look.ms, fs, s.width);
            // Copies wholly left of the canvas or right of it are skipped, not drawn clipped.
            const float skip = std::max(std::floor((-s.width - fs - start) / s.width), 0.0f);
            const float end =
                std::min(static_cast<float>(region.right), static_cast<float>(canvas.width()) + fs);
            for (double k = skip;; k += 1.0) {
                const auto x = static_cast<float>(start + k * s.width);
                if (!(x < end)) break;
                draw_ticker_row(canvas, s, size, x, cy, ink);
            }
            return;
        }
        case TextEffect::Watermark: {
            const std::int32_t size = watermark_size(look.text_scale, h);
            const Slots s = canvas.slots(look.text, size);
            const auto rw = static_cast<float>(region.right - region.left);
            const auto rh = static_cast<float>(h);
            const float d = std::sqrt(rw * rw + rh * rh) / 2.0f + s.width;
            const Ink ink{0xFFFFFFFFu, watermark_alpha, region, std::nullopt};
            const auto fs = static_cast<float>(size);
            // Anchors further than this from the canvas cannot reach it with their glyph.
            const float reach = 2.0f * fs + static_cast<float>(glow_margin) + 2.0f;
            const float lo_x = std::max(static_cast<float>(region.left) - fs, -reach) - cx;
            const float hi_x = std::min(static_cast<float>(region.right) + fs,
                                        static_cast<float>(canvas.width()) + reach) -
                               cx;
            const float lo_y = std::max(static_cast<float>(region.top) - fs, -reach) - cy;
            const float hi_y = std::min(static_cast<float>(region.bottom) + fs,
                                        static_cast<float>(canvas.height()) + reach) -
                               cy;
            watermark_tiles(s, fs, d, lo_x, hi_x, lo_y, hi_y,
                            [&](std::uint32_t ch, float ox, float oy) {
                                const float x = cx + ox;
                                const float y = cy + oy;
                                if (x > static_cast<float>(region.left) - fs &&
                                    x < static_cast<float>(region.right) + fs &&
                                    y > static_cast<float>(region.top) - fs &&
                                    y < static_cast<float>(region.bottom) + fs)
                                    draw_char(canvas, ch, size, x, y, -0.5f, ink);
                            });
            return;
        }
        default:
            break;
    }

    const bool decode = look.text_effect == TextEffect::Decode;
    const auto layout = canvas.layout_kept(cx, cy, std::max(bw, bh) / 2.0f, look.text, bw, bh,
                                           look.text_scale, decode ? scramble_chars : "");
    if (!layout) return;
    box_plate(canvas, look, *layout, cx, cy, region);
    const Ink ink{color, 1.0f, box, std::nullopt};
    if (decode) {
        const Ink green{decode_green, 1.0f, box, decode_green};
        text_effect(canvas, *layout, cx, cy, 0.0f, green, true, look.ms);
    } else if (look.text_effect == TextEffect::Glitch) {
        const GlitchStep g = glitch_step(look.ms, layout->size);
        text_effect(canvas, *layout, cx, cy, g.cyan, {glitch_cyan, 1.0f, box, std::nullopt}, false,
                    look.ms);
        text_effect(canvas, *layout, cx, cy, g.magenta, {glitch_magenta, 1.0f, box, std::nullopt},
                    false, look.ms);
        text_effect(canvas, *layout, cx, cy, 0.0f, ink, false, look.ms);
        if (g.jitter) {
            const auto size = static_cast<float>(layout->size);
            const float ys =
                cy + std::max(layout->height, size) * (effect_unit(g.seed ^ 0x9D9AF417u) - 0.5f);
            const Region slice{box.left, std::max(trunc_i(ys), box.top), box.right,
                               std::min(trunc_i(ys + 0.22f * size), box.bottom)};
            if (!slice.empty()) {
                const float dx = (effect_unit(g.seed ^ 0x2386BE82u) - 0.5f) * size * 0.9f;
                text_effect(canvas, *layout, cx, cy, dx, {color, 1.0f, slice, std::nullopt}, false,
                            look.ms);
            }
        }
    } else {
        plain_lines(canvas, *layout, cx, cy, region, color);
    }
}

namespace {

// The frame of a bar label: the shape's centre, the bar's half length along the text and half
// thickness across it, the text angle, and the stretch t0..t1 along the bar, measured from the
// centre, whose text stays inside the region.
struct Bar {
    Region region;
    float bx = 0.0f;
    float by = 0.0f;
    float hl = 0.0f;
    float ht = 0.0f;
    float angle = 0.0f;
    float co = 1.0f;
    float si = 0.0f;
    float t0 = 0.0f;
    float t1 = 0.0f;

    // How far from the centre a label of the frame before still counts as this one.
    float radius() const { return std::max(hl, ht); }
    // The middle of the stretch, from the centre, and its length.
    float middle() const { return (t0 + t1) / 2.0f; }
    float length() const { return t1 - t0; }
    // The canvas point `along` the text and `across` it from the shape's centre.
    float x_at(float along, float across) const { return bx + along * co - across * si; }
    float y_at(float along, float across) const { return by + along * si + across * co; }
};

// The bar inscribed in `shape` (a box is its own bar, an ellipse gives the box inscribed in
// it), not yet turned; none when its centre or extents are not numbers.
std::optional<Bar> bar_in(const shape::Shaped& shape, Region region) {
    Bar bar;
    bar.region = region;
    const float f = shape.is_box ? 1.0f : 0.70710677f;
    bar.hl = f * shape.rx;
    bar.ht = f * shape.ry;
    bar.bx = shape.cx;
    bar.by = shape.cy;
    if (!(bar.hl == bar.hl) || !(bar.ht == bar.ht) || !(bar.bx == bar.bx) || !(bar.by == bar.by)) {
        return std::nullopt;
    }
    return bar;
}

// The text angle of a shape turned by `angle`: within a quarter turn of upright text, and near
// the vertical the one of its two readings closer to the nearest label of `previous` within
// the bar's radius, so that a steep bar's text does not flip from frame to frame.
float steady_angle(float angle, const Bar& bar, std::span<const KeptAngle> previous) {
    constexpr float pi = std::numbers::pi_v<float>;
    float a = std::fmod(angle, pi);
    if (!(a == a)) a = 0.0f;
    if (a < 0.0f) a += pi;
    if (a > pi / 2.0f) a -= pi;
    if (std::fabs(a) <= 1.3707963f) return a;
    const KeptAngle* near = nullptr;
    float best = 0.0f;
    for (const KeptAngle& k : previous) {
        const float dist = std::hypot(k.x - bar.bx, k.y - bar.by);
        if (dist <= bar.radius() && (near == nullptr || dist < best)) {
            near = &k;
            best = dist;
        }
    }
    if (near == nullptr) return a;
    const auto wrap = [&](float x) {
        float dd = std::fmod(std::fabs(x - near->angle), 2.0f * pi);
        return dd > pi ? 2.0f * pi - dd : dd;
    };
    const float flipped = a > 0.0f ? a - pi : a + pi;
    return wrap(flipped) < wrap(a) ? flipped : a;
}

// Narrows t0..t1 to the positions p + t × dir that lie in lo..hi; a range inverted by a
// region thinner than the bar, or a bar running along the axis outside it, leaves no room.
void limit_to(float p, float dir, float lo, float hi, float& t0, float& t1) {
    if (!(lo <= hi)) {
        t1 = t0 - 1.0f;
        return;
    }
    if (std::fabs(dir) < 1e-6f) {
        if (p < lo || p > hi) t1 = t0 - 1.0f;
        return;
    }
    float ta = (lo - p) / dir;
    float tb = (hi - p) / dir;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
}

// Turns `bar` to `angle` and sets the stretch of it whose half thickness stays inside the
// region; false when no stretch is left. A face bar's region is the bar's own bounding box
// rounded out to whole pixels, so its edges already touch the bar's corners: the thickness is
// taken off the region exactly, not rounded up to whole pixels, and a pixel is allowed for the
// rounding. The whole length of such a bar is then left at any angle and sub-pixel position,
// and the stretch only shortens where the region cuts the bar (at the display's edges), so a
// label that fits the bar neither comes nor goes as the bar moves by fractions of a pixel.
bool turn_and_fit(Bar& bar, float angle) {
    bar.angle = angle;
    bar.co = std::cos(angle);
    bar.si = std::sin(angle);
    constexpr float rounding = 1.0f;
    const float sx = bar.ht * std::fabs(bar.si) - rounding;
    const float sy = bar.ht * std::fabs(bar.co) - rounding;
    const Region& r = bar.region;
    const float rx0 = static_cast<float>(r.left) + sx;
    const float rx1 = static_cast<float>(r.right) - sx;
    const float ry0 = static_cast<float>(r.top) + sy;
    const float ry1 = static_cast<float>(r.bottom) - sy;
    bar.t0 = -bar.hl;
    bar.t1 = bar.hl;
    limit_to(bar.bx, bar.co, rx0, rx1, bar.t0, bar.t1);
    limit_to(bar.by, bar.si, ry0, ry1, bar.t0, bar.t1);
    return bar.t0 < bar.t1;
}

// The lines of `layout` along the bar, centred on the middle of its stretch and moved `dx`
// along it, each character through the Decode scramble when `scramble` is set.
void bar_text(Canvas& canvas, const Layout& layout, const Bar& bar, float dx, const Ink& ink,
              bool scramble, std::uint32_t ms) {
    const float c = bar.middle();
    each_char(canvas, layout, scramble, ms,
              [&](std::uint32_t ch, float centre, float across, float w) {
                  const float along = centre - w / 2.0f + c + dx;
                  draw_char(canvas, ch, layout.size, bar.x_at(along, across),
                            bar.y_at(along, across), bar.angle, ink);
              });
}

// The font height of Ticker and Watermark text along the bar: the bar's thickness as "Hg"
// inks it at height 64 in `hg`, scaled, even; none below 10.
std::optional<std::int32_t> strip_size(const Look& look, const Bar& bar, const Measured& hg) {
    const float ink_h = hg.bottom - hg.top;
    float s = ink_h > 0.0f ? std::min(2.0f * bar.ht * 0.86f / ink_h * 64.0f, 160.0f) : 160.0f;
    if (!(s >= 10.0f)) return std::nullopt;
    s = std::max(s * clamp_scale(look.text_scale), 10.0f);
    return trunc_i(s) & ~1;
}

// The Ticker along the bar: its strip and edges over the stretch, and the joined texts running
// along it, only where their anchors can reach the canvas.
void bar_ticker(Canvas& canvas, const Look& look, const Bar& bar, const Measured& hg,
                std::int32_t size) {
    const auto fs = static_cast<float>(size);
    const float hs = std::min(0.85f * fs, bar.ht);
    const float c = bar.middle();
    const float len = bar.length();
    const float mx = bar.bx + c * bar.co;
    const float my = bar.by + c * bar.si;
    canvas.fill_turned(bar.region, mx, my, len / 2.0f, hs, bar.angle, ticker_strip);
    for (const float side : {-1.0f, 1.0f}) {
        const float off = side * (hs - 1.5f);
        canvas.fill_turned(bar.region, mx - off * bar.si, my + off * bar.co, len / 2.0f, 1.5f,
                           bar.angle, ticker_edge);
    }
    const Slots str = canvas.slots(ticker_string(look), size);
    if (!(str.width > 0.0f)) return;
    const float across = -(hg.top + hg.bottom) / 2.0f * fs / 64.0f;
    const float o = ticker_offset(look.ms, fs, str.width);
    const Ink ink{0xFFFFFFFFu, 1.0f, bar.region, std::nullopt};
    // Only the stretch of the bar whose anchors can reach the canvas is walked.
    float lo = bar.t0 - fs;
    float hi = bar.t1 + fs;
    const float reach = 2.0f * fs + static_cast<float>(glow_margin) + 2.0f;
    const auto keep_on = [&](float p, float dir, float extent) {
        if (std::fabs(dir) < 1e-6f) return;
        float ta = (-reach - p) / dir;
        float tb = (extent + reach - p) / dir;
        if (ta > tb) std::swap(ta, tb);
        lo = std::max(lo, ta);
        hi = std::min(hi, tb);
    };
    keep_on(bar.bx - across * bar.si, bar.co, static_cast<float>(canvas.width()));
    keep_on(bar.by + across * bar.co, bar.si, static_cast<float>(canvas.height()));
    if (!(lo <= hi)) return;
    const double first = static_cast<double>(bar.t0) - o;
    const double skip = std::max(std::floor((lo - str.width - first) / str.width), 0.0);
    for (double k = skip;; k += 1.0) {
        const auto x = static_cast<float>(first + k * str.width);
        if (!(x <= hi)) break;
        for (const Slot& slot : str.slots) {
            const float along = x + slot.centre;
            if (along < bar.t0 - fs || along > bar.t1 + fs) continue;
            draw_char(canvas, slot.ch, size, bar.x_at(along, across), bar.y_at(along, across),
                      bar.angle, ink);
        }
    }
}

// The Watermark over the bar at two thirds of the strip size, tiled only near the canvas.
void bar_watermark(Canvas& canvas, const Look& look, const Bar& bar, std::int32_t size) {
    std::int32_t wsize = (size / 2) * 4 / 3;
    wsize = wsize < 11 ? 10 : (wsize & ~1);
    const auto ws = static_cast<float>(wsize);
    const Slots str = canvas.slots(look.text, wsize);
    const float hl = bar.hl;
    const float ht = bar.ht;
    const float d = std::sqrt(hl * hl + ht * ht) + str.width;
    const Ink ink{0xFFFFFFFFu, watermark_alpha, bar.region, std::nullopt};
    // Tiles are visited only near the canvas: within its half diagonal (and a glyph's reach)
    // of its centre, taken into the bar's frame.
    const float hw = static_cast<float>(canvas.width()) / 2.0f;
    const float hh = static_cast<float>(canvas.height()) / 2.0f;
    const float near =
        std::sqrt(hw * hw + hh * hh) + 2.0f * ws + static_cast<float>(glow_margin) + 2.0f;
    const float ca = (hw - bar.bx) * bar.co + (hh - bar.by) * bar.si;
    const float cb = -(hw - bar.bx) * bar.si + (hh - bar.by) * bar.co;
    watermark_tiles(str, ws, d, std::max(-hl - ws, ca - near), std::min(hl + ws, ca + near),
                    std::max(-ht - ws, cb - near), std::min(ht + ws, cb + near),
                    [&](std::uint32_t ch, float along, float across) {
                        if (std::fabs(along) < hl + ws && std::fabs(across) < ht + ws)
                            draw_char(canvas, ch, wsize, bar.x_at(along, across),
                                      bar.y_at(along, across), bar.angle - 0.5f, ink);
                    });
}

// Plain, Glitch and Decode along the bar: the kept layout of the text over the stretch, on
// its plate for the busy styles.
void bar_lines(Canvas& canvas, const Look& look, const Bar& bar) {
    const bool decode = look.text_effect == TextEffect::Decode;
    const float len = bar.length();
    const auto layout = canvas.layout_kept(bar.bx, bar.by, bar.radius(), look.text, len,
                                           2.0f * bar.ht, look.text_scale,
                                           decode ? scramble_chars : "");
    if (!layout) return;
    if (const auto plate = plate_color(look.style)) {
        const float c = bar.middle();
        const auto size = static_cast<float>(layout->size);
        canvas.fill_turned(bar.region, bar.bx + c * bar.co, bar.by + c * bar.si,
                           std::min(0.2f * size + layout->width / 2.0f, len / 2.0f),
                           std::min(0.1f * size + layout->height / 2.0f, bar.ht), bar.angle,
                           *plate);
    }
    const Region& region = bar.region;
    const Ink ink{label_color(look), 1.0f, region, std::nullopt};
    if (decode) {
        bar_text(canvas, *layout, bar, 0.0f, {decode_green, 1.0f, region, decode_green}, true,
                 look.ms);
    } else if (look.text_effect == TextEffect::Glitch) {
        const GlitchStep g = glitch_step(look.ms, layout->size);
        bar_text(canvas, *layout, bar, g.cyan, {glitch_cyan, 1.0f, region, std::nullopt}, false,
                 look.ms);
        bar_text(canvas, *layout, bar, g.magenta, {glitch_magenta, 1.0f, region, std::nullopt},
                 false, look.ms);
        bar_text(canvas, *layout, bar, 0.0f, ink, false, look.ms);
    } else {
        bar_text(canvas, *layout, bar, 0.0f, ink, false, look.ms);
    }
}

}  // namespace

void bar_label(Canvas& canvas, const Look& look, const Pair& pair,
               std::span<const KeptAngle> previous) {
    if (look.text.empty() || pair.shape == nullptr) return;
    std::optional<Bar> bar = bar_in(*pair.shape, pair.region);
    if (!bar) return;
    const float angle = steady_angle(pair.shape->angle, *bar, previous);
    canvas.kept_angles.push_back({bar->bx, bar->by, angle});
    if (!turn_and_fit(*bar, angle)) return;

    if (look.text_effect == TextEffect::Ticker || look.text_effect == TextEffect::Watermark) {
        const Measured hg = canvas.measure("Hg");
        const std::optional<std::int32_t> size = strip_size(look, *bar, hg);
        if (!size) return;
        if (look.text_effect == TextEffect::Ticker) {
            bar_ticker(canvas, look, *bar, hg, *size);
        } else {
            bar_watermark(canvas, look, *bar, *size);
        }
        return;
    }
    bar_lines(canvas, look, *bar);
}

}  // namespace canvas
